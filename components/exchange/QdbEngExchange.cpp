/*
 * Connects a table handle to the exchange engine. Each export or import function packs its
 * arguments into a builder lambda and passes it to Export or Import, which resolve the handle
 * through OnTable, build the external table for the local cursor and give both to
 * ExportToExternalTable or ImportFromExternalTable. The lambdas capture by reference, so they must
 * run before the function that made them returns. An export builder also declares the target's
 * columns, while an import builder only names the file and says how to read it. The native export
 * looks for a remote handle itself before it comes to this path.
 */
#include "components/exchange/QdbEngExchange.h"

#include <functional>
#include <memory>

#include "components/exchange/QdbDBase.h"
#include "components/exchange/QdbExtQdb.h"
#include "components/exchange/QdbTextTable.h"
#include "components/exchange/QdbXmlTable.h"
#include "engine/catalog/api/QdbEngHandles.h"
#include "engine/catalog/cursors/QdbCursor.h"
#include "engine/catalog/remote/QdbRemSess.h"
#include "engine/foundation/values/QdbColumnTypes.h"
#include "engine/storage/definitions/QdbDefinitions.h"
#include "engine/storage/relations/QdbFieldDescription.h"
#include "engine/storage/sessions/QdbServices.h"

namespace {

// Braced GUID text has 32 hex digits, 4 hyphens and 2 braces: 32 + 4 + 2 = 38 characters.
constexpr int kGuidTextWidth = 38;

using TTableBuilder = std::function<std::unique_ptr<TExternalTable>(TQdbCursor&)>;

// The remote branch that Export and Import give to OnTable. The answer does not depend on the
// session, so the parameter has no name.
int32_t NotForRemote(TQdbRemoteSession&) { return QdbResult(TQdbResultCode::NotSupported); }

// Builds the table and runs the export; a table that cannot be built fails the export as
// the engine's own failures do.
int32_t Export(int16_t TableHdl, const TTableBuilder& Build, TColumnList TargetColumns, std::u16string_view Condition,
               TQdbProgressFunc ProgFun) {
  // OnTable picks one of the two callables by the kind of handle; the first runs for a local
  // cursor.
  return OnTable<int32_t>(
      TableHdl,
      [&](TQdbCursor& cursor) -> TQdbInterfaceResult {
        // Declared outside the try block because the table must still be alive for the export
        // below. The try covers the build alone.
        std::unique_ptr<TExternalTable> table;
        try {
          table = Build(cursor);
        } catch (const std::exception& e) {
          // Recorded in the session's services so that the caller can read the reason as the last
          // error. No row has been written at this point.
          RecordExportException(cursor.Services(), e);
          return EndFailedExport(cursor.Services(), 0);
        }
        return ExportToExternalTable(cursor, *table, TargetColumns, ProgFun, Condition);
      },
      NotForRemote);
}

// The counterpart of Export for reading. The lambda owns the table, which therefore lives until
// the import has returned and is destroyed before the result reaches the caller.
int32_t Import(int16_t TableHdl, const TTableBuilder& Build, TQdbBatchMode Mode, TColumnList SourceColumns,
               std::u16string_view Condition, bool KeepIds, TQdbProgressFunc ProgFun, int32_t& ErrorCount) {
  // Set before the handle is resolved, so a caller whose handle is invalid or remote reads 0 and
  // not what the variable held before.
  ErrorCount = 0;
  return OnTable<int32_t>(
      TableHdl,
      [&](TQdbCursor& cursor) {
        const std::unique_ptr<TExternalTable> table = Build(cursor);
        return ImportFromExternalTable(cursor, *table, Mode, ErrorCount, ProgFun, KeepIds, Condition, SourceColumns);
      },
      NotForRemote);
}

// FieldNo counts from 1; the loops below run up to and including GetCountFields().
TQdbFieldSpec FieldSpec(TQdbCursor& Cursor, int16_t FieldNo) {
  TQdbFieldSpec description;
  Cursor.GetFieldSpec(FieldNo, description);
  return description;
}

// Copies up to the first zero character, so whatever follows the name in its buffer stays out.
// Name must contain such a zero.
std::u16string SpecName(const TQdbFieldSpec& Description) { return std::u16string(Description.Name.data()); }

// Shared by export and import. The session's services must have a file system, as it is
// dereferenced here.
std::unique_ptr<TDBaseTable> DBaseTable(TQdbCursor& Cursor, std::u16string_view FileName, TQdbCharSet CharSet) {
  auto table = std::make_unique<TDBaseTable>(*Cursor.Services().OSFileSystem());
  table->SetTableName(std::u16string(FileName));
  table->SetCharSet(CharSet);
  return table;
}

// Shared by export and import. A Separator of 0 makes an export fail. Quote may be 0 for no
// quoting, but then a value that contains the separator fails the export.
std::unique_ptr<TPlainTextTable> TextTable(std::u16string_view FileName, uint8_t Quote, uint8_t Separator,
                                           bool ColumnNames, TQdbCharSet CharSet) {
  auto table = std::make_unique<TPlainTextTable>();
  table->SetTableName(std::u16string(FileName));
  table->SetQuote(Quote);
  table->SetSeparator(Separator);
  table->SetColumnRow(ColumnNames);
  table->SetCharSet(CharSet);
  return table;
}

// An import uses the result as it is; the export still has to add the level and the columns.
std::unique_ptr<TExtQdbTable> NativeTable(TQdbCursor& Cursor, std::u16string_view FileName) {
  auto table = std::make_unique<TExtQdbTable>(Cursor.Catalog());
  table->SetTableName(std::u16string(FileName));
  return table;
}

}  // namespace

int32_t QdbTableExportToQdb(int16_t TableHdl, std::u16string_view PathName, TColumnList TargetColumns,
                            std::u16string_view Condition, TQdbProgressFunc ProgFun) {
  // This must come before Export, where a remote handle would be answered with NotSupported.
  // ProgFun is not passed on, so a remote export reports no progress.
  if (GetTableHandleKind(TableHdl) == hkRemote)
    return GetTableRemoteSession(TableHdl)->QdbTableExportToQdb(TableHdl, PathName, TargetColumns, Condition);
  const auto build = [&](TQdbCursor& cursor) -> std::unique_ptr<TExternalTable> {
    std::unique_ptr<TExtQdbTable> table = NativeTable(cursor, PathName);
    TQdbRelation& relation = cursor.Relation();
    table->SetTableLevel(relation.GetLevel());
    // Columns are numbered from 1. All of them are declared here, whatever TargetColumns says;
    // that list goes to the export itself.
    for (int16_t k = 1; k <= relation.GetColumnCount(); ++k) {
      std::unique_ptr<TQdbColumnDef> column = relation.GetColumnDef(k)->Clone();
      // Cleared on the clone, so the source relation keeps its own calculation.
      column->SetCalculation(nullptr);
      table->AddColumnDef(std::move(column));
    }
    return table;
  };
  return Export(TableHdl, build, TargetColumns, Condition, ProgFun);
}

int32_t QdbTableExportToText(int16_t TableHdl, std::u16string_view FileName, uint8_t Quote, uint8_t Separator,
                             bool ColumnNames, TQdbCharSet CharSet, TColumnList TargetColumns,
                             std::u16string_view Condition, TQdbProgressFunc ProgFun) {
  const auto build = [&](TQdbCursor& cursor) -> std::unique_ptr<TExternalTable> {
    std::unique_ptr<TPlainTextTable> table = TextTable(FileName, Quote, Separator, ColumnNames, CharSet);
    for (int16_t k = 1; k <= cursor.GetCountFields(); ++k) {
      // Entry k - 1 belongs to field k. With {0, 1} field 1 is skipped, field 2 gets a column, and
      // field 3 onwards is past the end of the list. The size test stands first to keep the index
      // in range.
      if (size_t(k) > TargetColumns.size() || TargetColumns[size_t(k - 1)] <= 0) continue;
      const TQdbFieldSpec description = FieldSpec(cursor, k);
      table->AddColumn(SpecName(description), description.FldType, description.Param);
    }
    return table;
  };
  return Export(TableHdl, build, TargetColumns, Condition, ProgFun);
}

int32_t QdbTableExportToDBase(int16_t TableHdl, std::u16string_view FileName, TQdbCharSet CharSet,
                              TColumnList TargetColumns, std::u16string_view Condition, TQdbProgressFunc ProgFun) {
  const auto build = [&](TQdbCursor& cursor) -> std::unique_ptr<TExternalTable> {
    std::unique_ptr<TDBaseTable> table = DBaseTable(cursor, FileName, CharSet);
    // Takes the columns of the relation without a look at TargetColumns.
    table->CopyQdbStructure(cursor.Relation().ColumnDefs(), cursor.Relation().GetColumnCount());
    return table;
  };
  return Export(TableHdl, build, TargetColumns, Condition, ProgFun);
}

int32_t QdbTableExportToXml(int16_t TableHdl, std::u16string_view FileName, TColumnList TargetColumns,
                            std::u16string_view Condition, TQdbProgressFunc ProgFun) {
  const auto build = [&](TQdbCursor& cursor) -> std::unique_ptr<TExternalTable> {
    auto table = std::make_unique<TXmlTable>();
    table->SetTableName(std::u16string(FileName));
    // Unlike the text export, this declares a column for fields that TargetColumns leaves out as
    // well.
    for (int16_t k = 1; k <= cursor.GetCountFields(); ++k) {
      const TQdbFieldSpec description = FieldSpec(cursor, k);
      // Param is passed on unchanged for the other types, such as the width of a String or the
      // scale of a Float. A GUID changes its type here and so needs a width of its own.
      if (description.FldType == ctGuid)
        table->AddColumn(SpecName(description), ctString, kGuidTextWidth);
      else
        table->AddColumn(SpecName(description), description.FldType, description.Param);
    }
    return table;
  };
  return Export(TableHdl, build, TargetColumns, Condition, ProgFun);
}

int32_t QdbTableImportFromQdb(int16_t TableHdl, std::u16string_view FileName, TQdbBatchMode Mode,
                              TColumnList SourceColumns, std::u16string_view Condition, bool KeepIds,
                              TQdbProgressFunc ProgFun, int32_t& ErrorCount) {
  const auto build = [&](TQdbCursor& cursor) -> std::unique_ptr<TExternalTable> { return NativeTable(cursor, FileName); };
  return Import(TableHdl, build, Mode, SourceColumns, Condition, KeepIds, ProgFun, ErrorCount);
}

int32_t QdbTableImportFromText(int16_t TableHdl, std::u16string_view FileName, TQdbBatchMode Mode, uint8_t Quote,
                               uint8_t Separator, bool ColumnNames, TQdbCharSet CharSet, TColumnList SourceColumns,
                               std::u16string_view Condition, bool KeepIds, TQdbProgressFunc ProgFun,
                               int32_t& ErrorCount) {
  // Nothing is needed from the cursor. ColumnNames tells whether the first row holds names or
  // already data.
  const auto build = [&](TQdbCursor&) -> std::unique_ptr<TExternalTable> {
    return TextTable(FileName, Quote, Separator, ColumnNames, CharSet);
  };
  return Import(TableHdl, build, Mode, SourceColumns, Condition, KeepIds, ProgFun, ErrorCount);
}

int32_t QdbTableImportFromDBase(int16_t TableHdl, std::u16string_view FileName, TQdbBatchMode Mode,
                                TQdbCharSet CharSet, TColumnList SourceColumns, std::u16string_view Condition,
                                bool KeepIds, TQdbProgressFunc ProgFun, int32_t& ErrorCount) {
  const auto build = [&](TQdbCursor& cursor) -> std::unique_ptr<TExternalTable> {
    return DBaseTable(cursor, FileName, CharSet);
  };
  return Import(TableHdl, build, Mode, SourceColumns, Condition, KeepIds, ProgFun, ErrorCount);
}
