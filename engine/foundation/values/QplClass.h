#pragma once
// The value type of the engine language's classes (column type 99): values are references
// to objects of the language. A direct value keeps the reference in the value record's
// ObjectRef; a field image (a reference value points at one) holds the full-width pointer,
// sizeof(TQplObject*) bytes, never a narrowed one. No indicator: a nil reference is null.
// The language layer derives its classes from this one.
#include "engine/foundation/values/QdbData.h"

class TQplClass : public TQdbDataType {
public:
  TQplClass(std::u16string Name, int16_t Level);

  const std::u16string& Name() const { return FName; }

  int GetDataSize() const override { return static_cast<int>(sizeof(TQplObject*)); }
  bool GetHasNullByte() const override { return false; }
  std::u16string GetSqlName() const override { return FName; }
  std::u16string GetQplName() const override { return FName; }
  const TQdbDataType* GetNullableType(bool) const override { return this; }
  const TQdbDataType* GetLevelType(int16_t) const override { return this; }
  void GetDefault(TQdbDataValue& Value) const override { SetObject(Value, nullptr); }
  void GetMaximum(TQdbDataValue& Value) const override { SetObject(Value, nullptr); }
  void GetMinimum(TQdbDataValue& Value) const override { SetObject(Value, nullptr); }
  void Assign(TQdbDataValue& Value, const TQdbDataValue& OtherValue,
              const TQdbDataType* OtherType) const override;
  bool IsNull(const TQdbDataValue& Value) const override { return GetObject(Value) == nullptr; }
  void SetNull(TQdbDataValue& Value) const override { SetObject(Value, nullptr); }
  void SetObject(TQdbDataValue& Value, TQplObject* Object) const override;
  TQplObject* GetObject(const TQdbDataValue& Value) const override;

private:
  std::u16string FName;
};
