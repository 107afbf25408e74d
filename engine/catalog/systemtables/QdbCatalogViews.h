#pragma once
// The eight catalogue views of an unmanaged database: read-only snapshots that describe every
// table of the database, generated when a name of a view is opened. Each view is a temporary
// table of the session ("<view>_" and eight random letters in the private folder, level 6,
// wide strings not nullable) that its closing deletes; every opening makes a fresh one.
//
//   sys_UserTables                  TableName, FileName, Key
//   sys_UserColumns                 TableName, ColumnName, Ordinal, DataType, Nullable,
//                                   Precision, ExpressionType, Expression, Specification
//   sys_UserTableConstraints        ConstraintName, TableName, ConstraintType
//                                   ("PrimaryKey,Unique,ForeignKey,Check")
//   sys_UserKeyColumns              TableName, IndexName, ColumnName, Ordinal
//   sys_UserCheckConstraints        TableName, ConstraintName, CheckClause
//   sys_UserReferentialConstraints  TableName, ConstraintName, ReferencedTableName,
//                                   UniqueConstraintName, UpdateRule, DeleteRule
//                                   ("NoAction,Cascade")
//   sys_UserIndexes                 TableName, IndexName, IndexKind
//                                   ("Hierarchical,Calculated,FullText"), IsUnique
//   sys_UserIndexColumns            TableName, IndexName, ColumnName, Ordinal, SortDirection
//                                   ("Ascending,Descending")
// Enumerations are stored from 1 (the first name); 0 where no name applies. Tables that
// cannot be opened are left out.
#include <cstdint>
#include <string>

#include "engine/foundation/support/QdbCommon.h"
#include "engine/foundation/support/QdbEngineResult.h"

class TQdbCatalog;
class TQdbSystemTables;
class TQdbTableCreator;
class TQdbRowWriter;

class TQdbCatalogViews {
public:
  // Writes the rows of one table into a view: success, or the failure that stops the filling.
  using TRowWriterFunc = TQdbEngineResult (*)(TQdbCatalog& Catalog, TQdbRltnIdx Table, TQdbRowWriter& Rows);

  TQdbCatalogViews(TQdbCatalog& Catalog, TQdbTableCreator& Creator, TQdbSystemTables& SystemTables)
      : FCatalog(Catalog), FCreator(Creator), FSystemTables(SystemTables) {}

  // Name is one of the eight views (built-in collation).
  bool IsCatalogView(const std::u16string& Name) const;
  // The relation index of the generated, filled view Name; the failure of making it, or of
  // filling it (the view is then closed again); 37 for a name of no view.
  TQdbEngineResult OpenView(const std::u16string& Name);
  // Empties the view and calls Writer for every table of the database whose name does not
  // begin with "sys_": open tables as they are, others opened for the writer (read-only,
  // without their relation tables) and closed again with what their opening opened.
  TQdbEngineResult FillSystemView(TQdbRltnIdx View, TRowWriterFunc Writer);

private:
  TQdbCatalog& FCatalog;
  TQdbTableCreator& FCreator;
  TQdbSystemTables& FSystemTables;
};
