#pragma once
// TQdbFulltextIndex: a full-text index file of a table. For every word of the indexed
// columns of every record it records which record holds it, how often and (from level 6) in
// which columns. The words live in a dictionary table (QdbFullTextDictionary.h); the file
// keeps (word id, record number) items in a B-tree (QdbBTree.h). The owning table creates,
// opens and feeds it: InsertStrings on an append, RemoveStrings on a delete, UpdateStrings on
// a change, then ApplyScan; a rebuild scans every record.
//
// Page 0 (little-endian, unaligned; pages of 4096 bytes):
//   0      u32  magic 0x00E537AF (not checked on opening)
//   4      i16  table level
//   6      B-tree header (24 bytes, 14 for levels up to 3), tree version = table level
//   6+h    i16  number of indexed columns n (0 to 64)
//   8+h    n x i16 column numbers
//          level 6 only: u16 count + UTF-16 separator characters (the control part first)
//          u16 length + 8-bit dictionary table name
//          i16 auto-insert flag (0 or 1)
// Tree items (size 8 + f + m):
//   0 i32 record number       4 i32 word id (the dictionary record's record id)
//   8 f   frequency: levels up to 5 u16; level 6 u8 for up to 8 columns, else u16
//   8+f m level 6 only: the column bits of the columns holding the word: 1 byte up to 8
//         columns, 2 up to 16, 4 up to 32, 8 up to 64
// Items are ordered by word id, then record number (signed). Frequencies are stored capped
// at 255 (1 byte) or 32767 (2 bytes); a 2-byte frequency of levels up to 5 reads back capped
// at 255, and their items count as present in every column.
//
// Separators cut words. Levels up to 5 use a fixed set of 34 characters; level 6 stores its
// set, which always begins with the control characters U+0001 to U+001F and U+00A0.
//
// Errors: EQdbEngine 117 (more than 64 columns, configurable separators below level 6), 28
// (the file cannot be opened or is inconsistent, with the file name), 9999 (the dictionary
// cannot be locked or its word index opened: the table recorded why). Tree and page-cache
// exceptions pass through.
#include <bitset>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/support/QdbCommon.h"
#include "engine/storage/fulltext/QdbFullTextDictionary.h"
#include "engine/storage/fulltext/QdbFullTextSearchCondition.h"
#include "engine/storage/fulltext/QdbKeywordBuffer.h"
#include "engine/storage/indexes/QdbIndexFile.h"

class TQdbBTree;
class TQdbBookmarkList;
class TQdbClientStorage;
class TQdbFulltextResult;
class TQdbStoragePageSite;

class TQdbFulltextIndex : public IQdbFullTextSearchIndex {
public:
  static constexpr uint32_t kMagic = 0x00E537AF;
  static constexpr int32_t kPageSize = 4096;
  static constexpr int kMaxColumns = 64;

  // A closed index of a table of `tableLevel`: auto-insert on, the level's default
  // separators. The storage (closed) is owned.
  TQdbFulltextIndex(std::u16string name, std::unique_ptr<TQdbClientStorage> storage, int16_t tableLevel);
  ~TQdbFulltextIndex() override;
  TQdbFulltextIndex(const TQdbFulltextIndex&) = delete;
  TQdbFulltextIndex& operator=(const TQdbFulltextIndex&) = delete;

  // ----- definition -----
  const std::u16string& Name() const { return name_; }
  int16_t Version() const override { return tableLevel_; }
  const std::u16string& FileName() const { return fileName_; }
  void SetFileName(std::u16string value) { fileName_ = std::move(value); }
  bool IsOpen() const { return isOpen_; }
  int32_t PageSize() const { return kPageSize; }
  // The comma-separated column names (kept for the table, not stored in the file).
  const std::u16string& FieldNames() const { return fieldNames_; }
  void SetFieldNames(std::u16string value) { fieldNames_ = std::move(value); }
  const TQdbColumnNoList& Columns() const { return columns_; }
  int32_t ColumnCount() const { return static_cast<int32_t>(columns_.size()); }
  // The indexed column numbers in index order; more than 64 raise EQdbEngine 117.
  void SetColumns(TQdbColumnNoList columns);
  const std::u16string& DictionaryName() const { return dictionaryName_; }
  void SetDictionaryName(std::u16string value) { dictionaryName_ = std::move(value); }
  // The separator set without its control part.
  std::u16string Separators() const;
  // Level 6: the control part followed by the characters of value not in it; below,
  // EQdbEngine 117.
  void SetSeparators(std::u16string_view value);
  bool AutoInsert() const { return autoInsert_; }
  void SetAutoInsert(bool value) { autoInsert_ = value; }
  void SetReadOnly(bool value) { readOnly_ = value; }
  void SetExclusive(bool value) { exclusive_ = value; }
  TQdbClientStorage& Storage() const { return *storage_; }

  // The dictionary (owned): unknown words are looked up and added there; the keyword
  // buffer takes its collation.
  void SetDictionary(std::unique_ptr<IQdbFullTextDictionary> dictionary);
  IQdbFullTextDictionary* Dictionary() const { return dictionary_.get(); }

  // Column bits: the j-th indexed column has bit j. An empty list gives every bit.
  bool IncludesColumn(int16_t columnNo) const { return ColumnBit(columnNo) != 0; }
  uint64_t CalcColumnMask(const TQdbColumnNoList& columnNos) const;

  // ----- file -----
  // Creates the file with an empty tree and opens it. A failure removes the new file and
  // passes the exception on.
  void NewFile();
  // Opens the file; a failure closes again and raises EQdbEngine 28 with the file name.
  void Open();
  void Close();
  // Writes page 0's definition again, then the tree's pages.
  void Flush();
  void Clear();
  void CheckTree(int64_t& itemCount, int64_t& wrongSortCount);
  void Preload();
  void Undo();
  void Update();
  void UpdateDir();
  // Empties the dictionary table.
  void ClearDictionary();

  // ----- scans -----
  // Empties the keyword buffer.
  void StartScan() { buffer_.Clear(); }
  // Every entry whose column is indexed: its 8-bit and its wide text, each word +1 (-1).
  void InsertStrings(const TQdbBlobDataList& strings, int32_t recordNo);
  void RemoveStrings(const TQdbBlobDataList& strings, int32_t recordNo);
  // For each indexed column in turn: its first entry of origStrings -1, then its first
  // entry of newStrings +1.
  void UpdateStrings(const TQdbBlobDataList& origStrings, const TQdbBlobDataList& newStrings, int32_t recordNo);
  // See TKeywordBuffer::EliminateFrequentWords: drops nothing for a limit of 0 or more.
  void EliminateFrequentWords(int32_t limit) { buffer_.EliminateFrequentWords(limit); }
  int32_t GetCurrentWordCount() const { return buffer_.WordCount(); }
  const TKeywordBuffer& KeywordBuffer() const { return buffer_; }
  // Applies the buffered changes to the dictionary and the tree under the dictionary's write
  // lock and empties the buffer (also when it fails). Progress hears (progressFrom +
  // (progressTo - progressFrom) * done / words, progressTotal) after every 100 words; its
  // answer does not stop the work, which must finish to keep the index whole.
  void ApplyScan(TQdbProgressFunc progress = nullptr, int32_t progressFrom = 0, int32_t progressTo = 0,
                 int32_t progressTotal = 0);

  // ----- search (QdbFullTextSearchCondition.h) -----
  // Set evaluation into result (its MaxRecordCount records), over the columns of columnMask.
  void Search(std::u16string_view expression, uint64_t columnMask, TQdbFulltextResult& result);
  // Iteration: each record found appended to bookmarks once.
  void Search(std::u16string_view expression, uint64_t columnMask, TQdbBookmarkList& bookmarks,
              std::vector<int32_t>* relevance);

  // ----- IQdbFullTextSearchIndex -----
  std::u16string SearchSeparators() const override { return separators_; }
  TLocaleId KeywordLocale() const override { return buffer_.LocaleId(); }
  // An upper bound: the tree's page count times its page capacity.
  int32_t ItemCount() override;
  // The dictionary's FindWord: the word's record id.
  int32_t FindWord(std::u16string_view pattern, std::u16string& word, int32_t& recNo) override;
  bool FindItem(int32_t wordId, int32_t recordNo, TQdbFullTextItem& item) override;

  // The level's default separator set (the control part included at level 6).
  static std::u16string DefaultSeparators(int16_t tableLevel);

private:
  struct TStoredItem {
    int32_t Frequency = 0;
    uint64_t Columns = 0;
  };

  int32_t FrequencySize() const;
  int32_t ColumnMaskSize() const;
  int32_t ItemSize() const { return 8 + FrequencySize() + ColumnMaskSize(); }
  uint64_t ColumnBit(int16_t columnNo) const;
  TQdbBTree& Tree() const;
  void MakeTree();
  void WriteDefinition();
  void ReadDefinition();
  void SetSeparatorSet(std::u16string separators);
  void Release();

  void ScanStrings(const TQdbBlobData& entry, int32_t recordNo, int16_t delta);
  void ScanText(std::u16string_view text, int32_t recordNo, int16_t columnNo, int16_t delta);
  void ApplyReference(int32_t wordId, const TKeywordReference& reference);
  std::vector<uint8_t> EncodeItem(int32_t recordNo, int32_t wordId, const TStoredItem& stored) const;
  TStoredItem DecodeItem(std::span<const uint8_t> item) const;
  IQdbFullTextDictionary& CheckedDictionary() const;

  std::u16string name_;
  int16_t tableLevel_;
  std::u16string fileName_;
  std::unique_ptr<TQdbClientStorage> storage_;
  std::unique_ptr<TQdbStoragePageSite> pageSite_;
  std::unique_ptr<TQdbBTree> tree_;
  bool readOnly_ = false;
  bool exclusive_ = false;
  bool isOpen_ = false;
  bool autoInsert_ = true;
  std::u16string fieldNames_;
  std::u16string dictionaryName_;
  TQdbColumnNoList columns_;
  std::u16string separators_;
  std::bitset<65536> isSeparator_;
  std::bitset<65536> isAnsiSeparator_;  // the set as an 8-bit dictionary sees it
  std::unique_ptr<IQdbFullTextDictionary> dictionary_;
  TKeywordBuffer buffer_;
};
