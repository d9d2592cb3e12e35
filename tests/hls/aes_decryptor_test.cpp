/*
 * Checks the streaming AES decryptor against fixture segments. A helper feeds ciphertext through
 * Update in pieces of a fixed size and then calls Finish, so the plaintext must not depend on
 * where the pieces split. A wrong key, cut-off ciphertext or empty input must make the chain
 * report failure. The IV built from a sequence number is also checked byte by byte.
 */
#include "hls/aes_decryptor.h"

#include <gtest/gtest.h>

#include <cstring>

#include "relay/hls_fixtures.h"

namespace mm::hls {
namespace {

// Copies exactly key.size() bytes from the front of bytes, so the caller must pass at least that
// many; the 16-character wrongKey below does.
AesKey KeyOf(const std::string& bytes) {
  AesKey key{};
  std::memcpy(key.data(), bytes.data(), key.size());
  return key;
}

// Decrypts `cipher` fed in pieces of `piece` bytes.
bool Decrypt(const AesKey& key, const AesIv& iv, const std::string& cipher, std::size_t piece, std::string& plain) {
  AesDecryptor decryptor(key, iv);
  if (!decryptor.Ok()) return false;
  // substr clamps the last piece at the end of cipher, so piece sizes that don't divide the length
  // still work. An empty cipher runs no Update and leaves the verdict to Finish.
  for (std::size_t at = 0; at < cipher.size(); at += piece) {
    if (!decryptor.Update(std::string_view(cipher).substr(at, piece), plain)) return false;
  }
  return decryptor.Finish(plain);
}

TEST(AesDecryptorTest, OpensslSegmentsDecryptInAnyPieceSize) {
  const auto& fx = test::Fixtures();
  ASSERT_TRUE(fx.ok) << fx.error;
  for (std::size_t piece : {std::size_t{1}, std::size_t{15}, std::size_t{16}, std::size_t{17}, std::size_t{4096},
                            std::size_t{1} << 20}) {
    SCOPED_TRACE(piece);
    for (std::size_t i = 0; i < 2; ++i) {
      std::string plain;
      ASSERT_TRUE(Decrypt(KeyOf(fx.key), IvFromSequence(static_cast<std::int64_t>(i)), fx.encrypted[i], piece, plain));
      EXPECT_TRUE(plain == fx.high[i]);
    }
  }
}

TEST(AesDecryptorTest, DamageIsReportedNotPassedOn) {
  const auto& fx = test::Fixtures();
  ASSERT_TRUE(fx.ok) << fx.error;
  std::string plain;
  std::string wrongKey(16, 'x');
  EXPECT_FALSE(Decrypt(KeyOf(wrongKey), IvFromSequence(0), fx.encrypted[0], 4096, plain));
  plain.clear();
  EXPECT_FALSE(Decrypt(KeyOf(fx.key), IvFromSequence(0), fx.encrypted[0].substr(0, fx.encrypted[0].size() - 5), 4096, plain));
  plain.clear();
  EXPECT_FALSE(Decrypt(KeyOf(fx.key), IvFromSequence(0), "", 16, plain));
}

TEST(AesDecryptorTest, SequenceNumberIsABigEndianIv) {
  // 0x0102030405 fills the last five bytes in big-endian order, from 0x01 at index 11 to 0x05 at
  // index 15, and every earlier byte stays zero.
  AesIv iv = IvFromSequence(0x0102030405);
  AesIv expected{};
  expected[11] = 0x01;
  expected[12] = 0x02;
  expected[13] = 0x03;
  expected[14] = 0x04;
  expected[15] = 0x05;
  EXPECT_EQ(iv, expected);
}

}  // namespace
}  // namespace mm::hls
