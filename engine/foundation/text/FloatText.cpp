/*
 * Turns floats into text by laying out decimal digits, and text into floats by checking the syntax
 * before the standard parser sees it. Both writers get their digits from FloatToDecimal, where the
 * digits stand after an implied "0." and are scaled by ten to the exponent: "15" with exponent 1
 * is 1.5.
 */
#include "engine/foundation/text/FloatText.h"

#include <charconv>
#include <system_error>

#include "platform/rtl/Format.h"

namespace {

// Positions outside the stored digits read as zero, which supplies both the zeros after a short
// digit string and those between the point and the first digit.
char DigitAt(const FloatDecimal& d, int i) {
  return i >= 0 && i < static_cast<int>(d.digits.size()) ? d.digits[static_cast<size_t>(i)] : '0';
}

}  // namespace

std::string FloatToFixedText(long double x, int decimals) {
  const FloatDecimal d = FloatToDecimal(x, 18, decimals);
  if (d.special) return (d.negative ? "-" : "") + d.digits;
  std::string out = d.negative ? "-" : "";
  const int intDigits = d.digits.empty() ? 0 : d.exponent;
  if (intDigits <= 0) out += '0';
  for (int i = 0; i < intDigits; ++i) out += DigitAt(d, i);
  if (decimals > 0) {
    out += '.';
    // For 0.05 with 2 decimals the digits are "5" and the exponent is -1, so positions -1 and 0
    // give "05".
    for (int i = 0; i < decimals; ++i) out += DigitAt(d, intDigits + i);
  }
  return out;
}

std::string FloatToGeneralText(long double x, int precision) {
  const FloatDecimal d = FloatToDecimal(x, precision, -1);
  if (d.special) return (d.negative ? "-" : "") + d.digits;
  if (d.digits.empty()) return "0";
  const int count = static_cast<int>(d.digits.size());
  std::string out = d.negative ? "-" : "";
  // The exponent for 0.0001 is -3, the smallest still written in fixed notation. Scientific
  // notation puts one digit before the point, hence the exponent less one below.
  if (d.exponent > precision || d.exponent < -3) {
    out += d.digits[0];
    if (count > 1) out += "." + d.digits.substr(1);
    return out + "E" + std::to_string(d.exponent - 1);
  }
  if (d.exponent <= 0) return out + "0." + std::string(static_cast<size_t>(-d.exponent), '0') + d.digits;
  for (int i = 0; i < d.exponent; ++i) out += DigitAt(d, i);
  if (count > d.exponent) out += "." + d.digits.substr(static_cast<size_t>(d.exponent));
  return out;
}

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
  // Accepts "5." and ".5" but not "." or a lone sign; words such as "inf" also end here.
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
  // Parsing starts after the sign because from_chars rejects a leading "+". The caller's value is
  // written only on success.
  const auto res = std::from_chars(text.data() + start, text.data() + end, parsed);
  if (res.ec != std::errc{} || res.ptr != text.data() + end) return false;
  value = negative ? -parsed : parsed;
  return true;
}
