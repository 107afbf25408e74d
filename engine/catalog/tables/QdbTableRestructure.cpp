/*
 * Rebuilds a table under a new structure and copies records between two open relations. AlterTable
 * drives the rebuild: it reopens the table in its slot with full rights, works out columns and
 * indexes, creates the temporary table, fills it through CopyRecords, then swaps the files and
 * reopens the slot. CopyRecords also serves the public TransferRelation and leaves link rows to
 * TransferRelationRows. Failures between the first successful close and the detaching of the old
 * table go through Recover; later ones must not, because the old files may be gone. A transfer
 * vector of 1-based column numbers ties old and new columns together throughout.
 */
#include "engine/catalog/tables/QdbTableRestructure.h"

#include <algorithm>
#include <vector>

#include "engine/catalog/accessors/QdbAccessorSet.h"
#include "engine/catalog/database/QdbCatalog.h"
#include "engine/catalog/database/QdbCatalogPaths.h"
#include "engine/catalog/systemtables/QdbSystemTables.h"
#include "engine/catalog/tables/QdbTableMaintenance.h"
#include "engine/foundation/expressions/QdbLanguageServices.h"
#include "engine/foundation/support/QdbMath.h"
#include "engine/foundation/support/QdbLevelFeatures.h"
#include "engine/foundation/values/QdbColumnTypes.h"
#include "engine/foundation/values/QdbData.h"
#include "engine/storage/definitions/QdbSortDef.h"
#include "engine/storage/sessions/QdbServices.h"
#include "engine/storage/tables/QdbBaseTable.h"

using namespace catalog_paths;

namespace {

// The bits 1, 2 and 8 must all be present before AlterTable starts. Rights of 3 are refused, since
// 3 & 0x0B is 3; rights of 15 pass, since 15 & 0x0B is 0x0B.
constexpr uint16_t kRestructureRights = 0x0B;
constexpr uint16_t kWritableRights = 15;
constexpr int32_t kFlushEvery = 100;
// The largest int32_t, used as the record number in the upper bound of an index range, so that no
// record number lies above it.
constexpr int32_t kHighestRecordNo = 2147483647;

// The size is clamped because the loops index Source and Dest with it; a larger Size would run
// past the pairs.
int PairCount(const TQdbTransferVector& Vector) {
  return std::min<int>(Vector.Size, TQdbTransferVector::kMaxPairs);
}

TQdbBaseTable* BaseTableOf(TQdbCatalog& Catalog, TQdbRltnIdx RltnIdx) {
  IQdbCatalogTable* entry = Catalog.GetTable(RltnIdx);
  return entry ? entry->BaseTable() : nullptr;
}

// The cast is unchecked, so the column must be known to be a relation column; TransferRelationRows
// tests both data types for ctRelation before it calls this.
TQdbRltnIdx RelationTableOf(TQdbRelation& Relation, int16_t FieldNo) {
  return static_cast<const TQdbAdlColumnDef&>(*Relation.GetColumnDef(FieldNo)).LinkedRltnIdx;
}

// The target column name of the old column a pair maps, empty when the pair names none.
std::u16string TargetName(const TQdbColumnDefs& NewColumns, const TQdbTransferVector& Transfer, int Pair) {
  // Dest counts columns from 1 while TQdbColumnDefs counts from 0: a Dest of 2 reads
  // GetColumnDef(1). A Dest of 0, or one above the column count, gives the empty name.
  const int16_t dest = Transfer.Dest[size_t(Pair)];
  return dest >= 1 && dest <= NewColumns.GetCount() ? NewColumns.GetColumnDef(dest - 1)->Name : std::u16string();
}

}  // namespace

// ----- copying records -----

bool TQdbTableRestructure::CanTransferField(TQdbRltnIdx SrcRltnIdx, int16_t SrcFieldNo, TQdbRltnIdx TgtRltnIdx,
                                            int16_t TgtFieldNo) {
  TQdbRelation* source = FCatalog.GetRelation(SrcRltnIdx);
  TQdbRelation* target = FCatalog.GetRelation(TgtRltnIdx);
  // Both column numbers are checked before a column definition is touched, so an unknown slot or a
  // number out of range answers false.
  if (source == nullptr || target == nullptr || SrcFieldNo < 1 || SrcFieldNo > source->GetColumnCount() ||
      TgtFieldNo < 1 || TgtFieldNo > target->GetColumnCount())
    return false;
  return TQdbDataType::CanConvert(source->GetColumnDef(SrcFieldNo)->DataType, target->GetColumnDef(TgtFieldNo)->DataType,
                                  true);
}

// Walks the target's columns, so a target column gets at most one pair and Dest comes out
// ascending. The vector is emptied first and stays empty when either slot holds no relation.
void TQdbTableRestructure::GetTakeOver(TQdbRltnIdx Von, TQdbRltnIdx Nach, TQdbTransferVector& Vector,
                                       bool TransferRecordId) {
  Vector.Size = 0;
  TQdbRelation* source = FCatalog.GetRelation(Von);
  TQdbRelation* target = FCatalog.GetRelation(Nach);
  if (source == nullptr || target == nullptr) return;
  for (int16_t t = 1; t <= target->GetColumnCount() && Vector.Size < TQdbTransferVector::kMaxPairs; ++t) {
    // This decides how CopyRecords treats ids later: it keeps the source's ids when the vector has
    // a pair for the target's record-id column.
    if (target->GetDataType(t) == ctRecordId && !TransferRecordId) continue;
    const int16_t s = source->FindColumn(target->GetFieldName(t), false);
    if (s <= 0 || !CanTransferField(Von, s, Nach, t)) continue;
    Vector.Source[Vector.Size] = s;
    Vector.Dest[Vector.Size] = t;
    ++Vector.Size;
  }
}

TQdbEngineResult TQdbTableRestructure::TransferRelation(TQdbRltnIdx Von, TQdbRltnIdx Nach,
                                                        const TQdbTransferVector& Vector, TQdbCondition* Filter,
                                                        bool IgnoreDuplicates, TQdbProgressFunc ProgFun) {
  return CopyRecords(Von, Nach, Vector, Filter, IgnoreDuplicates, ProgFun).Result;
}

// The source is locked for reading and the target for writing during the whole copy, so the loop
// leaves by break and never by return: the unlocking stands after it. Stopped is kept apart from
// Result because a cancelled copy carries a successful Result, and AlterTable must tell it from a
// finished one.
TQdbTableRestructure::TTransferOutcome TQdbTableRestructure::CopyRecords(TQdbRltnIdx Von, TQdbRltnIdx Nach,
                                                                      const TQdbTransferVector& Vector,
                                                                      TQdbCondition* Filter, bool IgnoreDuplicates,
                                                                      TQdbProgressFunc ProgFun) {
  TQdbRelation* source = FCatalog.GetRelation(Von);
  TQdbRelation* target = FCatalog.GetRelation(Nach);
  TQdbAccessor* from = FCatalog.GetAccessor(Von);
  TQdbAccessor* to = FCatalog.GetAccessor(Nach);
  if (!source || !target || !from || !to) {
    FCatalog.Services().SetLastError(TQdbEngineCode::TableNotFound, {Format(u"#%d", {int32_t(source ? Nach : Von)})});
    return {TQdbEngineCode::TableNotFound, false};
  }
  bool keepIds = false;
  for (int i = 0; i < PairCount(Vector); ++i)
    keepIds = keepIds || (target->HasRecordId() && Vector.Dest[size_t(i)] == target->RecordIdFieldNo());

  // Notifications stay off during the copy. The two early returns below switch them on again
  // themselves, as they do not reach the common end.
  target->EnableNotifications(false);
  TTransferOutcome outcome;
  if (const TQdbEngineResult read = source->WaitRead(); read.Failed()) {
    target->EnableNotifications(true);
    return {read, false};
  }
  // The read lock is already held here, so it has to be given back when the target cannot be
  // locked.
  if (const TQdbEngineResult written = target->WaitWrite(); written.Failed()) {
    source->EndRead();
    target->EnableNotifications(true);
    return {written, false};
  }
  TQdbBaseTable* targetTable = BaseTableOf(FCatalog, Nach);
  // Keeps ids handed out later from colliding with the copied ones. With a next id of 8 in the
  // source and 5 in the target, the target moves to 8; with 5 and 8 it stays at 8.
  if (keepIds && targetTable) {
    // A failed read is no id: the target's next id stays where it is.
    const TQdbEngineResult sourceNext = source->ReadNextRecordId(), targetNext = target->ReadNextRecordId();
    if (sourceNext.Succeeded() && targetNext.Succeeded() && sourceNext.Value() > targetNext.Value())
      targetTable->SetNextRecordId(sourceNext.Value());
  }
  const int32_t total = source->GetRecordCount();
  const int32_t step = PercentStep(total);
  if (ProgFun) ProgFun(0, total);
  int32_t appended = 0;
  int32_t read = 0;
  const TQdbEngineResult ok = TQdbEngineResult::Success();
  // This result drives the loop: plain success means a record is current, and RecordNotFound is
  // the normal end. Whatever value AppendRecord leaves in it is replaced by Next before the loop
  // condition compares again.
  TQdbEngineResult result = from->First();
  while (result == ok && !outcome.Stopped) {
    result = to->InitRecord(!keepIds);
    if (result.Succeeded()) result = to->TransferRecordFrom(*from, Vector);
    if (result.Failed()) break;
    // The filter judges the source record, although the target buffer is already filled. A
    // rejected record needs no undoing, since its buffer is never appended.
    if (Filter == nullptr || Filter->Evaluate(Von, from->RecordPtr())) {
      if (keepIds) target->AdjustRecordId(to->RecordPtr());
      const int32_t sourceId = source->HasRecordId() ? from->GetRecordId() : 0;
      result = to->AppendRecord();
      // A skipped duplicate counts as read but not as appended, and its relation rows are not
      // copied.
      if (result.Is(TQdbEngineCode::RecordsMustBeUnique) && IgnoreDuplicates) {
        result = ok;
      } else if (result.Succeeded()) {
        ++appended;
        // Link rows are stored under their owner's id, and the copy may have another id than its
        // source, so both are passed on.
        if (target->HasRecordId() && source->HasRecordId())
          result = TransferRelationRows(*source, *target, Vector, sourceId, to->GetRecordId());
        if (result.Succeeded() && appended % kFlushEvery == 0) result = target->Flush(false);
      }
      if (result.Failed()) break;
    }
    result = from->Next();
    ++read;
    // The callback is asked after the record was stored, so a stop keeps that record. It is not
    // asked once Next has found the end: with 3 records and a step of 1 it hears 1 and 2 here, and
    // 3 from the call after the loop, whose answer is ignored.
    if (result == ok && read % step == 0 && ProgFun && ProgFun(read, total) == 1) outcome.Stopped = true;
  }
  // A failed flush becomes the result only when the loop ended normally; an error from the loop is
  // the earlier cause and is kept.
  if (const TQdbEngineResult flushed = target->Flush(true);
      flushed.Failed() && (result == ok || result.Is(TQdbEngineCode::RecordNotFound)))
    result = flushed;
  if (!outcome.Stopped && ProgFun) ProgFun(total, total);
  target->EnableNotifications(true);
  source->EndRead();
  target->EndWrite();
  // A stop answers 0 whatever was appended, the normal end becomes the number of appended records,
  // and other failures pass through unchanged.
  outcome.Result = outcome.Stopped                                ? TQdbEngineResult::Success()
                   : result.Is(TQdbEngineCode::RecordNotFound)     ? TQdbEngineResult::Success(appended)
                   : result.Failed()                               ? result
                                                                   : TQdbEngineResult::Success(appended);
  return outcome;
}

// In a relation table column 1 links to the owner and column 2 to the related record. The owner's
// rows are found through the index on column 1, then appended with the owner replaced and the
// related id unchanged.
TQdbEngineResult TQdbTableRestructure::TransferRelationRows(TQdbRelation& Source, TQdbRelation& Target,
                                                            const TQdbTransferVector& Vector, int32_t SourceId,
                                                            int32_t TargetId) {
  for (int i = 0; i < PairCount(Vector); ++i) {
    const int16_t s = Vector.Source[size_t(i)];
    const int16_t t = Vector.Dest[size_t(i)];
    if (Target.GetDataType(t) != ctRelation || Source.GetDataType(s) != ctRelation) continue;
    TQdbRelation* from = FCatalog.GetRelation(RelationTableOf(Source, s));
    TQdbRelation* to = FCatalog.GetRelation(RelationTableOf(Target, t));
    // A relation table both share already holds the rows.
    if (from == nullptr || to == nullptr || from == to) continue;
    const TQdbIndexNo byOwner = from->GetSysIndexNo(1);
    if (byOwner < 0 || !from->CheckIndexOpen(byOwner, true))
      return from->FailWithError(TQdbEngineCode::NoSuitableIndex, {from->StdName()});
    const TQdbSortDef& def = *from->GetIndexFile(byOwner)->IndexDef();
    std::vector<uint8_t> key(size_t(from->GetRecordSize()), 0), lower(size_t(def.FSize), 0), upper(lower);
    // Both bounds carry the same owner and differ in the record number alone. For owner 2 the
    // range runs from (2, 1) to (2, 2147483647), which takes in all rows of owner 2 and none of
    // owner 3.
    from->SetLink(key, 1, SourceId, false);
    from->CalcIndexInfo(key, def, 1, lower);
    from->CalcIndexInfo(key, def, kHighestRecordNo, upper);
    // A separate accessor does the walking, so the range and position set here do not disturb the
    // relation's default accessor.
    TQdbAccessor rows(*from, u"Transfer");
    rows.SetAccess(byOwner, false);
    rows.SetRange(lower, upper);
    std::vector<uint8_t> row(size_t(to->GetRecordSize()), 0);
    TQdbEngineResult result = rows.First();
    while (result == TQdbEngineResult::Success()) {
      int32_t related = 0;
      from->GetLink(rows.RecordPtr(), 2, related);
      to->InitRecord(row, false);
      to->SetLink(row, 1, TargetId, false);
      to->SetLink(row, 2, related, false);
      if (const TQdbEngineResult added = to->AppendRecord(row, {}); added.Failed()) return added;
      result = rows.Next();
    }
    // RecordNotFound is the end of the range and also the answer for an owner without rows; in
    // both cases the next pair follows.
    if (!result.Is(TQdbEngineCode::RecordNotFound)) return result;
  }
  return TQdbEngineResult::Success();
}

// ----- restructuring -----

std::u16string TQdbTableRestructure::RenameColumns(const std::u16string& Text, TQdbRelation& Old,
                                                   const TQdbColumnDefs& NewColumns,
                                                   const TQdbTransferVector& Transfer) const {
  std::u16string text = Text;
  for (int i = 0; i < PairCount(Transfer); ++i) {
    const int16_t source = Transfer.Source[size_t(i)];
    if (source < 1 || source > Old.GetColumnCount()) continue;
    const std::u16string oldName = Old.GetFieldName(source);
    const std::u16string newName = TargetName(NewColumns, Transfer, i);
    // Names that SameName takes as equal leave the text alone. With a pair from Title to Name, an
    // index over "Title,Year" becomes "Name,Year".
    if (!newName.empty() && !SameName(oldName, newName))
      text = LanguageServices().ReplaceIdentifier(text, oldName, newName);
  }
  return text;
}

std::u16string TQdbTableRestructure::FullTextColumnsAfter(const IQdbTableFullTextIndex& Index, TQdbRelation& Old,
                                                          const TQdbColumnDefs& NewColumns,
                                                          const TQdbTransferVector& Transfer) const {
  std::u16string fields;
  for (const int16_t column : Index.Columns()) {
    // The name the column has in the new structure (a change of case alone counts), else
    // its old one.
    std::u16string name = column >= 1 && column <= Old.GetColumnCount() ? Old.GetFieldName(column) : u"";
    // Here a new spelling is always taken over, and the last pair naming the column wins. Columns
    // 2 and 3 of (Id, Title, Year), with Title mapped to Name, give "Name,Year".
    for (int i = 0; i < PairCount(Transfer); ++i)
      if (Transfer.Source[size_t(i)] == column && !TargetName(NewColumns, Transfer, i).empty())
        name = TargetName(NewColumns, Transfer, i);
    fields += (fields.empty() ? u"" : u",") + name;
  }
  return fields;
}

TQdbEngineResult TQdbTableRestructure::CloseKeepingSlot(TQdbRltnIdx RltnIdx) {
  TQdbRelation& relation = *FCatalog.GetRelation(RltnIdx);
  // The names are collected before the close, while the relation can still be asked for its
  // columns.
  std::vector<std::u16string> relationTables;
  for (int16_t c = 1; c <= relation.GetColumnCount(); ++c)
    if (relation.GetDataType(c) == ctRelation) relationTables.push_back(relation.CalcRelTableFileName(relation.GetFieldName(c)));
  TQdbEngineResult closed = FCatalog.TryCloseRelation(RltnIdx, true, false);
  // The table may be held by others that are themselves no longer needed, so those are closed and
  // the close is tried once more. A second refusal is returned to the caller.
  if (closed.Is(TQdbEngineCode::TableStillAccessed)) {
    FCatalog.CloseUnneededTables(false, false);
    closed = FCatalog.TryCloseRelation(RltnIdx, true, false);
  }
  // Its relation tables are opened with it again.
  for (const std::u16string& name : relationTables)
    if (const TQdbRltnIdx left = FCatalog.FindRltnIdx(name); left > 0 && !FCatalog.IsActiveRltnIdx(left))
      FCatalog.FreeRelation(left);
  return closed;
}

TQdbEngineResult TQdbTableRestructure::ReopenTable(TQdbRltnIdx RltnIdx, const std::u16string& FileName,
                                                   uint16_t Rights, const std::u16string& Key, bool Force) {
  IQdbCatalogTable& entry = *FCatalog.GetTable(RltnIdx);
  FCatalog.AccessorSet().DeleteAccessor(RltnIdx);
  // File name, key and rights have to be in place before ReopenRelation, which opens the slot with
  // them.
  entry.SetFileName(FileName, false);
  entry.SetKey(Key);
  entry.Relation().SetRights(Rights);
  TQdbEngineResult result = FCatalog.ReopenRelation(RltnIdx, false, Force);
  if (result.Succeeded()) result = FCatalog.OpenRelTables(RltnIdx);
  FCatalog.CheckFiles(1);
  // Success is reduced to the plain value, so a number returned by the opening calls does not
  // reach AlterTable's caller.
  return result.Failed() ? result : TQdbEngineResult::Success();
}

TQdbEngineResult TQdbTableRestructure::RegisterAgain(TQdbRltnIdx RltnIdx) {
  return FCatalog.DbManagementLevel() == tmlManaged
             ? FSystemTables.RecordTableInSystemTables(RltnIdx)
             : TQdbEngineResult::Success();
}

void TQdbTableRestructure::Recover(TQdbRltnIdx RltnIdx, const TOldTable& Old, TQdbRltnIdx TempIdx,
                                   const std::u16string& TempFile, const std::u16string& TempKey) {
  TQdbServices& services = FCatalog.Services();
  // The error is captured before anything else, because the deleting and reopening below can
  // record errors of their own. It is put back at the end; with no error recorded there is nothing
  // to restore.
  const std::unique_ptr<EQdbEngine> error = services.CreateLastErrorExc();
  // TempIdx is 0 until the temporary table has been opened. Before that, files left by a failed
  // creation are looked up by name.
  if (TempIdx > 0 && FCatalog.GetRelation(TempIdx))
    FMaintenance.DeleteTable(TempIdx, rfmAll, {}, true);
  else if (FSystemTables.ExistsTable(TempFile))
    FMaintenance.DeleteTable(TempFile, TempKey, rfmAll);
  // At this point the old table may be open with the rights AlterTable gave it, so it is closed
  // and opened again with its former rights.
  if (FCatalog.IsActiveRltnIdx(RltnIdx)) {
    FCatalog.AccessorSet().DeleteAccessor(RltnIdx);
    CloseKeepingSlot(RltnIdx);
  }
  if (ReopenTable(RltnIdx, Old.FileName, Old.Rights, Old.Key, false).Succeeded()) RegisterAgain(RltnIdx);
  if (error) services.SetLastError(*error);
}

TQdbEngineResult TQdbTableRestructure::AlterTable(TQdbRltnIdx RltnIdx, const TQdbTableDefinition& NewStructure,
                                                  const TQdbTransferVector& Transfer, TQdbProgressFunc ProgFun) {
  TQdbServices& services = FCatalog.Services();
  TQdbRelation* relation = FCatalog.GetRelation(RltnIdx);
  TQdbBaseTable* table = BaseTableOf(FCatalog, RltnIdx);
  if (table != nullptr)
    if (const TQdbEngineResult writable = FCreator.CheckWritable(table->FileName()); writable.Failed()) return writable;
  if (table == nullptr || (table->Rights() & kRestructureRights) != kRestructureRights)
    return services.RecordFailure(TQdbEngineCode::RestructureRightMissing,
                                  {relation ? relation->StdName() : std::u16string()});
  // Two slots must be free: with the count one below kMaxRltnIdx the sum exceeds the limit and the
  // call is refused, with two below it is accepted.
  if (FCatalog.RelationCount() + 2 > kMaxRltnIdx)
    return services.RecordFailure(TQdbEngineCode::TooManyTablesPerSession, {});
  // Exclusive access is taken and released at once as a test, so that a table in use elsewhere is
  // refused while nothing has been changed yet.
  if (const TQdbEngineResult exclusive = table->BeginExclusive(); exclusive.Failed()) return exclusive;
  table->EndExclusive();

  // These are copies, because reopening the slot overwrites its file name, rights and key, and
  // Recover needs the former ones.
  const TOldTable old{table->FileName(), table->Rights(), table->Key()};
  const std::u16string newKey =
      NewStructure.EncryptionMethod == temNone || !NewStructure.Key.empty() ? NewStructure.Key : old.Key;
  const int16_t level = IsKnownTableLevel(NewStructure.Level) ? NewStructure.Level : TQdbTableCreator::kNewestLevel;
  const bool isRelFile = table->IsRelFile;
  const std::u16string folder = DirectoryPart(old.FileName);
  const std::u16string baseName = BaseNameOf(old.FileName);
  // For "Books" this is "~Books" in the same folder, with the extension that belongs to the level
  // and kind of table.
  const std::u16string tempFile = FCreator.CalcTableFileName(folder + u"~" + baseName, level, isRelFile);

  FCatalog.AccessorSet().DeleteAccessor(RltnIdx);
  if (const TQdbEngineResult closed = CloseKeepingSlot(RltnIdx); closed.Failed()) {
    // A failed close can leave the slot either way. If it was closed, the table is opened again;
    // if it is still open, it lacks just the default accessor deleted above.
    if (!FCatalog.IsActiveRltnIdx(RltnIdx))
      ReopenTable(RltnIdx, old.FileName, old.Rights, old.Key, false);
    else
      FCatalog.AccessorSet().AddAccessor(std::make_unique<TQdbAccessor>(*relation, TQdbCatalog::kDefaultAccessorTag));
    return closed;
  }
  TQdbRltnIdx tempIdx = 0;
  // It captures tempIdx by reference, so Recover sees the slot number as soon as the temporary
  // table is open. Returns from here up to the detaching have to use it, or the table would stay
  // open with raised rights beside a temporary one.
  auto fail = [&](TQdbEngineResult Result) {
    Recover(RltnIdx, old, tempIdx, tempFile, newKey);
    return Result;
  };
  if (const TQdbEngineResult reopened = ReopenTable(RltnIdx, old.FileName, kWritableRights, old.Key, true);
      reopened.Failed())
    return fail(reopened);
  // Clears a temporary table left under the same name. Finding none is the usual case and no
  // failure.
  if (const TQdbEngineResult leftover = FMaintenance.DeleteTable(tempFile, newKey, rfmAll);
      leftover.Failed() && !leftover.Is(TQdbEngineCode::FileNotFoundOrAccessDenied))
    return fail(leftover);

  // The new table's columns (a renamed column is renamed in the record-id index too) and
  // indexes.
  TQdbColumnDefs columns;
  // The definitions are cloned because the record-id specification is rewritten below, and the
  // caller's structure must stay unchanged.
  for (int i = 0; NewStructure.ColumnDefs && i < NewStructure.ColumnDefs->GetCount(); ++i)
    columns.Add(NewStructure.ColumnDefs->GetColumnDef(i)->Clone());
  TQdbNamedDefs indexDefs;
  std::set<int16_t> sharedRelationTables;
  // An exception is turned into a result here, so that it too passes through fail and the old
  // table is restored.
  try {
    for (int i = 0; i < columns.GetCount(); ++i)
      if (auto* id = dynamic_cast<TQdbRecordIdColumnDef*>(columns.GetColumnDef(i)))
        id->IndexSpec = RenameColumns(id->IndexSpec, *table, columns, Transfer);
    for (TQdbIndexNo i = table->GetFirstIndexNo(); i <= table->GetLastIndexNo(); ++i) {
      TQdbIndexFile* index = table->GetIndexFile(i);
      if (index == nullptr || index->Kind() != tikUser || !table->CheckIndexOpen(i, true)) continue;
      const std::u16string description = RenameColumns(table->GetIndexSpecification(i, false, false, 1, false), *table,
                                                columns, Transfer);
      // A specification wrapped in parentheses is an expression: "(A+B)" is stored as "A+B" with
      // the calculated flag set. The length test keeps substr in range, as "()" still gives an
      // empty text.
      const bool calculated = description.size() >= 2 && description.front() == u'(' && description.back() == u')';
      indexDefs.Add(new TQdbSortDef(index->Name(), calculated ? description.substr(1, description.size() - 2) : description,
                                    index->Unique(), calculated));
    }
  } catch (const EQdbEngine& e) {
    return fail(services.RecordFailure(e));
  }
  // Relation tables whose names the new table takes over (below level 6 they are named after
  // the column only) hold the rows already: they are kept.
  const std::u16string tempName = TQdbRelation::CalcStdTableName(tempFile);
  for (int i = 0; i < PairCount(Transfer); ++i) {
    const int16_t source = Transfer.Source[size_t(i)];
    if (source < 1 || source > table->GetColumnCount() || table->GetDataType(source) != ctRelation) continue;
    const std::u16string newName = TargetName(columns, Transfer, i);
    // The set is handed to DetachTable later, so that deleting the old table spares these relation
    // tables. TransferRelationRows skips them for the same reason, as source and target are one
    // relation.
    if (SameName(table->CalcRelTableFileName(table->GetFieldName(source)),
                 TQdbRelation::CalcRelTableFileName(tempName, newName, level)))
      sharedRelationTables.insert(source);
  }

  // Collation, encryption and the other settings come from the caller's structure; the fields set
  // below replace what it says. The definition points to the local columns and indexDefs, which
  // must outlive CreateTable.
  TQdbTableDefinition definition = NewStructure;
  definition.StoragePath = tempFile;
  definition.Key = newKey;
  definition.Level = level;
  definition.ColumnDefs = &columns;
  definition.IndexDefs = &indexDefs;
  definition.RelFieldsMode = rfmList;
  definition.BaseRelation = table;
  if (const TQdbEngineResult created = FCreator.CreateTable(definition); created.Failed()) return fail(created);
  const TQdbEngineResult opened = FCatalog.OpenTable(tempFile, newKey, kWritableRights, true, false, false);
  if (opened.Failed()) return fail(opened);
  // OpenTable's success value is the slot number. From here on Recover removes the temporary table
  // through its slot.
  tempIdx = TQdbRltnIdx(opened.Value());
  TQdbBaseTable* newTable = BaseTableOf(FCatalog, tempIdx);

  // Reading by record number visits the old records without depending on an index.
  FCatalog.GetAccessor(RltnIdx)->SetAccess(TQdbAccessor::kRecordNoAccess, false);
  // Duplicates are not ignored: if a new unique index or key rejects a record, the restructure
  // fails and the old table returns, instead of losing that record.
  const TTransferOutcome transferred = CopyRecords(RltnIdx, tempIdx, Transfer, nullptr, false, ProgFun);
  if (transferred.Stopped) {
    // A stopped copy reports success, so the cancellation has to be made an error here. It is
    // recorded before fail, which saves and restores the last error.
    services.SetLastError(TQdbEngineCode::OperationCanceled, {});
    return fail(TQdbEngineCode::OperationCanceled);
  }
  if (transferred.Result.Failed()) return fail(transferred.Result);
  if (LevelFeatures(level).FullTextIndexes)
    for (int16_t n = 1; n <= table->GetFullTextIndexCount(); ++n) {
      IQdbTableFullTextIndex* index = table->GetFullTextIndex(n);
      if (index == nullptr) continue;
      // Its columns are known once it is open.
      if (!table->CheckFullTextIndexOpen(n)) return fail(TQdbEngineCode::NonCritical);
      const std::u16string fields = FullTextColumnsAfter(*index, *table, columns, Transfer);
      const std::u16string separators =
          LevelFeatures(level).FullTextSeparators ? index->Separators() : std::u16string();
      if (const TQdbEngineResult made =
              newTable->CreateFullTextIndex(index->Name(), fields, index->DictionaryName(), separators, nullptr, 0);
          made.Failed())
        return fail(made);
    }

  // The old files go now; from here on the new table holds the only copy.
  TQdbTableDeletion deletion;
  if (const TQdbEngineResult detached =
          FMaintenance.DetachTable(RltnIdx, rfmList, sharedRelationTables, false, deletion);
      detached.Failed())
    return fail(detached);
  const TQdbEngineResult deleted = FMaintenance.DeleteDetached(deletion);
  TQdbEngineResult result = newTable->Flush(true);
  // The close is attempted even after a failed flush, but the flush error is the one kept. The
  // files must be closed before they are renamed.
  if (const TQdbEngineResult closed = FCatalog.TryCloseRelation(tempIdx, true, true); result.Succeeded())
    result = closed;
  const std::u16string finalFile = FCreator.CalcTableFileName(folder + baseName, level, isRelFile);
  if (deleted.Succeeded() && result.Succeeded()) result = FMaintenance.RenameTable(tempFile, finalFile, newKey);
  if (deleted.Failed() || result.Failed()) {
    // The old table is gone: its slot goes too.
    FCatalog.FreeRelation(RltnIdx);
    services.SetLastError(TQdbEngineCode::Message,
                          {Format(u"The restructured table is kept as \"%s\": it could not take the place of \"%s\"",
                                  {tempFile, old.FileName})});
    return TQdbEngineCode::Message;
  }
  // The slot gets the caller's former rights back in place of the full rights used for copying,
  // together with the new key.
  if (const TQdbEngineResult reopened = ReopenTable(RltnIdx, finalFile, old.Rights, newKey, false);
      reopened.Failed())
    return reopened;
  return RegisterAgain(RltnIdx);
}
