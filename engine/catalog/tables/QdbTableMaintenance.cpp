/*
 * Deletes, renames and unregisters tables while keeping the session's catalogue, the registry and
 * the files in step. A deletion has two halves joined by a TQdbTableDeletion: DetachTable checks,
 * unregisters and closes the table and notes its file names, then DeleteDetached removes the files
 * and sends the relation tables through DeleteTable by name. The names have to be collected before
 * the close, because the open table supplies them. Renaming also works on an open table, moving
 * relation tables first, then the table, then its registration. A failed step ends the work early,
 * except in DeleteDetached, which carries on and answers the last failure.
 */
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

// The rights asked for when a table must be opened here before it can be deleted or renamed.
constexpr uint16_t kWritableRights = 15;

}  // namespace

TQdbEngineResult TQdbTableMaintenance::Fail(TQdbEngineCode Code, std::initializer_list<FormatArg> Args) const {
  return FCatalog.Services().RecordFailure(Code, Args);
}

// Index 0 means the table has no slot yet; it is then opened, and the value of that result is its
// slot. Remove is fixed to true, so the slot is freed with the table.
TQdbEngineResult TQdbTableMaintenance::DeleteTable(const std::u16string& TableName, const std::u16string& Key,
                                                   TQdbRelFieldsMode Mode, const std::set<int16_t>& RelFieldsToSave) {
  TQdbRltnIdx index = FCatalog.FindRltnIdx(TableName);
  if (index == 0) {
    const TQdbEngineResult opened =
        FCatalog.TryOpenTable(TableName, Key, kWritableRights, true, true);
    if (opened.Failed()) return opened;
    index = TQdbRltnIdx(opened.Value());
  }
  return DeleteTable(index, Mode, RelFieldsToSave, true);
}

// Files are only touched once detaching has succeeded; until then the collected names are simply
// dropped.
TQdbEngineResult TQdbTableMaintenance::DeleteTable(TQdbRltnIdx RltnIdx, TQdbRelFieldsMode Mode,
                                                   const std::set<int16_t>& RelFieldsToSave, bool Remove) {
  TQdbTableDeletion deletion;
  if (const TQdbEngineResult detached = DetachTable(RltnIdx, Mode, RelFieldsToSave, Remove, deletion);
      detached.Failed())
    return detached;
  return DeleteDetached(deletion);
}

TQdbEngineResult TQdbTableMaintenance::DetachTable(TQdbRltnIdx RltnIdx, TQdbRelFieldsMode Mode,
                                                   const std::set<int16_t>& RelFieldsToSave, bool Remove,
                                                   TQdbTableDeletion& Deletion) {
  TQdbRelation* relation = FCatalog.GetRelation(RltnIdx);
  IQdbCatalogTable* entry = FCatalog.GetTable(RltnIdx);
  TQdbBaseTable* table = entry ? entry->BaseTable() : nullptr;
  // The slot may hold no relation at all, in which case the error carries an empty name.
  if (table == nullptr)
    return Fail(TQdbEngineCode::FileNotDeleted, {relation ? relation->StdName() : std::u16string()});
  const std::u16string name = table->StdName();
  // Fails while something in this session still works on the relation, such as an open accessor.
  if (FCatalog.MakeRelationUnused(RltnIdx).Failed()) return Fail(TQdbEngineCode::TableStillAccessed, {name});
  if ((table->Rights() & TQdbCatalog::kRightExclusive) == 0) {
    // Taking exclusive use is only a test for other sessions: it fails if one has the table, and
    // is given back at once. A table already held exclusively needs no test.
    if (table->BeginExclusive().Failed()) return Fail(TQdbEngineCode::TableStillInUse, {name});
    table->EndExclusive();
  }
  // From here the table is asked for all that the second half needs, since it is not used again
  // after the close below.
  Deletion.FileSystem = table->GetFileSystem();
  table->GetFileNames(Deletion.Files);
  // A redo log left behind would be undone into a later table of the same name.
  Deletion.Files.push_back(table->GetRedoLogFileName());
  const std::u16string folder = DirectoryPart(table->FileName());
  // With rfmNone the loop does not run. With rfmAll each relation column counts, and in other
  // modes those listed in RelFieldsToSave are left out: if column 4 is Tags and the set is {4},
  // its relation table is kept.
  for (int16_t c = 1; Mode != rfmNone && c <= table->GetColumnCount(); ++c)
    if (table->GetDataType(c) == ctRelation && (Mode == rfmAll || !RelFieldsToSave.contains(c)))
      Deletion.RelationTables.push_back(folder + table->CalcRelTableFileName(table->GetFieldName(c)));
  // A temporary table (a catalogue view among them) is registered nowhere; it stops being
  // one first, so that closing the views does not close it again.
  const bool temporary = relation->Temporary;
  relation->Temporary = false;
  // Slots 1 and 2 are passed over like temporary tables. Unregistering comes before the close, so
  // a failure here returns without closing the table.
  if (RltnIdx > 2 && !temporary)
    if (const TQdbEngineResult unregistered = FSystemTables.UnregisterTable(name); unregistered.Failed())
      return unregistered;
  if (const TQdbEngineResult closed = FCatalog.TryCloseRelation(RltnIdx, true, Remove);
      closed.Failed())
    return closed;
  // Relation tables closed with a kept slot stay in theirs: they are deleted by name next.
  for (const std::u16string& relationTable : Deletion.RelationTables) {
    // A closed relation still in its slot would be found by name, and DeleteTable would then not
    // open it. Freeing the slot makes the lookup answer 0, so the table is opened first. Active
    // ones can be deleted as they are.
    const TQdbRltnIdx left = FCatalog.FindRltnIdx(relationTable);
    if (left > 0 && !FCatalog.IsActiveRltnIdx(left)) FCatalog.FreeRelation(left);
  }
  return TQdbEngineResult::Success();
}

TQdbEngineResult TQdbTableMaintenance::DeleteDetached(const TQdbTableDeletion& Deletion) {
  TQdbEngineResult result = TQdbEngineResult::Success();
  // Names without a file are skipped, which is normal for the redo log. A failure does not stop
  // the loop; each is recorded, and the last one becomes the result.
  for (const std::u16string& file : Deletion.Files)
    if (Deletion.FileSystem && Deletion.FileSystem->FileExists(file) && !Deletion.FileSystem->DeleteFile(file))
      result = Fail(TQdbEngineCode::FileNotDeleted, {file});
  // A relation table is deleted with rfmNone, so the recursion ends after one step.
  for (const std::u16string& relationTable : Deletion.RelationTables)
    if (const TQdbEngineResult deleted = DeleteTable(relationTable, u"", rfmNone); deleted.Failed()) result = deleted;
  return result;
}

TQdbEngineResult TQdbTableMaintenance::RenameTable(const std::u16string& OldName, const std::u16string& NewName,
                                                   const std::u16string& Key) {
  // Only an active relation blocks the new name; a closed one left in its slot does not.
  if (const TQdbRltnIdx other = FCatalog.FindRltnIdx(NewName); other != 0 && FCatalog.IsActiveRltnIdx(other))
    return Fail(TQdbEngineCode::TableAlreadyOpen, {NewName});
  TQdbRltnIdx index = FCatalog.FindRltnIdx(OldName);
  bool reopen = false;
  uint16_t rights = 0;
  // A table open without the exclusive right is closed and opened afresh below. Its rights are
  // read first, as the relation may be gone after the close, and setting index to 0 leads into the
  // same opening as for a table that was not open.
  if (index != 0 && (FCatalog.GetRelation(index)->Rights() & TQdbCatalog::kRightExclusive) == 0) {
    rights = FCatalog.GetRelation(index)->Rights();
    if (const TQdbEngineResult closed = FCatalog.TryCloseRelation(index, true, true);
        closed.Failed())
      return closed;
    reopen = true;
    index = 0;
  }
  if (index == 0) {
    const TQdbEngineResult opened =
        FCatalog.OpenTable(OldName, Key, kWritableRights, true, false, false);
    if (opened.Failed()) return opened;
    index = TQdbRltnIdx(opened.Value());
  }
  IQdbCatalogTable* entry = FCatalog.GetTable(index);
  TQdbBaseTable* table = entry ? entry->BaseTable() : nullptr;
  if (table == nullptr) return Fail(TQdbEngineCode::FileNotDeleted, {OldName});
  // Copied now because StdName answers the new name after the rename, while the registry still
  // knows the old one.
  const std::u16string oldName = table->StdName();
  const std::u16string newBase = BaseNameOf(NewName);
  for (int16_t c = 1; c <= table->GetColumnCount(); ++c) {
    if (table->GetDataType(c) != ctRelation) continue;
    const TQdbRltnIdx relationIdx = FCatalog.FindRltnIdx(table->CalcRelTableFileName(table->GetFieldName(c)));
    IQdbCatalogTable* relationEntry = relationIdx > 0 ? FCatalog.GetTable(relationIdx) : nullptr;
    TQdbBaseTable* relationTable = relationEntry ? relationEntry->BaseTable() : nullptr;
    if (relationTable == nullptr || !relationTable->GetActive()) continue;
    // For Books renamed to Novels, the relation table of Tags goes from Books!rel_Tags to
    // Novels!rel_Tags. The base name is enough, since Rename keeps folder and extension.
    const std::u16string renamed =
        BaseNameOf(TQdbRelation::CalcRelTableFileName(newBase, table->GetFieldName(c), table->GetLevel()));
    if (renamed == relationTable->GetName()) continue;
    if (const TQdbEngineResult moved = relationTable->Rename(renamed); moved.Failed()) return moved;
  }
  // Pending changes are written before the files move; if that fails, the table itself is not
  // renamed.
  TQdbEngineResult written = table->Flush(true);
  if (written.Succeeded()) written = table->Rename(newBase);
  if (written.Failed()) return written;
  if (const TQdbEngineResult renamed = FSystemTables.RenameRegisteredTable(oldName, table->StdName());
      renamed.Failed())
    return renamed;
  // The new path has to be taken from the table before it is closed, for the opening at the end.
  const std::u16string fileName = table->FileName();
  if (const TQdbEngineResult closed = FCatalog.TryCloseRelation(index, true, true);
      closed.Failed())
    return closed;
  if (!reopen) return TQdbEngineResult::Success();
  const TQdbEngineResult opened =
      FCatalog.OpenTable(fileName, Key, rights, true, false, false);
  // A successful opening carries the slot as its value; callers get a plain success instead.
  return opened.Failed() ? opened : TQdbEngineResult::Success();
}

// The registry is changed first, and if that fails the table stays open. A table that is not open
// is no error: there is just nothing to close.
TQdbEngineResult TQdbTableMaintenance::RemoveTable(const std::u16string& TableName) {
  if (const TQdbEngineResult unregistered = FSystemTables.UnregisterTable(TQdbRelation::CalcStdTableName(TableName));
      unregistered.Failed())
    return unregistered;
  const TQdbRltnIdx index = FCatalog.FindRltnIdx(TableName);
  return index > 0 ? FCatalog.TryCloseRelation(index, true, true)
                   : TQdbEngineResult::Success();
}
