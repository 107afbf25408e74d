/*
 * Converts typed field values to and from the raw bytes a data set exchanges. Each getter goes
 * through its class's GetValue or GetBytes, or straight to ReadNative or GetData, which answer
 * false for null. The setters convert, check and then hand a full-size buffer to SetData. The
 * classes for numbers override mainly GetValue and WriteValue, so the conversions of their base
 * class serve every width. Null text reads as an empty string and null numbers as 0; AsVariant is
 * the getter that keeps null apart from such values.
 */
#include "platform/dataset/FieldClasses.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <span>

#include "platform/rtl/AnsiCodePage.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/dataset/DBConsts.h"
#include "platform/dataset/DatabaseError.h"

namespace {
// Copying with memcpy avoids alignment and aliasing trouble when a number is taken out of a byte
// vector.
template <class T>
T Load(const std::vector<std::uint8_t>& buffer) {
  T value{};
  // A buffer shorter than T leaves the value at zero instead of reading past its end.
  if (buffer.size() >= sizeof(T)) std::memcpy(&value, buffer.data(), sizeof(T));
  return value;
}

// The buffer length is exactly sizeof(T), so T must match the field's DataSize; SetData refuses a
// buffer of another length it cannot use. That is why callers cast to the precise width first.
template <class T>
std::vector<std::uint8_t> Store(T value) {
  std::vector<std::uint8_t> buffer(sizeof(T));
  std::memcpy(buffer.data(), &value, sizeof(T));
  return buffer;
}

std::u16string Quoted(std::u16string_view pattern, const std::u16string& text) { return Format(pattern, {text}); }

// Zeroed room for a text field's native bytes: inline for the sizes texts mostly have (a title
// read or set per keystroke of a search then allocates none), on the heap beyond.
class TNativeRoom {
public:
  // Only the first size_ bytes are cleared, as local_ itself starts uninitialized. A negative size
  // counts as 0. The limit of 512 bytes covers a wide string field up to Size 255, since (255 + 1)
  // * 2 = 512; Size 256 needs 514 bytes and goes to the heap.
  explicit TNativeRoom(int size) : size_(static_cast<size_t>(std::max(size, 0))) {
    if (size_ > local_.size()) heap_.assign(size_, 0);
    else std::fill_n(local_.begin(), size_, std::uint8_t(0));
  }
  // The span points into this object, so it must not outlive it. The same size test as in the
  // constructor picks the storage that was zeroed.
  std::span<std::uint8_t> Bytes() { return size_ > local_.size() ? std::span<std::uint8_t>(heap_) : std::span(local_).first(size_); }

private:
  size_t size_;
  std::array<std::uint8_t, 512> local_;
  std::vector<std::uint8_t> heap_;
};

// Folds ASCII letters only; accented letters compare exactly.
char16_t Upper(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c; }

// Compares without regard to ASCII case. An empty prefix matches any text, so callers for whom
// that matters must handle empty input first.
bool StartsWithText(std::u16string_view text, std::u16string_view prefix) {
  if (prefix.size() > text.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (Upper(text[i]) != Upper(prefix[i])) return false;
  return true;
}

bool IsHex(char16_t c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }
}  // namespace

bool IsGuidText(std::u16string_view text) {
  // 38 characters are 32 hex digits, 4 dashes and 2 braces. Checking the size first also keeps
  // front and back away from an empty text.
  if (text.size() != 38 || text.front() != u'{' || text.back() != u'}') return false;
  for (size_t i = 1; i < 37; ++i) {
    // The brace sits at index 0 and the groups have 8, 4, 4, 4 and 12 digits, so the dashes fall
    // at 1 + 8 = 9, then 14, 19 and 24, and the last group fills 25 to 36.
    const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
    if (dash ? text[i] != u'-' : !IsHex(text[i])) return false;
  }
  return true;
}

// ---- TStringField

TStringField::TStringField(TComponent* owner) : TField(owner) {
  SetDataType(ftString);
  // Starting size until a definition sets another; DataSize is then 21 bytes with the closing
  // zero.
  SetSize(20);
}

void TStringField::SetFieldType(TFieldType value) {
  // FixedChar is set together with the type because GetValue looks at the flag, not at the type,
  // when it trims padding.
  if (value == ftFixedChar || value == ftFixedWideChar) {
    SetDataType(value);
    FixedChar = true;
  }
}

bool TStringField::GetValue(std::u16string& value) const {
  std::vector<std::uint8_t> buffer;
  if (!ReadNative(buffer)) return false;
  // The text ends at the first zero byte; if there is none, the whole buffer is taken.
  const auto end = std::find(buffer.begin(), buffer.end(), 0);
  value = AnsiToWide(std::string(buffer.begin(), end));
  if (FixedChar)
    while (!value.empty() && value.back() == u' ') value.pop_back();
  return true;
}

// Null and an empty text look the same here; IsNull or AsVariant tells them apart.
std::u16string TStringField::AsString() const {
  std::u16string value;
  return GetValue(value) ? value : std::u16string();
}

void TStringField::SetAsString(const std::u16string& value) {
  std::string bytes = WideToAnsi(value);
  // Cuts at the first zero or at Size bytes, whichever comes first; find gives npos, the largest
  // size_t, when there is no zero, so min then picks Size. With Size 20, a text of 25 bytes keeps
  // 20 and the 21st buffer byte stays 0 as terminator. The limit counts converted bytes, not
  // UTF-16 units.
  bytes = bytes.substr(0, std::min(bytes.find('\0'), static_cast<size_t>(std::max(Size(), 0))));
  std::vector<std::uint8_t> buffer(static_cast<size_t>(DataSize()), 0);
  std::copy(bytes.begin(), bytes.end(), buffer.begin());
  // An empty text still sends a zero-filled buffer rather than the empty span that means null, so
  // setting "" differs from Clear.
  SetData(buffer);
}

std::int32_t TStringField::AsInteger() const {
  const std::int64_t v = AsLargeInt();
  // Parsing happens in 64 bits so that a number too large for 32 bits is reported as a conversion
  // error with its text, not wrapped.
  if (v < INT32_MIN || v > INT32_MAX) throw EConvertError(Quoted(DBConsts::SInvalidIntegerValue, AsString()));
  return static_cast<std::int32_t>(v);
}

void TStringField::SetAsInteger(std::int32_t value) { SetAsString(IntToText(value)); }

std::int64_t TStringField::AsLargeInt() const {
  const std::u16string s = AsString();
  std::int64_t v = 0;
  if (!TextToInt64(s, v)) throw EConvertError(Quoted(DBConsts::SInvalidIntegerValue, s));
  return v;
}

void TStringField::SetAsLargeInt(std::int64_t value) { SetAsString(IntToText(value)); }

double TStringField::AsFloat() const {
  const std::u16string s = AsString();
  double v = 0;
  if (!TextToFloat(s, v)) throw EConvertError(Quoted(DBConsts::SInvalidFloatValue, s));
  return v;
}

void TStringField::SetAsFloat(double value) { SetAsString(FloatToText(value)); }

// Only the first letter counts, in either case: "true" and "Yes" are true, while "1", an empty
// text and null are false. SetAsBoolean writes "T" or "F", which read back correctly.
bool TStringField::AsBoolean() const {
  const std::u16string s = AsString();
  return !s.empty() && (Upper(s[0]) == u'T' || Upper(s[0]) == u'Y');
}

void TStringField::SetAsBoolean(bool value) { SetAsString(value ? u"T" : u"F"); }

double TStringField::AsDateTime() const { return StrToDateTime(AsString()); }
void TStringField::SetAsDateTime(double value) { SetAsString(DateTimeToStr(value)); }

// Calls GetValue rather than AsString so that null stays null instead of becoming an empty string.
Variant TStringField::AsVariant() const {
  std::u16string value;
  if (!GetValue(value)) return Variant::Null();
  return Variant::AnsiString(WideToAnsi(value));
}

// SetAsString is virtual, so descendants that override it also get their own encoding and checks
// for values arriving as variants.
void TStringField::SetAsVariant(const Variant& value) {
  if (value.IsEmptyOrNull())
    Clear();
  else
    SetAsString(value.AsString());
}

// ---- TWideStringField

TWideStringField::TWideStringField(TComponent* owner) : TStringField(owner) { SetDataType(ftWideString); }

bool TWideStringField::GetValue(std::u16string& value) const {
  TNativeRoom room(DataSize());
  const std::span<const std::uint8_t> buffer = room.Bytes();
  // GetData fills the same storage that the read-only span above looks at.
  if (!GetData(room.Bytes(), true)) return false;
  // The characters before the first zero, into a string sized once (a title read per
  // keystroke of a search would otherwise grow it character by character).
  size_t length = 0;
  while (2 * length + 1 < buffer.size() && (buffer[2 * length] | buffer[2 * length + 1]) != 0) ++length;
  value.resize(length);
  // Joins each pair of bytes low byte first, so 0x41 0x00 becomes "A".
  for (size_t i = 0; i < length; ++i)
    value[i] = static_cast<char16_t>(buffer[2 * i] | (buffer[2 * i + 1] << 8));
  return true;
}

std::u16string TWideStringField::AsString() const {
  std::u16string value;
  // Returning the named local lets the string be moved or built in place, where a conditional
  // expression would copy it.
  if (!GetValue(value)) value.clear();
  return value;
}

void TWideStringField::SetAsString(const std::u16string& value) {
  // Counts UTF-16 units and stops at the first zero, at the end of the text or at Size. The room
  // holds Size + 1 units and is zeroed, so the terminator is there without being written.
  const size_t n = std::min({value.size(), value.find(u'\0'), static_cast<size_t>(std::max(Size(), 0))});
  TNativeRoom room(DataSize());
  const std::span<std::uint8_t> buffer = room.Bytes();
  for (size_t i = 0; i < n; ++i) {
    buffer[2 * i] = static_cast<std::uint8_t>(value[i] & 0xFF);
    buffer[2 * i + 1] = static_cast<std::uint8_t>(value[i] >> 8);
  }
  SetData(buffer);
}

Variant TWideStringField::AsVariant() const {
  std::u16string value;
  if (!GetValue(value)) return Variant::Null();
  return Variant(std::move(value));
}

// ---- numbers

TNumericField::TNumericField(TComponent* owner) : TField(owner) { SetAlignment(TAlignment::taRightJustify); }

TIntegerField::TIntegerField(TComponent* owner)
    : TIntegerField(owner, ftInteger, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()) {}

// minRange and maxRange are the limits of the storage type. They apply as long as no MinValue or
// MaxValue is set.
TIntegerField::TIntegerField(TComponent* owner, TFieldType type, std::int64_t minRange, std::int64_t maxRange)
    : TNumericField(owner), minRange_(minRange), maxRange_(maxRange) {
  SetDataType(type);
}

// Reads exactly the 32-bit form. A descendant with another width must override this together with
// WriteValue and DataSize, or the bytes and the length disagree.
bool TIntegerField::GetValue(std::int64_t& value) const {
  std::vector<std::uint8_t> buffer;
  if (!ReadNative(buffer)) return false;
  value = Load<std::int32_t>(buffer);
  return true;
}

// The cast keeps just the low 32 bits, so a value should arrive through SetAsLargeInt, which runs
// CheckRange first.
void TIntegerField::WriteValue(std::int64_t value) { SetData(Store(static_cast<std::int32_t>(value))); }

void TIntegerField::CheckRange(std::int64_t value) const {
  std::int64_t lo = minRange_, hi = maxRange_;
  // Setting either bound switches both, and the one left alone counts as 0: MinValue -5 with
  // MaxValue untouched allows -5 to 0.
  if (minValue_ != 0 || maxValue_ != 0) {
    lo = minValue_;
    hi = maxValue_;
  }
  if (value < lo || value > hi)
    DatabaseErrorFmt(DBConsts::SFieldRangeError, {IntToText(value), DisplayName(), IntToText(lo), IntToText(hi)});
}

std::u16string TIntegerField::AsString() const {
  std::int64_t v = 0;
  return GetValue(v) ? IntToText(v) : std::u16string();
}

void TIntegerField::SetAsString(const std::u16string& value) {
  // Empty text means null for numbers, unlike for string fields, where it is stored as an empty
  // text.
  if (value.empty()) {
    Clear();
    return;
  }
  std::int64_t v = 0;
  if (!TextToInt64(value, v)) throw EConvertError(Quoted(DBConsts::SInvalidIntegerValue, value));
  SetAsLargeInt(v);
}

std::int32_t TIntegerField::AsInteger() const {
  std::int64_t v = 0;
  if (!GetValue(v)) return 0;
  // Matters for large integers; the narrower types always fit into 32 bits.
  if (v < INT32_MIN || v > INT32_MAX) throw EIntOverflow(u"Integer overflow");
  return static_cast<std::int32_t>(v);
}

void TIntegerField::SetAsInteger(std::int32_t value) { SetAsLargeInt(value); }

std::int64_t TIntegerField::AsLargeInt() const {
  std::int64_t v = 0;
  return GetValue(v) ? v : 0;
}

// The integer setters all end here, so the range check covers every kind of input. It runs before
// the write, and a refused value leaves the record alone.
void TIntegerField::SetAsLargeInt(std::int64_t value) {
  CheckRange(value);
  WriteValue(value);
}

double TIntegerField::AsFloat() const { return static_cast<double>(AsLargeInt()); }

void TIntegerField::SetAsFloat(double value) {
  // Rounds to the nearest integer, with halves going to the even neighbour in the default rounding
  // mode: 2.5 gives 2 and 3.5 gives 4.
  const double r = std::nearbyint(value);
  // The upper limit is 2 to the power 63, one more than the largest int64, hence the strict
  // comparison. Writing the test as a negation also catches NaN, for which both comparisons are
  // false. Without it the cast below would be undefined.
  if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0))
    DatabaseErrorFmt(DBConsts::SFieldRangeError, {FloatToText(value), DisplayName(), IntToText(minRange_), IntToText(maxRange_)});
  SetAsLargeInt(static_cast<std::int64_t>(r));
}

bool TIntegerField::AsBoolean() const { return AsLargeInt() != 0; }

void TIntegerField::SetAsBoolean(bool value) { SetAsLargeInt(value ? 1 : 0); }

Variant TIntegerField::AsVariant() const {
  std::int64_t v = 0;
  if (!GetValue(v)) return Variant::Null();
  // The variant takes the width of the field type. Word falls through to 32 bits, since 65535 does
  // not fit into a signed 16-bit value.
  if (DataType() == ftSmallint) return Variant(static_cast<std::int16_t>(v));
  if (DataType() == ftLargeint) return Variant(static_cast<std::int64_t>(v));
  return Variant(static_cast<std::int32_t>(v));
}

void TIntegerField::SetAsVariant(const Variant& value) {
  if (value.IsEmptyOrNull())
    Clear();
  else if (value.IsStr())
    SetAsString(value.AsString());
  else
    SetAsLargeInt(value.AsInt64());
}

TSmallintField::TSmallintField(TComponent* owner) : TIntegerField(owner, ftSmallint, -32768, 32767) {}

bool TSmallintField::GetValue(std::int64_t& value) const {
  std::vector<std::uint8_t> buffer;
  if (!ReadNative(buffer)) return false;
  // Loading as signed extends the sign: bytes FF FF give -1 here and 65535 in TWordField.
  value = Load<std::int16_t>(buffer);
  return true;
}

void TSmallintField::WriteValue(std::int64_t value) { SetData(Store(static_cast<std::int16_t>(value))); }

TWordField::TWordField(TComponent* owner) : TIntegerField(owner, ftWord, 0, 65535) {}

bool TWordField::GetValue(std::int64_t& value) const {
  std::vector<std::uint8_t> buffer;
  if (!ReadNative(buffer)) return false;
  value = Load<std::uint16_t>(buffer);
  return true;
}

void TWordField::WriteValue(std::int64_t value) { SetData(Store(static_cast<std::uint16_t>(value))); }

// Same 32-bit form and range as an integer field; only the type differs.
TAutoIncField::TAutoIncField(TComponent* owner) : TIntegerField(owner) { SetDataType(ftAutoInc); }

// The storage range is all of int64, but MinValue and MaxValue are 32-bit, so a range set through
// them can only narrow it to 32-bit bounds.
TLargeintField::TLargeintField(TComponent* owner)
    : TIntegerField(owner, ftLargeint, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()) {}

bool TLargeintField::GetValue(std::int64_t& value) const {
  std::vector<std::uint8_t> buffer;
  if (!ReadNative(buffer)) return false;
  value = Load<std::int64_t>(buffer);
  return true;
}

void TLargeintField::WriteValue(std::int64_t value) { SetData(Store(value)); }

// ---- floats

TFloatField::TFloatField(TComponent* owner) : TFloatField(owner, ftFloat) {}

TFloatField::TFloatField(TComponent* owner, TFieldType type) : TNumericField(owner) { SetDataType(type); }

bool TFloatField::GetValue(double& value) const {
  std::vector<std::uint8_t> buffer;
  if (!ReadNative(buffer)) return false;
  value = Load<double>(buffer);
  return true;
}

// Descendants with another 8-byte form override this and GetValue as a pair; the conversions
// around them work in double.
void TFloatField::WriteValue(double value) { SetData(Store(value)); }

std::u16string TFloatField::AsString() const {
  double v = 0;
  return GetValue(v) ? FloatToText(v) : std::u16string();
}

void TFloatField::SetAsString(const std::u16string& value) {
  if (value.empty()) {
    Clear();
    return;
  }
  double v = 0;
  if (!TextToFloat(value, v)) throw EConvertError(Quoted(DBConsts::SInvalidFloatValue, value));
  SetAsFloat(v);
}

bool TFloatField::IsValidChar(char16_t c) const {
  return TNumericField::IsValidChar(c) || c == FormatSettings().DecimalSeparator || c == u'E' || c == u'e';
}

// Edit and display text both follow Precision, so the argument is ignored. AsString does not use
// Precision and may show more digits.
std::u16string TFloatField::GetText(bool) const {
  double v = 0;
  return GetValue(v) ? FloatToText(v, Precision) : std::u16string();
}

double TFloatField::AsFloat() const {
  double v = 0;
  return GetValue(v) ? v : 0;
}

void TFloatField::SetAsFloat(double value) {
  // Must come before the range check: every comparison with NaN is false, so NaN would pass as
  // being within the range.
  if (!std::isfinite(value)) throw EInvalidOp(u"Invalid floating point operation");
  // As with integers, both bounds at 0 mean no limit, and setting one makes the other count as 0.
  if ((MinValue != 0 || MaxValue != 0) && (value < MinValue || value > MaxValue))
    DatabaseErrorFmt(DBConsts::SFieldRangeError, {FloatToText(value), DisplayName(), FloatToText(MinValue), FloatToText(MaxValue)});
  WriteValue(value);
}

std::int64_t TFloatField::AsLargeInt() const {
  // Null arrives as 0 through AsFloat. The rounding and the limit test work as in
  // TIntegerField::SetAsFloat, so NaN raises the overflow error too.
  const double r = std::nearbyint(AsFloat());
  if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0)) throw EIntOverflow(u"Integer overflow");
  return static_cast<std::int64_t>(r);
}

// Rounding comes before the 32-bit test, so 2147483647.4 still gives 2147483647, while
// 2147483647.5 rounds to 2147483648 and raises the error.
std::int32_t TFloatField::AsInteger() const {
  const std::int64_t v = AsLargeInt();
  if (v < INT32_MIN || v > INT32_MAX) throw EIntOverflow(u"Integer overflow");
  return static_cast<std::int32_t>(v);
}

void TFloatField::SetAsInteger(std::int32_t value) { SetAsFloat(value); }
// A double holds integers exactly only up to 2 to the power 53; 9007199254740993 is stored as
// 9007199254740992.
void TFloatField::SetAsLargeInt(std::int64_t value) { SetAsFloat(static_cast<double>(value)); }
Currency TFloatField::AsCurrency() const { return Currency::FromDouble(AsFloat()); }
void TFloatField::SetAsCurrency(Currency value) { SetAsFloat(value.ToDouble()); }

Variant TFloatField::AsVariant() const {
  double v = 0;
  return GetValue(v) ? Variant(v) : Variant::Null();
}

void TFloatField::SetAsVariant(const Variant& value) {
  if (value.IsEmptyOrNull())
    Clear();
  else if (value.IsStr())
    SetAsString(value.AsString());
  else
    SetAsFloat(value.AsDouble());
}

TCurrencyField::TCurrencyField(TComponent* owner) : TFloatField(owner, ftCurrency) {}

TBCDField::TBCDField(TComponent* owner) : TFloatField(owner, ftBCD) {}

// The record holds the raw 64-bit integer of a Currency, not a double, so it is converted here and
// the inherited getters need no change.
bool TBCDField::GetValue(double& value) const {
  std::vector<std::uint8_t> buffer;
  if (!ReadNative(buffer)) return false;
  value = Currency::FromRaw(Load<std::int64_t>(buffer)).ToDouble();
  return true;
}

void TBCDField::WriteValue(double value) { SetData(Store(Currency::FromDouble(value).Value)); }

// Hands out a Currency variant where the base class would give a double, so the value keeps its
// decimal kind.
Variant TBCDField::AsVariant() const {
  double v = 0;
  return GetValue(v) ? Variant(Currency::FromDouble(v)) : Variant::Null();
}

// ---- Boolean

TBooleanField::TBooleanField(TComponent* owner) : TField(owner) { SetDataType(ftBoolean); }

bool TBooleanField::AsBoolean() const {
  std::vector<std::uint8_t> buffer;
  // The short circuit makes null read as false; any nonzero integer counts as true.
  return ReadNative(buffer) && Load<std::int16_t>(buffer) != 0;
}

void TBooleanField::SetAsBoolean(bool value) { SetData(Store(static_cast<std::int16_t>(value ? 1 : 0))); }

std::u16string TBooleanField::AsString() const {
  std::vector<std::uint8_t> buffer;
  if (!ReadNative(buffer)) return {};
  return Load<std::int16_t>(buffer) != 0 ? trueText_ : falseText_;
}

void TBooleanField::SetAsString(const std::u16string& value) {
  // Needed before the prefix tests: an empty text is a prefix of everything and would be stored as
  // false.
  if (value.empty()) {
    Clear();
    return;
  }
  // The typed text may be an abbreviation of the display text: with the default texts "f" and
  // "FAL" give false and "t" gives true, while "Falsey" is refused for being longer. False is
  // tried first, so an entry that begins both texts means false.
  if (StartsWithText(falseText_, value))
    SetAsBoolean(false);
  else if (StartsWithText(trueText_, value))
    SetAsBoolean(true);
  else
    DatabaseErrorFmt(DBConsts::SNotBoolean, {value, DisplayName()});
}

Variant TBooleanField::AsVariant() const {
  std::vector<std::uint8_t> buffer;
  if (!ReadNative(buffer)) return Variant::Null();
  return Variant(Load<std::int16_t>(buffer) != 0);
}

void TBooleanField::SetAsVariant(const Variant& value) {
  if (value.IsEmptyOrNull())
    Clear();
  else if (value.IsStr())
    SetAsString(value.AsString());
  else
    SetAsBoolean(value.AsBoolean());
}

void TBooleanField::SetDisplayValues(const std::u16string& value) {
  // Splits at the first semicolon: "Yes;No" has it at index 3 and gives "Yes" and "No". Without
  // one the whole value becomes the true text and the false text is empty.
  const size_t semi = value.find(u';');
  trueText_ = value.substr(0, semi);
  falseText_ = semi == std::u16string::npos ? std::u16string() : value.substr(semi + 1);
  PropertyChanged(false);
}

// ---- dates and times

TDateTimeField::TDateTimeField(TComponent* owner) : TDateTimeField(owner, ftDateTime) {}

TDateTimeField::TDateTimeField(TComponent* owner, TFieldType type) : TField(owner) { SetDataType(type); }

bool TDateTimeField::GetValue(double& value) const {
  // Asks for the non-native form, a double of days since 1899-12-30, for all three types. That
  // form always needs 8 bytes, even for date and time fields whose DataSize is 4, so ReadNative
  // would not do.
  std::array<std::uint8_t, 8> buffer{};
  if (!GetData(buffer, false)) return false;
  std::memcpy(&value, buffer.data(), sizeof value);
  return true;
}

double TDateTimeField::AsDateTime() const {
  double v = 0;
  return GetValue(v) ? v : 0;
}

void TDateTimeField::SetAsDateTime(double value) {
  // Keeps NaN and infinity out of the record before any bytes are built.
  if (!std::isfinite(value)) throw EInvalidOp(u"Invalid floating point operation");
  std::array<std::uint8_t, 8> buffer{};
  std::memcpy(buffer.data(), &value, sizeof value);
  // The false argument matches GetValue: the buffer holds the day count, not the field type's
  // native form.
  SetData(buffer, false);
}

Variant TDateTimeField::AsVariant() const {
  double v = 0;
  return GetValue(v) ? Variant::FromDateTime(v) : Variant::Null();
}

void TDateTimeField::SetAsVariant(const Variant& value) {
  if (value.IsEmptyOrNull())
    Clear();
  else if (value.IsStr())
    SetAsString(value.AsString());
  else
    SetAsDateTime(value.AsDateTime());
}

std::u16string TDateTimeField::GetText(bool displayText) const {
  double value = 0;
  if (!GetValue(value)) return {};
  // DisplayFormat applies to display text alone, so Text and AsString keep the standard form
  // whatever pattern is set.
  std::u16string format = displayText ? DisplayFormat : std::u16string();
  if (format.empty()) {
    if (DataType() == ftDate) format = FormatSettings().ShortDateFormat;
    if (DataType() == ftTime) format = FormatSettings().LongTimeFormat;
  }
  // A date-time field without a pattern gets "c", the general date and time format.
  return FormatDateTime(format.empty() ? u"c" : format, value);
}

std::u16string TDateTimeField::AsString() const { return GetText(false); }

void TDateTimeField::SetAsString(const std::u16string& value) {
  if (value.empty()) {
    Clear();
    return;
  }
  // The parser follows the type, matching the format GetText uses for it.
  switch (DataType()) {
    case ftDate: SetAsDateTime(StrToDate(value)); break;
    case ftTime: SetAsDateTime(StrToTime(value)); break;
    default: SetAsDateTime(StrToDateTime(value)); break;
  }
}

TDateField::TDateField(TComponent* owner) : TDateTimeField(owner, ftDate) {}

TTimeField::TTimeField(TComponent* owner) : TDateTimeField(owner, ftTime) {}

// ---- binary

TBinaryField::TBinaryField(TComponent* owner, TFieldType type) : TField(owner) { SetDataType(type); }

// Returns all DataSize bytes, padding included: 3 bytes written to a field of Size 16 come back as
// 16.
std::vector<std::uint8_t> TBinaryField::GetBytes(bool& isNull) const {
  std::vector<std::uint8_t> buffer;
  isNull = !ReadNative(buffer);
  return isNull ? std::vector<std::uint8_t>() : buffer;
}

void TBinaryField::SetBytes(const std::vector<std::uint8_t>& bytes) {
  std::vector<std::uint8_t> buffer(static_cast<size_t>(DataSize()), 0);
  // Longer input is cut to the buffer and shorter input leaves zeros behind it.
  std::copy_n(bytes.begin(), std::min(bytes.size(), buffer.size()), buffer.begin());
  SetData(buffer);
}

Variant TBinaryField::AsVariant() const {
  bool isNull = false;
  std::vector<std::uint8_t> bytes = GetBytes(isNull);
  return isNull ? Variant::Null() : Variant::ByteArray(std::move(bytes));
}

void TBinaryField::SetAsVariant(const Variant& value) {
  if (value.IsEmptyOrNull())
    Clear();
  else if (value.IsByteArray())
    SetBytes(value.Bytes());
  else
    SetAsString(value.AsString());
}

std::u16string TBinaryField::AsString() const {
  bool isNull = false;
  const std::vector<std::uint8_t> bytes = GetBytes(isNull);
  return AnsiToWide(std::string(bytes.begin(), bytes.end()));
}

void TBinaryField::SetAsString(const std::u16string& value) {
  const std::string bytes = WideToAnsi(value);
  SetBytes(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

// Shows a fixed placeholder by type, for null as well; the bytes themselves come from AsString or
// AsVariant.
std::u16string TBinaryField::GetText(bool displayText) const {
  return u"(" + std::u16string(DataType() == ftBytes ? u"Bytes" : u"VarBytes") + u")";
}

TBytesField::TBytesField(TComponent* owner) : TBinaryField(owner, ftBytes) { SetSize(16); }

TVarBytesField::TVarBytesField(TComponent* owner) : TBinaryField(owner, ftVarBytes) { SetSize(16); }

std::vector<std::uint8_t> TVarBytesField::GetBytes(bool& isNull) const {
  std::vector<std::uint8_t> buffer;
  isNull = !ReadNative(buffer);
  if (isNull) return {};
  // The stored length is capped by the room after the 2-byte prefix, so a length larger than the
  // buffer cannot read past its end.
  const size_t length = std::min<size_t>(Load<std::uint16_t>(buffer), buffer.size() - 2);
  return std::vector<std::uint8_t>(buffer.begin() + 2, buffer.begin() + 2 + static_cast<std::ptrdiff_t>(length));
}

// The prefix records how many bytes were kept. With Size 16 and 20 bytes given, length is 16, the
// buffer has 18 bytes and starts with 10 00; reading it back yields 16 bytes without padding.
void TVarBytesField::SetBytes(const std::vector<std::uint8_t>& bytes) {
  const size_t length = std::min(bytes.size(), static_cast<size_t>(std::max(Size(), 0)));
  std::vector<std::uint8_t> buffer(static_cast<size_t>(DataSize()), 0);
  const auto n = static_cast<std::uint16_t>(length);
  std::memcpy(buffer.data(), &n, 2);
  std::copy_n(bytes.begin(), length, buffer.begin() + 2);
  SetData(buffer);
}

TGuidField::TGuidField(TComponent* owner) : TStringField(owner) {
  SetDataType(ftGuid);
  // Exactly the length IsGuidText demands, so the base class never cuts a valid text.
  SetSize(38);
}

void TGuidField::SetAsString(const std::u16string& value) {
  if (value.empty()) {
    Clear();
    return;
  }
  // Checked before the base class writes, because that would cut or store any text. Variants are
  // checked too, since the inherited SetAsVariant calls this override.
  if (!IsGuidText(value)) DatabaseErrorFmt(DBConsts::SInvalidGuidValue, {value});
  TStringField::SetAsString(value);
}
