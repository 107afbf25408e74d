/*
 * Stores 16-byte identifiers as column values and translates them to and from braced hexadecimal
 * text. The text functions stand on small local helpers that write digits or advance a shared
 * position through the input. The type methods pass guids through SetGuid and GetGuid to the field
 * functions, which handle the indicator and level. Parsing fills a local guid first, so a value is
 * written only after the whole text has been accepted.
 */
#include "engine/foundation/values/QdbGuidType.h"

#include "engine/foundation/values/QdbDataFields.h"
#include "engine/foundation/support/EQdbEngine.h"
#include "engine/foundation/values/QdbDataSupport.h"
#include "engine/foundation/support/vnUtils.h"
#include "engine/foundation/support/QdbLevelFeatures.h"

namespace {

constexpr char16_t kHexDigits[] = u"0123456789ABCDEF";

// Writes exactly the given number of digits, highest first, with leading zeros. The number 2 with
// four digits is shifted by 12, 8, 4 and 0 and gives 0002; bits above the requested digits are
// dropped.
void AppendHex(std::u16string& text, uint64_t number, int digits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
    text += kHexDigits[(number >> shift) & 0xF];
}

// Accepts both cases; -1 marks any other character, which ReadHex relies on to stop.
int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}

// Each digit moves the earlier ones up four bits: 1F gives 1, then 16 + 15 = 31. On failure pos
// and number may already have changed, so the caller must give up and not retry from there.
bool ReadHex(std::u16string_view text, size_t& pos, int digits, uint64_t& number) {
  number = 0;
  for (int i = 0; i < digits; ++i, ++pos) {
    if (pos >= text.size()) return false;
    const int v = HexValue(text[pos]);
    if (v < 0) return false;
    number = number << 4 | static_cast<uint64_t>(v);
  }
  return true;
}

// The position moves only on a match.
bool Expect(std::u16string_view text, size_t& pos, char16_t c) {
  if (pos >= text.size() || text[pos] != c) return false;
  ++pos;
  return true;
}

}  // namespace

std::u16string GUIDToString(const TGUID& Guid) {
  std::u16string text = u"{";
  AppendHex(text, Guid.D1, 8);
  text += u'-';
  AppendHex(text, Guid.D2, 4);
  text += u'-';
  AppendHex(text, Guid.D3, 4);
  text += u'-';
  AppendHex(text, Guid.D4[0], 2);
  AppendHex(text, Guid.D4[1], 2);
  text += u'-';
  // The first two bytes of D4 form the fourth group and the remaining six the last one, which
  // gives 38 characters with braces and dashes.
  for (int i = 2; i < 8; ++i) AppendHex(text, Guid.D4[static_cast<size_t>(i)], 2);
  text += u'}';
  return text;
}

// Accepts only the full form with braces and all four dashes, with digits in either case. Guid is
// assigned at the very end, so it keeps its old content when false is returned.
bool TryStringToGUID(std::u16string_view Text, TGUID& Guid) {
  size_t pos = 0;
  uint64_t d1, d2, d3, b;
  TGUID guid;
  if (!Expect(Text, pos, u'{') || !ReadHex(Text, pos, 8, d1) || !Expect(Text, pos, u'-') ||
      !ReadHex(Text, pos, 4, d2) || !Expect(Text, pos, u'-') || !ReadHex(Text, pos, 4, d3) ||
      !Expect(Text, pos, u'-'))
    return false;
  for (size_t i = 0; i < 8; ++i) {
    // The last dash falls inside D4, between its second and third byte.
    if (i == 2 && !Expect(Text, pos, u'-')) return false;
    if (!ReadHex(Text, pos, 2, b)) return false;
    guid.D4[i] = static_cast<uint8_t>(b);
  }
  // Anything after the closing brace makes the text invalid, including spaces.
  if (!Expect(Text, pos, u'}') || pos != Text.size()) return false;
  // The digit counts above bound the numbers, so these casts lose nothing: eight digits fit 32
  // bits and four fit 16.
  guid.D1 = static_cast<uint32_t>(d1);
  guid.D2 = static_cast<uint16_t>(d2);
  guid.D3 = static_cast<uint16_t>(d3);
  Guid = guid;
  return true;
}

TQdbGuidType::TQdbGuidType(bool Nullable, int16_t Level) : TQdbDataType(ctGuid, Nullable, Level) {}

void TQdbGuidType::GetDefault(TQdbDataValue& Value) const { SetGuid(Value, TGUID{}); }

void TQdbGuidType::GetMaximum(TQdbDataValue& Value) const {
  TGUID guid;
  guid.D1 = 0xFFFFFFFF;
  guid.D2 = guid.D3 = 0xFFFF;
  guid.D4.fill(0xFF);
  SetGuid(Value, guid);
}

void TQdbGuidType::GetMinimum(TQdbDataValue& Value) const {
  // NULL is the minimum where both type and level know it; otherwise it is the guid of all zero
  // bytes.
  if (FNullable && LevelFeatures(FLevel).NullValues)
    SetNull(Value);
  else
    SetGuid(Value, TGUID{});
}

void TQdbGuidType::Assign(TQdbDataValue& Value, const TQdbDataValue& OtherValue,
                          const TQdbDataType* OtherType) const {
  if (AssignEmptyOrNull(Value, OtherValue, OtherType)) return;
  // No other type converts silently on assignment; text has to go through ConvertFromString.
  if (OtherType->ColumnType() != ctGuid) RaiseMismatch(OtherType, this);
  SetGuid(Value, OtherType->GetGuid(OtherValue));
}

bool TQdbGuidType::IsNull(const TQdbDataValue& Value) const {
  return FNullable && FieldIsNull(FieldOf(Value), ctGuid, 0, FLevel, true, GetDataSize());
}

void TQdbGuidType::SetNull(TQdbDataValue& Value) const {
  // Checked before Claim, so Value is untouched when NULL is refused.
  if (!FNullable) RaiseNotNullable();
  Claim(Value);
  FieldSetNull(FieldOf(Value), 0, GetDataSize(), FLevel, true, ctGuid);
}

void TQdbGuidType::SetGuid(TQdbDataValue& Value, const TGUID& Guid) const {
  Claim(Value);
  FieldSetGuid(FieldOf(Value), 0, GetDataSize(), false, Guid, FLevel, GetHasNullByte());
}

TGUID TQdbGuidType::GetGuid(const TQdbDataValue& Value) const {
  TGUID guid;
  FieldGetGuid(FieldOf(Value), 0, GetDataSize(), guid, FLevel, GetHasNullByte());
  return guid;
}

bool TQdbGuidType::CanCompareTo(const TQdbDataType* OtherType) const {
  return OtherType->ColumnType() == ctGuid;
}

int TQdbGuidType::CompareTo(const TQdbDataValue& Value, const TQdbDataValue& OtherValue,
                            const TQdbDataType* OtherType, TStrCmpOptions) const {
  if (IsNull(Value) || OtherType->IsNull(OtherValue)) return cmpNull;
  // Only the sign of the comparison is used. Its order is not that of the text: a guid whose
  // fourth group is FF00 sorts before one with 0001 there.
  const int r = CompareGuids(GetGuid(Value), OtherType->GetGuid(OtherValue));
  return r < 0 ? cmpLess : r == 0 ? cmpEqual : cmpGreater;
}

bool TQdbGuidType::CanConvertFrom(const TQdbDataType* OtherType, bool Explicitly) const {
  return OtherType->ColumnType() == ctGuid || TQdbDataType::CanConvertFrom(OtherType, Explicitly);
}

std::u16string TQdbGuidType::ConvertToString(const TQdbDataValue& Value) const {
  if (IsEmpty(Value) || IsNull(Value)) return {};
  return GUIDToString(GetGuid(Value));
}

void TQdbGuidType::ConvertFromString(TQdbDataValue& Value, std::u16string_view Str) const {
  // Empty text means NULL and raises if the type is not nullable.
  if (Str.empty()) return SetNull(Value);
  TGUID guid;
  // Both type names go into the error, so the message shows which conversion failed.
  if (!TryStringToGUID(Str, guid)) RaiseTypeMismatch(u"String", GetQplName());
  SetGuid(Value, guid);
}

const TQdbDataType* TQdbGuidType::GetSuperType(const TQdbDataType* OtherType) const {
  // Returns this type even if the other guid type differs in nullability or level.
  return OtherType->ColumnType() == ctGuid ? this : nullptr;
}
