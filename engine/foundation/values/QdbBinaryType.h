/*
 * Fits blobs into the common value type interface by overriding the operations that work on whole
 * byte strings and leaving the number, date and GUID accessors to the base class, which raises
 * errors for them. Record fields and values are handled apart: the data size describes the
 * reference in the record, while GetSize reports the length of the bytes in a value.
 */
#pragma once
// The binary value type (Blob, column type 11). A record holds only the 4-byte reference
// into the blob file; the bytes travel in values (owned, never references) once read.
#include "engine/foundation/values/QdbData.h"

class TQdbBinaryType : public TQdbDataType {
public:
  TQdbBinaryType(int16_t ColumnType, bool Nullable, int32_t MaxLength, int16_t Level);

  int32_t MaxLength() const { return FMaxLength; }

  int GetDataSize() const override { return 4; }
  // No indicator is needed even for a nullable type, because null is told by a zero BlobLength.
  bool GetHasNullByte() const override { return false; }
  std::u16string GetSqlName() const override { return u"LONGVARBINARY"; }
  std::u16string GetQplName() const override { return u"Blob"; }
  const TQdbDataType* GetNullableType(bool Nullable) const override;
  const TQdbDataType* GetLevelType(int16_t Level) const override;
  // These three leave the value exactly as it was passed in; it is neither claimed nor cleared.
  void GetDefault(TQdbDataValue&) const override {}
  void GetMaximum(TQdbDataValue&) const override {}
  void GetMinimum(TQdbDataValue&) const override {}
  int GetSize(const TQdbDataValue& Value) const override;
  void CopyTo(const TQdbDataValue& Value, TQdbDataValue& Other) const override;
  void SetReference(TQdbDataValue&, uint8_t*) const override {}
  void SetReference(TQdbDataValue&, TQdbDataValue&, const TQdbDataType*) const override {}
  void Assign(TQdbDataValue& Value, const TQdbDataValue& OtherValue,
              const TQdbDataType* OtherType) const override;
  bool IsNull(const TQdbDataValue& Value) const override;
  void SetNull(TQdbDataValue& Value) const override;
  void SetAnsiString(TQdbDataValue& Value, std::string_view Str) const override;
  std::string GetAnsiString(const TQdbDataValue& Value) const override;
  void SetBytes(TQdbDataValue& Value, std::span<const uint8_t> Value1,
                std::span<const uint8_t> Value2) const override;
  std::span<const uint8_t> GetBytes(const TQdbDataValue& Value) const override;
  bool CanConvertFrom(const TQdbDataType* OtherType, bool Explicitly) const override;
  const TQdbDataType* GetSuperType(const TQdbDataType* OtherType) const override;

private:
  // Handed to GetBinaryType when a variant of this type is looked up, and compared by GetSuperType
  // to pick the longer of two blob types.
  int32_t FMaxLength;
};
