#pragma once
// Float-to-text conversion of the engine with "." as decimal point whatever the format
// settings, on the run-time library's decimal digits (FloatToDecimal: 18 significant digits,
// rounded half away from zero at the requested place, so 0.125 with 2 decimals is 0.13).
// Infinite and undefined values give "INF", "-INF" and "NAN".
#include <string>
#include <string_view>

// Fixed notation with decimals (0..18) digits after the point; no point when decimals is 0.
// A result that rounds to zero carries no minus sign.
std::string FloatToFixedText(long double x, int decimals);
// General format with precision (1..18) significant digits and no trailing zeros: fixed
// notation while the value has at most precision digits before the point and is at least
// 0.0001, otherwise scientific ("1E20", "-1.5E-7").
std::string FloatToGeneralText(long double x, int precision);
// Parses a whole text as a float: leading blanks, sign, digits with one optional ".",
// optional exponent; trailing blanks when allowTrailingBlanks. False for anything else or a
// value out of range.
bool TextToFloat(std::string_view text, bool allowTrailingBlanks, long double& value);
