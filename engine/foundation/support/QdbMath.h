#pragma once
// Number helpers of the engine: progress steps, rounding to 32 bits, fixed-width number
// texts with "." or a chosen decimal character, and spelled digits. Number texts are 8-bit.
#include <cstdint>
#include <span>
#include <string>

// n div 100, at least 1: the step at which long operations report progress.
int PercentStep(int n);
// x rounded to the nearest integer, halves to even; clamped to -2147483647 .. 2147483647.
// Not a number raises EInvalidOp.
int32_t RoundToInt32(long double x);
// decimals < 0: the shortest general form (FloatToStrDot); else fixed with that many decimals.
void FloatToAnsiStrFixed(int decimals, std::string& s, long double x);
// Fixed notation with 15 decimals, cut to maxLen characters, zero-terminated in buf (which
// must hold maxLen + 1 bytes, else ERangeError).
void FloatToAnsiBuf(std::span<char> buf, size_t maxLen, long double x);
// Fixed notation with min(decimals, 11) decimals, the "." replaced by decimalChar, thousands
// separated by thousandSep (when not 0) wherever a digit precedes, then padded on the left
// with fillChar to min(width, 80) characters.
void FormatNumberA(int width, int decimals, char thousandSep, std::string& s, char decimalChar,
                   char fillChar, long double x);
// The decimal digits of |n| as English words joined by "*" (123 gives one*two*three).
std::string SpellDigits(int64_t n);
