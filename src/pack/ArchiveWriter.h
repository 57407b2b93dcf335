// Writes one archive block by block: marker and main header, the comment, directory and file
// entries with their data, the end-of-archive header. A file's header is written first with
// provisional sizes and rewritten once its data is complete, so data streams straight through
// and is never held whole in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pack/HeaderBuilder.h"

// The byte sink of the writer: a file of the tool, or memory in tests.
class PackOutput {
 public:
  virtual ~PackOutput() = default;
  virtual bool write(const void* data, size_t size) = 0;
  virtual int64_t tell() = 0;
  virtual bool seek(int64_t position) = 0;
};

class MemoryOutput : public PackOutput {
 public:
  bool write(const void* data, size_t size) override;
  int64_t tell() override { return static_cast<int64_t>(pos_); }
  bool seek(int64_t position) override;
  std::vector<uint8_t> bytes;

 private:
  size_t pos_ = 0;
};

// Encrypts the packed data of one entry; the writer pads the data to whole 16-byte blocks and
// records the padded size. Set per entry (see ArchiveWriter::beginFile).
class DataEncryptor {
 public:
  virtual ~DataEncryptor() = default;
  // Encrypts size bytes in place; size is a multiple of 16.
  virtual void encryptBlocks(uint8_t* data, size_t size) = 0;
};

// Closes the current volume and makes out write the next one from its position 0.
class VolumeSwitcher {
 public:
  virtual ~VolumeSwitcher() = default;
  virtual bool nextVolume() = 0;
};

class ArchiveWriter {
 public:
  explicit ArchiveWriter(PackOutput& out) : out_(out) {}
  ArchiveWriter(const ArchiveWriter&) = delete;
  ArchiveWriter& operator=(const ArchiveWriter&) = delete;
  ~ArchiveWriter();  // wipes the header password
  // Splits the archive into volumes of at most volumeSize bytes each (the first one counting
  // whatever was written in front of the archive). Call before begin.
  void splitIntoVolumes(VolumeSwitcher* switcher, uint64_t volumeSize) {
    switcher_ = switcher;
    volumeSize_ = volumeSize;
  }

  // Marker and main header. mainFlags: MainSolid and the like.
  bool begin(uint16_t mainFlags);
  // The archive comment as a "CMT" sub-block; utf16 marks UTF-16LE text. packed (packedSize
  // bytes, method the compressor's method byte) is the text compressed; null stores it.
  bool writeComment(const uint8_t* text, size_t size, bool utf16, const uint8_t* packed = nullptr,
                    size_t packedSize = 0, uint8_t method = MethodStored);
  // An entry without data (a directory).
  bool writeEmptyEntry(EntryRecord entry);

  // Starts a file entry: the header goes out with the sizes known so far. expectedUnpSize lets
  // the header reserve the 64-bit size fields when the data may pass 4 GiB.
  bool beginFile(const EntryRecord& entry, uint64_t expectedUnpSize,
                 DataEncryptor* encryptor = nullptr);
  // Packed bytes of the file begun, in order.
  bool writeData(const uint8_t* data, size_t size);
  // Completes the file: the data CRC (final form) and unpacked size, the header rewritten.
  bool endFile(uint32_t fileCrc, uint64_t unpSize);
  // Drops the file begun: the position goes back to its header, so that the caller may write
  // it again (for instance stored after a compression that did not pay). Only while the file
  // has not run into a further volume (canAbandon).
  bool abandonFile();
  bool canAbandon() const { return headerPos_ >= 0 && partIndex_ == 0; }
  int volumeCount() const { return volumeNumber_ + 1; }

  bool end();

  // From now on every header is written as an 8-byte salt and the header encrypted with the
  // key of that salt (a fresh one per header). Call after begin.
  bool encryptHeadersWith(const char* password);

  int64_t packedSizeOfCurrent() const { return static_cast<int64_t>(totalPacked_); }
  // The highest position written: the caller cuts the file there when an abandoned entry left
  // bytes behind the end.
  int64_t highWater() const { return highWater_; }

 private:
  bool put(const void* data, size_t size);
  // A sealed header as it goes into the file: plain, or salt + encrypted blocks. A fresh salt
  // unless reuseSalt (the rewrite of a header keeps its salt and so its size and key).
  bool headerBytes(std::vector<uint8_t>& h, bool reuseSalt);
  bool flushEncrypted(bool final);
  // Packed bytes of the current entry, split over volumes where the current one is full.
  bool putData(const uint8_t* data, size_t size);
  // Ends this volume inside the current entry and goes on with the entry in the next one.
  bool splitEntry();
  // Ends this volume between entries when fewer than need bytes are left in it.
  bool ensureRoom(size_t need);
  bool finishVolume(bool last);
  bool startVolume();
  int64_t roomLeft();
  size_t endReserve() const { return headerPassword_.empty() ? 16 : 40; }

  PackOutput& out_;
  EntryRecord current_;
  int64_t headerPos_ = -1;
  size_t headerSize_ = 0;
  DataEncryptor* encryptor_ = nullptr;
  uint8_t pending_[16] = {};
  size_t pendingSize_ = 0;
  int64_t highWater_ = 0;
  std::string headerPassword_;
  VolumeSwitcher* switcher_ = nullptr;
  uint64_t volumeSize_ = 0;
  uint16_t mainFlags_ = 0;
  int volumeNumber_ = 0;
  int partIndex_ = 0;         // parts of the current entry in earlier volumes
  uint32_t partCrc_ = 0;      // CRC register of the current part's packed bytes
  uint64_t totalPacked_ = 0;  // packed bytes of the current entry in all parts
  uint8_t headerSalt_[8] = {};
};
