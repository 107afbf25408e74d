#pragma once
// The relation value type (column type 12): a column of a linked relation that stores
// nothing in the record. Its values are never null and carry no data.
#include "engine/foundation/values/QdbData.h"

class TQdbRelationType : public TQdbDataType {
public:
  TQdbRelationType(bool Nullable, int16_t Level);

  int GetDataSize() const override { return 0; }
  bool GetHasNullByte() const override { return false; }
  std::u16string GetSqlName() const override { return u"Relation"; }
  std::u16string GetQplName() const override { return u"Relation"; }
  void GetDefault(TQdbDataValue&) const override {}
  void GetMaximum(TQdbDataValue&) const override {}
  void GetMinimum(TQdbDataValue&) const override {}
  int GetSize(const TQdbDataValue&) const override { return 0; }
  void CopyTo(const TQdbDataValue&, TQdbDataValue&) const override {}
  void SetReference(TQdbDataValue&, uint8_t*) const override {}
  void Assign(TQdbDataValue&, const TQdbDataValue&, const TQdbDataType*) const override {}
  bool IsNull(const TQdbDataValue&) const override { return false; }
  void SetNull(TQdbDataValue&) const override {}
};
