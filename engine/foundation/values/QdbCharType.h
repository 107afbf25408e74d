#pragma once
// The Char value type (column type 0): one character byte (code page 1252), with an
// indicator when nullable. Its code is also the code of an empty value; the value record's
// Assigned flag tells a Char value from an empty one.
#include "engine/foundation/values/QdbData.h"

class TQdbCharType : public TQdbDataType {
public:
  TQdbCharType(bool Nullable, int16_t Level);

  int GetDataSize() const override { return FNullable ? 2 : 1; }
  bool GetHasNullByte() const override { return FNullable; }
  std::u16string GetSqlName() const override;
  std::u16string GetQplName() const override { return u"String"; }
  bool IsValueOfType(const TQdbDataValue& Value) const override;
  void GetDefault(TQdbDataValue& Value) const override;
  void GetMaximum(TQdbDataValue& Value) const override;
  void GetMinimum(TQdbDataValue& Value) const override;
  void Assign(TQdbDataValue& Value, const TQdbDataValue& OtherValue,
              const TQdbDataType* OtherType) const override;
  bool IsNull(const TQdbDataValue& Value) const override;
  void SetNull(TQdbDataValue& Value) const override;
  void SetAnsiString(TQdbDataValue& Value, std::string_view Str) const override;
  std::string GetAnsiString(const TQdbDataValue& Value) const override;
  std::u16string GetWideString(const TQdbDataValue& Value) const override;
  bool CanCompareTo(const TQdbDataType* OtherType) const override;
  int CompareTo(const TQdbDataValue& Value, const TQdbDataValue& OtherValue,
                const TQdbDataType* OtherType, TStrCmpOptions Options) const override;
  bool CanConvertFrom(const TQdbDataType* OtherType, bool Explicitly) const override;
  std::u16string ConvertToString(const TQdbDataValue& Value) const override;
  void ConvertFromString(TQdbDataValue& Value, std::u16string_view Str) const override;
  const TQdbDataType* GetSuperType(const TQdbDataType* OtherType) const override;

  // The stored character byte.
  uint8_t GetChar(const TQdbDataValue& Value) const;
  void SetChar(TQdbDataValue& Value, uint8_t Ch) const;
};
