/*
 * Implements a column type whose values are small numbers, each tied to a name in an item list. A
 * value takes one signed byte, and in a nullable type the byte 0 means NULL. Numbers set or
 * converted from outside pass through SetInteger, which accepts only listed members, while
 * defaults, limits and NULL write the byte directly. Text is matched against the item names, and
 * conversion between two enum types is left to the target's ConvertFrom.
 */
#include "engine/foundation/values/QdbEnumType.h"

#include <algorithm>

#include "engine/foundation/support/EQdbEngine.h"
#include "engine/foundation/values/QdbDataSupport.h"
#include "engine/foundation/text/vnStrUtils.h"
#include "engine/foundation/support/QdbLevelFeatures.h"
#include "platform/rtl/Exceptions.h"

TQdbEnumType::TQdbEnumType(bool Nullable, bool Flags, std::vector<TQdbEnumItem> EnumItems,
                           int16_t Level)
    : TQdbDataType(ctEnum, Nullable, Level), FFlags(Flags), FEnumItems(std::move(EnumItems)) {}

// Returns this object when nothing changes; otherwise GetEnumType supplies a type with the same
// items and the other setting.
const TQdbDataType* TQdbEnumType::GetNullableType(bool Nullable) const {
  return Nullable == FNullable ? this : GetEnumType(Nullable, FFlags, FEnumItems, FLevel);
}

const TQdbDataType* TQdbEnumType::GetLevelType(int16_t Level) const {
  return Level == FLevel ? this : GetEnumType(FNullable, FFlags, FEnumItems, Level);
}

bool TQdbEnumType::HasValue(int64_t Number) const {
  return std::any_of(FEnumItems.begin(), FEnumItems.end(),
                     [Number](const TQdbEnumItem& item) { return item.Value == Number; });
}

void TQdbEnumType::GetDefault(TQdbDataValue& Value) const {
  // Byte 0 is written directly because SetInteger would throw for an empty item list. If there are
  // items but none is 0, the first one listed is the default, not the smallest.
  if (HasValue(0) || FEnumItems.empty()) {
    Claim(Value);
    ImageOf(Value)[0] = 0;
  } else {
    SetInteger(Value, FEnumItems.front().Value);
  }
}

void TQdbEnumType::GetMaximum(TQdbDataValue& Value) const {
  int32_t maximum = 0;
  for (const auto& item : FEnumItems)
    maximum = FFlags ? (maximum | item.Value) : std::max(maximum, item.Value);
  Claim(Value);
  ImageOf(Value)[0] = static_cast<uint8_t>(maximum);
}

void TQdbEnumType::GetMinimum(TQdbDataValue& Value) const {
  // Where the level supports NULL, a nullable type has NULL as its minimum, below any item.
  if (FNullable && LevelFeatures(FLevel).NullValues) return SetNull(Value);
  int32_t minimum = FEnumItems.empty() ? 0 : FEnumItems.front().Value;
  for (const auto& item : FEnumItems) minimum = std::min(minimum, item.Value);
  Claim(Value);
  ImageOf(Value)[0] = static_cast<uint8_t>(minimum);
}

// Copies the number, not the name. A number that is not an item here throws in SetInteger, even if
// it is valid in the source type.
void TQdbEnumType::Assign(TQdbDataValue& Value, const TQdbDataValue& OtherValue,
                          const TQdbDataType* OtherType) const {
  if (AssignEmptyOrNull(Value, OtherValue, OtherType)) return;
  if (OtherType->ColumnType() != ctEnum && !IsIntegerColumnType(OtherType->ColumnType()))
    RaiseMismatch(OtherType, this);
  SetInteger(Value, OtherType->GetInteger(OtherValue));
}

bool TQdbEnumType::IsNull(const TQdbDataValue& Value) const {
  // Only the nullable flag tells NULL from a stored 0, so the same byte is an ordinary value in a
  // type that is not nullable.
  return FNullable && ImageOf(Value)[0] == 0;
}

void TQdbEnumType::SetNull(TQdbDataValue& Value) const {
  if (!FNullable) RaiseEngineError(TQdbEngineCode::DoesNotAcceptNull, FName);
  Claim(Value);
  ImageOf(Value)[0] = 0;
}

void TQdbEnumType::SetInteger(TQdbDataValue& Value, int64_t Number) const {
  // The check comes before Claim, so a refused number leaves Value as it was.
  if (!HasValue(Number)) throw EIntOverflow(u"Enum overflow");
  Claim(Value);
  ImageOf(Value)[0] = static_cast<uint8_t>(static_cast<int8_t>(Number));
}

int64_t TQdbEnumType::GetInteger(const TQdbDataValue& Value) const {
  // The reference bit is masked out, so a value that carries it still counts as an enum; any other
  // column type raises an error.
  if ((Value.ColumnType & ~TQdbDataValue::kReferenceBit) != ctEnum)
    RaiseDataError(u"Is not an integer.");
  // The cast through int8_t restores the sign: -1 is stored as 255 and read back as -1.
  return static_cast<int8_t>(ImageOf(Value)[0]);
}

std::u16string TQdbEnumType::GetWideString(const TQdbDataValue& Value) const {
  return ConvertToString(Value);
}

bool TQdbEnumType::CanCompareTo(const TQdbDataType* OtherType) const {
  return OtherType->ColumnType() == ctEnum || IsIntegerColumnType(OtherType->ColumnType());
}

int TQdbEnumType::CompareTo(const TQdbDataValue& Value, const TQdbDataValue& OtherValue,
                            const TQdbDataType* OtherType, TStrCmpOptions) const {
  // NULL has to be ruled out first, since its byte would otherwise compare as the number 0.
  if (IsNull(Value) || OtherType->IsNull(OtherValue)) return cmpNull;
  const int64_t a = GetInteger(Value);
  const int64_t b = OtherType->GetInteger(OtherValue);
  return a < b ? cmpLess : a == b ? cmpEqual : cmpGreater;
}

// Integers are accepted with or without the explicit flag; whether the number is an item shows
// only in ConvertFrom. Another enum type fits only if its item list matches this one.
bool TQdbEnumType::CanConvertFrom(const TQdbDataType* OtherType, bool Explicitly) const {
  if (IsIntegerColumnType(OtherType->ColumnType())) return true;
  if (const auto* other = dynamic_cast<const TQdbEnumType*>(OtherType))
    return HasItems(other->FEnumItems);
  return TQdbDataType::CanConvertFrom(OtherType, Explicitly);
}

bool TQdbEnumType::CanConvertTo(const TQdbDataType* OtherType, bool Explicitly) const {
  if (IsIntegerColumnType(OtherType->ColumnType())) return true;
  if (OtherType->ColumnType() == ctEnum) return OtherType->CanConvertFrom(this, Explicitly);
  return TQdbDataType::CanConvertTo(OtherType, Explicitly);
}

void TQdbEnumType::ConvertFrom(TQdbDataValue& Value, const TQdbDataValue& OtherValue,
                               const TQdbDataType* OtherType) const {
  const int16_t other = OtherType->ColumnType();
  // The emptiness and ctNull tests come first, so OtherType is asked about NULL only for a value
  // that holds something.
  if (IsEmpty(OtherValue) || other == ctNull || OtherType->IsNull(OtherValue)) {
    ConvertNull(Value);
  } else if (IsStringColumnType(other)) {
    ConvertFromString(Value, OtherType->GetWideString(OtherValue));
  } else if (IsIntegerColumnType(other)) {
    const int64_t number = OtherType->GetInteger(OtherValue);
    // Checked here ahead of SetInteger so that the user gets a conversion error with the number
    // and the type name instead of an overflow.
    if (!HasValue(number))
      RaiseConvertError(u"\"" + IntToText(number) + u"\" is not a valid enumeration value for " +
                        GetSqlName() + u".");
    SetInteger(Value, number);
  } else if (other == ctEnum) {
    SetInteger(Value, OtherType->GetInteger(OtherValue));
  } else {
    TQdbDataType::ConvertFrom(Value, OtherValue, OtherType);
  }
}

void TQdbEnumType::ConvertTo(const TQdbDataValue& Value, TQdbDataValue& OtherValue,
                             const TQdbDataType* OtherType) const {
  const int16_t other = OtherType->ColumnType();
  // An empty or NULL value leaves the choice between NULL and a default to the target type.
  if (IsEmpty(Value) || IsNull(Value))
    OtherType->SetNullOrDefault(OtherValue);
  else if (IsStringColumnType(other))
    OtherType->SetWideString(OtherValue, ConvertToString(Value));
  else if (other == ctEnum)
    OtherType->ConvertFrom(OtherValue, Value, this);
  else if (IsIntegerColumnType(other))
    OtherType->SetInteger(OtherValue, GetInteger(Value));
  else
    TQdbDataType::ConvertTo(Value, OtherValue, OtherType);
}

// A number that matches no item gives an empty text, the same as NULL does.
std::u16string TQdbEnumType::ConvertToString(const TQdbDataValue& Value) const {
  if (IsEmpty(Value) || IsNull(Value)) return {};
  return FindEnumName(GetInteger(Value));
}

// Empty text means NULL and therefore raises an error if the type is not nullable. Other text must
// be an item name; digits are not read as a number.
void TQdbEnumType::ConvertFromString(TQdbDataValue& Value, std::u16string_view Str) const {
  if (Str.empty()) return SetNull(Value);
  int32_t number = 0;
  if (!TryFindEnumValue(Str, number))
    RaiseConvertError(u"\"" + std::u16string(Str) + u"\" is not a valid enumeration value for " +
                      GetSqlName() + u".");
  SetInteger(Value, number);
}

const TQdbDataType* TQdbEnumType::GetSuperType(const TQdbDataType* OtherType) const {
  const auto* other = dynamic_cast<const TQdbEnumType*>(OtherType);
  if (other == nullptr || other->FEnumItems.size() < FEnumItems.size()) return nullptr;
  for (size_t i = 0; i < FEnumItems.size(); ++i)
    if (CompareTextBuiltIn(FEnumItems[i].Name, other->FEnumItems[i].Name) != 0) return nullptr;
  return this;
}

// Index is the position in the list from 0, not the item's value. The at() call throws for an
// index past the end, and for a negative one, which turns into a huge size_t.
const std::u16string& TQdbEnumType::GetEnumName(int Index) const {
  return FEnumItems.at(static_cast<size_t>(Index)).Name;
}

int8_t TQdbEnumType::GetEnumValue(int Index) const {
  return static_cast<int8_t>(FEnumItems.at(static_cast<size_t>(Index)).Value);
}

// If several items share a value, the first in the list supplies the name.
std::u16string TQdbEnumType::FindEnumName(int32_t Value) const {
  for (const auto& item : FEnumItems)
    if (item.Value == Value) return item.Name;
  return {};
}

bool TQdbEnumType::HasEnumName(std::u16string_view Name) const {
  int32_t value;
  return TryFindEnumValue(Name, value);
}

// Value is written only on a match. FindEnumValue relies on this to keep its initial 0.
bool TQdbEnumType::TryFindEnumValue(std::u16string_view Name, int32_t& Value) const {
  for (const auto& item : FEnumItems) {
    if (CompareTextBuiltIn(item.Name, Name) == 0) {
      Value = item.Value;
      return true;
    }
  }
  return false;
}

// An unknown name gives 0, which may also be a real item; HasEnumName tells the two apart.
int32_t TQdbEnumType::FindEnumValue(std::u16string_view Name) const {
  int32_t value = 0;
  TryFindEnumValue(Name, value);
  return value;
}

// Order counts: the same items in another sequence do not match. Names are compared with
// CompareTextBuiltIn, values exactly.
bool TQdbEnumType::HasItems(const std::vector<TQdbEnumItem>& EnumItems) const {
  if (EnumItems.size() != FEnumItems.size()) return false;
  for (size_t i = 0; i < FEnumItems.size(); ++i)
    if (EnumItems[i].Value != FEnumItems[i].Value ||
        CompareTextBuiltIn(EnumItems[i].Name, FEnumItems[i].Name) != 0)
      return false;
  return true;
}

// Count 3 with a comma and no quote gives Enum1,Enum2,Enum3. A Quote of 0 means none, and a Count
// below 1 gives an empty text.
std::u16string TQdbEnumType::CalcDefaultEnumNames(int Count, char16_t Separator,
                                                  char16_t Quote) {
  std::u16string names;
  for (int i = 1; i <= Count; ++i) {
    if (i > 1) names += Separator;
    const std::u16string name = u"Enum" + IntToText(i);
    names += Quote != 0 ? Quote + name + Quote : name;
  }
  return names;
}

std::vector<std::u16string> TQdbEnumType::CalcEnumNames(std::u16string_view Text,
                                                        char16_t Separator, char16_t Quote) {
  std::vector<std::u16string> names;
  std::u16string item;
  // NextListItem moves pos forward with each item, so pos must live outside the loop; the loop
  // ends at the first false.
  int pos = 1;
  const std::u16string text(Text);
  while (NextListItem(text, Separator, Quote, item, pos)) names.push_back(item);
  return names;
}
