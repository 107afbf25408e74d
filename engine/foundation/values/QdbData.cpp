/*
 * Supplies the shared behaviour of the value types and the lookups that hand out their objects. A
 * value record carries a column type, an Assigned flag and either its own data or a pointer to a
 * field elsewhere; setters claim the record first and then write to whichever image is in use.
 * Type objects come from one locked registry, so equal requests give the same pointer. The static
 * operations that convert, compare or calculate with two types ask the first type and then the
 * second. Base class operations that a type does not override mostly raise an error or answer
 * null.
 */
#include "engine/foundation/values/QdbData.h"

#include <memory>
#include <mutex>

#include "engine/foundation/values/QdbBinaryType.h"
#include "engine/foundation/values/QdbCharType.h"
#include "engine/foundation/values/QdbDataFields.h"
#include "engine/foundation/support/EQdbEngine.h"
#include "engine/foundation/values/QdbDataSupport.h"
#include "engine/foundation/values/QdbDateTimeType.h"
#include "engine/foundation/values/QdbEnumType.h"
#include "engine/foundation/values/QdbFloatType.h"
#include "engine/foundation/values/QdbGuidType.h"
#include "engine/foundation/values/QdbIntegerType.h"
#include "engine/foundation/values/QdbRelationType.h"
#include "engine/foundation/values/QdbStringType.h"

// ----- column type classes -----

bool IsIntegerColumnType(int16_t ColumnType) {
  // Booleans, record ids and links count as integers here, so ConvertFrom reads them through
  // GetInteger and they take part in numeric super types.
  switch (ColumnType) {
    case ctInt16:
    case ctByte:
    case ctBoolean:
    case ctRecordId:
    case ctLink:
    case ctLongInt:
    case ctInt64:
      return true;
    default:
      return false;
  }
}

bool IsNumericColumnType(int16_t ColumnType) {
  return ColumnType == ctFloat || IsIntegerColumnType(ColumnType);
}

bool IsAnsiStringColumnType(int16_t ColumnType) {
  return ColumnType == ctString || ColumnType == ctMemo;
}

bool IsWideStringColumnType(int16_t ColumnType) {
  return ColumnType == ctWideString || ColumnType == ctWideMemo;
}

bool IsStringColumnType(int16_t ColumnType) {
  return IsAnsiStringColumnType(ColumnType) || IsWideStringColumnType(ColumnType);
}

// ----- the registry -----

namespace {

// Every type object made through the class operations, kept until the process ends. One
// lock makes each lookup-and-insert atomic, so two threads never create or register twins.
class TypeRegistry {
public:
  // Searches in order of registration and returns the first type that match accepts; only when
  // there is none does it call make. The match must test every property that tells the wanted
  // types apart, or a request gets a type made for another one.
  template <class Match, class Make>
  const TQdbDataType* FindOrAdd(Match match, Make make) {
    // Held through the search, the creation and the insertion. The mutex is recursive, so a
    // callback that looks up another type on the same thread would not block itself.
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    for (const auto& type : types_)
      if (match(*type)) return type.get();
    std::unique_ptr<TQdbDataType> made = make();
    // Nothing is registered when make yields null, as it does in GetDataType for a column type it
    // does not know. The caller gets the null.
    if (!made) return nullptr;
    types_.push_back(std::move(made));
    return types_.back().get();
  }

private:
  std::recursive_mutex mutex_;
  // The vector holds pointers, so when it grows the type objects stay where they are and the raw
  // pointers already handed out remain valid.
  std::vector<std::unique_ptr<TQdbDataType>> types_;
};

TypeRegistry& Registry() {
  // Never destroyed: objects that live until the process ends use types up to their own
  // destruction (a session still open at exit is closed by the session list's destructor,
  // which flushes its tables), and function-local statics made in another order would
  // otherwise be gone by then. The types stay reachable, so no leak is reported.
  static TypeRegistry* const registry = new TypeRegistry;
  return *registry;
}

// Lookups that cast to a subclass call this first: the static_cast is right only once the column
// type is known to match.
bool SameBase(const TQdbDataType& type, int16_t ColumnType, bool Nullable, int16_t Level) {
  return type.ColumnType() == ColumnType && type.Nullable() == Nullable &&
         type.Level() == Level;
}

}  // namespace

// ----- TQdbDataType: construction and the value record -----

TQdbDataType::TQdbDataType(int16_t ColumnType, bool Nullable, int16_t Level)
    : FColumnType(ColumnType), FNullable(Nullable), FLevel(Level) {}

TQdbDataType::~TQdbDataType() = default;

void TQdbDataType::InitValue(TQdbDataValue& Value) { Value = TQdbDataValue{}; }

// Lets a null source go into a type that does not accept null: the target gets its default value
// instead of an error.
void TQdbDataType::SetNullOrDefault(TQdbDataValue& Value) const {
  if (FNullable)
    SetNull(Value);
  else
    GetDefault(Value);
}

// Prepares a value for writing by a setter of this type. Setters call it before they use FieldOf
// or Buffer.
void TQdbDataType::Claim(TQdbDataValue& Value) const {
  // A reference stays as it is, so the setter writes through to the bytes it points to instead of
  // detaching the value from them.
  if (IsReference(Value)) return;
  // A value of the same type keeps its content and its buffer. The empty test matters for Char,
  // whose code 0 is also the code of an empty value.
  if (Value.ColumnType == FColumnType && !IsEmpty(Value)) {
    Value.Assigned = true;
    return;
  }
  // Content of another type is dropped as a whole, so none of its bytes are read later as a field
  // of this type.
  Value = TQdbDataValue{};
  Value.ColumnType = FColumnType;
  Value.Assigned = true;
}

uint8_t* TQdbDataType::ImageOf(TQdbDataValue& Value) {
  return IsReference(Value) ? Value.DataPtr : Value.Data;
}

const uint8_t* TQdbDataType::ImageOf(const TQdbDataValue& Value) {
  return IsReference(Value) ? Value.DataPtr : Value.Data;
}

// The span takes its length from the type, not from the value. For a reference, DataPtr must
// therefore point to at least GetDataSize() bytes.
std::span<uint8_t> TQdbDataType::FieldOf(TQdbDataValue& Value) const {
  return {ImageOf(Value), static_cast<size_t>(GetDataSize())};
}

std::span<const uint8_t> TQdbDataType::FieldOf(const TQdbDataValue& Value) const {
  return {ImageOf(Value), static_cast<size_t>(GetDataSize())};
}

// Shared first step of Assign. True means the target is finished and the caller must return; false
// means the source holds a real value that can be read.
bool TQdbDataType::AssignEmptyOrNull(TQdbDataValue& Value, const TQdbDataValue& OtherValue,
                                     const TQdbDataType* OtherType) const {
  // Tested before the null check, because an empty value has no field that IsNull could read.
  if (IsEmpty(OtherValue)) {
    DoneValue(Value);
    return true;
  }
  // The ctNull mark is tested first, so a null literal is not read as a field of OtherType.
  if (OtherValue.ColumnType == ctNull || OtherType->IsNull(OtherValue)) {
    // This raises an error when the target type refuses null, as Char does. ConvertFrom is more
    // lenient and falls back to the default value through ConvertNull.
    SetNull(Value);
    return true;
  }
  return false;
}

void TQdbDataType::ConvertNull(TQdbDataValue& Value) const { SetNullOrDefault(Value); }

void TQdbDataType::RaiseNotNullable() const {
  RaiseEngineError(TQdbEngineCode::DoesNotAcceptNull, GetSqlName());
}

void TQdbDataType::RaiseMismatch(const TQdbDataType* From, const TQdbDataType* To) const {
  RaiseTypeMismatch(From->GetQplName(), To->GetQplName());
}

// ----- TQdbDataType: virtual operations -----

bool TQdbDataType::IsValueOfType(const TQdbDataValue& Value) const {
  return (Value.ColumnType & ~TQdbDataValue::kReferenceBit) == FColumnType;
}

const TQdbDataType* TQdbDataType::GetNullableType(bool Nullable) const {
  // The general lookup knows only the column type, nullability and level. It returns null for
  // string and enum types and the default scale for floats, so a type with further properties
  // needs its own override, as TQdbBinaryType has.
  return Nullable == FNullable ? this : GetDataType(FColumnType, Nullable, FLevel);
}

const TQdbDataType* TQdbDataType::GetLevelType(int16_t Level) const {
  return Level == FLevel ? this : GetDataType(FColumnType, FNullable, Level);
}

int TQdbDataType::GetSize(const TQdbDataValue&) const { return GetDataSize(); }

void TQdbDataType::CopyTo(const TQdbDataValue& Value, TQdbDataValue& Other) const {
  // A reference is copied as a reference, so both values then share the same bytes and a write
  // through one shows in the other. A value with its own data is copied by Assign.
  if (IsReference(Value))
    SetReference(Other, Value.DataPtr);
  else
    Assign(Other, Value, this);
}

// No bytes are copied. The memory behind Ref must outlive the value, and later setters write into
// it.
void TQdbDataType::SetReference(TQdbDataValue& Value, uint8_t* Ref) const {
  Value = TQdbDataValue{};
  // The bit marks the record as a reference while the rest still gives the column type; code that
  // compares column types has to mask it off, as IsValueOfType does.
  Value.ColumnType = static_cast<int16_t>(FColumnType | TQdbDataValue::kReferenceBit);
  Value.Assigned = true;
  Value.DataPtr = Ref;
}

void TQdbDataType::SetReference(TQdbDataValue& Value, TQdbDataValue& OtherValue,
                                const TQdbDataType*) const {
  // If OtherValue is itself a reference, both end up pointing to the same field and no chain
  // forms. Otherwise Value points into OtherValue's own Data, so OtherValue must stay alive and in
  // place.
  SetReference(Value, ImageOf(OtherValue));
}

void TQdbDataType::DoneValue(TQdbDataValue& Value) const { Value = TQdbDataValue{}; }

// The typed accessors from here to GetBytes all raise an error by default. A type overrides the
// ones it supports, so calling the wrong accessor stops with a message instead of reading the
// field in the wrong format.
void TQdbDataType::SetInteger(TQdbDataValue&, int64_t) const {
  RaiseDataError(u"Cannot assign integer.");
}

int64_t TQdbDataType::GetInteger(const TQdbDataValue&) const {
  RaiseDataError(u"Is not an integer.");
}

void TQdbDataType::SetDouble(TQdbDataValue&, double) const {
  RaiseDataError(u"Cannot assign double.");
}

double TQdbDataType::GetDouble(const TQdbDataValue&) const {
  RaiseEngineError(TQdbEngineCode::TypeMismatch, GetQplName() + u"->Double");
}

void TQdbDataType::SetGuid(TQdbDataValue&, const TGUID&) const {
  RaiseDataError(u"Cannot assign GUID.");
}

TGUID TQdbDataType::GetGuid(const TQdbDataValue&) const { RaiseDataError(u"Is not a GUID."); }

void TQdbDataType::SetTime(TQdbDataValue&, int64_t) const {
  RaiseDataError(u"Cannot assign time.");
}

int64_t TQdbDataType::GetTime(const TQdbDataValue&) const { RaiseDataError(u"Is not a time."); }

void TQdbDataType::SetDate(TQdbDataValue&, int32_t) const {
  RaiseDataError(u"Cannot assign date.");
}

int32_t TQdbDataType::GetDate(const TQdbDataValue&) const { RaiseDataError(u"Is not a date."); }

void TQdbDataType::SetTimeStamp(TQdbDataValue&, const TQdbTimeStamp&) const {
  RaiseDataError(u"Cannot assign time stamp.");
}

TQdbTimeStamp TQdbDataType::GetTimeStamp(const TQdbDataValue&) const {
  RaiseEngineError(TQdbEngineCode::TypeMismatch, GetSqlName() + u"->DateTime");
}

void TQdbDataType::SetAnsiString(TQdbDataValue&, std::string_view) const {
  RaiseDataError(u"Cannot assign ANSI string.");
}

void TQdbDataType::SetAnsiStringRef(TQdbDataValue&, const char*) const {
  RaiseDataError(u"Cannot assign ANSI string reference.");
}

std::string TQdbDataType::GetAnsiString(const TQdbDataValue&) const {
  RaiseDataError(u"Is not an ANSI string.");
}

std::string_view TQdbDataType::GetPAnsiChar(const TQdbDataValue&) const {
  RaiseDataError(u"Is not an ANSI string.");
}

void TQdbDataType::SetWideString(TQdbDataValue&, std::u16string_view) const {
  RaiseDataError(u"Cannot assign Unicode string.");
}

std::u16string TQdbDataType::GetWideString(const TQdbDataValue&) const {
  RaiseDataError(u"Is not a wide string.");
}

void TQdbDataType::SetObject(TQdbDataValue&, TQplObject*) const {
  RaiseDataError(u"Cannot assign object.");
}

TQplObject* TQdbDataType::GetObject(const TQdbDataValue&) const {
  RaiseDataError(u"Is not a class.");
}

void TQdbDataType::SetBytes(TQdbDataValue&, std::span<const uint8_t>,
                            std::span<const uint8_t>) const {
  RaiseDataError(u"Cannot assign bytes.");
}

std::span<const uint8_t> TQdbDataType::GetBytes(const TQdbDataValue&) const {
  RaiseDataError(u"Is not a binary.");
}

// Only the same column type is comparable by default. A type that widens this must also override
// CompareTo, whose base version raises an error.
bool TQdbDataType::CanCompareTo(const TQdbDataType* OtherType) const {
  return OtherType->FColumnType == FColumnType;
}

int TQdbDataType::CompareTo(const TQdbDataValue&, const TQdbDataValue&, const TQdbDataType*,
                            TStrCmpOptions) const {
  RaiseDataError(u"Cannot compare these types");
}

bool TQdbDataType::CanConvertTo(const TQdbDataType* OtherType, bool Explicitly) const {
  // Nothing converts to the type of the null literal, not even that type itself by this test.
  if (OtherType->FColumnType == ctNull) return false;
  if (OtherType->FColumnType == FColumnType) return true;
  // Turning a value into text has to be asked for explicitly; an implicit conversion reaches only
  // the same column type.
  return Explicitly && IsStringColumnType(OtherType->FColumnType);
}

bool TQdbDataType::CanConvertFrom(const TQdbDataType* OtherType, bool Explicitly) const {
  // The null literal converts implicitly, but only to a nullable type.
  if (OtherType->FColumnType == ctNull) return FNullable;
  if (OtherType->FColumnType == FColumnType) return true;
  return Explicitly && IsStringColumnType(OtherType->FColumnType);
}

// Does not check whether the conversion is allowed; the static Convert does that before it calls
// this.
void TQdbDataType::ConvertTo(const TQdbDataValue& Value, TQdbDataValue& OtherValue,
                             const TQdbDataType* OtherType) const {
  // Nulls are settled first, so the branches below read only real values. A target that does not
  // accept null gets its default value.
  if (IsEmpty(Value) || Value.ColumnType == ctNull || IsNull(Value)) {
    OtherType->SetNullOrDefault(OtherValue);
  } else if (OtherType->FColumnType == FColumnType) {
    OtherType->Assign(OtherValue, Value, this);
  } else if (IsStringColumnType(OtherType->FColumnType)) {
    // The text comes from ConvertToString, which raises an error unless the type overrides it.
    OtherType->SetWideString(OtherValue, ConvertToString(Value));
  } else {
    RaiseMismatch(this, OtherType);
  }
}

void TQdbDataType::ConvertFrom(TQdbDataValue& Value, const TQdbDataValue& OtherValue,
                               const TQdbDataType* OtherType) const {
  // The same order as in ConvertTo, but here the target type does the work and reads the source
  // through OtherType.
  if (IsEmpty(OtherValue) || OtherValue.ColumnType == ctNull || OtherType->IsNull(OtherValue)) {
    ConvertNull(Value);
  } else if (OtherType->FColumnType == FColumnType) {
    Assign(Value, OtherValue, OtherType);
  } else if (IsIntegerColumnType(OtherType->FColumnType)) {
    // Any integer type is accepted as a source here. A type without its own SetInteger raises an
    // error at this point.
    SetInteger(Value, OtherType->GetInteger(OtherValue));
  } else if (IsStringColumnType(OtherType->FColumnType)) {
    ConvertFromString(Value, OtherType->GetWideString(OtherValue));
  } else {
    RaiseMismatch(OtherType, this);
  }
}

std::u16string TQdbDataType::ConvertToString(const TQdbDataValue&) const {
  RaiseEngineError(TQdbEngineCode::UnknownError, u"Cannot convert to string");
}

void TQdbDataType::ConvertFromString(TQdbDataValue&, std::u16string_view) const {
  RaiseEngineError(TQdbEngineCode::TypeMismatch, u"String->" + GetQplName());
}

// Null means that this type knows no common type; the static GetSuperType then asks the other one.
const TQdbDataType* TQdbDataType::GetSuperType(const TQdbDataType*) const { return nullptr; }

const TQdbDataType* TQdbDataType::GetResultDataType(TQdbDataUnaryOperator) const {
  return nullptr;
}

const TQdbDataType* TQdbDataType::GetResultDataTypeWith(TQdbDataBinaryOperator,
                                                        const TQdbDataType*,
                                                        const TQdbDataType*) const {
  // Null means that this type does not handle the operation. Calculate relies on that answer, so a
  // type that overrides CalculateWith must override this as well.
  return nullptr;
}

void TQdbDataType::CalculateWith(TQdbDataBinaryOperator, const TQdbDataValue&,
                                 const TQdbDataValue&, TQdbDataValue&, const TQdbDataType*,
                                 const TQdbDataType*, const TQdbDataType*) const {
  RaiseDataError(u"Cannot perform the operation on this data type.");
}

void TQdbDataType::CalculateWith(TQdbDataUnaryOperator, TQdbDataValue&, const TQdbDataValue&,
                                 const TQdbDataType*) const {
  RaiseDataError(u"Cannot perform the operation on this data type.");
}

// ----- TQdbDataType: lookups -----

const TQdbDataType* TQdbDataType::GetNullType(int16_t Level) {
  return Registry().FindOrAdd(
      [&](const TQdbDataType& t) { return t.FColumnType == ctNull && t.FLevel == Level; },
      [&] { return std::make_unique<TQdbNullType>(Level); });
}

// Looks up a type by column type, nullability and level alone, with default values for the other
// properties. The result is null for column types that need more than that or are not known.
const TQdbDataType* TQdbDataType::GetDataType(int16_t ColumnType, bool Nullable,
                                              int16_t Level) {
  switch (ColumnType) {
    case ctString:
    case ctEnum:
    case ctWideString:
      // Strings need a length and enums need their items, so they have lookups of their own.
      return nullptr;
    case ctDate:
    case ctTime:
    case ctDateTime:
      return GetDateTimeType(ColumnType, Nullable, 4, Level);
    case ctMemo:
    case ctWideMemo:
      // A memo has no length limit, so no length needs to be given; the collation name is left
      // empty.
      return GetStringType(ColumnType, Nullable, 0, u"", Level);
    case ctBlob:
      return GetBinaryType(ColumnType, Nullable, 0, Level);
    case ctNull:
      return GetNullType(Level);
    default:
      break;
  }
  auto make = [&]() -> std::unique_ptr<TQdbDataType> {
    switch (ColumnType) {
      case ctChar:
        return std::make_unique<TQdbCharType>(Nullable, Level);
      case ctInt16:
      case ctByte:
      case ctBoolean:
      case ctRecordId:
      case ctLink:
      case ctLongInt:
      case ctInt64:
        return std::make_unique<TQdbIntegerType>(ColumnType, Nullable, Level);
      case ctFloat:
        // Scale 2 must agree with the scale tested in the match below. If the two differed, each
        // lookup would miss and register another float type.
        return std::make_unique<TQdbFloatType>(ColumnType, Nullable, 2, Level);
      case ctRelation:
        return std::make_unique<TQdbRelationType>(Nullable, Level);
      case ctGuid:
        return std::make_unique<TQdbGuidType>(Nullable, Level);
      default:
        return nullptr;
    }
  };
  // Float types differ by their scale: the plain lookup finds the default scale. Every type
  // of the float column type is a TQdbFloatType (made here or by GetFloatType).
  return Registry().FindOrAdd(
      [&](const TQdbDataType& t) {
        return SameBase(t, ColumnType, Nullable, Level) &&
               (ColumnType != ctFloat || static_cast<const TQdbFloatType&>(t).Scale() == 2);
      },
      make);
}

const TQdbDataType* TQdbDataType::GetDataType(int16_t ColumnType, bool Nullable, int Size,
                                              int16_t Level) {
  // Size matters only for the two string types with a length; for the others it is ignored.
  if (ColumnType == ctString || ColumnType == ctWideString)
    return TQdbStringType::GetFieldType(ColumnType, Nullable, Size, u"", Level);
  return GetDataType(ColumnType, Nullable, Level);
}

const TQdbFloatType* TQdbDataType::GetFloatType(int16_t ColumnType, bool Nullable,
                                                int16_t Scale, int16_t Level) {
  if (ColumnType != ctFloat) return nullptr;
  return static_cast<const TQdbFloatType*>(Registry().FindOrAdd(
      [&](const TQdbDataType& t) {
        // The scale is read only after the base test, because the cast is valid only for float
        // types.
        if (!SameBase(t, ColumnType, Nullable, Level)) return false;
        return static_cast<const TQdbFloatType&>(t).Scale() == Scale;
      },
      [&] { return std::make_unique<TQdbFloatType>(ColumnType, Nullable, Scale, Level); }));
}

const TQdbEnumType* TQdbDataType::GetEnumType(bool Nullable, bool Flags,
                                              const std::vector<TQdbEnumItem>& EnumItems,
                                              int16_t Level) {
  return static_cast<const TQdbEnumType*>(Registry().FindOrAdd(
      [&](const TQdbDataType& t) {
        if (!SameBase(t, ctEnum, Nullable, Level)) return false;
        const auto& e = static_cast<const TQdbEnumType&>(t);
        // Two enum types are the same only if their items match as well, so each distinct item
        // list gets its own type object.
        return e.Flags() == Flags && e.HasItems(EnumItems);
      },
      [&] { return std::make_unique<TQdbEnumType>(Nullable, Flags, EnumItems, Level); }));
}

const TQdbEnumType* TQdbDataType::GetEnumType(bool Nullable, bool /*Flags*/,
                                              std::u16string_view EnumNames,
                                              char16_t Separator, char16_t Quote,
                                              int16_t Level) {
  std::vector<TQdbEnumItem> items;
  int32_t value = 0;
  for (auto& name : TQdbEnumType::CalcEnumNames(EnumNames, Separator, Quote))
    items.push_back(TQdbEnumItem{std::move(name), ++value});
  return GetEnumType(Nullable, false, items, Level);
}

const TQdbDateTimeType* TQdbDataType::GetDateTimeType(int16_t ColumnType, bool Nullable,
                                                      int16_t Precision, bool HasNullByte,
                                                      int16_t Level) {
  if (ColumnType != ctDate && ColumnType != ctTime && ColumnType != ctDateTime) return nullptr;
  // Time precisions run from 1 to 4; a Time column reads any other as 2 and sizes its field
  // so, and the type must read the same field.
  if (ColumnType == ctTime && (Precision < 1 || Precision > 4)) Precision = 2;
  return static_cast<const TQdbDateTimeType*>(Registry().FindOrAdd(
      [&](const TQdbDataType& t) {
        if (!SameBase(t, ColumnType, Nullable, Level)) return false;
        const auto& d = static_cast<const TQdbDateTimeType&>(t);
        // Precision and the indicator byte both affect how the field is read, so types that differ
        // in either one must stay separate.
        return d.Precision() == Precision && d.GetHasNullByte() == HasNullByte;
      },
      [&] {
        return std::make_unique<TQdbDateTimeType>(ColumnType, Nullable, Precision, HasNullByte,
                                                  Level);
      }));
}

const TQdbDateTimeType* TQdbDataType::GetDateTimeType(int16_t ColumnType, bool Nullable,
                                                      int16_t Precision, int16_t Level) {
  // Without an explicit choice, only a nullable Time type gets an indicator byte; Date and
  // DateTime types do not.
  return GetDateTimeType(ColumnType, Nullable, Precision, Nullable && ColumnType == ctTime,
                         Level);
}

const TQdbStringType* TQdbDataType::GetStringType(int16_t ColumnType, bool Nullable,
                                                  int32_t MaxLength,
                                                  std::u16string_view CollationName,
                                                  int16_t Level, bool OneByteField) {
  if (!IsStringColumnType(ColumnType)) return nullptr;
  const bool unlimited = ColumnType == ctMemo || ColumnType == ctWideMemo;
  // Memo types and a length of 0 both mean unlimited, so requests that differ only in this way
  // find the same type.
  const int32_t length = unlimited || MaxLength == 0 ? TQdbStringType::kUnlimited : MaxLength;
  // The flag counts only for an ANSI string of length 1. Elsewhere it is dropped before the
  // lookup, so it cannot split equal types in two.
  const bool oneByte = OneByteField && ColumnType == ctString && length == 1;
  return static_cast<const TQdbStringType*>(Registry().FindOrAdd(
      [&](const TQdbDataType& t) {
        if (!SameBase(t, ColumnType, Nullable, Level)) return false;
        const auto& s = static_cast<const TQdbStringType&>(t);
        return s.MaxLength() == length && s.OneByteField() == oneByte &&
               s.CollationName() == CollationName;
      },
      [&]() -> std::unique_ptr<TQdbDataType> {
        // The constructors receive MaxLength as passed, while the match compares the adjusted
        // length. MaxLength() of the new type must therefore report kUnlimited for 0 and for
        // memos, or later lookups would not find it.
        if (IsWideStringColumnType(ColumnType))
          return std::make_unique<TQdbWideStringType>(ColumnType, Nullable, MaxLength,
                                                       CollationName, Level);
        return std::make_unique<TQdbAnsiStringType>(ColumnType, Nullable, MaxLength,
                                                    CollationName, Level, oneByte);
      }));
}

// Rounds the length up in coarse steps, so computed string lengths lead to few distinct types in
// the registry. The result can hold at least the requested length up to 10000.
const TQdbStringType* TQdbDataType::GetApproxStringType(int16_t ColumnType, bool Nullable,
                                                        int32_t MaxLength,
                                                        std::u16string_view CollationName,
                                                        int16_t Level) {
  // Integer division does the rounding: 37 in steps of 10 gives 46 / 10 * 10 = 40, and 40 stays
  // 40.
  auto roundUp = [](int32_t n, int32_t step) { return (n + step - 1) / step * step; };
  int32_t length;
  // The step grows with the length: 7 becomes 10, 37 becomes 40, 250 becomes 300 and 1001 becomes
  // 2000. Above 10000 the largest length of the string kind is used.
  if (MaxLength <= 10)
    length = 10;
  else if (MaxLength <= 100)
    length = roundUp(MaxLength, 10);
  else if (MaxLength <= 1000)
    length = roundUp(MaxLength, 100);
  else if (MaxLength <= 10000)
    length = roundUp(MaxLength, 1000);
  else
    length = ColumnType == ctString ? TQdbStringType::kMaxAnsiLength
                                     : TQdbStringType::kMaxWideLength;
  return GetStringType(ColumnType, Nullable, length, CollationName, Level);
}

const TQdbBinaryType* TQdbDataType::GetBinaryType(int16_t ColumnType, bool Nullable,
                                                  int32_t MaxSize, int16_t Level) {
  if (ColumnType != ctBlob) return nullptr;
  return static_cast<const TQdbBinaryType*>(Registry().FindOrAdd(
      [&](const TQdbDataType& t) { return SameBase(t, ColumnType, Nullable, Level); },
      [&] { return std::make_unique<TQdbBinaryType>(ColumnType, Nullable, MaxSize, Level); }));
}

// Turns an unlimited string type, such as a memo, into the plain string type of the same width,
// nullability, collation and level. Other types come back unchanged.
const TQdbDataType* TQdbDataType::GetVariableType(const TQdbDataType* DataType) {
  const auto* s = dynamic_cast<const TQdbStringType*>(DataType);
  if (s == nullptr || !s->IsUnlimited()) return DataType;
  // Length 0 makes the new type unlimited too, so no text is cut.
  return GetStringType(s->IsWide() ? ctWideString : ctString, s->Nullable(), 0,
                       s->CollationName(), s->Level());
}

// Maps a column type to the type used for it at level 6. Column types not listed give null, so the
// caller has to test the result.
const TQdbDataType* TQdbDataType::GetQarnuPLDataType(int16_t ColumnType) {
  switch (ColumnType) {
    case ctString:
    case ctWideString:
      return GetStringType(ColumnType, true, TQdbStringType::kMaxWideLength, u"", 6);
    case ctInt16:
    case ctByte:
    case ctLongInt:
    case ctInt64:
      // The integer widths are merged into one 64-bit type. Boolean is not among them and keeps
      // its own type below.
      return GetDataType(ctInt64, true, 6);
    case ctFloat:
    case ctBoolean:
    case ctDate:
    case ctBlob:
    case ctTime:
    case ctDateTime:
      return GetDataType(ColumnType, true, 6);
    case ctEnum:
      // Enums are handled by number, as a byte. This is the one result that does not accept null.
      return GetDataType(ctByte, false, 6);
    default:
      return nullptr;
  }
}

// ----- TQdbDataType: combining types -----

bool TQdbDataType::CanConvert(const TQdbDataType* FromType, const TQdbDataType* ToType,
                              bool Explicitly) {
  // Either side may know the conversion: the source through CanConvertTo or the target through
  // CanConvertFrom.
  return FromType->CanConvertTo(ToType, Explicitly) ||
         ToType->CanConvertFrom(FromType, Explicitly);
}

void TQdbDataType::Convert(const TQdbDataValue& FromValue, TQdbDataValue& ToValue,
                           const TQdbDataType* FromType, const TQdbDataType* ToType,
                           bool Explicitly) {
  // The source type is asked first, so when both sides could convert, its ConvertTo decides the
  // result.
  if (FromType->CanConvertTo(ToType, Explicitly))
    FromType->ConvertTo(FromValue, ToValue, ToType);
  else if (ToType->CanConvertFrom(FromType, Explicitly))
    ToType->ConvertFrom(ToValue, FromValue, FromType);
  else
    RaiseTypeMismatch(FromType->GetQplName(), ToType->GetQplName());
}

// Converts a value in place by way of a temporary, since the source must stay readable while the
// target is written.
void TQdbDataType::Convert(TQdbDataValue& Value, const TQdbDataType* FromType,
                           const TQdbDataType* ToType, bool Explicitly) {
  TQdbDataValue converted;
  // If the conversion raises an error, Value has not been touched yet.
  Convert(Value, converted, FromType, ToType, Explicitly);
  // The old content must go before the copy. If Value were still a reference, Claim would keep it
  // and the converted value would be written over the bytes of the old field.
  FromType->DoneValue(Value);
  ToType->CopyTo(converted, Value);
  ToType->DoneValue(converted);
}

bool TQdbDataType::CanCompare(const TQdbDataType* DataType1, const TQdbDataType* DataType2) {
  return DataType1->CanCompareTo(DataType2) || DataType2->CanCompareTo(DataType1);
}

int TQdbDataType::Compare(const TQdbDataValue& Value1, const TQdbDataValue& Value2,
                          const TQdbDataType* DataType1, const TQdbDataType* DataType2,
                          TStrCmpOptions Options) {
  if (DataType1->CanCompareTo(DataType2))
    return DataType1->CompareTo(Value1, Value2, DataType2, Options);
  // The second type compares with the operands swapped, so the answer has to be turned round
  // below. This path is also taken when neither type can compare; the base CompareTo then raises
  // an error.
  const int mirrored = DataType2->CompareTo(Value2, Value1, DataType1, Options);
  // Less and greater change places; cmpEqual and cmpNull mean the same in both directions and pass
  // through.
  return mirrored == cmpLess ? cmpGreater : mirrored == cmpGreater ? cmpLess : mirrored;
}

const TQdbDataType* TQdbDataType::GetSuperType(const TQdbDataType* DataType1,
                                               const TQdbDataType* DataType2) {
  // The null literal adopts the other type, made nullable so that it can hold the null. This comes
  // first because TQdbNullType::GetSuperType answers only for another null type.
  if (DataType1->FColumnType == ctNull) return DataType2->GetNullableType(true);
  if (DataType2->FColumnType == ctNull) return DataType1->GetNullableType(true);
  // The first type's answer wins, so for some pairs the order of the operands can decide which
  // type is returned.
  if (const TQdbDataType* super = DataType1->GetSuperType(DataType2)) return super;
  return DataType2->GetSuperType(DataType1);
}

const TQdbDataType* TQdbDataType::GetResultDataType(TQdbDataBinaryOperator Op,
                                                    const TQdbDataType* DataType1,
                                                    const TQdbDataType* DataType2) {
  if (const TQdbDataType* result = DataType1->GetResultDataTypeWith(Op, DataType1, DataType2))
    return result;
  // The operands keep their order even though the second type is asked, so that an operation such
  // as subtraction is not reversed. The type has to work out which side it is on.
  return DataType2->GetResultDataTypeWith(Op, DataType1, DataType2);
}

void TQdbDataType::Calculate(TQdbDataBinaryOperator Op, const TQdbDataValue& Value1,
                             const TQdbDataValue& Value2, TQdbDataValue& Result,
                             const TQdbDataType* DataType1, const TQdbDataType* DataType2,
                             const TQdbDataType* ResultType) {
  // Picks the type by the same test and in the same order as GetResultDataType, so the calculation
  // is done by the type that announced the result.
  if (DataType1->GetResultDataTypeWith(Op, DataType1, DataType2) != nullptr)
    DataType1->CalculateWith(Op, Value1, Value2, Result, DataType1, DataType2, ResultType);
  else if (DataType2->GetResultDataTypeWith(Op, DataType1, DataType2) != nullptr)
    DataType2->CalculateWith(Op, Value1, Value2, Result, DataType1, DataType2, ResultType);
  else
    RaiseDataError(u"Cannot perform this operation on these data types.");
}

// ----- TQdbNullType -----

TQdbNullType::TQdbNullType(int16_t Level) : TQdbDataType(ctNull, true, Level) {}

bool TQdbNullType::IsValueOfType(const TQdbDataValue& Value) const {
  // Compared without masking the reference bit, since a null value cannot be a reference.
  return Value.ColumnType == ctNull;
}

std::u16string TQdbNullType::GetSqlName() const { return u"<null type>"; }

std::u16string TQdbNullType::GetQplName() const { return u"<null type>"; }

void TQdbNullType::CopyTo(const TQdbDataValue&, TQdbDataValue& Other) const { SetNull(Other); }

void TQdbNullType::SetReference(TQdbDataValue&, uint8_t*) const {
  RaiseDataError(u"Null type cannot be a reference.");
}

void TQdbNullType::SetReference(TQdbDataValue&, TQdbDataValue&, const TQdbDataType*) const {
  RaiseDataError(u"Null type cannot be a reference.");
}

void TQdbNullType::Assign(TQdbDataValue& Value, const TQdbDataValue&,
                          const TQdbDataType*) const {
  // The source is ignored: whatever is assigned to this type becomes null.
  SetNull(Value);
}

void TQdbNullType::SetNull(TQdbDataValue& Value) const {
  // The whole record is replaced and Claim is not used, so a reference is dropped and the bytes it
  // pointed to stay as they were.
  Value = TQdbDataValue{};
  Value.ColumnType = ctNull;
  Value.Assigned = true;
}

const TQdbDataType* TQdbNullType::GetSuperType(const TQdbDataType* OtherType) const {
  // For other types it answers null and leaves the case to the static GetSuperType, which handles
  // the null literal before it gets here.
  return OtherType->ColumnType() == ctNull ? this : nullptr;
}

const TQdbDataType* TQdbNullType::GetResultDataType(TQdbDataUnaryOperator) const {
  return this;
}

const TQdbDataType* TQdbNullType::GetResultDataTypeWith(TQdbDataBinaryOperator,
                                                        const TQdbDataType*,
                                                        const TQdbDataType*) const {
  // Whatever the operator and the other operand, the result is again the null type, and
  // CalculateWith below sets a null to match.
  return this;
}

void TQdbNullType::CalculateWith(TQdbDataBinaryOperator, const TQdbDataValue&,
                                 const TQdbDataValue&, TQdbDataValue& Result,
                                 const TQdbDataType*, const TQdbDataType*,
                                 const TQdbDataType*) const {
  SetNull(Result);
}

void TQdbNullType::CalculateWith(TQdbDataUnaryOperator, TQdbDataValue& Value,
                                 const TQdbDataValue&, const TQdbDataType*) const {
  SetNull(Value);
}

// ----- TQdbNumericType -----

bool TQdbNumericType::GetHasNullByte() const {
  // Being nullable is not enough: the column type must also have an indicator at this level.
  return FNullable && TypeHasNullIndicator(FColumnType, FLevel);
}

const TQdbDataType* TQdbNumericType::GetSuperType(const TQdbDataType* OtherType) const {
  if (!IsNumericColumnType(OtherType->ColumnType())) return nullptr;
  // Only implicit conversions count. When both directions are possible the other type is chosen,
  // so this test has to come before the one for this type.
  if (CanConvert(this, OtherType, false)) return OtherType;
  if (CanConvert(OtherType, this, false)) return this;
  // Both are numeric, but neither converts to the other implicitly, so there is no common type
  // from this side.
  return nullptr;
}
