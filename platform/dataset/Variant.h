#pragma once
// Variant: a value of one of the framework's kinds. Null (a known absence of a value)
// and unassigned (empty) are distinct; signed 8-, 16-, 32- and 64-bit integers,
// unsigned bytes, the unsigned 16-, 32- and 64-bit kinds (which most consumers treat as
// unknown), single and double floats, currency, date-time, Boolean, OLE strings, 8-bit
// strings and Unicode strings are all distinct kinds, as are byte arrays and arrays of
// variants.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/Currency.h"
#include "platform/rtl/Exceptions.h"

VOLUMICA_EXCEPTION(EVariantError, Exception);

enum TVarType : std::uint16_t {
  varEmpty = 0x0000,
  varNull = 0x0001,
  varSmallint = 0x0002,
  varInteger = 0x0003,
  varSingle = 0x0004,
  varDouble = 0x0005,
  varCurrency = 0x0006,
  varDate = 0x0007,
  varOleStr = 0x0008,
  varBoolean = 0x000B,
  varVariant = 0x000C,
  varShortInt = 0x0010,
  varByte = 0x0011,
  varWord = 0x0012,
  varLongWord = 0x0013,
  varInt64 = 0x0014,
  varUInt64 = 0x0015,
  varString = 0x0100,
  varUString = 0x0102,
  varArray = 0x2000,
  varByteArray = varArray | varByte,
  varVariantArray = varArray | varVariant,
};

class Variant {
public:
  Variant() = default;  // unassigned
  static Variant Null();
  Variant(bool value);
  Variant(std::int8_t value);
  Variant(std::uint8_t value);
  Variant(std::int16_t value);
  Variant(std::uint16_t value);
  Variant(std::int32_t value);
  Variant(std::uint32_t value);
  Variant(std::int64_t value);
  Variant(std::uint64_t value);
  Variant(long long value) : Variant(static_cast<std::int64_t>(value)) {}
  Variant(unsigned long long value) : Variant(static_cast<std::uint64_t>(value)) {}
  Variant(float value);
  Variant(double value);
  Variant(Currency value);
  Variant(const char16_t* value);
  Variant(std::u16string value);  // Unicode string
  static Variant FromDateTime(double value);
  static Variant OleStr(std::u16string value);
  static Variant AnsiString(std::string value);  // 8-bit string
  static Variant ByteArray(std::vector<std::uint8_t> bytes);
  static Variant Array(std::vector<Variant> items);

  TVarType VarType() const { return type_; }
  bool IsEmpty() const { return type_ == varEmpty; }
  bool IsNull() const { return type_ == varNull; }
  bool IsEmptyOrNull() const { return type_ == varEmpty || type_ == varNull; }
  bool IsArray() const { return (type_ & varArray) != 0; }
  bool IsVariantArray() const { return type_ == varVariantArray; }
  bool IsByteArray() const { return type_ == varByteArray; }
  bool IsOrdinal() const;  // integer kinds and Boolean
  bool IsFloat() const;    // single, double, currency
  bool IsStr() const;      // OLE, 8-bit and Unicode strings

  // Conversions; EVariantError when the kind cannot be converted (null and empty among
  // them, except AsString of empty which is ""), EConvertError for text that is not a
  // number, EVariantError on overflow.
  std::int32_t AsInteger() const;
  std::int64_t AsInt64() const;
  double AsDouble() const;
  Currency AsCurrency() const;
  double AsDateTime() const;
  bool AsBoolean() const;
  std::u16string AsString() const;
  // The text of an OLE or Unicode string, without a copy (a key set per keystroke of a
  // search takes it); EVariantError for the other kinds.
  const std::u16string& UnicodeText() const;
  std::string AsAnsiString() const;  // 8-bit text (code page 1252)

  const std::vector<std::uint8_t>& Bytes() const;     // byte arrays
  const std::vector<Variant>& Elements() const;       // variant arrays
  int ArrayHighBound() const;                         // count - 1 of either array

  // Kinds compared by value: numbers numerically, strings as texts, null equals only
  // null, empty only empty.
  friend bool operator==(const Variant& a, const Variant& b);
  std::u16string TypeName() const;

private:
  explicit Variant(TVarType type) : type_(type) {}
  TVarType type_ = varEmpty;
  std::int64_t int_ = 0;
  std::uint64_t uint_ = 0;
  double float_ = 0;
  std::u16string text_;
  std::string bytesText_;
  std::shared_ptr<const std::vector<std::uint8_t>> bytes_;
  std::shared_ptr<const std::vector<Variant>> items_;
};

// "" for null and empty, otherwise AsString.
std::u16string VarToStr(const Variant& v);
// A variant array of the given values.
Variant VarArrayOf(std::vector<Variant> items);

// The framework's general number text of a float: up to 15 significant digits, no
// exponent for magnitudes from 1E-5 up to 15 integer digits, the locale's decimal
// separator ("1E20", "1,5E-7" beyond).
// precision: significant digits (1 to 18), rounded half away from zero.
std::u16string FloatToText(double value, int precision = 15);
// Parses a number with the locale's decimal separator (or "."), optional sign and
// exponent, surrounding blanks allowed. False for anything else.
bool TextToFloat(std::u16string_view text, double& value);
bool TextToInt64(std::u16string_view text, std::int64_t& value);
