/*
 * Stores a single character byte in the value's field and converts it to and from ANSI and wide
 * strings. GetChar and SetChar are the only places that read or write the character; the other
 * operations deal with empty and null values first and then go through them. Setting claims the
 * value before the field is written, so that the record carries this column type.
 */
#include "engine/foundation/values/QdbCharType.h"

#include "engine/foundation/values/QdbDataFields.h"
#include "engine/foundation/support/EQdbEngine.h"
#include "engine/foundation/values/QdbDataSupport.h"
#include "engine/foundation/values/QdbStringType.h"
#include "platform/rtl/AnsiCodePage.h"

TQdbCharType::TQdbCharType(bool Nullable, int16_t Level) : TQdbDataType(ctChar, Nullable, Level) {}

std::u16string TQdbCharType::GetSqlName() const {
  return FNullable ? u"CHAR(1)" : u"CHAR(1) NOT NULL";
}

bool TQdbCharType::IsValueOfType(const TQdbDataValue& Value) const {
  // The reference bit is masked off, so a value that points to a field elsewhere counts as a Char
  // value too.
  return Value.Assigned && (Value.ColumnType & ~TQdbDataValue::kReferenceBit) == ctChar;
}

uint8_t TQdbCharType::GetChar(const TQdbDataValue& Value) const {
  char ch = 0;
  FieldGetChar(FieldOf(Value), 0, GetDataSize(), ch, FLevel, FNullable);
  return static_cast<uint8_t>(ch);
}

void TQdbCharType::SetChar(TQdbDataValue& Value, uint8_t Ch) const {
  Claim(Value);
  FieldSetChar(FieldOf(Value), 0, GetDataSize(), false, static_cast<char>(Ch), FLevel, FNullable);
}

void TQdbCharType::GetDefault(TQdbDataValue& Value) const {
  if (FNullable)
    SetNull(Value);
  else
    SetChar(Value, 0);
}

void TQdbCharType::GetMaximum(TQdbDataValue& Value) const { SetChar(Value, 254); }

// For a nullable type the minimum is therefore null; otherwise it is character 0.
void TQdbCharType::GetMinimum(TQdbDataValue& Value) const { GetDefault(Value); }

void TQdbCharType::Assign(TQdbDataValue& Value, const TQdbDataValue& OtherValue,
                          const TQdbDataType* OtherType) const {
  // Empty and null sources are finished here, so the code below reads a character only from a
  // source that has one.
  if (AssignEmptyOrNull(Value, OtherValue, OtherType)) return;
  if (const auto* other = dynamic_cast<const TQdbCharType*>(OtherType))
    SetChar(Value, other->GetChar(OtherValue));
  else
    SetAnsiString(Value, OtherType->GetAnsiString(OtherValue));
}

bool TQdbCharType::IsNull(const TQdbDataValue& Value) const {
  return FNullable && FieldIsNull(FieldOf(Value), ctChar, 0, FLevel, true, GetDataSize());
}

void TQdbCharType::SetNull(TQdbDataValue& Value) const {
  // Raised before the claim, so a refused null leaves the value unchanged.
  if (!FNullable) RaiseNotNullable();
  Claim(Value);
  FieldSetNull(FieldOf(Value), 0, GetDataSize(), FLevel, true, ctChar);
}

void TQdbCharType::SetAnsiString(TQdbDataValue& Value, std::string_view Str) const {
  // Only the first byte is kept: "AB" stores 'A'. An empty string stores character 0, even in a
  // nullable type, where ConvertFromString would store null.
  SetChar(Value, Str.empty() ? 0 : static_cast<uint8_t>(Str[0]));
}

std::string TQdbCharType::GetAnsiString(const TQdbDataValue& Value) const {
  if (IsEmpty(Value) || IsNull(Value)) return {};
  return std::string(1, static_cast<char>(GetChar(Value)));
}

std::u16string TQdbCharType::GetWideString(const TQdbDataValue& Value) const {
  return ConvertToString(Value);
}

bool TQdbCharType::CanCompareTo(const TQdbDataType* OtherType) const {
  return OtherType->ColumnType() == ctChar;
}

int TQdbCharType::CompareTo(const TQdbDataValue& Value, const TQdbDataValue& OtherValue,
                            const TQdbDataType* OtherType, TStrCmpOptions) const {
  const auto* other = dynamic_cast<const TQdbCharType*>(OtherType);
  if (other == nullptr) return TQdbDataType::CompareTo(Value, OtherValue, OtherType, 0);
  // One null side is enough, and two nulls give cmpNull as well, not cmpEqual.
  if (IsNull(Value) || other->IsNull(OtherValue)) return cmpNull;
  const uint8_t a = GetChar(Value), b = other->GetChar(OtherValue);
  // The bytes are compared unsigned and by code, without a collation: 233 sorts after 'z' (122),
  // which a signed char would reverse.
  return a < b ? cmpLess : a == b ? cmpEqual : cmpGreater;
}

bool TQdbCharType::CanConvertFrom(const TQdbDataType* OtherType, bool Explicitly) const {
  return OtherType->ColumnType() == ctChar || IsAnsiStringColumnType(OtherType->ColumnType()) ||
         TQdbDataType::CanConvertFrom(OtherType, Explicitly);
}

std::u16string TQdbCharType::ConvertToString(const TQdbDataValue& Value) const {
  if (IsEmpty(Value) || IsNull(Value)) return {};
  return std::u16string(1, AnsiToWideChar(GetChar(Value)));
}

void TQdbCharType::ConvertFromString(TQdbDataValue& Value, std::u16string_view Str) const {
  if (Str.empty()) return SetNullOrDefault(Value);
  // Unlike SetAnsiString, this conversion refuses longer text instead of cutting it.
  if (Str.size() > 1) RaiseConvertError(u"String too long");
  SetChar(Value, WideToAnsiChar(Str[0]));
}

const TQdbDataType* TQdbCharType::GetSuperType(const TQdbDataType* OtherType) const {
  // The result is nullable if either type is: CHAR NOT NULL with a nullable CHAR gives the
  // nullable one. In the other cases this type is kept, along with its level.
  if (OtherType->ColumnType() == ctChar) return OtherType->Nullable() && !FNullable ? OtherType : this;
  // A string type can hold the single character, so it is returned as it stands.
  if (IsStringColumnType(OtherType->ColumnType())) return OtherType;
  return nullptr;
}
