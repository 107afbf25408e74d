#pragma once
// The run-time library's Format: a UTF-16 format text with typed arguments.
//
//   Format(u"%s: %d", {name, count})
//
// A specifier is "%" [index ":"] ["-"] [width] ["." precision] type, where index, width and
// precision are decimal numbers or "*" (taken from the next argument, which must be an
// integer). "%%" is a percent sign. The type letter is case-insensitive:
//   d  signed decimal integer; precision = minimum digits (zero-padded after the sign)
//   u  unsigned decimal integer (a negative 32-bit integer reads as its 32-bit pattern)
//   x  hexadecimal integer in capitals; precision = minimum digits
//   e  scientific "-d.ddd...E+ddd"; precision = significant digits (default 15)
//   f  fixed; precision = decimals (default 2)
//   g  shortest of fixed and scientific; precision = significant digits (default 15)
//   n  as f with thousand separators
//   m  money, with the currency string and formats of the format settings; precision =
//      decimals (default CurrencyDecimals)
//   p  pointer as hexadecimal digits
//   s  text or character; precision = maximum characters
// Width pads with blanks on the left, or on the right after "-". An index selects the
// argument (from 0); later specifiers go on from the one after it. Floating-point output
// uses the decimal and thousand separators of the process's format settings.
//
// A malformed specifier or an argument of the wrong kind raises EConvertError
// "Format '%s' invalid or incompatible with argument"; a missing argument raises
// EConvertError "No argument for format '%s'".
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "platform/rtl/Currency.h"

class FormatArg {
public:
  enum class Kind { Integer, Int64, UInt64, Extended, Currency, String, Char, Pointer, Boolean };

  FormatArg(int v) : kind_(Kind::Integer), int_(v) {}
  FormatArg(unsigned v) : kind_(Kind::Int64), int_(v) {}
  FormatArg(long v) : kind_(Kind::Int64), int_(v) {}
  FormatArg(long long v) : kind_(Kind::Int64), int_(v) {}
  FormatArg(unsigned long v) : kind_(Kind::UInt64), int_(static_cast<int64_t>(v)) {}
  FormatArg(unsigned long long v) : kind_(Kind::UInt64), int_(static_cast<int64_t>(v)) {}
  FormatArg(double v) : kind_(Kind::Extended), float_(v) {}
  FormatArg(long double v) : kind_(Kind::Extended), float_(v) {}
  FormatArg(char16_t c) : kind_(Kind::Char), char_(c) {}
  FormatArg(const char16_t* s) : kind_(Kind::String), text_(s ? s : u"") {}
  FormatArg(std::u16string_view s) : kind_(Kind::String), text_(s) {}
  FormatArg(const std::u16string& s) : kind_(Kind::String), text_(s) {}
  FormatArg(const void* p) : kind_(Kind::Pointer), pointer_(p) {}
  // A boolean matches no specifier (as in the run-time library); it exists so that a bool
  // is not silently printed as a number.
  FormatArg(bool b) : kind_(Kind::Boolean), int_(b) {}
  // 8-bit texts must be converted by the caller (their code page is the caller's business).
  FormatArg(const char*) = delete;
  FormatArg(const std::string&) = delete;
  FormatArg(char) = delete;
  FormatArg(wchar_t) = delete;

  FormatArg(Currency c) : kind_(Kind::Currency), int_(c.Value) {}

  Kind kind() const { return kind_; }
  int64_t AsInt64() const { return int_; }
  long double AsExtended() const { return float_; }
  char16_t AsChar() const { return char_; }
  std::u16string_view AsText() const { return text_; }
  const void* AsPointer() const { return pointer_; }

private:
  Kind kind_;
  int64_t int_ = 0;
  long double float_ = 0;
  char16_t char_ = 0;
  std::u16string_view text_;
  const void* pointer_ = nullptr;
};

std::u16string Format(std::u16string_view format, std::span<const FormatArg> args);
inline std::u16string Format(std::u16string_view format,
                             std::initializer_list<FormatArg> args = {}) {
  return Format(format, std::span<const FormatArg>(args.begin(), args.size()));
}

// Decimal digits of a floating-point value as the run-time library's float-to-text routines
// see them: up to 18 significant digits, rounded half away from zero at the requested
// place. Shared by Format and the float-to-text conversions.
struct FloatDecimal {
  bool negative = false;
  bool special = false;      // NaN or infinity: `digits` holds "NAN" or "INF"
  int exponent = 0;          // value = 0.d1d2d3... x 10^exponent (0 for zero)
  std::string digits;        // significant digits, no trailing zeros; empty for zero
};
// `precision`: significant digits wanted (1 to 18) when `decimals` is negative, else the
// number of decimals after the point (at most 18 significant digits are kept).
FloatDecimal FloatToDecimal(long double value, int precision, int decimals);
