#include "pack/EntryWriter.h"

#include <algorithm>
#include <cstdint>

#include "crypto/Crc32.h"
#include "pack/MethodChoice.h"
#include "pack/PackEncryption.h"
#include "platform/DiskFile.h"
#include "platform/ErrorReporter.h"
#include "platform/Strings.h"
#include "platform/UserInterface.h"

namespace {

constexpr size_t ReadChunk = 1 << 20;
// The method of a file is chosen by this many of its first bytes.
constexpr size_t MethodSample = 65536;
// The automatic method of a solid run is chosen by this many pieces of this size, taken at
// even steps over the bytes of the whole run. Pieces this long keep what makes a solid run
// pack well with LZ (the same bytes again in a later file) in the trial.
constexpr size_t SolidSamplePieces = 4;
constexpr size_t SolidSamplePiece = size_t(1) << 20;

class WriterSink : public PackedSink {
 public:
  explicit WriterSink(ArchiveWriter& writer) : writer_(writer) {}
  bool putPacked(const uint8_t* data, size_t size) override {
    return writer_.writeData(data, size);
  }

 private:
  ArchiveWriter& writer_;
};

// The progress of the file being compressed, from the encoder's side: the run's progress moves
// with the compression, and a stop request is seen while the encoder works.
class FileProgress : public EncodeProgress {
 public:
  FileProgress(PackProgress& progress, const PackInput& in)
      : progress_(progress), in_(in), before_(progress.done) {}
  void coded(uint64_t done) override {
    const int64_t fileDone = static_cast<int64_t>(std::min<uint64_t>(done, in_.size));
    progress_.done = before_ + fileDone;
    if (progress_.show)
      reportProgress(progress_.total, progress_.done, static_cast<int64_t>(in_.size), fileDone);
    errorReporter().waitPoint();
  }

 private:
  PackProgress& progress_;
  const PackInput& in_;
  int64_t before_;
};

}  // namespace

EntryWriter::EntryWriter(const PackOptions& options, ArchiveWriter& writer, PackProgress& progress)
    : options_(options),
      writer_(writer),
      progress_(progress),
      trial_(options.method, lzEncoder_, ppmEncoder_),
      chunk_(ReadChunk) {}

EntryWriter::~EntryWriter() = default;

bool EntryWriter::write(const PackInput& in) {
  if (!in.isDirectory) return writeFile(in);
  EntryRecord e = recordFor(in);
  e.flags |= FileDirectoryMask;
  return writer_.writeEmptyEntry(e);
}

EntryRecord EntryWriter::recordFor(const PackInput& in) const {
  EntryRecord e;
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

void EntryWriter::chooseSolidMethod(const std::vector<PackInput>& inputs) {
  if (options_.method.method != PackMethod::Auto) return;
  uint64_t total = 0;
  for (const PackInput& in : inputs) total += in.isDirectory ? 0 : in.size;
  if (total == 0) return;
  // Pieces of the run as the encoder will see it, across file boundaries, so that what the
  // window finds from one file to the next counts in the trial too.
  std::vector<uint8_t> sample;
  std::vector<size_t> files;  // the sample's bytes of each file, in order
  size_t file = 0;
  uint64_t fileStart = 0;  // offset of inputs[file] in the run
  DiskFile f;
  f.reportErrors = false;
  size_t opened = SIZE_MAX;
  for (size_t piece = 0; piece < SolidSamplePieces; ++piece) {
    uint64_t at = std::max<uint64_t>(total * piece / SolidSamplePieces, fileStart);
    size_t wanted = SolidSamplePiece;
    while (wanted > 0 && file < inputs.size()) {
      const PackInput& in = inputs[file];
      const uint64_t size = in.isDirectory ? 0 : in.size;
      if (fileStart + size <= at) {
        fileStart += size;
        ++file;
        continue;
      }
      if (opened != file) {
        f.close();
        opened = file;
        f.open(in.hostName.c_str(), in.hostWide.empty() ? nullptr : in.hostWide.c_str());
      }
      const size_t n = static_cast<size_t>(std::min<uint64_t>(wanted, fileStart + size - at));
      const size_t have = sample.size();
      sample.resize(have + n);
      int got = 0;
      if (f.isOpen() && f.seek(static_cast<int64_t>(at - fileStart), 0))
        got = std::max(0, f.read(sample.data() + have, n));
      sample.resize(have + static_cast<size_t>(got));
      if (got > 0) files.push_back(static_cast<size_t>(got));
      wanted -= n;
      at += n;
    }
  }
  f.close();
  if (!sample.empty()) solidMethod_ = trial_.chooseSolid(sample.data(), sample.size(), files);
  // A solid run has one encoder of its own: the trial ones go before it is made.
  lzEncoder_.reset();
  ppmEncoder_.reset();
}

StreamEncoder* EntryWriter::encoderFor(DiskFile& f) {
  if (options_.solid && solidEncoder_) return solidEncoder_.get();
  PackMethod m = options_.solid ? solidMethod_ : PackMethod::Auto;
  if (m == PackMethod::Auto) {
    const size_t n = static_cast<size_t>(std::max(0, f.read(chunk_.data(), MethodSample)));
    f.seek(0, 0);
    m = choosePackMethod(options_.method, chunk_.data(), n);
    // Data that looks like text is packed both ways on trial: some text (long repeats, tables)
    // still packs smaller with LZ.
    if (m == PackMethod::Ppm && options_.method.method == PackMethod::Auto)
      m = trial_.choose(chunk_.data(), n);
  }
  if (options_.solid) {
    solidEncoder_ = createStreamEncoder(options_.method, m);
    return solidEncoder_.get();
  }
  // One encoder per method serves every non-solid file: each starts afresh through beginFile,
  // and the encoder's tables are not built again for every small file.
  std::unique_ptr<StreamEncoder>& slot = m == PackMethod::Ppm ? ppmEncoder_ : lzEncoder_;
  if (!slot) slot = createStreamEncoder(options_.method, m);
  return slot.get();
}

bool EntryWriter::streamFile(DiskFile& f, StreamEncoder* encoder, const PackInput& in,
                             uint32_t& crc, uint64_t& size) {
  crc = CrcStart;
  size = 0;
  // An encoder reports its own progress as it codes; copied data moves it as it is read.
  const int64_t doneBefore = progress_.done;
  FileProgress coded(progress_, in);
  struct Attach {
    StreamEncoder* encoder;
    ~Attach() {
      if (encoder) encoder->setProgress(nullptr);
    }
  } attach{encoder};
  if (encoder) encoder->setProgress(&coded);
  for (;;) {
    const int n = f.read(chunk_.data(), chunk_.size());
    if (n < 0) return false;
    if (n == 0) break;
    crc = crcUpdate(crc, chunk_.data(), static_cast<size_t>(n));
    size += static_cast<uint64_t>(n);
    const bool ok = encoder ? encoder->encode(chunk_.data(), static_cast<size_t>(n))
                            : writer_.writeData(chunk_.data(), static_cast<size_t>(n));
    if (!ok) return false;
    if (encoder)
      errorReporter().waitPoint();
    else
      coded.coded(size);
  }
  if (encoder && !encoder->finishFile()) return false;
  coded.coded(size);
  progress_.done = doneBefore + static_cast<int64_t>(size);
  crc = ~crc;
  return true;
}

bool EntryWriter::writeFile(const PackInput& in) {
  // A file that cannot be opened or read (gone since the scan, a link to nowhere or to a
  // folder) is left out with a warning; the rest of the archive does not depend on it.
  DiskFile f;
  f.reportErrors = false;
  uint8_t probe = 0;
  if (!f.open(in.hostName.c_str(), in.hostWide.empty() ? nullptr : in.hostWide.c_str()) ||
      f.read(&probe, 1) < 0 || !f.seek(0, 0)) {
    logError("cannot read %s; left out", in.hostName.c_str());
    errorReporter().raiseExitCode(Warning);
    return true;
  }
  f.reportErrors = true;
  EntryRecord e = recordFor(in);
  std::unique_ptr<AesDataEncryptor> encryptor;
  if (!options_.password.empty()) {
    encryptor.reset(new AesDataEncryptor);
    if (!encryptor->start(options_.password.c_str(), e.salt)) {
      logError("no random salt from the system; not encrypting");
      return false;
    }
    e.hasSalt = true;
    e.unpVer = EncryptedUnpVer;
  }
  StreamEncoder* encoder = nullptr;
  if (!options_.store && in.size > 0) {
    encoder = encoderFor(f);
    if (options_.solid && solidStarted_) e.flags |= FileSolid;
    if (encoder) e.method = encoder->methodByte();
  }
  if (!writer_.beginFile(e, in.size, encryptor.get())) return false;
  WriterSink sink(writer_);
  if (encoder && !encoder->beginFile(sink, options_.solid && solidStarted_)) return false;
  if (encoder && options_.solid) solidStarted_ = true;
  uint32_t crc = 0;
  uint64_t size = 0;
  const int64_t doneBefore = progress_.done;
  if (!streamFile(f, encoder, in, crc, size)) return false;
  // Data that did not shrink is stored instead, which also extracts faster. Not in a solid
  // run: the decoder's state there already depends on this file.
  if (encoder && !options_.solid && writer_.canAbandon() &&
      static_cast<uint64_t>(writer_.packedSizeOfCurrent()) >= size) {
    if (!writer_.abandonFile() || !f.seek(0, 0)) return false;
    e.method = MethodStored;
    if (encryptor && !encryptor->start(options_.password.c_str(), e.salt)) return false;
    if (!writer_.beginFile(e, in.size, encryptor.get())) return false;
    progress_.done = doneBefore;
    if (!streamFile(f, nullptr, in, crc, size)) return false;
  }
  f.close();
  return writer_.endFile(crc, size);
}
