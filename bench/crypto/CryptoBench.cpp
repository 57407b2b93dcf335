// Throughput of the checksum and cipher against zlib and OpenSSL in the same run, and the
// cost of one key derivation. Prints one line per measurement and the ratios.
//   crypto_bench [megabytes per pass, default 64]
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "crypto/Aes.h"
#include "crypto/CpuFeatures.h"
#include "crypto/Crc32.h"
#include "crypto/Crc32Internal.h"
#include "crypto/PasswordKey.h"
#include "crypto/Sha1.h"
#include "crypto/Sha1Internal.h"

namespace {

// Results are stored here because a volatile write has to happen, so the compiler cannot drop a
// checksum or digest whose value nobody reads.
volatile uint32_t Sink;

// Best of several passes, in seconds per pass.
double best(int passes, const std::function<void()>& work) {
  // This start value exceeds any real pass time, so the first pass replaces it. The minimum is
  // kept because interrupts and cold caches only add time.
  double fastest = 1e30;
  for (int i = 0; i < passes; i++) {
    auto t0 = std::chrono::steady_clock::now();
    work();
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (s < fastest) fastest = s;
  }
  return fastest;
}

// Decimal megabytes: the default 64 MiB is 67108864 bytes, so a pass of 0.1 s gives 671 MB/s.
double mbps(size_t bytes, double seconds) { return double(bytes) / seconds / 1e6; }

}  // namespace

int main(int argc, char** argv) {
  // The argument counts MiB, which makes size a multiple of 65536. The loops below that step by 64
  // KiB therefore end exactly at the end of both buffers.
  size_t size = size_t(argc > 1 ? atoi(argv[1]) : 64) << 20;
  std::vector<uint8_t> data(size), out(size);
  // The multiplication binds tighter than the shift, so byte 1 is 2654435761 >> 13 = 324027, cut
  // to its low eight bits, 187. The pattern is the same on every run.
  for (size_t i = 0; i < size; i++) data[i] = uint8_t(i * 2654435761u >> 13);

  // --- CRC-32 ---
  double ours = best(5, [&] { Sink = crcUpdate(CrcStart, data.data(), size); });
  double zlib = best(5, [&] { Sink = uint32_t(crc32(0, data.data(), uInt(size))); });
  // crcUpdate returns the running value without the final inversion, so it is complemented before
  // it is compared with zlib's finished CRC.
  if (~crcUpdate(CrcStart, data.data(), size) != uint32_t(crc32(0, data.data(), uInt(size))))
    printf("CRC MISMATCH\n");
  // The switch stays in force until it is reset, so it has to enclose just the table measurement.
  crcForceTablePath(true);
  double table = best(5, [&] { Sink = crcUpdate(CrcStart, data.data(), size); });
  crcForceTablePath(false);
  printf("crc32      vok %8.0f MB/s   vok tables %8.0f MB/s   zlib %8.0f MB/s\n", mbps(size, ours),
         mbps(size, table), mbps(size, zlib));
  // Both times cover the same bytes, so dividing zlib's time by ours gives our relative speed: 20
  // ms against 10 ms prints 2.00.
  printf("           ratio vok/zlib %.2f   tables/zlib %.2f\n", zlib / ours, zlib / table);

  // --- AES-128 CBC decryption ---
  uint8_t key[16], iv[16];
  for (int i = 0; i < 16; i++) key[i] = uint8_t(i * 11), iv[i] = uint8_t(i * 3);
  // Each pass selects the path before it keys a new cipher, so the key setup is part of the time
  // and the chain starts from the same IV again. Within a pass the chaining value has to carry
  // over from one 64 KiB call to the next.
  auto vokDecrypt = [&](bool tables) {
    aesForceTablePath(tables);
    AesCipher aes;
    aes.setKey(true, key, iv);
    // 64 KiB calls, as the data pipe reads.
    for (size_t p = 0; p < size; p += 65536) aes.decryptCbc(data.data() + p, 65536, out.data() + p);
    aesForceTablePath(false);
  };
  double aesAuto = best(5, [&] { vokDecrypt(false); });
  double aesTables = best(3, [&] { vokDecrypt(true); });
  // At this point out holds the result of the last table pass. It is copied because OpenSSL
  // decrypts into the same buffer.
  std::vector<uint8_t> check(out);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  double openssl = best(5, [&] {
    EVP_DecryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key, iv);
    // The input is arbitrary bytes without padding. With padding on, OpenSSL would hold back the
    // last block until a final call, and the comparison would miss 16 bytes.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    int n = 0;
    for (size_t p = 0; p < size; p += 65536)
      EVP_DecryptUpdate(ctx, out.data() + p, &n, data.data() + p, 65536);
  });
  EVP_CIPHER_CTX_free(ctx);
  if (check != out) printf("AES MISMATCH\n");
  printf("aes-cbc-d  vok %8.0f MB/s (%s)   vok tables %8.0f MB/s   openssl %8.0f MB/s\n",
         mbps(size, aesAuto), cpuFeatures().aes ? "AES-NI" : "tables", mbps(size, aesTables),
         mbps(size, openssl));
  printf("           ratio vok/openssl %.2f   tables/openssl %.2f\n", openssl / aesAuto,
         openssl / aesTables);

  // --- AES-128 CBC encryption (the packer) ---
  double enc = best(3, [&] {
    AesCipher aes;
    aes.setKey(false, key, iv);
    // In CBC encryption each block needs the ciphertext before it, so blocks cannot be worked on
    // side by side as in decryption.
    aes.encryptCbc(data.data(), int64_t(size), out.data());
  });
  EVP_CIPHER_CTX* ectx = EVP_CIPHER_CTX_new();
  double encSsl = best(3, [&] {
    EVP_EncryptInit_ex(ectx, EVP_aes_128_cbc(), nullptr, key, iv);
    EVP_CIPHER_CTX_set_padding(ectx, 0);
    int n = 0;
    // The length parameter is an int, so this single call can cover at most 2047 whole MiB.
    EVP_EncryptUpdate(ectx, out.data(), &n, data.data(), int(size));
  });
  EVP_CIPHER_CTX_free(ectx);
  printf("aes-cbc-e  vok %8.0f MB/s   openssl %8.0f MB/s   ratio vok/openssl %.2f\n",
         mbps(size, enc), mbps(size, encSsl), encSsl / enc);

  // --- SHA-1 ---
  double sha = best(3, [&] {
    Sha1Context c;
    sha1Init(&c);
    sha1Update(&c, data.data(), size, true);
    uint32_t d[5];
    sha1Final(&c, d, true);
    Sink = d[0];
  });
  sha1ForcePortable(true);
  double shaPortable = best(3, [&] {
    Sha1Context c;
    sha1Init(&c);
    sha1Update(&c, data.data(), size, true);
    uint32_t d[5];
    sha1Final(&c, d, true);
    Sink = d[0];
  });
  sha1ForcePortable(false);
  double shaSsl = best(3, [&] {
    uint8_t d[20];
    SHA1(data.data(), size, d);
    Sink = d[0];
  });
  printf("sha1       vok %8.0f MB/s (%s)   vok portable %8.0f MB/s   openssl %8.0f MB/s\n",
         mbps(size, sha), cpuFeatures().sha ? "SHA-NI" : "portable", mbps(size, shaPortable),
         mbps(size, shaSsl));
  printf("           ratio vok/openssl %.2f   portable/openssl %.2f\n", shaSsl / sha,
         shaSsl / shaPortable);

  // --- Key derivation ---
  const uint8_t salt[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // Two password lengths, each with the variant flag on and off, so both influences on the cost
  // can be read separately.
  struct {
    const char* label;
    const char* password;
    bool variant;
  } keys[] = {{"8 chars, v36", "password", true},
              {"8 chars, v29", "password", false},
              {"40 chars, v36", "0123456789012345678901234567890123456789", true},
              {"40 chars, v29", "0123456789012345678901234567890123456789", false}};
  for (const auto& k : keys) {
    uint8_t derivedKey[16], derivedIv[16];
    double s =
        best(3, [&] { derivePasswordKey(k.password, salt, k.variant, derivedKey, derivedIv); });
    sha1ForcePortable(true);
    double portable =
        best(3, [&] { derivePasswordKey(k.password, salt, k.variant, derivedKey, derivedIv); });
    // Reset inside the loop, or the first measurement of the next key would run on the portable
    // code too.
    sha1ForcePortable(false);
    printf("derive     %-14s %7.1f ms   portable SHA-1 %7.1f ms\n", k.label, s * 1e3,
           portable * 1e3);
  }
  return 0;
}
