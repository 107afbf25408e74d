/*
 * Holds lists of texts in two layers. The base algorithms for joining, splitting, copying and name
 * lookup reach the storage through virtual calls such as Count, Get, Insert and Delete; the list
 * below them keeps texts and objects in parallel vectors and searches by halving once sorted. Text
 * lookups and sorting go through the virtual CompareStrings, so the derived list's case setting
 * also governs the inherited lookups. Changes are announced through Changing and Changed, which
 * stay silent while an update bracket is open, so a bracket must be closed on exceptions too.
 */
#include "platform/rtl/StringList.h"

#include <algorithm>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Unicode.h"

namespace {
// Case folding for list comparisons: ASCII, Latin-1 and the Latin Extended-A pairs
// (which hold the Hungarian double-acute letters).
char16_t Fold(char16_t c) {
  if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 32);
  // 0xF7 is the division sign, not a letter, so it keeps its code although it lies inside the
  // range.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 32);
  if (c >= 0x100 && c <= 0x17F && (c & 1) == 1 && c != 0x131 && c != 0x138 && c != 0x149 && c != 0x17F)
    return static_cast<char16_t>(c - 1);
  return c;
}

// Folds to capitals and orders by code value, so "_" (0x5F) sorts after "z", which folds to 0x5A.
// When one text is the beginning of the other, the shorter comes first.
int CompareText(std::u16string_view a, std::u16string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const char16_t x = Fold(a[i]), y = Fold(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

int CompareStr(std::u16string_view a, std::u16string_view b) {
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// NUL is left out because SetDelimitedText treats a NUL at the start of an item as the end of its
// text.
bool IsBlank(char16_t c) { return c >= 1 && c <= u' '; }
}  // namespace

void TStrings::Put(int index, const std::u16string& s) {
  BeginUpdate();
  try {
    Delete(index);
    Insert(index, s);
  } catch (...) {
    // Closing the bracket here keeps the count balanced; a count left above 0 would silence the
    // change events from then on.
    EndUpdate();
    throw;
  }
  EndUpdate();
}

int TStrings::Add(const std::u16string& s) {
  const int index = Count();
  Insert(index, s);
  return index;
}

int TStrings::IndexOf(std::u16string_view s) const {
  for (int i = 0; i < Count(); ++i)
    if (CompareStrings(Get(i), s) == 0) return i;
  return -1;
}

// On a sorted list that ignores duplicates, Add can answer the index of an item already there; its
// object is then replaced.
int TStrings::AddObject(const std::u16string& s, TObject* object) {
  const int index = Add(s);
  PutObject(index, object);
  return index;
}

int TStrings::IndexOfObject(const TObject* object) const {
  for (int i = 0; i < Count(); ++i)
    if (Objects(i) == object) return i;
  return -1;
}

void TStrings::AddStrings(const TStrings& strings) {
  BeginUpdate();
  try {
    for (int i = 0; i < strings.Count(); ++i) AddObject(strings.Get(i), strings.Objects(i));
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TStrings::Move(int curIndex, int newIndex) {
  if (curIndex == newIndex) return;
  BeginUpdate();
  try {
    const std::u16string s = Get(curIndex);
    Delete(curIndex);
    Insert(newIndex, s);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TStrings::Exchange(int index1, int index2) {
  BeginUpdate();
  try {
    const std::u16string s1 = Get(index1);
    Put(index1, Get(index2));
    Put(index2, s1);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

// Compares the texts exactly, whatever CompareStrings would say about case, and leaves the objects
// out.
bool TStrings::Equals(const TStrings& strings) const {
  if (Count() != strings.Count()) return false;
  for (int i = 0; i < Count(); ++i)
    if (Get(i) != strings.Get(i)) return false;
  return true;
}

std::vector<std::u16string> TStrings::ToVector() const {
  std::vector<std::u16string> result;
  result.reserve(static_cast<size_t>(Count()));
  for (int i = 0; i < Count(); ++i) result.push_back(Get(i));
  return result;
}

std::u16string TStrings::Text() const {
  std::u16string result;
  for (int i = 0; i < Count(); ++i) {
    result += Get(i);
    result += sLineBreak;
  }
  return result;
}

void TStrings::SetText(std::u16string_view text) {
  BeginUpdate();
  try {
    Clear();
    size_t pos = 0;
    // A break at the very end adds no empty item: "a\r\n" gives one item, while "a\r\n\r\n" gives
    // "a" and an empty one.
    while (pos < text.size()) {
      size_t end = pos;
      while (end < text.size() && text[end] != u'\r' && text[end] != u'\n') ++end;
      Add(std::u16string(text.substr(pos, end - pos)));
      // Taking CR before LF makes CR LF one break, while LF CR counts as two.
      if (end < text.size() && text[end] == u'\r') ++end;
      if (end < text.size() && text[end] == u'\n') ++end;
      pos = end;
    }
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

std::u16string TStrings::DelimitedText() const {
  // One empty item would join to an empty text, which SetDelimitedText reads as no items; the pair
  // of quotes tells the two apart.
  if (Count() == 1 && Get(0).empty()) return std::u16string(2, QuoteChar);
  std::u16string result;
  for (int i = 0; i < Count(); ++i) {
    std::u16string s = Get(i);
    const bool quote = std::any_of(s.begin(), s.end(), [this](char16_t c) {
      return c <= u' ' || c == QuoteChar || c == Delimiter;
    });
    if (quote) {
      std::u16string quoted(1, QuoteChar);
      for (char16_t c : s) {
        quoted += c;
        if (c == QuoteChar) quoted += c;
      }
      quoted += QuoteChar;
      s = std::move(quoted);
    }
    if (i > 0) result += Delimiter;
    result += s;
  }
  return result;
}

void TStrings::SetDelimitedText(std::u16string_view text) {
  BeginUpdate();
  try {
    Clear();
    size_t p = 0;
    const size_t n = text.size();
    auto skipBlanks = [&] {
      while (p < n && IsBlank(text[p])) ++p;
    };
    skipBlanks();
    // Each round takes one item, then the blanks and at most one delimiter after it. Blanks alone
    // also separate items, so "a b" gives two. A NUL where an item would start ends the parsing.
    while (p < n && text[p] != 0) {
      std::u16string s;
      if (text[p] == QuoteChar) {
        ++p;
        while (p < n) {
          if (text[p] == QuoteChar) {
            // A doubled quote adds one quote and goes on; a single one closes the item. If the
            // text runs out first, what was gathered becomes the item.
            if (p + 1 < n && text[p + 1] == QuoteChar) {
              s += QuoteChar;
              p += 2;
              continue;
            }
            ++p;
            break;
          }
          s += text[p++];
        }
      } else {
        const size_t start = p;
        while (p < n && text[p] > u' ' && text[p] != Delimiter) ++p;
        s.assign(text.substr(start, p - start));
      }
      Add(s);
      skipBlanks();
      if (p < n && text[p] == Delimiter) {
        // A delimiter as the last character stands for one more empty item, which the loop would
        // miss because p reaches n: "a," gives "a" and "". In "a,,b" the empty item comes from the
        // unquoted branch, which stops at once on the second comma.
        if (p + 1 == n) Add(u"");
        do {
          ++p;
        } while (p < n && IsBlank(text[p]));
      }
    }
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

std::u16string TStrings::CommaText() const {
  TStringList copy;
  copy.Assign(this);
  return copy.DelimitedText();
}

// SetDelimitedText reads the two members, so they are swapped for the call and put back on both
// ways out. Change handlers that run during the call see the comma and the double quote.
void TStrings::SetCommaText(std::u16string_view text) {
  const char16_t delimiter = Delimiter, quote = QuoteChar;
  Delimiter = u',';
  QuoteChar = u'"';
  try {
    SetDelimitedText(text);
  } catch (...) {
    Delimiter = delimiter;
    QuoteChar = quote;
    throw;
  }
  Delimiter = delimiter;
  QuoteChar = quote;
}

std::u16string TStrings::Names(int index) const {
  const std::u16string s = Get(index);
  const size_t eq = s.find(u'=');
  return eq == std::u16string::npos ? std::u16string() : s.substr(0, eq);
}

// Cuts at the first "=", so "a=b=c" has the value "b=c". A line without "=" gives an empty text,
// the same as "a=".
std::u16string TStrings::ValueFromIndex(int index) const {
  const std::u16string s = Get(index);
  const size_t eq = s.find(u'=');
  return eq == std::u16string::npos ? std::u16string() : s.substr(eq + 1);
}

// Lines without "=" are passed over even when the whole line equals the name. CompareStrings
// decides about case, so a case-sensitive TStringList tells "City" from "city" here.
int TStrings::IndexOfName(std::u16string_view name) const {
  for (int i = 0; i < Count(); ++i) {
    const std::u16string s = Get(i);
    const size_t eq = s.find(u'=');
    if (eq != std::u16string::npos && CompareStrings(std::u16string_view(s).substr(0, eq), name) == 0) return i;
  }
  return -1;
}

std::u16string TStrings::Values(std::u16string_view name) const {
  const int i = IndexOfName(name);
  return i < 0 ? std::u16string() : ValueFromIndex(i);
}

// Changes the first line of that name or adds a new one. An empty value for an unknown name does
// nothing. Replacing goes through Put, which a sorted TStringList refuses with EListError.
void TStrings::SetValue(std::u16string_view name, const std::u16string& value) {
  int i = IndexOfName(name);
  if (value.empty()) {
    if (i >= 0) Delete(i);
    return;
  }
  const std::u16string line = std::u16string(name) + u"=" + value;
  if (i < 0)
    Add(line);
  else
    Put(i, line);
}

// The state is reported before the count rises because Changing fires while the count is 0.
// EndUpdate mirrors this by lowering the count first. Inner brackets just count.
void TStrings::BeginUpdate() {
  if (updateCount_ == 0) SetUpdateState(true);
  ++updateCount_;
}

void TStrings::EndUpdate() {
  // A call without an open bracket is ignored, so the count cannot fall below 0.
  if (updateCount_ > 0 && --updateCount_ == 0) SetUpdateState(false);
}

// Copies texts, objects and the two delimiter characters, but not a TStringList's sorting, case or
// duplicate settings. A null source or one of another kind goes to the inherited Assign.
void TStrings::Assign(const TPersistent* source) {
  const auto* other = dynamic_cast<const TStrings*>(source);
  if (other == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  // Without this return, Clear would empty the source before it is copied.
  if (other == this) return;
  BeginUpdate();
  try {
    Clear();
    Delimiter = other->Delimiter;
    QuoteChar = other->QuoteChar;
    AddStrings(*other);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

int TStrings::CompareStrings(std::u16string_view a, std::u16string_view b) const { return CompareText(a, b); }

// ---- TStringList

void TStringList::CheckIndex(int index, int limit) const {
  if (index < 0 || index > limit)
    throw EListError(u"List index out of bounds (" + Utf8ToUtf16(std::to_string(index)) + u")");
}

std::u16string TStringList::Get(int index) const {
  CheckIndex(index, Count() - 1);
  return items_[static_cast<size_t>(index)];
}

void TStringList::Put(int index, const std::u16string& s) {
  // Refused before Changing, so a failed call fires no event and leaves the list as it was.
  if (sorted_) throw EListError(u"Operation not allowed on sorted list");
  CheckIndex(index, Count() - 1);
  Changing();
  items_[static_cast<size_t>(index)] = s;
  Changed();
}

void TStringList::Insert(int index, const std::u16string& s) {
  if (sorted_) throw EListError(u"Operation not allowed on sorted list");
  // The limit is Count() and not Count() - 1, so inserting behind the last item is allowed; the
  // inherited Add relies on this.
  CheckIndex(index, Count());
  Changing();
  items_.insert(items_.begin() + index, s);
  // The new slot keeps objects_ the same length as items_, so one index serves both.
  objects_.insert(objects_.begin() + index, nullptr);
  Changed();
}

void TStringList::Delete(int index) {
  CheckIndex(index, Count() - 1);
  Changing();
  items_.erase(items_.begin() + index);
  objects_.erase(objects_.begin() + index);
  Changed();
}

void TStringList::Clear() {
  // Clearing an empty list fires no events.
  if (items_.empty()) return;
  Changing();
  items_.clear();
  objects_.clear();
  Changed();
}

TObject* TStringList::Objects(int index) const {
  CheckIndex(index, Count() - 1);
  return objects_[static_cast<size_t>(index)];
}

void TStringList::PutObject(int index, TObject* object) {
  CheckIndex(index, Count() - 1);
  Changing();
  objects_[static_cast<size_t>(index)] = object;
  Changed();
}

int TStringList::Add(const std::u16string& s) {
  if (!sorted_) return TStrings::Add(s);
  int index = 0;
  // Find sets index to the insertion point even when it answers false. With dupAccept, a new text
  // goes in front of those equal to it. Duplicates has no effect on an unsorted list, which has
  // returned above.
  if (Find(s, index)) {
    if (Duplicates == TDuplicates::dupIgnore) return index;
    if (Duplicates == TDuplicates::dupError) throw EListError(u"String list does not allow duplicates");
  }
  Changing();
  items_.insert(items_.begin() + index, s);
  objects_.insert(objects_.begin() + index, nullptr);
  Changed();
  return index;
}

int TStringList::IndexOf(std::u16string_view s) const {
  if (!sorted_) return TStrings::IndexOf(s);
  int index = 0;
  return Find(s, index) ? index : -1;
}

// Needs items in CompareStrings order and does not check for it. For "grape" in Apple, fig, pear:
// mid 1 is "fig", smaller, so lo becomes 2; mid 2 is "pear", larger, so hi becomes 1, and index is
// 2.
bool TStringList::Find(std::u16string_view s, int& index) const {
  int lo = 0, hi = Count() - 1;
  bool found = false;
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    const int c = CompareStrings(items_[static_cast<size_t>(mid)], s);
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
      if (c == 0) {
        found = true;
        // Makes lo pass hi, ending the search at this hit. With dupAccept the search goes on to
        // the left and ends at the first of the equal items.
        if (Duplicates != TDuplicates::dupAccept) lo = mid;
      }
    }
  }
  index = lo;
  return found;
}

void TStringList::Sort() {
  Changing();
  // Sorts positions instead of texts so that the objects can follow: pear, Apple, fig gives the
  // order 1, 2, 0. The stable sort keeps equal items in their earlier order.
  std::vector<size_t> order(items_.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [this](size_t a, size_t b) { return CompareStrings(items_[a], items_[b]) < 0; });
  std::vector<std::u16string> items;
  std::vector<TObject*> objects;
  for (size_t i : order) {
    items.push_back(std::move(items_[i]));
    objects.push_back(objects_[i]);
  }
  items_ = std::move(items);
  objects_ = std::move(objects);
  Changed();
}

void TStringList::SetSorted(bool value) {
  if (sorted_ == value) return;
  // Sorting comes before the flag is set, so handlers fired by Sort still see Sorted() as false.
  // Equal items already in the list stay, whatever Duplicates says.
  if (value) Sort();
  sorted_ = value;
}

void TStringList::SetCaseSensitive(bool value) {
  if (caseSensitive_ == value) return;
  caseSensitive_ = value;
  // The order depends on the comparison; without a new sort, Find would search in the wrong order.
  if (sorted_) Sort();
}

int TStringList::CompareStrings(std::u16string_view a, std::u16string_view b) const {
  return caseSensitive_ ? CompareStr(a, b) : CompareText(a, b);
}

void TStringList::SetUpdateState(bool updating) {
  if (updating)
    Changing();
  else
    Changed();
}

void TStringList::Changing() {
  if (UpdateCount() == 0 && OnChanging) OnChanging(this);
}

void TStringList::Changed() {
  if (UpdateCount() == 0 && OnChange) OnChange(this);
}
