#include "engine/query/language/QdbSqlVariable.h"

#include "engine/foundation/support/EQdbEngine.h"
#include "engine/foundation/text/vnCollation.h"

TQdbSqlVariable::TQdbSqlVariable(std::u16string Name, const TQdbDataType* DataType)
    : FName(std::move(Name)), FDataType(DataType) {}

TQdbSqlVariable::~TQdbSqlVariable() { Clear(); }

int16_t TQdbSqlVariable::ColumnType() const {
  return FDataType != nullptr ? FDataType->ColumnType() : 157;
}

const TQdbDataType* TQdbSqlVariable::RequireType() const {
  if (FDataType == nullptr) throw EQdbEngine(TQdbEngineCode::TypeNotKnown, FName);
  return FDataType;
}

void TQdbSqlVariable::AssignValue(const TQdbSqlVariable& Other) {
  const TQdbDataType* type = RequireType();
  TQdbDataType::Convert(Other.FValue, FValue, Other.RequireType(), type, true);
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
  for (const auto& variable : FVariables)
    if (CompareTextBuiltIn(variable->Name(), Name) == 0) return variable.get();
  return nullptr;
}

std::unique_ptr<TQdbSqlVariableList> TQdbSqlVariableList::CreateCopy() const {
  auto copy = std::make_unique<TQdbSqlVariableList>();
  for (const auto& variable : FVariables) copy->AddVariable(variable->Clone());
  return copy;
}
