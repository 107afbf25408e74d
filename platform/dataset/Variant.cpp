/*
 * Stores a value together with a kind tag and converts it to other types on request. type_ decides
 * which storage member counts, so the conversions check it before reading. AsInteger narrows
 * AsInt64; AsCurrency, AsDateTime and AsBoolean fall back on AsDouble; texts go through
 * TextToInt64 and TextToFloat, which report failure by false and leave the throwing to the caller.
 * FloatToText and TextToFloat both take the decimal separator from FormatSettings, so changing it
 * alters how numbers are written and read.
 */
#include "platform/dataset/Variant.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "platform/rtl/AnsiCodePage.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/FormatSettings.h"

namespace {
[[noreturn]] void ConvertError(const Variant& v, const char16_t* target) {
  throw EVariantError(u"Could not convert variant of type (" + v.TypeName() + u") into type (" + target + u")");
}

[[noreturn]] void OverflowError() { throw EVariantError(u"Overflow while converting variant of type"); }

bool IsBlankChar(char16_t c) { return c == u' ' || c == u'\t'; }

// The result points into the argument's characters, so they must outlive it.
std::u16string_view Trim(std::u16string_view s) {
  while (!s.empty() && IsBlankChar(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlankChar(s.back())) s.remove_suffix(1);
  return s;
}
}  // namespace

// ---- number texts

std::u16string FloatToText(double value, int precision) {
  // The run-time library's general format on its decimal digits: fixed notation while
  // the value has at most `precision` integer digits and is at least 0.0001, else
  // scientific with a bare exponent ("1E20", "1,5E-7").
  const FloatDecimal d = FloatToDecimal(value, std::clamp(precision, 1, 18), -1);
  std::u16string result;
  // Here digits holds a ready text rather than digits, so it is copied with no separator or
  // exponent.
  if (d.special) {
    if (d.negative) result += u'-';
    for (char c : d.digits) result += static_cast<char16_t>(c);
    return result;
  }
  if (d.digits.empty()) return u"0";
  const char16_t sep = FormatSettings().DecimalSeparator;
  const int n = static_cast<int>(d.digits.size());
  // The digits read as 0.ddd times 10 to the power e: 1234.5 has the digits "12345" and e = 4.
  const int e = d.exponent;
  if (d.negative) result += u'-';
  // Positions past the last digit read as '0', which fills up whole numbers: digits "12" with e =
  // 4 give "1200".
  auto digit = [&](int i) { return static_cast<char16_t>(i < n ? d.digits[static_cast<size_t>(i)] : '0'); };
  // With precision 15, 1E14 has e = 15 and stays fixed, while 1E15 has e = 16 and becomes "1E15".
  // At the small end 0.0001 has e = -3 and stays fixed, while 0.00001 has e = -4 and becomes
  // "1E-5".
  if (e > precision || e < -3) {
    result += digit(0);
    if (n > 1) {
      result += sep;
      for (int i = 1; i < n; ++i) result += digit(i);
    }
    result += u'E';
    // One less than e, because here one digit stands before the separator and in the form e
    // belongs to none does.
    const std::string exponent = std::to_string(e - 1);
    result.append(exponent.begin(), exponent.end());
    return result;
  }
  // 0.05 has the digit "5" and e = -1, so one zero goes between separator and digit.
  if (e <= 0) {
    result += u'0';
    result += sep;
    result.append(static_cast<size_t>(-e), u'0');
    for (int i = 0; i < n; ++i) result += digit(i);
    return result;
  }
  for (int i = 0; i < e; ++i) result += digit(i);
  if (n > e) {
    result += sep;
    for (int i = e; i < n; ++i) result += digit(i);
  }
  return result;
}

bool TextToFloat(std::u16string_view text, double& value) {
  text = Trim(text);
  if (text.empty()) return false;
  const char16_t sep = FormatSettings().DecimalSeparator;
  std::string ascii;
  bool seenDigit = false;
  for (char16_t c : text) {
    if (c >= u'0' && c <= u'9') {
      seenDigit = true;
      ascii += static_cast<char>(c);
    } else if (c == sep || c == u'.') {
      // The separator and "." both become ".", so "1.2.3" passes this loop and is refused only by
      // the end check after strtod.
      ascii += '.';
    } else if (c == u'+' || c == u'-' || c == u'e' || c == u'E') {
      ascii += static_cast<char>(c);
    } else {
      return false;
    }
  }
  if (!seenDigit) return false;
  char* end = nullptr;
  const double v = std::strtod(ascii.c_str(), &end);
  // strtod stops at the first character it cannot use, so a remainder means bad text; a number too
  // large, such as "1E999", comes back infinite and is refused too. On failure value is left
  // untouched.
  if (end == nullptr || *end != '\0' || !std::isfinite(v)) return false;
  value = v;
  return true;
}

bool TextToInt64(std::u16string_view text, std::int64_t& value) {
  text = Trim(text);
  if (text.empty()) return false;
  bool negative = false;
  size_t i = 0;
  if (text[0] == u'+' || text[0] == u'-') {
    negative = text[0] == u'-';
    i = 1;
  }
  if (i >= text.size()) return false;
  std::uint64_t acc = 0;
  // The negative side reaches one further, which lets "-9223372036854775808" through.
  const std::uint64_t limit = negative ? 9223372036854775808ull : 9223372036854775807ull;
  for (; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c < u'0' || c > u'9') return false;
    const unsigned d = static_cast<unsigned>(c - u'0');
    // Tested before multiplying, so acc never passes the limit. With acc = 922337203685477580 and
    // d = 8 the positive bound is 922337203685477579, so the digit is refused.
    if (acc > (limit - d) / 10) return false;
    acc = acc * 10 + d;
  }
  // Negating while still unsigned lets 2^63 become the smallest signed value without signed
  // overflow.
  value = negative ? static_cast<std::int64_t>(0 - acc) : static_cast<std::int64_t>(acc);
  return true;
}

// ---- construction

Variant Variant::Null() { return Variant(varNull); }
// Stored as 1, yet AsInt64 and AsDouble answer -1 for true.
Variant::Variant(bool value) : type_(varBoolean), int_(value ? 1 : 0) {}
Variant::Variant(std::int8_t value) : type_(varShortInt), int_(value) {}
Variant::Variant(std::uint8_t value) : type_(varByte), int_(value) {}
Variant::Variant(std::int16_t value) : type_(varSmallint), int_(value) {}
// Word, LongWord and UInt64 live in uint_, the other integer kinds in int_; a conversion must read
// the member its kind was stored in.
Variant::Variant(std::uint16_t value) : type_(varWord), uint_(value) {}
Variant::Variant(std::int32_t value) : type_(varInteger), int_(value) {}
Variant::Variant(std::uint32_t value) : type_(varLongWord), uint_(value) {}
Variant::Variant(std::int64_t value) : type_(varInt64), int_(value) {}
Variant::Variant(std::uint64_t value) : type_(varUInt64), uint_(value) {}
Variant::Variant(float value) : type_(varSingle), float_(value) {}
Variant::Variant(double value) : type_(varDouble), float_(value) {}
// Holds the scaled raw integer, so int_ must be read through Currency::FromRaw or divided by
// Currency::Scale.
Variant::Variant(Currency value) : type_(varCurrency), int_(value.Value) {}
// A null pointer gives an empty string, not a Null variant.
Variant::Variant(const char16_t* value) : type_(varUString), text_(value != nullptr ? value : u"") {}
Variant::Variant(std::u16string value) : type_(varUString), text_(std::move(value)) {}

Variant Variant::FromDateTime(double value) {
  Variant v(varDate);
  v.float_ = value;
  return v;
}

Variant Variant::OleStr(std::u16string value) {
  Variant v(varOleStr);
  v.text_ = std::move(value);
  return v;
}

Variant Variant::AnsiString(std::string value) {
  Variant v(varString);
  v.bytesText_ = std::move(value);
  return v;
}

Variant Variant::ByteArray(std::vector<std::uint8_t> bytes) {
  Variant v(varByteArray);
  // Copies of the variant share this buffer; const keeps one copy from changing another.
  v.bytes_ = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
  return v;
}

Variant Variant::Array(std::vector<Variant> items) {
  Variant v(varVariantArray);
  v.items_ = std::make_shared<const std::vector<Variant>>(std::move(items));
  return v;
}

Variant VarArrayOf(std::vector<Variant> items) { return Variant::Array(std::move(items)); }

// ---- kinds

bool Variant::IsOrdinal() const {
  switch (type_) {
    case varSmallint: case varInteger: case varBoolean: case varShortInt: case varByte:
    case varWord: case varLongWord: case varInt64: case varUInt64:
      return true;
    default:
      return false;
  }
}

// Currency counts as a float although its value is in int_. A date belongs to neither this group
// nor IsOrdinal nor IsStr, so callers test varDate separately.
bool Variant::IsFloat() const { return type_ == varSingle || type_ == varDouble || type_ == varCurrency; }

bool Variant::IsStr() const { return type_ == varOleStr || type_ == varString || type_ == varUString; }

std::u16string Variant::TypeName() const {
  switch (type_) {
    case varEmpty: return u"Empty";
    case varNull: return u"Null";
    case varSmallint: return u"Smallint";
    case varInteger: return u"Integer";
    case varSingle: return u"Single";
    case varDouble: return u"Double";
    case varCurrency: return u"Currency";
    case varDate: return u"Date";
    case varOleStr: return u"OleStr";
    case varBoolean: return u"Boolean";
    case varShortInt: return u"ShortInt";
    case varByte: return u"Byte";
    case varWord: return u"Word";
    case varLongWord: return u"LongWord";
    case varInt64: return u"Int64";
    case varUInt64: return u"UInt64";
    case varString: return u"String";
    case varUString: return u"UnicodeString";
    case varByteArray: return u"Array Byte";
    case varVariantArray: return u"Array Variant";
    default: return u"Unknown";
  }
}

// ---- conversions

std::int64_t Variant::AsInt64() const {
  switch (type_) {
    case varSmallint: case varInteger: case varBoolean: case varShortInt: case varByte: case varInt64:
      return type_ == varBoolean ? (int_ != 0 ? -1 : 0) : int_;
    case varWord: case varLongWord:
      return static_cast<std::int64_t>(uint_);
    case varUInt64:
      if (uint_ > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) OverflowError();
      return static_cast<std::int64_t>(uint_);
    case varCurrency: {
      // Rounded to the nearest integer, halves to even.
      const std::int64_t q = int_ / Currency::Scale, r = int_ % Currency::Scale;
      // 2.5 has an even q of 2 and stays 2, while 3.5 goes to 4; on the negative side -3.5 has q =
      // -3 and goes to -4.
      if (r * 2 > Currency::Scale || (r * 2 == Currency::Scale && (q & 1) != 0)) return q + 1;
      if (r * 2 < -Currency::Scale || (r * 2 == -Currency::Scale && (q & 1) != 0)) return q - 1;
      return q;
    }
    case varSingle: case varDouble: case varDate: {
      const double r = std::nearbyint(float_);
      // Written as a negated range so that NaN, which fails both comparisons, also raises the
      // overflow. 2^63 itself is excluded, since the signed range ends one below it.
      if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0)) OverflowError();
      return static_cast<std::int64_t>(r);
    }
    case varOleStr: case varUString: case varString: {
      const std::u16string s = AsString();
      std::int64_t v = 0;
      // Integer parsing comes first to keep long numbers exact; "2.5" and "1E3" fail there and go
      // through double, giving 2 and 1000.
      if (TextToInt64(s, v)) return v;
      double d = 0;
      if (TextToFloat(s, d)) return Variant(d).AsInt64();
      throw EConvertError(u"'" + s + u"' is not a valid integer value");
    }
    default:
      ConvertError(*this, u"Int64");
  }
}

std::int32_t Variant::AsInteger() const {
  const std::int64_t v = AsInt64();
  if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()) OverflowError();
  return static_cast<std::int32_t>(v);
}

double Variant::AsDouble() const {
  switch (type_) {
    case varSingle: case varDouble: case varDate:
      return float_;
    case varCurrency:
      return Currency::FromRaw(int_).ToDouble();
    case varWord: case varLongWord: case varUInt64:
      return static_cast<double>(uint_);
    case varSmallint: case varInteger: case varBoolean: case varShortInt: case varByte: case varInt64:
      return static_cast<double>(AsInt64());
    case varOleStr: case varUString: case varString: {
      const std::u16string s = AsString();
      double d = 0;
      if (!TextToFloat(s, d)) throw EConvertError(u"'" + s + u"' is not a valid floating point value");
      return d;
    }
    default:
      ConvertError(*this, u"Double");
  }
}

Currency Variant::AsCurrency() const {
  if (type_ == varCurrency) return Currency::FromRaw(int_);
  if (IsOrdinal()) return Currency::FromInt64(AsInt64());
  return Currency::FromDouble(AsDouble());
}

double Variant::AsDateTime() const {
  if (type_ == varDate) return float_;
  // Texts are refused even when they hold a number.
  if (IsStr()) ConvertError(*this, u"Date");
  try {
    return AsDouble();
  } catch (const EVariantError&) {
    ConvertError(*this, u"Date");
  }
}

bool Variant::AsBoolean() const {
  switch (type_) {
    case varBoolean:
      return int_ != 0;
    case varOleStr: case varUString: case varString: {
      // Copied within the same statement, because the view from Trim points into a temporary
      // string.
      const std::u16string s(Trim(AsString()));
      std::u16string upper;
      for (char16_t c : s) upper += (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
      if (upper == u"TRUE") return true;
      if (upper == u"FALSE") return false;
      double d = 0;
      if (TextToFloat(s, d)) return d != 0;
      ConvertError(*this, u"Boolean");
    }
    default:
      if (IsOrdinal() || IsFloat() || type_ == varDate) return AsDouble() != 0;
      ConvertError(*this, u"Boolean");
  }
}

std::u16string Variant::AsString() const {
  switch (type_) {
    case varEmpty: return u"";
    case varOleStr: case varUString: return text_;
    case varString: return AnsiToWide(bytesText_);
    case varBoolean: return int_ != 0 ? u"True" : u"False";
    // A date comes out as its number, not as a calendar text.
    case varSingle: case varDouble: case varDate: return FloatToText(float_);
    case varCurrency: return FloatToText(Currency::FromRaw(int_).ToDouble());
    case varWord: case varLongWord: case varUInt64: {
      const std::string s = std::to_string(uint_);
      return std::u16string(s.begin(), s.end());
    }
    case varSmallint: case varInteger: case varShortInt: case varByte: case varInt64: {
      const std::string s = std::to_string(int_);
      return std::u16string(s.begin(), s.end());
    }
    default:
      ConvertError(*this, u"String");
  }
}

// The reference lasts only as long as this variant and its current value.
const std::u16string& Variant::UnicodeText() const {
  if (type_ != varOleStr && type_ != varUString) ConvertError(*this, u"String");
  return text_;
}

std::string Variant::AsAnsiString() const {
  if (type_ == varString) return bytesText_;
  return WideToAnsi(AsString());
}

const std::vector<std::uint8_t>& Variant::Bytes() const {
  if (type_ != varByteArray) ConvertError(*this, u"Array Byte");
  return *bytes_;
}

const std::vector<Variant>& Variant::Elements() const {
  if (type_ != varVariantArray) ConvertError(*this, u"Array Variant");
  return *items_;
}

int Variant::ArrayHighBound() const {
  if (type_ == varByteArray) return static_cast<int>(bytes_->size()) - 1;
  if (type_ == varVariantArray) return static_cast<int>(items_->size()) - 1;
  throw EVariantError(u"Variant is not an array");
}

bool operator==(const Variant& a, const Variant& b) {
  if (a.type_ == varEmpty || b.type_ == varEmpty || a.type_ == varNull || b.type_ == varNull)
    return a.type_ == b.type_;
  if (a.IsArray() || b.IsArray()) {
    if (a.type_ != b.type_) return false;
    // Elements compare with this same operator, so nested arrays are compared to their full depth.
    return a.type_ == varByteArray ? *a.bytes_ == *b.bytes_ : *a.items_ == *b.items_;
  }
  if (a.IsStr() && b.IsStr()) return a.AsString() == b.AsString();
  if (a.IsStr() || b.IsStr()) {
    try {
      return a.AsDouble() == b.AsDouble();
    } catch (const Exception&) {
      // Text that is no number is compared as text, so the string "True" equals Boolean true;
      // "5.0" against the integer 5 is already settled numerically above.
      return a.AsString() == b.AsString();
    }
  }
  // UInt64 is left to the double comparison, because AsInt64 throws above the signed range.
  if (a.IsOrdinal() && b.IsOrdinal() && a.type_ != varUInt64 && b.type_ != varUInt64) return a.AsInt64() == b.AsInt64();
  return a.AsDouble() == b.AsDouble();
}

std::u16string VarToStr(const Variant& v) { return v.IsEmptyOrNull() ? std::u16string() : v.AsString(); }
