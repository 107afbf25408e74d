/*
 * Keeps the entries in a deque in which FStackTop separates those in use from the spare ones
 * behind them. Access by offset goes through IndexOf, which checks the range, and removal goes
 * through Release, which lets the type stored beside a value finish it.
 */
#include "engine/query/language/QplValueStack.h"

// Works from the top down, so a value referring to a lower entry goes before the data it refers
// to.
TQplValueStack::~TQplValueStack() {
  while (FStackTop > 0) Release(FValues[--FStackTop]);
}

void TQplValueStack::Reset() {
  while (FStackTop > 0) Release(FValues[--FStackTop]);
  // Also shrinks a stack that had grown; by now no entry is in use.
  FValues.resize(kInitialSize);
}

const TQdbDataType* TQplValueStack::EmptyType() {
  static const TQdbDataType* const type = TQdbDataType::GetDataType(ctGuid, false, 6);
  return type;
}

const TQdbDataType* TQplValueStack::IntegerType() {
  static const TQdbDataType* const type = TQdbDataType::GetQarnuPLDataType(ctInt64);
  return type;
}

size_t TQplValueStack::IndexOf(int Offset) const {
  // With three entries -1 gives index 2 and -3 gives index 0, while 0 and -4 raise.
  if (Offset >= 0 || Offset < -FStackTop) RaiseProgramDefect();
  return static_cast<size_t>(FStackTop + Offset);
}

void TQplValueStack::Release(TQplStackEntry& Entry) {
  if (Entry.DataType != nullptr)
    Entry.DataType->DoneValue(Entry.Value);
  else
    TQdbDataType::InitValue(Entry.Value);
  Entry.DataType = nullptr;
}

TQdbDataValue& TQplValueStack::Push(const TQdbDataType* DataType) {
  // Resizing a deque at its end leaves references to existing elements valid, which a vector would
  // not guarantee. The 101st push makes room for 130.
  if (FStackTop >= static_cast<int>(FValues.size())) FValues.resize(FValues.size() + kGrowth);
  TQplStackEntry& entry = FValues[FStackTop++];
  entry.DataType = DataType;
  TQdbDataType::InitValue(entry.Value);
  return entry.Value;
}

void TQplValueStack::PushEmpty() { Push(EmptyType()); }

void TQplValueStack::PushInteger(int64_t Value) {
  const TQdbDataType* type = IntegerType();
  type->SetInteger(Push(type), Value);
}

void TQplValueStack::PushObject(TQplObject* Object) {
  // An object without a class has no type to store, so it is treated like nil.
  if (Object == nullptr || Object->MyClass() == nullptr) return PushEmpty();
  const TQplLanguageClass* cls = Object->MyClass();
  cls->SetObject(Push(cls), Object);
}

void TQplValueStack::PushValueReference(const TQdbDataType* DataType, uint8_t* Data) {
  DataType->SetReference(Push(DataType), Data);
}

void TQplValueStack::PushValueReference(const TQdbDataType* DataType, TQdbDataValue& Value) {
  DataType->SetReference(Push(DataType), Value, DataType);
}

void TQplValueStack::Pop(int Count) {
  // Checked before the first release, so a refused pop changes nothing.
  if (Count < 0 || Count > FStackTop) RaiseProgramDefect();
  for (int i = 0; i < Count; ++i) Release(FValues[--FStackTop]);
}

void TQplValueStack::ClearStackItem(int Offset) {
  TQplStackEntry& entry = FValues[IndexOf(Offset)];
  if (entry.DataType != nullptr)
    entry.DataType->DoneValue(entry.Value);
  else
    TQdbDataType::InitValue(entry.Value);
}

const TQdbDataType* TQplValueStack::GetStackDataType(int Offset) const {
  return FValues[IndexOf(Offset)].DataType;
}

TQdbDataValue& TQplValueStack::GetStackDataValue(int Offset) {
  return FValues[IndexOf(Offset)].Value;
}

const TQdbDataValue& TQplValueStack::GetStackDataValue(int Offset) const {
  return FValues[IndexOf(Offset)].Value;
}

void TQplValueStack::SetStackDataType(int Offset, const TQdbDataType* DataType) {
  // The value is left as it is; it must suit the new type, which will later release it.
  FValues[IndexOf(Offset)].DataType = DataType;
}

TQdbDataValue& TQplValueStack::ReplaceEmptyStackItem(int Offset, const TQdbDataType* DataType) {
  TQplStackEntry& entry = FValues[IndexOf(Offset)];
  // The old value is not released here, so the entry must be empty or cleared beforehand.
  entry.DataType = DataType;
  return entry.Value;
}
