// Ratio and speed of the PPM coder on text, next to xz -6 and bzip2 -9 on the same inputs.
// Inputs: the licence texts of /usr/share/common-licenses, the start of a tar of /usr/include,
// and decompressed manual pages of /usr/share/man/man1. Each decode runs in a child process so
// that its peak resident memory can be reported on its own: for PPM a fresh process with the
// decoder and its 4 MiB window; for xz and bzip2 the growth of a child over the buffer round trip.
//
//   ppm_bench [megabytes of the include tar, default 24]
#include <bzlib.h>
#include <dirent.h>
#include <lzma.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pack/PpmEncoder.h"
#include "unpack/PpmModel.h"
#include "unpack/Unpacker.h"

namespace {

using Bytes = std::vector<uint8_t>;

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

Bytes readCommand(const std::string& command, size_t limit) {
  Bytes out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  uint8_t buf[1 << 16];
  size_t n;
  while (out.size() < limit && (n = fread(buf, 1, sizeof buf, p)) > 0)
    out.insert(out.end(), buf, buf + n);
  pclose(p);
  if (out.size() > limit) out.resize(limit);
  return out;
}

struct MemorySource final : PpmByteSource {
  const uint8_t* data;
  size_t size;
  size_t pos = 0;
  int nextByte() override { return pos < size ? data[pos++] : -1; }
};

// The PPM part of the Unpacker's main loop over a 4 MiB window as the Unpacker keeps it; the
// output is only hashed, so that the memory measured is the decoder's own.
struct Output {
  std::vector<uint8_t> window = std::vector<uint8_t>(1u << 22);
  uint32_t pos = 0;
  uint64_t size = 0;
  uint64_t hash = 1469598103934665603ull;
  void put(uint8_t c) {
    window[pos] = c;
    pos = (pos + 1) & ((1u << 22) - 1);
    size++;
    hash = (hash ^ c) * 1099511628211ull;
  }
  uint8_t back(uint32_t distance) const { return window[(pos - distance) & ((1u << 22) - 1)]; }
};

uint64_t hashOf(const Bytes& data) {
  uint64_t h = 1469598103934665603ull;
  for (uint8_t c : data) h = (h ^ c) * 1099511628211ull;
  return h;
}

bool decodeAll(const Bytes& packed, Output& out) {
  PpmModel model;
  MemorySource in;
  in.data = packed.data();
  in.size = packed.size();
  int escape = 2;
  if (!model.startPpmBlock(in, escape)) return false;
  for (;;) {
    int c = model.decodePpmSymbol();
    if (c < 0) return false;
    if (c != escape) {
      out.put(static_cast<uint8_t>(c));
      continue;
    }
    int n = model.decodePpmSymbol();
    if (n == 2) return true;
    if (n == 4 || n == 5) {
      int b[4] = {0, 0, 0, 0};
      for (int i = 0; i < (n == 4 ? 4 : 1); i++) b[i] = model.decodePpmSymbol();
      uint32_t length = n == 4 ? b[3] + 32 : b[0] + 4;
      uint32_t distance = n == 4 ? ((b[0] << 16) | (b[1] << 8) | b[2]) + 2 : 1;
      for (uint32_t i = 0; i < length; i++) out.put(out.back(distance));
    } else if (n < 0 || n == 0 || n == 3) {
      return false;
    } else {
      out.put(static_cast<uint8_t>(escape));
    }
  }
}

struct Result {
  size_t packed = 0;
  double encodeSeconds = 0, decodeSeconds = 0;
  long peakKb = 0;
  bool ok = false;
};

// Runs fn in a child; the child writes a Result back, the parent adds the child's peak memory.
template <typename Fn>
Result inChild(Fn fn) {
  int fds[2];
  if (pipe(fds) != 0) return Result{};
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    // The child starts with the parent's resident pages; only its growth is the coder's.
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    Result r = fn();
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    r.peakKb = after.ru_maxrss - before.ru_maxrss;
    ssize_t w = write(fds[1], &r, sizeof r);
    (void)w;
    _exit(0);
  }
  close(fds[1]);
  Result r;
  ssize_t got = read(fds[0], &r, sizeof r);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (got != sizeof r) r.ok = false;
  return r;
}

// Encoding runs here; decoding runs in a fresh process (this program with --decode), so that its
// peak resident memory is the decoder's own: model, pool pages touched, window.
Result runPpm(const Bytes& data, int order, int mb) {
  PpmEncoderParams params;
  params.order = order;
  params.memoryMb = mb;
  params.minCopy = PpmEncoder::copyThreshold(order);
  Bytes packed;
  double t0 = now();
  {
    PpmEncoder encoder(params);
    encoder.encodeStream(data.data(), data.size(), false, packed);
  }
  Result r;
  r.encodeSeconds = now() - t0;
  r.packed = packed.size();
  char path[] = "/tmp/ppm_bench_XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return r;
  ssize_t w = write(fd, packed.data(), packed.size());
  close(fd);
  if (w != static_cast<ssize_t>(packed.size())) return r;
  char command[512];
  std::snprintf(command, sizeof command, "/proc/%d/exe --decode %s %zu %llu",
                static_cast<int>(getpid()), path, data.size(),
                static_cast<unsigned long long>(hashOf(data)));
  FILE* p = popen(command, "r");
  double seconds = 0;
  long kb = 0;
  int ok = 0;
  if (p != nullptr) {
    if (std::fscanf(p, "%lf %ld %d", &seconds, &kb, &ok) != 3) ok = 0;
    pclose(p);
  }
  unlink(path);
  r.decodeSeconds = seconds;
  r.peakKb = kb;
  r.ok = ok != 0;
  return r;
}

// The whole decoder path of an extraction: the Unpacker's main loop with its window, flushes and
// PPM escape handling, into a pipe that only counts and hashes.
struct CountingPipe final : UnpackIo {
  const Bytes& packed;
  size_t pos = 0;
  uint64_t size = 0;
  uint64_t hash = 1469598103934665603ull;
  explicit CountingPipe(const Bytes& p) : packed(p) {}
  int readPacked(uint8_t* buffer, int count) override {
    size_t n = packed.size() - pos < size_t(count) ? packed.size() - pos : size_t(count);
    std::memcpy(buffer, packed.data() + pos, n);
    pos += n;
    return static_cast<int>(n);
  }
  void writeUnpacked(const uint8_t* buffer, size_t count) override {
    for (size_t i = 0; i < count; i++) hash = (hash ^ buffer[i]) * 1099511628211ull;
    size += count;
  }
};

Result runUnpacker(const Bytes& data, int order, int mb) {
  PpmEncoderParams params;
  params.order = order;
  params.memoryMb = mb;
  params.minCopy = PpmEncoder::copyThreshold(order);
  Bytes packed;
  double t0 = now();
  {
    PpmEncoder encoder(params);
    encoder.encodeStream(data.data(), data.size(), false, packed);
  }
  Result r;
  r.encodeSeconds = now() - t0;
  r.packed = packed.size();
  uint64_t expected = hashOf(data);
  Result c = inChild([&] {
    Result x;
    CountingPipe pipe(packed);
    Unpacker unpacker(pipe);
    unpacker.init();
    unpacker.targetSize = static_cast<int64_t>(data.size());
    double t1 = now();
    unpacker.unpack(29, false);
    x.decodeSeconds = now() - t1;
    x.ok = pipe.size == data.size() && pipe.hash == expected;
    return x;
  });
  r.decodeSeconds = c.decodeSeconds;
  r.peakKb = c.peakKb;
  r.ok = c.ok;
  return r;
}

int decodeMain(const char* path, size_t size, uint64_t hash) {
  Bytes packed = readCommand(std::string("cat ") + path, 1u << 30);
  Output out;
  double t0 = now();
  bool ok = decodeAll(packed, out);
  double seconds = now() - t0;
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  std::printf("%f %ld %d\n", seconds, ru.ru_maxrss,
              ok && out.size == size && out.hash == hash ? 1 : 0);
  return 0;
}

Result runXz(const Bytes& data) {
  return inChild([&] {
    Result r;
    Bytes packed(lzma_stream_buffer_bound(data.size()));
    size_t outPos = 0;
    double t0 = now();
    lzma_easy_buffer_encode(6, LZMA_CHECK_CRC32, nullptr, data.data(), data.size(), packed.data(),
                            &outPos, packed.size());
    double t1 = now();
    Bytes out(data.size());
    uint64_t memlimit = UINT64_MAX;
    size_t inPos = 0, decPos = 0;
    lzma_ret ret = lzma_stream_buffer_decode(&memlimit, 0, nullptr, packed.data(), &inPos, outPos,
                                             out.data(), &decPos, out.size());
    double t2 = now();
    r.packed = outPos;
    r.encodeSeconds = t1 - t0;
    r.decodeSeconds = t2 - t1;
    r.ok = ret == LZMA_OK && out == data;
    return r;
  });
}

Result runBzip2(const Bytes& data) {
  return inChild([&] {
    Result r;
    unsigned int packedSize = static_cast<unsigned int>(data.size() + data.size() / 100 + 600);
    Bytes packed(packedSize);
    double t0 = now();
    BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(packed.data()), &packedSize,
                             const_cast<char*>(reinterpret_cast<const char*>(data.data())),
                             static_cast<unsigned int>(data.size()), 9, 0, 0);
    double t1 = now();
    Bytes out(data.size());
    unsigned int outSize = static_cast<unsigned int>(out.size());
    int ret = BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(out.data()), &outSize,
                                         reinterpret_cast<char*>(packed.data()), packedSize, 0, 0);
    double t2 = now();
    r.packed = packedSize;
    r.encodeSeconds = t1 - t0;
    r.decodeSeconds = t2 - t1;
    r.ok = ret == BZ_OK && out == data;
    return r;
  });
}

void print(const char* input, const char* coder, size_t size, const Result& r) {
  double mb = size / 1048576.0;
  std::printf("%-10s %-16s %9zu %9zu %6.3f bpc %7.1f MB/s %7.1f MB/s %7ld MiB %s\n", input, coder,
              size, r.packed, 8.0 * r.packed / (size ? size : 1), mb / r.encodeSeconds,
              mb / r.decodeSeconds, r.peakKb / 1024, r.ok ? "" : "MISMATCH");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && !std::strcmp(argv[1], "--decode"))
    return decodeMain(argv[2], std::strtoull(argv[3], nullptr, 10),
                      std::strtoull(argv[4], nullptr, 10));
  size_t includeMb = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 24;
  struct Input {
    const char* name;
    Bytes data;
  } inputs[] = {
      {"licenses", readCommand("cat /usr/share/common-licenses/* 2>/dev/null", 64u << 20)},
      {"include", readCommand("tar cf - -C /usr include 2>/dev/null", includeMb << 20)},
      {"man",
       readCommand("ls /usr/share/man/man1/*.gz 2>/dev/null | head -400 | xargs zcat 2>/dev/null",
                   16u << 20)},
  };
  std::printf("%-10s %-16s %9s %9s %10s %12s %12s %11s\n", "input", "coder", "size", "packed",
              "ratio", "encode", "decode", "peak RSS");
  for (const Input& in : inputs) {
    if (in.data.empty()) continue;
    for (int order : {6, 16})
      for (int mb : {16, 64}) {
        char name[32];
        std::snprintf(name, sizeof name, "ppm o%d %dMiB", order, mb);
        print(in.name, name, in.data.size(), runPpm(in.data, order, mb));
      }
    print(in.name, "Unpacker o6 16M", in.data.size(), runUnpacker(in.data, 6, 16));
    print(in.name, "xz -6", in.data.size(), runXz(in.data));
    print(in.name, "bzip2 -9", in.data.size(), runBzip2(in.data));
  }
  return 0;
}
