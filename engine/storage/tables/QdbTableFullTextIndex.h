#pragma once
// What a base table needs of one of its full-text indexes: the index file of (word id,
// record number) items beside the table, its column list, separators and dictionary table,
// the keyword scan that collects word changes of records and applies them in one pass, and
// the search view of the index. The table owns its indexes through this interface and makes
// them through the process's full-text index factory, so the full-text index file plugs in
// beneath it; tests install a double (testing/QdbTableDoubles.h).
//
// Failures raise EQdbEngine (tree and page-cache exceptions pass through).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/foundation/support/QdbCommon.h"

class IQdbFullTextSearchIndex;
class TQdbClientStorage;
class TQdbRelation;

// Progress of a scan being applied: Done of Total; 1 asks to stop.
using TQdbFullTextScanProgress = std::function<int16_t(int32_t Done, int32_t Total)>;
// The handle interface's progress callback of full-text work, with the caller's parameter.
using TQdbFullTextProgressFunc = int16_t (*)(int32_t Done, int32_t Total, intptr_t Param);

class IQdbTableFullTextIndex {
public:
  virtual ~IQdbTableFullTextIndex() = default;

  // --- Definition ---
  virtual const std::u16string& Name() const = 0;
  virtual void SetName(std::u16string Name) = 0;
  virtual const std::u16string& FileName() const = 0;
  virtual void SetFileName(std::u16string FileName) = 0;
  // The table level the index was made for.
  virtual int16_t Version() const = 0;
  virtual void SetPageSize(int32_t PageSize) = 0;
  virtual void SetReadOnly(bool Value) = 0;
  virtual void SetExclusive(bool Value) = 0;
  // The comma-separated names of the indexed columns.
  virtual const std::u16string& FieldNames() const = 0;
  virtual void SetFieldNames(std::u16string Names) = 0;
  // The indexed column numbers in index order; more than 64 raise EQdbEngine 117.
  virtual const TQdbColumnNoList& Columns() const = 0;
  virtual void SetColumns(const TQdbColumnNoList& Columns) = 0;
  virtual bool IncludesColumn(int16_t ColumnNo) const = 0;
  // The column bits of the given columns; an empty list gives every bit.
  virtual uint64_t CalcColumnMask(const TQdbColumnNoList& ColumnNos) const = 0;
  virtual const std::u16string& DictionaryName() const = 0;
  virtual void SetDictionaryName(std::u16string Name) = 0;
  // The separators beyond the fixed control characters; below level 6 setting them raises
  // EQdbEngine 117.
  virtual std::u16string Separators() const = 0;
  virtual void SetSeparators(const std::u16string& Separators) = 0;

  // --- File ---
  virtual bool IsOpen() const = 0;
  // Creates the file with the definition and opens it.
  virtual void NewFile() = 0;
  // Opens the file and reads the definition; a failure closes it and raises EQdbEngine 28.
  virtual void Open() = 0;
  virtual void Close() = 0;
  virtual void Flush() = 0;
  // Drops what was not flushed.
  virtual void Undo() = 0;
  // Re-reads what another process may have changed.
  virtual void Update() = 0;
  virtual void UpdateDir() = 0;
  // Empties the item tree.
  virtual void Clear() = 0;
  // Walks every item: their count and how many are out of order; damage raises.
  virtual void CheckTree(int64_t& ItemCount, int64_t& WrongSortCount) = 0;

  // --- Dictionary ---
  // The dictionary table, open in the session (nullptr lets it go).
  virtual void SetDictionary(TQdbRelation* Dictionary) = 0;
  // Empties the dictionary table.
  virtual void ClearDictionary() = 0;

  // --- Keyword scans ---
  // Empties the keyword buffer.
  virtual void StartScan() = 0;
  // The words of every list element whose column is indexed (its ANSI and its wide text)
  // counted for the record, added or taken away.
  virtual void InsertStrings(const TQdbBlobDataList& Strings, int32_t RecordNo) = 0;
  virtual void RemoveStrings(const TQdbBlobDataList& Strings, int32_t RecordNo) = 0;
  // The record's words change column by column from the first element of each indexed
  // column in OrigStrings to the first in NewStrings (a column missing from a list has no
  // words there).
  virtual void UpdateStrings(const TQdbBlobDataList& OrigStrings, const TQdbBlobDataList& NewStrings,
                             int32_t RecordNo) = 0;
  virtual void EliminateFrequentWords(int32_t Limit) = 0;
  virtual int32_t GetCurrentWordCount() const = 0;
  // Applies the buffered changes to the dictionary and the items, reporting progress from
  // ProgressFrom towards ProgressTo of ProgressTotal; empties the buffer.
  virtual void ApplyScan(const TQdbFullTextScanProgress& Progress, int32_t ProgressFrom,
                         int32_t ProgressTo, int32_t ProgressTotal) = 0;

  // --- Search ---
  virtual IQdbFullTextSearchIndex& SearchIndex() = 0;
};

// Makes a full-text index object named Name over a closed client storage for a table level.
using TQdbFullTextIndexFactory = std::function<std::unique_ptr<IQdbTableFullTextIndex>(
    const std::u16string& Name, std::unique_ptr<TQdbClientStorage> Storage, int16_t TableLevel)>;

// The process's factory; an empty one takes it away. Without a factory the full-text index
// file is made (QdbFullTextIndexFile.h).
void InstallFullTextIndexFactory(TQdbFullTextIndexFactory Factory);
std::unique_ptr<IQdbTableFullTextIndex> CreateFullTextIndex(
    const std::u16string& Name, std::unique_ptr<TQdbClientStorage> Storage, int16_t TableLevel);
