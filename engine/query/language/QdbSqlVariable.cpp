#include "engine/query/language/QdbSqlVariable.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/foundation/support/EQdbEngine.h"
#include "engine/foundation/text/vnCollation.h"
#include "engine/foundation/values/QdbColumnTypes.h"
#include "engine/foundation/values/QdbDataSupport.h"

TQdbSqlVariable::TQdbSqlVariable(std::u16string Name, const TQdbDataType* DataType)
    : FName(std::move(Name)), FAsciiName(IsAsciiTextW(FName)), FDataType(DataType) {}

TQdbSqlVariable::~TQdbSqlVariable() { Clear(); }

int16_t TQdbSqlVariable::ColumnType() const {
  return FDataType != nullptr ? FDataType->ColumnType() : 157;
}

const TQdbDataType* TQdbSqlVariable::RequireType() const {
  if (FDataType == nullptr) throw EQdbEngine(TQdbEngineCode::TypeNotKnown, FName);
  return FDataType;
}

namespace {

// The column types of plain whole numbers (not truth values, record ids or links).
bool IsPlainNumberColumnType(int16_t ColumnType) {
  return ColumnType == ctByte || ColumnType == ctInt16 || ColumnType == ctLongInt || ColumnType == ctInt64;
}

}  // namespace

bool TQdbSqlVariable::TakesAsIs(const TQdbDataValue& Value, const TQdbDataType* DataType) const {
  // A whole number of this very type, neither empty nor null, converts and assigns to itself
  // (the type reads the number and writes it back): its image is copied. A reference on either
  // side goes through the type, which reads or writes the field it refers to. (A direct value
  // of the type bears the type's column type, which no empty value, reference or null literal
  // does.)
  return DataType == FDataType && FDataType != nullptr && IsPlainNumberColumnType(FDataType->ColumnType()) &&
         Value.ColumnType == FDataType->ColumnType() && !TQdbDataType::IsReference(FValue) &&
         Value.ObjectRef == nullptr && FValue.ObjectRef == nullptr && !FDataType->IsNull(Value);
}

void TQdbSqlVariable::TakeNumberImage(const TQdbDataValue& Value) {
  // A whole number lives in the inline image: a parameter set for every execution copies
  // that alone while neither value owns bytes.
  if (!FValue.Buffer.empty() || !Value.Buffer.empty()) {
    FValue = Value;
    return;
  }
  FValue.ColumnType = Value.ColumnType;
  FValue.Assigned = Value.Assigned;
  // A copy of the image's fixed size: a few moves, no call.
  static_assert(sizeof FValue.Data == sizeof Value.Data);
  std::memcpy(FValue.Data, Value.Data, sizeof FValue.Data);
  FValue.DataPtr = Value.DataPtr;
  FValue.BlobLength = Value.BlobLength;
}

void TQdbSqlVariable::AssignValue(const TQdbSqlVariable& Other) {
  const TQdbDataType* type = RequireType();
  // A statement gives its parameters to its result so at every execution.
  if (TakesAsIs(Other.FValue, Other.FDataType)) {
    TakeNumberImage(Other.FValue);
    return;
  }
  const TQdbDataType* from = Other.RequireType();
  // A number goes over into a whole-number type only as the very number: one the type cannot
  // hold (a 64-bit number beyond it, a fraction) is refused, where the explicit conversion
  // below would wrap or round it into another number, which a comparison would then take
  // for a key it was never given.
  if (IsPlainNumberColumnType(type->ColumnType()) && !TQdbDataType::IsEmpty(Other.FValue) &&
      !from->IsNull(Other.FValue)) {
    if (IsPlainNumberColumnType(from->ColumnType())) {
      type->SetInteger(FValue, from->GetInteger(Other.FValue));
      return;
    }
    if (from->ColumnType() == ctFloat) {
      const double number = from->GetDouble(Other.FValue);
      // Beyond 2^63 no whole number of any type holds it.
      if (!(std::trunc(number) == number && std::fabs(number) < 9.2e18))
        RaiseTypeMismatch(u"\"" + from->ConvertToString(Other.FValue) + u"\"", type->GetSqlName());
      type->SetInteger(FValue, int64_t(number));
      return;
    }
  }
  TQdbDataType::Convert(Other.FValue, FValue, from, type, true);
}

void TQdbSqlVariable::GetValue(TQdbDataValue& Value) const {
  const TQdbDataType* type = RequireType();
  type->DoneValue(Value);
  type->Assign(Value, FValue, type);
}

void TQdbSqlVariable::GetValueAs(TQdbDataValue& Value, const TQdbDataType* DataType) const {
  DataType->DoneValue(Value);
  TQdbDataType::Convert(FValue, Value, RequireType(), DataType, true);
}

void TQdbSqlVariable::SetValue(const TQdbDataValue& Value, const TQdbDataType* DataType) {
  // A parameter set again for the next execution of its statement, mostly.
  if (TakesAsIs(Value, DataType)) {
    TakeNumberImage(Value);
    return;
  }
  RequireType()->Assign(FValue, Value, DataType);
}

void TQdbSqlVariable::SetDataType(const TQdbDataType* DataType) {
  Clear();
  FDataType = DataType;
}

void TQdbSqlVariable::SetNull() { RequireType()->SetNull(FValue); }

void TQdbSqlVariable::Clear() {
  if (FDataType != nullptr)
    FDataType->DoneValue(FValue);
  else
    TQdbDataType::InitValue(FValue);
}

std::unique_ptr<TQdbSqlVariable> TQdbSqlVariable::Clone() const {
  return std::make_unique<TQdbSqlVariable>(FName, FDataType);
}

int TQdbSqlVariableList::AddVariable(std::unique_ptr<TQdbSqlVariable> Variable) {
  FVariables.push_back(std::move(Variable));
  return Count() - 1;
}

TQdbSqlVariable* TQdbSqlVariableList::GetVariable(int Index) const {
  if (Index < 0 || Index >= Count()) return nullptr;
  return FVariables[static_cast<size_t>(Index)].get();
}

TQdbSqlVariable* TQdbSqlVariableList::FindVariable(std::u16string_view Name) const {
  // A statement's parameters are set by name before every execution: two plain names (the
  // usual case) compare by their length, then by their characters; any other pair by the
  // collation.
  const bool asciiName = IsAsciiTextW(Name);
  for (const auto& variable : FVariables)
    if (asciiName && variable->HasAsciiName()
            ? variable->Name().size() == Name.size() && SameAsciiTextBuiltIn(variable->Name(), Name)
            : CompareTextBuiltIn(variable->Name(), Name) == 0)
      return variable.get();
  return nullptr;
}

std::unique_ptr<TQdbSqlVariableList> TQdbSqlVariableList::CreateCopy() const {
  auto copy = std::make_unique<TQdbSqlVariableList>();
  for (const auto& variable : FVariables) copy->AddVariable(variable->Clone());
  return copy;
}
