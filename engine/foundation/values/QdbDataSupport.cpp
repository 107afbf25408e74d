/*
 * Raises the errors of the value types and does 64-bit integer work that ends in an exception
 * where plain C++ would wrap or be undefined. The checked operations detect a bad case before
 * their result is returned and report it through the raisers at the top. Rounding a double raises
 * in the same way, while parsing text answers false instead.
 */
#include "engine/foundation/values/QdbDataSupport.h"

#include <cmath>
#include <limits>

#include "engine/foundation/support/EQdbEngine.h"
#include "platform/rtl/Exceptions.h"

void RaiseDataError(std::u16string_view Text) { throw Exception(std::u16string(Text)); }

void RaiseTypeMismatch(std::u16string_view From, std::u16string_view To) {
  RaiseEngineError(TQdbEngineCode::TypeMismatch, std::u16string(From) + u"->" + std::u16string(To));
}

void RaiseValueOutOfRange(std::u16string_view Value, std::u16string_view TypeName,
                          std::u16string_view Minimum, std::u16string_view Maximum) {
  throw EQdbEngine(TQdbEngineCode::ValueExceedsTypeRange,
                   {FormatArg(Value), FormatArg(TypeName), FormatArg(Minimum), FormatArg(Maximum)});
}

void RaiseDivisionByZero() { throw EQdbEngine(TQdbEngineCode::DivisionByZero, {}); }

void RaiseStringLengthOutOfRange(int64_t Length, int64_t Low, int64_t High) {
  throw EQdbEngine(
      TQdbEngineCode::StringLengthOutsideRange,
      {static_cast<long long>(Length), static_cast<long long>(Low), static_cast<long long>(High)});
}

void RaiseConvertError(std::u16string_view Text) { throw EConvertError(std::u16string(Text)); }

void RaiseIntOverflow() { throw EIntOverflow(u"Integer overflow"); }

std::u16string IntToText(int64_t Number) { return AsciiToText(std::to_string(Number)); }

// Copies each char to one UTF-16 unit without decoding, so the input must be ASCII.
std::u16string AsciiToText(std::string_view Text) {
  return std::u16string(Text.begin(), Text.end());
}

int64_t CheckedAdd(int64_t A, int64_t B) {
  int64_t r;
  if (__builtin_add_overflow(A, B, &r)) RaiseIntOverflow();
  return r;
}

int64_t CheckedSub(int64_t A, int64_t B) {
  int64_t r;
  if (__builtin_sub_overflow(A, B, &r)) RaiseIntOverflow();
  return r;
}

int64_t CheckedMul(int64_t A, int64_t B) {
  int64_t r;
  if (__builtin_mul_overflow(A, B, &r)) RaiseIntOverflow();
  return r;
}

int64_t CheckedNeg(int64_t A) {
  if (A == std::numeric_limits<int64_t>::min()) RaiseIntOverflow();
  return -A;
}

int64_t CheckedDiv(int64_t A, int64_t B) {
  if (B == 0) RaiseDivisionByZero();
  // The minimum divided by -1 has no 64-bit result and is undefined in C++, so CheckedNeg decides
  // this divisor.
  if (B == -1) return CheckedNeg(A);
  return A / B;
}

int64_t CheckedMod(int64_t A, int64_t B) {
  if (B == 0) RaiseDivisionByZero();
  if (B == -1) {
    if (A == std::numeric_limits<int64_t>::min()) RaiseIntOverflow();
    return 0;
  }
  return A % B;
}

bool FitsInt64(double X) {
  if (!std::isfinite(X)) return false;
  const double r = std::nearbyint(X);  // the default rounding mode: halves to even
  // 2^63 is exactly representable; every double below it fits.
  return r >= -9223372036854775808.0 && r < 9223372036854775808.0;
}

int64_t RoundToInt64(double X) {
  if (!FitsInt64(X)) RaiseIntOverflow();
  return static_cast<int64_t>(std::nearbyint(X));
}

bool TryTextToInt64(std::u16string_view Text, int64_t& Value) {
  size_t i = 0;
  bool negative = false;
  if (i < Text.size() && (Text[i] == u'-' || Text[i] == u'+')) negative = Text[i++] == u'-';
  if (i == Text.size()) return false;
  uint64_t magnitude = 0;
  // A negative number may reach 2^63, one more than a positive one.
  const uint64_t limit = negative ? 9223372036854775808ULL : 9223372036854775807ULL;
  for (; i < Text.size(); ++i) {
    const char16_t c = Text[i];
    if (c < u'0' || c > u'9') return false;
    const uint64_t digit = static_cast<uint64_t>(c - u'0');
    // Tested before multiplying, so the magnitude cannot pass the limit: after 922337203685477580
    // a positive number accepts the digit 7, because (limit - 7) / 10 is that same number, but for
    // 8 the quotient is one lower and the text is refused.
    if (magnitude > (limit - digit) / 10) return false;
    magnitude = magnitude * 10 + digit;
  }
  // Negating in unsigned arithmetic lets 2^63 become the 64-bit minimum without signed overflow.
  Value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  return true;
}
