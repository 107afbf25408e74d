/*
 * Converts numbers into clamped 32-bit integers and 8-bit texts. The floating-point texts get
 * their digits from FloatToFixedText or FloatToGeneralText, and the functions here then cap the
 * decimals, cut the text or edit its characters. No state is kept between calls, so they can run
 * in any order.
 */
#include "engine/foundation/support/QdbMath.h"

#include <algorithm>
#include <cmath>

#include "engine/foundation/text/FloatText.h"
#include "engine/foundation/text/QdbString.h"
#include "platform/rtl/Exceptions.h"

int PercentStep(int n) { return std::max(n / 100, 1); }

int32_t RoundToInt32(long double x) {
  if (std::isnan(x)) throw EInvalidOp(u"Invalid floating point operation");
  constexpr long double kMax = 2147483647.0L;
  // Clamping comes before the cast because converting an out-of-range value to int32_t is
  // undefined; infinities end here too.
  if (x >= kMax) return 2147483647;
  if (x <= -kMax) return -2147483647;
  // nearbyint rounds halves to even in the default rounding mode.
  return static_cast<int32_t>(std::nearbyintl(x));
}

void FloatToAnsiStrFixed(int decimals, std::string& s, long double x) {
  s = decimals < 0 ? FloatToGeneralText(x, 15) : FloatToFixedText(x, std::min(decimals, 18));
}

void FloatToAnsiBuf(std::span<char> buf, size_t maxLen, long double x) {
  if (buf.size() < maxLen + 1) throw ERangeError(u"Buffer too small for the number");
  const std::string text = FloatToFixedText(x, 15);
  const size_t n = std::min(maxLen, text.size());
  std::copy_n(text.begin(), n, buf.begin());
  buf[n] = '\0';
}

void FormatNumberA(int width, int decimals, char thousandSep, std::string& s, char decimalChar,
                   char fillChar, long double x) {
  s = FloatToFixedText(x, std::clamp(decimals, 0, 11));
  size_t point = s.find('.');
  if (point != std::string::npos)
    s[point] = decimalChar;
  else
    point = s.size();
  if (thousandSep != 0) {
    // Walks left from the decimal point. 1234567,89 gets separators at 4 and then 1, giving
    // 1.234.567,89; for -123 the character before position 1 is the sign, so none is inserted.
    for (size_t at = point; at >= 4;) {
      at -= 3;
      if (s[at - 1] >= '0' && s[at - 1] <= '9') s.insert(at, 1, thousandSep);
    }
  }
  const int target = std::min(width, 80);
  if (static_cast<int>(s.size()) < target) PadLeftTo(s, target, fillChar);
}

std::string SpellDigits(int64_t n) {
  static const char* const kWords[] = {"zero", "one", "two",   "three", "four",
                                       "five", "six", "seven", "eight", "nine"};
  // Negating in unsigned arithmetic keeps INT64_MIN defined: its magnitude 9223372036854775808
  // does not fit int64_t.
  const uint64_t magnitude = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  std::string out;
  for (char c : std::to_string(magnitude)) {
    if (!out.empty()) out += '*';
    out += kWords[c - '0'];
  }
  return out;
}
