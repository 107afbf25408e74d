/*
 * Lets table code run against a catalogue and a full-text index whose answers a test sets and
 * whose state it can read. Calls to the catalogue resolve names to slots, open or read-lock
 * relations, or log an integrity call and return the preset result. In the index, text passes from
 * the insert, remove and update calls into Pending, and only ApplyScan moves it into Words and
 * numbers new words in wordIds_, the two maps that searches read. A scan therefore runs StartScan,
 * string changes, ApplyScan; a search made earlier does not see the changes. Slots and word ids
 * count from 1, which leaves 0 for "not found".
 */
#pragma once
// Doubles for what a base table reaches above and beside itself:
//   TestTableCatalog   the catalogue: tables registered by name in relation slots (a closed
//                      one forgotten), an optional opener, and integrity answers chosen by
//                      the test (each call is recorded);
//   TestFullTextIndex  a full-text index kept in memory over a real (empty) file: words are
//                      the runs of letters and digits (compared exactly), scans are applied
//                      to a word list whose ids count from 1, and the search view answers
//                      from it;
//   ScopedFullTextIndexFactory  installs a factory of TestFullTextIndex objects for one test
//                      and keeps every object it made.
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/foundation/files/QdbPageMan.h"
#include "engine/storage/fulltext/QdbFullTextSearchCondition.h"
#include "engine/storage/relations/QdbRelation.h"
#include "engine/storage/tables/QdbTableCatalog.h"
#include "engine/storage/tables/QdbTableFullTextIndex.h"

namespace testing_support {

class TestTableCatalog : public IQdbTableCatalog {
public:
  // Record is a copy of the bytes passed in, so it can still be compared after the caller has
  // reused its buffer. For "update" it holds the new record; the original one is not kept.
  struct IntegrityCall {
    std::u16string Kind;  // "check", "update" or "delete"
    std::u16string Name;  // the foreign key's name for "check"
    bool Restrict = false;
    std::vector<uint8_t> Record;
  };

  // Puts a relation into the next slot under its name; its relation index.
  TQdbRltnIdx Register(TQdbRelation& relation, const std::u16string& name) {
    // Taken before the push, so the first relation gets index 1 and sits at position 0 of
    // relations_.
    const TQdbRltnIdx idx = TQdbRltnIdx(relations_.size() + 1);
    relations_.push_back({name, &relation});
    relation.SetRltnIdx(idx);
    return idx;
  }

  // Empties the slot of a relation that is closed (its index is not used again).
  void Forget(TQdbRelation& relation) {
    // The entry stays and only its pointer is cleared. Erasing it would shift the later relations
    // and make the indexes they were given point at the wrong slot.
    for (auto& [name, registered] : relations_)
      if (registered == &relation) registered = nullptr;
  }

  // Returns the lowest live slot when a name is registered more than once; forgotten slots are
  // passed over even though they keep their name.
  TQdbRltnIdx FindRelation(const std::u16string& tableName) override {
    for (size_t i = 0; i < relations_.size(); ++i)
      if (relations_[i].second != nullptr && SameName(relations_[i].first, tableName)) return TQdbRltnIdx(i + 1);
    return 0;
  }
  TQdbEngineResult OpenRelation(const std::u16string& tableName, uint16_t rights) override {
    // Logged before the outcome is known, so refused opens appear in Opened as well.
    Opened.emplace_back(tableName, rights);
    TQdbRelation* relation = OnOpen ? OnOpen(tableName, rights) : nullptr;
    if (relation == nullptr) return TQdbEngineCode::TableNotFound;
    // The relation is registered under the name asked for, in a new slot, without looking for one
    // it may already have.
    return TQdbEngineResult::Success(Register(*relation, tableName));
  }
  TQdbRelation* GetRelation(TQdbRltnIdx idx) override {
    // The lower bound is tested first because idx - 1 would wrap to a huge position for 0. A
    // forgotten slot yields nullptr just as an index out of range does.
    return idx >= 1 && size_t(idx) <= relations_.size() ? relations_[size_t(idx - 1)].second : nullptr;
  }

  TQdbEngineResult CheckReferentialIntegrity(TQdbBaseTable&, TQdbForeignKeyDef& foreignKey,
                                             TQdbConstRecordBytes record) override {
    Calls.push_back({u"check", foreignKey.Name(), false, {record.begin(), record.end()}});
    return CheckResult;
  }
  TQdbEngineResult ExecuteUpdateIntegrityRules(TQdbBaseTable&, TQdbConstRecordBytes newRecord, bool restrict,
                                               TQdbConstRecordBytes) override {
    Calls.push_back({u"update", u"", restrict, {newRecord.begin(), newRecord.end()}});
    // The restricting pass and the executing pass have separate results, so a test can let the
    // first succeed and fail the second, or the reverse.
    return restrict ? UpdateRestrictResult : UpdateResult;
  }
  TQdbEngineResult ExecuteDeleteIntegrityRules(TQdbBaseTable&, bool restrict, TQdbConstRecordBytes record) override {
    Calls.push_back({u"delete", u"", restrict, {record.begin(), record.end()}});
    return restrict ? DeleteRestrictResult : DeleteResult;
  }
  // Every table is a parent here: the calls of its rules are what the tests look at.
  bool NamesAsParent(TQdbBaseTable&) override { return true; }

  // Takes read locks in slot order, all or none: when one relation refuses, those already locked
  // are released and its error is returned. Forgotten slots are skipped. After a success the
  // caller owes an EndReadFiles with the same set.
  TQdbEngineResult WaitReadFiles(const TQdbRltnIdxSet& set) override {
    std::vector<TQdbRelation*> locked;
    for (size_t i = 0; i < relations_.size(); ++i) {
      if (!RltnIdxSetContains(set, int(i + 1)) || relations_[i].second == nullptr) continue;
      if (const TQdbEngineResult result = relations_[i].second->WaitRead(); result.Failed()) {
        for (TQdbRelation* relation : locked) relation->EndRead();
        return result;
      }
      locked.push_back(relations_[i].second);
    }
    return TQdbEngineResult::Success();
  }
  // Keeps no record of what was locked, so it must follow a successful WaitReadFiles for the same
  // set; after a failed one the locks have already been given back.
  void EndReadFiles(const TQdbRltnIdxSet& set) override {
    for (size_t i = 0; i < relations_.size(); ++i)
      if (RltnIdxSetContains(set, int(i + 1)) && relations_[i].second != nullptr) relations_[i].second->EndRead();
  }

  // Makes the relation a table name opens (nullptr: cannot be opened).
  std::function<TQdbRelation*(const std::u16string& name, uint16_t rights)> OnOpen;
  std::vector<std::pair<std::u16string, uint16_t>> Opened;
  std::vector<IntegrityCall> Calls;
  TQdbEngineResult CheckResult = TQdbEngineResult::Success();
  TQdbEngineResult UpdateRestrictResult = TQdbEngineResult::Success();
  TQdbEngineResult UpdateResult = TQdbEngineResult::Success();
  TQdbEngineResult DeleteRestrictResult = TQdbEngineResult::Success();
  TQdbEngineResult DeleteResult = TQdbEngineResult::Success();

private:
  // Folds only the letters A to Z, so "BOOKS" equals "books" but "Ä" differs from "ä". Sizes are
  // compared first because std::equal reads as many characters from b as a has.
  static bool SameName(const std::u16string& a, const std::u16string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) {
             auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
             return lower(x) == lower(y);
           });
  }

  std::vector<std::pair<std::u16string, TQdbRelation*>> relations_;
};

// One object plays both the table's index and its search view, so a search reads the very maps
// that ApplyScan fills. It owns its storage, which gets its name from SetFileName's value when
// NewFile or Open runs.
class TestFullTextIndex : public IQdbTableFullTextIndex, public IQdbFullTextSearchIndex {
public:
  TestFullTextIndex(std::u16string name, std::unique_ptr<TQdbClientStorage> storage, int16_t level)
      : name_(std::move(name)), storage_(std::move(storage)), level_(level) {}

  // --- what tests look at ---
  // Word -> record number -> count, as applied.
  std::map<std::u16string, std::map<int32_t, int>> Words;
  // Only remembered for the test to look at; word ids come from wordIds_, not from this relation.
  TQdbRelation* Dictionary = nullptr;
  int Flushes = 0, Undos = 0, Updates = 0;
  // Pending changes of the current scan: (word, record) -> count change.
  std::map<std::pair<std::u16string, int32_t>, int> Pending;

  const std::u16string& Name() const override { return name_; }
  void SetName(std::u16string name) override { name_ = std::move(name); }
  const std::u16string& FileName() const override { return fileName_; }
  void SetFileName(std::u16string fileName) override { fileName_ = std::move(fileName); }
  int16_t Version() const override { return level_; }
  void SetPageSize(int32_t) override {}
  void SetReadOnly(bool value) override { readOnly_ = value; }
  void SetExclusive(bool value) override { exclusive_ = value; }
  const std::u16string& FieldNames() const override { return fieldNames_; }
  void SetFieldNames(std::u16string names) override { fieldNames_ = std::move(names); }
  const TQdbColumnNoList& Columns() const override { return columns_; }
  void SetColumns(const TQdbColumnNoList& columns) override {
    // The limit keeps each column's position within the 64 bits of the mask CalcColumnMask builds.
    // The check comes before the assignment, so a refused list leaves the old one in place.
    if (columns.size() > 64) throw EQdbEngine(117, {name_, u"Full-text > 64 columns"});
    columns_ = columns;
  }
  bool IncludesColumn(int16_t columnNo) const override {
    return std::find(columns_.begin(), columns_.end(), columnNo) != columns_.end();
  }
  // A bit stands for a position in columns_, not for a column number: with columns_ {3, 5, 9},
  // asking for {5, 9} sets bits 1 and 2 and gives 6. Columns outside the index add no bit, so a
  // list of only such columns gives 0, while an empty list means all columns.
  uint64_t CalcColumnMask(const TQdbColumnNoList& columnNos) const override {
    if (columnNos.empty()) return kAllFullTextColumns;
    uint64_t mask = 0;
    for (int16_t no : columnNos)
      for (size_t j = 0; j < columns_.size(); ++j)
        if (columns_[j] == no) mask |= uint64_t{1} << j;
    return mask;
  }
  const std::u16string& DictionaryName() const override { return dictionaryName_; }
  void SetDictionaryName(std::u16string name) override { dictionaryName_ = std::move(name); }
  std::u16string Separators() const override { return separators_; }
  void SetSeparators(const std::u16string& separators) override {
    if (level_ < 6) throw EQdbEngine(117, {name_, u"Configurable separators"});
    separators_ = separators;
  }

  bool IsOpen() const override { return open_; }
  // The file keeps the definition (columns, dictionary, separators) as the real one does, so
  // that a reopened index knows it.
  void NewFile() override {
    storage_->SetName(fileName_);
    storage_->NewStorage();
    std::vector<uint8_t> bytes;
    // Writes the low byte first, the order in which Open puts the two bytes together again.
    auto put = [&](uint16_t value) {
      bytes.push_back(uint8_t(value));
      bytes.push_back(uint8_t(value >> 8));
    };
    // The length in 16-bit units precedes the characters, so an empty text still takes two bytes.
    auto text = [&](const std::u16string& value) {
      put(uint16_t(value.size()));
      for (char16_t c : value) put(c);
    };
    // Open reads the same sequence: column count, columns, dictionary name, separators. One column
    // 2 with both texts empty gives the eight bytes 1 0 2 0 0 0 0 0. Words and field names are not
    // written, so a new object opened on this file starts without them.
    put(uint16_t(columns_.size()));
    for (int16_t column : columns_) put(uint16_t(column));
    text(dictionaryName_);
    text(separators_);
    storage_->WriteDirect(0, bytes);
    open_ = true;
  }
  void Open() override {
    storage_->SetName(fileName_);
    try {
      storage_->Open(readOnly_, exclusive_);
      size_t pos = 0;
      auto get = [&]() {
        uint8_t two[2];
        // Each call reads two bytes and moves pos on, so the calls below must keep the order in
        // which NewFile wrote.
        storage_->ReadDirect(int64_t(pos), two);
        pos += 2;
        return uint16_t(two[0] | two[1] << 8);
      };
      auto text = [&]() {
        std::u16string value(get(), u' ');
        for (char16_t& c : value) c = char16_t(get());
        return value;
      };
      columns_.assign(get(), 0);
      for (int16_t& column : columns_) column = int16_t(get());
      dictionaryName_ = text();
      separators_ = text();
    } catch (...) {
      // Whatever went wrong, the storage is closed again if it had been opened, and the caller
      // sees a single error, 28 with the file name. The members read so far may already have
      // changed.
      if (storage_->IsOpen()) storage_->Close();
      throw EQdbEngine(28, {fileName_});
    }
    open_ = true;
  }
  // Words and wordIds_ survive closing, so the same object still answers searches after it is
  // reopened.
  void Close() override {
    if (storage_->IsOpen()) storage_->Close();
    open_ = false;
  }
  void Flush() override { ++Flushes; }
  void Undo() override { ++Undos; }
  void Update() override { ++Updates; }
  void UpdateDir() override {}
  void Clear() override { Words.clear(); }
  void CheckTree(int64_t& itemCount, int64_t& wrongSortCount) override {
    itemCount = ItemCount();
    wrongSortCount = 0;
  }

  void SetDictionary(TQdbRelation* dictionary) override { Dictionary = dictionary; }
  // Only the numbering is dropped, and the next applied word starts again at 1. FindItem needs an
  // id for each word in Words, so Words has to be cleared and refilled along with it.
  void ClearDictionary() override { wordIds_.clear(); }

  void StartScan() override { Pending.clear(); }
  void InsertStrings(const TQdbBlobDataList& strings, int32_t recordNo) override { Scan(strings, recordNo, 1); }
  void RemoveStrings(const TQdbBlobDataList& strings, int32_t recordNo) override { Scan(strings, recordNo, -1); }
  // As the index file does: only the first element of each column counts.
  void UpdateStrings(const TQdbBlobDataList& origStrings, const TQdbBlobDataList& newStrings,
                     int32_t recordNo) override {
    // The old text counts down and the new one up in the same Pending entries, so a word present
    // equally often in both ends with a change of 0 and keeps its stored count.
    Scan(FirstOfEachColumn(origStrings), recordNo, -1);
    Scan(FirstOfEachColumn(newStrings), recordNo, 1);
  }
  void EliminateFrequentWords(int32_t) override {}
  int32_t GetCurrentWordCount() const override {
    std::set<std::u16string> words;
    // Pending has one entry per word and record; the set reduces them to distinct words. Words
    // whose changes cancel out to 0 are counted too.
    for (const auto& [key, change] : Pending) words.insert(key.first);
    return int32_t(words.size());
  }
  void ApplyScan(const TQdbFullTextScanProgress& progress, int32_t, int32_t progressTo,
                 int32_t progressTotal) override {
    for (const auto& [key, change] : Pending) {
      // Creates the word and record with count 0 when they are new, which is why both are tested
      // for removal below.
      int& count = Words[key.first][key.second];
      count += change;
      // A count of 2 with a change of -2 reaches 0 and the record goes. A removal beyond what was
      // stored is dropped too, so no negative count remains to swallow a later insert.
      if (count <= 0) Words[key.first].erase(key.second);
      // A word without records leaves Words but keeps its id, so it has the same number if it
      // returns. Since ids are never removed singly, size() + 1 is always unused.
      if (Words[key.first].empty()) Words.erase(key.first);
      else if (!wordIds_.contains(key.first)) wordIds_.emplace(key.first, int32_t(wordIds_.size() + 1));
    }
    // Emptied so that a second ApplyScan cannot add the same changes again.
    Pending.clear();
    if (progress) progress(progressTo, progressTotal);
  }

  IQdbFullTextSearchIndex& SearchIndex() override { return *this; }

  // --- IQdbFullTextSearchIndex ---
  std::u16string SearchSeparators() const override { return u" ,.;:!?()\t\r\n" + separators_; }
  TLocaleId KeywordLocale() const override { return BuiltInLocaleId; }
  int32_t ItemCount() override {
    int32_t n = 0;
    // Counts word and record pairs: a word in two records and another in one make 3.
    for (const auto& [word, records] : Words) n += int32_t(records.size());
    return n;
  }
  int32_t FindWord(std::u16string_view pattern, std::u16string& word, int32_t& recNo) override {
    // The caller walks the matches by passing word and recNo back unchanged; recNo 0 starts from
    // the beginning. The walk follows the order of the words, not of their ids: "b" applied in one
    // scan and "a" in the next come out as "a" with id 2, then "b" with id 1.
    auto it = recNo == 0 ? wordIds_.begin() : wordIds_.upper_bound(word);
    for (; it != wordIds_.end(); ++it) {
      if (!Matches(pattern, it->first)) continue;
      word = it->first;
      recNo = it->second;
      return it->second;
    }
    return 0;
  }
  // Finds the first item at or after the given word id and record number, which may belong to a
  // later word. With items (1, 5) and (2, 3), asking for word 1 from record 6 gives word 2, record
  // 3, so the caller has to compare the word id it gets.
  bool FindItem(int32_t wordId, int32_t recordNo, TQdbFullTextItem& item) override {
    std::vector<std::pair<int32_t, int32_t>> items;
    for (const auto& [word, records] : Words)
      for (const auto& [rec, count] : records) items.emplace_back(wordIds_.at(word), rec);
    // Words is ordered by text while the search goes by id, so the pairs must be sorted before
    // lower_bound can be used.
    std::sort(items.begin(), items.end());
    const auto found = std::lower_bound(items.begin(), items.end(), std::make_pair(wordId, recordNo));
    if (found == items.end()) return false;
    item = TQdbFullTextItem{found->second, found->first, kAllFullTextColumns};
    return true;
  }

private:
  static bool IsWordChar(char16_t c) {
    // Every code unit from 0xC0 up counts as part of a word, signs such as the en dash included.
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c >= 0xC0;
  }
  static bool Matches(std::u16string_view pattern, std::u16string_view word) {
    if (pattern.empty()) return word.empty();
    // The star either stands for nothing, and the rest of the pattern is tried here, or takes one
    // character and stays. It is handled before the test for an empty word so that a trailing star
    // matches at the end: "ab*" matches "ab".
    if (pattern[0] == u'*')
      return Matches(pattern.substr(1), word) || (!word.empty() && Matches(pattern, word.substr(1)));
    return !word.empty() && (pattern[0] == u'?' || pattern[0] == word[0]) &&
           Matches(pattern.substr(1), word.substr(1));
  }
  void ScanText(std::u16string_view text, int32_t recordNo, int delta) {
    size_t i = 0;
    while (i < text.size()) {
      while (i < text.size() && !IsWordChar(text[i])) ++i;
      const size_t start = i;
      while (i < text.size() && IsWordChar(text[i])) ++i;
      // Text ending in separators leaves i equal to start, and the test keeps an empty word out.
      // "to be, to" with delta 1 adds 2 for "to" and 1 for "be".
      if (i > start) Pending[{std::u16string(text.substr(start, i - start)), recordNo}] += delta;
    }
  }
  static TQdbBlobDataList FirstOfEachColumn(const TQdbBlobDataList& strings) {
    TQdbBlobDataList first;
    for (const TQdbBlobData& s : strings)
      if (std::none_of(first.begin(), first.end(), [&](const TQdbBlobData& f) { return f.FieldNo == s.FieldNo; }))
        first.push_back(s);
    return first;
  }
  void Scan(const TQdbBlobDataList& strings, int32_t recordNo, int delta) {
    for (const TQdbBlobData& s : strings) {
      // The sign is tested on the full field number before it is narrowed to a column number;
      // values of columns outside the index are ignored.
      if (s.FieldNo <= 0 || !IncludesColumn(int16_t(s.FieldNo))) continue;
      // Both forms of the value are scanned, and an empty one adds nothing.
      ScanText(std::u16string(s.AnsiData.begin(), s.AnsiData.end()), recordNo, delta);
      ScanText(s.WideData, recordNo, delta);
    }
  }

  std::u16string name_;
  std::u16string fileName_;
  std::unique_ptr<TQdbClientStorage> storage_;
  int16_t level_;
  bool readOnly_ = false, exclusive_ = false, open_ = false;
  std::u16string fieldNames_;
  TQdbColumnNoList columns_;
  std::u16string dictionaryName_;
  std::u16string separators_;
  std::map<std::u16string, int32_t> wordIds_;
};

class ScopedFullTextIndexFactory {
public:
  ScopedFullTextIndexFactory() {
    // The installed function holds this object's address, which is why the class cannot be copied
    // and must outlive the last index made through it.
    InstallFullTextIndexFactory([this](const std::u16string& name, std::unique_ptr<TQdbClientStorage> storage,
                                       int16_t level) -> std::unique_ptr<IQdbTableFullTextIndex> {
      auto index = std::make_unique<TestFullTextIndex>(name, std::move(storage), level);
      // Ownership goes to the caller with the return, so a pointer in Made is valid only as long
      // as the table keeps its index.
      Made.push_back(index.get());
      return index;
    });
  }
  // Installs no factory rather than an earlier one, so these scopes should not be nested.
  ~ScopedFullTextIndexFactory() { InstallFullTextIndexFactory(nullptr); }
  ScopedFullTextIndexFactory(const ScopedFullTextIndexFactory&) = delete;
  ScopedFullTextIndexFactory& operator=(const ScopedFullTextIndexFactory&) = delete;

  // Every object made, in order (owned by their tables).
  std::vector<TestFullTextIndex*> Made;
};

}  // namespace testing_support
