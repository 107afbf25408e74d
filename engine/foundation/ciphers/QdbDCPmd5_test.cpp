/*
 * Checks the hash against published digests, then checks that the way input is delivered does not
 * matter: in one call, in pieces, as UTF-16 text or from a stream. Most expectations compare with
 * Md5Hex, the one-call reference. The remaining checks cover the errors for a missing Init, a
 * short digest buffer and a short stream.
 */
#include "engine/foundation/ciphers/QdbDCPmd5.h"

#include <gtest/gtest.h>

#include "platform/rtl/MemoryStream.h"
#include "testing/HexBytes.h"

using testing_support::ToHex;

namespace {

std::string Md5Hex(std::string_view message) {
  TDCP_md5 hash;
  hash.Init();
  hash.UpdateStr(message);
  uint8_t digest[16];
  hash.Final(digest);
  return ToHex(digest);
}

TEST(TDCP_md5, MatchesTheDigestsPublishedWithRfc1321) {
  const struct {
    const char* message;
    const char* digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : cases) EXPECT_EQ(Md5Hex(c.message), c.digest) << c.message;
  TDCP_md5 hash;
  EXPECT_TRUE(hash.SelfTest());
}

TEST(TDCP_md5, PiecewiseUpdatesAcrossBlockBoundariesGiveTheSameDigest) {
  std::string message;
  // The pattern advances by 7 modulo 256, so neighbouring 64-byte blocks differ and a swapped or
  // repeated block would show in the digest.
  for (int i = 0; i < 1000; ++i) message.push_back(static_cast<char>(i * 7));
  // Lengths 55, 56, 63, 64 and 65 cover every padding case of the final block.
  for (size_t length : {55u, 56u, 63u, 64u, 65u, 1000u}) {
    const std::string_view whole(message.data(), length);
    TDCP_md5 hash;
    hash.Init();
    // Pieces of 13 bytes do not divide 64: the fifth covers bytes 52 to 64 and straddles the first
    // block boundary. substr shortens the last piece.
    for (size_t at = 0; at < length; at += 13) hash.UpdateStr(whole.substr(at, 13));
    uint8_t digest[16];
    hash.Final(digest);
    EXPECT_EQ(ToHex(digest), Md5Hex(whole)) << length;
    EXPECT_FALSE(hash.Initialized());
  }
}

TEST(TDCP_md5, Utf16TextIsDigestedTwoBytesACharacterLowByteFirst) {
  TDCP_md5 hash;
  hash.Init();
  hash.UpdateStr(std::u16string_view(u"a\u0151"));
  uint8_t digest[16];
  hash.Final(digest);
  // The explicit length 4 keeps the embedded zero byte, which would otherwise end the string.
  // U+0151 becomes 51 01.
  EXPECT_EQ(ToHex(digest), Md5Hex(std::string_view("a\0\x51\x01", 4)));
}

TEST(TDCP_md5, UseWithoutInitRaisesAndASmallDigestBufferIsRefused) {
  TDCP_md5 hash;
  uint8_t digest[16];
  EXPECT_THROW(hash.UpdateStr(std::string_view("x")), EDCP_hash);
  EXPECT_THROW(hash.Final(digest), EDCP_hash);
  // EXPECT_THROW discards the exception, so the call is repeated to read its message.
  try {
    hash.Final(digest);
  } catch (const EDCP_hash& e) {
    EXPECT_EQ(e.Message(), u"Hash not initialized");
  }
  hash.Init();
  uint8_t small[15];
  EXPECT_THROW(hash.Final(small), EDCP_hash);
  EXPECT_EQ(hash.GetId(), 16);
  EXPECT_EQ(hash.GetAlgorithm(), u"MD5");
  EXPECT_EQ(hash.GetHashSize(), 128);
}

TEST(TDCP_md5, UpdateStreamDigestsTheNextBytesAndRefusesAShortStream) {
  std::string message(20000, 'q');
  TMemoryStream stream;
  stream.WriteBuffer(message.data(), static_cast<int32_t>(message.size()));
  stream.SetPosition(0);
  TDCP_md5 hash;
  hash.Init();
  hash.UpdateStream(stream, 17000);
  uint8_t digest[16];
  hash.Final(digest);
  EXPECT_EQ(ToHex(digest), Md5Hex(std::string_view(message).substr(0, 17000)));
  hash.Init();
  // After 17000 of 20000 bytes, 3000 remain, so 3001 is one too many.
  EXPECT_THROW(hash.UpdateStream(stream, 3001), EReadError);
}

}  // namespace
