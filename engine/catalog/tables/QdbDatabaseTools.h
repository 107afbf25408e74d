#pragma once
// Work on the database as a whole: checking tables into a report table, backing the database
// up into a new single-file or directory database, compressing a single-file database, and
// building the full-text index held in a relation column.
#include <cstdint>
#include <string>

#include "engine/foundation/support/QdbCommon.h"
#include "engine/foundation/support/QdbEngineResult.h"
#include "engine/storage/fulltext/QdbFullText.h"
#include "engine/storage/sessions/QdbServices.h"

class TQdbCatalog;
class TQdbTableCreator;

class TQdbDatabaseTools {
public:
  TQdbDatabaseTools(TQdbCatalog& Catalog, TQdbTableCreator& Creator) : FCatalog(Catalog), FCreator(Creator) {}

  // Checks the base table of RltnIdx (0: every open base table, the report table too) into a
  // new temporary table "CheckResults" (TableName, ObjectType "Meta,Table,Index,Blob",
  // ObjectName, Severity, Description): its relation index. 0 when RltnIdx is not open; a
  // failed check answers its failure (of all tables, the others are still checked).
  TQdbEngineResult CheckTable(TQdbRltnIdx RltnIdx, TQdbProgressFunc ProgFun);

  // Copies every table of the database (all opened first) into a new database at
  // BackupFilePath: a single-file database (".qdbd" added without an extension) or a folder.
  // Every table is flushed and read-locked for the copy. Raises EQdbEngine: 72 when the target
  // exists, 3 when a target file cannot be made, 2 when a source file cannot be read, or the
  // recorded error of a flush or a lock.
  void BackupDatabase(TQdbDatabaseType DatabaseType, const std::u16string& BackupFilePath);

  // A single-file database is rebuilt without free space after its unneeded tables are
  // closed: success, or NonCritical with the error recorded. A directory database: success,
  // nothing done.
  TQdbEngineResult CompressDatabase();

  // Builds the full-text index held in the relation column RelationFieldName of RltnIdx over
  // the columns Fields (comma-separated), with the stop words of the file ContraIndex (none
  // without one) and the value of column MaskColumnNo kept with each entry (0: none); Step
  // limits the memory of collected references. The counts are filled; the result is the
  // relation table's row count or a failure.
  TQdbEngineResult CreateFullTextIndex(TQdbRltnIdx RltnIdx, const std::u16string& RelationFieldName,
                                       const std::u16string& Fields, const std::u16string& ExtendedCharSet,
                                       int32_t Cut, const std::u16string& ContraIndex, int16_t MaskColumnNo,
                                       int16_t Mode, int32_t Step, TQdbProgressFunc ProgressFunc,
                                       TRelationFullTextCounts& Counts);

private:
  TQdbCatalog& FCatalog;
  TQdbTableCreator& FCreator;
};
