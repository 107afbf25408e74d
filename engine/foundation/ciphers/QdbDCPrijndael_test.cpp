/*
 * Checks the cipher on the routes supplied by RijndaelPaths: the parameterised tests run once per
 * value and expect the same bytes each time. They cover the standard examples, key sizes between
 * the standard ones and the choice of route at Init. A separate plain test covers what Burn leaves
 * behind and which key sizes are refused.
 */
#include "engine/foundation/ciphers/QdbDCPrijndael.h"

#include <gtest/gtest.h>

#include "testing/HexBytes.h"
#include "testing/RijndaelPaths.h"

using testing_support::FromHex;
using testing_support::ToHex;

namespace {

using Rijndael = testing_support::RijndaelPathTest;

// Encrypts one block in place and returns it as hex, also checking that decryption restores the
// input, so every caller tests both directions. The key may be longer than bits requires.
std::string EncryptEcbHex(std::span<const uint8_t> key, int bits, std::string_view plainHex) {
  TDCP_rijndael cipher;
  cipher.Init(key, bits);
  std::vector<uint8_t> block = FromHex(plainHex);
  cipher.EncryptECB(block, block);
  const std::string hex = ToHex(block);
  cipher.DecryptECB(block, block);
  // Passing the expected text through FromHex and ToHex gives both sides the same hex spelling.
  EXPECT_EQ(ToHex(block), ToHex(FromHex(plainHex)));
  return hex;
}

TEST_P(Rijndael, MatchesTheFips197Examples) {
  const struct {
    const char* key;
    const char* plain;
    const char* cipher;
  } cases[] = {
      {"2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734",
       "3925841d02dc09fbdc118597196a0b32"},
      {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
       "69c4e0d86a7b0430d8cdb78070b4c55a"},
      {"000102030405060708090a0b0c0d0e0f1011121314151617", "00112233445566778899aabbccddeeff",
       "dda97ca4864cdfe06eaf70a0ec0d7191"},
      {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
       "00112233445566778899aabbccddeeff", "8ea2b7ca516745bfeafc49904b496089"},
  };
  for (const auto& c : cases) {
    const std::vector<uint8_t> key = FromHex(c.key);
    // The key size follows from the text: 32, 48 or 64 hex digits give 128, 192 or 256 bits.
    EXPECT_EQ(EncryptEcbHex(key, static_cast<int>(key.size() * 8), c.plain), c.cipher) << c.key;
  }
  TDCP_rijndael cipher;
  EXPECT_TRUE(cipher.SelfTest());
}

TEST_P(Rijndael, KeySizesBetweenTheStandardOnesUseTheNextLargerKeyZeroFilled) {
  const std::vector<uint8_t> key = FromHex(
      "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
  const std::string_view plain = "00112233445566778899aabbccddeeff";
  // Keeps the first bytes of the key and resizes to the wanted length, which appends zeros or cuts
  // off the excess.
  auto padded = [&](size_t bytes, size_t to) {
    std::vector<uint8_t> k(key.begin(), key.begin() + bytes);
    k.resize(to, 0);
    return k;
  };
  // Up to 135 bits: a 128-bit key (the bits beyond 128 are not used).
  EXPECT_EQ(EncryptEcbHex(key, 132, plain), EncryptEcbHex(key, 128, plain));
  // 136 to 199 bits: a 192-bit key, the missing bytes zero.
  EXPECT_EQ(EncryptEcbHex(key, 136, plain), EncryptEcbHex(padded(17, 24), 192, plain));
  // 196 bits round up to 25 bytes, but a 192-bit key uses 24, so here padded shortens the key
  // instead of filling it.
  EXPECT_EQ(EncryptEcbHex(key, 196, plain), EncryptEcbHex(padded(25, 24), 192, plain));
  // Above 199 bits: a 256-bit key.
  EXPECT_EQ(EncryptEcbHex(key, 200, plain), EncryptEcbHex(padded(25, 32), 256, plain));
}

TEST_P(Rijndael, KeysTakeThePathAllowedWhenTheyAreMade) {
  TDCP_rijndael cipher;
  cipher.Init(std::vector<uint8_t>(16, 1), 128);
  // The parameter is the expected route; after Burn the answer must be false on either one.
  EXPECT_EQ(cipher.UsesAesInstructions(), GetParam());
  cipher.Burn();
  EXPECT_FALSE(cipher.UsesAesInstructions());
}

INSTANTIATE_TEST_SUITE_P(Paths, Rijndael, ::testing::ValuesIn(testing_support::RijndaelPaths()),
                         testing_support::RijndaelPathName);

// Not parameterised, since these checks do not depend on the route.
TEST(TDCP_rijndael, BurnForgetsTheKey) {
  TDCP_rijndael cipher;
  const std::vector<uint8_t> key(16, 1);
  cipher.Init(key, 128);
  cipher.Burn();
  EXPECT_FALSE(cipher.Initialized());
  uint8_t block[16] = {};
  // A burned cipher must refuse to encrypt rather than run with a zeroed schedule.
  EXPECT_THROW(cipher.EncryptECB(block, block), EDCP_blockcipher);
  // 260 bits exceed GetMaxKeySize, although the 33 bytes supplied would be enough to hold them.
  EXPECT_THROW(cipher.Init(std::vector<uint8_t>(33, 0), 260), EDCP_cipher);
  EXPECT_EQ(cipher.GetId(), 9);
  EXPECT_EQ(cipher.GetAlgorithm(), u"Rijndael");
  EXPECT_EQ(cipher.GetBlockSize(), 128);
}

}  // namespace
