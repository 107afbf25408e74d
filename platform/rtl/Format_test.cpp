/*
 * Pins down the text Format produces and the errors it raises. One test covers integers, texts and
 * layout, one floating-point and currency output, and one malformed specifiers and unsuitable
 * arguments. The floating-point expectations hold only while the Hungarian format settings are in
 * force.
 */
#include "platform/rtl/Format.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/Unicode.h"

namespace {

struct Case {
  const char16_t* format;
  std::u16string expected;
};

TEST(Format, IntegersTextsAndLayout) {
  const std::u16string name = u"K_data";
  EXPECT_EQ(Format(u"Table \"%s\" not found", {name}), u"Table \"K_data\" not found");
  EXPECT_EQ(Format(u"%d|%5d|%-5d|%.4d|%.4d", {42, 42, 42, 42, -42}), u"42|   42|42   |0042|-0042");
  // An int of -1 is read as its 32-bit pattern, so %X gives eight digits; the 64-bit -1 in the
  // next check gives sixteen.
  EXPECT_EQ(Format(u"%u %x %X %.4x", {-1, 255, -1, 10}), u"4294967295 FF FFFFFFFF 000A");
  EXPECT_EQ(Format(u"%d %x", {int64_t{-5000000000}, int64_t{-1}}),
            u"-5000000000 FFFFFFFFFFFFFFFF");
  EXPECT_EQ(Format(u"%u", {uint64_t{18446744073709551615u}}), u"18446744073709551615");
  EXPECT_EQ(Format(u"%s%s|%.2s|%3s", {u'a', u"bc", u"xyz", u"q"}), u"abc|xy|  q");
  // The plain %s goes on from the argument after %0:s, so it prints argument 1 a second time.
  EXPECT_EQ(Format(u"100%% %1:s %0:s %s", {u"a", u"b"}), u"100% b a b");
  // Each * uses up an integer ahead of the value. In the last group the width -3 means three
  // columns, left-aligned.
  EXPECT_EQ(Format(u"[%*d] [%-*d] [%.*d] [%*d]", {4, 7, 3, 7, 3, 7, -3, 7}),
            u"[   7] [7  ] [007] [7  ]");
  EXPECT_EQ(Format(u"%p", {static_cast<const void*>(nullptr)}),
            std::u16string(sizeof(void*) * 2, u'0'));
  EXPECT_EQ(Format(u"no arguments"), u"no arguments");
  EXPECT_EQ(Format(u"%S %D", {u"x", 3}), u"x 3");
}

TEST(Format, FloatsUseTheHungarianSeparators) {
  const std::u16string nbsp(1, u'\u00A0');
  // Halves go away from zero, so %.0f of 1.5 is 2. The precision of %e counts significant digits,
  // not decimals: %.3e gives 1,50.
  const Case cases[] = {
      {u"%f", u"1,50"},
      {u"%.3f", u"1,500"},
      {u"%.0f", u"2"},
      {u"%e", u"1,50000000000000E+000"},
      {u"%.3e", u"1,50E+000"},
      {u"%g", u"1,5"},
      {u"%n", u"1,50"},
      {u"%m", u"1,50 Ft"},
  };
  for (const Case& c : cases) EXPECT_EQ(Format(c.format, {1.5}), c.expected) << Utf16ToUtf8(c.format);
  EXPECT_EQ(Format(u"[%8.2f] [%-9.2e]", {-1.5, 250.0}), u"[   -1,50] [2,5E+002 ]");
  EXPECT_EQ(Format(u"%.2f", {0.125}), u"0,13");  // halves away from zero
  // A negative value that rounds to zero loses its minus sign.
  EXPECT_EQ(Format(u"%.2f", {-0.001}), u"0,00");
  EXPECT_EQ(Format(u"%.2f", {2.675}), u"2,67");  // the binary value lies below the half
  // The carry passes through both nines and adds a digit before the separator.
  EXPECT_EQ(Format(u"%.1f", {9.96}), u"10,0");
  EXPECT_EQ(Format(u"%n", {1234567.891}), u"1" + nbsp + u"234" + nbsp + u"567,89");
  EXPECT_EQ(Format(u"%m", {-1234.5}), u"-1" + nbsp + u"234,50 Ft");
  // With the default 15 significant digits, 1e14 still fits as a 15-digit integer, while 1e15
  // would need 16 and turns scientific.
  EXPECT_EQ(Format(u"%g|%g|%g|%g", {0.0001, 0.00001, 1e14, 1e15}),
            u"0,0001|1E-005|100000000000000|1E015");
  EXPECT_EQ(Format(u"%g|%e", {-123.456, -0.0123}), u"-123,456|-1,23000000000000E-002");
  EXPECT_EQ(Format(u"%g|%f", {1.0 / 0.0, std::nan("")}), u"INF|NAN");
  EXPECT_EQ(Format(u"%f", {1e20}), u"1,00000000000000000E+020");
  // Raw currency values count ten-thousandths: -12345 is -1.2345 and 5 is 0.0005, which vanishes
  // at two decimals.
  EXPECT_EQ(Format(u"%m|%f|%g", {Currency::FromRaw(-12345), Currency::FromRaw(5),
                                  Currency::FromRaw(922337203685477580)}),
            u"-1,23 Ft|0,00|92233720368547,8");
}

TEST(Format, MismatchesRaiseConvertErrors) {
  EXPECT_THROW(Format(u"%d", {u"text"}), EConvertError);
  EXPECT_THROW(Format(u"%s", {1}), EConvertError);
  EXPECT_THROW(Format(u"%f", {1}), EConvertError);
  EXPECT_THROW(Format(u"%x", {1.0}), EConvertError);
  EXPECT_THROW(Format(u"%d", {true}), EConvertError);
  EXPECT_THROW(Format(u"%*d", {1.0, 1}), EConvertError);
  EXPECT_THROW(Format(u"%", {1}), EConvertError);
  // The text ends after the width, before any type letter.
  EXPECT_THROW(Format(u"%5", {1}), EConvertError);
  EXPECT_THROW(Format(u"%q", {1}), EConvertError);
  EXPECT_THROW(Format(u"%1000000000d", {1}), EConvertError);
  try {
    // The first %s is served before the second finds nothing; the message quotes the whole format
    // text, not just the failing specifier.
    Format(u"%s and %s", {u"one"});
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), u"No argument for format '%s and %s'");
  }
  try {
    Format(u"%d", {u"x"});
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), u"Format '%d' invalid or incompatible with argument");
  }
}

}  // namespace
