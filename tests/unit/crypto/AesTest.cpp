#include "crypto/Aes.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "crypto/CpuFeatures.h"

namespace {

std::vector<uint8_t> fromHex(const char* text) {
  std::vector<uint8_t> out;
  for (; text[0] && text[1]; text += 2)
    out.push_back(uint8_t(std::stoi(std::string(text, 2), nullptr, 16)));
  return out;
}

// NIST SP 800-38A F.2.1: AES-128 CBC, four blocks.
const char* const CbcKey = "2b7e151628aed2a6abf7158809cf4f3c";
const char* const CbcIv = "000102030405060708090a0b0c0d0e0f";
const char* const CbcPlain =
    "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";
const char* const CbcCipher =
    "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
    "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7";

// Every test runs on the table path and, where the processor has it, on the AES-NI path.
class AesPaths : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (!GetParam() && !cpuFeatures().aes) GTEST_SKIP() << "no AES-NI";
    aesForceTablePath(GetParam());
  }
  void TearDown() override { aesForceTablePath(false); }
};

}  // namespace

TEST_P(AesPaths, Fips197AndCbcVectors) {
  // FIPS-197 C.1: one block, so CBC with a zero IV is the bare cipher.
  std::vector<uint8_t> key = fromHex("000102030405060708090a0b0c0d0e0f");
  std::vector<uint8_t> plain = fromHex("00112233445566778899aabbccddeeff");
  std::vector<uint8_t> cipher = fromHex("69c4e0d86a7b0430d8cdb78070b4c55a");
  uint8_t zero[16] = {};
  uint8_t out[16];
  AesCipher aes;
  aes.setKey(false, key.data(), zero);
  EXPECT_EQ(aes.encryptCbc(plain.data(), 16, out), 16);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 16), cipher);
  aes.setKey(true, key.data(), zero);
  EXPECT_EQ(aes.decryptCbc(cipher.data(), 16, out), 16);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 16), plain);

  key = fromHex(CbcKey);
  std::vector<uint8_t> iv = fromHex(CbcIv), p = fromHex(CbcPlain), c = fromHex(CbcCipher);
  std::vector<uint8_t> buffer(64);
  aes.setKey(false, key.data(), iv.data());
  EXPECT_EQ(aes.encryptCbc(p.data(), 64, buffer.data()), 64);
  EXPECT_EQ(buffer, c);
  aes.setKey(true, key.data(), iv.data());
  EXPECT_EQ(aes.decryptCbc(c.data(), 64, buffer.data()), 64);
  EXPECT_EQ(buffer, p);
}

TEST_P(AesPaths, PartialBlocksSplitCallsAndInPlace) {
  std::vector<uint8_t> key = fromHex(CbcKey), iv = fromHex(CbcIv), c = fromHex(CbcCipher),
                       p = fromHex(CbcPlain);
  AesCipher aes;
  std::vector<uint8_t> out(64, 0xEE);
  // 20 bytes: one block, the last four untouched, the chain now the first ciphertext block.
  aes.setKey(true, key.data(), iv.data());
  EXPECT_EQ(aes.decryptCbc(c.data(), 20, out.data()), 16);
  EXPECT_TRUE(std::equal(out.begin(), out.begin() + 16, p.begin()));
  EXPECT_EQ(out[16], 0xEE);
  EXPECT_TRUE(std::equal(c.begin(), c.begin() + 16, aes.chainingBlock()));
  // Nothing to do for these; the stream is not disturbed.
  EXPECT_EQ(aes.decryptCbc(nullptr, 16, out.data()), 0);
  EXPECT_EQ(aes.decryptCbc(c.data(), 0, out.data()), 0);
  EXPECT_EQ(aes.decryptCbc(c.data(), -16, out.data()), 0);
  EXPECT_EQ(aes.decryptCbc(c.data(), 15, out.data()), 0);
  // The rest of the stream in a second call.
  EXPECT_EQ(aes.decryptCbc(c.data() + 16, 48, out.data() + 16), 48);
  EXPECT_EQ(out, p);

  // In place, in uneven whole-block calls.
  std::vector<uint8_t> buffer = c;
  aes.setKey(true, key.data(), iv.data());
  aes.decryptCbc(buffer.data(), 16, buffer.data());
  aes.decryptCbc(buffer.data() + 16, 32, buffer.data() + 16);
  aes.decryptCbc(buffer.data() + 48, 16, buffer.data() + 48);
  EXPECT_EQ(buffer, p);
}

// Long streams exercise the wide AES-NI loop and its tail; both paths must agree with each
// other and round-trip through the padded encryption.
TEST_P(AesPaths, LongStreamsRoundTripAndAgreeAcrossPaths) {
  std::mt19937 rng(128);
  uint8_t key[16], iv[16];
  for (auto& b : key) b = uint8_t(rng());
  for (auto& b : iv) b = uint8_t(rng());
  for (size_t length : {size_t(1), size_t(15), size_t(16), size_t(17), size_t(127), size_t(128),
                        size_t(129), size_t(1000), size_t(4099)}) {
    std::vector<uint8_t> plain(length);
    for (auto& b : plain) b = uint8_t(rng());
    std::vector<uint8_t> sealed(AesCipher::paddedSize(int64_t(length)));
    AesCipher enc;
    enc.setKey(false, key, iv);
    ASSERT_EQ(enc.encryptCbcPadded(plain.data(), int64_t(length), sealed.data()),
              int64_t(sealed.size()));

    aesForceTablePath(true);
    AesCipher reference;
    reference.setKey(false, key, iv);
    std::vector<uint8_t> padded(sealed.size(), 0), expected(sealed.size());
    std::copy(plain.begin(), plain.end(), padded.begin());
    reference.encryptCbc(padded.data(), int64_t(padded.size()), expected.data());
    aesForceTablePath(GetParam());
    ASSERT_EQ(sealed, expected) << length;

    AesCipher dec;
    dec.setKey(true, key, iv);
    std::vector<uint8_t> opened = sealed;
    // Odd whole-block call sizes, in place.
    size_t done = 0;
    while (done < opened.size()) {
      size_t n = std::min<size_t>(opened.size() - done, 16 * (1 + rng() % 11));
      dec.decryptCbc(opened.data() + done, int64_t(n), opened.data() + done);
      done += n;
    }
    ASSERT_TRUE(std::equal(plain.begin(), plain.end(), opened.begin())) << length;
    for (size_t i = length; i < opened.size(); i++) ASSERT_EQ(opened[i], 0) << "padding";
  }
}

INSTANTIATE_TEST_SUITE_P(Aes, AesPaths, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "Tables" : "AesNi";
                         });
