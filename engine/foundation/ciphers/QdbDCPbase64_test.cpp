#include "engine/foundation/ciphers/QdbDCPbase64.h"

#include <gtest/gtest.h>

#include "platform/rtl/Exceptions.h"

namespace {

TEST(Base64, EncodesAndDecodesWithPadding) {
  const struct {
    const char* plain;
    const char* encoded;
  } cases[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},     {"foo", "Zm9v"},
               {"ab", "YWI="},   {"abc", "YWJj"},       {"foobar", "Zm9vYmFy"},
               {"\xFB\xFF", "+/8="}};
  for (const auto& c : cases) {
    EXPECT_EQ(Base64EncodeStr(std::string_view(c.plain)), c.encoded) << c.plain;
    EXPECT_EQ(Base64DecodeStr(std::string_view(c.encoded)), c.plain) << c.encoded;
  }
}

TEST(Base64, DecodingTakesWholeGroupsOnly) {
  // A last group without padding is decoded whole; a single character holds no byte.
  EXPECT_EQ(Base64DecodeStr(std::string_view("YW")), "a");
  EXPECT_EQ(Base64DecodeStr(std::string_view("YWJjYW")), "abca");
  EXPECT_EQ(Base64DecodeStr(std::string_view("Zm9vYg")), "foob");
  EXPECT_EQ(Base64DecodeStr(std::string_view("Zm9vYmE")), "fooba");
  for (const char* text : {"Y", "YWJjY", "YW=", "Y="})
    EXPECT_THROW(Base64DecodeStr(std::string_view(text)), EConvertError) << text;
  // "=" in the third place ends a group after one byte even when more groups follow.
  EXPECT_EQ(Base64DecodeStr(std::string_view("YQ==YWJj")), "aabc");
}

TEST(Base64, CharactersOutsideTheAlphabetAreRefused) {
  for (const char* text : {"YW*j", "=WJj", "Y=Jj", "YWJ\xC3"})
    EXPECT_THROW(Base64DecodeStr(std::string_view(text)), EConvertError) << text;
  EXPECT_THROW(Base64Decode(std::u16string_view(u"YWJ\u0151")), EConvertError);
}

TEST(Base64, Utf16TextTravelsAsTwoBytesACharacter) {
  // "ő" is U+0151: bytes 51 01; "a" is 61 00.
  EXPECT_EQ(Base64EncodeStr(std::u16string_view(u"a\u0151")), u"YQBRAQ==");
  EXPECT_EQ(Base64DecodeStr(std::u16string_view(u"YQBRAQ==")), u"a\u0151");
  // An odd byte count leaves a last character of its own.
  EXPECT_EQ(Base64DecodeStr(std::u16string_view(u"YWJj")), u"\u6261c");
}

}  // namespace
