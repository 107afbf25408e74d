#pragma once
// The GUID value type (column type 21): 16 bytes, with an indicator when nullable. GUIDs
// order as index keys do (CompareGuids), not by their bytes.
#include "engine/foundation/values/QdbData.h"

class TQdbGuidType : public TQdbDataType {
public:
  TQdbGuidType(bool Nullable, int16_t Level);

  int GetDataSize() const override { return GetHasNullByte() ? 17 : 16; }
  bool GetHasNullByte() const override { return FNullable; }
  std::u16string GetSqlName() const override { return u"Guid"; }
  std::u16string GetQplName() const override { return u"Guid"; }
  void GetDefault(TQdbDataValue& Value) const override;
  void GetMaximum(TQdbDataValue& Value) const override;
  void GetMinimum(TQdbDataValue& Value) const override;
  void Assign(TQdbDataValue& Value, const TQdbDataValue& OtherValue,
              const TQdbDataType* OtherType) const override;
  bool IsNull(const TQdbDataValue& Value) const override;
  void SetNull(TQdbDataValue& Value) const override;
  void SetGuid(TQdbDataValue& Value, const TGUID& Guid) const override;
  TGUID GetGuid(const TQdbDataValue& Value) const override;
  bool CanCompareTo(const TQdbDataType* OtherType) const override;
  int CompareTo(const TQdbDataValue& Value, const TQdbDataValue& OtherValue,
                const TQdbDataType* OtherType, TStrCmpOptions Options) const override;
  bool CanConvertFrom(const TQdbDataType* OtherType, bool Explicitly) const override;
  // The braced upper-case hexadecimal text {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}.
  std::u16string ConvertToString(const TQdbDataValue& Value) const override;
  void ConvertFromString(TQdbDataValue& Value, std::u16string_view Str) const override;
  const TQdbDataType* GetSuperType(const TQdbDataType* OtherType) const override;
};

// The braced GUID text, and its parser (false for anything else).
std::u16string GUIDToString(const TGUID& Guid);
bool TryStringToGUID(std::u16string_view Text, TGUID& Guid);
