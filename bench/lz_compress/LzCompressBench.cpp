// Compression ratio and speed of vokpack's levels (the LZ encoder with its automatic filters,
// as vokpack runs it) against zlib level 9 (gzip -9) and liblzma preset 6 (xz -6). Every
// vokpack stream is decoded again and compared, so a figure never comes from a broken stream.
#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pack/MethodChoice.h"
#include "unpack/UnpackIo.h"
#include "unpack/Unpacker.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

namespace {

// Counts streams that did not restore their input, over all corpora; any count above zero turns
// the exit code into 1.
int failures = 0;

struct Corpus {
  std::string name;
  Bytes data;
};

// Appends as much of the file as still fits under the limit: with limit 100 and 90 bytes present,
// a file of 30 gives 10. The inner min keeps the unsigned subtraction from wrapping when out is
// already past the limit. A file that cannot be opened adds nothing.
void appendFile(const fs::path& p, Bytes& out, size_t limit) {
  std::ifstream f(p, std::ios::binary);
  Bytes b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  const size_t n = std::min(b.size(), limit - std::min(limit, out.size()));
  out.insert(out.end(), b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n));
}

// The headers of /usr/include one after another in name order (what a tar holds, less its
// 512-byte headers), up to 48 MiB so that a run stays short.
Corpus includeTree() {
  Corpus c{"usr/include (text)", {}};
  std::vector<fs::path> files;
  // With an error code the directory calls report failures here instead of throwing; if the root
  // cannot be opened the loop does not start and the corpus stays empty.
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator("/usr/include", ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (it->is_regular_file(ec)) files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  for (const fs::path& p : files) {
    // appendFile would add nothing more from here on, but it would still read each remaining file
    // completely.
    if (c.data.size() >= (48u << 20)) break;
    appendFile(p, c.data, 48u << 20);
  }
  return c;
}

Corpus programs() {
  Corpus c{"usr/bin programs (binary)", {}};
  // Programs that are not installed are left out, so the size differs between machines. Within one
  // run all compressors get the same bytes.
  for (const char* p : {"/usr/bin/bash", "/usr/bin/ls", "/usr/bin/cp", "/usr/bin/tar",
                        "/usr/bin/gdb", "/usr/bin/perl", "/usr/bin/cmake", "/usr/bin/ninja"})
    if (fs::exists(p)) appendFile(p, c.data, 64u << 20);
  return c;
}

Corpus licenses() {
  Corpus c{"common-licenses (text)", {}};
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/usr/share/common-licenses", ec))
    if (e.is_regular_file(ec)) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  for (const fs::path& p : files) appendFile(p, c.data, 16u << 20);
  return c;
}

struct VectorSink : PackedSink {
  Bytes bytes;
  bool putPacked(const uint8_t* d, size_t n) override {
    bytes.insert(bytes.end(), d, d + n);
    return true;
  }
};

// Keeps the restored bytes, because run compares them with the input. packed must be set before
// decoding and stay alive throughout.
struct MemoryIo : UnpackIo {
  const Bytes* packed = nullptr;
  size_t pos = 0;
  Bytes out;
  int readPacked(uint8_t* buffer, int count) override {
    const size_t n = std::min(static_cast<size_t>(count), packed->size() - pos);
    std::memcpy(buffer, packed->data() + pos, n);
    pos += n;
    return static_cast<int>(n);
  }
  void writeUnpacked(const uint8_t* buffer, size_t count) override {
    out.insert(out.end(), buffer, buffer + count);
  }
};

double seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// Speed refers to the input size. The last column is the saving against gzip: 900 bytes where gzip
// needs 1000 prints +10.0%, and a larger result is negative. The gzip row itself passes 0 for
// gzip, which avoids the division.
void row(const char* what, size_t in, size_t out, double secs, size_t gzip) {
  std::printf("  %-10s %11zu  %6.2f%%  %8.1f MB/s  %+6.1f%% vs gzip -9\n", what, out,
              100.0 * out / in, in / 1e6 / secs,
              gzip ? 100.0 * (double(gzip) - double(out)) / double(gzip) : 0.0);
}

void run(const Corpus& c) {
  const size_t n = c.data.size();
  std::printf("%s: %zu bytes\n", c.name.c_str(), n);
  // An empty corpus would make the percentages divide by zero.
  if (n == 0) return;

  Bytes z(compressBound(n));
  auto t0 = Clock::now();
  // Holds the buffer's capacity on entry and the compressed size afterwards. compressBound covers
  // the worst case, so incompressible data fits too.
  uLongf zn = z.size();
  compress2(z.data(), &zn, c.data.data(), n, 9);
  auto t1 = Clock::now();
  const size_t gzip = zn;
  row("gzip -9", n, gzip, seconds(t0, t1), 0);

  Bytes x(lzma_stream_buffer_bound(n));
  // liblzma uses this as the write position and advances it, so it has to start at 0 to end up as
  // the size.
  size_t xn = 0;
  t0 = Clock::now();
  lzma_easy_buffer_encode(6, LZMA_CHECK_CRC32, nullptr, c.data.data(), n, x.data(), &xn, x.size());
  t1 = Clock::now();
  row("xz -6", n, xn, seconds(t0, t1), gzip);

  for (int level = 1; level <= 5; ++level) {
    PackMethodOptions o;
    o.level = level;
    // A new encoder for each level, created before the clock starts, so its construction is not
    // part of the speed.
    std::unique_ptr<StreamEncoder> enc = createStreamEncoder(o, PackMethod::Lz);
    VectorSink sink;
    t0 = Clock::now();
    enc->beginFile(sink, false);
    enc->encode(c.data.data(), n);
    // Belongs inside the timed part: the encoder may still hold data that only reaches the sink
    // here.
    enc->finishFile();
    t1 = Clock::now();
    MemoryIo io;
    io.packed = &sink.bytes;
    Unpacker u(io);
    u.init();
    // The decoder is told the unpacked size before it starts. This decode is for checking only and
    // is not timed.
    u.targetSize = static_cast<int64_t>(n);
    u.unpack(29, false);
    char label[16];
    std::snprintf(label, sizeof label, "vok -m%d", level);
    row(label, n, sink.bytes.size(), seconds(t0, t1), gzip);
    // The figures are already printed, so a bad stream is marked under its own row and the
    // remaining levels still run.
    if (io.out != c.data) {
      std::printf("  ** -m%d stream does not decode to the input **\n", level);
      failures++;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<Corpus> corpora;
  if (argc > 1) {
    for (int i = 1; i < argc; ++i) {
      Corpus c{argv[i], {}};
      // Named files are cut at 2 GiB. The shift is done in size_t because the value does not fit
      // an int.
      appendFile(argv[i], c.data, size_t(1) << 31);
      corpora.push_back(std::move(c));
    }
  } else {
    corpora.push_back(includeTree());
    corpora.push_back(programs());
    corpora.push_back(licenses());
  }
  for (const Corpus& c : corpora) run(c);
  return failures ? 1 : 0;
}
