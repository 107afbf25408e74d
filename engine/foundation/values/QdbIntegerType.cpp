/*
 * Stores, reads, compares, converts and calculates the integer column types through one class,
 * with FColumnType choosing width, limits and names. The constructor works out the field layout
 * once and the value methods reuse it. Numbers are written through SetInteger, which checks the
 * range before it touches the target, and read through GetInteger, which widens them to 64 bits.
 * An integer conversion thus reads, narrows and writes. For arithmetic, GetResultDataTypeWith
 * picks a result type from the operands, then CalculateWith works in 64 bits and leaves the last
 * range check to that type.
 */
#include "engine/foundation/values/QdbIntegerType.h"

#include <limits>

#include "engine/foundation/values/QdbDataFields.h"
#include "engine/foundation/support/EQdbEngine.h"
#include "engine/foundation/values/QdbDataSupport.h"
#include "engine/foundation/values/QdbFloatType.h"
#include "engine/foundation/support/vnMemory.h"
#include "engine/foundation/support/QdbLevelFeatures.h"

namespace {

// How much an integer type can hold, for deciding which operand's type rules a result.
bool IsWiderThan(int16_t Wide, int16_t Narrow) {
  auto oneOf = [Narrow](std::initializer_list<int16_t> codes) {
    for (int16_t code : codes)
      if (code == Narrow) return true;
    return false;
  };
  switch (Wide) {
    case ctInt16:
      return oneOf({ctByte, ctBoolean});
    case ctByte:
      return oneOf({ctBoolean});
    // These three share a 32-bit width, so none counts as wider than another, and a pair of them
    // is settled by whichever type was asked.
    case ctRecordId:
    case ctLink:
    case ctLongInt:
      return oneOf({ctInt16, ctByte, ctBoolean});
    case ctInt64:
      return oneOf({ctInt16, ctByte, ctBoolean, ctLongInt});
    default:
      return false;
  }
}

// RecordId, Link and LongInt fall to the default of 4 bytes.
int ValueBytesOf(int16_t ColumnType) {
  switch (ColumnType) {
    case ctByte:
    case ctBoolean:
      return 1;
    case ctInt16:
      return 2;
    case ctInt64:
      return 8;
    default:
      return 4;
  }
}

}  // namespace

// Each member is computed from those before it, so their declaration order in the class matters. A
// nullable LongInt at level 6 takes 5 bytes, indicator at 0 and value at 1; below level 6 the
// value is at 0 and the indicator at 4. Without an indicator FIndicatorAt means nothing, and
// readers must test FHasNullByte first.
TQdbIntegerType::TQdbIntegerType(int16_t ColumnType, bool Nullable, int16_t Level)
    : TQdbNumericType(ColumnType, Nullable, Level),
      FValueBytes(ValueBytesOf(ColumnType)),
      FHasNullByte(TQdbNumericType::GetHasNullByte()),
      FDataSize(FValueBytes + (FHasNullByte ? 1 : 0)),
      // From level 6 the indicator comes first, below it after the value.
      FIndicatorAt(LevelFeatures(Level).LeadingNullIndicator ? 0 : size_t(FValueBytes)),
      FValueAt(FHasNullByte && LevelFeatures(Level).LeadingNullIndicator ? 1 : 0) {}

std::u16string TQdbIntegerType::GetSqlName() const {
  switch (FColumnType) {
    case ctInt16:
      return u"SmallInt";
    case ctByte:
      return u"Byte";
    case ctBoolean:
      return u"Boolean";
    case ctRecordId:
      return u"RecordId";
    case ctLink:
      return u"Link";
    case ctLongInt:
      return u"Integer";
    default:
      return u"BigInt";
  }
}

std::u16string TQdbIntegerType::GetQplName() const { return u"Integer"; }

// Byte, Boolean, RecordId and Link take the default of 0, so SetInteger refuses negative numbers
// for them.
int64_t TQdbIntegerType::Minimum() const {
  switch (FColumnType) {
    case ctInt16:
      return std::numeric_limits<int16_t>::min();
    case ctLongInt:
      return std::numeric_limits<int32_t>::min();
    case ctInt64:
      return std::numeric_limits<int64_t>::min();
    default:
      return 0;
  }
}

int64_t TQdbIntegerType::Maximum() const {
  switch (FColumnType) {
    case ctInt16:
      return std::numeric_limits<int16_t>::max();
    case ctByte:
      return 255;
    case ctBoolean:
      return 1;
    case ctInt64:
      return std::numeric_limits<int64_t>::max();
    // RecordId and Link share the upper limit of LongInt, though not its lower one.
    default:
      return std::numeric_limits<int32_t>::max();
  }
}

void TQdbIntegerType::GetDefault(TQdbDataValue& Value) const { SetInteger(Value, 0); }

void TQdbIntegerType::GetMaximum(TQdbDataValue& Value) const { SetInteger(Value, Maximum()); }

// Where the level knows null values, null itself is the lowest value of a nullable type. A
// nullable Int16 gives null at level 6 but -32768 at level 3.
void TQdbIntegerType::GetMinimum(TQdbDataValue& Value) const {
  if (FNullable && LevelFeatures(FLevel).NullValues)
    SetNull(Value);
  else
    SetInteger(Value, Minimum());
}

// Unlike ConvertFrom this never narrows: assigning 70000 to an Int16 raises the range error
// instead of storing the low 16 bits.
void TQdbIntegerType::Assign(TQdbDataValue& Value, const TQdbDataValue& OtherValue,
                             const TQdbDataType* OtherType) const {
  if (AssignEmptyOrNull(Value, OtherValue, OtherType)) return;
  if (!IsIntegerColumnType(OtherType->ColumnType())) RaiseMismatch(OtherType, this);
  SetInteger(Value, OtherType->GetInteger(OtherValue));
}

bool TQdbIntegerType::IsNull(const TQdbDataValue& Value) const {
  if (!FNullable) return false;
  // Record ids and links carry null as the number 0, but only in a nullable type; in a type that
  // is not nullable 0 is an ordinary value.
  if (ZeroIsNull()) return GetInteger(Value) == 0;
  // FHasNullByte is tested first because below level 6 FIndicatorAt equals the value width, which
  // is past the end of a field without an indicator.
  return FHasNullByte && ImageOf(Value)[FIndicatorAt] == 0;
}

void TQdbIntegerType::SetNull(TQdbDataValue& Value) const {
  if (!FNullable) RaiseNotNullable();
  Claim(Value);
  if (ZeroIsNull())
    FieldSetInt32(FieldOf(Value), 0, GetDataSize(), true, 0, FLevel, false);
  else
    FieldSetNull(FieldOf(Value), 0, GetDataSize(), FLevel, GetHasNullByte(), FColumnType);
}

void TQdbIntegerType::SetInteger(TQdbDataValue& Value, int64_t Number) const {
  // The check precedes Claim, so a refused number leaves Value as it was. It also makes the
  // narrowing casts below lossless.
  if (Number < Minimum() || Number > Maximum())
    RaiseValueOutOfRange(IntToText(Number), GetSqlName(), IntToText(Minimum()),
                         IntToText(Maximum()));
  Claim(Value);
  // The field's layout as the type fixed it (a parameter is set so before every execution).
  const int size = FDataSize;
  const bool hasNull = FHasNullByte;
  const std::span<uint8_t> field(ImageOf(Value), size_t(size));
  switch (ValueBytes()) {
    case 1:
      FieldSetUInt8(field, 0, size, false,
                    static_cast<uint8_t>(FColumnType == ctBoolean ? Number != 0 : Number), FLevel,
                    hasNull);
      break;
    case 2:
      FieldSetInt16(field, 0, size, false, static_cast<int16_t>(Number), FLevel, hasNull);
      break;
    case 4:
      FieldSetInt32(field, 0, size, false, static_cast<int32_t>(Number), FLevel, hasNull);
      break;
    default:
      FieldSetInt64(field, 0, size, false, Number, FLevel, hasNull);
      break;
  }
}

int64_t TQdbIntegerType::GetInteger(const TQdbDataValue& Value) const {
  // The value's own type code decides how many bytes are read, since callers may pass an integer
  // value of another width than this type's. The reference bit has to be masked off before the
  // code is compared.
  const int16_t code = static_cast<int16_t>(Value.ColumnType & ~TQdbDataValue::kReferenceBit);
  if (!IsIntegerColumnType(code)) return 0;
  // The value's own width in this type's layout; a direct value may use its whole inline
  // area, a reference only this type's field.
  const size_t offset = FValueAt;
  const std::span<const uint8_t> image =
      IsReference(Value) ? FieldOf(Value) : std::span<const uint8_t>(Value.Data);
  const int bytes = ValueBytesOf(code);
  // The offset comes from this type and the width from the value, so the two may not fit together.
  // For a nullable LongInt at level 6, a reference marked Int64 needs 1 + 8 = 9 bytes of a 5-byte
  // field and raises instead of reading beyond it.
  if (offset + static_cast<size_t>(bytes) > image.size())
    RaiseDamagedField(0, static_cast<int>(image.size()));
  switch (bytes) {
    case 1:
      // Read unsigned, so a stored Byte of 200 comes back as 200 and not as -56.
      return image[offset];
    case 2:
      return TvnMemory::ReadInt16(image, offset);
    case 4:
      return TvnMemory::ReadInt32(image, offset);
    default:
      return TvnMemory::ReadInt64(image, offset);
  }
}

double TQdbIntegerType::GetDouble(const TQdbDataValue& Value) const {
  return static_cast<double>(GetInteger(Value));
}

bool TQdbIntegerType::CanCompareTo(const TQdbDataType* OtherType) const {
  return IsIntegerColumnType(OtherType->ColumnType());
}

int TQdbIntegerType::CompareTo(const TQdbDataValue& Value, const TQdbDataValue& OtherValue,
                               const TQdbDataType* OtherType, TStrCmpOptions) const {
  // Null on either side gives cmpNull, even when both are null, so callers must handle that result
  // apart from the three orderings.
  if (IsNull(Value) || OtherType->IsNull(OtherValue)) return cmpNull;
  const int64_t a = GetInteger(Value);
  const int64_t b = OtherType->GetInteger(OtherValue);
  return a < b ? cmpLess : a == b ? cmpEqual : cmpGreater;
}

// Explicitly, any integer type converts to any other. Implicitly, only sources that need no
// narrowing are accepted, and types that are not integers are left to the base class.
bool TQdbIntegerType::CanConvertFrom(const TQdbDataType* OtherType, bool Explicitly) const {
  const int16_t other = OtherType->ColumnType();
  if (other == ctNull) return true;
  if (!IsIntegerColumnType(other)) return TQdbDataType::CanConvertFrom(OtherType, Explicitly);
  if (Explicitly || other == FColumnType) return true;
  switch (FColumnType) {
    case ctInt16:
      return other == ctByte || other == ctBoolean;
    case ctByte:
      return other == ctBoolean;
    case ctRecordId:
    case ctLink:
    case ctLongInt:
      // LongInt is accepted for RecordId and Link although it may be negative; such a number
      // passes here and is refused when SetInteger stores it.
      return other != ctInt64;
    case ctInt64:
      return true;
    default:
      return false;
  }
}

// For integer pairs the target's CanConvertFrom decides, which keeps the widening rule in one
// place.
bool TQdbIntegerType::CanConvertTo(const TQdbDataType* OtherType, bool Explicitly) const {
  if (IsIntegerColumnType(OtherType->ColumnType()))
    return OtherType->CanConvertFrom(this, Explicitly);
  return TQdbDataType::CanConvertTo(OtherType, Explicitly);
}

// Keeps the low bits: 70000 becomes 70000 - 65536 = 4464 as Int16, and 300 becomes 44 as Byte.
// Boolean tests for non-zero instead, because the low bit alone would turn 2 into false.
int64_t TQdbIntegerType::Narrow(int64_t Number) const {
  switch (FColumnType) {
    case ctInt16:
      return static_cast<int16_t>(Number);
    case ctByte:
      return static_cast<uint8_t>(Number);
    case ctBoolean:
      return Number != 0 ? 1 : 0;
    case ctInt64:
      return Number;
    default:
      return static_cast<int32_t>(Number);
  }
}

void TQdbIntegerType::ConvertFrom(TQdbDataValue& Value, const TQdbDataValue& OtherValue,
                                  const TQdbDataType* OtherType) const {
  const int16_t other = OtherType->ColumnType();
  // The empty test comes first, so the source type is not asked about a value that holds nothing.
  if (IsEmpty(OtherValue) || other == ctNull || OtherType->IsNull(OtherValue)) {
    ConvertNull(Value);
    return;
  }
  int64_t number;
  if (other == ctFloat)
    number = RoundToInt64(OtherType->GetDouble(OtherValue));
  else if (IsIntegerColumnType(other))
    number = OtherType->GetInteger(OtherValue);
  else
    return TQdbDataType::ConvertFrom(Value, OtherValue, OtherType);
  // Converting a value into itself re-types it in place.
  if (&Value == &OtherValue) Value = TQdbDataValue{};
  // The number was read before Value was cleared, so converting in place loses nothing. Narrowing
  // does not ensure the range: -1 stays -1 for a RecordId and still raises here.
  SetInteger(Value, Narrow(number));
}

// Integer targets are handed to their own ConvertFrom with this type as the source. That call does
// not come back here, because ConvertFrom reads integer sources directly.
void TQdbIntegerType::ConvertTo(const TQdbDataValue& Value, TQdbDataValue& OtherValue,
                                const TQdbDataType* OtherType) const {
  const int16_t other = OtherType->ColumnType();
  if (IsEmpty(Value) || IsNull(Value))
    OtherType->SetNullOrDefault(OtherValue);
  else if (other == ctFloat)
    OtherType->SetInteger(OtherValue, GetInteger(Value));
  else if (IsStringColumnType(other))
    OtherType->SetWideString(OtherValue, ConvertToString(Value));
  else if (IsIntegerColumnType(other))
    OtherType->ConvertFrom(OtherValue, Value, this);
  else
    TQdbDataType::ConvertTo(Value, OtherValue, OtherType);
}

std::u16string TQdbIntegerType::ConvertToString(const TQdbDataValue& Value) const {
  if (IsEmpty(Value) || IsNull(Value)) return {};
  if (FColumnType == ctBoolean) return GetInteger(Value) != 0 ? u"True" : u"False";
  return IntToText(GetInteger(Value));
}

void TQdbIntegerType::ConvertFromString(TQdbDataValue& Value, std::u16string_view Str) const {
  if (Str.empty()) {
    // Empty text stands for null, the counterpart of ConvertToString, and raises when the type is
    // not nullable.
    SetNull(Value);
    return;
  }
  if (FColumnType == ctBoolean) {
    if (CompareTextBuiltIn(Str, u"True") == 0)
      SetInteger(Value, 1);
    else if (CompareTextBuiltIn(Str, u"False") == 0)
      SetInteger(Value, 0);
    else
      RaiseValueOutOfRange(Str, GetSqlName(), u"False", u"True");
    return;
  }
  int64_t number;
  // Text that is no 64-bit number fails here with a conversion error. A number that parses but
  // exceeds this type, such as 40000 for Int16, fails in SetInteger with the range error.
  if (!TryTextToInt64(Str, number))
    RaiseConvertError(u"'" + std::u16string(Str) + u"' is not a valid integer value");
  SetInteger(Value, number);
}

const TQdbDataType* TQdbIntegerType::GetResultDataType(TQdbDataUnaryOperator Op) const {
  if (Op != duoMinus) return nullptr;
  // Negated bytes run from -255 to 0, which Byte cannot hold, so the result moves to Int16.
  return FColumnType == ctByte ? GetDataType(ctInt16, FNullable, FLevel) : this;
}

const TQdbDataType* TQdbIntegerType::GetResultDataTypeWith(TQdbDataBinaryOperator Op,
                                                           const TQdbDataType* DataType1,
                                                           const TQdbDataType* DataType2) const {
  if (!IsIntegerColumnType(DataType1->ColumnType()) ||
      !IsIntegerColumnType(DataType2->ColumnType()))
    return nullptr;
  const TQdbDataType* other = DataType1 == this ? DataType2 : DataType1;
  // The wider operand's type applies its own rule. IsWiderThan never holds in both directions, so
  // the request is passed on at most once.
  if (IsWiderThan(other->ColumnType(), FColumnType))
    return other->GetResultDataTypeWith(Op, DataType1, DataType2);
  const bool nullable = DataType1->Nullable() || DataType2->Nullable();
  auto result = [&](int16_t code) { return GetDataType(code, nullable, FLevel); };
  const bool wide = FColumnType == ctRecordId || FColumnType == ctLink ||
                    FColumnType == ctLongInt || FColumnType == ctInt64;
  switch (Op) {
    case dboPlus:
    case dboMinus:
      // One step wider holds every sum and difference: 255 + 255 = 510 fits Int16, and 32767 +
      // 32767 = 65534 fits LongInt.
      if (FColumnType == ctInt16) return result(ctLongInt);
      if (FColumnType == ctByte) return result(ctInt16);
      return wide ? result(ctInt64) : nullptr;
    case dboMultiply:
      // Byte skips Int16 here because 255 * 255 = 65025 exceeds 32767.
      if (FColumnType == ctInt16 || FColumnType == ctByte) return result(ctLongInt);
      return wide ? result(ctInt64) : nullptr;
    case dboDivide:
      return GetFloatType(ctFloat, nullable, 2, FLevel);
    default:  // dboDiv, dboMod, dboAnd, dboOr
      // A quotient, remainder or bit result is no longer an id, and as LongInt its 0 is a number
      // and not null.
      if (FColumnType == ctRecordId || FColumnType == ctLink) return result(ctLongInt);
      return result(FColumnType);
  }
}

void TQdbIntegerType::CalculateWith(TQdbDataBinaryOperator Op, const TQdbDataValue& Value1,
                                    const TQdbDataValue& Value2, TQdbDataValue& Result,
                                    const TQdbDataType* DataType1, const TQdbDataType* DataType2,
                                    const TQdbDataType* ResultType) const {
  // Nulls are settled before the operator, so null divided by 0 is null and not an error.
  // GetResultDataTypeWith makes the result nullable when either operand type is, which SetNull
  // relies on.
  if (DataType1->IsNull(Value1) || DataType2->IsNull(Value2)) {
    ResultType->SetNull(Result);
    return;
  }
  const int64_t a = DataType1->GetInteger(Value1);
  const int64_t b = DataType2->GetInteger(Value2);
  int64_t r;
  switch (Op) {
    case dboPlus:
      r = CheckedAdd(a, b);
      break;
    case dboMinus:
      r = CheckedSub(a, b);
      break;
    case dboMultiply:
      r = CheckedMul(a, b);
      break;
    case dboDivide:
      // Floating-point division would not raise by itself for a zero divisor, so it is tested
      // here. This branch stores a double and returns before the integer store at the end.
      if (b == 0) RaiseDivisionByZero();
      ResultType->SetDouble(Result, static_cast<double>(static_cast<long double>(a) /
                                                        static_cast<long double>(b)));
      return;
    case dboDiv:
      r = CheckedDiv(a, b);
      break;
    case dboMod:
      r = CheckedMod(a, b);
      break;
    case dboAnd:
      r = a & b;
      break;
    case dboOr:
      r = a | b;
      break;
    default:
      TQdbDataType::CalculateWith(Op, Value1, Value2, Result, DataType1, DataType2, ResultType);
      return;
  }
  // A second check after the 64-bit one: -32768 div -1 is 32768, fine in 64 bits but refused by an
  // Int16 result type. Both operands were read before this write.
  ResultType->SetInteger(Result, r);
}

void TQdbIntegerType::CalculateWith(TQdbDataUnaryOperator Op, TQdbDataValue& Value,
                                    const TQdbDataValue& ArgumentValue,
                                    const TQdbDataType* ArgumentType) const {
  if (Op != duoMinus && Op != duoNot && Op != duoInc)
    return TQdbDataType::CalculateWith(Op, Value, ArgumentValue, ArgumentType);
  if (ArgumentType->IsNull(ArgumentValue)) {
    SetNull(Value);
    return;
  }
  const int64_t a = ArgumentType->GetInteger(ArgumentValue);
  // Negation and increment can overflow 64 bits and are checked; the complement cannot, and turns
  // 5 into -6.
  const int64_t r = Op == duoMinus ? CheckedNeg(a) : Op == duoNot ? ~a : CheckedAdd(a, 1);
  SetInteger(Value, r);
}
