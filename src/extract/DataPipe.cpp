/*
 * Carries one stream's packed bytes from the archive to the decoder or the stored copy, and takes
 * the unpacked bytes back for a file, memory or nowhere. beginStream must come first, since it
 * sets the limit, counters, CRC registers and key that the later calls use up. The consumer then
 * pulls with readPacked and pushes with writeUnpacked. Where the data crosses a volume, readPacked
 * calls switchVolume with the pipe itself and goes on within the same call. The caller judges the
 * result afterwards from unpFileCrc and nextVolumeMissing.
 */
#include "extract/DataPipe.h"

#include <cstring>

#include "archive/Archive.h"
#include "crypto/Crc32.h"
#include "crypto/PasswordKey.h"
#include "extract/VolumeSwitch.h"
#include "platform/ErrorReporter.h"
#include "platform/UserInterface.h"
#include "unpack/Unpacker.h"

void DataPipe::reset() {
  toMemory = false;
  memorySize = 0;
  memoryPos = nullptr;
  packedSizeToRead = 0;
  showProgress = true;
  testMode = false;
  skipUnpCrc = false;
  source = nullptr;
  destination = nullptr;
  subHeader = nullptr;
  continuesInNext = false;
  nextVolumeMissing = false;
  archiveLength = 0;
  packedRead = 0;
  curUnpWrite = 0;
  processedArcSize = 0;
  totalArcSize = 0;
  unpFileCrc = 0xFFFFFFFFu;
  packedCrc = 0xFFFFFFFFu;
  decryptVersion = 0;
}

void DataPipe::beginStream(Archive& archive, FileHeader* sub, int64_t packedSize,
                           const char* password, DiskFile* output, StreamMode mode) {
  const FileHeader& h = sub != nullptr ? *sub : archive.fileHeader;
  source = &archive;
  subHeader = sub;
  destination = output;
  toMemory = false;
  // DecodeOnly counts as test mode too, so nothing is written; it also leaves unpFileCrc at its
  // start value.
  testMode = mode != StreamMode::Write;
  skipUnpCrc = mode == StreamMode::DecodeOnly;
  showProgress = sub == nullptr;
  packedSizeToRead = packedSize;
  continuesInNext = h.hasFlag(FileContinuesInNext);
  nextVolumeMissing = false;
  packedRead = 0;
  curUnpWrite = 0;
  unpFileCrc = 0xFFFFFFFFu;
  packedCrc = 0xFFFFFFFFu;
  setDecryption(h.hasFlag(FileEncrypted) ? h.unpVer : 0, password,
                h.hasFlag(FileHasSalt) ? h.salt : nullptr, h.unpVer >= UnpackVersion36);
}

void DataPipe::atEntry(const FileHeader& h) {
  continuesInNext = h.hasFlag(FileContinuesInNext);
  nextVolumeMissing = false;
}

// Only the values of one volume's part restart here. curUnpWrite and unpFileCrc run on, because
// they cover the whole file across its volumes.
void DataPipe::continueInVolume(const FileHeader* part, int64_t newArchiveLength) {
  continuesInNext = part != nullptr && part->hasFlag(FileContinuesInNext);
  if (part != nullptr) packedSizeToRead = part->fullPackSize;
  archiveLength = newArchiveLength;
  packedRead = 0;
  packedCrc = 0xFFFFFFFFu;
}

void DataPipe::setFiles(Archive* newSource, DiskFile* newDestination) {
  if (newSource != nullptr) source = newSource;
  if (newDestination != nullptr) destination = newDestination;
}

void DataPipe::setDecryption(int version, const char* password, const uint8_t* salt, bool variant) {
  bool havePassword = password != nullptr && password[0] != 0;
  decryptVersion = havePassword ? version : 0;
  // With decryption off the decryptor keeps its old key, so readPacked has to test decryptVersion
  // before using it.
  if (decryptVersion != 0) setPasswordKey(&decryptor, password, salt, variant, version < 29, false);
}

void DataPipe::setToMemory(uint8_t* buffer, uint32_t size) {
  toMemory = true;
  memoryPos = buffer;
  memorySize = size;
}

// Returns the bytes delivered, 0 once the packed data is used up, or a negative value on failure.
// A short read is returned as it is; the loop repeats only across a volume change. With count
// 65536 and 1000 bytes left in this part, 1000 are read, the volume is switched and up to 64536
// more follow them in the buffer.
int DataPipe::readPacked(uint8_t* buffer, int count) {
  int delivered = 0;
  int result = 0;
  uint8_t* pos = buffer;
  while (count > 0) {
    int n = count;
    if (packedSizeToRead < n) n = packedSizeToRead > 0 ? int(packedSizeToRead) : 0;
    if (source == nullptr || !source->isOpen()) return -1;
    result = n > 0 ? source->read(pos, size_t(n)) : 0;
    if (result < 0) break;
    const FileHeader& inEffect = subHeader != nullptr ? *subHeader : source->fileHeader;
    // Taken before decryption, so packedCrc covers the bytes as they are stored in the volume.
    if (inEffect.flags & FileContinuesInNext) packedCrc = crcUpdate(packedCrc, pos, size_t(result));
    packedRead += result;
    delivered += result;
    pos += result;
    count -= result;
    packedSizeToRead -= result;
    if (packedSizeToRead == 0 && continuesInNext) {
      if (!switchVolume(*source, *this)) {
        nextVolumeMissing = true;
        return -1;
      }
      continue;
    }
    break;
  }
  showReadProgress();
  if (result != -1) {
    // The last read's count gives way to the sum over all volumes. Decrypting once over that sum
    // keeps a cipher block split between two volumes whole; 1000 delivered bytes are decrypted as
    // 1008.
    result = delivered;
    // Whole blocks: the caller's buffer has room for the delivered count rounded up to 16.
    if (decryptVersion != 0 && delivered > 0 && decryptor.decrypting())
      decryptor.decryptCbc(buffer, (int64_t(delivered) + 15) & ~int64_t(15), buffer);
  }
  errorReporter().waitPoint();
  return result;
}

void DataPipe::showReadProgress() {
  if (!showProgress || source == nullptr) return;
  int64_t done = source->curBlockPos + packedRead;
  int64_t total = archiveLength;
  if (totalArcSize != 0) {
    total = totalArcSize;
    done += processedArcSize;
  }
  reportProgress(total, done, source->fileHeader.fullUnpSize, curUnpWrite);
}

void DataPipe::writeUnpacked(const uint8_t* buffer, size_t count) {
  if (toMemory) {
    // A dropped block leaves memoryPos and memorySize alone but still counts in curUnpWrite and
    // the CRC.
    if (count <= memorySize) {
      std::memcpy(memoryPos, buffer, count);
      memoryPos += count;
      memorySize -= uint32_t(count);
    }
  } else if (!testMode && destination != nullptr) {
    destination->write(buffer, count);
  }
  curUnpWrite += int64_t(count);
  if (!skipUnpCrc) unpFileCrc = crcUpdate(unpFileCrc, buffer, count);
  errorReporter().waitPoint();
}

void copyStored(DataPipe& pipe, int64_t size) {
  // A multiple of 16, so the rounding up in readPacked's decryption stays inside the buffer.
  constexpr int BufferSize = 0x10000;
  uint8_t* buffer = static_cast<uint8_t*>(allocOrDie(BufferSize));
  int64_t remaining = size;
  for (;;) {
    int n = pipe.readPacked(buffer, BufferSize);
    if (n <= 0) break;
    int64_t pass = n;
    // Cuts off what lies beyond size, such as cipher padding. Reading goes on with passes of 0
    // until the packed data ends: size 100000 passes on 65536, then 34464, then nothing.
    if (remaining >= 0 && pass > remaining) pass = remaining;
    pipe.writeUnpacked(buffer, size_t(pass));
    if (size >= 0) remaining -= pass;
  }
  release(buffer);
}

void decodeStream(DataPipe& pipe, Unpacker* unpacker, const FileHeader& header, int64_t size,
                  bool solid) {
  if (header.method == MethodStored || unpacker == nullptr) {
    copyStored(pipe, size);
    return;
  }
  unpacker->targetSize = size;
  unpacker->unpack(header.unpVer, solid);
}
