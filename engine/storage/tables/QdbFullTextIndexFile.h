/*
 * Adapts one TQdbFulltextIndex to the interface through which a table drives its full-text index.
 * Nearly every call goes straight to the same member object, which holds the state, so its rules
 * on call order and failures apply here unchanged. Two setters do more: the page size is only
 * compared with the fixed one, and a dictionary relation is wrapped before it is passed on. Edits
 * and searches work on that one object.
 */
#pragma once
// The full-text index file a table owns, seen through what the table needs of it: the file of
// (word id, record number) items with its keyword scan and search (TQdbFulltextIndex) under
// the table's interface. CreateFullTextIndex makes one of these unless a test installed
// another factory.
#include <cstdint>
#include <memory>
#include <string>

#include "engine/foundation/files/QdbPageMan.h"
#include "engine/storage/fulltext/QdbFTIndex.h"
#include "engine/storage/tables/QdbTableFullTextIndex.h"

// The index is a member held by value and lives exactly as long as this object, so no reference to
// it may be kept beyond that.
class TQdbFullTextIndexFile : public IQdbTableFullTextIndex {
public:
  // The storage is handed over for good: the caller's pointer is empty afterwards.
  TQdbFullTextIndexFile(std::u16string Name, std::unique_ptr<TQdbClientStorage> Storage, int16_t TableLevel)
      : FIndex(std::move(Name), std::move(Storage), TableLevel) {}

  // Gives the concrete index rather than an interface; a change made through it shows in the calls
  // below too.
  TQdbFulltextIndex& Index() { return FIndex; }

  // Passed on as a reference, so copy the text before a call that may change the name.
  const std::u16string& Name() const override { return FIndex.Name(); }
  void SetName(std::u16string Name) override { FIndex.SetName(std::move(Name)); }
  const std::u16string& FileName() const override { return FIndex.FileName(); }
  void SetFileName(std::u16string FileName) override { FIndex.SetFileName(std::move(FileName)); }
  int16_t Version() const override { return FIndex.Version(); }
  // The file's pages have one size; another one raises EQdbEngine 117.
  void SetPageSize(int32_t PageSize) override;
  void SetReadOnly(bool Value) override { FIndex.SetReadOnly(Value); }
  void SetExclusive(bool Value) override { FIndex.SetExclusive(Value); }
  const std::u16string& FieldNames() const override { return FIndex.FieldNames(); }
  void SetFieldNames(std::u16string Names) override { FIndex.SetFieldNames(std::move(Names)); }
  const TQdbColumnNoList& Columns() const override { return FIndex.Columns(); }
  void SetColumns(const TQdbColumnNoList& Columns) override { FIndex.SetColumns(Columns); }
  bool IncludesColumn(int16_t ColumnNo) const override { return FIndex.IncludesColumn(ColumnNo); }
  uint64_t CalcColumnMask(const TQdbColumnNoList& ColumnNos) const override {
    return FIndex.CalcColumnMask(ColumnNos);
  }
  const std::u16string& DictionaryName() const override { return FIndex.DictionaryName(); }
  void SetDictionaryName(std::u16string Name) override { FIndex.SetDictionaryName(std::move(Name)); }
  // Returned by value, unlike the names above, so the result stays valid whatever later happens to
  // the index.
  std::u16string Separators() const override { return FIndex.Separators(); }
  void SetSeparators(const std::u16string& Separators) override { FIndex.SetSeparators(Separators); }

  bool IsOpen() const override { return FIndex.IsOpen(); }
  void NewFile() override { FIndex.NewFile(); }
  void Open() override { FIndex.Open(); }
  void Close() override { FIndex.Close(); }
  void Flush() override { FIndex.Flush(); }
  void Undo() override { FIndex.Undo(); }
  void Update() override { FIndex.Update(); }
  void UpdateDir() override { FIndex.UpdateDir(); }
  void Clear() override { FIndex.Clear(); }
  void CheckTree(int64_t& ItemCount, int64_t& WrongSortCount) override {
    FIndex.CheckTree(ItemCount, WrongSortCount);
  }

  // The dictionary is read and written through the table's relation (nullptr lets it go).
  void SetDictionary(TQdbRelation* Dictionary) override;
  void ClearDictionary() override { FIndex.ClearDictionary(); }

  void StartScan() override { FIndex.StartScan(); }
  void InsertStrings(const TQdbBlobDataList& Strings, int32_t RecordNo) override {
    FIndex.InsertStrings(Strings, RecordNo);
  }
  void RemoveStrings(const TQdbBlobDataList& Strings, int32_t RecordNo) override {
    FIndex.RemoveStrings(Strings, RecordNo);
  }
  // Needs the old strings as well as the new: the items hold word ids and record numbers, so the
  // former text cannot be read back from them.
  void UpdateStrings(const TQdbBlobDataList& OrigStrings, const TQdbBlobDataList& NewStrings,
                     int32_t RecordNo) override {
    FIndex.UpdateStrings(OrigStrings, NewStrings, RecordNo);
  }
  void EliminateFrequentWords(int32_t Limit) override { FIndex.EliminateFrequentWords(Limit); }
  int32_t GetCurrentWordCount() const override { return FIndex.GetCurrentWordCount(); }
  // The three progress numbers share one type, so swapped arguments would still compile; keep the
  // order from, to, total.
  void ApplyScan(const TQdbFullTextScanProgress& Progress, int32_t ProgressFrom, int32_t ProgressTo,
                 int32_t ProgressTotal) override {
    FIndex.ApplyScan(Progress, ProgressFrom, ProgressTo, ProgressTotal);
  }

  // The same object seen through its search interface; the caller gets a reference and must not
  // delete it.
  IQdbFullTextSearchIndex& SearchIndex() override { return FIndex; }

private:
  TQdbFulltextIndex FIndex;
};
