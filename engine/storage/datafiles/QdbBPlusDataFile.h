#pragma once
// The B+ data file: the data file of tables whose first column is a record id. Every record
// is an item of a B+-tree (QdbBPlusTree.h) ordered by the signed 32-bit number in its first
// four bytes, its record id; the record number of a record is its record id. Ids are unique:
// a second record with an id already stored is refused.
//
// File layout (levels 5 and 6, little-endian):
//   0     u32   magic 0x01315BE2
//   4     i16   level
//   6     i32   next record id
//   10    u8    encryption method, public code (as in the heap file)
//   11    22    B+-tree header (QdbBPlusTree.h); its page size is the file's page size
//   33    4502  index-name list of levels 5 and 6 (QdbDataFile.h)
//   4535  u32 + L  schema block (QdbDataFile.h); it ends on a multiple of 8192
//   tree pages, from the first page that starts at or after the end of the schema block
// The page size is the smallest of 4096, 8192, 16384 and 32768 whose tree takes an item of
// the record size (a tree item holds at most a quarter page less a little): records of more
// than 8184 bytes cannot be stored and such a table is refused when it is created.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/storage/datafiles/QdbDataFile.h"

class TQdbBPlusTree;
enum class TQdbTreeFind : std::int8_t;

class TQdbBPlusDataFile : public TQdbDataFile {
public:
  static constexpr uint32_t kMagic = 0x01315BE2;
  static constexpr int64_t kTreeHeaderOffset = 11;
  static constexpr int64_t kSchemaOffset = 4535;

  // Takes over the storage (named, closed); the tree is created closed on it.
  TQdbBPlusDataFile(TQdbServices& Services, std::unique_ptr<TQdbClientStorage> Storage);
  ~TQdbBPlusDataFile() override;

  // The page size whose tree takes records of RecordSize bytes, 0 when none does.
  static int32_t PageSizeForRecord(int32_t RecordSize);

  bool GetCanDelete() const override { return true; }
  bool GetIsOpen() const override;
  // Page size times the tree's page count (the header pages included).
  int64_t GetStorageSize() const override;
  int32_t GetRecordCount() const override;
  int64_t GetIndexNamesOffset() const override { return 33; }
  int64_t GetRecordCountOffset() const override { return 0; }
  int64_t GetNextRecordIdOffset() const override { return 6; }

  // A damaged header, schema block or tree header raises EQdbEngine (134, or 95 from the
  // tree) and leaves the file closed.
  void Open(bool ReadOnly, bool Exclusive, TvnCryptor& Cryptor, int32_t& Capacity,
            std::u16string& CollationName, const TQdbTableDefs& Defs) override;
  // Refused with FeatureNotSupportedByLevel when the first column is not a record id or the
  // record size is larger than a tree item can be; levels other than 5 and 6 with
  // UnknownTableVersion.
  TQdbEngineResult NewFile(int16_t Level, TvnCryptor& Cryptor, int32_t Capacity,
                           const std::u16string& CollationName, const TQdbTableDefs& Defs) override;
  TQdbEngineResult Close() override;
  TQdbEngineResult Clear() override;
  // Writes the modified pages and cuts the file to the tree's pages.
  TQdbEngineResult Flush() override;
  void Undo() override;
  void UpdateDir() override;
  TQdbEngineResult Invalidate() override;
  bool CanAppend() const override { return true; }

  // Ids in ascending order; -19 when there is no such record (also when RecNo is absent).
  int32_t GetFirstRecordNo() const override;
  int32_t GetNextRecordNo(int32_t RecNo) const override;
  int32_t GetPrevRecordNo(int32_t RecNo) const override;
  int32_t GetLastRecordNo() const override;
  // The record with id RecNo; RecordNotFound (recorded) when there is none.
  TQdbEngineResult ReadRecord(int32_t RecNo, std::span<uint8_t> Buffer) override;
  // Replaces the record with id RecNo by Buffer, whose id may differ: RecordNotFound when
  // RecNo is absent, RecordsMustBeUnique when the new id belongs to another record; a refusal
  // changes nothing.
  TQdbEngineResult WriteRecord(int32_t RecNo, std::span<uint8_t> Buffer) override;
  // Stores the record under its id and answers the id: RecordsMustBeUnique when the id is
  // taken, ErrorWritingFile for an id below 1 or a buffer shorter than a record.
  TQdbEngineResult InsertRecord(std::span<uint8_t> RecBuffer) override;
  // RecordNotFound when there is no record with that id.
  TQdbEngineResult DeleteRecord(int32_t RecNo) override;
  TQdbEngineResult ReadIndexNames() override { return ReadIndexNamesW(); }
  TQdbEngineResult WriteIndexNames() override { return WriteIndexNamesW(); }
  void DeleteIndexName(int IndexNo) override;

  // The first page of the tree: the first one after the schema block.
  int32_t FirstTreePage() const { return FFirstTreePage; }
  int32_t PageSize() const { return FPageSize; }

private:
  // The record whose id is Id in the work buffer; false when there is none. A stored item
  // that is not a whole record raises EQdbEngine 95.
  bool FindRecord(int32_t Id) const;
  // Copies the record the last tree search found out of the work buffer.
  std::span<const uint8_t> FoundRecord() const;
  // An id from the neighbour search of the tree, -19 for none.
  int32_t IdOf(TQdbTreeFind FindResult) const;
  // Sets the tree's first page after the schema block that ends at SchemaEnd.
  void PlaceTree(int64_t SchemaEnd);
  std::u16string RecordIdName() const;

  std::unique_ptr<TQdbBPlusTree> FTree;
  // A page of bytes: large enough for any item a tree page can hold.
  mutable std::vector<uint8_t> FTempItem;
  int32_t FPageSize = 0;
  int32_t FFirstTreePage = 1;
  std::u16string FRecordIdName;
};
