#pragma once
// How a database knows its tables. A managed database keeps two system tables, opened first
// into slots 1 and 2 of the catalogue and kept up to date as tables are added, removed,
// deleted and renamed:
//   "sys_UserTables"   (capacity 1000):  Name (wide string 44), FileName (wide string 255),
//                                        Key (wide string 40, column options 16)
//   "sys_UserColumns"  (capacity 10000): Table (wide string 44), Name (wide string 40),
//                                        DataType (16-bit integer), Param (32-bit integer),
//                                        SelectOfLink, RangeOrFormula, Default (wide strings 128)
// Rows are written as UTF-16 texts and found by name under the built-in collation. An
// unmanaged database has no such tables: its tables are the table files of its file system,
// described on request by the generated catalogue views (QdbCatalogViews.h).
//
// Results are engine results: success, or the code of an error recorded in the session's
// services.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/support/QdbCommon.h"
#include "engine/foundation/support/QdbEngineResult.h"

class TQdbCatalog;
class TQdbColumnDefs;

class TQdbSystemTables {
public:
  static constexpr const char16_t* kUserTables = u"sys_UserTables";
  static constexpr const char16_t* kUserColumns = u"sys_UserColumns";
  static constexpr int32_t kUserTablesCapacity = 1000;
  static constexpr int32_t kUserColumnsCapacity = 10000;
  // The catalogue views, in the order they are closed.
  static constexpr std::array<std::u16string_view, 8> kViewNames = {
      u"sys_UserIndexColumns",     u"sys_UserIndexes",          u"sys_UserReferentialConstraints",
      u"sys_UserCheckConstraints", u"sys_UserKeyColumns",       u"sys_UserTableConstraints",
      u"sys_UserColumns",          u"sys_UserTables"};

  explicit TQdbSystemTables(TQdbCatalog& Catalog) : FCatalog(Catalog) {}

  // The columns of the two system tables.
  static void UserTablesColumns(TQdbColumnDefs& Columns);
  static void UserColumnsColumns(TQdbColumnDefs& Columns);

  // The standard names of the database's tables: unmanaged, every ".dat", ".qdbt" and ".rel"
  // file of the data file system whose name does not begin with "sys_"; managed, the names
  // sys_UserTables lists.
  std::vector<std::u16string> GetTableNames();
  // The table file exists (with its extension; without one ".qdbt" and then ".dat").
  bool ExistsTable(const std::u16string& TablePath);

  // Registers the table of a slot after it was added (managed databases; a "sys_" table or
  // one already registered is left alone): its row in sys_UserTables and one row per column
  // in sys_UserColumns.
  TQdbEngineResult RecordTableInSystemTables(TQdbRltnIdx RltnIdx);
  bool IsTableRegistered(const std::u16string& Name);
  // Removes a table's rows (managed databases).
  TQdbEngineResult UnregisterTable(const std::u16string& Name);
  // Gives a table's rows the new name (managed databases).
  TQdbEngineResult RenameRegisteredTable(const std::u16string& OldName, const std::u16string& NewName);
  // Closes the open catalogue views of the session (their files go with them).
  void CloseSystemViews();
  // Whether the relation of a slot is a generated catalogue view (a temporary table named
  // after a view).
  bool IsOpenView(TQdbRltnIdx RltnIdx) const;

private:
  bool Managed() const;

  TQdbCatalog& FCatalog;
};
