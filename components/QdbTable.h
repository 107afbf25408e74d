#pragma once
// TQdbTable: the data set of one table of the database. It opens the table through its
// database component (retrying without write rights when the table can only be read),
// creates a named cursor on it, selects an index or a sort order, finds records by key,
// follows a master data set, limits itself to a range of its index, and carries the
// maintenance of the table as a whole.
//
// Units: QdbTable.cpp (opening, names, indexes, keys), QdbTableMaintenance.cpp (creating,
// restructuring, renaming, deleting and emptying tables, indexes and full-text indexes, the
// definitions read back), QdbTableLinks.cpp (master-detail links and ranges).
#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "components/QdbDataSet.h"
#include "components/QdbDatabase.h"
#include "platform/dataset/DataSource.h"
#include "platform/dataset/FieldDefs.h"

// Engine types named by the interface only; QdbTable.cpp and its callers include their headers
// (components/exchange/QdbExchange.h, engine/storage/locking/QdbLocks.h).
enum TQdbBatchMode : std::uint8_t;
struct TQdbTableUsage;

enum TQdbTableOpenMode : std::uint8_t { tomDefault, tomForce };
enum TKeyIndex : std::uint8_t { kiLookup, kiRangeStart, kiRangeEnd };
enum TQdbLockType : std::uint8_t { tltWriteLock, tltTotalLock };

// The link of a detail table to its master; FIsAdlLink tells that the engine's static link
// between the two tables is used.
class TQdbMasterDataLink : public TMasterDataLink {
public:
  using TMasterDataLink::TMasterDataLink;
  bool FIsAdlLink = false;
};

class TQdbTable : public TQdbDataSet, public IQdbDefinitionReader {
public:
  explicit TQdbTable(TComponent* owner);
  ~TQdbTable() override;

  // ---- stored properties
  const std::u16string& TableName() const { return tableName_; }
  void SetTableName(const std::u16string& value);
  const std::u16string& IndexName() const { return indexName_; }
  void SetIndexName(const std::u16string& value);
  const std::u16string& IndexFieldNames() const { return indexFieldNames_; }
  void SetIndexFieldNames(const std::u16string& value);
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool value);
  bool Exclusive() const { return exclusive_; }
  void SetExclusive(bool value);
  TQdbFlushMode FlushMode = tfmDefault;
  int TableLevel() const { return tableLevel_; }
  // 1 to 6.
  void SetTableLevel(int value);
  int Capacity = 10000000;
  std::u16string Collation;
  std::u16string LangDriver;
  bool StoreDefs = false;
  TIndexDefs& IndexDefs() { return indexDefs_; }
  TQdbFulltextIndexDefs& FulltextIndexDefs() { return fulltextIndexDefs_; }
  TDataSource* MasterSource() const { return masterSource_; }
  void SetMasterSource(TDataSource* value);
  std::u16string MasterFields() const;
  void SetMasterFields(const std::u16string& value);
  const std::u16string& DetailFields() const { return detailFields_; }
  void SetDetailFields(const std::u16string& value);
  TQdbTable* FullTextTable() const { return fullTextTable_; }
  void SetFullTextTable(TQdbTable* value);
  std::u16string FulltextIndexName;

  // ---- public properties
  std::u16string Password;
  TQdbEncryptionMethod EncryptionMethod = temDefault;
  TQdbTableOpenMode OpenMode = tomDefault;
  bool Exists();
  std::u16string TableFileName();
  // The file-name part of TableName in upper case, without ".dat" or ".qdbt".
  std::u16string ShortName() const;
  std::int16_t RltnHdl() const { return rltnHdl_; }

  // ---- keys and indexes
  void SetKey();
  void EditKey();
  bool GotoKey();
  void GotoNearest();
  // The key values as a braced list: a search per keystroke then builds no vector.
  bool FindKey(std::initializer_list<Variant> keyValues);
  void FindNearest(std::initializer_list<Variant> keyValues);
  // Adopts the other component's record when both show the same table.
  void GotoCurrent(TQdbTable& table);
  void GetIndexNames(TStrings& list);
  void LockTable(TQdbLockType lockType);
  void UnlockTable(TQdbLockType lockType);
  TQdbTableUsage GetUsage();
  void SetNextAutoIncValue(int fieldNo, std::int32_t value);
  // Opens the table's relation (RltnHdl).
  void OpenRelation();
  void ApplyIndexName();
  void ApplyIndexFieldNames();
  // Puts values into a key buffer (fields of the active index, in order).
  void SetKeyFields(TKeyIndex keyIndex, std::span<const Variant> values);
  // The field at a position (from 0) of the active index.
  TField* GetIndexField(int position);

  // ---- ranges
  void SetRangeStart();
  void SetRangeEnd();
  void EditRangeStart();
  void EditRangeEnd();
  void ApplyRange();
  void CancelRange();
  void SetRange(const std::vector<Variant>& startValues, const std::vector<Variant>& endValues);

  // ---- maintenance
  void CreateTable();
  void AlterTable();
  void RepairTable() { AlterTable(); }
  void DeleteTable();
  void RenameTable(const std::u16string& newTableName);
  void EmptyTable();
  void DeleteAll();
  // Moves the records of source into this table by mode through a batch move
  // (QdbBatchMove.cpp), with this table's OnProgress: the number of records moved.
  int BatchMove(TDataSet* source, TQdbBatchMode mode);
  void AddIndex(const std::u16string& name, const std::u16string& fields, TIndexOptions options,
                const std::u16string& descFields = {});
  void DeleteIndex(const std::u16string& name);
  void UpdateIndex(const std::u16string& name);
  void AddFulltextIndex(const std::u16string& fields, const std::u16string& relationField,
                        const std::u16string& counterIndexFileName, int limit);
  void AddFulltextIndex2(const std::u16string& name, const std::u16string& fields, const std::u16string& dictionary,
                         const std::u16string& additionalSeparators);
  void DeleteFulltextIndex(const std::u16string& fulltextIndexName);
  void UpdateFulltextIndex(const std::u16string& fields, const std::u16string& relationField,
                           const std::u16string& counterIndexFileName, int limit);
  void UpdateFulltextIndex(const std::u16string& name);

  // ---- definitions read back (IQdbDefinitionReader)
  void ReadForeignKeyDefs(TQdbForeignKeyDefs& defs) override;
  void ReadFulltextIndexDefs(TQdbFulltextIndexDefs& defs) override;

  std::u16string PSGetKeyFields() override;
  void Assign(const TPersistent* source) override;
  std::u16string ClassName() const override { return u"TQdbTable"; }

protected:
  void OpenTableHandle() override;
  void ApplyFilter(const std::u16string& filterText, const std::u16string& wordFilter, TFilterOptions options) override;
  void InternalOpen() override;
  void InternalClose() override;
  void InternalInsert() override;
  void DefChanged(TObject* sender) override;
  TDataSource* GetDataSource() const override { return masterLink_.DataSource(); }
  void Notification(TComponent* component, TOperation operation) override;
  void UpdateIndexDefs() override;
  TRecordBuffer* GetKeyBuffer() const override;

private:
  // Runs work with the table's relation open (and closes it again when it was closed).
  template <class Work>
  void WithRelation(Work&& work);
  // Runs work with the table open (restoring its closed state afterwards).
  template <class Work>
  void WithTableOpen(Work&& work);
  void CheckOpen();
  // This table as the parameter of the engine's progress function with a parameter.
  std::intptr_t ProgressParam() { return reinterpret_cast<std::intptr_t>(static_cast<TQdbDataSet*>(this)); }
  // Orders by an index or by field names (the other one cleared) and keeps the current record.
  void ChangeOrder(const std::u16string& indexName, const std::u16string& fieldNames);
  std::u16string CursorName() const;
  void ReadConstraints();
  void ReadIndexDefs();
  void ReadIndexDefsFromRelation(std::int16_t rltnHdl);
  struct TIndexColumn;
  std::vector<TIndexColumn>& ActiveIndexColumns();
  TField* IndexColumnField(TIndexColumn& column);
  std::u16string ActiveIndexDescription();
  void BeginKeyEdit(TKeyIndex keyIndex, bool clear);
  bool LocateKey(bool exact, std::int16_t items, std::u16string_view context);
  // GotoNearest in browse mode: FindNearest checked it once before it set the key (the key's
  // fields changed nothing that a second check of the links would post).
  void MoveToNearest();
  // Maintenance helpers (QdbTableMaintenance.cpp).
  struct TDefinitions;
  TDefinitions BuildDefinitions();
  std::u16string ColumnCollation(const std::u16string& collation) const;
  void RestructureTo(TDefinitions& definitions);
  void EmptyOpenTable(std::int16_t answer);
  // Master-detail helpers (QdbTableLinks.cpp).
  void SetupMasterLink();
  void ApplyMasterLink();
  void MasterChanged();
  void MasterDisabled();
  std::u16string StaticLinkText(TQdbTable& master);
  std::u16string RecordIdColumnOf(std::int16_t rltnHdl);
  bool ApplyRangeCounts(std::int16_t startCount, std::int16_t endCount);

  std::u16string tableName_;
  std::u16string indexName_;
  std::u16string indexFieldNames_;
  bool readOnly_ = false;
  bool exclusive_ = false;
  int tableLevel_ = 6;
  TDataSource* masterSource_ = nullptr;
  std::u16string masterFields_;
  std::u16string detailFields_;
  TQdbTable* fullTextTable_ = nullptr;
  std::int16_t rltnHdl_ = 0;
  std::array<std::unique_ptr<TRecordBuffer>, 3> keyBuffers_;
  TKeyIndex keyIndex_ = kiLookup;
  TIndexDefs indexDefs_;
  // The columns of the active index's definition, read once per index and reading of the
  // definitions (every key search asks for them), each with the field last found for it.
  struct TIndexColumn {
    explicit TIndexColumn(std::u16string columnName);
    std::u16string name;
    int number = -1;  // a name of digits: the column's number
    TField* field = nullptr;
    std::uint64_t fieldsVersion = 0;  // the field list's version when the field was found
  };
  struct TIndexColumns {
    bool known = false;
    std::u16string index;  // the index the columns are of
    std::vector<TIndexColumn> columns;
  } indexColumns_;
  TQdbFulltextIndexDefs fulltextIndexDefs_;
  TQdbMasterDataLink masterLink_;
};
