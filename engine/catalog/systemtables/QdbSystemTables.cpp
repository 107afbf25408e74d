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

constexpr TQdbRltnIdx kTablesIdx = 1;
constexpr TQdbRltnIdx kColumnsIdx = 2;
constexpr uint32_t kKeyColumnOptions = 16;

enum class TRowStep { Next, Stop };

// Walks the rows of a relation with an accessor of its own; Visit answers whether to go on.
// A failure of Visit or of the walk ends it.
int16_t VisitRows(TQdbRelation& Relation, const std::function<int16_t(TQdbAccessor&, TRowStep&)>& Visit) {
  TQdbAccessor rows(Relation, u"SystemTables");
  int16_t result = rows.First().Number();
  while (result == 0) {
    TRowStep step = TRowStep::Next;
    if (const int16_t visited = Visit(rows, step); visited < 0) return visited;
    if (step == TRowStep::Stop) return 0;
    result = rows.Next().Number();
  }
  return IsEngineFailure(result, TQdbEngineCode::RecordNotFound) ? int16_t(0) : result;
}

// Deletes the rows Matches picks (only the first with FirstOnly). Their numbers are
// collected first and deleted from the highest down: a deletion that moves the last row
// into the freed place never moves a row still to be deleted.
int16_t DeleteRows(TQdbRelation& Relation, bool FirstOnly, const std::function<bool(TQdbAccessor&)>& Matches) {
  std::vector<int32_t> found;
  const int16_t walked = VisitRows(Relation, [&](TQdbAccessor& rows, TRowStep& step) {
    if (!Matches(rows)) return int16_t(0);
    found.push_back(rows.RecordNo());
    if (FirstOnly) step = TRowStep::Stop;
    return int16_t(0);
  });
  if (walked < 0) return walked;
  std::sort(found.begin(), found.end(), std::greater<>());
  TQdbAccessor rows(Relation, u"SystemTables");
  for (int32_t recordNo : found) {
    int16_t result = rows.GotoRecord(recordNo).Number();
    if (result >= 0) result = rows.DeleteRecord().Number();
    if (result < 0) return result;
  }
  return 0;
}

std::u16string ColumnText(TQdbAccessor& Rows, int16_t FieldNo) {
  std::u16string text;
  Rows.GetAsString(FieldNo, text);
  return text;
}

}  // namespace

void TQdbSystemTables::UserTablesColumns(TQdbColumnDefs& Columns) {
  AddText(Columns, u"Name", 44);
  AddText(Columns, u"FileName", 255);
  AddText(Columns, u"Key", 40, kKeyColumnOptions);
}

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
    if (TQdbRelation* tables = FCatalog.GetRelation(kTablesIdx))
      VisitRows(*tables, [&](TQdbAccessor& rows, TRowStep&) {
        names.push_back(ColumnText(rows, 1));
        return int16_t(0);
      });
    return names;
  }
  TvnFileSystem* data = FCatalog.Services().DataFileSystem();
  if (data == nullptr) return names;
  TvnFindFileRec found;
  for (bool more = data->FindFirstFile(u"*.*", 0, found); more; more = data->FindNextFile(found)) {
    if ((found.Attr & faDirectory) != 0 || HasSystemPrefix(found.Name)) continue;
    const std::u16string extension = ExtensionOf(found.Name);
    if (SameName(extension, u".dat") || SameName(extension, u".qdbt") || SameName(extension, u".rel"))
      names.push_back(TQdbRelation::CalcStdTableName(found.Name));
  }
  data->FindFileClose(found);
  return names;
}

bool TQdbSystemTables::ExistsTable(const std::u16string& TablePath) {
  TvnFileSystem* fileSystem = FCatalog.Services().DetermineFileSystem(FolderOf(TablePath));
  if (fileSystem == nullptr) return false;
  if (HasExtension(TablePath)) return fileSystem->FileExists(TablePath);
  return fileSystem->FileExists(TablePath + u".qdbt") || fileSystem->FileExists(TablePath + u".dat");
}

bool TQdbSystemTables::IsTableRegistered(const std::u16string& Name) {
  TQdbRelation* tables = Managed() ? FCatalog.GetRelation(kTablesIdx) : nullptr;
  bool registered = false;
  if (tables)
    VisitRows(*tables, [&](TQdbAccessor& rows, TRowStep& step) {
      registered = SameName(ColumnText(rows, 1), Name);
      if (registered) step = TRowStep::Stop;
      return int16_t(0);
    });
  return registered;
}

int16_t TQdbSystemTables::RecordTableInSystemTables(TQdbRltnIdx RltnIdx) {
  CloseSystemViews();
  TQdbRelation* relation = FCatalog.GetRelation(RltnIdx);
  TQdbRelation* tables = FCatalog.GetRelation(kTablesIdx);
  TQdbRelation* columns = FCatalog.GetRelation(kColumnsIdx);
  if (!Managed() || relation == nullptr || tables == nullptr || columns == nullptr) return 0;
  const std::u16string name = relation->StdName();
  if (HasSystemPrefix(name) || IsTableRegistered(name)) return 0;
  IQdbCatalogTable* table = FCatalog.GetTable(RltnIdx);
  const std::u16string fileName =
      table && table->BaseTable() ? table->BaseTable()->FileName() : relation->GetFullName();
  const std::u16string key = table ? table->GetKey() : std::u16string();
  if (const int16_t added = TQdbRowWriter(*tables, u"SystemTables").Append({name, fileName, key}); added < 0)
    return added;
  TQdbRowWriter columnRows(*columns, u"SystemTables");
  for (int16_t c = 1; c <= relation->GetColumnCount(); ++c)
    if (const int16_t added = columnRows.Append({name, relation->GetFieldName(c), int32_t(relation->GetDataType(c))});
        added < 0)
      return added;
  return 0;
}

int16_t TQdbSystemTables::UnregisterTable(const std::u16string& Name) {
  CloseSystemViews();
  TQdbRelation* tables = FCatalog.GetRelation(kTablesIdx);
  TQdbRelation* columns = FCatalog.GetRelation(kColumnsIdx);
  if (!Managed() || tables == nullptr || columns == nullptr) return 0;
  auto named = [&](TQdbAccessor& rows) { return SameName(ColumnText(rows, 1), Name); };
  if (const int16_t removed = DeleteRows(*tables, true, named); removed < 0) return removed;
  return DeleteRows(*columns, false, named);
}

int16_t TQdbSystemTables::RenameRegisteredTable(const std::u16string& OldName, const std::u16string& NewName) {
  CloseSystemViews();
  TQdbRelation* tables = FCatalog.GetRelation(kTablesIdx);
  TQdbRelation* columns = FCatalog.GetRelation(kColumnsIdx);
  if (!Managed() || tables == nullptr || columns == nullptr) return 0;
  auto rename = [&](TQdbAccessor& rows) -> int16_t {
    if (const int16_t edited = rows.Edit().Number(); edited < 0) return edited;
    rows.SetAsStringW(1, NewName, false);
    const int16_t posted = rows.Post().Number();
    if (posted < 0) rows.Cancel();
    return posted;
  };
  const int16_t renamed = VisitRows(*tables, [&](TQdbAccessor& rows, TRowStep& step) {
    if (!SameName(ColumnText(rows, 1), OldName)) return int16_t(0);
    step = TRowStep::Stop;
    return rename(rows);
  });
  if (renamed < 0) return renamed;
  return VisitRows(*columns, [&](TQdbAccessor& rows, TRowStep&) {
    return SameName(ColumnText(rows, 1), OldName) ? rename(rows) : int16_t(0);
  });
}

bool TQdbSystemTables::IsOpenView(TQdbRltnIdx RltnIdx) const {
  TQdbRelation* relation = FCatalog.GetRelation(RltnIdx);
  if (relation == nullptr || !relation->Temporary) return false;
  const std::u16string& name = relation->StdName();
  for (std::u16string_view view : kViewNames)
    if (name.size() > view.size() && name[view.size()] == u'_' && SameName(std::u16string_view(name).substr(0, view.size()), view))
      return true;
  return false;
}

void TQdbSystemTables::CloseSystemViews() {
  for (TQdbRltnIdx i = 1; i <= kMaxRltnIdx; ++i)
    if (IsOpenView(i)) FCatalog.TryCloseRelation(i, true, true);
}
