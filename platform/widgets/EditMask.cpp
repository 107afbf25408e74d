/*
 * Turns a mask string into a row of places and then answers questions about a display that has one
 * character per place. The constructor does all the parsing; the other methods only read places_,
 * blank_ and saveLiterals_, so a mask never changes after it is built. DisplayFromText starts from
 * BlankDisplay and puts each character through Accepts and Convert, and TextFromDisplay goes the
 * opposite way. The character helpers at the top work on single UTF-16 units, without a locale.
 */
#include "platform/widgets/EditMask.h"

#include "platform/rtl/FormatSettings.h"

namespace {
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Letters: Latin letters with their accented forms (the Hungarian ones included).
bool IsLetter(char16_t c) {
  if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z')) return true;
  // The multiplication sign (0xD7) and the division sign (0xF7) lie among the accented letters and
  // are left out.
  return c >= 0xC0 && c < 0x250 && c != 0xD7 && c != 0xF7;
}

char16_t ToUpper(char16_t c) {
  if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 32);
  // 0xFF is left alone, since subtracting 32 would give 0xDF, a different letter.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 32);
  // Pairs in this block stand side by side: ő is 0x151 and becomes 0x150, Ő.
  if (c >= 0x100 && c < 0x180 && (c & 1) == 1) return static_cast<char16_t>(c - 1);
  return c;
}

char16_t ToLower(char16_t c) {
  if (c >= u'A' && c <= u'Z') return static_cast<char16_t>(c + 32);
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<char16_t>(c + 32);
  if (c >= 0x100 && c < 0x180 && (c & 1) == 0) return static_cast<char16_t>(c + 1);
  return c;
}

// The positions of the field separators ";" that are not escaped.
std::vector<size_t> FieldSeparators(std::u16string_view mask) {
  std::vector<size_t> seps;
  for (size_t i = 0; i < mask.size(); ++i) {
    // The character after a backslash is jumped over, so an escaped semicolon stays part of the
    // mask's characters.
    if (mask[i] == u'\\') {
      ++i;
      continue;
    }
    if (mask[i] == u';') seps.push_back(i);
  }
  return seps;
}
}  // namespace

TEditMask::TEditMask(std::u16string_view mask) {
  const std::vector<size_t> seps = FieldSeparators(mask);
  std::u16string_view chars = mask;
  if (!seps.empty()) {
    chars = mask.substr(0, seps[0]);
    // For "99-99;0;_" the separators are at 5 and 7, so one character, "0", is taken from index 6.
    // With a single separator the field runs to the end.
    const std::u16string_view save = mask.substr(seps[0] + 1, seps.size() > 1 ? seps[1] - seps[0] - 1 : std::u16string_view::npos);
    // Only a leading 0 turns saving off; an empty field keeps the default.
    saveLiterals_ = save.empty() || save[0] != u'0';
    // An empty third field, as in "99;1;", leaves the blank as "_".
    if (seps.size() > 1 && seps[1] + 1 < mask.size()) blank_ = mask[seps[1] + 1];
  }
  Case caseRule = Case::None;
  const TFormatSettings& settings = FormatSettings();
  for (size_t i = 0; i < chars.size(); ++i) {
    const char16_t c = chars[i];
    // Each place stores the case rule in force when it is added, so a later rule does not touch
    // earlier places.
    auto add = [&](Kind kind, bool required, char16_t literal = 0) {
      places_.push_back({kind, required, literal, caseRule});
    };
    switch (c) {
      case u'!': break;
      case u'>':
        if (i + 1 < chars.size() && chars[i + 1] == u'<') {
          caseRule = Case::None;
          ++i;
        } else {
          caseRule = Case::Upper;
        }
        break;
      case u'<': caseRule = Case::Lower; break;
      case u'\\':
        // A backslash at the very end has nothing to escape and adds no place.
        if (i + 1 < chars.size()) add(Kind::Literal, false, chars[++i]);
        break;
      case u'0': add(Kind::Digit, true); break;
      case u'9': add(Kind::Digit, false); break;
      case u'#': add(Kind::DigitOrSign, false); break;
      case u'L': add(Kind::Letter, true); break;
      case u'l': add(Kind::Letter, false); break;
      case u'A': add(Kind::Alnum, true); break;
      case u'a': add(Kind::Alnum, false); break;
      case u'C': add(Kind::Any, true); break;
      case u'c': add(Kind::Any, false); break;
      case u'_': add(Kind::Literal, false, u' '); break;
      // The separator is copied into the place here; changing the format settings later does not
      // alter an existing mask.
      case u'/': add(Kind::Literal, false, settings.DateSeparator); break;
      case u':': add(Kind::Literal, false, settings.TimeSeparator); break;
      default: add(Kind::Literal, false, c); break;
    }
  }
}

bool TEditMask::Accepts(int place, char16_t c) const {
  // Control characters are refused for every kind, Any included, as is a place outside the mask.
  if (place < 0 || place >= Length() || c < u' ') return false;
  switch (places_[static_cast<size_t>(place)].kind) {
    case Kind::Literal: return false;
    case Kind::Digit: return IsDigit(c);
    case Kind::DigitOrSign: return IsDigit(c) || c == u'+' || c == u'-';
    case Kind::Letter: return IsLetter(c);
    case Kind::Alnum: return IsLetter(c) || IsDigit(c);
    case Kind::Any: return true;
  }
  return false;
}

char16_t TEditMask::Convert(int place, char16_t c) const {
  // Unlike Accepts, this throws std::out_of_range for a place outside the mask.
  switch (places_.at(static_cast<size_t>(place)).caseRule) {
    case Case::Upper: return ToUpper(c);
    case Case::Lower: return ToLower(c);
    default: return c;
  }
}

int TEditMask::NextEditable(int place) const {
  for (int p = std::max(place, 0); p < Length(); ++p)
    if (!IsLiteral(p)) return p;
  return -1;
}

int TEditMask::PrevEditable(int place) const {
  for (int p = std::min(place, Length() - 1); p >= 0; --p)
    if (!IsLiteral(p)) return p;
  return -1;
}

int TEditMask::EditableCount() const {
  int count = 0;
  for (const Place& p : places_) count += p.kind != Kind::Literal ? 1 : 0;
  return count;
}

bool TEditMask::DigitsOnly() const {
  for (const Place& p : places_)
    if (p.kind != Kind::Literal && p.kind != Kind::Digit) return false;
  // A mask made of literals alone, or an empty one, does not count as digits only.
  return EditableCount() > 0;
}

int TEditMask::FilledEnd(std::u16string_view display) const {
  int end = 0;
  for (int i = 0; i < Length() && i < static_cast<int>(display.size()); ++i) {
    const Place& p = places_[static_cast<size_t>(i)];
    const char16_t c = display[static_cast<size_t>(i)];
    // A space fills a place only when the place is of kind Any and the blank is another character.
    // For "99-99;1;_" the display "12-3_" gives 4, while "12-__" gives 2, because literals do not
    // move the end.
    if (p.kind != Kind::Literal && c != blank_ && (c != u' ' || p.kind == Kind::Any)) end = i + 1;
  }
  return end;
}

int TEditMask::FirstMissing(std::u16string_view display) const {
  int missing = -1;
  bool filled = false;
  for (int i = 0; i < Length(); ++i) {
    const Place& p = places_[static_cast<size_t>(i)];
    if (p.kind == Kind::Literal) continue;
    // A display shorter than the mask is read as if its tail were blank.
    const char16_t c = i < static_cast<int>(display.size()) ? display[static_cast<size_t>(i)] : blank_;
    const bool blank = c == blank_ || (c == u' ' && p.kind != Kind::Any);
    if (!blank)
      filled = true;
    else if (p.required && missing < 0)
      missing = i;
  }
  // The missing place counts only once something is filled: with "L0l;1;_", "_1_" gives 0 but
  // "___" gives -1.
  return filled ? missing : -1;
}

std::u16string TEditMask::BlankDisplay() const {
  std::u16string display;
  for (const Place& p : places_) display += p.kind == Kind::Literal ? p.literal : blank_;
  return display;
}

std::u16string TEditMask::TextFromDisplay(std::u16string_view display) const {
  std::u16string text;
  for (int i = 0; i < Length(); ++i) {
    const char16_t c = i < static_cast<int>(display.size()) ? display[static_cast<size_t>(i)] : blank_;
    if (IsLiteral(i)) {
      if (saveLiterals_) text += places_[static_cast<size_t>(i)].literal;
    } else {
      text += c == blank_ ? u' ' : c;
    }
  }
  return text;
}

std::u16string TEditMask::DisplayFromText(std::u16string_view text) const {
  std::u16string display = BlankDisplay();
  size_t next = 0;
  for (int i = 0; i < Length(); ++i) {
    if (IsLiteral(i)) {
      // The character is skipped without being compared with the literal, so the text must have
      // something in that position for the later places to line up.
      if (saveLiterals_) ++next;  // the text holds the literal here
      continue;
    }
    if (next >= text.size()) break;
    const char16_t c = text[next++];
    // A refused character is still used up, which keeps the following ones in their places:
    // "20x4.1" in "9999.99.99;1; " becomes "20 4.1 .  ".
    if (c != u' ' && Accepts(i, c)) display[static_cast<size_t>(i)] = Convert(i, c);
  }
  return display;
}
