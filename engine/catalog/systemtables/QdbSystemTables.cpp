/*
 * Keeps the list of a database's tables. A managed database holds it in two relations at fixed
 * places, one row per table and one per column, which are written when a table is recorded,
 * renamed or unregistered; for other databases the list is read from the files of the data folder.
 * Reading and changing rows goes through VisitRows, which walks a relation and lets a callback
 * stop it. Each changing method first closes the open catalogue views, since these are snapshots
 * that the change would make stale.
 */
#include "engine/catalog/systemtables/QdbSystemTables.h"

#include <algorithm>
#include <functional>

#include "engine/catalog/accessors/QdbAccessor.h"
#include "engine/catalog/database/QdbCatalog.h"
#include "engine/catalog/database/QdbCatalogPaths.h"
#include "engine/catalog/systemtables/QdbRowWriter.h"
#include "engine/catalog/systemtables/QdbSystemColumns.h"
#include "engine/foundation/files/vnFileSystem.h"
#include "engine/storage/sessions/QdbServices.h"
#include "engine/storage/tables/QdbBaseTable.h"

using namespace catalog_paths;
using namespace system_columns;

namespace {

// Both system tables are reached by these fixed indexes, so they must occupy places 1 and 2 of the
// catalogue.
constexpr TQdbRltnIdx kTablesIdx = 1;
constexpr TQdbRltnIdx kColumnsIdx = 2;
constexpr uint32_t kKeyColumnOptions = 16;

enum class TRowStep { Next, Stop };

// Walks the rows of a relation with an accessor of its own; Visit answers whether to go on.
// A failure of Visit or of the walk ends it.
TQdbEngineResult VisitRows(TQdbRelation& Relation,
                           const std::function<TQdbEngineResult(TQdbAccessor&, TRowStep&)>& Visit) {
  TQdbAccessor rows(Relation, u"SystemTables");
  TQdbEngineResult result = rows.First();
  // The walk goes on only while the result equals plain success; another result leaves the loop
  // and is judged below.
  while (result == TQdbEngineResult::Success()) {
    TRowStep step = TRowStep::Next;
    // A failure is looked at before the step, so a visitor that both asks to stop and fails still
    // reports its failure.
    if (const TQdbEngineResult visited = Visit(rows, step); visited.Failed()) return visited;
    if (step == TRowStep::Stop) return TQdbEngineResult::Success();
    result = rows.Next();
  }
  // Running out of rows is the normal end, also for an empty relation, and becomes success; other
  // results are passed on.
  return result.Is(TQdbEngineCode::RecordNotFound) ? TQdbEngineResult::Success() : result;
}

// Deletes the rows Matches picks (only the first with FirstOnly). Their numbers are
// collected first and deleted from the highest down: a deletion that moves the last row
// into the freed place never moves a row still to be deleted.
TQdbEngineResult DeleteRows(TQdbRelation& Relation, bool FirstOnly,
                            const std::function<bool(TQdbAccessor&)>& Matches) {
  std::vector<int32_t> found;
  const TQdbEngineResult walked = VisitRows(Relation, [&](TQdbAccessor& rows, TRowStep& step) {
    if (!Matches(rows)) return TQdbEngineResult::Success();
    found.push_back(rows.RecordNo());
    if (FirstOnly) step = TRowStep::Stop;
    return TQdbEngineResult::Success();
  });
  if (walked.Failed()) return walked;
  // With matches 3 and 10 among ten rows, deleting 3 first could move row 10 into its place, and
  // the later GotoRecord(10) would miss it. Deleting 10 first leaves 3 where it was.
  std::sort(found.begin(), found.end(), std::greater<>());
  TQdbAccessor rows(Relation, u"SystemTables");
  for (int32_t recordNo : found) {
    TQdbEngineResult result = rows.GotoRecord(recordNo);
    if (result.Succeeded()) result = rows.DeleteRecord();
    if (result.Failed()) return result;
  }
  return TQdbEngineResult::Success();
}

std::u16string ColumnText(TQdbAccessor& Rows, int16_t FieldNo) {
  std::u16string text;
  Rows.GetAsString(FieldNo, text);
  return text;
}

}  // namespace

// The order matters: the table's name must stay field 1, since the other methods read it by that
// number.
void TQdbSystemTables::UserTablesColumns(TQdbColumnDefs& Columns) {
  AddText(Columns, u"Name", 44);
  AddText(Columns, u"FileName", 255);
  AddText(Columns, u"Key", 40, kKeyColumnOptions);
}

// Field 1 is again the table's name, which lets UnregisterTable and RenameRegisteredTable use one
// test for both relations.
void TQdbSystemTables::UserColumnsColumns(TQdbColumnDefs& Columns) {
  AddText(Columns, u"Table", 44);
  AddText(Columns, u"Name", 40);
  AddPlain(Columns, u"DataType", ctInt16);
  AddPlain(Columns, u"Param", ctLongInt);
  AddText(Columns, u"SelectOfLink", 128);
  AddText(Columns, u"RangeOrFormula", 128);
  AddText(Columns, u"Default", 128);
}

bool TQdbSystemTables::Managed() const { return FCatalog.DbManagementLevel() == tmlManaged; }

std::vector<std::u16string> TQdbSystemTables::GetTableNames() {
  std::vector<std::u16string> names;
  if (Managed()) {
    // Without the relation the list stays empty.
    if (TQdbRelation* tables = FCatalog.GetRelation(kTablesIdx))
      VisitRows(*tables, [&](TQdbAccessor& rows, TRowStep&) {
        names.push_back(ColumnText(rows, 1));
        return TQdbEngineResult::Success();
      });
    return names;
  }
  TvnFileSystem* data = FCatalog.Services().DataFileSystem();
  if (data == nullptr) return names;
  TvnFindFileRec found;
  for (bool more = data->FindFirstFile(u"*.*", 0, found); more; more = data->FindNextFile(found)) {
    // Folders and system files are left out before their extension is looked at.
    if ((found.Attr & faDirectory) != 0 || HasSystemPrefix(found.Name)) continue;
    const std::u16string extension = ExtensionOf(found.Name);
    // The extension is compared without regard to case, and the name is then reduced to the
    // standard table name.
    if (SameName(extension, u".dat") || SameName(extension, u".qdbt") || SameName(extension, u".rel"))
      names.push_back(TQdbRelation::CalcStdTableName(found.Name));
  }
  data->FindFileClose(found);
  return names;
}

bool TQdbSystemTables::ExistsTable(const std::u16string& TablePath) {
  TvnFileSystem* fileSystem = FCatalog.Services().DetermineFileSystem(FolderOf(TablePath));
  if (fileSystem == nullptr) return false;
  // A path with an extension is checked as it stands. Otherwise "Books" counts as existing if
  // Books.qdbt or Books.dat does.
  if (HasExtension(TablePath)) return fileSystem->FileExists(TablePath);
  return fileSystem->FileExists(TablePath + u".qdbt") || fileSystem->FileExists(TablePath + u".dat");
}

bool TQdbSystemTables::IsTableRegistered(const std::u16string& Name) {
  TQdbRelation* tables = Managed() ? FCatalog.GetRelation(kTablesIdx) : nullptr;
  bool registered = false;
  if (tables)
    VisitRows(*tables, [&](TQdbAccessor& rows, TRowStep& step) {
      // Overwritten for each row, but the walk stops at the first match, so true survives; in an
      // unmanaged database the answer is false.
      registered = SameName(ColumnText(rows, 1), Name);
      if (registered) step = TRowStep::Stop;
      return TQdbEngineResult::Success();
    });
  return registered;
}

TQdbEngineResult TQdbSystemTables::RecordTableInSystemTables(TQdbRltnIdx RltnIdx) {
  // Comes before the test for a managed database, so the views are closed in unmanaged ones too.
  CloseSystemViews();
  TQdbRelation* relation = FCatalog.GetRelation(RltnIdx);
  TQdbRelation* tables = FCatalog.GetRelation(kTablesIdx);
  TQdbRelation* columns = FCatalog.GetRelation(kColumnsIdx);
  if (!Managed() || relation == nullptr || tables == nullptr || columns == nullptr) return TQdbEngineResult::Success();
  const std::u16string name = relation->StdName();
  // System tables are not recorded, and a name already present is left alone, so recording a table
  // twice adds no second row.
  if (HasSystemPrefix(name) || IsTableRegistered(name)) return TQdbEngineResult::Success();
  IQdbCatalogTable* table = FCatalog.GetTable(RltnIdx);
  const std::u16string fileName =
      table && table->BaseTable() ? table->BaseTable()->FileName() : relation->GetFullName();
  const std::u16string key = table ? table->GetKey() : std::u16string();
  if (const TQdbEngineResult added = TQdbRowWriter(*tables, u"SystemTables").Append({name, fileName, key});
      added.Failed())
    return added;
  // Three cells fill Table, Name and DataType; the four remaining columns receive no value here. A
  // failure stops the loop, and the rows already written stay.
  TQdbRowWriter columnRows(*columns, u"SystemTables");
  for (int16_t c = 1; c <= relation->GetColumnCount(); ++c)
    if (const TQdbEngineResult added =
            columnRows.Append({name, relation->GetFieldName(c), int32_t(relation->GetDataType(c))});
        added.Failed())
      return added;
  return TQdbEngineResult::Success();
}

TQdbEngineResult TQdbSystemTables::UnregisterTable(const std::u16string& Name) {
  CloseSystemViews();
  TQdbRelation* tables = FCatalog.GetRelation(kTablesIdx);
  TQdbRelation* columns = FCatalog.GetRelation(kColumnsIdx);
  if (!Managed() || tables == nullptr || columns == nullptr) return TQdbEngineResult::Success();
  auto named = [&](TQdbAccessor& rows) { return SameName(ColumnText(rows, 1), Name); };
  // One table has one row here, so the first match is enough; in the column relation every
  // matching row has to go.
  if (const TQdbEngineResult removed = DeleteRows(*tables, true, named); removed.Failed()) return removed;
  return DeleteRows(*columns, false, named);
}

TQdbEngineResult TQdbSystemTables::RenameRegisteredTable(const std::u16string& OldName,
                                                         const std::u16string& NewName) {
  CloseSystemViews();
  TQdbRelation* tables = FCatalog.GetRelation(kTablesIdx);
  TQdbRelation* columns = FCatalog.GetRelation(kColumnsIdx);
  if (!Managed() || tables == nullptr || columns == nullptr) return TQdbEngineResult::Success();
  // An edit that cannot be posted is cancelled, so the accessor does not stay in the middle of a
  // change.
  auto rename = [&](TQdbAccessor& rows) {
    if (const TQdbEngineResult edited = rows.Edit(); edited.Failed()) return edited;
    rows.SetAsStringW(1, NewName, false);
    const TQdbEngineResult posted = rows.Post();
    if (posted.Failed()) rows.Cancel();
    return posted;
  };
  const TQdbEngineResult renamed = VisitRows(*tables, [&](TQdbAccessor& rows, TRowStep& step) {
    if (!SameName(ColumnText(rows, 1), OldName)) return TQdbEngineResult::Success();
    // Stops after the one table row. The walk over the columns below has no stop, because each
    // column of the table carries the old name.
    step = TRowStep::Stop;
    return rename(rows);
  });
  if (renamed.Failed()) return renamed;
  return VisitRows(*columns, [&](TQdbAccessor& rows, TRowStep&) {
    return SameName(ColumnText(rows, 1), OldName) ? rename(rows) : TQdbEngineResult::Success();
  });
}

bool TQdbSystemTables::IsOpenView(TQdbRltnIdx RltnIdx) const {
  TQdbRelation* relation = FCatalog.GetRelation(RltnIdx);
  // Only temporary relations qualify, so a permanent table with a similar name is not taken for a
  // view.
  if (relation == nullptr || !relation->Temporary) return false;
  const std::u16string& name = relation->StdName();
  // An open view is named after the view plus "_" and a suffix. For "sys_UserTables_abcdefgh" the
  // character at position 14 must be "_" and the 14 before it must match; the bare view name is
  // too short.
  for (std::u16string_view view : kViewNames)
    if (name.size() > view.size() && name[view.size()] == u'_' && SameName(std::u16string_view(name).substr(0, view.size()), view))
      return true;
  return false;
}

void TQdbSystemTables::CloseSystemViews() {
  // Goes through all places, because one view may be open several times. IsOpenView answers false
  // for an empty place.
  for (TQdbRltnIdx i = 1; i <= kMaxRltnIdx; ++i)
    if (IsOpenView(i)) FCatalog.TryCloseRelation(i, true, true);
}
