/*
 * Checks the number helpers at their edges: ties, clamping, padding limits, buffer size and the
 * smallest 64-bit integer. Each test calls the functions directly and compares with literal
 * results, so a change in rounding or separator placement shows up as a text difference.
 */
#include "engine/foundation/support/QdbMath.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/rtl/Exceptions.h"

TEST(QdbMath, RoundToInt32RoundsHalvesToEvenAndClamps) {
  struct Case {
    // 2147483646.5 lies below the clamp limit and is a tie, so it goes to the even neighbour
    // 2147483646.
    long double x;
    int32_t expected;
  } cases[] = {{2.5, 2},         {3.5, 4},         {-2.5, -2},          {0.49999, 0},
               {3e9, 2147483647}, {-3e9, -2147483647}, {-2147483648.0L, -2147483647},
               {2147483646.5L, 2147483646}};
  for (const Case& c : cases) EXPECT_EQ(RoundToInt32(c.x), c.expected) << static_cast<double>(c.x);
  EXPECT_THROW(RoundToInt32(NAN), EInvalidOp);
  EXPECT_EQ(PercentStep(50), 1);
  EXPECT_EQ(PercentStep(12345), 123);
}

// The last row exceeds both caps: width 200 becomes 80 and 20 decimals become 11, so the
// 13-character number gets 67 fill characters.
TEST(QdbMath, FormatNumberA) {
  struct Case {
    int width, decimals;
    char thousand;
    char decimal, fill;
    long double x;
    std::string expected;
  } cases[] = {
      {15, 2, '.', ',', ' ', 1234567.891L, "   1.234.567,89"},
      {0, 2, '.', ',', ' ', -123.45L, "-123,45"},
      {0, 0, ' ', ',', ' ', -1234.0L, "-1 234"},
      {8, 1, 0, '.', '0', 3.25L, "000003.3"},  // halves away from zero
      {200, 20, 0, '.', ' ', 0.5L, std::string(80 - 13, ' ') + "0.50000000000"},
  };
  for (const Case& c : cases) {
    std::string s;
    FormatNumberA(c.width, c.decimals, c.thousand, s, c.decimal, c.fill, c.x);
    EXPECT_EQ(s, c.expected);
  }
}

TEST(QdbMath, FixedTextsAndSpelledDigits) {
  std::string s;
  FloatToAnsiStrFixed(3, s, 2.0005L);
  EXPECT_EQ(s, "2.001");
  FloatToAnsiStrFixed(-1, s, 0.1L);
  EXPECT_EQ(s, "0.1");
  char buf[6];
  FloatToAnsiBuf(buf, 5, 1.0L);
  EXPECT_EQ(std::string(buf), "1.000");
  // Six characters plus the terminator need seven bytes, one more than buf has.
  EXPECT_THROW(FloatToAnsiBuf(buf, 6, 1.0L), ERangeError);
  EXPECT_EQ(SpellDigits(-407), "four*zero*seven");
  EXPECT_EQ(SpellDigits(0), "zero");
  EXPECT_EQ(SpellDigits(INT64_MIN), "nine*two*two*three*three*seven*two*zero*three*six*eight*five*four*seven*seven*five*eight*zero*eight");
}
