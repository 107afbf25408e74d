/*
 * Checks that the names, numbers and texts of the engine code list agree. The list macro is
 * expanded into one array that two tests walk: one splits a name into words and looks for each in
 * the lowercased text, the other checks the order of the numbers and looks their texts up through
 * EngineMessage. A last test pins the sign rule that turns a code into a failure number.
 */
#include "engine/foundation/support/QdbEngineCodes.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/support/QdbMessages.h"
#include "platform/rtl/Unicode.h"

namespace {

struct NamedCode {
  std::string_view name;
  int16_t number;
  std::u16string_view text;
};

// Stringizing the name keeps the enumerator's spelling for the word check, and the array keeps the
// list's order, which the ascending check relies on.
constexpr NamedCode kCodes[] = {
#define QDB_NAMED_CODE(name, number, text) {#name, number, text},
    QDB_ENGINE_CODES(QDB_NAMED_CODE)
#undef QDB_NAMED_CODE
};

// Each capital starts a new word, so RecordNotFound gives "record", "not" and "found". The empty()
// test opens a first word for a name that starts in lower case, since back() needs one.
std::vector<std::string> NameWords(std::string_view name) {
  std::vector<std::string> words;
  for (char c : name) {
    if (std::isupper(static_cast<unsigned char>(c)) || words.empty()) words.emplace_back();
    words.back() += char(std::tolower(static_cast<unsigned char>(c)));
  }
  return words;
}

// Words of a name that a text spells otherwise: a negation, a limit or a symbol.
const std::map<std::string, std::vector<std::string>> kOtherSpellings = {
    {"invalid", {"valid", "ungültig"}},
    {"too", {"to large", "up to", "more", "exceed", "maximum"}},
    {"many", {"up to", "more", "exceed", "maximum"}},
    {"long", {"exceed"}},
    {"equals", {"'='"}},
    {"message", {"%s"}},
    {"table", {"tabelle"}},
};

// A word of a name belongs to its text when the text holds its first five letters (the whole
// word when shorter, so "Violated" fits "violates") or one of its other spellings.
bool TextHoldsWord(const std::string& text, const std::string& word) {
  if (text.find(word.substr(0, 5)) != std::string::npos) return true;
  const auto other = kOtherSpellings.find(word);
  if (other == kOtherSpellings.end()) return false;
  for (const std::string& spelling : other->second)
    if (text.find(spelling) != std::string::npos) return true;
  return false;
}

std::string LowerUtf8(std::u16string_view text) {
  std::string lower = Utf16ToUtf8(text);
  // Bytes are lowered one by one: in the default C locale only ASCII letters change, so the two
  // bytes of a "ü" stay intact. The cast is needed because tolower is undefined for most negative
  // values.
  for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

TEST(EngineCodes, EveryNameSaysWhatItsTextSays) {
  for (const NamedCode& code : kCodes) {
    const std::string text = LowerUtf8(code.text);
    for (const std::string& word : NameWords(code.name))
      EXPECT_TRUE(TextHoldsWord(text, word))
          << code.name << ": \"" << word << "\" is not in \"" << text << "\"";
  }
}

TEST(EngineCodes, NumbersAscendOnceEachWithinTheTableAndCarryTheirTexts) {
  // Starting at 0 makes the first number at least 1; the strict comparison then rejects a
  // duplicate as well as a step back.
  int16_t previous = 0;
  for (const NamedCode& code : kCodes) {
    EXPECT_GT(code.number, previous) << code.name;
    EXPECT_LE(code.number, kEngineMessageCount) << code.name;
    EXPECT_EQ(EngineMessage(code.number), code.text) << code.name;
    previous = code.number;
  }
}

TEST(EngineCodes, FailuresAreTheNegatedNumbers) {
  static_assert(EngineCodeNumber(TQdbEngineCode::RecordNotFound) == 19);
  static_assert(EngineFailure(TQdbEngineCode::RecordNotFound) == -19);
  static_assert(EngineFailure(TQdbEngineCode::NonCritical) == -9999);
  EXPECT_TRUE(IsEngineFailure(-19, TQdbEngineCode::RecordNotFound));
  EXPECT_TRUE(IsEngineFailure(int32_t{-19}, TQdbEngineCode::RecordNotFound));
  // The sign decides: 19 is the code's number, yet only -19 is its failure.
  EXPECT_FALSE(IsEngineFailure(19, TQdbEngineCode::RecordNotFound));
  EXPECT_FALSE(IsEngineFailure(-30, TQdbEngineCode::RecordNotFound));
}

}  // namespace
