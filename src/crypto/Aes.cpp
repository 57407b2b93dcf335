// AES-128 in CBC mode: table path and dispatch to the hardware path.
//
// The table path is the classic four-table form: each round of the (equivalent inverse) cipher
// is sixteen lookups and XORs on big-endian column words. The decryption round keys are
// converted once per key, so no InvMixColumns is done per block.
#include "crypto/Aes.h"

#include <cstring>

#include "crypto/AesTables.h"
#include "crypto/CpuFeatures.h"
#include "crypto/SecureWipe.h"

namespace {

// One set of tables, filled on first use, serves every cipher for both key expansion and the table
// path. setKey has to come first: it fixes the direction, the starting chain block and whether
// hardware is used. The data can then follow in several calls, since on the table path chain
// carries the last ciphertext block from one call to the next.
AesTables Tables;
bool ForceTablePath = false;

// Doubles x in the AES field: a bit shifted out at the top is folded back in as 0x1B, so 0x80
// gives 0x1B.
inline uint8_t xtime(uint8_t x) { return uint8_t((x << 1) ^ ((x & 0x80) ? 0x1B : 0)); }

inline uint32_t rotr8(uint32_t x) { return (x >> 8) | (x << 24); }

void buildTables(AesTables& t) {
  // Powers and logarithms of the generator 3: x <- x ^ 2x.
  uint8_t pow[256], log[256];
  uint8_t x = 1;
  // The powers repeat after 255 steps, so the last pass stores 1 again and leaves log[1] at 255.
  // log[0] is never set, so zero must be kept away from the logarithms.
  for (int i = 0; i < 256; i++) {
    pow[i] = x;
    log[x] = uint8_t(i);
    x = uint8_t(x ^ xtime(x));
  }
  // Multiplies by adding logarithms modulo 255: for 3 times 3, 1 + 1 gives pow[2], which is 5.
  auto mul = [&](uint8_t a, uint8_t b) -> uint8_t {
    return (a != 0 && b != 0) ? pow[(log[a] + log[b]) % 255] : 0;
  };
  uint8_t rc = 1;
  for (int i = 0; i < 10; i++) {
    t.rcon[i] = rc;
    rc = xtime(rc);
  }
  for (int i = 0; i < 256; i++) {
    // The inverse of 3^n is 3^(255 - n); zero has none and maps to itself.
    uint8_t inv = i == 0 ? 0 : pow[255 - log[i]];
    // Affine transform: s = inv ^ rotl1 ^ rotl2 ^ rotl3 ^ rotl4 ^ 0x63.
    uint8_t s = inv;
    uint8_t r = inv;
    // For i = 1 the inverse and its four rotations combine to 0x1F, and the constant turns that
    // into 0x7C.
    for (int k = 0; k < 4; k++) {
      r = uint8_t((r << 1) | (r >> 7));
      s ^= r;
    }
    s ^= 0x63;
    t.sbox[i] = s;
    t.invSbox[s] = uint8_t(i);
  }
  // This needs a second loop because invSbox is complete only after the first one has run through
  // all 256 values.
  for (int i = 0; i < 256; i++) {
    uint8_t s = t.sbox[i];
    uint8_t s2 = xtime(s);
    // Substitution and MixColumns in one word, holding 2s, s, s and 3s. For i = 0, s is 0x63 and
    // the word 0xC66363A5.
    uint32_t e = uint32_t(s2) << 24 | uint32_t(s) << 16 | uint32_t(s) << 8 | uint32_t(s2 ^ s);
    uint8_t v = t.invSbox[i];
    uint32_t d = uint32_t(mul(v, 0x0E)) << 24 | uint32_t(mul(v, 0x09)) << 16 |
                 uint32_t(mul(v, 0x0D)) << 8 | uint32_t(mul(v, 0x0B));
    uint8_t b = uint8_t(i);
    // The same multipliers as for td but without the inverse S-box, because round keys need
    // InvMixColumns alone.
    uint32_t k = uint32_t(mul(b, 0x0E)) << 24 | uint32_t(mul(b, 0x09)) << 16 |
                 uint32_t(mul(b, 0x0D)) << 8 | uint32_t(mul(b, 0x0B));
    // Table n is table 0 rotated right by n bytes, so a byte from row n lands in its proper row
    // without a rotation in the round itself.
    for (int n = 0; n < 4; n++) {
      t.te[n][i] = e;
      t.td[n][i] = d;
      t.tk[n][i] = k;
      e = rotr8(e);
      d = rotr8(d);
      k = rotr8(k);
    }
  }
  // Written last: the guard reads it.
  t.sbox[0] = 0x63;
}

inline uint32_t loadBe32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

inline void storeBe32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

// One block through the inverse cipher; rk holds the decryption keys, last round first.
void decryptBlock(const AesTables& t, const uint32_t* rk, const uint8_t in[16], uint8_t out[16]) {
  const uint32_t(*td)[256] = t.td;
  uint32_t s0 = loadBe32(in) ^ rk[0], s1 = loadBe32(in + 4) ^ rk[1];
  uint32_t s2 = loadBe32(in + 8) ^ rk[2], s3 = loadBe32(in + 12) ^ rk[3];
  // Each new column takes bytes from all four old ones, so the results wait in t0 to t3 until the
  // round is done. The column order s0, s3, s2, s1 performs the inverse row shift.
  for (int round = 1; round < 10; round++) {
    rk += 4;
    uint32_t t0 = td[0][s0 >> 24] ^ td[1][(s3 >> 16) & 0xFF] ^ td[2][(s2 >> 8) & 0xFF] ^
                  td[3][s1 & 0xFF] ^ rk[0];
    uint32_t t1 = td[0][s1 >> 24] ^ td[1][(s0 >> 16) & 0xFF] ^ td[2][(s3 >> 8) & 0xFF] ^
                  td[3][s2 & 0xFF] ^ rk[1];
    uint32_t t2 = td[0][s2 >> 24] ^ td[1][(s1 >> 16) & 0xFF] ^ td[2][(s0 >> 8) & 0xFF] ^
                  td[3][s3 & 0xFF] ^ rk[2];
    uint32_t t3 = td[0][s3 >> 24] ^ td[1][(s2 >> 16) & 0xFF] ^ td[2][(s1 >> 8) & 0xFF] ^
                  td[3][s0 & 0xFF] ^ rk[3];
    s0 = t0;
    s1 = t1;
    s2 = t2;
    s3 = t3;
  }
  rk += 4;
  const uint8_t* is = t.invSbox;
  // The last round has no InvMixColumns, so it uses the plain inverse S-box instead of td.
  auto last = [&](uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t k) {
    return (uint32_t(is[a >> 24]) << 24 | uint32_t(is[(b >> 16) & 0xFF]) << 16 |
            uint32_t(is[(c >> 8) & 0xFF]) << 8 | uint32_t(is[d & 0xFF])) ^
           k;
  };
  storeBe32(out, last(s0, s3, s2, s1, rk[0]));
  storeBe32(out + 4, last(s1, s0, s3, s2, rk[1]));
  storeBe32(out + 8, last(s2, s1, s0, s3, rk[2]));
  storeBe32(out + 12, last(s3, s2, s1, s0, rk[3]));
}

void encryptBlock(const AesTables& t, const uint32_t* rk, const uint8_t in[16], uint8_t out[16]) {
  const uint32_t(*te)[256] = t.te;
  uint32_t s0 = loadBe32(in) ^ rk[0], s1 = loadBe32(in + 4) ^ rk[1];
  uint32_t s2 = loadBe32(in + 8) ^ rk[2], s3 = loadBe32(in + 12) ^ rk[3];
  for (int round = 1; round < 10; round++) {
    rk += 4;
    // The columns are taken in rising order, s0, s1, s2, s3, which is the row shift in the
    // opposite direction to decryptBlock.
    uint32_t t0 = te[0][s0 >> 24] ^ te[1][(s1 >> 16) & 0xFF] ^ te[2][(s2 >> 8) & 0xFF] ^
                  te[3][s3 & 0xFF] ^ rk[0];
    uint32_t t1 = te[0][s1 >> 24] ^ te[1][(s2 >> 16) & 0xFF] ^ te[2][(s3 >> 8) & 0xFF] ^
                  te[3][s0 & 0xFF] ^ rk[1];
    uint32_t t2 = te[0][s2 >> 24] ^ te[1][(s3 >> 16) & 0xFF] ^ te[2][(s0 >> 8) & 0xFF] ^
                  te[3][s1 & 0xFF] ^ rk[2];
    uint32_t t3 = te[0][s3 >> 24] ^ te[1][(s0 >> 16) & 0xFF] ^ te[2][(s1 >> 8) & 0xFF] ^
                  te[3][s2 & 0xFF] ^ rk[3];
    s0 = t0;
    s1 = t1;
    s2 = t2;
    s3 = t3;
  }
  rk += 4;
  const uint8_t* sb = t.sbox;
  auto last = [&](uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t k) {
    return (uint32_t(sb[a >> 24]) << 24 | uint32_t(sb[(b >> 16) & 0xFF]) << 16 |
            uint32_t(sb[(c >> 8) & 0xFF]) << 8 | uint32_t(sb[d & 0xFF])) ^
           k;
  };
  storeBe32(out, last(s0, s1, s2, s3, rk[0]));
  storeBe32(out + 4, last(s1, s2, s3, s0, rk[1]));
  storeBe32(out + 8, last(s2, s3, s0, s1, rk[2]));
  storeBe32(out + 12, last(s3, s0, s1, s2, rk[3]));
}

}  // namespace

const AesTables& aesTables() {
  if (Tables.sbox[0] == 0) buildTables(Tables);
  return Tables;
}

// Only setKey reads this flag, so a cipher that already has its key keeps the path it chose.
void aesForceTablePath(bool force) { ForceTablePath = force; }

AesCipher::AesCipher() {
  aesTables();
  memset(chain, 0, sizeof chain);
  memset(roundKeys, 0, sizeof roundKeys);
  memset(roundKeyBytes, 0, sizeof roundKeyBytes);
}

AesCipher::~AesCipher() {
  secureWipe(chain, sizeof chain);
  secureWipe(roundKeys, sizeof roundKeys);
  secureWipe(roundKeyBytes, sizeof roundKeyBytes);
  mode = 0;
}

// Also restarts the chain from iv, so a new message under the same key needs another call.
void AesCipher::setKey(bool decrypt, const uint8_t key[16], const uint8_t iv[16]) {
  const AesTables& t = aesTables();
  mode = decrypt ? 1 : 2;
  memcpy(chain, iv, 16);
  uint32_t w[44];
  for (int i = 0; i < 4; i++) w[i] = loadBe32(key + 4 * i);
  // 44 words make eleven round keys of four words each.
  for (int i = 4; i < 44; i++) {
    uint32_t temp = w[i - 1];
    if (i % 4 == 0) {
      // Rotates the word left by a byte and substitutes each byte. At i = 4, 0x00000001 becomes
      // 0x63637C63, and the round constant makes it 0x62637C63.
      temp = uint32_t(t.sbox[(temp >> 16) & 0xFF]) << 24 |
             uint32_t(t.sbox[(temp >> 8) & 0xFF]) << 16 | uint32_t(t.sbox[temp & 0xFF]) << 8 |
             uint32_t(t.sbox[temp >> 24]);
      temp ^= uint32_t(t.rcon[i / 4 - 1]) << 24;
    }
    w[i] = w[i - 4] ^ temp;
  }
  if (decrypt) {
    // Last round first; rounds 1..9 through InvMixColumns so that the table rounds can add them
    // directly.
    for (int round = 0; round <= 10; round++)
      for (int c = 0; c < 4; c++) {
        uint32_t k = w[4 * (10 - round) + c];
        // The first and last keys are XORed in outside the table rounds, so they stay as expanded.
        if (round != 0 && round != 10)
          k = t.tk[0][k >> 24] ^ t.tk[1][(k >> 16) & 0xFF] ^ t.tk[2][(k >> 8) & 0xFF] ^
              t.tk[3][k & 0xFF];
        roundKeys[4 * round + c] = k;
      }
  } else {
    memcpy(roundKeys, w, sizeof w);
  }
  // The hardware path gets the same schedule as bytes, already in the order and form for the
  // chosen direction.
  for (int i = 0; i < 44; i++) storeBe32(roundKeyBytes + 4 * i, roundKeys[i]);
  secureWipe(w, sizeof w);
  useHardware = !ForceTablePath && cpuFeatures().aes;
}

// Handles whole blocks only and returns the bytes written: a length of 40 gives 32, and the last 8
// bytes are left alone.
int64_t AesCipher::decryptCbc(const uint8_t* input, int64_t length, uint8_t* output) {
  if (input == nullptr || length <= 0) return 0;
  int64_t blocks = length / 16;
  if (useHardware) {
    aesNiDecryptCbc(roundKeyBytes, chain, input, blocks, output);
    return blocks * 16;
  }
  const AesTables& t = aesTables();
  uint8_t vector[16], cipherBlock[16], plain[16];
  memcpy(vector, chain, 16);
  for (int64_t n = 0; n < blocks; n++, input += 16, output += 16) {
    // Taken before the output is written: in-place use overwrites the ciphertext.
    memcpy(cipherBlock, input, 16);
    decryptBlock(t, roundKeys, cipherBlock, plain);
    for (int i = 0; i < 16; i++) output[i] = uint8_t(plain[i] ^ vector[i]);
    memcpy(vector, cipherBlock, 16);
  }
  // Lets the next call continue the message where this one stopped.
  memcpy(chain, vector, 16);
  secureWipe(plain, sizeof plain);
  return blocks * 16;
}

int64_t AesCipher::encryptCbc(const uint8_t* input, int64_t length, uint8_t* output) {
  if (input == nullptr || length <= 0) return 0;
  int64_t blocks = length / 16;
  if (useHardware) {
    aesNiEncryptCbc(roundKeyBytes, chain, input, blocks, output);
    return blocks * 16;
  }
  const AesTables& t = aesTables();
  uint8_t block[16];
  for (int64_t n = 0; n < blocks; n++, input += 16, output += 16) {
    // encryptBlock writes its result into chain, which is then already the vector for the next
    // block. The input is read before output is written, so both may be the same buffer.
    for (int i = 0; i < 16; i++) block[i] = uint8_t(input[i] ^ chain[i]);
    encryptBlock(t, roundKeys, block, chain);
    memcpy(output, chain, 16);
  }
  secureWipe(block, sizeof block);
  return blocks * 16;
}

// Fills the last partial block with zeros, so output needs room for length rounded up to 16: 20
// bytes give 32. The padding doesn't record the original length, and a multiple of 16 gets none.
int64_t AesCipher::encryptCbcPadded(const uint8_t* input, int64_t length, uint8_t* output) {
  if (input == nullptr || length <= 0) return 0;
  int64_t whole = length & ~int64_t(15);
  encryptCbc(input, whole, output);
  int64_t rest = length - whole;
  if (rest == 0) return whole;
  uint8_t last[16] = {};
  memcpy(last, input + whole, size_t(rest));
  encryptCbc(last, 16, output + whole);
  secureWipe(last, sizeof last);
  return whole + 16;
}
