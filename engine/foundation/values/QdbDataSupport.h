#pragma once
// Helpers shared by the value-type units: their error raisers, decimal texts, and the checked
// integer arithmetic and float-to-integer rounding that C++ leaves undefined or silent.
#include <cstdint>
#include <string>
#include <string_view>

// The run-time library's general exception with a fixed text ("Cannot assign integer.").
[[noreturn]] void RaiseDataError(std::u16string_view Text);
// EQdbEngine 44 "Type mismatch: From->To".
[[noreturn]] void RaiseTypeMismatch(std::u16string_view From, std::u16string_view To);
// EQdbEngine 81: Value of type TypeName exceeds the range from Minimum to Maximum.
[[noreturn]] void RaiseValueOutOfRange(std::u16string_view Value, std::u16string_view TypeName,
                                       std::u16string_view Minimum, std::u16string_view Maximum);
// EQdbEngine 178 "Division by zero": a zero divisor of any number type.
[[noreturn]] void RaiseDivisionByZero();
// EQdbEngine 189: a string length outside Low..High.
[[noreturn]] void RaiseStringLengthOutOfRange(int64_t Length, int64_t Low, int64_t High);
// The run-time library's conversion error with a ready text.
[[noreturn]] void RaiseConvertError(std::u16string_view Text);
// The run-time library's integer overflow exception.
[[noreturn]] void RaiseIntOverflow();

std::u16string IntToText(int64_t Number);
std::u16string AsciiToText(std::string_view Text);

// 64-bit arithmetic that raises EIntOverflow instead of wrapping.
int64_t CheckedAdd(int64_t A, int64_t B);
int64_t CheckedSub(int64_t A, int64_t B);
int64_t CheckedMul(int64_t A, int64_t B);
int64_t CheckedNeg(int64_t A);
// Quotient truncated toward zero and remainder with the dividend's sign; EQdbEngine 178 for a
// zero divisor, EIntOverflow for the minimum divided by -1.
int64_t CheckedDiv(int64_t A, int64_t B);
int64_t CheckedMod(int64_t A, int64_t B);
// Rounds to the nearest integer, halves to even; EIntOverflow for NaN, infinities and values
// outside the 64-bit range.
int64_t RoundToInt64(double X);
// True when X is a finite number whose rounding fits in 64 bits.
bool FitsInt64(double X);

// A decimal 64-bit integer with an optional sign (no blanks, no other characters).
bool TryTextToInt64(std::u16string_view Text, int64_t& Value);
