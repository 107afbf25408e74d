#pragma once
// What the catalogue needs of a physical table besides the relation interface, and where it
// gets new table objects from. The physical table lives in the storage layer and cannot know
// the catalogue; TQdbCatalogBaseTable (QdbCatalogBaseTable.h) wraps the base table for it and
// TQdbBaseTableFactory makes one per table file the catalogue opens. Tests may hand the
// catalogue doubles of both.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/ciphers/vnCrypt.h"
#include "engine/foundation/support/QdbCommon.h"
#include "engine/foundation/support/QdbEngineResult.h"

class TQdbBaseTable;
class TQdbRelation;
class TQdbServices;

class IQdbCatalogTable {
public:
  virtual ~IQdbCatalogTable() = default;
  // The table as a relation; it lives as long as this object.
  virtual TQdbRelation& Relation() = 0;
  // The base table behind it (the catalogue hands it its link and works on its files);
  // nullptr for a table of another kind.
  virtual TQdbBaseTable* BaseTable() { return nullptr; }
  // The data file's name (before Open): with its directory and extension. Found: the caller
  // found the file under this name as written just now, and the open need not look for it
  // again (nor for its spelling on disk).
  virtual void SetFileName(const std::u16string& FileName, bool Found) = 0;
  // The key the table's encryption is opened with (before Open), and the one in use.
  virtual void SetKey(const std::u16string& Key) = 0;
  virtual std::u16string GetKey() = 0;
  virtual TQdbEncryptionMethod GetEncryptionMethod() = 0;
  // Called by the lock-release thread with the tick count (ms): a table idle long enough
  // flushes its files and lowers its lock. It tries the table's own lock and skips a busy
  // table; it may raise, which the thread ignores.
  virtual void CheckUnlock(uint32_t Ticks) = 0;
  // The end of a transaction: forget the changes logged, or undo them.
  virtual TQdbEngineResult CommitModifications() = 0;
  virtual TQdbEngineResult UndoModifications() = 0;
  // Whether the session's running transaction wrote the table (its log holds the changes):
  // they end only with the transaction.
  virtual bool InTransaction() const { return false; }
};

class IQdbTableFactory {
public:
  virtual ~IQdbTableFactory() = default;
  // A new, closed table of the session.
  virtual std::unique_ptr<IQdbCatalogTable> CreateTable(TQdbServices& Services) = 0;
};

// Which relation tables of relation columns a table deletion deletes too.
enum TQdbRelFieldsMode : uint8_t { rfmNone, rfmAll, rfmList };

// The catalogue's table operations beyond opening and closing (creating and deleting tables,
// the system tables of a managed database, the generated catalogue views). They are made by
// the catalogue's table-operation units and installed into it; results are engine results.
class IQdbCatalogTableOperations {
public:
  virtual ~IQdbCatalogTableOperations() = default;
  // Deletes the open table in slot RltnIdx with its files (and its relation tables by
  // Mode); Remove frees the slot.
  virtual TQdbEngineResult DeleteTable(TQdbRltnIdx RltnIdx, TQdbRelFieldsMode Mode, bool Remove) = 0;
  // Notes a newly added table in the system tables of a managed database.
  virtual TQdbEngineResult RecordTableInSystemTables(TQdbRltnIdx RltnIdx) = 0;
  // The names of the database's tables.
  virtual std::vector<std::u16string> GetTableNames() = 0;
  // True when Name is one of the generated catalogue views (built-in name comparison).
  virtual bool IsCatalogView(const std::u16string& Name) = 0;
  // Generates and opens the catalogue view Name: its relation index, or a failure.
  virtual TQdbEngineResult OpenCatalogView(const std::u16string& Name) = 0;
};
