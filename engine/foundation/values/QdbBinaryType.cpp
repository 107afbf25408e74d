/*
 * Keeps a blob as bytes the value owns: Buffer holds them and BlobLength says how many of them
 * count. Text and assignments are stored through SetBytes, which copies its input before it
 * touches the value, and they are read back through GetBytes, which returns a view into the
 * value's buffer. Zero length is the null state, so an empty blob and a null blob are the same.
 * Variants with another nullability or level come from GetBinaryType, so type objects are shared.
 */
#include "engine/foundation/values/QdbBinaryType.h"

#include <algorithm>
#include <cstring>

TQdbBinaryType::TQdbBinaryType(int16_t ColumnType, bool Nullable, int32_t MaxLength,
                               int16_t Level)
    : TQdbDataType(ColumnType, Nullable, Level), FMaxLength(MaxLength) {}

const TQdbDataType* TQdbBinaryType::GetNullableType(bool Nullable) const {
  return Nullable == FNullable ? this : GetBinaryType(FColumnType, Nullable, FMaxLength, FLevel);
}

const TQdbDataType* TQdbBinaryType::GetLevelType(int16_t Level) const {
  return Level == FLevel ? this : GetBinaryType(FColumnType, FNullable, FMaxLength, Level);
}

int TQdbBinaryType::GetSize(const TQdbDataValue& Value) const { return Value.BlobLength; }

void TQdbBinaryType::CopyTo(const TQdbDataValue& Value, TQdbDataValue& Other) const {
  Assign(Other, Value, this);
}

void TQdbBinaryType::Assign(TQdbDataValue& Value, const TQdbDataValue& OtherValue,
                            const TQdbDataType* OtherType) const {
  // An empty source empties the target as well, which is a different state from the zero-length
  // blob that SetNull leaves.
  if (IsEmpty(OtherValue)) return DoneValue(Value);
  if (OtherType->ColumnType() != ctBlob) return;
  // Assigning a value to itself has nothing to do. Otherwise SetBytes copies the bytes, so the two
  // values do not share a buffer afterwards.
  if (&Value != &OtherValue) SetBytes(Value, OtherType->GetBytes(OtherValue), {});
}

bool TQdbBinaryType::IsNull(const TQdbDataValue& Value) const { return Value.BlobLength == 0; }

void TQdbBinaryType::SetNull(TQdbDataValue& Value) const {
  Claim(Value);
  // Only the length is cleared here. A value that already held a blob keeps its buffer, which a
  // later SetBytes can reuse.
  Value.BlobLength = 0;
}

void TQdbBinaryType::SetAnsiString(TQdbDataValue& Value, std::string_view Str) const {
  SetBytes(Value, {reinterpret_cast<const uint8_t*>(Str.data()), Str.size()}, {});
}

std::string TQdbBinaryType::GetAnsiString(const TQdbDataValue& Value) const {
  const auto bytes = GetBytes(Value);
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

void TQdbBinaryType::SetBytes(TQdbDataValue& Value, std::span<const uint8_t> Value1,
                              std::span<const uint8_t> Value2) const {
  // The parts may lie in the value's own buffer: join them first.
  std::vector<uint8_t> joined(Value1.begin(), Value1.end());
  joined.insert(joined.end(), Value2.begin(), Value2.end());
  Claim(Value);
  // The buffer grows but does not shrink: writing 3 bytes over a 10-byte buffer leaves
  // Buffer.size() at 10 and BlobLength at 3. The length must therefore be read from BlobLength.
  if (Value.Buffer.size() < joined.size()) Value.Buffer.resize(joined.size());
  std::copy(joined.begin(), joined.end(), Value.Buffer.begin());
  Value.BlobLength = static_cast<int32_t>(joined.size());
}

std::span<const uint8_t> TQdbBinaryType::GetBytes(const TQdbDataValue& Value) const {
  // A negative length counts as 0, and a length beyond the buffer is cut to it: BlobLength 10 over
  // a 4-byte buffer gives 4 bytes. The returned view lasts only until the buffer is resized or
  // replaced.
  const size_t length = std::min(static_cast<size_t>(std::max(Value.BlobLength, 0)),
                                 Value.Buffer.size());
  return {Value.Buffer.data(), length};
}

bool TQdbBinaryType::CanConvertFrom(const TQdbDataType* OtherType, bool Explicitly) const {
  return OtherType->ColumnType() == ctBlob || TQdbDataType::CanConvertFrom(OtherType, Explicitly);
}

const TQdbDataType* TQdbBinaryType::GetSuperType(const TQdbDataType* OtherType) const {
  const auto* other = dynamic_cast<const TQdbBinaryType*>(OtherType);
  if (other == nullptr) return nullptr;
  // With equal maximum lengths this type wins, so the result depends on the order of the operands
  // only in a tie.
  return other->FMaxLength > FMaxLength ? other : this;
}
