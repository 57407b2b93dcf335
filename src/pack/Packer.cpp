#include "pack/Packer.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "archive/BlockFormat.h"
#include "crypto/SecureWipe.h"
#include "pack/ArchiveFiles.h"
#include "pack/ArchiveWriter.h"
#include "pack/EntryWriter.h"
#include "pack/PackInputs.h"
#include "platform/DiskFile.h"
#include "platform/ErrorReporter.h"
#include "platform/Strings.h"
#include "platform/UserInterface.h"

namespace {

// Ends the run with code (or a higher one raised before): what runPack returns on failure.
int failWith(int code) {
  ErrorReporter& er = errorReporter();
  er.raiseExitCode(code);
  return er.exitCode();
}

bool readWholeFile(const char* name, std::vector<uint8_t>& bytes) {
  DiskFile f;
  if (!f.openOrReport(name, nullptr)) return false;
  const int64_t len = f.length();
  if (len < 0 || len > (256 << 20)) {
    logError("%s is too large", name);
    return false;
  }
  bytes.resize(static_cast<size_t>(len));
  size_t done = 0;
  while (done < bytes.size()) {
    const int n = f.read(bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  bytes.resize(done);
  f.close();
  return true;
}

// The comment is the SFX script. Unicode text is kept as UTF-16, so that the module converts it
// to whatever code page the target system has: text with a UTF-16LE byte-order mark, and text
// that is valid UTF-8 (with or without its mark) beyond plain ASCII. ASCII and any other text
// (the bytes of some code page) are stored as they are, an ASCII text without its mark.
void prepareComment(std::vector<uint8_t>& text, bool& utf16) {
  utf16 = false;
  if (text.size() >= 2 && text[0] == 0xFF && text[1] == 0xFE) {
    text.erase(text.begin(), text.begin() + 2);
    text.resize(text.size() & ~size_t(1));
    utf16 = true;
    return;
  }
  const bool marked = text.size() >= 3 && text[0] == 0xEF && text[1] == 0xBB && text[2] == 0xBF;
  const std::string utf8(text.begin() + (marked ? 3 : 0), text.end());
  if (std::all_of(utf8.begin(), utf8.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    if (marked) text.erase(text.begin(), text.begin() + 3);
    return;
  }
  // Valid UTF-8 is exactly what decodes and encodes back to the same bytes (a zero byte ends
  // the decoding, so a text holding one does not qualify either).
  std::vector<WideChar> wide(utf8.size() + 1);
  utf8ToWide(utf8.c_str(), wide.data(), wide.size());
  const size_t n = wideLength(wide.data());
  std::vector<char> back(utf8.size() * 2 + 4);
  if (!wideToUtf8(wide.data(), back.data(), back.size()) || utf8 != back.data()) return;
  text.resize(n * 2);
  wideToLeBytes(wide.data(), text.data(), n);
  utf16 = true;
}

// Collects a compressor's output in memory.
class BufferSink : public PackedSink {
 public:
  bool putPacked(const uint8_t* data, size_t size) override {
    bytes.insert(bytes.end(), data, data + size);
    return true;
  }
  std::vector<uint8_t> bytes;
};

// The comment is compressed like a file (a script may carry a long licence), unless the files
// are stored or compression does not make it smaller.
bool writePackedComment(const PackOptions& options, ArchiveWriter& writer,
                        const std::vector<uint8_t>& text, bool utf16) {
  if (text.empty()) return true;
  if (!options.store) {
    const PackMethod m =
        choosePackMethod(options.method, text.data(), std::min<size_t>(text.size(), 65536));
    std::unique_ptr<StreamEncoder> encoder = createStreamEncoder(options.method, m);
    BufferSink sink;
    if (encoder && encoder->beginFile(sink, false) && encoder->encode(text.data(), text.size()) &&
        encoder->finishFile() && sink.bytes.size() < text.size())
      return writer.writeComment(text.data(), text.size(), utf16, sink.bytes.data(),
                                 sink.bytes.size(), encoder->methodByte());
  }
  return writer.writeComment(text.data(), text.size(), utf16);
}

bool containsText(const std::vector<uint8_t>& bytes, const char* text) {
  const size_t n = std::strlen(text);
  return std::search(bytes.begin(), bytes.end(), text, text + n) != bytes.end();
}

bool containsMarker(const std::vector<uint8_t>& bytes) {
  for (size_t i = 0; i + MarkerSize <= bytes.size(); ++i)
    if (bytes[i] == ArchiveMarker[0] && isMarker(&bytes[i])) return true;
  return false;
}

}  // namespace

PackOptions::~PackOptions() { wipeString(password); }

int runPack(const PackOptions& options) {
  if (options.inputs.empty()) {
    logError("nothing to pack");
    return failWith(FatalError);
  }
  std::vector<uint8_t> comment;
  bool commentUtf16 = false;
  if (!options.commentFile.empty()) {
    if (!readWholeFile(options.commentFile.c_str(), comment)) return failWith(OpenError);
    prepareComment(comment, commentUtf16);
  }
  std::vector<uint8_t> module;
  if (!options.messageBlock.empty() && options.sfxModule.empty()) {
    logError("a translation goes into the module: give it with --sfx");
    return failWith(FatalError);
  }
  if (!options.sfxModule.empty()) {
    if (!readWholeFile(options.sfxModule.c_str(), module)) return failWith(OpenError);
    // The module takes the first translation block in its file, so a second one would never
    // be read.
    if (!options.messageBlock.empty()) {
      if (containsText(module, "***messages**")) {
        logError("the module %s already carries a translation", options.sfxModule.c_str());
        return failWith(FatalError);
      }
      module.insert(module.end(), options.messageBlock.begin(), options.messageBlock.end());
    }
    // The module looks for the archive only in its first half megabyte, and takes the first
    // marker it sees: a module that breaks either rule would never find its own archive.
    if (module.size() > MarkerSearchLimit) {
      logError(
          "the module %s (with its translation) is larger than %d bytes; its archive would not be "
          "found",
          options.sfxModule.c_str(), static_cast<int>(MarkerSearchLimit));
      return failWith(FatalError);
    }
    if (containsMarker(module)) {
      logError("the module %s contains an archive marker; its own archive would not be found",
               options.sfxModule.c_str());
      return failWith(FatalError);
    }
  }
  std::vector<PackInput> inputs;
  if (!collectInputs(options, inputs)) return failWith(OpenError);
  PackProgress progress;
  progress.show = options.showProgress;
  for (const PackInput& in : inputs) progress.total += static_cast<int64_t>(in.size);

  // A volume must hold its headers and some data; the first one also the module.
  if (options.volumeSize != 0 && options.volumeSize < module.size() + 1024) {
    logError("volumes of %llu bytes are too small (at least %llu)",
             static_cast<unsigned long long>(options.volumeSize),
             static_cast<unsigned long long>(module.size() + 1024));
    return failWith(FatalError);
  }
  const bool newNumbering = options.volumeSize != 0 && usesNewNumbering(options.archiveName);
  ArchiveFiles files(options.archiveName, !newNumbering);
  if (!files.openFirst()) return failWith(CreateError);
  ArchiveWriter writer(files);
  if (options.volumeSize != 0) writer.splitIntoVolumes(&files, options.volumeSize);
  bool ok = true;
  if (!module.empty()) ok = files.write(module.data(), module.size());
  uint16_t mainFlags = 0;
  if (options.solid) mainFlags |= MainSolid;
  if (newNumbering) mainFlags |= MainNewVolumeNaming;
  if (options.encryptHeaders) mainFlags |= MainEncryptedHeaders | MainHasEncryptVersion;
  ok = ok && writer.begin(mainFlags);
  if (ok && options.encryptHeaders && !writer.encryptHeadersWith(options.password.c_str()))
    ok = false;
  ok = ok && writePackedComment(options, writer, comment, commentUtf16);
  EntryWriter entries(options, writer, progress);
  if (ok && options.solid && !options.store) entries.chooseSolidMethod(inputs);
  for (const PackInput& in : inputs) {
    if (!ok) break;
    ok = entries.write(in);
    if (!ok) logError("cannot pack %s", in.hostName.c_str());
  }
  ok = ok && writer.end();
  if (ok && writer.highWater() > files.tell()) files.cutHere();
  // A stop that came after the last wait point still keeps the old archive: the new one is
  // not given its name.
  if (runSignals().StopState != StopRequest::None) errorReporter().fatalExit(UserBreak);
  if (!ok || !files.commit()) {
    files.discard();
    return failWith(FatalError);
  }
  return errorReporter().exitCode();
}
