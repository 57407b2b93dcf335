#include "pack/Packer.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "crypto/Crc32.h"
#include "crypto/SecureWipe.h"
#include "archive/VolumeName.h"
#include "pack/ArchiveWriter.h"
#include "pack/PackEncryption.h"
#include "platform/CalendarTime.h"
#include "platform/DiskFile.h"
#include "platform/ErrorReporter.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "platform/Strings.h"
#include "platform/UserInterface.h"

namespace {

#ifdef VOK_WIN32
constexpr char HostSeparator = '\\';
#else
constexpr char HostSeparator = '/';
#endif

// The reader finds the marker only within this many bytes from the start of the file.
constexpr int64_t MarkerSearchLimit = 0x80000 - 16;
constexpr size_t ReadChunk = 1 << 20;

std::u16string wideOf(const char* ansi, const WideChar* wide) {
  if (wide && wide[0]) return std::u16string(wide);
  WideChar buffer[NameBufferSize];
  if (!ansiToWide(ansi, buffer, NameBufferSize)) return std::u16string();
  return std::u16string(buffer);
}

void stripTrailingSeparators(std::string& s) {
  while (s.size() > 1 && isPathSeparator(s.back())) s.pop_back();
}

PackInput inputFromFound(const FoundEntry& fe, const std::string& storedName, const std::u16string& storedWide) {
  PackInput in;
  in.hostName = fe.name;
  in.hostWide = fe.wideName;
  in.storedName = storedName;
  in.storedWide = storedWide;
  in.isDirectory = fe.isDirectory;
  in.size = fe.isDirectory ? 0 : fe.size;
  // Only the bits the extractor restores; the rest mean nothing to another system.
  in.attributes = fe.attributes & 0x27;
  if (fe.isDirectory) in.attributes |= FileAttrDirectory;
  const CalendarTime& t = fe.modificationTime;
  if (t.isSet()) {
    CalendarTime dos = t;
    // The DOS form starts in 1980 and ends in 2107; times outside are clamped into it.
    if (dos.year < 1980) dos = CalendarTime{1980, 1, 1, 0, 0, 0, 0, 0, 0};
    if (dos.year > 2107) dos = CalendarTime{2107, 12, 31, 23, 59, 58, 0, 0, 0};
    in.dosTime = dos.asDosTime();
    in.oddSecond = (dos.second & 1) != 0;
    in.remainder = static_cast<uint32_t>(dos.remainder);
  } else {
    in.dosTime = fe.dosTime;
  }
  return in;
}

bool samePath(const std::string& a, const std::string& b) {
#ifdef VOK_WIN32
  return compareNoCase(a.c_str(), b.c_str()) == 0;
#else
  return a == b;
#endif
}

struct Collector {
  const PackOptions& options;
  std::vector<PackInput>& out;
  std::vector<std::string> excluded;  // full paths never to pack: the archive being written
  bool ok = true;

  bool isExcluded(const char* hostName) const {
    char full[NameBufferSize];
    getFullPath(hostName, full);
    for (const std::string& e : excluded)
      if (samePath(e, full)) return true;
    return false;
  }

  void addDirectoryContents(const std::string& hostDir, const std::string& prefix, const std::u16string& prefixW) {
    std::string mask = hostDir;
    if (!mask.empty() && !isPathSeparator(mask.back())) mask += HostSeparator;
    mask += '*';
    std::vector<FoundEntry*> found;
    DirScanner scanner;
    scanner.setMask(mask.c_str());
    for (;;) {
      auto* fe = new FoundEntry;
      if (!scanner.next(fe)) {
        delete fe;
        break;
      }
      found.push_back(fe);
    }
    // Name order keeps archives reproducible whatever order the system lists in.
    // By the wide names where the system gave them: the narrow ones may be approximations.
    std::sort(found.begin(), found.end(), [](const FoundEntry* a, const FoundEntry* b) {
      return wideOf(a->name, a->wideName) < wideOf(b->name, b->wideName);
    });
    for (FoundEntry* fe : found) {
      const char* part = pointToName(fe->name);
      std::string stored = prefix.empty() ? std::string(part) : prefix + '\\' + part;
      std::u16string partW = wideOf(part, pointToName(fe->wideName));
      std::u16string storedW = prefixW.empty() && prefix.empty() ? partW : prefixW + u'\\' + partW;
      addEntry(*fe, stored, storedW);
      delete fe;
    }
  }

  void addEntry(const FoundEntry& fe, const std::string& stored, const std::u16string& storedW) {
    if (isExcluded(fe.name)) return;
    if (stored.size() > MaxStoredNameLength || storedW.size() > MaxStoredNameLength) {
      logError("name too long for the archive: %s", fe.name);
      ok = false;
      return;
    }
    out.push_back(inputFromFound(fe, stored, storedW));
    if (fe.isDirectory) addDirectoryContents(fe.name, stored, storedW);
  }

  void addArgument(const std::string& argument) {
    std::string host = argument;
    stripTrailingSeparators(host);
    FoundEntry fe;
    if (!findOne(host.c_str(), nullptr, &fe)) {
      logError("cannot find %s", argument.c_str());
      ok = false;
      return;
    }
    // A relative argument keeps its path in the archive; an absolute one (or -ep1) is stored
    // by its own name, since a setup package has no use for the packing machine's folders.
    const bool absolute = isPathSeparator(host[0]) || (host.size() > 1 && host[1] == ':');
    std::string stored;
    if (options.namesWithoutPath || absolute)
      stored = pointToName(host.c_str());
    else
      stored = cleanArchivePath(host.c_str());
    for (char& c : stored)
      if (c == '/') c = '\\';
    if (stored == "." || stored == "..") stored.clear();
    std::u16string storedW = wideOf(stored.c_str(), nullptr);
    if (stored.empty()) {
      if (fe.isDirectory) addDirectoryContents(host, std::string(), std::u16string());
      return;
    }
    // The found name is the one given; keep the host name as typed.
    std::strncpy(fe.name, host.c_str(), NameBufferSize - 1);
    fe.name[NameBufferSize - 1] = 0;
    addEntry(fe, stored, storedW);
  }
};

// The archive's files: one, or a volume set, each written under a temporary name that is
// given its real name only when the whole archive is complete.
class ArchiveFiles : public PackOutput, public VolumeSwitcher {
 public:
  explicit ArchiveFiles(const std::string& firstName, bool oldNumbering)
      : oldNumbering_(oldNumbering) {
    names_.push_back(firstName);
  }
  ~ArchiveFiles() override { discard(); }

  bool openFirst() { return openCurrent(); }
  bool write(const void* data, size_t size) override {
    file_->write(data, size);
    return true;
  }
  int64_t tell() override { return file_->tell(); }
  bool seek(int64_t position) override { return file_->seek(position, 0); }
  // Finished volumes stay open until the end: a fatal exit (a failed write, Ctrl+C) then
  // deletes every one of them with the files it closes.
  bool nextVolume() override {
    done_.push_back(std::move(file_));
    char name[NameBufferSize];
    WideChar wide[NameBufferSize] = {0};
    std::strncpy(name, names_.back().c_str(), NameBufferSize - 1);
    name[NameBufferSize - 1] = 0;
    nextVolumeName(name, wide, NameBufferSize, oldNumbering_);
    names_.push_back(name);
    return openCurrent();
  }
  // Cuts the current file at its position (an abandoned entry may have left bytes behind).
  void cutHere() {
    const int64_t end = file_->tell();
    file_->setLengthAndRewind(end);
  }
  // Gives every volume its real name; false (and nothing renamed) is reported by name.
  bool commit() {
    if (!file_->close()) return false;
    for (auto& f : done_)
      if (!f->close()) return false;
    for (size_t i = 0; i < names_.size(); ++i) {
      const std::string temp = tempName(i);
      const char* name = names_[i].c_str();
      if (fileExists(name, nullptr) && !deleteFile(name, nullptr)) {
        logError("cannot replace %s", name);
        return false;
      }
      if (!renameFile(temp.c_str(), nullptr, name, nullptr)) {
        logError("cannot rename %s to %s", temp.c_str(), name);
        return false;
      }
    }
    committed_ = true;
    return true;
  }
  void discard() {
    if (committed_) return;
    if (file_ && file_->isOpen()) file_->closeAndDelete();
    for (auto& f : done_)
      if (f->isOpen()) f->closeAndDelete();
    for (size_t i = 0; i < names_.size(); ++i) deleteFile(tempName(i).c_str(), nullptr);
    committed_ = true;
  }
  size_t count() const { return names_.size(); }

 private:
  std::string tempName(size_t i) const { return names_[i] + ".tmp~"; }
  bool openCurrent() {
    file_.reset(new DiskFile);
    return file_->createOrReport(tempName(names_.size() - 1).c_str(), nullptr, false);
  }

  bool oldNumbering_;
  std::vector<std::string> names_;
  std::unique_ptr<DiskFile> file_;
  std::vector<std::unique_ptr<DiskFile>> done_;
  bool committed_ = false;
};

// Volume names count up the number before the extension when the name has one, as in
// setup.part1.exe; otherwise the extension itself counts (setup.exe, setup.v00, setup.v01).
bool usesNewNumbering(const std::string& name) {
  const char* base = pointToName(name.c_str());
  const char* dot = std::strrchr(base, '.');
  const char* end = dot ? dot : base + std::strlen(base);
  return end > base && end[-1] >= '0' && end[-1] <= '9';
}

class WriterSink : public PackedSink {
 public:
  explicit WriterSink(ArchiveWriter& writer) : writer_(writer) {}
  bool putPacked(const uint8_t* data, size_t size) override { return writer_.writeData(data, size); }

 private:
  ArchiveWriter& writer_;
};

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

// The comment is the SFX script. Text with a byte-order mark is kept as UTF-16, so that the
// module converts it to whatever code page the target system has.
void prepareComment(std::vector<uint8_t>& text, bool& utf16) {
  utf16 = false;
  if (text.size() >= 2 && text[0] == 0xFF && text[1] == 0xFE) {
    text.erase(text.begin(), text.begin() + 2);
    text.resize(text.size() & ~size_t(1));
    utf16 = true;
  } else if (text.size() >= 3 && text[0] == 0xEF && text[1] == 0xBB && text[2] == 0xBF) {
    std::string utf8(text.begin() + 3, text.end());
    std::vector<WideChar> wide(utf8.size() + 1);
    utf8ToWide(utf8.c_str(), wide.data(), wide.size());
    const size_t n = wideLength(wide.data());
    text.resize(n * 2);
    wideToLeBytes(wide.data(), text.data(), n);
    utf16 = true;
  }
}

bool containsMarker(const std::vector<uint8_t>& bytes) {
  if (bytes.size() < sizeof PackMarker) return false;
  for (size_t i = 0; i + sizeof PackMarker <= bytes.size(); ++i)
    if (bytes[i] == PackMarker[0] && std::memcmp(&bytes[i], PackMarker, sizeof PackMarker) == 0) return true;
  return false;
}

struct Progress {
  bool show = false;
  int64_t total = 0;
  int64_t done = 0;
};

struct EntryWriter {
  const PackOptions& options;
  ArchiveWriter& writer;
  Progress& progress;
  std::unique_ptr<StreamEncoder> solidEncoder;
  std::unique_ptr<StreamEncoder> lzEncoder;
  std::unique_ptr<StreamEncoder> ppmEncoder;
  bool solidStarted = false;
  std::vector<uint8_t> chunk = std::vector<uint8_t>(ReadChunk);

  EntryRecord recordFor(const PackInput& in) const {
    EntryRecord e;
    e.name = in.storedName;
    // The narrow name goes into the archive in the OEM code page, as the reader expects.
    char oem[NameBufferSize];
    ansiToOem(in.storedName.c_str(), oem, sizeof oem);
    e.name = oem;
    e.nameW = in.storedWide;
    e.fileAttr = in.attributes;
    e.times[0].present = true;
    e.times[0].dosTime = in.dosTime;
    e.times[0].extraSecond = in.oddSecond;
    e.times[0].remainder = in.remainder;
    return e;
  }

  // Copies or compresses the file's bytes into the entry begun; the CRC of what was read.
  bool streamFile(DiskFile& f, StreamEncoder* encoder, const PackInput& in, uint32_t& crc, uint64_t& size) {
    crc = CrcStart;
    size = 0;
    for (;;) {
      const int n = f.read(chunk.data(), chunk.size());
      if (n < 0) return false;
      if (n == 0) break;
      crc = crcUpdate(crc, chunk.data(), static_cast<size_t>(n));
      size += static_cast<uint64_t>(n);
      const bool ok = encoder ? encoder->encode(chunk.data(), static_cast<size_t>(n))
                              : writer.writeData(chunk.data(), static_cast<size_t>(n));
      if (!ok) return false;
      progress.done += n;
      if (progress.show) reportProgress(progress.total, progress.done, static_cast<int64_t>(in.size), static_cast<int64_t>(size));
      errorReporter().waitPoint();
    }
    if (encoder && !encoder->finishFile()) return false;
    crc = ~crc;
    return true;
  }

  bool writeFile(const PackInput& in) {
    // A file that cannot be opened or read (gone since the scan, a link to nowhere or to a
    // folder) is left out with a warning; the rest of the archive does not depend on it.
    DiskFile f;
    f.reportErrors = false;
    uint8_t probe = 0;
    if (!f.open(in.hostName.c_str(), in.hostWide.empty() ? nullptr : in.hostWide.c_str()) || f.read(&probe, 1) < 0 ||
        !f.seek(0, 0)) {
      logError("cannot read %s; left out", in.hostName.c_str());
      errorReporter().raiseExitCode(Warning);
      return true;
    }
    f.reportErrors = true;
    EntryRecord e = recordFor(in);
    std::unique_ptr<AesDataEncryptor> encryptor;
    const bool compress = !options.store && in.size > 0;
    if (!options.password.empty()) {
      encryptor.reset(new AesDataEncryptor);
      if (!encryptor->start(options.password.c_str(), e.salt)) {
        logError("no random salt from the system; not encrypting");
        return false;
      }
      e.hasSalt = true;
      e.unpVer = EncryptedUnpVer;
    }
    StreamEncoder* encoder = nullptr;
    if (compress) {
      if (options.solid) {
        if (!solidEncoder) {
          const size_t n = static_cast<size_t>(std::max(0, f.read(chunk.data(), 65536)));
          f.seek(0, 0);
          solidEncoder = createStreamEncoder(options.method, choosePackMethod(options.method, chunk.data(), n));
        }
        encoder = solidEncoder.get();
        if (solidStarted) e.flags |= FileSolid;
      } else {
        // One encoder per method serves every non-solid file: each starts afresh through
        // beginFile, and the encoder's tables are not built again for every small file.
        const size_t n = static_cast<size_t>(std::max(0, f.read(chunk.data(), 65536)));
        f.seek(0, 0);
        const PackMethod m = choosePackMethod(options.method, chunk.data(), n);
        std::unique_ptr<StreamEncoder>& slot = m == PackMethod::Ppm ? ppmEncoder : lzEncoder;
        if (!slot) slot = createStreamEncoder(options.method, m);
        encoder = slot.get();
      }
      if (encoder) e.method = encoder->methodByte();
    }
    if (!writer.beginFile(e, in.size, encryptor.get())) return false;
    WriterSink sink(writer);
    if (encoder && !encoder->beginFile(sink, options.solid && solidStarted)) return false;
    if (encoder && options.solid) solidStarted = true;
    uint32_t crc = 0;
    uint64_t size = 0;
    const int64_t doneBefore = progress.done;
    if (!streamFile(f, encoder, in, crc, size)) return false;
    // Data that did not shrink is stored instead, which also extracts faster. Not in a solid
    // run: the decoder's state there already depends on this file.
    if (encoder && !options.solid && writer.canAbandon() && static_cast<uint64_t>(writer.packedSizeOfCurrent()) >= size) {
      if (!writer.abandonFile() || !f.seek(0, 0)) return false;
      e.method = PackStoredMethod;
      if (encryptor && !encryptor->start(options.password.c_str(), e.salt)) return false;
      if (!writer.beginFile(e, in.size, encryptor.get())) return false;
      progress.done = doneBefore;
      if (!streamFile(f, nullptr, in, crc, size)) return false;
    }
    f.close();
    return writer.endFile(crc, size);
  }
};

}  // namespace

PackOptions::~PackOptions() { wipeString(password); }

bool collectInputs(const PackOptions& options, std::vector<PackInput>& out) {
  Collector c{options, out, {}};
  char full[NameBufferSize];
  getFullPath(options.archiveName.c_str(), full);
  c.excluded.push_back(full);
  getFullPath((options.archiveName + ".tmp~").c_str(), full);
  c.excluded.push_back(full);
  for (const std::string& input : options.inputs) c.addArgument(input);
  return c.ok;
}

int runPack(const PackOptions& options) {
  ErrorReporter& er = errorReporter();
  if (options.inputs.empty()) {
    logError("nothing to pack");
    er.raiseExitCode(FatalError);
    return er.exitCode();
  }
  std::vector<uint8_t> comment;
  bool commentUtf16 = false;
  if (!options.commentFile.empty()) {
    if (!readWholeFile(options.commentFile.c_str(), comment)) {
      er.raiseExitCode(OpenError);
      return er.exitCode();
    }
    prepareComment(comment, commentUtf16);
  }
  std::vector<uint8_t> module;
  if (!options.sfxModule.empty()) {
    if (!readWholeFile(options.sfxModule.c_str(), module)) {
      er.raiseExitCode(OpenError);
      return er.exitCode();
    }
    // The module looks for the archive only in its first half megabyte, and takes the first
    // marker it sees: a module that breaks either rule would never find its own archive.
    if (static_cast<int64_t>(module.size()) > MarkerSearchLimit) {
      logError("the module %s is larger than %d bytes; its archive would not be found",
               options.sfxModule.c_str(), static_cast<int>(MarkerSearchLimit));
      er.raiseExitCode(FatalError);
      return er.exitCode();
    }
    if (containsMarker(module)) {
      logError("the module %s contains an archive marker; its own archive would not be found",
               options.sfxModule.c_str());
      er.raiseExitCode(FatalError);
      return er.exitCode();
    }
  }
  std::vector<PackInput> inputs;
  if (!collectInputs(options, inputs)) {
    er.raiseExitCode(OpenError);
    return er.exitCode();
  }
  Progress progress;
  progress.show = options.showProgress;
  for (const PackInput& in : inputs) progress.total += static_cast<int64_t>(in.size);

  // A volume must hold its headers and some data; the first one also the module.
  if (options.volumeSize != 0 && options.volumeSize < module.size() + 1024) {
    logError("volumes of %llu bytes are too small (at least %llu)", static_cast<unsigned long long>(options.volumeSize),
             static_cast<unsigned long long>(module.size() + 1024));
    er.raiseExitCode(FatalError);
    return er.exitCode();
  }
  const bool newNumbering = options.volumeSize != 0 && usesNewNumbering(options.archiveName);
  ArchiveFiles files(options.archiveName, !newNumbering);
  if (!files.openFirst()) {
    er.raiseExitCode(CreateError);
    return er.exitCode();
  }
  ArchiveWriter writer(files);
  if (options.volumeSize != 0) writer.splitIntoVolumes(&files, options.volumeSize);
  bool ok = true;
  if (!module.empty()) ok = files.write(module.data(), module.size());
  uint16_t mainFlags = 0;
  if (options.solid) mainFlags |= MainSolid;
  if (newNumbering) mainFlags |= MainNewVolumeNaming;
  if (options.encryptHeaders) mainFlags |= MainEncryptedHeaders | MainHasEncryptVersion;
  ok = ok && writer.begin(mainFlags);
  if (ok && options.encryptHeaders && !writer.encryptHeadersWith(options.password.c_str())) ok = false;
  ok = ok && writer.writeComment(comment.data(), comment.size(), commentUtf16);
  EntryWriter entries{options, writer, progress, nullptr, nullptr, nullptr};
  for (const PackInput& in : inputs) {
    if (!ok) break;
    if (in.isDirectory) {
      EntryRecord e = entries.recordFor(in);
      e.flags |= FileDirectoryMask;
      ok = writer.writeEmptyEntry(e);
    } else {
      ok = entries.writeFile(in);
    }
    if (!ok) logError("cannot pack %s", in.hostName.c_str());
  }
  ok = ok && writer.end();
  if (ok && writer.highWater() > files.tell()) files.cutHere();
  if (!ok || !files.commit()) {
    files.discard();
    er.raiseExitCode(FatalError);
    return er.exitCode();
  }
  return er.exitCode();
}
