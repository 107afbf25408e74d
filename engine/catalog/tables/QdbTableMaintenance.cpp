#include "engine/catalog/tables/QdbTableMaintenance.h"

#include "engine/catalog/database/QdbCatalog.h"
#include "engine/catalog/database/QdbCatalogPaths.h"
#include "engine/catalog/systemtables/QdbSystemTables.h"
#include "engine/foundation/files/vnFileSystem.h"
#include "engine/foundation/values/QdbColumnTypes.h"
#include "engine/storage/sessions/QdbServices.h"
#include "engine/storage/tables/QdbBaseTable.h"

using namespace catalog_paths;

namespace {

constexpr uint16_t kWritableRights = 15;

}  // namespace

int16_t TQdbTableMaintenance::Fail(TQdbEngineCode Code,
                                   std::initializer_list<FormatArg> Args) const {
  return FCatalog.Services().SetLastError(Code, Args);
}

int16_t TQdbTableMaintenance::DeleteTable(const std::u16string& TableName, const std::u16string& Key,
                                          TQdbRelFieldsMode Mode, const std::set<int16_t>& RelFieldsToSave) {
  TQdbRltnIdx index = FCatalog.FindRltnIdx(TableName);
  if (index == 0) index = FCatalog.TryOpenTable(TableName, Key, kWritableRights, true, true);
  if (index < 0) return index;
  return DeleteTable(index, Mode, RelFieldsToSave, true);
}

int16_t TQdbTableMaintenance::DeleteTable(TQdbRltnIdx RltnIdx, TQdbRelFieldsMode Mode,
                                          const std::set<int16_t>& RelFieldsToSave, bool Remove) {
  TQdbTableDeletion deletion;
  if (const int16_t detached = DetachTable(RltnIdx, Mode, RelFieldsToSave, Remove, deletion); detached < 0)
    return detached;
  return DeleteDetached(deletion);
}

int16_t TQdbTableMaintenance::DetachTable(TQdbRltnIdx RltnIdx, TQdbRelFieldsMode Mode,
                                          const std::set<int16_t>& RelFieldsToSave, bool Remove,
                                          TQdbTableDeletion& Deletion) {
  TQdbRelation* relation = FCatalog.GetRelation(RltnIdx);
  IQdbCatalogTable* entry = FCatalog.GetTable(RltnIdx);
  TQdbBaseTable* table = entry ? entry->BaseTable() : nullptr;
  if (table == nullptr)
    return Fail(TQdbEngineCode::FileNotDeleted,
                {relation ? relation->StdName() : std::u16string()});
  const std::u16string name = table->StdName();
  if (FCatalog.MakeRelationUnused(RltnIdx) < 0)
    return Fail(TQdbEngineCode::TableStillAccessed, {name});
  if ((table->Rights() & TQdbCatalog::kRightExclusive) == 0) {
    if (table->BeginExclusive() < 0) return Fail(TQdbEngineCode::TableStillInUse, {name});
    table->EndExclusive();
  }
  Deletion.FileSystem = table->GetFileSystem();
  table->GetFileNames(Deletion.Files);
  // A redo log left behind would be undone into a later table of the same name.
  Deletion.Files.push_back(table->GetRedoLogFileName());
  const std::u16string folder = DirectoryPart(table->FileName());
  for (int16_t c = 1; Mode != rfmNone && c <= table->GetColumnCount(); ++c)
    if (table->GetDataType(c) == ctRelation && (Mode == rfmAll || !RelFieldsToSave.contains(c)))
      Deletion.RelationTables.push_back(folder + table->CalcRelTableFileName(table->GetFieldName(c)));
  // A temporary table (a catalogue view among them) is registered nowhere; it stops being
  // one first, so that closing the views does not close it again.
  const bool temporary = relation->Temporary;
  relation->Temporary = false;
  if (RltnIdx > 2 && !temporary)
    if (const int16_t unregistered = FSystemTables.UnregisterTable(name); unregistered < 0) return unregistered;
  if (const int16_t closed = FCatalog.TryCloseRelation(RltnIdx, true, Remove); closed < 0) return closed;
  // Relation tables closed with a kept slot stay in theirs: they are deleted by name next.
  for (const std::u16string& relationTable : Deletion.RelationTables) {
    const TQdbRltnIdx left = FCatalog.FindRltnIdx(relationTable);
    if (left > 0 && !FCatalog.IsActiveRltnIdx(left)) FCatalog.FreeRelation(left);
  }
  return 0;
}

int16_t TQdbTableMaintenance::DeleteDetached(const TQdbTableDeletion& Deletion) {
  int16_t result = 0;
  for (const std::u16string& file : Deletion.Files)
    if (Deletion.FileSystem && Deletion.FileSystem->FileExists(file) && !Deletion.FileSystem->DeleteFile(file))
      result = Fail(TQdbEngineCode::FileNotDeleted, {file});
  for (const std::u16string& relationTable : Deletion.RelationTables)
    if (const int16_t deleted = DeleteTable(relationTable, u"", rfmNone); deleted < 0) result = deleted;
  return result;
}

int16_t TQdbTableMaintenance::RenameTable(const std::u16string& OldName, const std::u16string& NewName,
                                          const std::u16string& Key) {
  if (const TQdbRltnIdx other = FCatalog.FindRltnIdx(NewName); other != 0 && FCatalog.IsActiveRltnIdx(other))
    return Fail(TQdbEngineCode::TableAlreadyOpen, {NewName});
  TQdbRltnIdx index = FCatalog.FindRltnIdx(OldName);
  bool reopen = false;
  uint16_t rights = 0;
  if (index != 0 && (FCatalog.GetRelation(index)->Rights() & TQdbCatalog::kRightExclusive) == 0) {
    rights = FCatalog.GetRelation(index)->Rights();
    if (const int16_t closed = FCatalog.TryCloseRelation(index, true, true); closed < 0) return closed;
    reopen = true;
    index = 0;
  }
  if (index == 0) index = FCatalog.OpenTable(OldName, Key, kWritableRights, true, false, false);
  if (index < 0) return index;
  IQdbCatalogTable* entry = FCatalog.GetTable(index);
  TQdbBaseTable* table = entry ? entry->BaseTable() : nullptr;
  if (table == nullptr) return Fail(TQdbEngineCode::FileNotDeleted, {OldName});
  const std::u16string oldName = table->StdName();
  const std::u16string newBase = BaseNameOf(NewName);
  for (int16_t c = 1; c <= table->GetColumnCount(); ++c) {
    if (table->GetDataType(c) != ctRelation) continue;
    const TQdbRltnIdx relationIdx = FCatalog.FindRltnIdx(table->CalcRelTableFileName(table->GetFieldName(c)));
    IQdbCatalogTable* relationEntry = relationIdx > 0 ? FCatalog.GetTable(relationIdx) : nullptr;
    TQdbBaseTable* relationTable = relationEntry ? relationEntry->BaseTable() : nullptr;
    if (relationTable == nullptr || !relationTable->GetActive()) continue;
    const std::u16string renamed =
        BaseNameOf(TQdbRelation::CalcRelTableFileName(newBase, table->GetFieldName(c), table->GetLevel()));
    if (renamed == relationTable->GetName()) continue;
    if (const int16_t moved = relationTable->Rename(renamed); moved < 0) return moved;
  }
  int16_t result = table->Flush(true);
  if (result >= 0) result = table->Rename(newBase);
  if (result < 0) return result;
  if (const int16_t renamed = FSystemTables.RenameRegisteredTable(oldName, table->StdName()); renamed < 0)
    return renamed;
  const std::u16string fileName = table->FileName();
  if (const int16_t closed = FCatalog.TryCloseRelation(index, true, true); closed < 0) return closed;
  if (!reopen) return 0;
  const int16_t opened = FCatalog.OpenTable(fileName, Key, rights, true, false, false);
  return opened > 0 ? int16_t(0) : opened;
}

int16_t TQdbTableMaintenance::RemoveTable(const std::u16string& TableName) {
  if (const int16_t unregistered = FSystemTables.UnregisterTable(TQdbRelation::CalcStdTableName(TableName));
      unregistered < 0)
    return unregistered;
  const TQdbRltnIdx index = FCatalog.FindRltnIdx(TableName);
  return index > 0 ? FCatalog.TryCloseRelation(index, true, true) : int16_t(0);
}
