/*
 * A last-in, first-out store of byte entries, each holding its own copy of the pushed data.
 * Strings carry a 4-byte little-endian character count before their characters, while plain values
 * are raw bytes. Callers must pop in reverse order with the matching size or string kind; the pops
 * check this before removing anything, so a refused pop leaves the stack as it was.
 */
#include "engine/foundation/support/QdbStack.h"

#include <cstring>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Unicode.h"

namespace {
std::u16string Num(uint64_t n) { return Utf8ToUtf16(std::to_string(n)); }

std::vector<uint8_t> CountedEntry(size_t count, size_t charSize) {
  // Keeps the count and the characters together within 32 bits, the range in which StackGetTopSize
  // reports sizes.
  if (count > UINT32_MAX / charSize - 4) throw EInvalidOperation(u"Stack: string too long");
  std::vector<uint8_t> entry(4 + count * charSize);
  for (int i = 0; i < 4; ++i) entry[i] = static_cast<uint8_t>(count >> (8 * i));
  return entry;
}
}  // namespace

void TQdbStack::Push(const void* v, uint32_t size) {
  const auto* bytes = static_cast<const uint8_t*>(v);
  entries_.emplace_back(bytes, bytes + size);
}

void TQdbStack::PushAnsiStr(const std::string& s) {
  std::vector<uint8_t> entry = CountedEntry(s.size(), 1);
  std::memcpy(entry.data() + 4, s.data(), s.size());
  entries_.push_back(std::move(entry));
}

void TQdbStack::PushStringW(const std::u16string& s) {
  std::vector<uint8_t> entry = CountedEntry(s.size(), 2);
  for (size_t i = 0; i < s.size(); ++i) {
    entry[4 + 2 * i] = static_cast<uint8_t>(s[i]);
    entry[5 + 2 * i] = static_cast<uint8_t>(s[i] >> 8);
  }
  entries_.push_back(std::move(entry));
}

const std::vector<uint8_t>& TQdbStack::Top() const {
  if (entries_.empty()) throw EInvalidOperation(u"Stack: pop from an empty stack");
  return entries_.back();
}

void TQdbStack::Pop() {
  // Called for its exception on an empty stack, where pop_back would be undefined.
  Top();
  entries_.pop_back();
}

void TQdbStack::Pop(void* v, uint32_t size) {
  const std::vector<uint8_t>& top = Top();
  if (top.size() != size)
    throw EInvalidOperation(u"Stack: entry has " + Num(top.size()) + u" bytes, " + Num(size) +
                            u" requested");
  if (size > 0) std::memcpy(v, top.data(), size);
  entries_.pop_back();
}

// Validates the top entry and returns a pointer into it, so callers copy the characters before
// popping. A wide string of two characters has 8 bytes: 2 * 2 matches 8 - 4, but reading it with
// charSize 1 gives 2 and throws.
const uint8_t* TQdbStack::StringChars(uint32_t charSize, uint32_t& count) const {
  const std::vector<uint8_t>& top = Top();
  if (top.size() < 4) throw EInvalidOperation(u"Stack: entry is not a string");
  count = top[0] | top[1] << 8 | top[2] << 16 | uint32_t{top[3]} << 24;
  // The 64-bit product cannot wrap, so a huge count in a non-string entry is not mistaken for a
  // match.
  if (uint64_t{count} * charSize != top.size() - 4)
    throw EInvalidOperation(u"Stack: entry is not a string of this kind");
  return top.data() + 4;
}

void TQdbStack::PopString(std::string& s) {
  uint32_t count = 0;
  const uint8_t* chars = StringChars(1, count);
  s.assign(reinterpret_cast<const char*>(chars), count);
  entries_.pop_back();
}

void TQdbStack::PopString(std::u16string& s) {
  uint32_t count = 0;
  const uint8_t* chars = StringChars(2, count);
  s.resize(count);
  for (uint32_t i = 0; i < count; ++i)
    s[i] = static_cast<char16_t>(chars[2 * i] | chars[2 * i + 1] << 8);
  entries_.pop_back();
}

uint32_t TQdbStack::StackGetTopSize() const { return static_cast<uint32_t>(Top().size()); }

void TQdbStack::UnwindStack(TQdbStackPosition position) {
  // Drops the entries above position; a position at or above the current depth changes nothing.
  // Entries are discarded as bytes, so whatever a stored pointer refers to is not freed.
  if (entries_.size() > position) entries_.resize(position);
}
