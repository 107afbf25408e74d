#pragma once
// The session's work stack: copies of byte blocks and strings, and the saved state of
// nested work (sorts, accessor positions). A string entry holds a 32-bit character count
// followed by the characters (ANSI bytes or UTF-16 code units, little-endian).
//
// Every pop checks its entry: popping an empty stack, popping a block into a size other
// than the entry's, or popping a string entry whose count does not match its bytes raises
// EInvalidOperation and leaves the stack unchanged.
#include <cstdint>
#include <string>
#include <vector>

// An opaque stack position (GetStackPosition / UnwindStack).
using TQdbStackPosition = size_t;

class TQdbStack {
public:
  TQdbStack() = default;
  TQdbStack(const TQdbStack&) = delete;
  TQdbStack& operator=(const TQdbStack&) = delete;

  void Push(const void* v, uint32_t size);
  void PushAnsiStr(const std::string& s);
  void PushStringW(const std::u16string& s);

  // Discards the top entry.
  void Pop();
  // Copies the top entry into v, which must be exactly the entry's size, and discards it.
  void Pop(void* v, uint32_t size);
  void PopString(std::string& s);
  void PopString(std::u16string& s);

  // The byte size of the top entry.
  uint32_t StackGetTopSize() const;
  TQdbStackPosition GetStackPosition() const { return entries_.size(); }
  // Discards entries until the stack is back at position (or empty).
  void UnwindStack(TQdbStackPosition position);
  bool IsEmpty() const { return entries_.empty(); }

  // Typed convenience for trivially copyable values.
  template <class T>
  void PushValue(const T& value) { Push(&value, sizeof(T)); }
  template <class T>
  void PopValue(T& value) { Pop(&value, sizeof(T)); }

private:
  const std::vector<uint8_t>& Top() const;
  // The characters of a string entry after checking its count against its size.
  const uint8_t* StringChars(uint32_t charSize, uint32_t& count) const;

  std::vector<std::vector<uint8_t>> entries_;
};
