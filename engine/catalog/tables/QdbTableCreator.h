#pragma once
// Creating table files from definitions: ordinary tables with their keys, checks, foreign keys,
// indexes and the relation tables of their relation columns; temporary tables of the session;
// copies of a relation's structure. A created table is never left open and never left in a
// slot: it is registered in a free slot of the catalogue for the work (so that its checks,
// calculations and foreign keys are prepared against it) and the slot is freed at the end.
//
// Results are engine results: success (with a relation index where one is made) or the code
// of an error recorded in the session's services; NonCritical when the error was recorded
// before.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/catalog/database/QdbCatalogTable.h"
#include "engine/foundation/ciphers/vnCrypt.h"
#include "engine/foundation/support/QdbCommon.h"
#include "engine/foundation/support/QdbEngineResult.h"
#include "engine/foundation/support/QdbLevelFeatures.h"
#include "platform/rtl/Format.h"

class TQdbBaseTable;
class TQdbCatalog;
class TQdbColumnDef;
class TQdbColumnDefs;
class TQdbRelation;

// What a new table is made of. The definition lists are the caller's: creation names the
// unnamed checks and foreign keys in them ("Check%d", "FK%d" by their 1-based position) and
// completes the keys' and indexes' sort definitions against the new table.
struct TQdbTableDefinition {
  // Folder and name of the data file; without an extension the level's is added.
  std::u16string StoragePath;
  // Empty (or "*", what a copy of a relation without a collation of its own names): the
  // built-in collation.
  std::u16string Collation;
  // temDefault takes the database's method and key.
  TQdbEncryptionMethod EncryptionMethod = temNone;
  std::u16string Key;
  // 1 to 6; any other value means 6.
  int16_t Level = 6;
  int32_t Capacity = 1000000;
  const TQdbColumnDefs* ColumnDefs = nullptr;
  TQdbNamedDefs* KeyDefs = nullptr;         // TQdbCandidateKeyDef items
  TQdbNamedDefs* CheckDefs = nullptr;       // TQdbCheckDef items
  TQdbNamedDefs* ForeignKeyDefs = nullptr;  // TQdbForeignKeyDef items
  TQdbNamedDefs* IndexDefs = nullptr;       // TQdbSortDef items, completed here
  // Which relation tables of relation columns are created with the table.
  TQdbRelFieldsMode RelFieldsMode = rfmAll;
  // The table this one restructures: its relation tables are not created again.
  TQdbBaseTable* BaseRelation = nullptr;
};

class TQdbTableCreator {
public:
  // The level a table is made at when the definition asks for none of the known ones.
  static constexpr int16_t kNewestLevel = kQdbHighestTableLevel;
  static constexpr int32_t kTempTableCapacity = 1000000;
  // Name collisions a temporary table is made again for before the collision is answered.
  static constexpr int kTempTableAttempts = 16;

  explicit TQdbTableCreator(TQdbCatalog& Catalog) : FCatalog(Catalog) {}

  // The full file name of a table: in a single-file database FileName is taken from the
  // root "/", else from the catalogue's location (or the current folder when none is set).
  // Without an extension ".qdbt" is added at level 6, else ".rel" for a relation table and
  // ".dat" for others.
  std::u16string CalcTableFileName(const std::u16string& FileName, int16_t Level, bool IsRelFile) const;

  // Refuses (34, recorded) to make or change a table at StoragePath of a database open for
  // reading (its file is read-only, or its journal could not be made), before anything is
  // written; a table in the session's private folder (a temporary one) passes.
  TQdbEngineResult CheckWritable(const std::u16string& StoragePath) const;

  // Makes the files of a new table (data, memo, blob, index and the relation tables of its
  // relation columns). Refusals: 34 in a database open for reading, 117 without columns or for a column type no table keeps, 58
  // for an extension that does not fit the level, 173 for a name that is no identifier of
  // the level (a name beginning with "~" is always accepted), 35 when a table of the name is
  // open, 72 when the data file exists, 138 for an unknown collation, 73 (nothing recorded)
  // for an eleventh relation column, 64 for relation columns without a record-id column, 71
  // for a duplicate key, check or foreign-key name, 88 for a foreign key whose parent table
  // is not open. A failure once files exist deletes every file this call made.
  TQdbEngineResult CreateTable(const TQdbTableDefinition& Definition);
  // The same, adding the full names of the files made to Made when it succeeds.
  TQdbEngineResult CreateTable(const TQdbTableDefinition& Definition, std::vector<std::u16string>& Made);

  // The link table of a relation column: columns "O-" + owner ("@" links the owner itself)
  // and "R-" + related table, both not nullable links. 72 when the file exists.
  TQdbEngineResult CreateRelationTable(const std::u16string& OwnerFileName, const std::u16string& RelatedTable,
                                       const std::u16string& FileName, int16_t Level,
                                       const std::u16string& Collation, int32_t Capacity,
                                       std::vector<std::u16string>& Made);

  // A new table TableName + "_" + eight random lower-case letters in the session's private
  // folder, opened (internal, forced, rights 0x109) and flagged temporary, so that closing
  // deletes it. Only a name collision (72 the file exists, 35 a table of the name is open)
  // is tried again with new letters, at most kTempTableAttempts times. The relation index;
  // NonCritical (the open's error recorded) when the new table cannot be opened.
  TQdbEngineResult CreateAndOpenTempTable(const std::u16string& TableName, const TQdbColumnDefs& ColumnDefs);

  // A table FN with copies of every column of R (no keys, checks, foreign keys or indexes):
  // a base table lends its collation and capacity, another relation gives the built-in
  // collation and 1000000. Level: Version, or R's level when Version is 0 or less, at most
  // 6. The database's key, no encryption.
  TQdbEngineResult CloneRelation(TQdbRelation& R, const std::u16string& FN, int16_t Version);

private:
  struct TRelationColumn {
    std::u16string LinkedTable;
    std::u16string FileName;  // the relation table's file name (no folder)
  };

  // Records Code with Args in the session's services and answers it.
  TQdbEngineResult Fail(TQdbEngineCode Code, std::initializer_list<FormatArg> Args = {}) const;
  // Records Error in the session's services and answers its code.
  TQdbEngineResult Recorded(const EQdbEngine& Error) const;
  // The column added to the table's definition by its type code.
  TQdbEngineResult AddColumn(TQdbBaseTable& Table, const TQdbColumnDef& Column, const TQdbTableDefinition& Definition,
                             std::vector<TRelationColumn>& RelationColumns);
  // The steps of a registered new table up to its files and indexes; FilesMade tells
  // whether the table's files exist.
  TQdbEngineResult SetUpNewTable(TQdbBaseTable& Table, TQdbRltnIdx RltnIdx, const TQdbTableDefinition& Definition,
                                 const std::vector<TRelationColumn>& RelationColumns, bool& FilesMade);
  // Deletes the files Made lists (where they exist).
  void DeleteMadeFiles(const std::vector<std::u16string>& Made);
  TQdbEngineResult CompleteKeys(TQdbBaseTable& Table, TQdbNamedDefs& Keys, int16_t Level);
  TQdbEngineResult CompleteChecks(TQdbRltnIdx RltnIdx, TQdbNamedDefs& Checks);
  TQdbEngineResult CompleteForeignKeys(TQdbBaseTable& Table, TQdbNamedDefs& ForeignKeys);
  TQdbEngineResult CreateIndexFiles(TQdbBaseTable& Table, const TQdbTableDefinition& Definition, int16_t Level);

  TQdbCatalog& FCatalog;
};
