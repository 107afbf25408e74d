/*
 * Edits, encodes, matches and splits the engine's text, and converts between strings and counted
 * wide text: a little-endian 16-bit count followed by that many 16-bit characters. The in-place
 * helpers change the caller's string, with shared templates serving the byte and wide forms. Field
 * lists are taken apart in two stages, first into items and then into the markers of an index
 * field. Counted text passes through one check of its count before a character is read, and
 * writers check the room before storing anything.
 */
#include "engine/foundation/text/QdbString.h"

#include <algorithm>
#include <vector>

#include "engine/foundation/text/vnCollation.h"
#include "engine/foundation/text/vnStrUtils.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Unicode.h"

namespace {

// Expects a character already in upper case; a lower-case letter is not recognised. The four codes
// are the Latin-1 letters Ä, Ö, Ü and ß.
bool IsWordCharUpper(char16_t c) {
  return c == u'-' || (c >= u'0' && c <= u'9') || c == u'@' || (c >= u'A' && c <= u'Z') ||
         c == u'_' || c == 0xC4 || c == 0xD6 || c == 0xDC || c == 0xDF;
}

template <class Str>
void TrimLeft(Str& s, typename Str::value_type ch) {
  s.erase(0, std::min(s.find_first_not_of(ch), s.size()));
}

template <class Str>
void TrimRight(Str& s, typename Str::value_type ch) {
  while (!s.empty() && s.back() == ch) s.pop_back();
}

template <class Str>
void Replace(Str& s, const Str& oldText, const Str& newText) {
  // An empty search text would be found at the same place forever.
  if (oldText.empty()) return;
  Str out;
  size_t from = 0;
  // The search goes on in the old text behind each match, so inserted text is never searched
  // again: replacing "a" by "aa" in "aba" gives "aabaa" and ends.
  for (size_t at; (at = s.find(oldText, from)) != Str::npos; from = at + oldText.size())
    out.append(s, from, at - from).append(newText);
  out.append(s, from, Str::npos);
  s.swap(out);
}

struct Entity {
  uint8_t code;
  const char16_t* name;
};
// Codes below 128 are replaced only if listed here, so an apostrophe stays as it is. Codes from
// 128 up without a name get a numeric reference instead.
constexpr Entity kEntities[] = {
    {34, u"quot"},    {38, u"amp"},     {60, u"lt"},      {62, u"gt"},      {162, u"cslash"},
    {169, u"copy"},   {192, u"Agrave"}, {193, u"Aacute"}, {194, u"Acirc"},  {196, u"Auml"},
    {197, u"Aring"},  {198, u"AElig"},  {200, u"Egrave"}, {201, u"Eacute"}, {202, u"Ecirc"},
    {204, u"Igrave"}, {205, u"Iacute"}, {206, u"Icirc"},  {209, u"Ntilde"}, {210, u"Ograve"},
    {211, u"Oacute"}, {212, u"Ocirc"},  {214, u"Ouml"},   {216, u"Oslash"}, {217, u"Ugrave"},
    {218, u"Uacute"}, {219, u"Ucirc"},  {220, u"Uuml"},   {223, u"szlig"},  {224, u"agrave"},
    {225, u"aacute"}, {226, u"acirc"},  {228, u"auml"},   {229, u"aring"},  {230, u"aelig"},
    {232, u"egrave"}, {233, u"eacute"}, {234, u"ecirc"},  {236, u"igrave"}, {237, u"iacute"},
    {238, u"icirc"},  {241, u"ntilde"}, {242, u"ograve"}, {243, u"oacute"}, {244, u"ocirc"},
    {246, u"ouml"},   {248, u"oslash"}, {249, u"ugrave"}, {250, u"uacute"}, {251, u"ucirc"},
    {252, u"uuml"}};

// MatchWildcardEx: position by position; a final "*" matches the rest; any other "*" tries
// the rest of the mask at every text position from the current one to the last character.
// States that failed once are remembered, so many stars cannot make the match exponential.
class WildcardMatcher {
public:
  // Keeps references to both strings, so they must outlive the matcher. The table has one entry
  // for each pair of positions, both ends included.
  WildcardMatcher(const std::u16string& text, const std::u16string& mask)
      : text_(text), mask_(mask), failed_((text.size() + 1) * (mask.size() + 1), 0) {}

  bool Match(size_t t, size_t m) {
    // Bound to the state the call started in, before the loop moves t and m, so a failure is
    // recorded for that starting pair.
    uint8_t& failed = failed_[t * (mask_.size() + 1) + m];
    if (failed) return false;
    for (; m < mask_.size(); ++m, ++t) {
      if (mask_[m] == u'*') {
        if (m + 1 == mask_.size()) return true;
        // The rest of the mask is not tried at the end of the text, so "a**" does not match "a".
        for (size_t k = t; k < text_.size(); ++k)
          if (Match(k, m + 1)) return true;
        failed = 1;
        return false;
      }
      if (t == text_.size()) break;
      if (mask_[m] != u'?' && UpCaseLatin1W(mask_[m]) != UpCaseLatin1W(text_[t])) {
        failed = 1;
        return false;
      }
    }
    // The text must be used up as well: "abc" against "ab" leaves t at 2 and fails.
    const bool ok = t >= text_.size() && (m == mask_.size() || (m + 1 == mask_.size() && mask_[m] == u'*'));
    if (!ok) failed = 1;
    return ok;
  }

private:
  const std::u16string& text_;
  const std::u16string& mask_;
  std::vector<uint8_t> failed_;
};

// Returns the count only when the buffer holds all of its characters: a count of 3 needs at least
// 8 bytes. Callers may then index up to that count without checks of their own.
size_t CheckedCount(std::span<const uint8_t> p) {
  if (p.size() < 2) throw ERangeError(u"Counted text without its count");
  const size_t count = p[0] | p[1] << 8;
  if (2 + 2 * count > p.size()) throw ERangeError(u"Counted text longer than its buffer");
  return count;
}

// The caller guarantees that chars holds 2 * count bytes and that count fits 16 bits; both callers
// take it from CheckedCount. A destination that is too small raises before it is changed.
void WriteCounted(std::span<uint8_t> dest, std::span<const uint8_t> chars, size_t count) {
  if (2 + 2 * count > dest.size()) throw ERangeError(u"Buffer too small for the counted text");
  dest[0] = static_cast<uint8_t>(count);
  dest[1] = static_cast<uint8_t>(count >> 8);
  std::copy_n(chars.begin(), 2 * count, dest.begin() + 2);
}

}  // namespace

// --- Padding and trimming ---

void PadLeftTo(std::string& s, int count, char ch) {
  // A negative count empties the string. Longer text loses its end, not its start: "12345" at 3
  // gives "123", while "7" padded with "0" gives "007".
  count = std::max(count, 0);
  if (static_cast<int>(s.size()) > count)
    s.resize(static_cast<size_t>(count));
  else
    s.insert(0, static_cast<size_t>(count) - s.size(), ch);
}

int PrintableLength(const std::string& s) {
  return static_cast<int>(std::count_if(s.begin(), s.end(), [](char c) { return static_cast<uint8_t>(c) > 31; }));
}

// Width counts only bytes above 31, so control bytes take up length but no width. Bytes are
// dropped from the end until the rest fits, and count returns the width reached.
void FitShortStrWidth(std::string& s, int width, int& count) {
  if (s.size() > 255) s.resize(255);
  while (PrintableLength(s) > width) s.pop_back();
  count = PrintableLength(s);
}

void PadRightShortStr(std::string& s, int width, char ch) {
  int count = 0;
  FitShortStrWidth(s, width, count);
  // The padding is also limited by the 255-byte length, so the result can stay narrower than
  // width.
  if (count < width) s.append(std::min<size_t>(static_cast<size_t>(width - count), 255 - s.size()), ch);
}

void PadLeftShortStr(std::string& s, int width, char ch) {
  int count = 0;
  FitShortStrWidth(s, width, count);
  if (count < width) s.insert(0, std::min<size_t>(static_cast<size_t>(width - count), 255 - s.size()), ch);
}

std::u16string RepeatFillToLength(const std::u16string& text, const std::u16string& fill, int count) {
  std::u16string out = text;
  if (fill.empty()) return out;
  // The fill starts at its first character wherever the text ends: "a" filled with "xy" to 4 gives
  // "axyx". Text already long enough is unchanged.
  for (size_t i = 0; static_cast<int>(out.size()) < count; ++i) out += fill[i % fill.size()];
  return out;
}

void TrimLeftChar(std::u16string& s, char16_t ch) { TrimLeft(s, ch); }
void TrimRightChar(std::u16string& s, char16_t ch) { TrimRight(s, ch); }
void TrimLeftChar(std::string& s, char ch) { TrimLeft(s, ch); }
void TrimRightChar(std::string& s, char ch) { TrimRight(s, ch); }

void ReplaceSubstring(std::u16string& s, const std::u16string& oldText, const std::u16string& newText) {
  Replace(s, oldText, newText);
}
void ReplaceSubstring(std::string& s, const std::string& oldText, const std::string& newText) {
  Replace(s, oldText, newText);
}

// --- Character classes ---

bool IsPrintableLatin1(char16_t ch) { return ch >= 32 && ch <= 255; }
bool IsDigitA(char ch) { return ch >= '0' && ch <= '9'; }

bool IsLetterCharW(char16_t ch) {
  const char16_t c = UpCaseLatin1W(ch);
  return (c >= u'A' && c <= u'Z') || c == 0xC4 || c == 0xD6 || c == 0xDC || c == 0xDF;
}

// The cast keeps a byte such as 0xC4 from being sign-extended to 0xFFC4, which would match none of
// the codes.
bool IsWordCharA(char ch) { return IsWordCharUpper(static_cast<uint8_t>(UpCaseLatin1A(ch))); }
bool IsWordCharW(char16_t ch) { return IsWordCharUpper(UpCaseLatin1W(ch)); }

// --- Character references ---

std::u16string EntityOfLatin1(char16_t ch) {
  for (const Entity& e : kEntities)
    if (e.code == ch) return u"&" + std::u16string(e.name) + u";";
  if (ch >= 128) return u"&#" + Utf8ToUtf16(std::to_string(int{ch})) + u";";
  return std::u16string(1, ch);
}

// Characters from 256 up stay as they are here, whereas EntityOfLatin1 would write them as numeric
// references.
std::u16string EntityOfChar(char16_t ch) { return ch >= 256 ? std::u16string(1, ch) : EntityOfLatin1(ch); }

int EncodeXmlEntities(std::u16string& s, const std::u16string& allowed) {
  std::u16string out;
  out.reserve(s.size());
  for (char16_t c : s) {
    // Tested before the table, so even "<" passes when it is allowed. Text already encoded is
    // encoded again: "&lt;" becomes "&amp;lt;" unless "&" is allowed.
    if (allowed.find(c) != std::u16string::npos)
      out += c;
    else
      out += EntityOfChar(c);
  }
  s.swap(out);
  return 0;
}

// --- Expression literals ---

// A run opens with a single quote until its first quote character decides it: a single
// quote makes it a double-quoted run, a double quote leaves it single-quoted. A quote
// character equal to the run's own quote closes the run; "+" and a new run in the other
// quote character follow, starting with that character.
std::u16string QuoteLiteralW(const std::u16string& text) {
  if (text.empty()) return u"''";
  std::u16string out;
  std::u16string run;
  char16_t opening = u'\'';
  bool decided = false;
  const auto closeRun = [&] { out += opening + run + opening; };
  // The text a'b"c first switches to double quotes at the apostrophe, then closes at the double
  // quote, giving "a'b"+'"c'.
  for (char16_t c : text) {
    if (c == u'\'' || c == u'"') {
      if (!decided) {
        decided = true;
        if (c == u'\'') opening = u'"';
      } else if (c == opening) {
        closeRun();
        out += u'+';
        run.clear();
        opening = opening == u'\'' ? u'"' : u'\'';
      }
    }
    run += c;
  }
  closeRun();
  return out;
}

// --- Wildcards ---

bool MatchesWildcard(const std::u16string& text, const std::u16string& mask) {
  // An empty mask accepts every text; the matcher itself would accept only an empty one.
  if (mask.empty()) return true;
  return WildcardMatcher(text, mask).Match(0, 0);
}

// --- Field lists ---

bool NextSortFieldItem(const std::u16string& text, int& pos, std::u16string& item) {
  if (NextNestedListItem(text, u',', u"([{'\"", item, pos) != 1) return false;
  // Only braces around the whole item are removed; in "-{Name}:20" they stay for
  // NextIndexFieldItem to strip.
  if (item.size() > 1 && item.front() == u'{' && item.back() == u'}') item = item.substr(1, item.size() - 2);
  return true;
}

bool NextIndexFieldItem(const std::u16string& text, int& pos, std::u16string& name, int& len,
                        bool& descending) {
  len = 0;
  descending = false;
  if (!NextSortFieldItem(text, pos, name)) return false;
  // The markers come off in a fixed order, "-", ":length", "$" and then braces, since each step
  // exposes the next: "-{Name}:20" gives "Name", length 20, descending. The size tests keep a name
  // that consists of one marker character alone.
  if (name.size() > 1 && name[0] == u'-') {
    descending = true;
    name.erase(0, 1);
  }
  const size_t colon = name.rfind(u':');
  if (name.size() > 1 && colon != std::u16string::npos) {
    int64_t n = 0;
    // A length that is not a number, is negative or exceeds the int range becomes 0, but the text
    // from the last colon on is removed all the same.
    len = TryStrToInt64W(name.substr(colon + 1), n) && n >= 0 && n <= INT32_MAX ? static_cast<int>(n) : 0;
    name.erase(colon);
  }
  if (name.size() > 1 && name[0] == u'$') name.erase(0, 1);
  if (name.size() > 1 && name[0] == u'{') name = name.substr(1, name.size() - 2);
  return true;
}

// --- Umlauts ---

void ExpandUmlautsA(std::string& s) {
  std::string out;
  out.reserve(s.size() * 2);
  for (char c : s) {
    // Works on Latin-1 bytes. Lower-case umlauts also give upper-case pairs, and hyphens vanish;
    // other bytes keep their case.
    switch (static_cast<uint8_t>(c)) {
      case 0xC4: case 0xE4: out += "AE"; break;
      case 0xD6: case 0xF6: out += "OE"; break;
      case 0xDC: case 0xFC: out += "UE"; break;
      case 0xDF: out += "SS"; break;
      case '-': break;
      default: out += c;
    }
  }
  s.swap(out);
}

// --- Counted wide strings ---

uint16_t WideCountedLength(std::span<const uint8_t> p) { return static_cast<uint16_t>(CheckedCount(p)); }

std::u16string WideCountedToString(std::span<const uint8_t> p) {
  // A span without bytes is an empty text, while a single byte raises in CheckedCount.
  if (p.empty()) return {};
  const size_t count = CheckedCount(p);
  std::u16string s(count, u'\0');
  // Built byte by byte, so neither the alignment of the buffer nor the byte order of the machine
  // matters.
  for (size_t i = 0; i < count; ++i) s[i] = static_cast<char16_t>(p[2 + 2 * i] | p[3 + 2 * i] << 8);
  return s;
}

uint8_t* StringToWideCounted(std::span<uint8_t> buf, const std::u16string& text, size_t max) {
  // Text beyond max or 65535 characters is cut silently, but a buffer too small for what remains
  // raises.
  const size_t count = std::min({text.size(), max, size_t{65535}});
  if (2 + 2 * count > buf.size()) throw ERangeError(u"Buffer too small for the counted text");
  buf[0] = static_cast<uint8_t>(count);
  buf[1] = static_cast<uint8_t>(count >> 8);
  for (size_t i = 0; i < count; ++i) {
    buf[2 + 2 * i] = static_cast<uint8_t>(text[i]);
    buf[3 + 2 * i] = static_cast<uint8_t>(text[i] >> 8);
  }
  return buf.data();
}

void CopyWideCounted(std::span<uint8_t> dest, std::span<const uint8_t> src) {
  // Must come before subspan, which needs the two count bytes it has verified.
  const size_t count = CheckedCount(src);
  WriteCounted(dest, src.subspan(2), count);
}

void CopyWideCountedN(std::span<uint8_t> dest, std::span<const uint8_t> src, size_t max) {
  const size_t count = std::min(CheckedCount(src), max);
  WriteCounted(dest, src.subspan(2), count);
}

void WideCountedToPWideChar(std::span<char16_t> dest, std::span<const uint8_t> src, size_t max) {
  const size_t count = std::min(CheckedCount(src), max);
  // One place more than the count, for the closing zero.
  if (count + 1 > dest.size()) throw ERangeError(u"Buffer too small for the text");
  for (size_t i = 0; i < count; ++i) dest[i] = static_cast<char16_t>(src[2 + 2 * i] | src[3 + 2 * i] << 8);
  dest[count] = u'\0';
}

// --- Characters at any offset ---

// The stored texts the comparisons copy hold no zero character; a text that does is looked
// through once more for the position.
size_t TAlignedWideChars::CopyFindingZero(const uint8_t* From, char16_t* To, size_t Count) {
  // The characters are copied by this test itself, and the search below reads the copy in To.
  if (!CopyWideCharsHoldingZero(From, To, Count)) return std::u16string_view::npos;
  return std::u16string_view(To, Count).find(u'\0');
}
