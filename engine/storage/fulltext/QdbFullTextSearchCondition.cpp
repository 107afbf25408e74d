/*
 * Turns a search expression into a condition whose terms must all hold, and answers it from a
 * full-text index in one of two ways. The parser cuts the text into tokens with one token of
 * lookahead and builds atoms, lists of alternatives and the condition around them. Iteration needs
 * Prepare, then Reset, then repeated FindNext: one driving term proposes record numbers and the
 * others only test them. Set evaluation needs Prepare alone and combines whole result sets with OR
 * inside a list and AND between terms. Both ways reach the index through FindWord, which yields
 * word ids, and FindItem, which yields the items of an id.
 */
#include "engine/storage/fulltext/QdbFullTextSearchCondition.h"

#include <algorithm>
#include <limits>

#include "engine/storage/containers/QdbBookmarks.h"
#include "engine/storage/fulltext/QdbFulltextResult.h"
#include "platform/rtl/Exceptions.h"

namespace {

constexpr int32_t kMaxKey = std::numeric_limits<int32_t>::max();
constexpr int32_t kMinKey = std::numeric_limits<int32_t>::min();
constexpr int8_t kEvaluationRelevance = 100;

// The first item at or after the key. An answer before the key counts as none, so that
// every walk moves forward and ends.
bool ItemAtOrAfter(IQdbFullTextSearchIndex& index, int32_t wordId, int32_t recordNo, TQdbFullTextItem& item) {
  if (!index.FindItem(wordId, recordNo, item)) return false;
  return item.WordId > wordId || (item.WordId == wordId && item.RecordNo >= recordNo);
}

// The first (first) or the next item of wordId after item; false when the word has none left.
bool StepWordItem(IQdbFullTextSearchIndex& index, int32_t wordId, bool first, TQdbFullTextItem& item) {
  // Stepping on means asking for record number + 1, which would overflow at the largest key, so
  // the word ends there.
  if (!first && item.RecordNo == kMaxKey) return false;
  // Starting at 0 passes over items with negative record numbers; a record number 0 can still come
  // back and is left to Counts to reject.
  const int32_t from = first ? 0 : item.RecordNo + 1;
  // On false, item may already hold an item of a later word, so callers must not use it then.
  return ItemAtOrAfter(index, wordId, from, item) && item.WordId == wordId;
}

// The first (first) or the next item of the whole tree after item.
bool StepTreeItem(IQdbFullTextSearchIndex& index, bool first, TQdbFullTextItem& item) {
  if (first) return ItemAtOrAfter(index, kMinKey, kMinKey, item);
  // The successor of a key is the same word with the next record number. Only at the largest
  // record number does the word id move on: after (7, kMaxKey) the search goes on at (8, kMinKey).
  if (item.RecordNo != kMaxKey) return ItemAtOrAfter(index, item.WordId, item.RecordNo + 1, item);
  if (item.WordId == kMaxKey) return false;
  return ItemAtOrAfter(index, item.WordId + 1, kMinKey, item);
}

// Calls fn (word id) for every dictionary word matching pattern.
template <class Fn>
void ForEachWord(IQdbFullTextSearchIndex& index, const std::u16string& pattern, Fn fn) {
  // word and recNo are the continuation key that FindWord leaves for its next call, so they must
  // outlive each round and fn must not change them.
  std::u16string word;
  int32_t recNo = 0;
  for (int32_t id = index.FindWord(pattern, word, recNo); id != 0; id = index.FindWord(pattern, word, recNo))
    fn(id);
}

}  // namespace

// ----- TQdbFullTextAtom -----

TQdbFullTextAtom::TQdbFullTextAtom(int16_t version, std::u16string word, bool excluded)
    : version_(version), excluded_(excluded), word_(std::move(word)) {}

IQdbFullTextSearchIndex& TQdbFullTextAtom::Index() const {
  if (!fulltextIndex_) throw EInvalidOperation(u"Full-text search term is not prepared");
  return *fulltextIndex_;
}

// Decides whether an item is a hit: its record number must be real (1 or more) and one of its
// columns must be in the mask. With mask 0b0100, an item with columns 0b0110 counts and one with
// 0b0010 does not.
bool TQdbFullTextAtom::Counts(const TQdbFullTextItem& item, uint64_t columnMask) const {
  // Items of levels up to 5 stand for every column.
  return item.RecordNo >= 1 && (version_ <= 5 || (item.Columns & columnMask) != 0);
}

// Keeps a plain pointer, so the index must outlive the use of the atom. No word is looked up yet:
// wordId_ stays 0 until Reset, and an atom that is not excluded finds nothing before that.
void TQdbFullTextAtom::Prepare(IQdbFullTextSearchIndex& index, uint64_t columnMask) {
  fulltextIndex_ = &index;
  columnMask_ = columnMask;
  wordId_ = 0;
  recordNo_ = 0;
}

void TQdbFullTextAtom::Unprepare() {
  fulltextIndex_ = nullptr;
  wordId_ = 0;
  recordNo_ = 0;
}

void TQdbFullTextAtom::NextWord() {
  wordId_ = Index().FindWord(word_, currentWord_, currentRecNo_);
  // The item walk belongs to one word, so a new word has to begin at its first item again.
  itemStarted_ = false;
}

bool TQdbFullTextAtom::NextItemOfWord() {
  const bool first = !itemStarted_;
  itemStarted_ = true;
  return StepWordItem(Index(), wordId_, first, indexInfo_);
}

void TQdbFullTextAtom::Reset() {
  // Called only for its check: an unprepared atom raises here, before any iteration state is
  // changed.
  Index();
  currentWord_.clear();
  currentRecNo_ = 0;
  recordNo_ = 0;
  NextWord();
  if (!excluded_) return;
  // An excluded atom walks the whole tree and skips the records holding the word.
  wordRecords_.Clear();
  // Collects all records holding a matching word before the first one is delivered, because the
  // tree is ordered by word id and the word may turn up after other items of the same record.
  // Record n uses bit n - 1, so record 1 is bit 0.
  delivered_.Clear();
  for (; wordId_ != 0; NextWord())
    while (NextItemOfWord())
      if (Counts(indexInfo_, columnMask_)) wordRecords_.SetBit(static_cast<uint32_t>(indexInfo_.RecordNo) - 1);
  itemStarted_ = false;
}

// Walks two nested levels, the dictionary words matching the pattern and the items of each. If a
// pattern matches word ids 4 and 9 and record 12 holds both, record 12 is returned twice; callers
// that need it once must filter.
bool TQdbFullTextAtom::FindNext() {
  if (excluded_) return NextRecordWithoutWord();
  while (wordId_ != 0) {
    while (NextItemOfWord()) {
      if (Counts(indexInfo_, columnMask_)) {
        recordNo_ = indexInfo_.RecordNo;
        return true;
      }
    }
    NextWord();
  }
  recordNo_ = 0;
  return false;
}

// Goes through every item of the tree, whatever its word, and meets a record once per word it
// holds; delivered_ lets it through the first time only. With items (3,1), (3,2), (5,1) and record
// 2 holding the excluded word, only record 1 is returned, once. The column mask limits which
// records are excluded, not which items are walked here.
bool TQdbFullTextAtom::NextRecordWithoutWord() {
  IQdbFullTextSearchIndex& index = Index();
  for (;;) {
    const bool first = !itemStarted_;
    itemStarted_ = true;
    if (!StepTreeItem(index, first, indexInfo_)) {
      recordNo_ = 0;
      return false;
    }
    const int32_t recordNo = indexInfo_.RecordNo;
    if (recordNo < 1) continue;
    const auto bit = static_cast<uint32_t>(recordNo) - 1;
    if (wordRecords_.TestBit(bit) || delivered_.TestBit(bit)) continue;
    delivered_.SetBit(bit);
    recordNo_ = recordNo;
    return true;
  }
}

// Looks up the exact key (word id, recordNo) for each matching word instead of walking items. It
// uses local variables only, which keeps a running iteration in place. Once found is set, the
// remaining words are still enumerated but no longer looked up.
bool TQdbFullTextAtom::ContainsWord(int32_t recordNo) {
  IQdbFullTextSearchIndex& index = Index();
  bool found = false;
  ForEachWord(index, word_, [&](int32_t id) {
    TQdbFullTextItem item;
    if (!found && ItemAtOrAfter(index, id, recordNo, item) && item.WordId == id && item.RecordNo == recordNo)
      found = Counts(item, columnMask_);
  });
  return found;
}

// For an excluded atom the answer is turned round: a record lacking the word gives false != true,
// hence true.
bool TQdbFullTextAtom::TestRecord(int32_t recordNo) { return ContainsWord(recordNo) != excluded_; }

// An excluded atom starts from the filled set and takes out the records holding the word, so
// unlike the iteration it does not depend on a record having items in the tree. The mask is the
// argument, not the one given to Prepare.
void TQdbFullTextAtom::Evaluate(uint64_t columnMask, TQdbFulltextResult& result) {
  IQdbFullTextSearchIndex& index = Index();
  if (excluded_)
    result.Fill();
  else
    result.Clear();
  ForEachWord(index, word_, [&](int32_t id) {
    TQdbFullTextItem item;
    for (bool more = StepWordItem(index, id, true, item); more; more = StepWordItem(index, id, false, item)) {
      if (!Counts(item, columnMask)) continue;
      if (excluded_)
        result.RemoveReference(item.RecordNo);
      else
        result.AppendReference(item.RecordNo, kEvaluationRelevance);
    }
  });
}

// ----- TQdbFullTextOrList -----

int32_t TQdbFullTextOrList::GetRecordNo() const {
  // Answers 0 for an empty list and once the last word is used up, since the index then equals the
  // word count.
  return currentWordIdx_ < words_.size() ? words_[currentWordIdx_]->GetRecordNo() : 0;
}

int32_t TQdbFullTextOrList::GetRank() const {
  return currentWordIdx_ < words_.size() ? words_[currentWordIdx_]->GetRank() : 0;
}

void TQdbFullTextOrList::Prepare(IQdbFullTextSearchIndex& index, uint64_t columnMask) {
  for (auto& word : words_) word->Prepare(index, columnMask);
}

void TQdbFullTextOrList::Unprepare() {
  for (auto& word : words_) word->Unprepare();
}

bool TQdbFullTextOrList::TestRecord(int32_t recordNo) {
  return std::any_of(words_.begin(), words_.end(), [&](auto& word) { return word->TestRecord(recordNo); });
}

// Only the first word is positioned here; FindNext resets each later one when it gets there.
void TQdbFullTextOrList::Reset() {
  currentWordIdx_ = 0;
  if (!words_.empty()) words_.front()->Reset();
}

bool TQdbFullTextOrList::FindNext() {
  while (currentWordIdx_ < words_.size()) {
    if (words_[currentWordIdx_]->FindNext()) return true;
    // The next word must be reset before its first FindNext, or it would start without a current
    // dictionary word and be skipped.
    if (++currentWordIdx_ < words_.size()) words_[currentWordIdx_]->Reset();
  }
  return false;
}

void TQdbFullTextOrList::Evaluate(uint64_t columnMask, TQdbFulltextResult& result) {
  // A list without words matches nothing, and result must be emptied so that earlier contents do
  // not pass for hits.
  if (words_.empty()) {
    result.Clear();
    return;
  }
  words_.front()->Evaluate(columnMask, result);
  for (size_t i = 1; i < words_.size(); ++i) {
    // Each further word needs a set of its own, as an atom's Evaluate overwrites what its result
    // held; the size is taken from result so that both sets cover the same records.
    TQdbFulltextResult part(result.MaxRecordCount());
    words_[i]->Evaluate(columnMask, part);
    result.OrFTResult(part);
  }
}

// ----- TQdbFullTextSearchCondition -----

void TQdbFullTextSearchCondition::Prepare(IQdbFullTextSearchIndex& index, uint64_t columnMask) {
  for (auto& term : terms_) term->Prepare(index, columnMask);
  // An excluding term would have to walk the whole tree, so a term with words to look up is
  // preferred as driver. For "-a b" the terms are [-a, b] and driver_ becomes 1. The choice is
  // made here only, so terms must be added before Prepare.
  const auto driver = std::find_if(terms_.begin(), terms_.end(), [](auto& term) { return !term->IsExcluding(); });
  driver_ = driver == terms_.end() ? 0 : static_cast<size_t>(driver - terms_.begin());
}

void TQdbFullTextSearchCondition::Unprepare() {
  for (auto& term : terms_) term->Unprepare();
}

void TQdbFullTextSearchCondition::Reset() {
  // The other terms need no reset, because TestRecord does not use their iteration state.
  if (!terms_.empty()) terms_[driver_]->Reset();
}

// Takes the driver's records in the driver's order and passes its duplicates on; a record is
// dropped at the first other term that refuses it.
bool TQdbFullTextSearchCondition::FindNext() {
  if (terms_.empty()) return false;
  TQdbFullTextTerm& driver = *terms_[driver_];
  while (driver.FindNext()) {
    const int32_t recordNo = driver.GetRecordNo();
    bool accepted = true;
    for (size_t i = 0; i < terms_.size() && accepted; ++i)
      if (i != driver_) accepted = terms_[i]->TestRecord(recordNo);
    if (accepted) return true;
  }
  return false;
}

int32_t TQdbFullTextSearchCondition::RecordNo() const {
  return terms_.empty() ? 0 : terms_[driver_]->GetRecordNo();
}

int32_t TQdbFullTextSearchCondition::Rank() const {
  if (terms_.empty()) return 0;
  int64_t sum = 0;
  // Atoms rank 1, and a list ranks 1 while it stands on a word and 0 afterwards. Two terms give (1
  // + 1) / 2 = 1; with an exhausted list as driver the integer division gives (0 + 1) / 2 = 0.
  for (auto& term : terms_) sum += term->GetRank();
  return static_cast<int32_t>(sum / static_cast<int64_t>(terms_.size()));
}

bool TQdbFullTextSearchCondition::TestRecord(int32_t recordNo) {
  // The check for emptiness is needed because all_of is true for an empty range, while a condition
  // without terms must hold for no record.
  return !terms_.empty() &&
         std::all_of(terms_.begin(), terms_.end(), [&](auto& term) { return term->TestRecord(recordNo); });
}

void TQdbFullTextSearchCondition::Evaluate(uint64_t columnMask, TQdbFulltextResult& result) {
  if (terms_.empty()) {
    result.Clear();
    return;
  }
  terms_.front()->Evaluate(columnMask, result);
  for (size_t i = 1; i < terms_.size(); ++i) {
    TQdbFulltextResult part(result.MaxRecordCount());
    terms_[i]->Evaluate(columnMask, part);
    result.AndFTResult(part);
  }
}

// ----- TQdbFullTextSearchConditionParser -----

TQdbFullTextSearchConditionParser::TQdbFullTextSearchConditionParser(int16_t version, std::u16string separators)
    : version_(version), separators_(std::move(separators)) {}

void TQdbFullTextSearchConditionParser::SetSearchConditionText(std::u16string text) {
  searchConditionText_ = std::move(text);
  position_ = 0;
  lastTokenString_.clear();
}

bool TQdbFullTextSearchConditionParser::IsSeparator(char16_t ch) const {
  return separators_.find(ch) != std::u16string::npos;
}

// Leaves the next token in lastTokenString_; an empty string marks the end of the text. Operators
// and jokers are tested apart from the separator set, so they are not skipped even when the index
// counts them as separators.
void TQdbFullTextSearchConditionParser::NextToken() {
  static constexpr std::u16string_view kOperators = u",+/-";
  static constexpr std::u16string_view kJokers = u"*?";
  const std::u16string& text = searchConditionText_;
  const auto isJoker = [](char16_t ch) { return kJokers.find(ch) != std::u16string_view::npos; };
  const auto isOperator = [](char16_t ch) { return kOperators.find(ch) != std::u16string_view::npos; };

  while (position_ < text.size() && IsSeparator(text[position_]) && !isOperator(text[position_]) &&
         !isJoker(text[position_]))
    ++position_;
  if (position_ >= text.size()) {
    lastTokenString_.clear();
    return;
  }
  const char16_t ch = text[position_];
  if (isOperator(ch)) {
    // Folding "/" into "+" here lets the parser test for one character only.
    lastTokenString_.assign(1, ch == u'/' ? u'+' : ch);
    ++position_;
    return;
  }
  // A word runs up to the next separator that is no joker, so an operator character ends it only
  // if it is in the separator set. With "-" in the set, "a-b" gives "a", "-", "b"; without it, the
  // single word "a-b". At least one character is taken, so the scan moves on.
  const size_t start = position_;
  while (position_ < text.size() && (!IsSeparator(text[position_]) || isJoker(text[position_]))) ++position_;
  lastTokenString_ = text.substr(start, position_ - start);
}

bool TQdbFullTextSearchConditionParser::TokenIsWord() const {
  return !lastTokenString_.empty() && lastTokenString_ != u"," && lastTokenString_ != u"+" &&
         lastTokenString_ != u"-";
}

// Expects the term's first token in lastTokenString_ and leaves there the first token that is not
// part of the term.
std::unique_ptr<TQdbFullTextTerm> TQdbFullTextSearchConditionParser::ParseTerm() {
  if (lastTokenString_ == u"-") {
    NextToken();
    std::u16string word;
    if (TokenIsWord()) {
      word = lastTokenString_;
      NextToken();
    }
    return std::make_unique<TQdbFullTextAtom>(version_, std::move(word), true);
  }
  if (lastTokenString_ == u"+") NextToken();
  auto list = std::make_unique<TQdbFullTextOrList>();
  const auto takeWord = [&] {
    if (!TokenIsWord()) return;
    list->Add(std::make_unique<TQdbFullTextAtom>(version_, lastTokenString_, false));
    NextToken();
  };
  takeWord();
  // A "+" without a word after it adds nothing: "a++b" gives the list {a, b}. In "a+-b" the list
  // ends after a, and "-b" becomes a term of its own.
  while (lastTokenString_ == u"+") {
    NextToken();
    takeWord();
  }
  if (list->WordCount() == 0) return nullptr;
  return list;
}

std::unique_ptr<TQdbFullTextSearchCondition> TQdbFullTextSearchConditionParser::ParseSearchCondition() {
  auto condition = std::make_unique<TQdbFullTextSearchCondition>();
  // Starting over from the beginning lets the same text be parsed more than once.
  position_ = 0;
  NextToken();
  // Every round takes at least one token: a term takes its own, a "," is skipped here.
  while (!lastTokenString_.empty()) {
    // A missing term is no error. "a,b+c -d" gives three terms: {a}, {b, c} and the exclusion of
    // d.
    if (auto term = ParseTerm()) condition->Add(std::move(term));
    if (lastTokenString_ == u",") NextToken();
  }
  return condition;
}

// ----- the index's Search operations -----

namespace {

std::unique_ptr<TQdbFullTextSearchCondition> PreparedCondition(IQdbFullTextSearchIndex& index,
                                                               std::u16string_view searchExpression,
                                                               uint64_t columnMask) {
  TQdbFullTextSearchConditionParser parser(index.Version(), index.SearchSeparators());
  // Ligatures are expanded before the text is cut into tokens, so that the search words are
  // spelled as the keyword buffer spells them.
  parser.SetSearchConditionText(ExpandLigaturesW(searchExpression, index.KeywordLocale()));
  auto condition = parser.ParseSearchCondition();
  // The condition now points to index, so it must not be used after the index is gone.
  condition->Prepare(index, columnMask);
  return condition;
}

}  // namespace

void SearchFullTextIndex(IQdbFullTextSearchIndex& index, std::u16string_view searchExpression,
                         uint64_t columnMask, TQdbBookmarkList& bookmarks,
                         std::vector<int32_t>* relevanceList) {
  auto condition = PreparedCondition(index, searchExpression, columnMask);
  // The records already delivered; record numbers may lie beyond the tree's item count.
  TQdbBitArray delivered(static_cast<uint32_t>(std::max(index.ItemCount(), 0)), true);
  condition->Reset();
  while (condition->FindNext()) {
    const int32_t recordNo = condition->RecordNo();
    // Lists and patterns can deliver a record several times; only the first time is kept. The test
    // for 1 comes first because the bit number is recordNo - 1 as an unsigned value.
    if (recordNo < 1 || delivered.TestBit(static_cast<uint32_t>(recordNo) - 1)) continue;
    delivered.SetBit(static_cast<uint32_t>(recordNo) - 1);
    bookmarks.Append(recordNo);
    // Pushed together with the bookmark, so the ranks added by this call are in the same order as
    // the records it added.
    if (relevanceList) relevanceList->push_back(condition->Rank());
  }
}

void SearchFullTextIndex(IQdbFullTextSearchIndex& index, std::u16string_view searchExpression,
                         uint64_t columnMask, TQdbFulltextResult& result) {
  // No Reset is needed, since Evaluate does not use the iteration state. The mask is passed twice
  // because Evaluate goes by its own argument.
  PreparedCondition(index, searchExpression, columnMask)->Evaluate(columnMask, result);
}
