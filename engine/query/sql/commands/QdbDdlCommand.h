#pragma once
// The data-definition commands: CREATE TABLE, CREATE [UNIQUE] INDEX, ALTER TABLE, UPDATE
// INDEX and DROP TABLE or INDEX. The statement takes no lock for their table (it is on the
// exclusion list): creating, restructuring, rebuilding and deleting take the locks they need
// themselves. Execute answers success (with the catalogue's value where it gives one) or the
// failure recorded:
//   CREATE TABLE    the table creator's failure when the table cannot be made; the new table
//                   is opened
//   CREATE INDEX    the base table's answer
//   ALTER TABLE     columns added, changed, renamed or dropped; keys, checks and foreign keys
//                   added or dropped by name; a column name that is not the table's is
//                   NotADataField and changes nothing. Without an ENCRYPTION clause
//                   the table keeps its method and key.
//   UPDATE INDEX    "*" rebuilds every index, a name that index (IndexNotFoundOrInvalid for
//                   none)
//   DROP            the table with its files, or the named index (IndexNotFoundOrInvalid
//                   for none)
// ALTER, UPDATE INDEX and DROP on a table that is no open base table answer TableNotFound.
#include <cstdint>

#include "engine/query/sql/commands/QdbCommand.h"

class TQdbBaseTable;

class TQdbDdlCommand : public TQdbCommand {
public:
  // OpensTable: the tree's table is found or opened while preparing.
  TQdbDdlCommand(TQdbCatalog& Catalog, TQdbSqlBinding& Binding, std::unique_ptr<TQdbSqlCommand> SqlCommand,
                 bool OpensTable);

  TQdbEngineResult OpenTables() override;
  TQdbEngineResult Execute() override;
  void Unprepare() override;
  void GetTouchedRelations(TQdbLockLists& Lists) override;

protected:
  // The command's work after the sub-commands.
  virtual TQdbEngineResult Run() = 0;
  // TableNotFound, recorded, for a tree whose table is no open base table.
  TQdbEngineResult NotABaseTable();
  // Success without a value, or Result's failure.
  static TQdbEngineResult Done(TQdbEngineResult Result);
  // The tree's table as an open base table; nullptr when it is none.
  TQdbBaseTable* Table() const;
  TQdbRltnIdx TableRltnIdx() const { return FTable; }

private:
  bool FOpensTable;
  TQdbRltnIdx FTable = 0;
};

// Creates the command of a data-definition tree; nullptr for another tree.
std::unique_ptr<TQdbCommand> CreateDdlCommand(TQdbCatalog& Catalog, TQdbSqlBinding& Binding,
                                              std::unique_ptr<TQdbSqlCommand>& SqlCommand);
