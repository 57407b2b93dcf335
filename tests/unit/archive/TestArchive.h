// Builds small archives byte by byte for the tests: every header gets its size and CRC, so a
// test states only what matters to it (and damages exactly one thing when that is the point).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "crypto/Aes.h"
#include "crypto/Crc32.h"
#include "crypto/PasswordKey.h"

namespace testarchive {

using Bytes = std::vector<uint8_t>;

inline void put16(Bytes& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
inline void put32(Bytes& b, uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}
inline void putBytes(Bytes& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }
inline void putBytes(Bytes& b, const Bytes& s) { b.insert(b.end(), s.begin(), s.end()); }

inline uint32_t crc32Of(const std::string& s) { return crcChecksum(s.data(), s.size()); }

// A whole header: base fields with size and CRC, then body.
inline Bytes header(uint8_t type, uint16_t flags, const Bytes& body, bool badCrc = false) {
  Bytes h;
  put16(h, 0);
  h.push_back(type);
  put16(h, flags);
  put16(h, uint32_t(7 + body.size()));
  putBytes(h, body);
  uint16_t crc = uint16_t(~crcUpdate(0xFFFFFFFFu, h.data() + 2, h.size() - 2));
  if (badCrc) crc ^= 0x5A5A;
  h[0] = uint8_t(crc);
  h[1] = uint8_t(crc >> 8);
  return h;
}

struct Entry {
  std::string name;
  std::string data;  // packed bytes as stored
  uint16_t flags = 0x8000;
  uint8_t method = 0x30;
  uint8_t unpVer = 29;
  uint8_t hostOs = 2;
  uint32_t attr = 0x20;
  uint32_t dosTime = 0x58210000;  // 2024-01-01 00:00:00
  int64_t unpSize = -1;           // -1: the data's size
  int64_t fileCrc = -1;           // -1: the CRC of the data
  bool badHeaderCrc = false;
  Bytes nameField;  // when not empty: the whole name field as stored
  Bytes tail;       // bytes after the name (salt, extended times)
};

inline Bytes fileHeaderBody(const Entry& e) {
  Bytes body;
  put32(body, uint32_t(e.data.size()));
  put32(body, uint32_t(e.unpSize >= 0 ? uint64_t(e.unpSize) : e.data.size()));
  body.push_back(e.hostOs);
  put32(body, e.fileCrc >= 0 ? uint32_t(e.fileCrc) : crc32Of(e.data));
  put32(body, e.dosTime);
  body.push_back(e.unpVer);
  body.push_back(e.method);
  const Bytes field = e.nameField.empty() ? Bytes(e.name.begin(), e.name.end()) : e.nameField;
  put16(body, uint32_t(field.size()));
  put32(body, e.attr);
  putBytes(body, field);
  putBytes(body, e.tail);
  return body;
}

class Builder {
 public:
  Bytes bytes;

  Builder& raw(const Bytes& b) {
    putBytes(bytes, b);
    return *this;
  }
  Builder& raw(const std::string& s) {
    putBytes(bytes, s);
    return *this;
  }
  Builder& marker() { return raw(Bytes{0x56, 0x00, 0x6B, 0x21, 0x1A, 0x07, 0x00}); }
  Builder& mainHeader(uint16_t flags = 0, bool badCrc = false, int encryptVersion = -1) {
    Bytes body(6, 0);
    if (encryptVersion >= 0) {
      flags |= 0x0200;
      body.push_back(uint8_t(encryptVersion));
    }
    return raw(header(0x73, flags, body, badCrc));
  }
  // marker + main header
  Builder& start(uint16_t mainFlags = 0) { return marker().mainHeader(mainFlags); }
  Builder& file(const Entry& e) {
    raw(header(0x74, e.flags, fileHeaderBody(e), e.badHeaderCrc));
    return raw(e.data);
  }
  Builder& file(const std::string& name, const std::string& data) {
    Entry e;
    e.name = name;
    e.data = data;
    return file(e);
  }
  Builder& directory(const std::string& name, const std::string& data = "") {
    Entry e;
    e.name = name;
    e.data = data;
    e.flags = 0x8000 | 0x00E0;
    e.attr = 0x10;
    return file(e);
  }
  // A sub-block: its header data field (inside the header) and the data after it.
  Builder& sub(const std::string& name, const std::string& data, uint32_t subFlags = 0,
               const Bytes& field = {}, uint8_t unpVer = 29, int64_t fileCrc = -1) {
    Entry e;
    e.name = name;
    e.data = data;
    e.attr = subFlags;
    e.unpVer = unpVer;
    e.fileCrc = fileCrc;
    e.tail = field;
    raw(header(0x7A, 0x8000, fileHeaderBody(e)));
    return raw(data);
  }
  Builder& end(uint16_t flags = 0) { return raw(header(0x7B, flags, {})); }

  std::string write(const std::string& path) const {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f != nullptr) {
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
    return path;
  }
};

// The 67-byte example archive: one stored file a.txt holding "abc".
inline Bytes minimalArchive() {
  return Bytes{0x56, 0x00, 0x6b, 0x21, 0x1a, 0x07, 0x00, 0xcf, 0x90, 0x73, 0x00, 0x00, 0x0d, 0x00,
               0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xbf, 0x44, 0x74, 0x00, 0x80, 0x25, 0x00, 0x03,
               0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x02, 0xc2, 0x41, 0x24, 0x35, 0x00, 0x00,
               0x21, 0x58, 0x1d, 0x30, 0x05, 0x00, 0x20, 0x00, 0x00, 0x00, 0x61, 0x2e, 0x74, 0x78,
               0x74, 0x61, 0x62, 0x63, 0x04, 0xb0, 0x7b, 0x00, 0x00, 0x07, 0x00};
}

// A fresh, empty folder under the system's temporary folder.
inline std::string freshDir(const std::string& tag) {
  char pattern[256];
  std::snprintf(pattern, sizeof pattern, "/tmp/vok-%s-XXXXXX", tag.c_str());
  char* made = mkdtemp(pattern);
  return made != nullptr ? std::string(made) : std::string("/tmp");
}

// Removes a folder made by freshDir with everything in it.
inline void removeTree(const std::string& path) {
  if (path.rfind("/tmp/vok-", 0) != 0) return;
  std::string cmd = "rm -rf '" + path + "'";
  if (std::system(cmd.c_str()) != 0) return;
}

inline std::string readFile(const std::string& path, bool* exists = nullptr) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (exists != nullptr) *exists = f != nullptr;
  std::string s;
  if (f == nullptr) return s;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  std::fclose(f);
  return s;
}

// An entry whose data is encrypted with the password (version-36 key, fixed salt), as the packer
// writes it.
inline Entry encryptedEntry(const std::string& name, const std::string& content,
                            const char* password) {
  uint8_t salt[8] = {9, 8, 7, 6, 5, 4, 3, 2};
  AesCipher cipher;
  setPasswordKey(&cipher, password, salt, true, false, true);
  std::string padded = content;
  padded.resize(size_t(AesCipher::paddedSize(int64_t(content.size()))), '\0');
  cipher.encryptCbc(reinterpret_cast<const uint8_t*>(padded.data()), int64_t(padded.size()),
                    reinterpret_cast<uint8_t*>(&padded[0]));
  Entry e;
  e.name = name;
  e.data = padded;
  e.unpSize = int64_t(content.size());
  e.fileCrc = crc32Of(content);
  e.unpVer = 36;
  e.flags |= 0x0004 | 0x0400;
  e.tail.assign(salt, salt + 8);
  return e;
}

}  // namespace testarchive
