/*
 * Formats text from a pattern and a list of typed arguments. Formatter walks the pattern once,
 * copying literal text and turning each specifier into an index, width, precision and type letter,
 * then converting the next argument. Floating-point and currency values both go through
 * FloatDecimal, whose value is 0.DIGITS times ten to the exponent, so that rounding and layout are
 * written once for both. Rounding happens before layout; the layout functions only place digits,
 * separators and signs. Errors leave as EConvertError quoting the whole pattern.
 */
#include "platform/rtl/Format.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"

namespace {

constexpr int kMaxFloatDigits = 18;
// Widths and precisions above this are refused rather than filling memory with blanks.
constexpr int64_t kMaxWidth = 1 << 20;

// Widens byte by byte, so it suits ASCII text only, such as digits and "INF".
std::u16string Ascii(std::string_view text) { return {text.begin(), text.end()}; }

// Rounds `fd` (digits already set, possibly longer than wanted) to `keep` significant digits,
// half away from zero.
void RoundDigits(FloatDecimal& fd, int keep) {
  if (keep >= static_cast<int>(fd.digits.size())) return;
  // A negative keep means that the value is less than a tenth of the last wanted place, so nothing
  // can round up. A keep of 0 still can: 0.007 to two decimals has digits 7 and exponent -2, and
  // becomes 0.01.
  if (keep < 0) {
    fd.digits.clear();
  } else {
    const bool up = fd.digits[keep] >= '5';
    fd.digits.resize(keep);
    if (up) {
      // The carry runs left through nines: 9996 kept to 3 digits turns 999 into 000.
      int i = keep - 1;
      while (i >= 0 && fd.digits[i] == '9') fd.digits[i--] = '0';
      if (i >= 0) {
        ++fd.digits[i];
      } else {
        // The carry passed the first digit, so a 1 goes in front and the exponent grows: 999.6 to
        // 3 digits becomes 1000. The resize drops the extra zero.
        fd.digits.insert(fd.digits.begin(), '1');
        fd.digits.resize(keep > 0 ? keep : 1);
        ++fd.exponent;
      }
    }
  }
  while (!fd.digits.empty() && fd.digits.back() == '0') fd.digits.pop_back();
  // A value rounded away entirely becomes plain zero, losing its sign and exponent, so -0.001 to
  // two decimals prints without a minus.
  if (fd.digits.empty()) fd = FloatDecimal{};
}

// A negative decimals selects counting by significant digits. Otherwise the integer digits are
// added to the decimals: 1234.567 has exponent 4, so two decimals keep 6 digits. The result can be
// zero or negative for small fractions.
int KeepFor(const FloatDecimal& fd, int precision, int decimals) {
  const int keep = decimals < 0 ? std::clamp(precision, 1, kMaxFloatDigits)
                                : fd.exponent + decimals;
  return std::min(keep, kMaxFloatDigits);
}

// A currency value is an integer count of ten-thousandths, so its digits are exact without passing
// through floating point.
FloatDecimal CurrencyToDecimal(int64_t value, int precision, int decimals) {
  FloatDecimal fd;
  if (value == 0) return fd;
  fd.negative = value < 0;
  // Negating as unsigned also works for the smallest int64_t, whose positive value does not fit
  // the signed type.
  const uint64_t magnitude = fd.negative ? 0 - static_cast<uint64_t>(value)
                                         : static_cast<uint64_t>(value);
  fd.digits = std::to_string(magnitude);
  // Four digits lie behind the point: 12345 is 1.2345 with exponent 1, and 5 is 0.0005 with
  // exponent -3.
  fd.exponent = static_cast<int>(fd.digits.size()) - 4;
  RoundDigits(fd, KeepFor(fd, precision, decimals));
  return fd;
}

// One pass over one pattern: pos_ and argIndex_ only serve a single Run. The pattern and arguments
// are views, so the caller must keep both alive until Run returns.
class Formatter {
public:
  Formatter(std::u16string_view format, std::span<const FormatArg> args)
      : format_(format), args_(args) {}

  std::u16string Run();

private:
  [[noreturn]] void Invalid() const;
  [[noreturn]] void Missing() const;
  const FormatArg& NextArg();
  // Reads a number or "*" at pos_; nothing when neither is there.
  std::optional<int64_t> ReadNumber();
  std::u16string Convert(char16_t type, int64_t precision);
  std::u16string FormatFloatArg(char16_t type, int64_t precision, const FormatArg& arg);

  std::u16string_view format_;
  std::span<const FormatArg> args_;
  size_t pos_ = 0;
  size_t argIndex_ = 0;
};

void Formatter::Invalid() const {
  throw EConvertError(u"Format '" + std::u16string(format_) +
                      u"' invalid or incompatible with argument");
}

void Formatter::Missing() const {
  throw EConvertError(u"No argument for format '" + std::u16string(format_) + u"'");
}

const FormatArg& Formatter::NextArg() {
  if (argIndex_ >= args_.size()) Missing();
  // "*" and converted values draw on the same counter, so "%*d" takes the width first and then the
  // number.
  return args_[argIndex_++];
}

std::optional<int64_t> Formatter::ReadNumber() {
  if (pos_ < format_.size() && format_[pos_] == u'*') {
    ++pos_;
    const FormatArg& arg = NextArg();
    // Only the Integer kind may supply a "*"; Int64 and UInt64 are refused here although %d
    // accepts them.
    if (arg.kind() != FormatArg::Kind::Integer) Invalid();
    return arg.AsInt64();
  }
  if (pos_ >= format_.size() || format_[pos_] < u'0' || format_[pos_] > u'9') return {};
  int64_t value = 0;
  while (pos_ < format_.size() && format_[pos_] >= u'0' && format_[pos_] <= u'9') {
    value = value * 10 + (format_[pos_++] - u'0');
    // Checking after each digit stops a long run of digits before it can overflow.
    if (value > kMaxWidth) Invalid();
  }
  return value;
}

// A specifier reads as %[index:][-][width][.precision]type. For "%1:-5d" the 1 becomes the
// argument index, the minus sets left, 5 is the width, precision stays -1 and the type is d.
std::u16string Formatter::Run() {
  std::u16string out;
  while (pos_ < format_.size()) {
    const size_t percent = format_.find(u'%', pos_);
    if (percent == std::u16string_view::npos) {
      out.append(format_.substr(pos_));
      break;
    }
    out.append(format_.substr(pos_, percent - pos_));
    pos_ = percent + 1;
    if (pos_ < format_.size() && format_[pos_] == u'%') {
      out += u'%';
      ++pos_;
      continue;
    }
    // This number may be an index or a width; only a following colon tells which.
    std::optional<int64_t> number = ReadNumber();
    if (pos_ < format_.size() && format_[pos_] == u':') {
      ++pos_;
      if (!number || *number < 0) Invalid();
      // Later specifiers continue from this index, so after "%0:s" a plain "%s" takes argument 1.
      // An index past the end is caught by NextArg.
      argIndex_ = static_cast<size_t>(*number);
      number.reset();
    }
    bool left = false;
    // The minus counts only before the width. In "%5-d" it is taken as the type letter and
    // refused.
    if (!number && pos_ < format_.size() && format_[pos_] == u'-') {
      left = true;
      ++pos_;
    }
    int64_t width = number ? *number : ReadNumber().value_or(0);
    if (width < 0) {
      left = true;  // a negative "*" width justifies to the left
      width = -width;
    }
    if (width > kMaxWidth) Invalid();
    // -1 means no precision given, and a negative "*" has the same effect. A bare point, as in
    // "%.f", means 0.
    int64_t precision = -1;
    if (pos_ < format_.size() && format_[pos_] == u'.') {
      ++pos_;
      precision = ReadNumber().value_or(0);
      if (precision > kMaxWidth) Invalid();
    }
    // The pattern ended inside a specifier, as in "%5".
    if (pos_ >= format_.size()) Invalid();
    const char16_t type = format_[pos_++];
    std::u16string text = Convert(type, precision);
    // Width only pads; a longer text is never cut by it.
    if (width > static_cast<int64_t>(text.size())) {
      const std::u16string pad(width - text.size(), u' ');
      text = left ? text + pad : pad + text;
    }
    out += text;
  }
  return out;
}

// The sign is added by the caller and not counted: -42 with precision 5 gives -00042.
std::u16string ZeroPad(std::u16string digits, int64_t precision) {
  if (precision > static_cast<int64_t>(digits.size()))
    digits.insert(0, precision - digits.size(), u'0');
  return digits;
}

std::u16string Formatter::Convert(char16_t type, int64_t precision) {
  using Kind = FormatArg::Kind;
  const char16_t upper = (type >= u'a' && type <= u'z') ? type - 32 : type;
  // The argument is taken before the letter is checked, so an unknown letter with no argument left
  // is reported as a missing argument.
  const FormatArg& arg = NextArg();
  const bool integer =
      arg.kind() == Kind::Integer || arg.kind() == Kind::Int64 || arg.kind() == Kind::UInt64;
  switch (upper) {
    case u'D': {
      if (!integer) Invalid();
      const int64_t v = arg.AsInt64();
      if (arg.kind() == Kind::UInt64)
        return ZeroPad(Ascii(std::to_string(static_cast<uint64_t>(v))), precision);
      const uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
      return (v < 0 ? u"-" : u"") + ZeroPad(Ascii(std::to_string(magnitude)), precision);
    }
    case u'U':
    case u'X': {
      if (!integer) Invalid();
      uint64_t v = static_cast<uint64_t>(arg.AsInt64());
      // An Integer is shown at 32 bits: -1 gives FFFFFFFF and not sixteen F's.
      if (arg.kind() == Kind::Integer) v &= 0xFFFFFFFFu;
      if (upper == u'U') return ZeroPad(Ascii(std::to_string(v)), precision);
      char buffer[20];
      std::snprintf(buffer, sizeof buffer, "%llX", static_cast<unsigned long long>(v));
      return ZeroPad(Ascii(buffer), precision);
    }
    case u'E':
    case u'F':
    case u'G':
    case u'N':
    case u'M':
      return FormatFloatArg(upper, precision, arg);
    case u'P': {
      if (arg.kind() != Kind::Pointer) Invalid();
      char buffer[24];
      std::snprintf(buffer, sizeof buffer, "%0*llX", static_cast<int>(sizeof(void*) * 2),
                    static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(arg.AsPointer())));
      return Ascii(buffer);
    }
    case u'S': {
      std::u16string text;
      if (arg.kind() == Kind::String) {
        text = arg.AsText();
      } else if (arg.kind() == Kind::Char) {
        text = std::u16string(1, arg.AsChar());
      } else {
        Invalid();
      }
      // For text the precision is a maximum length, counted in UTF-16 units.
      if (precision >= 0 && precision < static_cast<int64_t>(text.size())) text.resize(precision);
      return text;
    }
    default:
      Invalid();
  }
}

// Integer part with optional thousand separators, then `decimals` fraction digits.
std::u16string FixedText(const FloatDecimal& fd, int decimals, bool thousands) {
  const TFormatSettings& fs = FormatSettings();
  // Places outside the stored digits read as zero. For 0.05 the digits are 5 and the exponent -1,
  // so place -1 gives 0 and place 0 gives 5.
  auto digitAt = [&](int i) -> char16_t {
    return i >= 0 && i < static_cast<int>(fd.digits.size()) ? fd.digits[i] : u'0';
  };
  std::u16string integer;
  if (fd.exponent <= 0) {
    integer = u"0";
  } else {
    for (int i = 0; i < fd.exponent; ++i) {
      // A separator goes in when the digits still to come are a multiple of three: 1234567 has
      // exponent 7, so it falls before places 1 and 4.
      if (thousands && i > 0 && (fd.exponent - i) % 3 == 0) integer += fs.ThousandSeparator;
      integer += digitAt(i);
    }
  }
  if (decimals <= 0) return integer;
  integer += fs.DecimalSeparator;
  for (int i = 0; i < decimals; ++i) integer += digitAt(fd.exponent + i);
  return integer;
}

std::u16string ExponentText(int exponent, int minDigits, bool plusSign) {
  std::u16string text = u"E";
  if (exponent < 0) {
    text += u'-';
    exponent = -exponent;
  } else if (plusSign) {
    text += u'+';
  }
  // The minimum counts digits without the sign: 5 with a minimum of 3 gives E+005 or E005.
  return text + ZeroPad(Ascii(std::to_string(exponent)), minDigits);
}

// The money layout of the format settings around an already formatted amount.
std::u16string CurrencyText(const std::u16string& amount, bool negative) {
  const TFormatSettings& fs = FormatSettings();
  const std::u16string& c = fs.CurrencyString;
  if (!negative) {
    // The default takes layout 3 and any value outside the known ones; the negative switch does
    // the same with 15.
    switch (fs.CurrencyFormat) {
      case 0: return c + amount;
      case 1: return amount + c;
      case 2: return c + u" " + amount;
      default: return amount + u" " + c;
    }
  }
  // The amount arrives without a sign, so each layout must show the negative itself, by a minus or
  // by brackets.
  switch (fs.NegCurrFormat) {
    case 0: return u"(" + c + amount + u")";
    case 1: return u"-" + c + amount;
    case 2: return c + u"-" + amount;
    case 3: return c + amount + u"-";
    case 4: return u"(" + amount + c + u")";
    case 5: return u"-" + amount + c;
    case 6: return amount + u"-" + c;
    case 7: return amount + c + u"-";
    case 8: return u"-" + amount + u" " + c;
    case 9: return u"-" + c + u" " + amount;
    case 10: return amount + u" " + c + u"-";
    case 11: return c + u" " + amount + u"-";
    case 12: return c + u" -" + amount;
    case 13: return amount + u"- " + c;
    case 14: return u"(" + c + u" " + amount + u")";
    default: return u"(" + amount + u" " + c + u")";
  }
}

std::u16string Formatter::FormatFloatArg(char16_t type, int64_t precision,
                                         const FormatArg& arg) {
  using Kind = FormatArg::Kind;
  // Integers are not converted: an integer argument for %f is an error.
  if (arg.kind() != Kind::Extended && arg.kind() != Kind::Currency) Invalid();
  const bool significant = type == u'E' || type == u'G';
  int digits;
  if (significant) {
    digits = precision < 0 ? 15 : static_cast<int>(std::min<int64_t>(precision, kMaxFloatDigits));
  } else if (precision >= 0) {
    digits = static_cast<int>(std::min<int64_t>(precision, kMaxFloatDigits));
  } else {
    digits = type == u'M' ? FormatSettings().CurrencyDecimals : 2;
  }
  // Exactly one of the two limits is in force; decimals of -1 tells KeepFor to use the significant
  // digits.
  const int sigPrecision = significant ? digits : 0;
  const int decimals = significant ? -1 : digits;
  FloatDecimal fd = arg.kind() == Kind::Currency
                        ? CurrencyToDecimal(arg.AsInt64(), sigPrecision, decimals)
                        : FloatToDecimal(arg.AsExtended(), sigPrecision, decimals);
  // NAN and INF leave before any layout, so they get no separators or currency string; width still
  // applies in Run.
  if (fd.special) return (fd.negative ? u"-" : u"") + Ascii(fd.digits);
  const std::u16string sign = fd.negative ? u"-" : u"";
  const char16_t point = FormatSettings().DecimalSeparator;
  // Fixed layouts switch to scientific notation beyond 18 integer digits.
  if (!significant && fd.exponent > kMaxFloatDigits) {
    // N and M lose their thousand separators and currency string here. The digits were already
    // rounded to at most 18, so all of them are shown.
    type = u'E';
    digits = kMaxFloatDigits;
  }
  switch (type) {
    case u'E': {
      std::u16string text = sign;
      text += fd.digits.empty() ? u'0' : static_cast<char16_t>(fd.digits[0]);
      // For E the precision counts the digit before the point too: 1234.5 with precision 3 gives
      // 1.23E+003. Missing digits are filled with zeros.
      if (digits > 1) {
        text += point;
        for (int i = 1; i < digits; ++i)
          text += i < static_cast<int>(fd.digits.size()) ? fd.digits[i] : '0';
      }
      // The stored exponent assumes the point before the first digit; here one digit precedes it,
      // hence the minus 1.
      return text + ExponentText(fd.digits.empty() ? 0 : fd.exponent - 1, 3, true);
    }
    case u'G': {
      if (fd.digits.empty()) return u"0";
      const int count = static_cast<int>(fd.digits.size());
      // Plain notation covers exponents from -3 up to the precision: 0.0001234 stays as it is,
      // while 0.00001234 becomes 1.234E-005.
      if (fd.exponent > digits || fd.exponent < -3) {
        std::u16string text = sign + std::u16string(1, fd.digits[0]);
        if (count > 1) text += point + Ascii(fd.digits.substr(1));
        return text + ExponentText(fd.exponent - 1, 3, false);
      }
      // Shows just the stored digits: 12.5 has three digits and exponent 2, so one decimal. For
      // 1200, stored as 12 with exponent 4, the difference is negative and becomes 0.
      return sign + FixedText(fd, std::max(count - fd.exponent, 0), false);
    }
    case u'F':
      return sign + FixedText(fd, digits, false);
    case u'N':
      return sign + FixedText(fd, digits, true);
    default:
      // The sign is passed as a flag and not written in front, because the settings decide its
      // place.
      return CurrencyText(FixedText(fd, digits, true), fd.negative);
  }
}

}  // namespace

FloatDecimal FloatToDecimal(long double value, int precision, int decimals) {
  FloatDecimal fd;
  fd.negative = std::signbit(value);
  if (std::isnan(value) || std::isinf(value)) {
    fd.special = true;
    // NaN can carry a sign bit, which is dropped so that it prints as NAN and not -NAN.
    fd.negative = fd.negative && !std::isnan(value);
    fd.digits = std::isnan(value) ? "NAN" : "INF";
    return fd;
  }
  // Negative zero also ends here and loses its sign.
  if (value == 0) return FloatDecimal{};
  char buffer[48];
  // One digit before the point and 17 after it make the 18 significant digits.
  std::snprintf(buffer, sizeof buffer, "%.*Le", kMaxFloatDigits - 1, std::fabs(value));
  // buffer: d.ddddddddddddddddde[+-]x
  std::string text(buffer);
  const size_t e = text.find('e');
  // Removes the point, and the exponent moves up by one to match: 1234.5 is printed as
  // 1.2345...e+03 and stored as 12345... with exponent 4.
  fd.digits = text.substr(0, 1) + text.substr(2, e - 2);
  fd.exponent = std::stoi(text.substr(e + 1)) + 1;
  RoundDigits(fd, KeepFor(fd, precision, decimals));
  if (fd.digits.empty()) fd.negative = false;
  return fd;
}

std::u16string Format(std::u16string_view format, std::span<const FormatArg> args) {
  // A fresh Formatter for each call starts at the first character and the first argument.
  return Formatter(format, args).Run();
}
