/*
 * Finds, lists and adds words in a full-text dictionary table by way of an index on its first
 * column, which the constructor picks and the lookups depend on. FindWordId and FindWord position
 * through Seek or SeekAfter and then read the table record. record_ and probe_ are shared work
 * buffers that these calls overwrite, so a result must be taken from them before the next call.
 * CheckTableResult turns negative results into exceptions.
 */
#include "engine/storage/fulltext/QdbFullTextDictionary.h"

#include <algorithm>

#include "engine/foundation/support/EQdbEngine.h"
#include "engine/foundation/values/QdbStringType.h"
#include "engine/storage/definitions/QdbSortDef.h"
#include "engine/storage/relations/QdbRelation.h"
#include "engine/storage/sessions/QdbServices.h"
#include "platform/rtl/AnsiCodePage.h"

namespace {

constexpr int16_t kKeywordColumn = 1;

// Whether a search or step of the word index found an item; a failure raises its engine
// error as CheckTableResult does. A step whose item is no longer in the tree found none.
bool FoundInIndex(TQdbIndexSearch search) {
  if (search.Failed()) CheckTableResult(EngineFailure(search.Failure()));
  return search.Found();
}

}  // namespace

// Results of 0 and above pass through, so a count or id can be checked and used in one expression;
// -13 becomes an EQdbEngine with code 13.
int32_t CheckTableResult(int32_t result) {
  if (result >= 0) return result;
  if (IsEngineFailure(result, TQdbEngineCode::NonCritical))
    throw EQdbEngine(TQdbEngineCode::NonCritical);
  throw EQdbEngine(int16_t(-result));
}

int32_t CheckTableResult(TQdbEngineResult result) { return CheckTableResult(result.Number()); }

TQdbRelationDictionary::TQdbRelationDictionary(TQdbRelation& relation) : relation_(relation) {
  const TQdbColumnDef* column = relation.GetColumnCount() >= 1 ? relation.GetColumnDef(kKeywordColumn) : nullptr;
  const auto* type = column ? dynamic_cast<const TQdbStringType*>(column->DataType) : nullptr;
  if (type == nullptr || (column->GetColumnType() != ctString && column->GetColumnType() != ctWideString))
    throw Exception(u"Full-text dictionary table needs a string as its first column");
  if (!relation.HasRecordId())
    throw EQdbEngine(TQdbEngineCode::NoRecordIdColumn, {relation.GetName()});
  wide_ = column->GetColumnType() == ctWideString;
  locale_ = type->LocaleId();
  options_ = type->StrCmpOptions();
  maxLength_ = type->MaxLength();
  for (TQdbIndexNo slot = relation.GetFirstIndexNo(); slot <= relation.GetLastIndexNo() && wordIndexNo_ < 0; ++slot) {
    if (!relation.CheckIndexOpen(slot, true)) continue;
    const TQdbSortDef* def = relation.GetIndexFile(slot)->IndexDef();
    // FindWord relies on ascending words and stops at the first one past the prefix, so the index
    // must lead with the whole column, not descending. The first index that fits is taken.
    if (def && !def->IsCalculated && def->LevelCount() >= 1 && def->Level(0).ColumnNo == kKeywordColumn &&
        !def->Level(0).Descending && def->Level(0).Size == column->Size) {
      wordIndexNo_ = slot;
      wordLevel_ = def->CloneSortDef();
      wordLevel_->SetLevelCount(1);
    }
  }
  if (wordIndexNo_ < 0) throw Exception(u"Full-text index needs index on keyword column in dictionary table");
  record_.assign(size_t(relation.GetRecordSize()), 0);
}

TQdbRelationDictionary::~TQdbRelationDictionary() = default;

std::u16string TQdbRelationDictionary::WordOf(std::span<const uint8_t> record) const {
  if (wide_) {
    std::u16string word;
    relation_.GetWideString(record, kKeywordColumn, word);
    return word;
  }
  std::string word;
  relation_.GetAnsiString(record, kKeywordColumn, word);
  return AnsiToWide(word);
}

void TQdbRelationDictionary::PutWord(std::span<uint8_t> record, std::u16string_view word) const {
  const std::u16string_view cut = word.substr(0, size_t(std::max(maxLength_, 0)));
  if (wide_)
    relation_.SetWideString(record, kKeywordColumn, cut, false);
  else
    relation_.SetAnsiString(record, kKeywordColumn, WideToAnsi(cut), false);
}

void TQdbRelationDictionary::BeginWrite() {
  TQdbServices* services = relation_.Services();
  // Only the outermost call saves the isolation level; a nested one would save the tilNone set
  // here and lose the real level.
  if (services && writeDepth_ == 0) {
    isolation_ = services->GetIsolationLevel();
    services->SetIsolationLevel(tilNone);
  }
  // Counted before the lock is tried, so that EndTransactionPause can undo the step if it is
  // refused. A call that throws needs no EndWrite.
  ++writeDepth_;
  if (relation_.BeginWrite(true).Succeeded()) return;
  EndTransactionPause();
  throw EQdbEngine(TQdbEngineCode::NonCritical);
}

void TQdbRelationDictionary::EndWrite() {
  relation_.EndWrite();
  EndTransactionPause();
}

void TQdbRelationDictionary::EndTransactionPause() {
  if (--writeDepth_ == 0 && relation_.Services()) relation_.Services()->SetIsolationLevel(isolation_);
}

TQdbIndexFile& TQdbRelationDictionary::WordIndex() {
  relation_.CheckIndexOpen(wordIndexNo_);
  return *relation_.GetIndexFile(wordIndexNo_);
}

bool TQdbRelationDictionary::Seek(std::u16string_view word, int32_t recNo, TQdbLongIndexInfo found) {
  TQdbIndexFile& index = WordIndex();
  std::fill(record_.begin(), record_.end(), 0);
  PutWord(record_, word);
  // probe_ keeps the key searched for, while found goes in as a copy and comes back as the item
  // reached, which may belong to another word; callers must compare.
  probe_.assign(size_t(index.IndSize()), 0);
  relation_.CalcIndexInfo(record_, *index.IndexDef(), recNo, probe_);
  std::copy(probe_.begin(), probe_.end(), found.begin());
  return FoundInIndex(index.Suche_Index(found));
}

int32_t TQdbRelationDictionary::ReadWordRecord(int32_t recNo) {
  CheckTableResult(relation_.ReadRecord(recNo, record_));
  int32_t id = 0;
  relation_.GetRecordId(record_, id);
  return id;
}

int32_t TQdbRelationDictionary::FindWordId(std::u16string_view word) {
  std::vector<uint8_t> found(size_t(WordIndex().IndSize()), 0);
  if (!Seek(word, 0, found) || !relation_.IsSameIndexKey(probe_, found, *wordLevel_)) return 0;
  return ReadWordRecord(DateiVerweis(found));
}

int32_t TQdbRelationDictionary::AppendWord(std::u16string_view word) {
  std::fill(record_.begin(), record_.end(), 0);
  CheckTableResult(relation_.InitRecord(record_, true));
  int32_t id = 0;
  relation_.GetRecordId(record_, id);
  PutWord(record_, word);
  if (const TQdbEngineResult appended = relation_.AppendRecord(record_, {}); appended.Failed()) {
    // The id was drawn before the append, so it is handed back before the error is raised.
    relation_.CancelAutoNum(id);
    CheckTableResult(appended);
  }
  return id;
}

bool TQdbRelationDictionary::SeekAfter(std::u16string_view word, int32_t recNo, TQdbLongIndexInfo found) {
  // The item of the record delivered last, when it still holds the word: the walk goes on
  // behind it whatever further levels the word index has.
  TQdbIndexFile& index = WordIndex();
  if (relation_.ReadRecord(recNo, record_).Succeeded() && WordOf(record_) == word) {
    probe_.assign(size_t(index.IndSize()), 0);
    relation_.CalcIndexInfo(record_, *index.IndexDef(), recNo, probe_);
    std::copy(probe_.begin(), probe_.end(), found.begin());
    if (!FoundInIndex(index.Suche_Index(found))) return false;
    // If the exact item is missing, the search already stands on the one behind it; otherwise one
    // step leads past the record delivered before.
    if (!relation_.IsSameIndexInfo(probe_, found, *index.IndexDef())) return true;
    return FoundInIndex(index.Naechster_Index(found));
  }
  // Reached when the record cannot be read or holds another word: the walk resumes at the next
  // record number under the old word. The guard keeps recNo + 1 from overflowing.
  return Seek(word, recNo == INT32_MAX ? recNo : recNo + 1, found);
}

int32_t TQdbRelationDictionary::FindWord(std::u16string_view pattern, std::u16string& word, int32_t& recNo) {
  const std::u16string cutPattern(pattern.substr(0, size_t(std::max(maxLength_, 0))));
  // For ab*c? the prefix is ab; without a wildcard it is the whole pattern, and with a leading one
  // it is empty, so the walk starts at the first word.
  const std::u16string prefix = cutPattern.substr(0, cutPattern.find_first_of(u"*?"));
  std::vector<uint8_t> item(size_t(WordIndex().IndSize()), 0);
  // word and recNo are the caller's cursor: empty and 0 start the walk, and passing back the
  // returned values continues it. They stay unchanged when 0 is returned.
  const bool first = word.empty() && recNo == 0;
  bool more = first ? Seek(prefix, 1, item) : SeekAfter(word, recNo, item);
  // The words that begin with the prefix lie together; the first one past them ends the walk.
  const bool terminated = int32_t(prefix.size()) < maxLength_;
  const std::u16string bound = terminated ? prefix + u'\0' : prefix;
  for (; more; more = FoundInIndex(WordIndex().Naechster_Index(item))) {
    const int32_t itemRecNo = DateiVerweis(item);
    const int32_t id = ReadWordRecord(itemRecNo);
    const std::u16string candidate = WordOf(record_);
    const int order = terminated ? CompareTerminatedW(candidate, bound, options_, locale_)
                                 : LocaleCompareW(candidate, bound, options_, locale_);
    if (order > 0) break;
    // A miss only skips this word, since a later one with the prefix can still match: with ab*c,
    // abd is passed over and abec is found.
    if (!LocaleMatchPatternW(candidate, cutPattern, u'\0', u'*', u'?', options_, locale_)) continue;
    word = candidate;
    recNo = itemRecNo;
    return id;
  }
  return 0;
}

void TQdbRelationDictionary::Clear() { CheckTableResult(relation_.ClearDat()); }
