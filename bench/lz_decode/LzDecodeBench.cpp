// Decode throughput of the Unpacker against zlib's inflate (streams of deflate level 9, as
// gzip -9 writes them) and liblzma (preset 6, as xz -6), on data found on every Debian
// machine: a tar-like concatenation of /usr/include, some programs of /usr/bin, the licence
// texts. Prints MB/s of restored output, our speed as a ratio of each, and the memory each
// decoder holds while it decodes.
//
//   lz_decode_bench [--level N] [--repeat N] [--limit MiB] [--ours-only] [file ...]
//
// --ours-only times our decoder alone (for a profiler).
//
// Files given on the command line replace the built-in corpora (one corpus each).
#include <lzma.h>
#include <malloc.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "pack/LzEncoder.h"
#include "unpack/Unpacker.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

struct Corpus {
  std::string name;
  Bytes data;
};

// Adds one member in tar layout: a 512-byte block starting with the path, the content, then zeros
// up to the next multiple of 512. A file that cannot be opened returns before the header, so it
// leaves no trace.
void appendFile(const fs::path& path, Bytes& out, size_t limit) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return;
  std::string header = path.string();
  header.resize(512, '\0');  // a tar-like header block before each member
  out.insert(out.end(), header.begin(), header.end());
  char buf[65536];
  // The limit is tested before each read, so the result can pass it by almost one buffer plus
  // padding. collectTree cuts the excess off.
  while (in && out.size() < limit) {
    in.read(buf, sizeof buf);
    // The last read is usually short; gcount tells how much of the buffer is valid.
    out.insert(out.end(), buf, buf + in.gcount());
  }
  // Rounds up to whole blocks: 1000 becomes 1511 / 512 * 512 = 1024, while 1024 stays as it is.
  out.resize((out.size() + 511) / 512 * 512, 0);
}

Bytes collectTree(const char* root, size_t limit, bool executablesOnly) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(
           root, fs::directory_options::skip_permission_denied, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    // is_regular_file follows links, so without the second test a program with several linked
    // names would enter the corpus several times and make it look more compressible.
    if (!it->is_regular_file(ec) || it->is_symlink(ec)) continue;
    // Size is the only thing tested here. It keeps out small files, among them many of the short
    // scripts in a program directory.
    if (executablesOnly && it->file_size(ec) < 20000) continue;
    files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());  // the same corpus on every run
  Bytes out;
  for (const auto& f : files) {
    if (out.size() >= limit) break;
    appendFile(f, out, limit);
  }
  if (out.size() > limit) out.resize(limit);
  return out;
}

struct VectorSink : PackedSink {
  bool putPacked(const uint8_t* data, size_t size) override {
    bytes.insert(bytes.end(), data, data + size);
    return true;
  }
  Bytes bytes;
};

// Uses the LZ encoder directly, without filters in front, so the figures show plain LZ decoding.
// The bytes are complete only after finishFile.
Bytes packOurs(const Bytes& data, int level) {
  LzEncoder enc(level);
  VectorSink sink;
  enc.beginFile(sink, false);
  enc.encode(data.data(), data.size());
  enc.finishFile();
  return sink.bytes;
}

// compress2 writes the zlib wrapper around the deflate data, which is the format inflateInit
// expects in decodeZlib.
Bytes packZlib(const Bytes& data) {
  uLongf n = compressBound(uLong(data.size()));
  Bytes out(n);
  compress2(out.data(), &n, data.data(), uLong(data.size()), 9);
  out.resize(n);
  return out;
}

Bytes packXz(const Bytes& data) {
  Bytes out(lzma_stream_buffer_bound(data.size()));
  size_t pos = 0;
  // Without an integrity check in the stream, the xz figure contains no checksum work. If encoding
  // fails the result is empty, and the comparison in bestMBps then ends the run.
  if (lzma_easy_buffer_encode(6, LZMA_CHECK_NONE, nullptr, data.data(), data.size(), out.data(),
                              &pos, out.size()) != LZMA_OK)
    pos = 0;
  out.resize(pos);
  return out;
}

// Heap bytes in use (arena and mapped blocks).
size_t heapInUse() {
  struct mallinfo2 mi = mallinfo2();
  // glibc counts large blocks that it maps directly in hblkhd and not in uordblks, so a big window
  // could be missed without the second term.
  return mi.uordblks + mi.hblkhd;
}

// Writes straight into the caller's buffer, which must have room for everything the decoder
// delivers; bestMBps sizes it to the original data. The input is held by reference and has to
// outlive the object.
class MemoryIo : public UnpackIo {
 public:
  MemoryIo(const Bytes& in, uint8_t* out) : in_(in), out_(out) {}
  int readPacked(uint8_t* buffer, int count) override {
    size_t n = std::min(in_.size() - pos_, size_t(count));
    std::memcpy(buffer, in_.data() + pos_, n);
    pos_ += n;
    return int(n);
  }
  void writeUnpacked(const uint8_t* buffer, size_t count) override {
    std::memcpy(out_ + written, buffer, count);
    written += count;
  }
  size_t written = 0;

 private:
  const Bytes& in_;
  size_t pos_ = 0;
  uint8_t* out_;
};

// Each decoder restores into out and returns the bytes written; mem receives the heap it held.
size_t decodeOurs(const Bytes& packed, Bytes& out, size_t* mem) {
  size_t before = heapInUse();
  MemoryIo io(packed, out.data());
  // Creating and initialising the decoder happens inside the timed call, as it does in the zlib
  // and xz versions, so all three pay for their setup.
  std::unique_ptr<Unpacker> u(new Unpacker(io));
  u->init();
  u->targetSize = int64_t(out.size());
  u->unpack(29, false);
  if (mem) *mem = heapInUse() - before + sizeof(Unpacker);
  return io.written;
}

size_t decodeZlib(const Bytes& packed, Bytes& out, size_t* mem) {
  size_t before = heapInUse();
  // Zeroed fields make zlib use its default allocator, whose blocks heapInUse can see.
  z_stream z{};
  inflateInit(&z);
  z.next_in = const_cast<Bytef*>(packed.data());
  z.avail_in = uInt(packed.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  // The whole input and the whole output buffer are available, so one call with Z_FINISH is enough
  // to decode everything.
  inflate(&z, Z_FINISH);
  // Has to come before inflateEnd, which frees the state being measured.
  if (mem) *mem = heapInUse() - before;
  size_t n = z.total_out;
  inflateEnd(&z);
  return n;
}

size_t decodeXz(const Bytes& packed, Bytes& out, size_t* mem) {
  lzma_stream s = LZMA_STREAM_INIT;
  // UINT64_MAX means no memory limit, so the decoder accepts whatever dictionary size the stream
  // asks for.
  if (lzma_stream_decoder(&s, UINT64_MAX, 0) != LZMA_OK) return 0;
  s.next_in = packed.data();
  s.avail_in = packed.size();
  s.next_out = out.data();
  s.avail_out = out.size();
  lzma_ret ret = lzma_code(&s, LZMA_FINISH);
  if (ret != LZMA_STREAM_END && ret != LZMA_OK) return 0;
  // This number comes from liblzma's own accounting, whereas the other two decoders are measured
  // as growth of the heap.
  if (mem) *mem = size_t(lzma_memusage(&s));
  size_t n = s.total_out;
  lzma_end(&s);
  return n;
}

// Returns the speed of the fastest of repeat rounds in MB/s of restored data. All rounds write to
// the same buffer, and the check of each result lies outside the timed span.
template <class Decode>
double bestMBps(Decode decode, const Bytes& packed, const Bytes& original, int repeat,
                size_t* mem) {
  Bytes out(original.size());
  double best = 1e30;
  for (int r = 0; r < repeat; r++) {
    auto t0 = std::chrono::steady_clock::now();
    // Memory is measured in the first round alone, so the heap queries do not slow the later ones.
    size_t n = decode(packed, out, r == 0 ? mem : nullptr);
    auto t1 = std::chrono::steady_clock::now();
    // The count matters as well as the content: after the first round out already holds the right
    // bytes, so a later decode that stopped early would pass the comparison alone.
    if (n != original.size() || out != original) {
      std::fprintf(stderr, "decode mismatch (%zu of %zu bytes)\n", n, original.size());
      std::exit(1);
    }
    best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
  }
  return double(original.size()) / best / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  int level = 3, repeat = 5;
  bool oursOnly = false;
  size_t limit = 32u << 20;
  std::vector<Corpus> corpora;
  for (int i = 1; i < argc; i++) {
    if (!std::strcmp(argv[i], "--level") && i + 1 < argc)
      level = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--repeat") && i + 1 < argc)
      repeat = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--ours-only"))
      oursOnly = true;
    else if (!std::strcmp(argv[i], "--limit") && i + 1 < argc)
      limit = size_t(std::atoi(argv[++i])) << 20;
    else {
      Corpus c{argv[i], {}};
      appendFile(argv[i], c.data, SIZE_MAX);
      corpora.push_back(std::move(c));
    }
  }
  if (corpora.empty()) {
    corpora.push_back({"usr-include", collectTree("/usr/include", limit, false)});
    corpora.push_back({"usr-bin", collectTree("/usr/bin", limit, true)});
    corpora.push_back({"licenses", collectTree("/usr/share/common-licenses", limit, false)});
  }

  std::printf("%-12s %9s | %9s %8s | %9s %8s | %9s %8s | %7s %7s | %s\n", "corpus", "size", "ours",
              "MB/s", "zlib-9", "MB/s", "xz-6", "MB/s", "/zlib", "/xz",
              "decoder heap KiB ours/zlib/xz");
  for (const Corpus& c : corpora) {
    if (c.data.empty()) continue;
    Bytes ours = packOurs(c.data, level);
    // Packing with zlib and xz is skipped as well, so a profile is not filled with their work.
    if (oursOnly) {
      std::printf("%-12s %9zu | %9zu %8.1f\n", c.name.c_str(), c.data.size(), ours.size(),
                  bestMBps(decodeOurs, ours, c.data, repeat, nullptr));
      continue;
    }
    Bytes gz = packZlib(c.data), xz = packXz(c.data);
    size_t memOurs = 0, memZlib = 0, memXz = 0;
    double sOurs = bestMBps(decodeOurs, ours, c.data, repeat, &memOurs);
    double sZlib = bestMBps(decodeZlib, gz, c.data, repeat, &memZlib);
    double sXz = bestMBps(decodeXz, xz, c.data, repeat, &memXz);
    // The ratios divide speeds, so a value above 1 means our decoder is faster: 600 against 400
    // MB/s prints 1.50. Shifting by 10 turns bytes into KiB.
    std::printf("%-12s %9zu | %9zu %8.1f | %9zu %8.1f | %9zu %8.1f | %7.2f %7.2f | %zu/%zu/%zu\n",
                c.name.c_str(), c.data.size(), ours.size(), sOurs, gz.size(), sZlib, xz.size(), sXz,
                sOurs / sZlib, sOurs / sXz, memOurs >> 10, memZlib >> 10, memXz >> 10);
  }
  return 0;
}
