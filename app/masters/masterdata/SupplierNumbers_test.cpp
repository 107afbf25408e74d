#include "app/masters/masterdata/SupplierNumbers.h"

#include <gtest/gtest.h>

#include "platform/rtl/Unicode.h"

namespace {

using namespace masters;

TEST(SupplierNumbersTest, CheckDigitOfTheWeightedSum) {
  EXPECT_EQ(CheckDigit(u"1234567"), 6);  // weighted sum 144
  EXPECT_EQ(CheckDigit(u"1003200"), 0);  // weighted sum 30
  EXPECT_EQ(CheckDigit(u"0000000"), 0);
  EXPECT_EQ(CheckDigit(u"1000000"), 1);  // 9
  // The weights run on across a dash.
  EXPECT_EQ(CheckDigit(u"12345678-1234567"), 4);  // 296
}

TEST(SupplierNumbersTest, TaxNumbers) {
  struct Case {
    const char16_t* text;
    bool blank, valid;
  };
  const Case cases[] = {
      {u"12345676-1-23", false, true},
      {u"10032000-9-99", false, true},
      {u"12345675-1-23", false, false},  // wrong check digit
      {u"1234567 -1-23", false, false},  // check digit missing
      {u"12345676- -23", false, false},  // a later digit missing
      {u"12345676-1-2 ", false, false},
      {u"        - -  ", true, false},
      {u"12345676-1-2", false, false},  // short
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.text));
    EXPECT_EQ(TaxNumberBlank(c.text), c.blank);
    EXPECT_EQ(TaxNumberValid(c.text), c.valid);
  }
}

TEST(SupplierNumbersTest, BankAccounts) {
  struct Case {
    const char16_t* text;
    bool blank, valid;
  };
  const Case cases[] = {
      {u"12345676-10032000-        ", false, true},   // 16 digits
      {u"12345676-12345678-12345674", false, true},   // 24 digits
      {u"10032000-00000000-00000000", false, true},
      {u"12345670-10032000-        ", false, false},  // first block wrong
      {u"12345676-10032001-        ", false, false},  // second block wrong
      {u"12345676-12345678-12345673", false, false},  // 24-digit check wrong
      {u"12345676-12345674-        ", false, false},  // the 24-digit rule does not hold for 16
      {u"12345676-12345678-1234    ", false, false},  // third block partly blank
      {u"12345676-12345678-       4", false, false},
      {u"1234567 -10032000-        ", false, false},  // first block partly blank
      {u"12345676- 0032000-        ", false, false},  // second block partly blank
      {u"        -        -        ", true, false},
      {u"12345676-10032000-", false, false},  // short
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.text));
    EXPECT_EQ(BankAccountBlank(c.text), c.blank);
    EXPECT_EQ(BankAccountValid(c.text), c.valid);
  }
}

// The modify form reads the field as typed: the format first, then the check digits; a
// text that ends after the second block is a 16-digit account.
TEST(SupplierNumbersTest, NumbersAsTypedInTheModifyForm) {
  EXPECT_EQ(CheckTaxNumberAsTyped(u"12345676-1-23"), TaxNumberFault::None);
  EXPECT_EQ(CheckTaxNumberAsTyped(u"12345675-1-23"), TaxNumberFault::CheckDigit);
  EXPECT_EQ(CheckTaxNumberAsTyped(u"1234567-1-23"), TaxNumberFault::Format);  // a digit short
  EXPECT_EQ(CheckTaxNumberAsTyped(u""), TaxNumberFault::Format);
  EXPECT_EQ(CheckTaxNumberAsTyped(u"        - -  "), TaxNumberFault::Format);
  EXPECT_TRUE(BankAccountAsTypedValid(u"12345676-10032000"));
  EXPECT_TRUE(BankAccountAsTypedValid(u"12345676-10032000-"));
  EXPECT_TRUE(BankAccountAsTypedValid(u"12345676-10032000-        "));
  EXPECT_TRUE(BankAccountAsTypedValid(u"12345676-12345678-12345674"));
  EXPECT_FALSE(BankAccountAsTypedValid(u"12345676-12345678-1234"));
  EXPECT_FALSE(BankAccountAsTypedValid(u"12345676-1003200"));
  EXPECT_FALSE(BankAccountAsTypedValid(u""));
}

}  // namespace
