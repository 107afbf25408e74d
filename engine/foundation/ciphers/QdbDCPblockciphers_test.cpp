/*
 * Checks the block-cipher modes of Blowfish and Rijndael against known bytes, against each other
 * and by round trip. The parameterised tests repeat for each Rijndael path, and the plain tests
 * pin down single rules: short tails, the default vector, counter carry, refusals, strings and
 * streams. A cipher object keeps a chaining value that moves as data passes through, so the tests
 * call Reset between encrypting and decrypting with the same object. Without it the second run
 * would start from where the first one stopped.
 */
#include "engine/foundation/ciphers/QdbDCPblockciphers.h"

#include <gtest/gtest.h>

#include <memory>

#include "engine/foundation/ciphers/QdbDCPbase64.h"
#include "engine/foundation/ciphers/QdbDCPblowfish.h"
#include "engine/foundation/ciphers/QdbDCPmd5.h"
#include "engine/foundation/ciphers/QdbDCPrijndael.h"
#include "platform/rtl/MemoryStream.h"
#include "platform/rtl/Unicode.h"
#include "testing/HexBytes.h"
#include "testing/RijndaelPaths.h"

using testing_support::FromHex;
using testing_support::ToHex;

namespace {

using BlockCipherModes = testing_support::RijndaelPathTest;

// NIST SP 800-38A, the AES-128 examples.
constexpr std::string_view kKey = "2b7e151628aed2a6abf7158809cf4f3c";
constexpr std::string_view kPlain =
    "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51";

std::unique_ptr<TDCP_rijndael> NistCipher(TDCP_ciphermode mode, std::string_view iv) {
  auto cipher = std::make_unique<TDCP_rijndael>();
  cipher->Init(FromHex(kKey), 128, FromHex(iv));
  cipher->SetCipherMode(mode);
  return cipher;
}

TEST_P(BlockCipherModes, ModesMatchTheNistExamples) {
  const struct {
    TDCP_ciphermode mode;
    const char* iv;
    size_t bytes;
    const char* cipher;
  } cases[] = {
      {cmCBC, "000102030405060708090a0b0c0d0e0f", 32,
       "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"},
      {cmCFBblock, "000102030405060708090a0b0c0d0e0f", 32,
       "3b3fd92eb72dad20333449f8e83cfb4ac8a64537a0b3a93fcde3cdad9f1ce58b"},
      {cmOFB, "000102030405060708090a0b0c0d0e0f", 32,
       "3b3fd92eb72dad20333449f8e83cfb4a7789508d16918f03f53c52dac54ed825"},
      {cmCTR, "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff", 32,
       "874d6191b620e3261bef6864990db6ce9806f66b7970fdff8617187bb9fffdff"},
      {cmCFB8bit, "000102030405060708090a0b0c0d0e0f", 18, "3b79424c9c0dd436bace9e0ed4586a4f32b9"},
  };
  // Two hex digits make a byte, so the 18-byte case takes 36 digits of the plain text: one whole
  // block and two bytes more. Encryption writes to a separate buffer and decryption runs in place,
  // so both ways of passing buffers are covered.
  for (const auto& c : cases) {
    const std::vector<uint8_t> plain = FromHex(kPlain.substr(0, 2 * c.bytes));
    std::vector<uint8_t> data(plain.size());
    auto cipher = NistCipher(c.mode, c.iv);
    cipher->Encrypt(plain, data);
    EXPECT_EQ(ToHex(data), c.cipher) << int(c.mode);
    cipher->Reset();
    cipher->Decrypt(data, data);
    EXPECT_EQ(data, plain) << int(c.mode);
  }
}

TEST_P(BlockCipherModes, EveryModeRoundTripsPagesAndOddTailsInPlace) {
  std::vector<uint8_t> page(4096 + 5);
  // The multiplier is odd, so the pattern runs through all 256 byte values before it repeats: 7,
  // 38, 69 and so on.
  for (size_t i = 0; i < page.size(); ++i) page[i] = static_cast<uint8_t>(i * 31 + 7);
  const std::vector<uint8_t> key = FromHex("00112233445566778899aabbccddeeff");
  for (TDCP_ciphermode mode : {cmCBC, cmCFB8bit, cmCFBblock, cmOFB, cmCTR}) {
    std::unique_ptr<TDCP_blockcipher> ciphers[] = {std::make_unique<TDCP_blowfish>(),
                                                   std::make_unique<TDCP_rijndael>()};
    for (auto& cipher : ciphers) {
      cipher->Init(key, 128);
      cipher->SetCipherMode(mode);
      // 4096 is whole blocks for both ciphers (512 of 8 bytes, 256 of 16), 4101 adds a tail of 5,
      // 5 is a tail with no block before it, and 0 must pass through without an error.
      for (size_t size : {size_t(4096), size_t(4101), size_t(5), size_t(0)}) {
        const std::vector<uint8_t> plain(page.begin(), page.begin() + size);
        std::vector<uint8_t> data = plain;
        cipher->Reset();
        cipher->Encrypt(data, data);
        // Empty data equals its own encryption, so the check that the bytes changed makes sense
        // only for the other sizes.
        if (size > 0) {
          EXPECT_NE(data, plain);
        }
        cipher->Reset();
        cipher->Decrypt(data, data);
        EXPECT_EQ(data, plain)
            << Utf16ToUtf8(cipher->GetAlgorithm())
            << " mode " << int(mode) << " size " << size;
      }
    }
  }
}

TEST_P(BlockCipherModes, BothRijndaelPathsGiveTheSameBytes) {
  // A page and an odd tail in every mode, against the software path's bytes.
  std::vector<uint8_t> page(4096 + 13);
  // The i / 7 term drifts against the 256-byte period of i * 131, so the pages do not repeat one
  // another. The length of 4109 gives 256 blocks and a tail of 13.
  for (size_t i = 0; i < page.size(); ++i) page[i] = static_cast<uint8_t>(i * 131 + i / 7);
  const std::vector<uint8_t> key = FromHex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
  for (TDCP_ciphermode mode : {cmCBC, cmCFB8bit, cmCFBblock, cmOFB, cmCTR}) {
    std::vector<uint8_t> encrypted[2];
    // With a false parameter both passes take the software path and fill slot 0, leaving slot 1
    // empty. That is why the comparison after the loop depends on GetParam().
    for (const bool instructions : {false, GetParam()}) {
      // The switch is static and so shared by all ciphers. It is held only while this one is
      // constructed and keyed, then put back so that later code sees the earlier setting.
      const bool previous = TDCP_rijndael::SetAesInstructionsAllowed(instructions);
      TDCP_rijndael cipher;
      cipher.Init(key, 256);
      TDCP_rijndael::SetAesInstructionsAllowed(previous);
      cipher.SetCipherMode(mode);
      std::vector<uint8_t> data = page;
      cipher.Encrypt(data, data);
      encrypted[instructions ? 1 : 0] = data;
      cipher.Reset();
      cipher.Decrypt(data, data);
      EXPECT_EQ(data, page) << "mode " << int(mode);
    }
    if (GetParam()) {
      EXPECT_EQ(encrypted[0], encrypted[1]) << "mode " << int(mode);
    }
  }
}

// Each value from RijndaelPaths() runs every TEST_P above once, while the plain TESTs below run a
// single time.
INSTANTIATE_TEST_SUITE_P(RijndaelPaths, BlockCipherModes, ::testing::ValuesIn(testing_support::RijndaelPaths()),
                         testing_support::RijndaelPathName);

TEST(TDCP_blockcipher, CbcTailIsXoredWithTheEncryptedChainingValue) {
  auto cipher = NistCipher(cmCBC, "000102030405060708090a0b0c0d0e0f");
  // 21 bytes are 42 hex digits. Bytes 0 to 15 go through CBC as a block, and bytes 16 to 20 are
  // the tail checked below.
  const std::vector<uint8_t> plain = FromHex(kPlain.substr(0, 2 * 21));  // one block and 5 bytes
  std::vector<uint8_t> data(plain.size());
  cipher->Encrypt(plain, data);
  // The tail is the plain tail XORed with E(first cipher block).
  std::vector<uint8_t> keystream(data.begin(), data.begin() + 16);
  // The first cipher block is the chaining value at the point where the tail starts, so encrypting
  // it once more gives the bytes to XOR with.
  cipher->EncryptECB(keystream, keystream);
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(data[16 + i], plain[16 + i] ^ keystream[i]) << i;
}

TEST(TDCP_blockcipher, WithoutAnInitialisationVectorTheVectorIsTheEncryptedZeroBlock) {
  TDCP_rijndael cipher;
  cipher.Init(FromHex(kKey), 128);
  uint8_t zero[16] = {}, iv[16];
  cipher.GetIV(iv);
  // The block is encrypted in place, so from here on zero holds the encrypted zero block, not
  // zeros.
  cipher.EncryptECB(zero, zero);
  EXPECT_EQ(ToHex(iv), ToHex(zero));
  // 40 bytes are two blocks and a tail of 8, enough to move the chaining value away from the
  // vector. Reset must then bring it back without a new Init.
  std::vector<uint8_t> data(40, 0x11);
  cipher.Encrypt(data, data);
  uint8_t moved[16];
  cipher.GetIV(moved);
  EXPECT_NE(ToHex(moved), ToHex(iv));
  cipher.Reset();
  cipher.GetIV(moved);
  EXPECT_EQ(ToHex(moved), ToHex(iv));
}

// One 16-byte block advances the counter by one, and GetIV reads the advanced value. From 0affff
// the last two bytes overflow to 00 and the carry turns 0a into 0b. A counter of all ff bytes
// wraps to zero without an error.
TEST(TDCP_blockcipher, CtrCounterCarriesTowardsTheFirstByte) {
  auto cipher = NistCipher(cmCTR, "000000000000000000000000000affff");
  std::vector<uint8_t> data(16);
  cipher->Encrypt(data, data);
  uint8_t counter[16];
  cipher->GetIV(counter);
  EXPECT_EQ(ToHex(counter), "000000000000000000000000000b0000");
  auto wrap = NistCipher(cmCTR, "ffffffffffffffffffffffffffffffff");
  wrap->Encrypt(data, data);
  wrap->GetIV(counter);
  EXPECT_EQ(ToHex(counter), "00000000000000000000000000000000");
}

TEST(TDCP_blockcipher, UninitialisedCipherAndShortBuffersAreRefused) {
  TDCP_blowfish cipher;
  std::vector<uint8_t> data(16);
  try {
    cipher.Reset();
    // FAIL is reached only if Reset returns normally, since a raised exception skips straight to
    // the handler.
    FAIL();
  } catch (const EDCP_blockcipher& e) {
    EXPECT_EQ(e.Message(), u"Cipher not initialized");
  }
  EXPECT_THROW(cipher.Encrypt(data, data), EDCP_blockcipher);
  EXPECT_THROW(cipher.GetIV(data), EDCP_blockcipher);
  // From here the cipher is keyed, so the refusals below come from the lengths alone: 15 bytes of
  // room for 16 of data, and 7 bytes where a Blowfish block or vector needs 8.
  cipher.Init(FromHex("0011223344556677"), 64);
  std::vector<uint8_t> shorter(15);
  EXPECT_THROW(cipher.Encrypt(data, shorter), EDCP_cipher);
  EXPECT_THROW(cipher.EncryptECB(std::span(data).first(7), data), EDCP_blockcipher);
  EXPECT_THROW(cipher.SetIV(std::span(data).first(7)), EDCP_blockcipher);
  EXPECT_THROW(cipher.Init(FromHex("0011223344556677"), 64, std::span(data).first(7)),
               EDCP_blockcipher);
}

TEST(TDCP_blockcipher, StringsUseEightBitFeedbackWhateverTheModeAndTravelAsBase64) {
  TDCP_rijndael cipher;
  cipher.InitStr(std::string_view("secret"), &TDCP_md5::Create);
  // The mode is set to something other than CFB 8-bit on purpose: the string must come out as CFB
  // 8-bit and the chosen mode must still be cmCTR afterwards.
  cipher.SetCipherMode(cmCTR);
  const std::string encrypted = cipher.EncryptString(std::string_view("Hello, world"));
  EXPECT_EQ(cipher.CipherMode(), cmCTR);
  // The same bytes through CFB 8-bit directly.
  cipher.Reset();
  std::string_view plain = "Hello, world";
  std::vector<uint8_t> bytes(plain.begin(), plain.end());
  cipher.EncryptCFB8bit(bytes, bytes);
  EXPECT_EQ(encrypted, Base64Encode(bytes));
  cipher.Reset();
  EXPECT_EQ(cipher.DecryptString(encrypted), "Hello, world");

  cipher.Reset();
  // The last character does not fit in one byte, so the round trip fails if either half of a
  // UTF-16 unit is lost. Four units give 8 bytes, which base64 writes as three groups of four
  // characters.
  const std::u16string wide = cipher.EncryptString(std::u16string_view(u"Bet\u0171"));
  EXPECT_EQ(wide.size(), 12u);  // 8 bytes as base64
  cipher.Reset();
  EXPECT_EQ(cipher.DecryptString(wide), u"Bet\u0171");
}

TEST(TDCP_blockcipher, InitStrKeysWithTheDigestOfTheKeyText) {
  TDCP_md5 hash;
  hash.Init();
  hash.UpdateStr(std::u16string_view(u"jelsz\u00f3"));
  uint8_t digest[16];
  hash.Final(digest);
  // Neither cipher is given a vector, so the one each reports is derived from its key. Equal
  // vectors therefore show equal keys without reading the key material.
  TDCP_blowfish byDigest, byText;
  byDigest.Init(digest, 128);
  byText.InitStr(std::u16string_view(u"jelsz\u00f3"), &TDCP_md5::Create);
  uint8_t a[8], b[8];
  byDigest.GetIV(a);
  byText.GetIV(b);
  EXPECT_EQ(ToHex(a), ToHex(b));
  // A hash class that fails gives the cipher library's message.
  TDCP_hashclass failing = []() -> std::unique_ptr<TDCP_hash> { throw EOutOfMemory(u"no"); };
  try {
    byText.InitStr(std::string_view("x"), failing);
    FAIL();
  } catch (const EDCP_cipher& e) {
    EXPECT_EQ(e.Message(), u"Unable to allocate sufficient memory for hash digest");
  }
}

TEST(TDCP_blockcipher, StreamsAreEncryptedInPiecesAsOneRun) {
  // The stream functions split 20003 bytes into pieces of 8192, 8192 and 3619. The first two are
  // whole 16-byte blocks, so only the last has a tail, of 3 bytes, just as in the single Encrypt
  // call used for comparison.
  std::vector<uint8_t> plain(20000 + 3);
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(i * 7 + 1);
  TDCP_rijndael cipher;
  cipher.Init(FromHex(kKey), 128);
  std::vector<uint8_t> expected = plain;
  cipher.Encrypt(expected, expected);

  TMemoryStream in, out, back;
  in.WriteBuffer(plain.data(), static_cast<int32_t>(plain.size()));
  // Writing leaves the position at the end, so it must go back to 0 before the stream is read.
  in.SetPosition(0);
  cipher.Reset();
  EXPECT_EQ(cipher.EncryptStream(in, out, static_cast<int64_t>(plain.size())),
            static_cast<int64_t>(plain.size()));
  // The size is asserted, not just expected, because std::equal would read past the stream's
  // memory if it were shorter.
  ASSERT_EQ(out.Size(), static_cast<int64_t>(plain.size()));
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out.Memory()));

  out.SetPosition(0);
  cipher.Reset();
  // Asking for more than the stream holds answers what was there.
  EXPECT_EQ(cipher.DecryptStream(out, back, 1 << 20), static_cast<int64_t>(plain.size()));
  ASSERT_EQ(back.Size(), static_cast<int64_t>(plain.size()));
  EXPECT_TRUE(std::equal(plain.begin(), plain.end(), back.Memory()));
}

}  // namespace
