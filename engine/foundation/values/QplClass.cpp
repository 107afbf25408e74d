/*
 * Stores and reads object references for the language's class types, either in the value itself or
 * in the record field a reference value points at.
 */
#include "engine/foundation/values/QplClass.h"

#include <cstring>

TQplClass::TQplClass(std::u16string Name, int16_t Level)
    : TQdbDataType(ctObject, true, Level), FName(std::move(Name)) {}

void TQplClass::Assign(TQdbDataValue& Value, const TQdbDataValue& OtherValue,
                       const TQdbDataType* OtherType) const {
  if (AssignEmptyOrNull(Value, OtherValue, OtherType)) return;
  // Compares column types, not class names, so a reference of another class passes.
  if (OtherType->ColumnType() != ctObject) RaiseMismatch(OtherType, this);
  SetObject(Value, OtherType->GetObject(OtherValue));
}

void TQplClass::SetObject(TQdbDataValue& Value, TQplObject* Object) const {
  Claim(Value);
  if (IsReference(Value))
    std::memcpy(Value.DataPtr, &Object, sizeof Object);
  else
    Value.ObjectRef = Object;
}

TQplObject* TQplClass::GetObject(const TQdbDataValue& Value) const {
  if (!IsReference(Value)) return Value.ObjectRef;
  TQplObject* object = nullptr;
  // Copied bytewise, as a field may start at an unaligned address.
  std::memcpy(&object, Value.DataPtr, sizeof object);
  return object;
}
