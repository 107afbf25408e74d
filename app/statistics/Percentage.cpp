/*
 * Computes whole-number percentages in integer arithmetic; the text version goes through the same
 * function, so number and text agree.
 */
#include "app/statistics/Percentage.h"

#include "platform/rtl/Format.h"

int PercentageOfWhole(std::int64_t group, std::int64_t whole) {
  if (group <= 0 || whole <= 0) return 0;
  if (group >= whole) return 100;
  // group x 100 needs more than 64 bits for groups above about 9 x 10^16.
  const __int128 product = static_cast<__int128>(group) * 100;
  const auto quotient = static_cast<int>(product / whole);
  const __int128 twiceRemainder = product % whole * 2;
  // 3 of 8: 300 / 8 is 37 remainder 4, an exact half on an odd quotient, so 38.
  if (twiceRemainder > whole || (twiceRemainder == whole && quotient % 2 != 0)) return quotient + 1;
  return quotient;
}

std::u16string PercentageText(std::int64_t group, std::int64_t whole) {
  return Format(u"%d", {PercentageOfWhole(group, whole)});
}
