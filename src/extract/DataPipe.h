// The byte path of one entry's data: packed bytes from the archive (limited to the entry's
// packed size, continued into the next volume, decrypted) to the decoder or the stored-data
// copy, and unpacked bytes from there to the output file, a memory buffer or nowhere (test
// mode), with the CRC registers the caller checks, progress, and a wait point after every call.
#pragma once

#include <cstddef>
#include <cstdint>

#include "crypto/Aes.h"
#include "unpack/UnpackIo.h"

class Archive;
class DiskFile;
class Unpacker;
struct FileHeader;

// Where a stream's unpacked bytes go, besides the CRC register.
enum class StreamMode {
  Write,       // to the destination file, or to memory after setToMemory
  Test,        // nowhere: decoded and checked
  DecodeOnly,  // nowhere and unchecked: decoded only to keep a solid stream in step
};

class DataPipe : public UnpackIo {
 public:
  DataPipe() { reset(); }

  // Everything to zero or null, except showProgress (true) and the CRC registers (0xFFFFFFFF).
  void reset();
  // Starts the data of the source's current file entry (sub null) or of the sub-block sub:
  // packedSize bytes from the current position, continued into the next volume when the
  // header says so, counters and CRC registers afresh, decrypted when the header is encrypted
  // and password is not empty, written as mode says. Progress is shown for entries only. The
  // archive-wide progress totals are kept.
  void beginStream(Archive& archive, FileHeader* sub, int64_t packedSize, const char* password,
                   DiskFile* output, StreamMode mode);
  // The source has moved on to the next volume: the stream goes on with this part of the data
  // (none when part is null) in an archive of archiveLength bytes.
  void continueInVolume(const FileHeader* part, int64_t newArchiveLength);
  // The header walk has reached the file entry h, whether its data is read or not: the end of
  // this volume leads into the next when h goes on there.
  void atEntry(const FileHeader& h);
  // Sets each one that is given; null leaves the old value.
  void setFiles(Archive* newSource, DiskFile* newDestination);
  // version 0 or an empty password turn decryption off; otherwise the key is derived (cached)
  // from password and salt. Versions below 29 need a cipher this program does not have.
  void setDecryption(int version, const char* password, const uint8_t* salt, bool variant);
  // Writes go into buffer (size bytes); a block that does not fit is dropped.
  void setToMemory(uint8_t* buffer, uint32_t size);

  int readPacked(uint8_t* buffer, int count) override;
  void writeUnpacked(const uint8_t* buffer, size_t count) override;

  bool toMemory;
  uint32_t memorySize;
  uint8_t* memoryPos;
  int64_t packedSizeToRead;
  bool showProgress;
  bool testMode;
  bool skipUnpCrc;
  Archive* source;
  DiskFile* destination;
  FileHeader* subHeader;  // the sub-block whose data is read; null: the source's file header
  AesCipher decryptor;
  bool continuesInNext;
  bool nextVolumeMissing;
  int64_t archiveLength;     // of the volume being read, for the progress of a single archive
  int64_t packedRead;        // packed bytes read from this volume's part of the stream
  int64_t curUnpWrite;       // unpacked bytes passed on
  int64_t processedArcSize;  // all volumes and archives done before this one
  int64_t totalArcSize;      // all archives and volumes of the run; 0: unknown
  uint32_t unpFileCrc;
  uint32_t packedCrc;
  int decryptVersion;  // the unpack version the decryption follows; 0: none

 private:
  void showReadProgress();
};

// Copies stored data through the pipe with a 64 KiB buffer until the packed data is used up,
// passing on at most size bytes (all of them when size is negative).
void copyStored(DataPipe& pipe, int64_t size);

// Restores size bytes of a stream begun on pipe, as header's method and version say: stored
// data is copied, anything else goes through unpacker (solid: continuing its previous stream;
// null only for stored data).
void decodeStream(DataPipe& pipe, Unpacker* unpacker, const FileHeader& header, int64_t size,
                  bool solid);
