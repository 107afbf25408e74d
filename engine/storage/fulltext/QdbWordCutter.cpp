/*
 * Cuts text into words with a four-state scanner that takes one UTF-16 unit at a time. Characters
 * from the text and from decoded entities pass the same word-character test and gather in word_
 * until EndWord hands the word over. DecodeHtmlEntity tries the forms in turn: number, ligature,
 * letter with suffix, fixed name. Between two Scan calls only an open tag is remembered.
 */
#include "engine/storage/fulltext/QdbWordCutter.h"

#include <array>
#include <utility>

namespace {

// Not a word character unless the index names it as an extra one, so an unknown entity normally
// ends the word.
constexpr char16_t kUnknown = u'?';

// The accented forms of the vowels A E I O U a e i o u.
constexpr std::u16string_view kVowels = u"AEIOUaeiou";
// Each string follows the order of kVowels, since a vowel's index there selects its accented form
// here.
constexpr std::u16string_view kAcute = u"\u00C1\u00C9\u00CD\u00D3\u00DA\u00E1\u00E9\u00ED\u00F3\u00FA";
constexpr std::u16string_view kGrave = u"\u00C0\u00C8\u00CC\u00D2\u00D9\u00E0\u00E8\u00EC\u00F2\u00F9";
constexpr std::u16string_view kCirc = u"\u00C2\u00CA\u00CE\u00D4\u00DB\u00E2\u00EA\u00EE\u00F4\u00FB";

// The character at an index of letters becomes the one at the same index of results, so both need
// the same length.
struct TLetterForm {
  std::u16string_view suffix;
  std::u16string_view letters;
  std::u16string_view results;
};
constexpr std::array<TLetterForm, 7> kLetterForms{{
    {u"uml", u"AOUaou", u"\u00C4\u00D6\u00DC\u00E4\u00F6\u00FC"},
    {u"ring", u"Aa", u"\u00C5\u00E5"},
    {u"slash", u"Oco", u"\u00D8\u00A2\u00F8"},
    {u"tilde", u"Nn", u"\u00D1\u00F1"},
    {u"acute", kVowels, kAcute},
    {u"grave", kVowels, kGrave},
    {u"circ", kVowels, kCirc},
}};

constexpr std::array<std::pair<std::u16string_view, char16_t>, 8> kNamed{{
    {u"copy", 169}, {u"amp", 38}, {u"quot", 34}, {u"lt", 60},
    {u"gt", 62}, {u"reg", 174}, {u"trade", 8482}, {u"nbsp", 32},
}};

char16_t DecodeNumber(std::u16string_view digits) {
  if (digits.empty()) return kUnknown;
  uint32_t code = 0;
  for (char16_t c : digits) {
    if (c < u'0' || c > u'9') return kUnknown;
    // code is at most 65535 here, so the result is at most 655359 and cannot overflow, however
    // many digits follow.
    code = code * 10 + uint32_t(c - u'0');
    // Codes beyond one UTF-16 unit do not fit a character of the word.
    if (code > 0xFFFF) return kUnknown;
  }
  return char16_t(code);
}

char16_t DecodeLigature(std::u16string_view letters) {
  if (letters == u"AE") return u'\u00C6';
  if (letters == u"ae") return u'\u00E6';
  if (letters == u"sz") return u'\u00DF';
  const char16_t first = letters[0];
  return first == u'A' || first == u'a' || first == u's' ? 0 : first;
}

}  // namespace

bool IsFullTextWordChar(char16_t c, std::u16string_view extendedChars) {
  // Above 255 nothing is sorted out: even a dash such as U+2014 counts as a word character.
  if (c > 255 || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z')) return true;
  switch (c) {
    case 138: case 140: case 154: case 156: case 159: case 181:
      return true;
    default:
      break;
  }
  // The gaps at 215 and 247 are the multiplication and division signs.
  if ((c >= 192 && c <= 214) || (c >= 216 && c <= 246) || c >= 248) return true;
  return extendedChars.find(c) != std::u16string_view::npos;
}

char16_t DecodeHtmlEntity(std::u16string_view name) {
  if (!name.empty() && name[0] == u'#') return DecodeNumber(name.substr(1));
  if (name.size() == 5 && name.substr(2) == u"lig") return DecodeLigature(name.substr(0, 2));
  for (const TLetterForm& form : kLetterForms) {
    // The size test leaves exactly one letter before the suffix, so name[0] exists below.
    if (name.size() != form.suffix.size() + 1 || name.substr(1) != form.suffix) continue;
    const size_t at = form.letters.find(name[0]);
    return at == std::u16string_view::npos ? name[0] : form.results[at];
  }
  for (const auto& [entity, code] : kNamed)
    if (name == entity) return code;
  return kUnknown;
}

TWordCutter::TWordCutter(std::u16string extendedChars, bool html)
    : extendedChars_(std::move(extendedChars)), html_(html) {}

void TWordCutter::EndWord(const TAddWord& addWord) {
  // Runs of separators call this repeatedly; the check keeps empty words from addWord.
  if (!word_.empty()) addWord(word_);
  word_.clear();
}

void TWordCutter::Scan(std::u16string_view text, const TAddWord& addWord) {
  for (char16_t c : text) {
    switch (state_) {
      case TState::Skip:
      case TState::Read:
        if (IsWordChar(c)) {
          word_ += c;
          state_ = TState::Read;
        } else if (html_ && c == u'&') {
          // word_ is left as it is, so that "M&auml;rchen" goes on after the entity as one word.
          entity_.clear();
          state_ = TState::Entity;
        } else {
          EndWord(addWord);
          state_ = html_ && c == u'<' ? TState::Html : TState::Skip;
        }
        break;
      case TState::Html:
        if (c == u'>') state_ = TState::Skip;
        break;
      case TState::Entity:
        if (c == u';') {
          const char16_t decoded = DecodeHtmlEntity(entity_);
          if (IsWordChar(decoded)) {
            word_ += decoded;
            state_ = TState::Read;
          } else {
            EndWord(addWord);
            state_ = TState::Skip;
          }
        } else if (IsWordChar(c) || c == u'#' || (c >= u'0' && c <= u'9')) {
          entity_ += c;
        }
        break;
    }
  }
  // An entity still open here is dropped and the word before it is kept: "caf&eacute" without ";"
  // gives "caf".
  EndWord(addWord);
  if (state_ != TState::Html) state_ = TState::Skip;
}
