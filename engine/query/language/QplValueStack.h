#pragma once
// The operand stack of the p-code machine: values with their types, addressed by a negative
// offset from the top (-1 is the top). Entries keep their addresses while the stack grows,
// so a value may refer to another entry's data. An offset or a pop beyond the entries in
// use raises "Program is defect".
#include <cstdint>
#include <deque>

#include "engine/query/language/QplBase.h"

class TQplValueStack {
public:
  TQplValueStack() { Reset(); }
  TQplValueStack(const TQplValueStack&) = delete;
  TQplValueStack& operator=(const TQplValueStack&) = delete;
  ~TQplValueStack();

  // Number of entries in use.
  int Height() const { return FStackTop; }
  // Releases every entry; room for 100 entries.
  void Reset();

  // A new top entry of that type with a cleared value, for the caller to fill.
  TQdbDataValue& Push(const TQdbDataType* DataType);
  // The language's empty value (column type 21, level 6, not nullable).
  void PushEmpty();
  // A 64-bit integer of the language's integer type.
  void PushInteger(int64_t Value);
  // A reference to the object typed by its class; a nil object pushes the empty value.
  void PushObject(TQplObject* Object);
  // A value referring to data held elsewhere (which must outlive the entry).
  void PushValueReference(const TQdbDataType* DataType, uint8_t* Data);
  void PushValueReference(const TQdbDataType* DataType, TQdbDataValue& Value);
  // Releases and removes Count entries.
  void Pop(int Count = 1);
  // Releases the value at Offset; the entry stays.
  void ClearStackItem(int Offset);

  const TQdbDataType* GetStackDataType(int Offset) const;
  TQdbDataValue& GetStackDataValue(int Offset);
  const TQdbDataValue& GetStackDataValue(int Offset) const;
  void SetStackDataType(int Offset, const TQdbDataType* DataType);
  // Gives the entry at Offset that type and answers its value for filling.
  TQdbDataValue& ReplaceEmptyStackItem(int Offset, const TQdbDataType* DataType);

  // The language's empty-value type and integer type.
  static const TQdbDataType* EmptyType();
  static const TQdbDataType* IntegerType();

private:
  struct TQplStackEntry {
    TQdbDataValue Value;
    const TQdbDataType* DataType = nullptr;
  };
  static constexpr int kGrowth = 30;
  static constexpr int kInitialSize = 100;

  size_t IndexOf(int Offset) const;
  void Release(TQplStackEntry& Entry);

  std::deque<TQplStackEntry> FValues;
  int FStackTop = 0;
};
