#pragma once
// The framework's field classes and the native buffer form each one exchanges with its
// data set:
//   string, fixed char   code page 1252 characters and a closing zero (Size + 1 bytes)
//   wide string          UTF-16 characters and a closing zero ((Size + 1) * 2 bytes)
//   smallint, word       16-bit integer; Boolean: 16-bit integer, 0 false, else true
//   integer, auto-inc    32-bit integer; large integer: 64-bit integer
//   float                64-bit float; currency: 64-bit float; BCD: Currency (8 bytes)
//   date                 32-bit day number (DateDelta + days since 1899-12-30)
//   time                 32-bit milliseconds since midnight
//   date-time            64-bit float of milliseconds since 0001-01-01 (day 1)
//   bytes                Size bytes; var bytes: 16-bit length, then up to Size bytes
//   GUID                 38 characters "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" and a zero
// Every integer and float is little-endian as it sits in memory.
#include "platform/dataset/Field.h"

class TStringField : public TField {
public:
  explicit TStringField(TComponent* owner);
  int DataSize() const override { return Size() + 1; }
  bool FixedChar = false;
  void SetFieldType(TFieldType value) override;
  bool Transliterate = true;
  std::u16string AsString() const override;
  void SetAsString(const std::u16string& value) override;
  std::int32_t AsInteger() const override;
  void SetAsInteger(std::int32_t value) override;
  std::int64_t AsLargeInt() const override;
  void SetAsLargeInt(std::int64_t value) override;
  double AsFloat() const override;
  void SetAsFloat(double value) override;
  bool AsBoolean() const override;
  void SetAsBoolean(bool value) override;
  double AsDateTime() const override;
  void SetAsDateTime(double value) override;
  Variant AsVariant() const override;
  void SetAsVariant(const Variant& value) override;
  std::u16string ClassName() const override { return u"TStringField"; }

protected:
  // Reads the value; false for null.
  virtual bool GetValue(std::u16string& value) const;
  int DefaultWidth() const override { return Size(); }
};

class TWideStringField : public TStringField {
public:
  explicit TWideStringField(TComponent* owner);
  int DataSize() const override { return (Size() + 1) * 2; }
  std::u16string AsString() const override;
  void SetAsString(const std::u16string& value) override;
  std::u16string AsWideString() const override { return AsString(); }
  void SetAsWideString(const std::u16string& value) override { SetAsString(value); }
  Variant AsVariant() const override;
  std::u16string ClassName() const override { return u"TWideStringField"; }

protected:
  bool GetValue(std::u16string& value) const override;
};

class TNumericField : public TField {
public:
  explicit TNumericField(TComponent* owner);
  std::u16string ClassName() const override { return u"TNumericField"; }
};

class TIntegerField : public TNumericField {
public:
  explicit TIntegerField(TComponent* owner);
  int DataSize() const override { return 4; }
  // The allowed range; both 0 means the type's own range. Values outside raise
  // "%s is not a valid value for field '%s'. The allowed range is %s to %s".
  std::int32_t MinValue() const { return minValue_; }
  std::int32_t MaxValue() const { return maxValue_; }
  void SetMinValue(std::int32_t value) { minValue_ = value; }
  void SetMaxValue(std::int32_t value) { maxValue_ = value; }
  std::u16string AsString() const override;
  void SetAsString(const std::u16string& value) override;
  std::int32_t AsInteger() const override;
  void SetAsInteger(std::int32_t value) override;
  std::int64_t AsLargeInt() const override;
  void SetAsLargeInt(std::int64_t value) override;
  double AsFloat() const override;
  void SetAsFloat(double value) override;
  bool AsBoolean() const override;
  void SetAsBoolean(bool value) override;
  Variant AsVariant() const override;
  void SetAsVariant(const Variant& value) override;
  std::u16string ClassName() const override { return u"TIntegerField"; }

protected:
  TIntegerField(TComponent* owner, TFieldType type, std::int64_t minRange, std::int64_t maxRange);
  virtual bool GetValue(std::int64_t& value) const;
  virtual void WriteValue(std::int64_t value);
  void CheckRange(std::int64_t value) const;

private:
  std::int64_t minRange_, maxRange_;
  std::int32_t minValue_ = 0, maxValue_ = 0;
};

class TSmallintField : public TIntegerField {
public:
  explicit TSmallintField(TComponent* owner);
  int DataSize() const override { return 2; }
  std::u16string ClassName() const override { return u"TSmallintField"; }

protected:
  bool GetValue(std::int64_t& value) const override;
  void WriteValue(std::int64_t value) override;
};

class TWordField : public TIntegerField {
public:
  explicit TWordField(TComponent* owner);
  int DataSize() const override { return 2; }
  std::u16string ClassName() const override { return u"TWordField"; }

protected:
  bool GetValue(std::int64_t& value) const override;
  void WriteValue(std::int64_t value) override;
};

class TAutoIncField : public TIntegerField {
public:
  explicit TAutoIncField(TComponent* owner);
  std::u16string ClassName() const override { return u"TAutoIncField"; }
};

class TLargeintField : public TIntegerField {
public:
  explicit TLargeintField(TComponent* owner);
  int DataSize() const override { return 8; }
  std::u16string ClassName() const override { return u"TLargeintField"; }

protected:
  bool GetValue(std::int64_t& value) const override;
  void WriteValue(std::int64_t value) override;
};

class TFloatField : public TNumericField {
public:
  explicit TFloatField(TComponent* owner);
  int DataSize() const override { return 8; }
  // Significant digits of the shown text (Text, DisplayText); AsString always uses 15.
  int Precision = 15;
  // Allowed range; both 0 means unlimited.
  double MinValue = 0;
  double MaxValue = 0;
  std::u16string AsString() const override;
  void SetAsString(const std::u16string& value) override;
  std::int32_t AsInteger() const override;
  void SetAsInteger(std::int32_t value) override;
  std::int64_t AsLargeInt() const override;
  void SetAsLargeInt(std::int64_t value) override;
  double AsFloat() const override;
  void SetAsFloat(double value) override;
  Currency AsCurrency() const override;
  void SetAsCurrency(Currency value) override;
  Variant AsVariant() const override;
  void SetAsVariant(const Variant& value) override;
  std::u16string ClassName() const override { return u"TFloatField"; }

protected:
  TFloatField(TComponent* owner, TFieldType type);
  std::u16string GetText(bool displayText) const override;
  virtual bool GetValue(double& value) const;
  virtual void WriteValue(double value);
};

class TCurrencyField : public TFloatField {
public:
  explicit TCurrencyField(TComponent* owner);
  std::u16string ClassName() const override { return u"TCurrencyField"; }
};

class TBCDField : public TFloatField {
public:
  explicit TBCDField(TComponent* owner);
  Variant AsVariant() const override;
  std::u16string ClassName() const override { return u"TBCDField"; }

protected:
  bool GetValue(double& value) const override;
  void WriteValue(double value) override;
};

class TBooleanField : public TField {
public:
  explicit TBooleanField(TComponent* owner);
  int DataSize() const override { return 2; }
  std::u16string AsString() const override;
  void SetAsString(const std::u16string& value) override;
  bool AsBoolean() const override;
  void SetAsBoolean(bool value) override;
  Variant AsVariant() const override;
  void SetAsVariant(const Variant& value) override;
  // The texts for true and false, "True;False" by default.
  void SetDisplayValues(const std::u16string& value);
  std::u16string ClassName() const override { return u"TBooleanField"; }

private:
  std::u16string trueText_ = u"True", falseText_ = u"False";
};

class TDateTimeField : public TField {
public:
  explicit TDateTimeField(TComponent* owner);
  int DataSize() const override { return 8; }
  // Display format (FormatDateTime pattern); empty means the type's default.
  std::u16string DisplayFormat;
  double AsDateTime() const override;
  void SetAsDateTime(double value) override;
  double AsFloat() const override { return AsDateTime(); }
  void SetAsFloat(double value) override { SetAsDateTime(value); }
  std::u16string AsString() const override;
  void SetAsString(const std::u16string& value) override;
  Variant AsVariant() const override;
  void SetAsVariant(const Variant& value) override;
  std::u16string ClassName() const override { return u"TDateTimeField"; }

protected:
  TDateTimeField(TComponent* owner, TFieldType type);
  // Reads the value as a date-time (days since 1899-12-30); false for null.
  bool GetValue(double& value) const;
  std::u16string GetText(bool displayText) const override;
};

class TDateField : public TDateTimeField {
public:
  explicit TDateField(TComponent* owner);
  int DataSize() const override { return 4; }
  std::u16string ClassName() const override { return u"TDateField"; }
};

class TTimeField : public TDateTimeField {
public:
  explicit TTimeField(TComponent* owner);
  int DataSize() const override { return 4; }
  std::u16string ClassName() const override { return u"TTimeField"; }
};

class TBinaryField : public TField {
public:
  Variant AsVariant() const override;  // a byte array
  void SetAsVariant(const Variant& value) override;
  std::u16string AsString() const override;  // the bytes as 8-bit text
  void SetAsString(const std::u16string& value) override;
  std::u16string ClassName() const override { return u"TBinaryField"; }

protected:
  TBinaryField(TComponent* owner, TFieldType type);
  virtual std::vector<std::uint8_t> GetBytes(bool& isNull) const;
  virtual void SetBytes(const std::vector<std::uint8_t>& bytes);
  std::u16string GetText(bool displayText) const override;
};

class TBytesField : public TBinaryField {
public:
  explicit TBytesField(TComponent* owner);
  int DataSize() const override { return Size(); }
  std::u16string ClassName() const override { return u"TBytesField"; }
};

class TVarBytesField : public TBinaryField {
public:
  explicit TVarBytesField(TComponent* owner);
  int DataSize() const override { return Size() + 2; }
  std::u16string ClassName() const override { return u"TVarBytesField"; }

protected:
  std::vector<std::uint8_t> GetBytes(bool& isNull) const override;
  void SetBytes(const std::vector<std::uint8_t>& bytes) override;
};

class TGuidField : public TStringField {
public:
  explicit TGuidField(TComponent* owner);
  void SetAsString(const std::u16string& value) override;  // "" writes null
  std::u16string ClassName() const override { return u"TGuidField"; }
};

// True for a GUID text "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" (hex digits).
bool IsGuidText(std::u16string_view text);
