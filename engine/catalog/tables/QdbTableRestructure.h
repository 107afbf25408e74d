#pragma once
// Restructuring a table and copying records between relations.
//
// A restructure builds the new structure as a temporary table "~<name>" beside the old one,
// copies every record into it through a transfer vector, builds its full-text indexes, and
// only then deletes the old files and gives the new table the old name; the old relation
// object, still in its slot, is opened on the new files. Until the old files are deleted any
// failure (a cancel through the progress callback included) removes the temporary table and
// leaves the old table open as it was, with its rights and its registration. When the old
// files are gone and the final rename fails, the temporary table holds the only copy: it is
// kept and the error names it (135). A managed database registers the restructured table
// again, with its new columns.
//
// Results are engine results: success, or the code of an error recorded in the session's
// services.
#include <cstdint>
#include <set>
#include <string>

#include "engine/catalog/accessors/QdbAccessor.h"
#include "engine/catalog/tables/QdbTableCreator.h"

class TQdbBaseTable;
class TQdbCatalog;
class TQdbCondition;
class TQdbSystemTables;
class TQdbTableMaintenance;
class IQdbTableFullTextIndex;

class TQdbTableRestructure {
public:
  TQdbTableRestructure(TQdbCatalog& Catalog, TQdbTableCreator& Creator, TQdbTableMaintenance& Maintenance,
                       TQdbSystemTables& SystemTables)
      : FCatalog(Catalog), FCreator(Creator), FMaintenance(Maintenance), FSystemTables(SystemTables) {}

  // Gives the base table of RltnIdx the structure NewStructure describes (its collation,
  // encryption method and key, level, capacity, columns, keys, checks and foreign keys; its
  // path, indexes, base relation and mode are the restructure's own). Transfer maps the old
  // columns (Source) to the new ones (Dest); a column whose name changes keeps its place in
  // the indexes, the record-id index and the full-text indexes. The old indexes and full-text
  // indexes (from level 4) are built again on the new table. 66 without the rights to
  // restructure (insert, modify, indexes), 94 when the catalogue has no two free slots, 114
  // when the progress callback stops the copying. New key: NewStructure.Key when the method is
  // temNone or the key is not empty, else the old key.
  TQdbEngineResult AlterTable(TQdbRltnIdx RltnIdx, const TQdbTableDefinition& NewStructure,
                              const TQdbTransferVector& Transfer, TQdbProgressFunc ProgFun);

  // Appends the records of Von (its default accessor, from the first record) to Nach through
  // Vector; with Filter only the records it holds for. Record ids are kept when Nach's
  // record-id column is among the targets. Each appended record takes the rows of its source
  // relation tables along. The number of records appended; 0 when ProgFun stopped it (the
  // records appended so far stay); or a failure.
  TQdbEngineResult TransferRelation(TQdbRltnIdx Von, TQdbRltnIdx Nach, const TQdbTransferVector& Vector,
                                    TQdbCondition* Filter, bool IgnoreDuplicates, TQdbProgressFunc ProgFun);

  // The transfer vector of the columns Nach and Von share by name (not case sensitive) whose
  // values convert; record-id columns only with TransferRecordId.
  void GetTakeOver(TQdbRltnIdx Von, TQdbRltnIdx Nach, TQdbTransferVector& Vector, bool TransferRecordId);
  bool CanTransferField(TQdbRltnIdx SrcRltnIdx, int16_t SrcFieldNo, TQdbRltnIdx TgtRltnIdx, int16_t TgtFieldNo);

private:
  struct TTransferOutcome {
    TQdbEngineResult Result = TQdbEngineResult::Success();
    bool Stopped = false;
  };
  // The old table as it was before the restructure.
  struct TOldTable {
    std::u16string FileName;
    uint16_t Rights = 0;
    std::u16string Key;
  };

  TTransferOutcome CopyRecords(TQdbRltnIdx Von, TQdbRltnIdx Nach, const TQdbTransferVector& Vector,
                               TQdbCondition* Filter, bool IgnoreDuplicates, TQdbProgressFunc ProgFun);
  // Appends the rows of the source's relation tables that belong to SourceId to the target's
  // relation tables under TargetId.
  TQdbEngineResult TransferRelationRows(TQdbRelation& Source, TQdbRelation& Target, const TQdbTransferVector& Vector,
                                        int32_t SourceId, int32_t TargetId);
  // The relation of a slot reopened under a file name, rights and key, with its relation
  // tables and a default accessor.
  TQdbEngineResult ReopenTable(TQdbRltnIdx RltnIdx, const std::u16string& FileName, uint16_t Rights,
                               const std::u16string& Key, bool Force);
  // Closes the relation of a slot (keeping it there) with its relation tables, whose slots are
  // freed.
  TQdbEngineResult CloseKeepingSlot(TQdbRltnIdx RltnIdx);
  // Removes the temporary table (open in TempIdx, or only its files) and opens the old table
  // again as it was; the error recorded before stays the last error.
  void Recover(TQdbRltnIdx RltnIdx, const TOldTable& Old, TQdbRltnIdx TempIdx, const std::u16string& TempFile,
               const std::u16string& TempKey);
  // Text with every column whose name the transfer changes replaced by its new name.
  std::u16string RenameColumns(const std::u16string& Text, TQdbRelation& Old, const TQdbColumnDefs& NewColumns,
                               const TQdbTransferVector& Transfer) const;
  // The column list of a full-text index of the old table in the new table's names.
  std::u16string FullTextColumnsAfter(const IQdbTableFullTextIndex& Index, TQdbRelation& Old,
                                      const TQdbColumnDefs& NewColumns, const TQdbTransferVector& Transfer) const;
  TQdbEngineResult RegisterAgain(TQdbRltnIdx RltnIdx);

  TQdbCatalog& FCatalog;
  TQdbTableCreator& FCreator;
  TQdbTableMaintenance& FMaintenance;
  TQdbSystemTables& FSystemTables;
};
