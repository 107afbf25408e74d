/*
 * Takes full-text search expressions from text to found records against an in-memory index. The
 * parser turns the text into terms joined by "and", each an or-list or an excluded word. The
 * resulting condition is then run by two routes: setting bits over a fixed number of records, or
 * walking the index and appending to a bookmark list. Several tests send the same expression down
 * both and expect equal answers, except for a lone excluded word, where the walk cannot reach a
 * record that has no word. Expected lists rest on the records of FillOrchard, so a change there
 * shifts them.
 */
#include "engine/storage/fulltext/QdbFullTextSearchCondition.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/storage/containers/QdbBookmarks.h"
#include "engine/storage/fulltext/QdbFulltextResult.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Unicode.h"

namespace {

constexpr TLocaleId kGerman = 0x0407;

// Folds only A to Z. A letter such as ß stays as it is, so the fake never hides a missing
// expansion in the search.
std::u16string Lower(std::u16string_view s) {
  std::u16string out(s);
  for (char16_t& c : out)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  return out;
}

// Compares by recursion and is case-sensitive, so callers fold both sides first. A star either
// stands for nothing or swallows one character and is tried again; a question mark needs exactly
// one character. "appl?" therefore takes "apple" but not "applesauce".
bool Matches(std::u16string_view word, std::u16string_view pattern) {
  if (pattern.empty()) return word.empty();
  if (pattern[0] == u'*')
    return Matches(word, pattern.substr(1)) || (!word.empty() && Matches(word.substr(1), pattern));
  return !word.empty() && (pattern[0] == u'?' || pattern[0] == word[0]) &&
         Matches(word.substr(1), pattern.substr(1));
}

// An in-memory full-text index: a dictionary ordered by (lower-case word, record number)
// whose record ids, the word ids, differ from its record numbers, and the (word id, record
// number) items.
class FakeFullTextIndex : public IQdbFullTextSearchIndex {
public:
  explicit FakeFullTextIndex(int16_t version, TLocaleId locale = BuiltInLocaleId)
      : version_(version), locale_(locale) {}

  // Records that record holds word in the columns given as bits.
  void Add(int32_t recordNo, std::u16string_view word, uint64_t columns) {
    const std::u16string key = Lower(word);
    auto it = std::find_if(dictionary_.begin(), dictionary_.end(), [&](auto& e) { return e.word == key; });
    int32_t id;
    if (it == dictionary_.end()) {
      // Taken from the size before the insert, so record numbers follow the order of discovery and
      // not the order of the words.
      const auto recNo = static_cast<int32_t>(dictionary_.size()) + 1;
      // Ids fall as record numbers rise: the first word gets 993, the second 986, the fourth 972.
      // A search that mixes up the two numbers, or expects ids in word order, finds the wrong
      // items.
      id = 1000 - 7 * recNo;
      dictionary_.push_back({key, recNo, id});
      std::sort(dictionary_.begin(), dictionary_.end(),
                [](auto& a, auto& b) { return std::tie(a.word, a.recNo) < std::tie(b.word, b.recNo); });
    } else {
      id = it->id;
    }
    // Repeated adds of a word to one record merge their column bits into a single item. Up to
    // version 5 the given columns are dropped and the item counts for all of them.
    items_[{id, recordNo}] |= version_ <= 5 ? kAllFullTextColumns : columns;
  }

  int16_t Version() const override { return version_; }
  std::u16string SearchSeparators() const override { return u" \t,;.+-/*?!"; }
  TLocaleId KeywordLocale() const override { return locale_; }
  // Counts pairs of word and record, so the orchard has 8 items for its 7 records and 4 words.
  int32_t ItemCount() override { return static_cast<int32_t>(items_.size()); }

  // Word and recNo are both input and output: they hold the last hit, and the next call continues
  // just behind it. The answer is the word id, or 0 when no further word matches, in which case
  // both stay unchanged.
  int32_t FindWord(std::u16string_view pattern, std::u16string& word, int32_t& recNo) override {
    ++findWordCalls;
    const std::u16string lowerPattern = Lower(pattern);
    const std::u16string prefix = lowerPattern.substr(0, lowerPattern.find_first_of(u"*?"));
    std::pair<std::u16string, int32_t> from{Lower(word), recNo + 1};
    // An empty word with record number 0 marks the first call, which may jump straight to the
    // fixed part before the first wildcard. "appl?" starts at "appl"; "?ear" has no fixed part and
    // scans from the beginning.
    if (word.empty() && recNo == 0) from = {prefix, 1};
    for (auto& entry : dictionary_) {
      if (std::pair(entry.word, entry.recNo) < from) continue;
      // The dictionary is sorted, so the first entry without the prefix ends the search.
      if (entry.word.compare(0, prefix.size(), prefix) != 0) break;
      if (!Matches(entry.word, lowerPattern)) continue;
      word = entry.word;
      recNo = entry.recNo;
      return entry.id;
    }
    return 0;
  }

  // Answers the first item at or after the key, which may belong to a later record or even to
  // another word. The caller has to compare the word id of the item before using it.
  bool FindItem(int32_t wordId, int32_t recordNo, TQdbFullTextItem& item) override {
    auto it = items_.lower_bound({wordId, recordNo});
    if (it == items_.end()) return false;
    item = {it->first.second, it->first.first, it->second};
    return true;
  }

  int findWordCalls = 0;

private:
  int16_t version_;
  TLocaleId locale_;
  struct Entry {
    std::u16string word;
    int32_t recNo;
    int32_t id;
  };
  std::vector<Entry> dictionary_;
  std::map<std::pair<int32_t, int32_t>, uint64_t> items_;
};

// Records 1-7 over two columns (bit 1 and bit 2); record 6 holds no indexed word.
void FillOrchard(FakeFullTextIndex& index) {
  index.Add(1, u"apple", 1);
  index.Add(2, u"pear", 2);
  // Lands in the same dictionary entry as the "apple" of record 1, because Add folds the case.
  index.Add(3, u"Apple", 1);
  index.Add(3, u"pear", 1);
  index.Add(4, u"applesauce", 2);
  index.Add(5, u"pear", 1);
  index.Add(5, u"plum", 1);
  index.Add(7, u"apple", 2);
}

// Must reach the highest record number in FillOrchard, since TQdbFulltextResult ignores references
// beyond its count.
constexpr int32_t kOrchardRecords = 7;

std::vector<int32_t> Evaluated(FakeFullTextIndex& index, std::u16string_view expression,
                               uint64_t mask = kAllFullTextColumns) {
  TQdbFulltextResult result(kOrchardRecords);
  SearchFullTextIndex(index, expression, mask, result);
  std::vector<int32_t> out;
  for (int32_t n = 1; n <= kOrchardRecords; ++n)
    if (result.IsIncluded(n)) out.push_back(n);
  return out;
}

std::vector<int32_t> Iterated(FakeFullTextIndex& index, std::u16string_view expression,
                              uint64_t mask = kAllFullTextColumns) {
  TQdbBookmarkList bookmarks;
  SearchFullTextIndex(index, expression, mask, bookmarks, nullptr);
  std::vector<int32_t> out;
  for (int32_t i = 0; i < bookmarks.Size(); ++i) out.push_back(bookmarks.GetItem(i));
  // Sorting makes the comparison independent of the order of delivery and brings duplicates
  // together for the check below.
  std::sort(out.begin(), out.end());
  EXPECT_EQ(std::adjacent_find(out.begin(), out.end()), out.end()) << "a record delivered twice";
  return out;
}

// "a|b & -c": or-lists joined by "|", terms by " & ".
std::string Describe(const TQdbFullTextSearchCondition& condition) {
  std::string out;
  for (int32_t t = 0; t < condition.TermCount(); ++t) {
    if (t > 0) out += " & ";
    const TQdbFullTextTerm& term = condition.Term(t);
    if (auto* atom = dynamic_cast<const TQdbFullTextAtom*>(&term)) {
      // The expected strings show a wanted word arriving as an or-list even when it stands alone,
      // so a bare atom should be an excluded one. Any other atom gets a question mark, which makes
      // the mismatch visible.
      out += (atom->Excluded() ? "-" : "?") + Utf16ToUtf8(atom->Word());
    } else {
      auto& list = dynamic_cast<const TQdbFullTextOrList&>(term);
      for (int32_t w = 0; w < list.WordCount(); ++w) {
        if (w > 0) out += "|";
        out += Utf16ToUtf8(list.Word(w).Word());
      }
    }
  }
  return out;
}

}  // namespace

// Plus and slash join words into one or-list, while blank, comma and semicolon start a new term. A
// minus also starts a new term, even right after a plus, and with no word behind it leaves an
// excluded empty word. Operators with nothing to join yield no terms.
TEST(TQdbFullTextSearchConditionParser, Grammar) {
  const std::pair<std::u16string, std::string> cases[] = {
      {u"apple+pear", "apple|pear"},
      {u"apple / pear", "apple|pear"},
      {u"+apple + pear+plum", "apple|pear|plum"},
      {u"apple, pear", "apple & pear"},
      {u"apple pear", "apple & pear"},
      {u"apple;pear", "apple & pear"},
      {u"-apple pear", "-apple & pear"},
      {u"apple+-pear", "apple & -pear"},
      {u"appl* ?ear", "appl* & ?ear"},
      {u"apple -", "apple & -"},
      {u"- , pear", "- & pear"},
      {u",, + ,+", ""},
      {u"", ""},
  };
  TQdbFullTextSearchConditionParser parser(6, u" \t,;.+-/*?!");
  for (const auto& [text, expected] : cases) {
    // One parser serves all cases, so setting a new text must also discard the state of the
    // previous parse.
    parser.SetSearchConditionText(text);
    EXPECT_EQ(Describe(*parser.ParseSearchCondition()), expected) << Utf16ToUtf8(text);
  }
  // Operators that are not separators of the index still stand alone at a token's start.
  TQdbFullTextSearchConditionParser plain(6, u" ");
  plain.SetSearchConditionText(u"x-y -z");
  EXPECT_EQ(Describe(*plain.ParseSearchCondition()), "x-y & -z");
}

// Here exclusion is a complement over all seven records, so "-apple" includes the wordless record
// 6 and a lone minus yields every record. "pear -apple" takes 2, 3 and 5 and loses 3, which holds
// both words.
TEST(TQdbFullTextSearchCondition, SetEvaluation) {
  FakeFullTextIndex index(6);
  FillOrchard(index);
  const std::pair<std::u16string, std::vector<int32_t>> cases[] = {
      {u"apple+pear", {1, 2, 3, 5, 7}},
      {u"apple,pear", {3}},
      {u"APPLE pear", {3}},
      {u"-apple", {2, 4, 5, 6}},
      {u"pear -apple", {2, 5}},
      {u"apple*", {1, 3, 4, 7}},
      {u"?ear", {2, 3, 5}},
      {u"appl?", {1, 3, 7}},
      {u"kiwi", {}},
      {u"-", {1, 2, 3, 4, 5, 6, 7}},
      {u"", {}},
  };
  for (const auto& [expression, expected] : cases)
    EXPECT_EQ(Evaluated(index, expression), expected) << Utf16ToUtf8(expression);
}

TEST(TQdbFullTextSearchCondition, IterationFindsTheSameRecordsOnce) {
  FakeFullTextIndex index(6);
  FillOrchard(index);
  const std::pair<std::u16string, std::vector<int32_t>> cases[] = {
      {u"apple+pear", {1, 2, 3, 5, 7}},
      {u"apple,pear", {3}},
      {u"pear -apple", {2, 5}},
      {u"-apple pear", {2, 5}},
      {u"apple*", {1, 3, 4, 7}},
      {u"apple* + ?ear, plum", {5}},
      // An excluded word alone walks the records the index knows (record 6 has no word).
      {u"-apple", {2, 4, 5}},
      {u"", {}},
  };
  for (const auto& [expression, expected] : cases)
    EXPECT_EQ(Iterated(index, expression), expected) << Utf16ToUtf8(expression);

  TQdbBookmarkList bookmarks;
  bookmarks.Append(3);  // the list is appended to
  std::vector<int32_t> relevance;
  // The five hits 1, 2, 3, 5 and 7 join the entry already there, giving six; record 3 is listed
  // twice because duplicates are only avoided within one search. Relevance gets one value per hit
  // and none for the earlier entry.
  SearchFullTextIndex(index, u"apple+pear", kAllFullTextColumns, bookmarks, &relevance);
  EXPECT_EQ(bookmarks.Count(), 6);
  EXPECT_EQ(relevance, std::vector<int32_t>(5, 1));
}

// With mask 1 the "apple" of record 7 does not count, as it lies in the second column, so 7 turns
// up under "-apple" instead. At level 5 the same mask has no effect and 7 is found again.
TEST(TQdbFullTextSearchCondition, ColumnMaskFromLevel6) {
  FakeFullTextIndex level6(6), level5(5);
  FillOrchard(level6);
  FillOrchard(level5);
  EXPECT_EQ(Evaluated(level6, u"apple", 1), (std::vector<int32_t>{1, 3}));
  EXPECT_EQ(Iterated(level6, u"apple", 1), (std::vector<int32_t>{1, 3}));
  EXPECT_EQ(Evaluated(level6, u"-apple", 1), (std::vector<int32_t>{2, 4, 5, 6, 7}));
  EXPECT_EQ(Iterated(level6, u"pear -apple", 1), (std::vector<int32_t>{5}));
  EXPECT_EQ(Evaluated(level5, u"apple", 1), (std::vector<int32_t>{1, 3, 7}));
  EXPECT_EQ(Iterated(level5, u"apple", 1), (std::vector<int32_t>{1, 3, 7}));
}

// The index holds only "strasse", and its own folding leaves ß alone, so a hit proves that the
// search expanded the word before asking.
TEST(TQdbFullTextSearchCondition, LigaturesExpandUnderTheKeywordLocale) {
  FakeFullTextIndex index(6, kGerman);
  index.Add(2, u"strasse", 1);
  EXPECT_EQ(Evaluated(index, u"Straße"), (std::vector<int32_t>{2}));
  EXPECT_EQ(Iterated(index, u"Straße"), (std::vector<int32_t>{2}));
}

// Pear is in 2, 3 and 5, and apple or plum in 1, 3, 5 and 7, which leaves 3 and 5. Reset and
// TestRecord are valid only between Prepare and Unprepare and throw outside it.
TEST(TQdbFullTextSearchCondition, IterationTestsAndRanks) {
  FakeFullTextIndex index(6);
  FillOrchard(index);
  TQdbFullTextSearchConditionParser parser(6, index.SearchSeparators());
  parser.SetSearchConditionText(u"pear, apple+plum");
  auto condition = parser.ParseSearchCondition();
  EXPECT_THROW(condition->Reset(), EInvalidOperation);
  condition->Prepare(index);
  EXPECT_TRUE(condition->TestRecord(3));
  EXPECT_TRUE(condition->TestRecord(5));
  EXPECT_FALSE(condition->TestRecord(2));
  // Starts the walk from the beginning, after the single-record tests above.
  condition->Reset();
  std::vector<int32_t> found;
  while (condition->FindNext()) {
    found.push_back(condition->RecordNo());
    EXPECT_EQ(condition->Rank(), 1);
  }
  EXPECT_EQ(found, (std::vector<int32_t>{3, 5}));
  condition->Unprepare();
  EXPECT_THROW(condition->TestRecord(3), EInvalidOperation);

  // A condition without terms can be prepared and walked, but it matches nothing instead of
  // everything.
  TQdbFullTextSearchCondition empty;
  empty.Prepare(index);
  empty.Reset();
  EXPECT_FALSE(empty.FindNext());
  EXPECT_EQ(empty.Rank(), 0);
  EXPECT_FALSE(empty.TestRecord(1));
}

TEST(TQdbFullTextSearchCondition, DamagedTreesEndTheWalk) {
  // Record numbers beyond the tree's item count are still delivered once each.
  FakeFullTextIndex sparse(6);
  sparse.Add(500, u"apple", 1);
  sparse.Add(900, u"apple", 1);
  EXPECT_EQ(Iterated(sparse, u"apple+apple"), (std::vector<int32_t>{500, 900}));

  // A tree that answers an item before the key asked for ends the walk instead of looping.
  class Stuck : public FakeFullTextIndex {
  public:
    using FakeFullTextIndex::FakeFullTextIndex;
    bool FindItem(int32_t wordId, int32_t recordNo, TQdbFullTextItem& item) override {
      // Ignores the requested record and always answers from the start of the word, so a walk
      // asking for what follows record 1 gets record 1 again.
      return FakeFullTextIndex::FindItem(wordId, 0, item);
    }
  };
  Stuck stuck(6);
  FillOrchard(stuck);
  EXPECT_EQ(Iterated(stuck, u"apple"), (std::vector<int32_t>{1}));
  // The tree's first item (plum, the lowest word id, in record 5) and then the end.
  EXPECT_EQ(Iterated(stuck, u"-apple"), (std::vector<int32_t>{5}));
}
