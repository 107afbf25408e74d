#pragma once
// The enumeration value type (column type 8): one signed byte holding an item's value at the
// start of the field image, no indicator at any level, 0 meaning null. Item names compare
// with the built-in collation.
#include <vector>

#include "engine/foundation/values/QdbData.h"

class TQdbEnumType : public TQdbDataType {
public:
  TQdbEnumType(bool Nullable, bool Flags, std::vector<TQdbEnumItem> EnumItems, int16_t Level);

  bool Flags() const { return FFlags; }
  const std::u16string& Name() const { return FName; }
  const std::vector<TQdbEnumItem>& Items() const { return FEnumItems; }

  int GetDataSize() const override { return 1; }
  bool GetHasNullByte() const override { return false; }
  std::u16string GetSqlName() const override { return u"<enumeration>"; }
  std::u16string GetQplName() const override { return u"<enumeration>"; }
  const TQdbDataType* GetNullableType(bool Nullable) const override;
  const TQdbDataType* GetLevelType(int16_t Level) const override;
  void GetDefault(TQdbDataValue& Value) const override;
  void GetMaximum(TQdbDataValue& Value) const override;
  void GetMinimum(TQdbDataValue& Value) const override;
  void Assign(TQdbDataValue& Value, const TQdbDataValue& OtherValue,
              const TQdbDataType* OtherType) const override;
  bool IsNull(const TQdbDataValue& Value) const override;
  void SetNull(TQdbDataValue& Value) const override;
  // Only values that some item carries; others raise EIntOverflow "Enum overflow".
  void SetInteger(TQdbDataValue& Value, int64_t Number) const override;
  int64_t GetInteger(const TQdbDataValue& Value) const override;
  std::u16string GetWideString(const TQdbDataValue& Value) const override;
  bool CanCompareTo(const TQdbDataType* OtherType) const override;
  int CompareTo(const TQdbDataValue& Value, const TQdbDataValue& OtherValue,
                const TQdbDataType* OtherType, TStrCmpOptions Options) const override;
  bool CanConvertTo(const TQdbDataType* OtherType, bool Explicitly) const override;
  bool CanConvertFrom(const TQdbDataType* OtherType, bool Explicitly) const override;
  void ConvertTo(const TQdbDataValue& Value, TQdbDataValue& OtherValue,
                 const TQdbDataType* OtherType) const override;
  void ConvertFrom(TQdbDataValue& Value, const TQdbDataValue& OtherValue,
                   const TQdbDataType* OtherType) const override;
  std::u16string ConvertToString(const TQdbDataValue& Value) const override;
  void ConvertFromString(TQdbDataValue& Value, std::u16string_view Str) const override;
  const TQdbDataType* GetSuperType(const TQdbDataType* OtherType) const override;

  // Items.
  int GetItemCount() const { return static_cast<int>(FEnumItems.size()); }
  const std::u16string& GetEnumName(int Index) const;
  int8_t GetEnumValue(int Index) const;
  // The name of the item with that value; empty when there is none.
  std::u16string FindEnumName(int32_t Value) const;
  bool HasEnumName(std::u16string_view Name) const;
  bool TryFindEnumValue(std::u16string_view Name, int32_t& Value) const;
  // The value of the named item; 0 (the null value) for a name no item carries.
  int32_t FindEnumValue(std::u16string_view Name) const;
  // Same count and, position by position, equal values and names.
  bool HasItems(const std::vector<TQdbEnumItem>& EnumItems) const;

  // "Enum1", "Enum2" ... joined by Separator, each enclosed in Quote unless it is 0.
  static std::u16string CalcDefaultEnumNames(int Count, char16_t Separator, char16_t Quote);
  // The items of a separated list (with optional quotes or brackets).
  static std::vector<std::u16string> CalcEnumNames(std::u16string_view Text, char16_t Separator,
                                                   char16_t Quote);

private:
  bool HasValue(int64_t Number) const;

  std::u16string FName;
  bool FFlags;
  std::vector<TQdbEnumItem> FEnumItems;
};
