/*
 * Builds a word index over chosen columns of a table, in memory first and then into the relation
 * table and the dictionary. Build checks the options and takes the locks, and Run does the work
 * under them. ScanRecords passes text through ScanField and the word cutter to AddWord, which
 * gathers ids, counts and references in words_; WriteRelEntries empties the references whenever
 * they exceed the memory limit and once more at the end. The entries themselves stay, as
 * WriteDictionary needs their final counts. Engine errors travel as exceptions from
 * CheckTableResult up to Build, which turns them into result codes.
 */
#include "engine/storage/fulltext/QdbFullText.h"

#include <algorithm>

#include "engine/foundation/files/vnFileSystem.h"
#include "engine/foundation/support/EQdbEngine.h"
#include "engine/foundation/support/vnMemory.h"
#include "engine/foundation/values/QdbColumnTypes.h"
#include "engine/storage/definitions/QdbDefinitions.h"
#include "engine/storage/fulltext/QdbBulkIndexWriter.h"
#include "engine/storage/fulltext/QdbFastRelIndex.h"
#include "engine/storage/fulltext/QdbFullTextDictionary.h"
#include "engine/storage/relations/QdbRelation.h"
#include "engine/storage/relations/TRelationList.h"
#include "engine/storage/sessions/QdbServices.h"
#include "platform/rtl/AnsiCodePage.h"

namespace {

constexpr int64_t kDefaultMemoryLimit = 1000000;
// The fixed charge for a reference in memory_; at the default limit 62500 references fit, and the
// next one makes memory_ exceed it.
constexpr int64_t kReferenceBytes = 16;

int32_t Fail(TQdbRelation& table, int16_t code, std::initializer_list<FormatArg> args) {
  return table.Services() ? table.Services()->SetLastError(code, args) : -code;
}

std::u16string Trimmed(std::u16string_view text) {
  const size_t first = text.find_first_not_of(u' ');
  if (first == std::u16string_view::npos) return {};
  return std::u16string(text.substr(first, text.find_last_not_of(u' ') - first + 1));
}

bool BuiltInLess(const std::u16string& a, const std::u16string& b) { return CompareTextBuiltIn(a, b) < 0; }

// Sorted by the built-in name comparison, without duplicates (the first of equal words stays).
std::vector<std::u16string> SortedWords(std::vector<std::u16string> words) {
  // A stable sort keeps equal words in their given order, so std::unique, which keeps the first of
  // a run, retains the one listed first.
  std::stable_sort(words.begin(), words.end(), BuiltInLess);
  words.erase(std::unique(words.begin(), words.end(),
                          [](const auto& a, const auto& b) { return CompareTextBuiltIn(a, b) == 0; }),
              words.end());
  return words;
}

// Unlocks on leaving the scope.
struct TLock {
  TQdbRelation* relation = nullptr;
  bool write = false;
  TLock() = default;
  TLock(const TLock&) = delete;
  TLock& operator=(const TLock&) = delete;
  ~TLock() {
    if (!relation) return;
    if (write)
      relation->EndWrite();
    else
      relation->EndRead();
  }
  TQdbEngineResult Take(TQdbRelation& table, bool forWrite) {
    const TQdbEngineResult result = forWrite ? table.BeginWrite(true) : table.BeginRead(true);
    if (result.Succeeded()) {
      relation = &table;
      write = forWrite;
    }
    return result;
  }
};

}  // namespace

std::vector<std::u16string> WordListFromFile(TvnFileSystem& fileSystem, const std::u16string& fileName) {
  if (fileName.empty()) return {};
  std::string bytes;
  try {
    TvnFileSystemStream stream(fileName, 0x40, fileSystem);
    bytes.resize(size_t(std::max<int64_t>(stream.GetSize(), 0)));
    if (!bytes.empty()) stream.ReadBuffer(bytes.data(), int32_t(bytes.size()));
  } catch (const Exception&) {
    return {};
  }
  std::vector<std::u16string> words;
  size_t start = 0;
  // Either line-end character splits, so a CR LF pair yields an empty piece that is skipped. In
  // the four bytes a, CR, LF, b the pieces start at 0, 2 and 3, and the one at 2 is empty. A last
  // line without a line end counts too.
  while (start <= bytes.size()) {
    size_t end = bytes.find_first_of("\r\n", start);
    if (end == std::string::npos) end = bytes.size();
    if (end > start) words.push_back(AnsiToWide(std::string_view(bytes).substr(start, end - start)));
    start = end + 1;
  }
  return SortedWords(std::move(words));
}

TFullTextScanner::TFullTextScanner(TQdbRelation& table, TQdbRelation& dictionary, TQdbRelation& relationTable)
    : table_(table), dictionaryTable_(dictionary), relationTable_(relationTable) {}

TFullTextScanner::~TFullTextScanner() = default;

int32_t TFullTextScanner::Build(const TRelationFullTextOptions& options, TRelationFullTextCounts& counts) {
  counts = {};
  options_ = &options;
  std::vector<int16_t> fields;
  for (size_t start = 0; start <= options.Fields.size();) {
    size_t end = options.Fields.find(u',', start);
    if (end == std::u16string::npos) end = options.Fields.size();
    const std::u16string name = Trimmed(std::u16string_view(options.Fields).substr(start, end - start));
    start = end + 1;
    if (name.empty()) continue;
    const int16_t fieldNo = table_.FindColumn(name, false);
    if (fieldNo <= 0) return Fail(table_, 50, {name});
    fields.push_back(fieldNo);
  }
  const int16_t mask = options.MaskColumnNo;
  // A mask column that is out of range or not of type ctInt16 counts as no mask rather than as an
  // error.
  maskColumnNo_ = mask > 0 && mask <= table_.GetColumnCount() && table_.GetDataType(mask) == ctInt16 ? mask : 0;
  withMask_ = maskColumnNo_ != 0 && (options.Mode & rfmDictionaryOnly) == 0;
  if (withMask_ && !HasRelationMaskColumn(relationTable_))
    return Fail(table_, 13, {relationTable_.GetName()});
  stopWords_ = SortedWords(options.StopWords);
  // Declared outside the try block, the locks are still held while a handler records the error,
  // and are then released in reverse order of declaration, on the early returns as well.
  TLock dictionaryLock, relationLock, tableLock;
  try {
    dictionary_ = std::make_unique<TQdbRelationDictionary>(dictionaryTable_);
    if (const TQdbEngineResult locked = dictionaryLock.Take(dictionaryTable_, true); locked.Failed()) return locked.Number();
    if (const TQdbEngineResult locked = relationLock.Take(relationTable_, true); locked.Failed()) return locked.Number();
    if (const TQdbEngineResult locked = tableLock.Take(table_, false); locked.Failed()) return locked.Number();
    return Run(options, fields, counts);
  } catch (const EQdbEngine& e) {
    return table_.Services() ? table_.Services()->SetLastError(e) : -e.Code();
  } catch (const Exception& e) {
    return Fail(table_, 123, {e.Message()});
  }
}

int32_t TFullTextScanner::Run(const TRelationFullTextOptions& options, const std::vector<int16_t>& fields,
                              TRelationFullTextCounts& counts) {
  words_.clear();
  memory_ = 0;
  nextWordId_ = 1;
  const bool scan = (options.Mode & rfmDictionaryOnly) == 0;
  // The old words must be read before WriteDictionary empties the table. With a scan their counts
  // start again at 0, because the records are counted anew; without one the stored counts are
  // carried over.
  if (options.Mode & (rfmKeepDictionary | rfmDictionaryOnly)) ReadExistingDictionary(!scan);
  if (scan) {
    // Clearing first means the index is rebuilt over no rows; its new form must stand before the
    // first WriteRelEntries, which takes the item size and levels from it.
    CheckTableResult(relationTable_.ClearDat());
    CheckTableResult(CreateFastRelIndex(relationTable_, relationTable_.GetSysIndexNo(2), withMask_));
    cutter_ = std::make_unique<TWordCutter>(options.ExtendedChars, (options.Mode & rfmHtml) != 0);
    ScanRecords(fields, counts);
    WriteRelEntries();
  }
  WriteDictionary(counts);
  CheckTableResult(relationTable_.Flush(false));
  CheckTableResult(dictionaryTable_.Flush(false));
  if (options.Mode & rfmIndexOnly) {
    const TQdbIndexNo slot = relationTable_.GetSysIndexNo(2);
    relationTable_.CheckIndexOpen(slot);
    counts.RelationSize = relationTable_.GetIndexFile(slot)->ItemCount();
  } else {
    counts.RelationSize = relationTable_.GetRecordCount();
  }
  return counts.RelationSize;
}

void TFullTextScanner::ReadExistingDictionary(bool withCounts) {
  const bool countColumn = dictionaryTable_.GetColumnCount() > 2 && dictionaryTable_.GetDataType(2) == ctInt16;
  std::vector<uint8_t> record(size_t(dictionaryTable_.GetRecordSize()), 0);
  int32_t highest = 0;
  for (int32_t recNo = dictionaryTable_.GetFirstRecordNo(); recNo > 0; recNo = dictionaryTable_.GetNextRecordNo(recNo)) {
    CheckTableResult(dictionaryTable_.ReadRecord(recNo, record));
    TWordEntry entry;
    dictionaryTable_.GetRecordId(record, entry.WordId);
    int16_t count = 0;
    if (withCounts && countColumn) dictionaryTable_.GetInt16(record, 2, count);
    entry.Count = std::max<int32_t>(count, 0);
    highest = std::max(highest, entry.WordId);
    // Of words equal under the map's comparison the first one read stays, with its id; the ids of
    // the others still count towards highest.
    words_.try_emplace(dictionary_->WordOf(record), std::move(entry));
  }
  // The larger value wins so that no id is given twice: with a stored next id of 8 and a highest
  // word id of 10, new words start at 11.
  nextWordId_ = std::max(CheckTableResult(dictionaryTable_.ReadNextRecordId()), highest + 1);
}

void TFullTextScanner::ScanRecords(const std::vector<int16_t>& fields, TRelationFullTextCounts& counts) {
  const int32_t total = table_.GetRecordCount();
  // Progress is reported about every hundredth part of the table; the lower bound of 1 keeps the
  // modulo below from dividing by zero with fewer than 100 records.
  const int32_t step = std::max(total / 100, 1);
  const int64_t limit = options_->MemoryLimit > 0 ? options_->MemoryLimit : kDefaultMemoryLimit;
  std::vector<uint8_t> record(size_t(table_.GetRecordSize()), 0);
  for (int32_t recNo = table_.GetFirstRecordNo(); recNo > 0; recNo = table_.GetNextRecordNo(recNo)) {
    CheckTableResult(table_.ReadRecord(recNo, record));
    recordNo_ = recNo;
    recordId_ = 0;
    if (table_.HasRecordId() && !table_.GetRecordId(record, recordId_)) recordId_ = 0;
    mask_ = 0;
    if (maskColumnNo_ > 0) table_.GetInt16(record, maskColumnNo_, mask_);
    for (int16_t fieldNo : fields) ScanField(record, fieldNo);
    ++counts.RecordsRead;
    if (options_->Progress && counts.RecordsRead % step == 0) options_->Progress(counts.RecordsRead, total);
    // Tested between records, so one record with many words can carry memory_ past the limit
    // before the references are written.
    if (memory_ > limit) WriteRelEntries();
  }
}

void TFullTextScanner::ScanField(std::span<const uint8_t> record, int16_t fieldNo) {
  std::u16string text;
  switch (table_.GetDataType(fieldNo)) {
    case ctChar:
    case ctString: {
      std::string ansi;
      table_.GetAnsiString(record, fieldNo, ansi);
      text = AnsiToWide(ansi);
      break;
    }
    case ctWideString:
      table_.GetWideString(record, fieldNo, text);
      break;
    case ctMemo: {
      std::string ansi;
      CheckTableResult(table_.ReadMemoString(record, fieldNo, ansi, -1, false));
      text = AnsiToWide(ansi);
      break;
    }
    case ctWideMemo:
      CheckTableResult(table_.ReadBlobDataWide(record, fieldNo, text));
      break;
    default:
      table_.GetAsStringW(record, fieldNo, text);
      break;
  }
  cutter_->Scan(text, [this](const std::u16string& word) { AddWord(word); });
}

void TFullTextScanner::AddWord(const std::u16string& word) {
  // Stop words are dropped before the lookup and so use up no id. The search needs the same order
  // SortedWords sorted by.
  if (std::binary_search(stopWords_.begin(), stopWords_.end(), word, BuiltInLess)) return;
  auto found = words_.find(word);
  if (found == words_.end()) {
    if (options_->Mode & rfmOnlyKnownWords) return;
    found = words_.try_emplace(word).first;
    found->second.WordId = nextWordId_++;
  }
  TWordEntry& entry = found->second;
  // Records are scanned one at a time, so comparing with the last one suffices to count a word
  // once per record, however often or in however many fields it occurs. Scanned record numbers are
  // above 0, so a new entry never matches.
  if (entry.LastRecordNo == recordNo_) return;
  entry.LastRecordNo = recordNo_;
  // A word found in more records than the cut allows keeps no references.
  if (options_->Cut > 0 && entry.Count >= options_->Cut) {
    memory_ -= kReferenceBytes * int64_t(entry.Keys.size());
    // Swapping with an empty vector gives the storage back, which clear() need not do.
    std::vector<TReference>().swap(entry.Keys);
  } else {
    entry.Keys.push_back(TReference{recordId_, recordNo_, mask_});
    memory_ += kReferenceBytes;
  }
  if (entry.Count < INT32_MAX) ++entry.Count;
}

void TFullTextScanner::WriteRelEntries() {
  const bool indexOnly = (options_->Mode & rfmIndexOnly) != 0;
  TQdbIndexFile* index = nullptr;
  if (indexOnly) {
    const TQdbIndexNo slot = relationTable_.GetSysIndexNo(2);
    relationTable_.CheckIndexOpen(slot);
    index = relationTable_.GetIndexFile(slot);
  }
  std::vector<uint8_t> record(size_t(relationTable_.GetRecordSize()), 0);
  std::vector<uint8_t> item(index ? size_t(index->IndSize()) : 0, 0);
  // Only the references go; each word keeps its id and count, so later batches continue the same
  // entry.
  for (auto& [word, entry] : words_) {
    for (const TReference& reference : entry.Keys) {
      CheckTableResult(relationTable_.InitRecord(record, false));
      relationTable_.SetLink(record, 2, entry.WordId, false);
      if (withMask_) relationTable_.SetInt16(record, kRelationMaskColumn, reference.Mask, false);
      if (index) {
        // The record number level is filled in directly: no record id needs looking up.
        const TQdbSortDef& def = *index->IndexDef();
        relationTable_.CalcIndexInfo(record, def, reference.RecordNo, item);
        // Level 1 starts behind 4 leading bytes and level 0: with a 4-byte word link that is
        // offset 8.
        TvnMemory::WriteInt32(item, 4 + size_t(def.Level(0).Size), reference.RecordNo);
        CheckTableResult(index->Add_Index(item).Number());
      } else {
        relationTable_.SetLink(record, 1, reference.RecordId, false);
        CheckTableResult(relationTable_.AppendRecord(record, {}));
      }
    }
    std::vector<TReference>().swap(entry.Keys);
  }
  memory_ = 0;
  if (index) CheckTableResult(index->Flush());
}

void TFullTextScanner::WriteDictionary(TRelationFullTextCounts& counts) {
  const bool countColumn = dictionaryTable_.GetColumnCount() > 2 && dictionaryTable_.GetDataType(2) == ctInt16;
  CheckTableResult(dictionaryTable_.ClearDat());
  // The records go in word order with ids in no order: the indexes are built once, in key
  // order, after the last record instead of item by item.
  TQdbBulkIndexBuild indexes(dictionaryTable_);
  std::vector<uint8_t> record(size_t(dictionaryTable_.GetRecordSize()), 0);
  for (const auto& [word, entry] : words_) {
    // A word in exactly Cut records stays, in step with AddWord, which adds references up to that
    // count.
    if (options_->Cut > 0 && entry.Count > options_->Cut) continue;
    CheckTableResult(dictionaryTable_.InitRecord(record, false));
    dictionaryTable_.SetRecordId(record, entry.WordId);
    dictionary_->PutWord(record, word);
    if (countColumn) dictionaryTable_.SetInt16(record, 2, int16_t(std::min(entry.Count, 32767)), false);
    CheckTableResult(dictionaryTable_.AppendRecord(record, {}));
    ++counts.DictionarySize;
  }
  indexes.Finish();
  // The last id taken is passed on even when Cut dropped its word, for example 10 when nextWordId_
  // is 11; a value of 1 means no id was taken. The buffer is zeroed first because it can still
  // hold the last word.
  if (nextWordId_ > 1) {
    std::fill(record.begin(), record.end(), 0);
    dictionaryTable_.SetRecordId(record, nextWordId_ - 1);
    CheckTableResult(dictionaryTable_.AdjustRecordId(record));
  }
}

int32_t BuildRelationFullTextIndex(TQdbRelation& table, const std::u16string& relationColumn,
                                   const TRelationFullTextOptions& options, TRelationFullTextCounts& counts) {
  const int16_t column = table.FindColumn(relationColumn, false);
  if (column <= 0 || table.GetDataType(column) != ctRelation) return Fail(table, 50, {relationColumn});
  // A column definition of another class leaves both pointers null and ends in error 154, like a
  // relation that is not open.
  const auto* links = dynamic_cast<const TQdbAdlColumnDef*>(table.GetColumnDef(column));
  const int16_t session = table.Services() ? table.Services()->SessionHdl() : 0;
  TQdbRelation* relationTable = links ? RelationList().GetSessionRelation(session, links->LinkedRltnIdx) : nullptr;
  TQdbRelation* dictionary = links ? RelationList().GetSessionRelation(session, links->RelatedRltnIdx) : nullptr;
  if (!relationTable || !dictionary) return Fail(table, 154, {relationColumn});
  return TFullTextScanner(table, *dictionary, *relationTable).Build(options, counts);
}
