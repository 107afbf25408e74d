#pragma once
// Deleting, renaming and removing tables of the catalogue. A deletion takes the table out of
// the session (it must be unused here and used by no other session) and then deletes its
// files: data, index, full-text, memo and blob files, a redo log left behind, and the
// relation tables of its relation columns as the mode asks.
//
// Results are engine results: success, or the code of an error recorded in the session's
// services.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "engine/catalog/database/QdbCatalogTable.h"
#include "engine/foundation/support/QdbCommon.h"
#include "engine/foundation/support/QdbEngineResult.h"
#include "platform/rtl/Format.h"

class TQdbCatalog;
class TQdbSystemTables;
class TvnFileSystem;

// What a detached table leaves to be deleted.
struct TQdbTableDeletion {
  TvnFileSystem* FileSystem = nullptr;
  std::vector<std::u16string> Files;
  std::vector<std::u16string> RelationTables;
};

class TQdbTableMaintenance {
public:
  TQdbTableMaintenance(TQdbCatalog& Catalog, TQdbSystemTables& SystemTables)
      : FCatalog(Catalog), FSystemTables(SystemTables) {}

  // Deletes a table by name, opening it (writable, with its relation tables) when it is not
  // open.
  TQdbEngineResult DeleteTable(const std::u16string& TableName, const std::u16string& Key, TQdbRelFieldsMode Mode,
                               const std::set<int16_t>& RelFieldsToSave = {});
  // Deletes the open table of a slot: 155 for a relation that is no base table, 175 while it
  // is needed in this session, 103 when another session uses it. With Remove the slot is
  // freed; otherwise the closed relation stays in it. A file that cannot be deleted records
  // 155 naming it; the others are still deleted.
  TQdbEngineResult DeleteTable(TQdbRltnIdx RltnIdx, TQdbRelFieldsMode Mode,
                               const std::set<int16_t>& RelFieldsToSave, bool Remove);
  // The first half of a deletion: the checks, the table's unregistration and its closing
  // (the relation tables of a kept slot leave theirs). Nothing is deleted yet; a failure
  // leaves the files as they are.
  TQdbEngineResult DetachTable(TQdbRltnIdx RltnIdx, TQdbRelFieldsMode Mode,
                               const std::set<int16_t>& RelFieldsToSave, bool Remove, TQdbTableDeletion& Deletion);
  // The second half: deletes what DetachTable collected.
  TQdbEngineResult DeleteDetached(const TQdbTableDeletion& Deletion);

  // Gives table OldName (a name or path) the name NewName (the base name of it counts: the
  // folder and the extension stay): every file, the relation tables of its relation columns
  // and its registration. 35 when a table NewName is open. A table that was open is opened
  // again with its rights.
  TQdbEngineResult RenameTable(const std::u16string& OldName, const std::u16string& NewName,
                               const std::u16string& Key);

  // Takes a table out of the database's registry and closes it; its files stay.
  TQdbEngineResult RemoveTable(const std::u16string& TableName);

private:
  // Records Code with Args in the session's services and answers it.
  TQdbEngineResult Fail(TQdbEngineCode Code, std::initializer_list<FormatArg> Args) const;

  TQdbCatalog& FCatalog;
  TQdbSystemTables& FSystemTables;
};
