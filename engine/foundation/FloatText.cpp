/*
 * Converts long double values to decimal text and back. Both formatters first let NonFinite answer
 * for NaN and infinity, then split the value into 18 decimal digits and an exponent with
 * ToDecimal, shorten it with RoundAt and lay out the digits themselves. TextToFloat goes the other
 * way: it checks the grammar by hand and leaves the number itself to std::from_chars.
 */
#include "engine/foundation/FloatText.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

namespace {

constexpr int kDigits = 18;

// The value as kDigits decimal digits d1..d18 and exponent e with |x| = 0.d1d2... * 10^e.
struct Decimal {
  bool negative = false;
  char digits[kDigits + 1] = {};
  int exponent = 0;
  // Once set, the formatters ignore exponent, which RoundAt may leave at its old value.
  bool zero = true;
};

// 1234.5 prints as 1.23450000000000000e+03, so the digits become 12345 followed by zeros and the
// exponent 3 + 1 = 4, since the point moves in front of the first digit.
Decimal ToDecimal(long double x) {
  Decimal d;
  d.negative = std::signbit(x);
  x = std::fabs(x);
  std::memset(d.digits, '0', kDigits);
  if (x == 0) return d;
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, kDigits - 1);
  // buf: d.ddddddddddddddddde[+-]xx
  d.digits[0] = buf[0];
  std::memcpy(d.digits + 1, buf + 2, kDigits - 1);
  const char* e = static_cast<const char*>(std::memchr(buf, 'e', static_cast<size_t>(res.ptr - buf)));
  int exp10 = 0;
  // from_chars takes a minus sign but no plus sign, so a plus is stepped over.
  std::from_chars(e + (e[1] == '+' ? 2 : 1), res.ptr, exp10);
  d.exponent = exp10 + 1;
  d.zero = false;
  return d;
}

// Keeps the first keep digits, rounding half away from zero on the next one.
void RoundAt(Decimal& d, int keep) {
  if (keep >= kDigits || d.zero) return;
  // The value lies below a tenth of the last kept place, as 0.004 does at one decimal (exponent
  // -2, keep -1), so it rounds to zero.
  if (keep < 0) {
    std::memset(d.digits, '0', kDigits);
    d.zero = true;
    return;
  }
  const bool up = d.digits[keep] >= '5';
  std::memset(d.digits + keep, '0', static_cast<size_t>(kDigits - keep));
  if (up) {
    int i = keep - 1;
    while (i >= 0 && d.digits[i] == '9') d.digits[i--] = '0';
    // With keep 0 there is no digit to raise: 0.06 at one decimal lands in the else branch and
    // becomes digit 1 with exponent 0, which is 0.1.
    if (i >= 0) {
      ++d.digits[i];
    } else {
      // 9.99 -> 10.0: one more digit in front.
      std::memmove(d.digits + 1, d.digits, kDigits - 1);
      d.digits[0] = '1';
      ++d.exponent;
    }
  }
  d.zero = std::strspn(d.digits, "0") == static_cast<size_t>(kDigits);
}

// Positions outside the stored digits read as zero, which gives 0.05 the zero after its point and
// pads integers longer than 18 digits.
char DigitAt(const Decimal& d, int i) { return i >= 0 && i < kDigits ? d.digits[i] : '0'; }

const char* NonFinite(long double x) {
  if (std::isnan(x)) return "NAN";
  if (std::isinf(x)) return x < 0 ? "-INF" : "INF";
  return nullptr;
}

}  // namespace

std::string FloatToFixedText(long double x, int decimals) {
  if (const char* s = NonFinite(x)) return s;
  Decimal d = ToDecimal(x);
  RoundAt(d, d.exponent + decimals);
  std::string out;
  // The sign is decided after rounding, so -0.04 at one decimal gives "0.0".
  if (d.negative && !d.zero) out += '-';
  const int intDigits = d.zero ? 0 : d.exponent;
  if (intDigits <= 0) out += '0';
  for (int i = 0; i < intDigits; ++i) out += DigitAt(d, i);
  if (decimals > 0) {
    out += '.';
    for (int i = 0; i < decimals; ++i) out += d.zero ? '0' : DigitAt(d, intDigits + i);
  }
  return out;
}

// Precision must lie between 1 and kDigits, because it indexes the digits directly.
std::string FloatToGeneralText(long double x, int precision) {
  if (const char* s = NonFinite(x)) return s;
  Decimal d = ToDecimal(x);
  RoundAt(d, precision);
  if (d.zero) return "0";
  int count = precision;
  while (count > 1 && d.digits[count - 1] == '0') --count;
  std::string out = d.negative ? "-" : "";
  // With precision 7, 12345678 becomes 1.234568E7; 0.0001 (exponent -3) stays plain while 0.00001
  // becomes 1E-5.
  if (d.exponent > precision || d.exponent < -3) {
    out += d.digits[0];
    if (count > 1) out.append(".").append(d.digits + 1, static_cast<size_t>(count - 1));
    out += 'E';
    out += std::to_string(d.exponent - 1);
  } else if (d.exponent <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-d.exponent), '0');
    out.append(d.digits, static_cast<size_t>(count));
  } else {
    for (int i = 0; i < d.exponent; ++i) out += DigitAt(d, i);
    if (count > d.exponent) out.append(".").append(d.digits + d.exponent, static_cast<size_t>(count - d.exponent));
  }
  return out;
}

// On failure value is left untouched.
bool TextToFloat(std::string_view text, bool allowTrailingBlanks, long double& value) {
  size_t i = 0;
  const auto blank = [&](size_t k) { return k < text.size() && (text[k] == ' ' || text[k] == '\t'); };
  const auto digit = [&](size_t k) { return k < text.size() && text[k] >= '0' && text[k] <= '9'; };
  while (blank(i)) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const size_t start = i;
  size_t mantissaDigits = 0;
  while (digit(i)) ++i, ++mantissaDigits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (digit(i)) ++i, ++mantissaDigits;
  }
  // Accepts "1." and ".5" but refuses a lone point, and words such as "inf" that from_chars would
  // take.
  if (mantissaDigits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (!digit(i)) return false;
    while (digit(i)) ++i;
  }
  const size_t end = i;
  if (allowTrailingBlanks)
    while (blank(i)) ++i;
  if (i != text.size()) return false;
  long double parsed = 0;
  const auto res = std::from_chars(text.data() + start, text.data() + end, parsed);
  // A number out of range, such as 1e99999, fails here.
  if (res.ec != std::errc{} || res.ptr != text.data() + end) return false;
  value = negative ? -parsed : parsed;
  return true;
}
