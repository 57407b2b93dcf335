/*
 * Lays an archive down as a run of blocks on a seekable output and cuts it into volumes when a
 * switcher is set. The calls go begin, then the entries, then end; a file passes through
 * beginFile, writeData and endFile, with abandonFile as the way to drop it. Its data runs from
 * writeData through the optional encryptor into putData, which splits the entry when the volume is
 * full. current_, headerPos_ and headerSize_ describe the one header that is still provisional, so
 * only one entry can be open at a time.
 */
#include "pack/ArchiveWriter.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "crypto/Aes.h"
#include "crypto/Crc32.h"
#include "crypto/PasswordKey.h"
#include "crypto/SecureWipe.h"
#include "pack/PackEncryption.h"

bool MemoryOutput::write(const void* data, size_t size) {
  // Grows only past the present end, so that writing after a seek back overwrites in place: 8
  // bytes at position 4 of 10 make 12.
  if (pos_ + size > bytes.size()) bytes.resize(pos_ + size);
  if (size) std::memcpy(bytes.data() + pos_, data, size);
  pos_ += size;
  return true;
}

bool MemoryOutput::seek(int64_t position) {
  // The end itself is a valid position; beyond it is refused, so a write cannot leave a gap.
  if (position < 0 || static_cast<size_t>(position) > bytes.size()) return false;
  pos_ = static_cast<size_t>(position);
  return true;
}

bool ArchiveWriter::put(const void* data, size_t size) {
  if (!out_.write(data, size)) return false;
  // A maximum, because abandonFile moves the position back while the bytes it leaves behind still
  // count.
  highWater_ = std::max(highWater_, out_.tell());
  return true;
}

ArchiveWriter::~ArchiveWriter() { wipeString(headerPassword_); }

bool ArchiveWriter::encryptHeadersWith(const char* password) {
  wipeString(headerPassword_);
  // Room for any password up front, so that no shorter buffer is left behind unwiped.
  headerPassword_.reserve(128);
  headerPassword_ = password;
  return !headerPassword_.empty();
}

bool ArchiveWriter::headerBytes(std::vector<uint8_t>& h, bool reuseSalt) {
  // Without a password the header stays as built. With one, a 50-byte header becomes 8 bytes of
  // salt and 64 encrypted bytes, 72 in all.
  if (headerPassword_.empty()) return true;
  if (!reuseSalt && !generateSalt(headerSalt_)) return false;
  AesCipher cipher;
  setPasswordKey(&cipher, headerPassword_.c_str(), headerSalt_, true, false, true);
  const size_t size = h.size();
  std::vector<uint8_t> out(
      8 + static_cast<size_t>(AesCipher::paddedSize(static_cast<int64_t>(size))), 0);
  std::memcpy(out.data(), headerSalt_, 8);
  std::memcpy(out.data() + 8, h.data(), size);
  cipher.encryptCbc(out.data() + 8, static_cast<int64_t>(out.size() - 8), out.data() + 8);
  h.swap(out);
  return true;
}

bool ArchiveWriter::begin(uint16_t mainFlags) {
  mainFlags_ = mainFlags;
  if (switcher_) mainFlags_ |= MainVolume;
  return startVolume();
}

bool ArchiveWriter::startVolume() {
  // The stored flags serve again for later volumes, so the first-volume mark goes into a copy.
  // Marker and main header bypass headerBytes and stay readable even with a header password.
  uint16_t flags = mainFlags_;
  if (switcher_ && volumeNumber_ == 0) flags |= MainFirstVolume;
  const std::vector<uint8_t> main = buildMainHeader(flags);
  return put(ArchiveMarker, MarkerSize) && put(main.data(), main.size());
}

int64_t ArchiveWriter::roomLeft() {
  if (!switcher_) return INT64_MAX;
  // Keeps back space for the end header: at position 900 of a 1000-byte volume 84 bytes are left,
  // or 60 with a header password. The result can be negative, which callers take as full.
  return static_cast<int64_t>(volumeSize_) - out_.tell() - static_cast<int64_t>(endReserve());
}

bool ArchiveWriter::finishVolume(bool last) {
  uint16_t flags = 0;
  if (switcher_) flags |= EndHasVolumeNumber;
  if (!last) flags |= EndNextVolume;
  std::vector<uint8_t> h = buildEndHeader(flags, 0, static_cast<uint16_t>(volumeNumber_));
  if (!headerBytes(h, false)) return false;
  return put(h.data(), h.size());
}

bool ArchiveWriter::ensureRoom(size_t need) {
  // Nothing may be open here, since this volume is ended without marking any entry as continued.
  if (!switcher_ || roomLeft() >= static_cast<int64_t>(need)) return true;
  if (!finishVolume(false) || !switcher_->nextVolume()) return false;
  ++volumeNumber_;
  // Positions start from 0 again in the new volume's file.
  highWater_ = 0;
  return startVolume();
}

bool ArchiveWriter::splitEntry() {
  // This part: its own packed size and the CRC of its packed bytes, and the mark that the
  // entry goes on; the last part's header will carry the CRC of the whole file.
  current_.flags |= FileContinuesInNext;
  const uint32_t fileCrc = current_.fileCrc;
  current_.fileCrc = ~partCrc_;
  std::vector<uint8_t> h;
  // A header of another size would run into the data behind it or leave a gap, so it is refused.
  if (!buildFileHeader(current_, h) || !headerBytes(h, true) || h.size() != headerSize_)
    return false;
  const int64_t endPos = out_.tell();
  if (endPos < 0 || !out_.seek(headerPos_) || !out_.write(h.data(), h.size()) || !out_.seek(endPos))
    return false;
  // The header must be rewritten before this switch: afterwards out_ addresses the next file,
  // where headerPos_ means nothing.
  if (!finishVolume(false) || !switcher_->nextVolume()) return false;
  ++volumeNumber_;
  ++partIndex_;
  highWater_ = 0;
  if (!startVolume()) return false;
  // Only the "continues" mark is cleared; a middle part gets it back at its own split and then
  // carries both marks.
  current_.flags =
      static_cast<uint16_t>((current_.flags & ~FileContinuesInNext) | FileContinuedFromPrevious);
  current_.fileCrc = fileCrc;
  // The packed size counts per part, while totalPacked_ runs on over the whole entry.
  current_.packSize = 0;
  partCrc_ = CrcStart;
  headerPos_ = out_.tell();
  h.clear();
  if (headerPos_ < 0 || !buildFileHeader(current_, h) || !headerBytes(h, false)) return false;
  headerSize_ = h.size();
  return put(h.data(), h.size());
}

bool ArchiveWriter::putData(const uint8_t* data, size_t size) {
  while (size > 0) {
    int64_t room = roomLeft();
    // Encrypted data is cut between whole cipher blocks.
    if (encryptor_) room &= ~int64_t(15);
    if (room <= 0) {
      if (!splitEntry()) return false;
      // Measures the room afresh in the new volume. Of 100 plain bytes with room for 60, the loop
      // writes 60, splits, and writes the other 40.
      continue;
    }
    const size_t n = std::min(size, static_cast<size_t>(std::min<int64_t>(room, INT32_MAX)));
    // Taken over the bytes as they go out, so after encryption; without volumes no part CRC is
    // needed.
    if (switcher_) partCrc_ = crcUpdate(partCrc_, data, n);
    if (!put(data, n)) return false;
    current_.packSize += n;
    totalPacked_ += n;
    data += n;
    size -= n;
  }
  return true;
}

bool ArchiveWriter::writeComment(const uint8_t* text, size_t size, bool utf16,
                                 const uint8_t* packed, size_t packedSize, uint8_t method) {
  if (size == 0) return true;
  if (packed == nullptr) {
    packed = text;
    packedSize = size;
    method = MethodStored;
  }
  EntryRecord cmt;
  cmt.headType = SubHeadType;
  cmt.name = "CMT";
  cmt.packSize = packedSize;
  cmt.unpSize = size;
  cmt.method = method;
  // The CRC covers the text before compression, even when packed bytes are stored.
  cmt.fileCrc = crcChecksum(text, size);
  cmt.fileAttr = utf16 ? 1 : 0;
  if (headerPassword_.empty()) {
    std::vector<uint8_t> h;
    if (!buildFileHeader(cmt, h) || !headerBytes(h, false)) return false;
    return put(h.data(), h.size()) && put(packed, packedSize);
  }
  // With encrypted headers the comment's data is encrypted as well; it would otherwise be
  // the one readable part of the archive.
  AesDataEncryptor encryptor;
  cmt.hasSalt = true;
  cmt.unpVer = EncryptedUnpVer;
  if (!encryptor.start(headerPassword_.c_str(), cmt.salt)) return false;
  if (!beginFile(cmt, size, &encryptor) || !writeData(packed, packedSize)) return false;
  return endFile(cmt.fileCrc, size);
}

bool ArchiveWriter::writeEmptyEntry(EntryRecord entry) {
  entry.packSize = entry.unpSize = 0;
  entry.fileCrc = 0;
  std::vector<uint8_t> h;
  if (!buildFileHeader(entry, h) || !headerBytes(h, false)) return false;
  // The header is built first because its size decides whether the volume has to change.
  if (!ensureRoom(h.size())) return false;
  return put(h.data(), h.size());
}

bool ArchiveWriter::beginFile(const EntryRecord& entry, uint64_t expectedUnpSize,
                              DataEncryptor* encryptor) {
  // The record is copied, but the encryptor is only pointed to and must outlive the entry.
  current_ = entry;
  current_.packSize = 0;
  current_.unpSize = expectedUnpSize;
  // Packed data can outgrow the input a little; reserve the high fields well before 4 GiB so
  // that the rewritten header keeps its size.
  current_.forceLargeSizes = entry.forceLargeSizes || expectedUnpSize >= 0xF0000000ull;
  encryptor_ = encryptor;
  if (encryptor_) current_.flags |= FileEncrypted;
  pendingSize_ = 0;
  partIndex_ = 0;
  partCrc_ = CrcStart;
  totalPacked_ = 0;
  std::vector<uint8_t> h;
  if (!buildFileHeader(current_, h) || !headerBytes(h, false)) return false;
  // A header goes into a volume only with room for some of its data behind it.
  if (!ensureRoom(h.size() + 64)) return false;
  // Taken after ensureRoom, which may have moved the output to a new volume.
  headerPos_ = out_.tell();
  if (headerPos_ < 0) return false;
  headerSize_ = h.size();
  return put(h.data(), h.size());
}

bool ArchiveWriter::writeData(const uint8_t* data, size_t size) {
  if (!encryptor_) return putData(data, size);
  // Whole blocks go out as they fill; a tail waits in pending_ for more data or the end.
  uint8_t block[4096];
  while (size > 0) {
    // Direct encryption is allowed only with nothing pending, or bytes would change order. With 5
    // bytes waiting and 40 arriving, 11 complete the pending block, 16 go out directly and 13
    // wait. The copy is needed because encryption works in place and the input is const.
    if (pendingSize_ == 0 && size >= 16) {
      const size_t n = std::min(sizeof block, size & ~static_cast<size_t>(15));
      std::memcpy(block, data, n);
      encryptor_->encryptBlocks(block, n);
      if (!putData(block, n)) return false;
      data += n;
      size -= n;
      continue;
    }
    const size_t n = std::min(size, 16 - pendingSize_);
    std::memcpy(pending_ + pendingSize_, data, n);
    pendingSize_ += n;
    data += n;
    size -= n;
    if (pendingSize_ == 16 && !flushEncrypted(false)) return false;
  }
  return true;
}

bool ArchiveWriter::flushEncrypted(bool final) {
  if (pendingSize_ == 0) return true;
  // Only the final call pads: 13 waiting bytes get 3 zeros, and the packed size grows by 16.
  if (!final && pendingSize_ < 16) return true;
  // The reader decrypts whole blocks and stops at the sizes it knows; the padding is zero.
  std::memset(pending_ + pendingSize_, 0, 16 - pendingSize_);
  encryptor_->encryptBlocks(pending_, 16);
  pendingSize_ = 0;
  return putData(pending_, 16);
}

bool ArchiveWriter::endFile(uint32_t fileCrc, uint64_t unpSize) {
  // The tail goes out first, since it adds to the packed size and may even split the entry. The
  // header rewritten below is therefore that of the last part, now with the CRC of the whole file.
  if (encryptor_ && !flushEncrypted(true)) return false;
  current_.fileCrc = fileCrc;
  current_.unpSize = unpSize;
  std::vector<uint8_t> h;
  if (!buildFileHeader(current_, h) || !headerBytes(h, true) || h.size() != headerSize_)
    return false;
  const int64_t endPos = out_.tell();
  if (endPos < 0 || !out_.seek(headerPos_) || !out_.write(h.data(), h.size()) || !out_.seek(endPos))
    return false;
  // Marks that no entry is open, which makes canAbandon false.
  headerPos_ = -1;
  encryptor_ = nullptr;
  return true;
}

bool ArchiveWriter::abandonFile() {
  // Only the position moves back; the old bytes remain until overwritten or cut off at highWater.
  if (!canAbandon() || !out_.seek(headerPos_)) return false;
  headerPos_ = -1;
  encryptor_ = nullptr;
  // Drops an unwritten tail that would otherwise be lost track of between entries.
  pendingSize_ = 0;
  return true;
}

bool ArchiveWriter::end() { return finishVolume(true); }
