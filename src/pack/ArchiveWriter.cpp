#include "pack/ArchiveWriter.h"

#include <algorithm>
#include <cstring>

#include "crypto/Aes.h"
#include "crypto/Crc32.h"
#include "crypto/PasswordKey.h"
#include "pack/PackEncryption.h"

bool MemoryOutput::write(const void* data, size_t size) {
  if (pos_ + size > bytes.size()) bytes.resize(pos_ + size);
  if (size) std::memcpy(bytes.data() + pos_, data, size);
  pos_ += size;
  return true;
}

bool MemoryOutput::seek(int64_t position) {
  if (position < 0 || static_cast<size_t>(position) > bytes.size()) return false;
  pos_ = static_cast<size_t>(position);
  return true;
}

bool ArchiveWriter::put(const void* data, size_t size) {
  if (!out_.write(data, size)) return false;
  highWater_ = std::max(highWater_, out_.tell());
  return true;
}

bool ArchiveWriter::encryptHeadersWith(const char* password) {
  headerPassword_ = password;
  return !headerPassword_.empty();
}

bool ArchiveWriter::headerBytes(std::vector<uint8_t>& h, bool reuseSalt) {
  if (headerPassword_.empty()) return true;
  if (!reuseSalt && !generateSalt(headerSalt_)) return false;
  AesCipher cipher;
  setPasswordKey(&cipher, headerPassword_.c_str(), headerSalt_, true, false, true);
  const size_t size = h.size();
  std::vector<uint8_t> out(8 + static_cast<size_t>(AesCipher::paddedSize(static_cast<int64_t>(size))), 0);
  std::memcpy(out.data(), headerSalt_, 8);
  std::memcpy(out.data() + 8, h.data(), size);
  cipher.encryptCbc(out.data() + 8, static_cast<int64_t>(out.size() - 8), out.data() + 8);
  h.swap(out);
  return true;
}

bool ArchiveWriter::begin(uint16_t mainFlags) {
  const std::vector<uint8_t> main = buildMainHeader(mainFlags);
  return put(PackMarker, sizeof PackMarker) && put(main.data(), main.size());
}

bool ArchiveWriter::writeComment(const uint8_t* text, size_t size, bool utf16) {
  if (size == 0) return true;
  EntryRecord cmt;
  cmt.headType = PackSubHead;
  cmt.name = "CMT";
  cmt.packSize = cmt.unpSize = size;
  cmt.fileCrc = crcChecksum(text, size);
  cmt.fileAttr = utf16 ? 1 : 0;
  if (headerPassword_.empty()) {
    std::vector<uint8_t> h;
    if (!buildFileHeader(cmt, h) || !headerBytes(h, false)) return false;
    return put(h.data(), h.size()) && put(text, size);
  }
  // With encrypted headers the comment's data is encrypted as well; it would otherwise be
  // the one readable part of the archive.
  AesDataEncryptor encryptor;
  cmt.hasSalt = true;
  cmt.unpVer = EncryptedUnpVer;
  if (!encryptor.start(headerPassword_.c_str(), cmt.salt)) return false;
  if (!beginFile(cmt, size, &encryptor) || !writeData(text, size)) return false;
  return endFile(cmt.fileCrc, size);
}

bool ArchiveWriter::writeEmptyEntry(EntryRecord entry) {
  entry.packSize = entry.unpSize = 0;
  entry.fileCrc = 0;
  std::vector<uint8_t> h;
  if (!buildFileHeader(entry, h) || !headerBytes(h, false)) return false;
  return put(h.data(), h.size());
}

bool ArchiveWriter::beginFile(const EntryRecord& entry, uint64_t expectedUnpSize, DataEncryptor* encryptor) {
  current_ = entry;
  current_.packSize = 0;
  current_.unpSize = expectedUnpSize;
  // Packed data can outgrow the input a little; reserve the high fields well before 4 GiB so
  // that the rewritten header keeps its size.
  current_.forceLargeSizes = entry.forceLargeSizes || expectedUnpSize >= 0xF0000000ull;
  encryptor_ = encryptor;
  if (encryptor_) current_.flags |= PackEncrypted;
  pendingSize_ = 0;
  headerPos_ = out_.tell();
  std::vector<uint8_t> h;
  if (headerPos_ < 0 || !buildFileHeader(current_, h) || !headerBytes(h, false)) return false;
  headerSize_ = h.size();
  return put(h.data(), h.size());
}

bool ArchiveWriter::writeData(const uint8_t* data, size_t size) {
  if (!encryptor_) {
    current_.packSize += size;
    return put(data, size);
  }
  // Whole blocks go out as they fill; a tail waits in pending_ for more data or the end.
  uint8_t block[4096];
  while (size > 0) {
    if (pendingSize_ == 0 && size >= 16) {
      const size_t n = std::min(sizeof block, size & ~static_cast<size_t>(15));
      std::memcpy(block, data, n);
      encryptor_->encryptBlocks(block, n);
      if (!put(block, n)) return false;
      current_.packSize += n;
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
  if (!final && pendingSize_ < 16) return true;
  // The reader decrypts whole blocks and stops at the sizes it knows; the padding is zero.
  std::memset(pending_ + pendingSize_, 0, 16 - pendingSize_);
  encryptor_->encryptBlocks(pending_, 16);
  pendingSize_ = 0;
  current_.packSize += 16;
  return put(pending_, 16);
}

bool ArchiveWriter::endFile(uint32_t fileCrc, uint64_t unpSize) {
  if (encryptor_ && !flushEncrypted(true)) return false;
  current_.fileCrc = fileCrc;
  current_.unpSize = unpSize;
  std::vector<uint8_t> h;
  if (!buildFileHeader(current_, h) || !headerBytes(h, true) || h.size() != headerSize_) return false;
  const int64_t endPos = out_.tell();
  if (endPos < 0 || !out_.seek(headerPos_) || !out_.write(h.data(), h.size()) || !out_.seek(endPos))
    return false;
  headerPos_ = -1;
  encryptor_ = nullptr;
  return true;
}

bool ArchiveWriter::abandonFile() {
  if (headerPos_ < 0 || !out_.seek(headerPos_)) return false;
  headerPos_ = -1;
  encryptor_ = nullptr;
  pendingSize_ = 0;
  return true;
}

bool ArchiveWriter::end() {
  std::vector<uint8_t> h = buildEndHeader(0);
  if (!headerBytes(h, false)) return false;
  return put(h.data(), h.size());
}
