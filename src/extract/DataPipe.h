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
struct FileHeader;

class DataPipe : public UnpackIo {
 public:
  DataPipe() { reset(); }

  // Everything to zero or null, except showProgress (true) and the CRC registers (0xFFFFFFFF).
  void reset();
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
  char command;
  bool continuesInNext;
  bool nextVolumeMissing;
  int64_t unpArcSize;
  int64_t curUnpRead;
  int64_t curUnpWrite;
  int64_t processedArcSize;
  int64_t totalArcSize;
  uint32_t unpFileCrc;
  uint32_t packedCrc;
  int decryption;

 private:
  void showReadProgress();
};

// Copies stored data through the pipe with a 64 KiB buffer until the packed data is used up,
// passing on at most size bytes (all of them when size is negative).
void copyStored(DataPipe& pipe, int64_t size);
