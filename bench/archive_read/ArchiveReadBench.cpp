// The archive side of an extraction without the decoder: the marker search behind a module of
// the largest size it covers, the header walk over many entries, and stored data through the
// pipe in test mode (read, CRC, progress and wait points per call). Its own small harness:
// each figure is the best of several runs.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "archive/Archive.h"
#include "archive/HeaderWalk.h"
#include "crypto/Crc32.h"
#include "extract/ExtractOptions.h"
#include "extract/Extractor.h"
#include "platform/ErrorReporter.h"

namespace {

using Bytes = std::vector<uint8_t>;

void put16(Bytes& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void put32(Bytes& b, uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}

void header(Bytes& out, uint8_t type, uint16_t flags, const Bytes& body) {
  size_t start = out.size();
  put16(out, 0);
  out.push_back(type);
  put16(out, flags);
  put16(out, uint32_t(7 + body.size()));
  out.insert(out.end(), body.begin(), body.end());
  uint16_t crc = uint16_t(~crcUpdate(0xFFFFFFFFu, out.data() + start + 2, out.size() - start - 2));
  out[start] = uint8_t(crc);
  out[start + 1] = uint8_t(crc >> 8);
}

void storedFile(Bytes& out, const std::string& name, const Bytes& data) {
  Bytes body;
  put32(body, uint32_t(data.size()));
  put32(body, uint32_t(data.size()));
  body.push_back(2);
  put32(body, crcChecksum(data.data(), data.size()));
  put32(body, 0x58210000);
  body.push_back(29);
  body.push_back(0x30);
  put16(body, uint32_t(name.size()));
  put32(body, 0x20);
  body.insert(body.end(), name.begin(), name.end());
  header(out, 0x74, 0x8000, body);
  out.insert(out.end(), data.begin(), data.end());
}

Bytes archive(size_t prefix, int entries, size_t entrySize) {
  Bytes out(prefix, 0x56);  // the marker's first byte everywhere: the worst case of the search
  const uint8_t marker[7] = {0x56, 0x00, 0x6B, 0x21, 0x1A, 0x07, 0x00};
  out.insert(out.end(), marker, marker + 7);
  header(out, 0x73, 0, Bytes(6, 0));
  Bytes data(entrySize);
  for (size_t i = 0; i < entrySize; i++) data[i] = uint8_t(i * 131 + (i >> 9));
  for (int i = 0; i < entries; i++) storedFile(out, "dir\\file" + std::to_string(i) + ".bin", data);
  header(out, 0x7B, 0, {});
  return out;
}

std::string write(const Bytes& bytes, const char* tag) {
  std::string path = "/tmp/vok-bench-" + std::string(tag) + "-" + std::to_string(getpid());
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  return path;
}

template <typename F>
double bestSeconds(int runs, F&& f) {
  double best = 1e30;
  for (int r = 0; r < runs; r++) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (s < best) best = s;
  }
  return best;
}

void testRun(const std::string& path) {
  ExtractOptions options;
  options.command = ExtractCommand::Test;
  options.fileMasks.add("*");
  options.addArchiveName(path.c_str(), nullptr);
  Extractor extractor;
  extractor.extractAll(options);
}

}  // namespace

int main() {
  // No user interface is installed: every question is answered "no", nothing is shown.
  errorReporter().resetErrors();

  std::string search = write(archive(524272 - 1, 1, 16), "search");
  double s = bestSeconds(20, [&] {
    Archive a;
    if (!a.open(search.c_str(), nullptr) || !a.identify(true) || a.markerOffset != 524271)
      std::printf("marker search failed\n");
  });
  std::printf("marker search, 512 KiB of first marker bytes: %.3f ms\n", s * 1e3);

  const int entries = 20000;
  std::string walk = write(archive(0, entries, 0), "walk");
  s = bestSeconds(5, [&] {
    Archive a;
    a.open(walk.c_str(), nullptr);
    a.identify(true);
    int n = 0;
    while (a.readHeader() != 0) {
      n++;
      a.seekToNext();
    }
    if (n != entries + 1) std::printf("walk saw %d headers\n", n);
  });
  std::printf("header walk: %d headers in %.2f ms (%.0f ns a header)\n", entries, s * 1e3,
              s * 1e9 / entries);
  // The check the module makes before its start dialog, from opening the file on.
  s = bestSeconds(5, [&] {
    Archive a;
    a.open(walk.c_str(), nullptr);
    a.identify(true);
    HeaderWalk w = walkHeaders(a);
    if (w.result != HeaderWalkResult::Complete || w.headers != uint32_t(entries + 1))
      std::printf("header check saw %u headers\n", w.headers);
  });
  std::printf("header check before extraction: %d entries in %.2f ms\n", entries, s * 1e3);

  const int files = 64;
  const size_t fileSize = 4 << 20;
  std::string stored = write(archive(0, files, fileSize), "stored");
  s = bestSeconds(5, [&] { testRun(stored); });
  double mib = double(files) * double(fileSize) / (1 << 20);
  std::printf("stored data, test mode: %.0f MiB in %.3f s (%.0f MiB/s)\n", mib, s, mib / s);
  if (errorReporter().exitCode() != 0) std::printf("exit code %d\n", errorReporter().exitCode());

  std::remove(search.c_str());
  std::remove(walk.c_str());
  std::remove(stored.c_str());
  return 0;
}
