/*
 * Checks Blowfish against reference vectors for single blocks and for CBC, then the limits on key
 * sizes. The vector test goes through a helper that keys a fresh cipher each time, so no case
 * depends on the one before.
 */
#include "engine/foundation/ciphers/QdbDCPblowfish.h"

#include <gtest/gtest.h>

#include "testing/HexBytes.h"

using testing_support::FromHex;
using testing_support::ToHex;

namespace {

// Encrypts one block given as 16 hex digits and returns the result as hex. The hex is taken before
// decryption because both steps use the same buffer, and the decryption check covers the inverse
// for each vector as well.
std::string EncryptEcbHex(std::span<const uint8_t> key, std::string_view plainHex) {
  TDCP_blowfish cipher;
  cipher.Init(key, static_cast<int>(key.size() * 8));
  std::vector<uint8_t> block = FromHex(plainHex);
  cipher.EncryptECB(block, block);
  const std::string hex = ToHex(block);
  cipher.DecryptECB(block, block);
  EXPECT_EQ(ToHex(block), ToHex(FromHex(plainHex)));
  return hex;
}

TEST(TDCP_blowfish, MatchesTheReferenceVectors) {
  const struct {
    const char* key;
    const char* plain;
    const char* cipher;
  } cases[] = {
      {"0000000000000000", "0000000000000000", "4ef997456198dd78"},
      {"ffffffffffffffff", "ffffffffffffffff", "51866fd5b85ecb8a"},
      {"3000000000000000", "1000000000000001", "7d856f9a613063f2"},
      {"0123456789abcdef", "1111111111111111", "61f9c3802281b096"},
      {"fedcba9876543210", "0123456789abcdef", "0aceab0fc6a0a28d"},
      // Keys of 1 and 24 bytes from the variable key-length set.
      {"f0", "fedcba9876543210", "f9ad597c49db005e"},
      {"f0e1d2c3b4a5968778695a4b3c2d1e0f0011223344556677", "fedcba9876543210",
       "05044b62fa52d080"},
  };
  for (const auto& c : cases) EXPECT_EQ(EncryptEcbHex(FromHex(c.key), c.plain), c.cipher) << c.key;
  // The key is 26 letters, so 208 bits, and the block is the 8 letters without the terminating
  // zero.
  const std::string_view text = "abcdefghijklmnopqrstuvwxyz";
  EXPECT_EQ(EncryptEcbHex(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
                          ToHex(std::span(reinterpret_cast<const uint8_t*>("BLOWFISH"), 8))),
            "324ed0fef413a203");
  // SelfTest keys a cipher of its own, so this one needs no Init.
  TDCP_blowfish cipher;
  EXPECT_TRUE(cipher.SelfTest());
}

TEST(TDCP_blowfish, CbcMatchesTheReferenceChainingVector) {
  TDCP_blowfish cipher;
  const std::vector<uint8_t> key = FromHex("0123456789abcdeff0e1d2c3b4a59687");
  cipher.Init(key, 128, FromHex("fedcba9876543210"));
  const std::string_view text = "7654321 Now is the time for ";  // three whole blocks of 8
  // Only 24 of the 28 characters are used, which leaves no short tail to handle. EncryptCBC is
  // called directly, so the cipher's mode setting plays no part.
  std::vector<uint8_t> data(text.begin(), text.begin() + 24);
  cipher.EncryptCBC(data, data);
  EXPECT_EQ(ToHex(data), "6b77b4d63006dee605b156e27403979358deb9e7154616d9");
}

TEST(TDCP_blowfish, KeySizesAreCheckedAgainstTheLimits) {
  TDCP_blowfish cipher;
  const std::vector<uint8_t> key(64, 0x5A);
  // 0 and -8 are not positive, 130 is not a multiple of 4, and 452 and 512 exceed 448. The 64 key
  // bytes cover even 512 bits, so each refusal is due to the size itself.
  for (int size : {0, -8, 130, 452, 512}) {
    EXPECT_THROW(cipher.Init(key, size), EDCP_cipher) << size;
    EXPECT_FALSE(cipher.Initialized());
  }
  try {
    cipher.Init(key, 512);
  } catch (const EDCP_cipher& e) {
    EXPECT_EQ(e.Message(), u"Invalid key size");
  }
  // The key bytes must cover the size given.
  EXPECT_THROW(cipher.Init(std::span(key).first(15), 128), EDCP_cipher);
  // A valid Init must work after the refused ones. The next call rekeys a live cipher at the upper
  // limit, 56 of the 64 bytes.
  cipher.Init(key, 128);
  EXPECT_TRUE(cipher.Initialized());
  cipher.Init(key, 448);
  EXPECT_EQ(cipher.GetMaxKeySize(), 448);
  EXPECT_EQ(cipher.GetBlockSize(), 64);
  EXPECT_EQ(cipher.GetId(), 5);
  EXPECT_EQ(cipher.GetAlgorithm(), u"Blowfish");
}

}  // namespace
