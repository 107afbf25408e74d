#pragma once
// The text value types: String and Memo (8-bit, code page 1252) and WideString and WideMemo
// (UTF-16). A type carries a maximum length (2147483647: unlimited, always for the memo
// types; a String or WideString of length 0 is unlimited too) and a collation, resolved to a
// locale and comparison options. An unlimited type's value lives in a buffer of its own; in a
// record it takes 4 bytes (the memo types' block reference).
//
// Field image of a value (a direct value owns it in its Buffer; a reference points at one
// in a record):
//   leading indicator   nullable, and level 6 or more or an unlimited type: 0 null, 1 present
//   length prefix       the character count in 1, 2 or 4 bytes (GetSizeByteCount); none in
//                       the one-byte String field, whose one character byte is the text (a
//                       zero byte the empty text)
//   characters          8-bit bytes or UTF-16 units; a limited type reserves FMaxLength
//   trailing indicator  nullable, level 5 or less, limited type
// For limited types this is exactly the record field of QdbDataFields.h.
#include "engine/foundation/values/QdbData.h"

class TQdbStringType : public TQdbDataType {
public:
  static constexpr int32_t kUnlimited = 2147483647;
  static constexpr int32_t kMaxAnsiLength = 32764;
  static constexpr int32_t kMaxWideLength = 16382;

  // Raises EQdbEngine 189 for a length beyond the limit and 138 for an unknown collation.
  // `OneByteField` asks for the one-byte String field (a String of length 1 only).
  TQdbStringType(int16_t ColumnType, bool Nullable, int32_t MaxLength,
                 std::u16string_view CollationName, int16_t Level, bool OneByteField = false);

  int32_t MaxLength() const { return FMaxLength; }
  const std::u16string& CollationName() const { return FCollationName; }
  uint32_t LocaleId() const { return FLocaleId; }
  TStrCmpOptions StrCmpOptions() const { return FStrCmpOptions; }
  bool IsUnlimited() const { return FMaxLength == kUnlimited; }
  bool OneByteField() const { return FOneByteField; }
  bool IsWide() const { return FColumnType == ctWideString || FColumnType == ctWideMemo; }
  // Bytes of one character.
  int CharSize() const { return IsWide() ? 2 : 1; }
  // Width of the length prefix: 1, 2 or 4 bytes.
  int GetSizeByteCount() const { return FSizeByteCount; }

  int GetDataSize() const override;
  bool GetHasNullByte() const override;
  std::u16string GetSqlName() const override;
  std::u16string GetQplName() const override { return u"String"; }
  const TQdbDataType* GetNullableType(bool Nullable) const override;
  const TQdbDataType* GetLevelType(int16_t Level) const override;
  void GetDefault(TQdbDataValue& Value) const override;
  void GetMaximum(TQdbDataValue& Value) const override;
  void GetMinimum(TQdbDataValue& Value) const override;
  int GetSize(const TQdbDataValue& Value) const override;
  void CopyTo(const TQdbDataValue& Value, TQdbDataValue& Other) const override;
  void SetReference(TQdbDataValue& Value, uint8_t* Ref) const override;
  void SetReference(TQdbDataValue& Value, TQdbDataValue& OtherValue,
                    const TQdbDataType* OtherType) const override;
  void DoneValue(TQdbDataValue& Value) const override;
  bool IsNull(const TQdbDataValue& Value) const override;
  void SetNull(TQdbDataValue& Value) const override;
  std::u16string ConvertToString(const TQdbDataValue& Value) const override;
  void ConvertFromString(TQdbDataValue& Value, std::u16string_view Str) const override;
  void ConvertFrom(TQdbDataValue& Value, const TQdbDataValue& OtherValue,
                   const TQdbDataType* OtherType) const override;
  const TQdbDataType* GetResultDataType(TQdbDataUnaryOperator Op) const override;
  const TQdbDataType* GetSuperType(const TQdbDataType* OtherType) const override;

  // Writes the character count into the value's length prefix.
  virtual void SetLength(TQdbDataValue& Value, int32_t Len) const;
  // The character count of a value (0 when it has no image), bounded by the image.
  virtual int32_t GetLength(const TQdbDataValue& Value) const;
  // The character count of the field image at Ptr (skipping a leading indicator), bounded
  // by the type's maximum length.
  virtual int32_t GetLength(const uint8_t* Ptr) const;
  // When the text is shorter than the maximum, appends one zero character (the greatest
  // text with that prefix in comparisons).
  virtual void GetMaximumFill(TQdbDataValue& Value) const;
  // LIKE match of the value against a pattern value of OtherType; false when either is null.
  virtual bool Matches(const TQdbDataValue& Value, const TQdbDataValue& Pattern,
                       const TQdbDataType* OtherType, char16_t MultiJoker,
                       char16_t SingleJoker, char16_t Escape) const = 0;

  // The character count that a field of Size bytes holds (0 or less: none).
  static int32_t CalcMaxLength(int16_t ColumnType, bool Nullable, int Size, int16_t Level);
  // The String or WideString type of a stored field of Size bytes, indicator included; a size
  // that holds no character raises EQdbEngine 189 (a stored size never means unlimited).
  static const TQdbStringType* GetFieldType(int16_t ColumnType, bool Nullable, int Size,
                                            std::u16string_view CollationName, int16_t Level);
  static bool IsSupportedCollation(std::u16string_view CollationName);

protected:
  // Offsets inside the image.
  int LeadingIndicatorBytes() const { return FLeadingIndicatorBytes; }
  int CharactersOffset() const { return FLeadingIndicatorBytes + FSizeByteCount; }
  // The value's image, or nullptr when a direct value has no buffer yet.
  const uint8_t* Image(const TQdbDataValue& Value) const;
  uint8_t* Image(TQdbDataValue& Value) const;
  // Bytes that the image of a text of Len characters needs.
  size_t ImageBytesFor(int32_t Len) const;
  // Gives an empty value the column type and makes sure a direct value's buffer holds Len
  // characters (grown, never shrunk).
  void Prepare(TQdbDataValue& Value, int32_t Len) const;
  void MarkPresent(TQdbDataValue& Value, bool Present) const;
  // The characters of the value as bytes (CharSize() each).
  std::span<const uint8_t> CharacterBytes(const TQdbDataValue& Value) const;
  // Stores the characters given as bytes, cut to the maximum, with indicator and length.
  void StoreCharacters(TQdbDataValue& Value, std::span<const uint8_t> Bytes) const;
  // Concatenation result shared by both kinds: first text then second, cut to the maximum.
  void StoreJoined(TQdbDataValue& Result, std::span<const uint8_t> First,
                   std::span<const uint8_t> Second) const;

  int32_t FMaxLength;
  bool FOneByteField = false;
  std::u16string FCollationName;
  uint32_t FLocaleId = 0;
  TStrCmpOptions FStrCmpOptions{};

private:
  // The image's layout, fixed by the type and read by every access to a value of it.
  uint8_t FLeadingIndicatorBytes = 0;
  uint8_t FSizeByteCount = 0;
};

class TQdbAnsiStringType : public TQdbStringType {
public:
  using TQdbStringType::TQdbStringType;

  void Assign(TQdbDataValue& Value, const TQdbDataValue& OtherValue,
              const TQdbDataType* OtherType) const override;
  void SetAnsiString(TQdbDataValue& Value, std::string_view Str) const override;
  std::string GetAnsiString(const TQdbDataValue& Value) const override;
  std::string_view GetPAnsiChar(const TQdbDataValue& Value) const override;
  // Through code page 1252 both ways.
  void SetWideString(TQdbDataValue& Value, std::u16string_view Str) const override;
  std::u16string GetWideString(const TQdbDataValue& Value) const override;
  bool CanCompareTo(const TQdbDataType* OtherType) const override;
  int CompareTo(const TQdbDataValue& Value, const TQdbDataValue& OtherValue,
                const TQdbDataType* OtherType, TStrCmpOptions Options) const override;
  bool CanConvertFrom(const TQdbDataType* OtherType, bool Explicitly) const override;
  const TQdbDataType* GetResultDataTypeWith(TQdbDataBinaryOperator Op,
                                            const TQdbDataType* DataType1,
                                            const TQdbDataType* DataType2) const override;
  void CalculateWith(TQdbDataBinaryOperator Op, const TQdbDataValue& Value1,
                     const TQdbDataValue& Value2, TQdbDataValue& Result,
                     const TQdbDataType* DataType1, const TQdbDataType* DataType2,
                     const TQdbDataType* ResultType) const override;
  void CalculateWith(TQdbDataUnaryOperator Op, TQdbDataValue& Value,
                     const TQdbDataValue& ArgumentValue,
                     const TQdbDataType* ArgumentType) const override;
  bool Matches(const TQdbDataValue& Value, const TQdbDataValue& Pattern,
               const TQdbDataType* OtherType, char16_t MultiJoker, char16_t SingleJoker,
               char16_t Escape) const override;

  // Stores a text converted to code page 1252, cut to the maximum length.
  void SetAsWideString(TQdbDataValue& Value, std::u16string_view Str) const;
};

class TQdbWideStringType : public TQdbStringType {
public:
  using TQdbStringType::TQdbStringType;
  // The constructor without a level: level 1.
  TQdbWideStringType(int16_t ColumnType, bool Nullable, int32_t MaxLength,
                     std::u16string_view CollationName);

  void Assign(TQdbDataValue& Value, const TQdbDataValue& OtherValue,
              const TQdbDataType* OtherType) const override;
  // Through code page 1252 both ways.
  void SetAnsiString(TQdbDataValue& Value, std::string_view Str) const override;
  std::string GetAnsiString(const TQdbDataValue& Value) const override;
  void SetWideString(TQdbDataValue& Value, std::u16string_view Str) const override;
  std::u16string GetWideString(const TQdbDataValue& Value) const override;
  bool CanCompareTo(const TQdbDataType* OtherType) const override;
  int CompareTo(const TQdbDataValue& Value, const TQdbDataValue& OtherValue,
                const TQdbDataType* OtherType, TStrCmpOptions Options) const override;
  bool CanConvertFrom(const TQdbDataType* OtherType, bool Explicitly) const override;
  const TQdbDataType* GetResultDataTypeWith(TQdbDataBinaryOperator Op,
                                            const TQdbDataType* DataType1,
                                            const TQdbDataType* DataType2) const override;
  void CalculateWith(TQdbDataBinaryOperator Op, const TQdbDataValue& Value1,
                     const TQdbDataValue& Value2, TQdbDataValue& Result,
                     const TQdbDataType* DataType1, const TQdbDataType* DataType2,
                     const TQdbDataType* ResultType) const override;
  void CalculateWith(TQdbDataUnaryOperator Op, TQdbDataValue& Value,
                     const TQdbDataValue& ArgumentValue,
                     const TQdbDataType* ArgumentType) const override;
  bool Matches(const TQdbDataValue& Value, const TQdbDataValue& Pattern,
               const TQdbDataType* OtherType, char16_t MultiJoker, char16_t SingleJoker,
               char16_t Escape) const override;

  // The address of the value's first character (UTF-16 units in little-endian bytes).
  const uint8_t* GetCharPtr(const TQdbDataValue& Value) const;
};
