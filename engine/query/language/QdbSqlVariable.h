#pragma once
// Named, typed values: the parameters of SQL statements and of expression evaluation.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/values/QdbData.h"

class TQdbSqlVariable {
public:
  TQdbSqlVariable(std::u16string Name, const TQdbDataType* DataType);
  ~TQdbSqlVariable();
  TQdbSqlVariable(const TQdbSqlVariable&) = delete;
  TQdbSqlVariable& operator=(const TQdbSqlVariable&) = delete;

  const std::u16string& Name() const { return FName; }
  // Whether the name is of characters below 0x80 only: such names match cheaply.
  bool HasAsciiName() const { return FAsciiName; }
  const TQdbDataType* DataType() const { return FDataType; }
  const TQdbDataValue& Value() const { return FValue; }
  // The type's column type; 157 when the variable has no type.
  int16_t ColumnType() const;

  // This value := the other variable's value converted to this type. A variable without a
  // type raises EQdbEngine 144 wherever a value passes through its type.
  void AssignValue(const TQdbSqlVariable& Other);
  // Value := this value (typed by DataType()).
  void GetValue(TQdbDataValue& Value) const;
  // Value := this value converted to DataType.
  void GetValueAs(TQdbDataValue& Value, const TQdbDataType* DataType) const;
  // This value := Value of DataType, through this variable's type.
  void SetValue(const TQdbDataValue& Value, const TQdbDataType* DataType);
  // Releases the value, then takes the type.
  void SetDataType(const TQdbDataType* DataType);
  void SetNull();
  // Releases the value.
  void Clear();
  // Name and type, no value.
  std::unique_ptr<TQdbSqlVariable> Clone() const;

private:
  const TQdbDataType* RequireType() const;
  // Whether Value of DataType becomes this value by a copy of its image (see the .cpp).
  bool TakesAsIs(const TQdbDataValue& Value, const TQdbDataType* DataType) const;
  // This value := Value, a value TakesAsIs admits (its object reference is null).
  void TakeNumberImage(const TQdbDataValue& Value);

  std::u16string FName;
  bool FAsciiName;
  const TQdbDataType* FDataType;
  TQdbDataValue FValue;
};

class TQdbSqlVariableList {
public:
  // Takes the variable over; answers its index.
  int AddVariable(std::unique_ptr<TQdbSqlVariable> Variable);
  int Count() const { return static_cast<int>(FVariables.size()); }
  // nullptr for an index outside the list.
  TQdbSqlVariable* GetVariable(int Index) const;
  // By name (CompareTextBuiltIn: case, accents and ligatures ignored); nullptr when missing.
  TQdbSqlVariable* FindVariable(std::u16string_view Name) const;
  // Clones of all variables (names and types).
  std::unique_ptr<TQdbSqlVariableList> CreateCopy() const;

private:
  std::vector<std::unique_ptr<TQdbSqlVariable>> FVariables;
};
