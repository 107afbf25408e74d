#include "engine/foundation/support/QdbMessages.h"

#include <array>
#include <mutex>

#include "engine/foundation/support/QdbEngineCodes.h"

namespace {

// Built once and never freed: errors are formatted from it during static destruction too
// (a session left open at exit whose close fails), after function-local statics made later
// than the table would have destroyed it.
std::array<std::u16string, kEngineMessageCount>& Slots() {
  static auto* const slots = new std::array<std::u16string, kEngineMessageCount>;
  return *slots;
}

struct EngineText {
  int16_t code;
  const char16_t* text;
};

constexpr EngineText kEngineTexts[] = {
#define QDB_ENGINE_TEXT(name, number, text) {number, text},
    QDB_ENGINE_CODES(QDB_ENGINE_TEXT)
#undef QDB_ENGINE_TEXT
};

}  // namespace

void SetEngineMessage(int16_t index, std::u16string_view text) {
  if (index < 1 || index > kEngineMessageCount) return;
  Slots()[index - 1] = text;
}

void InitEngineMessages() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (const EngineText& entry : kEngineTexts) SetEngineMessage(entry.code, entry.text);
  });
}

const std::u16string& EngineMessage(int code) {
  static const std::u16string* const empty = new std::u16string;  // never freed, as the table
  InitEngineMessages();
  if (code < 1 || code > kEngineMessageCount) return *empty;
  return Slots()[code - 1];
}
