// Index slots of the base table and the management of its indexes and full-text indexes:
// creating, deleting, renaming, moving and rebuilding them, finding an index for an order,
// the data file's list of index names, and full-text search.
#include "engine/storage/tables/QdbBaseTable.h"

#include <algorithm>

#include "engine/foundation/support/QdbBitArray.h"
#include "engine/foundation/files/vnFileSystem.h"
#include "engine/foundation/values/QdbColumnTypes.h"
#include "engine/foundation/values/QdbData.h"
#include "engine/storage/datafiles/QdbDataFile.h"
#include "engine/storage/fulltext/QdbFastRelIndex.h"
#include "engine/storage/fulltext/QdbFullTextSearchCondition.h"
#include "engine/storage/fulltext/QdbFulltextResult.h"
#include "engine/storage/fulltext/QdbRelationFullTextSearch.h"
#include "engine/storage/relations/TRelationList.h"
#include "engine/storage/sessions/QdbServices.h"
#include "engine/storage/relations/QdbRelationLock.h"
#include "engine/storage/tables/QdbBaseTableGuards.h"
#include "engine/foundation/support/QdbLevelFeatures.h"
#include "platform/rtl/Format.h"

using qdb_table::Guarded;

namespace {

constexpr TQdbEngineResult kSuccess = TQdbEngineResult::Success();
// A failure whose error is already recorded.
constexpr TQdbEngineResult kRecorded = TQdbEngineCode::NonCritical;

}  // namespace

namespace {

// Items of a comma-separated list, blanks around them dropped.
std::vector<std::u16string> SplitNames(std::u16string_view text) {
  std::vector<std::u16string> items;
  size_t start = 0;
  // The comparison includes the end of the text, so an empty text gives one empty item and a
  // trailing comma gives an empty last item. For "A, B": the comma at 1 gives "A", start becomes
  // 2, no further comma is found, the end 4 gives "B", and start 5 ends the loop.
  while (start <= text.size()) {
    const size_t comma = std::min(text.find(u',', start), text.size());
    std::u16string_view item = text.substr(start, comma - start);
    while (!item.empty() && item.front() == u' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == u' ') item.remove_suffix(1);
    items.emplace_back(item);
    start = comma + 1;
  }
  return items;
}

}  // namespace

// ----- slots -----

TQdbEngineResult TQdbBaseTable::InitIndex(const std::u16string& IndexName, const TQdbSortDef& IndexDef) {
  // Stays null when the caller gives neither levels nor a calculation; the index is then put into
  // its slot without a definition.
  std::unique_ptr<TQdbSortDef> def;
  if (IndexDef.LevelCount() > 0 || IndexDef.IsCalculated) {
    // A copy, because the levels and the size are adjusted below and the caller's definition must
    // stay as it is.
    def = IndexDef.CloneSortDef();
    if (def->IsCalculated && def->Calculation()) {
      // The key's type and size are what the calculation gives for this relation.
      try {
        TQdbCalculation& calculation = *def->Calculation();
        calculation.Prepare(FRltnIdx, {});
        if (!AdjustCalculatedKeyType(calculation))
          return FailWithError(TQdbEngineCode::InvalidIndexSpecification, {IndexName});
        const TQdbDataType* type = calculation.ResultType();
        // Whatever levels the copy had are replaced by a single one with the type and size of the
        // calculation's result.
        def->SetLevelCount(0);
        def->AddLevel(TQdbSortItem{uint8_t(type->ColumnType()), 0, int16_t(type->GetDataSize()), false});
      } catch (const EQdbEngine& e) {
        return FServices->RecordFailure(e);
      }
    }
    // Comes after the levels are final, since the item size is computed from them and from the
    // table's level.
    def->FSize = CalcIndexItemSize(*def, FLevel);
  }
  // The slot is looked for after the steps that can reject the definition, and it is filled at the
  // very end, so a failure in this method leaves the slots unchanged.
  const TQdbIndexNo slot = FindFreeIndexSlot();
  if (slot < 0) return FServices->RecordFailure(TQdbEngineCode::TooManyIndexes, std::u16string_view());
  const TQdbIndexKind kind = GetIndexKind(IndexName);
  auto index = std::make_unique<TQdbIndexFile>(
      FServices, FLevel, NewClientStorage(*GetIndexFileSystem(kind), u"", LevelFeatures(FLevel).EncryptedIndexFiles));
  index->SetName(IndexName);
  index->SetKind(kind);
  index->SetFileName(CalcIndexFileName(IndexName));
  // A temporary index must stay writable even when the table is read-only, because it is built
  // during the session.
  index->SetReadOnly(GetReadOnly() && kind != tikTemporary);
  index->SetExclusive(GetExclusive());
  UseIndexOrder(*index);
  index->SetOnError([this](TQdbEngineCode code, const std::u16string& arg) { RecordFailure(code, {arg}); });
  if (def) index->SetIndexDefinition(std::move(def));
  FIndexes.Put(slot, std::move(index));
  // The success value is the slot number, which NewIndex uses to build the file or to drop it
  // again.
  return TQdbEngineResult::Success(slot);
}

void TQdbBaseTable::RemoveInd(TQdbIndexNo IndexNo) { FIndexes.Remove(IndexNo); }

void TQdbBaseTable::MoveIndex(TQdbIndexNo IndexNoFrom, TQdbIndexNo IndexNoTo) {
  FIndexes.Move(IndexNoFrom, IndexNoTo);
  // The system index numbers follow their indexes.
  for (TQdbIndexNo* no : {&FPrimIndexNo, &FIdIndexNo, &FInrIndexNo})
    *no = TQdbTableIndexSlots::MovedNumber(*no, IndexNoFrom, IndexNoTo);
}

// Builds the whole list anew from the slots, so a change to a slot or a name must be made before
// this is called. The table's level decides whether full-text names are stored with their
// extension.
TQdbEngineResult TQdbBaseTable::WriteIndNames() {
  FDataFile->IndexNames() = FIndexes.StoredNames(LevelFeatures(FLevel).FullTextExtension);
  return FDataFile->WriteIndexNames();
}

TQdbEngineResult TQdbBaseTable::PublishIndexNames() {
  // A read-only table has nothing to publish, and that counts as success.
  if (GetReadOnly()) return kSuccess;
  // The list is written before the count in the lock file: a session that notices the new count
  // must find the new list.
  if (const TQdbEngineResult written = WriteIndNames(); written.Failed()) return written;
  // Other sessions read the list again when its length in the lock file changes.
  if (!FLockFile) return kSuccess;
  try {
    // The count is written under the table's mutex, which is released at the end of the block,
    // also when the write throws.
    TMutexHold hold(*this);
    FLockFile->WriteIndexCount(int16_t(FDataFile->IndexNames().size()));
    return kSuccess;
  } catch (const EQdbEngine& e) {
    return FServices->RecordFailure(e);
  }
}

void TQdbBaseTable::IndexAdded() {
  TQdbRelation::IndexAdded();
  // Turns the failed result into an exception, so that the callers' cleanup runs. The error itself
  // is already recorded, hence the code NonCritical, which adds no second one.
  if (PublishIndexNames().Failed()) throw EQdbEngine(TQdbEngineCode::NonCritical);
}

void TQdbBaseTable::IndexRemoved(TQdbIndexNo IndexNo) {
  // The index is gone whether or not the list could be written (its failure is recorded):
  // every accessor hears of it.
  PublishIndexNames();
  // The accessors are copied out before the first is told, so a change to the accessor list during
  // IndexDropped does not shift the positions being walked.
  std::vector<IRelationListener*> listeners;
  for (int32_t i = 0; i < GetCountAccessors(); ++i) listeners.push_back(GetClientAccessor(i));
  for (IRelationListener* listener : listeners) listener->IndexDropped(IndexNo);
}

// ----- creating, deleting, renaming and rebuilding indexes -----

TQdbEngineResult TQdbBaseTable::NewIndex(const std::u16string& IndexName, const TQdbSortDef& IndexDef,
                                         int32_t Capacity, TQdbProgressFunc ProgFun) {
  // Temporary indexes need no right, since FindIndex may have one made for any reader that asks
  // for an order.
  if (GetIndexKind(IndexName) != tikTemporary && (FRights & kRightIndexes) == 0)
    return FServices->RecordFailure(TQdbEngineCode::CreateIndexDenied, IndexName);
  // With no slot free, the temporary indexes are dropped to make room, and the slots are looked at
  // again; the error comes when that gains nothing.
  if (FindFreeIndexSlot() < 0 && !(DropTempIndexes() && FindFreeIndexSlot() >= 0))
    return FServices->RecordFailure(TQdbEngineCode::TooManyIndexes, std::u16string_view());
  // CheckIndexDefinition has recorded its error. A calculated definition skips this check, because
  // InitIndex derives and judges its key type.
  if (!IndexDef.IsCalculated && !CheckIndexDefinition(IndexDef)) return kRecorded;
  // Ordinary and full-text indexes share one set of names. Slots count from 0 and full-text
  // numbers from 1, hence the different comparisons.
  if (FindIndexSlot(IndexName) >= 0 || GetFullTextIndexNo(IndexName) > 0)
    return FServices->RecordFailure(TQdbEngineCode::IndexAlreadyOpen, IndexName);
  const std::u16string fileName = CalcIndexFileName(IndexName);
  // A file of that name may exist without a slot that knows it; it is refused, not overwritten.
  if (GetIndexFileSystem(GetIndexKind(IndexName))->FileExists(fileName))
    return FServices->RecordFailure(TQdbEngineCode::IndexFileExists, fileName);
  // Declared outside the guarded body, so the lock covers the building of the file as well as its
  // removal after a failure.
  const TQdbRelationLock write(*this, TQdbRelationLock::lvWrite);
  if (write.Result().Failed()) return write.Result();
  return Guarded(*FServices, [&] {
    const TQdbEngineResult slot = InitIndex(IndexName, IndexDef);
    if (slot.Failed()) return slot;
    if (IndexDef.IsUnique) GetIndexFile(TQdbIndexNo(slot.Value()))->SetUnique(true);
    TQdbEngineResult result = ErzeugeIndexFile(TQdbIndexNo(slot.Value()), Capacity, false, ProgFun);
    if (result.Succeeded()) {
      // The exception is caught here, although Guarded would also catch it, because the index file
      // must still be dropped below: an index missing from the published list must not stay in its
      // slot.
      try {
        IndexAdded();
        return slot;
      } catch (const EQdbEngine& e) {
        result = FServices->RecordFailure(e);
      }
    }
    DropIndexFile(TQdbIndexNo(slot.Value()));
    return result;
  });
}

TQdbEngineResult TQdbBaseTable::CreateUserIndex(const std::u16string& IndexName, const std::u16string& IndexSpec,
                                                bool Unique, int32_t Capacity, TQdbProgressFunc ProgFun) {
  // The extension is removed before the kind is judged and before the name is stored, so a name
  // given with or without it means the same index.
  const std::u16string name = StripIndexExtension(IndexName);
  if (GetIndexKind(name) != tikUser) return FServices->RecordFailure(TQdbEngineCode::InvalidIndexName, {name});
  return CreateIndex(name, IndexSpec, Unique, Capacity, ProgFun);
}

TQdbEngineResult TQdbBaseTable::CreateFastRelIndex(TQdbIndexNo IndexNo, int16_t MaskNr) {
  // The index is looked up just to name it in the error: a number without an index appears as
  // "#3", for example.
  if (!IsRelFile) {
    TQdbIndexFile* index = GetIndexFile(IndexNo);
    return FServices->RecordFailure(TQdbEngineCode::IndexDoesNotMatchTable,
                    {index ? index->Name() : Format(u"#%d", {int32_t(IndexNo)})});
  }
  // MaskNr serves as a yes or no: any value but 0 asks for the mask.
  return ::CreateFastRelIndex(*this, IndexNo, MaskNr != 0);
}

TQdbEngineResult TQdbBaseTable::DeleteIndex(TQdbIndexNo IndexNo) {
  TQdbIndexFile* index = GetIndexFile(IndexNo);
  if (index == nullptr)
    return FServices->RecordFailure(TQdbEngineCode::IndexNotFoundOrInvalid, {Format(u"#%d", {int32_t(IndexNo)})});
  // Whether an index may go depends on its kind as well; the refusal is recorded here with the
  // index's name.
  if (const TQdbEngineResult allowed = CanDropIndex(IndexNo, index->Kind()); allowed.Failed())
    return FServices->RecordFailure(allowed.Failure(), {index->Name()});
  const TQdbRelationLock exclusive(*this, TQdbRelationLock::lvExclusive);
  if (exclusive.Result().Failed()) return exclusive.Result();
  return Guarded(*FServices, [&] {
    // The file and the slot go first, because IndexRemoved publishes the list from the slots that
    // are left. The pointer taken above must not be used after this.
    DropIndexFile(IndexNo);
    IndexRemoved(IndexNo);
    return kSuccess;
  });
}

TQdbEngineResult TQdbBaseTable::RenameIndex(TQdbIndexNo IndexNo, const std::u16string& NewName) {
  TQdbIndexFile* index = GetIndexFile(IndexNo);
  if (index == nullptr)
    return FServices->RecordFailure(TQdbEngineCode::IndexNotFoundOrInvalid, {Format(u"#%d", {int32_t(IndexNo)})});
  // The new name keeps the index's kind (a user index cannot become a system index).
  if (GetIndexKind(NewName) != index->Kind()) return FServices->RecordFailure(TQdbEngineCode::InvalidIndexName, {NewName});
  if (FindIndexSlot(NewName) >= 0 || GetFullTextIndexNo(NewName) > 0)
    return FServices->RecordFailure(TQdbEngineCode::IndexAlreadyOpen, {NewName});
  // The file system follows from the kind, and the kind is the same for both names, so a single
  // one serves for the check, the renaming and the way back.
  TvnFileSystem& fileSystem = *GetIndexFileSystem(index->Kind());
  const std::u16string newFileName = CalcIndexFileName(NewName);
  // Renaming over another file would destroy it.
  if (fileSystem.FileExists(newFileName)) return FServices->RecordFailure(TQdbEngineCode::IndexFileExists, {newFileName});
  const TQdbRelationLock exclusive(*this, TQdbRelationLock::lvExclusive);
  if (exclusive.Result().Failed()) return exclusive.Result();
  return Guarded(*FServices, [&] {
    // The file must be closed before it is renamed; nothing here opens it again, so the next
    // CheckIndexOpen does that under the new name.
    index->Close();
    // Copies, not references: the setters below replace the values that the undo needs.
    const std::u16string oldName = index->Name(), oldFileName = index->FileName();
    if (!fileSystem.RenameFile(oldFileName, newFileName))
      return FServices->RecordFailure(TQdbEngineCode::ErrorWritingFile, {oldFileName});
    // The new name is set before publishing, because the list is made from the names in the slots.
    index->SetName(NewName);
    index->SetFileName(newFileName);
    const TQdbEngineResult published = PublishIndexNames();
    if (published.Succeeded()) return kSuccess;
    // The list keeps the old name: so does the file.
    fileSystem.RenameFile(newFileName, oldFileName);
    index->SetName(oldName);
    index->SetFileName(oldFileName);
    // Puts the old name back into the list as well. Its result is not looked at, since the caller
    // gets the failure that started the undo.
    WriteIndNames();
    return published;
  });
}

TQdbEngineResult TQdbBaseTable::RegenIndex(TQdbProgressFunc ProgFun) {
  // The right is checked here and not in RebuildIndexes, which does its work without asking for
  // it.
  if ((FRights & kRightIndexes) == 0) return FServices->RecordFailure(TQdbEngineCode::PermissionNotGranted);
  return RebuildIndexes(ProgFun);
}

TQdbEngineResult TQdbBaseTable::RebuildIndexes(TQdbProgressFunc ProgFun) {
  bool failed = false;
  // A failure does not end the loop: the remaining indexes are still rebuilt, and the failure
  // shows in the result at the end.
  for (int16_t i = GetFirstIndexNo(); i <= GetLastIndexNo(); ++i) {
    TQdbIndexFile* index = GetIndexFile(i);
    if (index == nullptr) continue;
    TQdbEngineResult built = kSuccess;
    // An index that opens brings its definition from its file and is rebuilt from it; the true
    // passed on tells this case from making a file anew.
    if (!index->IsLost && CheckIndexOpen(i, false)) {
      built = ErzeugeIndexFile(i, 0, true, ProgFun);
    } else if (index->IsAutomatic() || index->IndexDef() != nullptr) {
      // A lost index whose definition is known (an automatic one always) is made anew.
      if (index->IsAutomatic() && index->IndexDef() == nullptr)
        if (auto def = CreateSysIndexDef(SysIndexNameToNo(index->Name()))) index->SetIndexDefinition(std::move(def));
      // The index is closed and no longer counts as lost while its file is made; if that fails,
      // the mark is set again, so that searches such as FindIndex keep passing over it.
      index->Close();
      index->IsLost = false;
      built = index->IndexDef() ? ErzeugeIndexFile(i, 0, false, ProgFun)
                                : FailWithError(TQdbEngineCode::IndexCorrupt, {index->Name()});
      if (built.Failed()) index->IsLost = true;
    } else {
      // A user index's definition lived only in its file.
      built = FServices->RecordFailure(TQdbEngineCode::IndexCorrupt, index->Name());
    }
    failed = failed || built.Failed();
  }
  // Every failure met was recorded; the last one is what the session's error tells.
  return failed ? kRecorded : kSuccess;
}

// ----- finding an index -----

TQdbIndexSearch TQdbBaseTable::FindFirstIndexInfo(TQdbIndexNo IndexNo, std::span<uint8_t> Value) {
  return TQdbRelation::FindFirstIndexInfo(IndexNo, Value);
}

TQdbIndexSearch TQdbBaseTable::FindNextIndexInfo(TQdbIndexNo IndexNo, std::span<uint8_t> Value) {
  return TQdbRelation::FindNextIndexInfo(IndexNo, Value);
}

TQdbIndexSearch TQdbBaseTable::FindLastIndexInfo(TQdbIndexNo IndexNo, std::span<uint8_t> Value) {
  return TQdbRelation::FindLastIndexInfo(IndexNo, Value);
}

TQdbIndexSearch TQdbBaseTable::FindPrevIndexInfo(TQdbIndexNo IndexNo, std::span<uint8_t> Value) {
  return TQdbRelation::FindPrevIndexInfo(IndexNo, Value);
}

TQdbSortNo TQdbBaseTable::FindIndex(const TQdbSortDef& IndexDef, TQdbIndexFindOptions Options, bool& Reverse) {
  Reverse = false;
  const bool allowReverse = !Options.test(tifoNoReverse);
  // The native order answers kNativeOrder, as every relation does. FindSortInfo refuses that
  // number: a caller that searches must ask for an index (without tifoIncludeSpecial).
  if (Options.test(tifoIncludeSpecial) && FNativeSortDef && FNativeSortDef->Covers(IndexDef, allowReverse, Reverse))
    return kNativeOrder;
  // The first match in slot order wins; no later index is compared with it.
  for (int16_t i = GetFirstIndexNo(); i <= GetLastIndexNo(); ++i) {
    TQdbIndexFile* index = GetIndexFile(i);
    if (index == nullptr || index->IsLost) continue;
    // With tifoNoOpen a closed index is judged by the definition it already holds, and one without
    // a definition is passed over. Otherwise an index that does not open is skipped.
    if (!Options.test(tifoNoOpen) && !CheckIndexOpen(i, false)) continue;
    const TQdbSortDef* def = index->IndexDef();
    if (def == nullptr) continue;
    bool reverse = false;
    // An exact search wants equal definitions and leaves reverse false. Covers accepts an index
    // that serves the order asked for and, where allowed, one to be read backwards, which the
    // caller learns through Reverse.
    const bool match = Options.test(tifoExact) ? SortDefsEqual(*def, IndexDef) : def->Covers(IndexDef, allowReverse, reverse);
    if (match) {
      Reverse = reverse;
      return i;
    }
  }
  if (Options.test(tifoCreate) && !GetReadOnly()) {
    // The temporary index gets its own copy of the definition. When it cannot be made, the answer
    // is -1, the same as for no match, and the error is with the services.
    const TQdbEngineResult slot = CreateTempIndex(IndexDef.CloneSortDef());
    return slot.Succeeded() ? TQdbSortNo(slot.Value()) : TQdbSortNo(-1);
  }
  return -1;
}

std::u16string TQdbBaseTable::GetRealIndexName(const std::u16string& IndexName) {
  // A number without an index gives an empty name, so callers see "no such index" as an empty
  // string.
  auto slotName = [this](TQdbIndexNo no) {
    TQdbIndexFile* index = GetIndexFile(no);
    return index ? index->Name() : std::u16string();
  };
  const int sysNo = SysIndexNameToNo(IndexName);
  switch (GetIndexKind(IndexName)) {
    case tikAdl:
      // The negative numbers stand for indexes whose slots the table remembers in its fields. For
      // 1 to 9 the definition is built and the slots are searched for a match.
      if (sysNo == -2) return slotName(FIdIndexNo);
      if (sysNo == -1) return slotName(FInrIndexNo);
      if (sysNo >= 1 && sysNo <= 9) {
        auto def = CreateSysIndexDef(sysNo);
        if (!def) return {};
        bool reverse = false;
        TQdbIndexFindOptions options;
        // The index's name stands for its order as well, so a match that must be read backwards
        // would not do.
        options.set(tifoNoReverse);
        return slotName(FindIndex(*def, options, reverse));
      }
      return {};
    case tikConstraint:
      // Just -3 is resolved through the table's own field; other constraint names are taken as
      // real names and come back unchanged.
      return sysNo == -3 ? slotName(FPrimIndexNo) : IndexName;
    default:
      return IndexName;
  }
}

// ----- full-text indexes -----

int16_t TQdbBaseTable::AddFullTextIndexEntry(const std::u16string& Name) {
  // Makes the entry and computes its file name, but creates and opens no file; NewFullTextIndex
  // does that afterwards with NewFile.
  auto index = ::CreateFullTextIndex(Name, NewClientStorage(*GetIndexFileSystem(tikUser), u"", LevelFeatures(FLevel).EncryptedIndexFiles), FLevel);
  index->SetFileName(GetFullTextFileName(Name));
  return FIndexes.AddFullText(std::move(index));
}

int16_t TQdbBaseTable::GetFullTextIndexNo(const std::u16string& IndexName) { return FIndexes.FindFullText(IndexName); }

void TQdbBaseTable::SetFullTextColumns(IQdbTableFullTextIndex& Index, const std::u16string& Fields) {
  // The names are resolved into a list first and handed over at the end, so an unknown name throws
  // before the index has been given any columns.
  TQdbColumnNoList columns;
  for (const std::u16string& name : SplitNames(Fields)) {
    const int16_t column = FindColumn(name, FServices->CaseSensitive);
    if (column <= 0) throw EQdbEngine(TQdbEngineCode::NotADataField, {name});
    columns.push_back(column);
  }
  Index.SetColumns(columns);
}

TQdbRelation* TQdbBaseTable::FindDictionary(const std::u16string& Name) {
  if (FCatalog == nullptr) return nullptr;
  // An open dictionary is used as it is; the catalogue opens one when none is found. Numbers of 0
  // or less mean none, so a failed opening ends in a null answer.
  TQdbRltnIdx dictionary = FCatalog->FindRelation(Name);
  if (dictionary <= 0) {
    const TQdbEngineResult opened = FCatalog->OpenRelation(Name, 15);
    dictionary = opened.Succeeded() ? TQdbRltnIdx(opened.Value()) : 0;
  }
  return dictionary > 0 ? FCatalog->GetRelation(dictionary) : nullptr;
}

TQdbEngineResult TQdbBaseTable::OpenFullTextDictionary(int16_t IndexNo) {
  // The index number must be valid, as nothing checks it here: the callers pass an entry they have
  // just added or already looked up.
  IQdbTableFullTextIndex& index = *GetFullTextIndex(IndexNo);
  TQdbRelation* dictionary = FindDictionary(index.DictionaryName());
  if (dictionary == nullptr) return FServices->RecordFailure(TQdbEngineCode::TableNotFound, {index.DictionaryName()});
  index.SetDictionary(dictionary);
  return kSuccess;
}

void TQdbBaseTable::OpenFullTextIndex(int16_t IndexNo) {
  IQdbTableFullTextIndex& index = *GetFullTextIndex(IndexNo);
  // Both modes are set before Open, which works with them.
  index.SetReadOnly(GetReadOnly());
  index.SetExclusive(GetExclusive());
  index.Open();
  std::u16string fieldNames;
  for (const int16_t column : index.Columns()) {
    // The column numbers come from the index file and may not fit the table. They are checked
    // before GetFieldName uses them, and the index is closed before the throw, so that IsOpen
    // tells the truth to CheckFullTextIndexOpen.
    if (column < 1 || column > GetColumnCount()) {
      index.Close();
      throw EQdbEngine(TQdbEngineCode::InconsistentIndexDefinition, {index.Name()});
    }
    if (!fieldNames.empty()) fieldNames += u',';
    fieldNames += GetFieldName(column);
  }
  index.SetFieldNames(fieldNames);
  // An index without its dictionary does not count as open. The missing table is already recorded,
  // so the exception carries NonCritical.
  if (OpenFullTextDictionary(IndexNo).Failed()) {
    index.Close();
    throw EQdbEngine(TQdbEngineCode::NonCritical);
  }
}

bool TQdbBaseTable::CheckFullTextIndexOpen(int16_t IndexNo) {
  IQdbTableFullTextIndex* index = GetFullTextIndex(IndexNo);
  if (index == nullptr) return false;
  if (!index->IsOpen()) {
    try {
      OpenFullTextIndex(IndexNo);
    } catch (const EQdbEngine& e) {
      // The exception ends here: callers get a yes or no and find the reason in the services' last
      // error.
      FServices->SetLastError(e);
    } catch (const Exception&) {
      // A failure of the page cache below the index file: the file cannot be read.
      FServices->SetLastError(TQdbEngineCode::InconsistentIndexDefinition, index->FileName());
    }
  }
  // Asks the index itself, which covers the three ways to get here: it was open before, it has
  // just been opened, or the opening failed.
  return index->IsOpen();
}

int16_t TQdbBaseTable::FindFtIndexNo(const TQdbColumnNoList& ColumnNos) {
  // Full-text indexes are numbered from 1, unlike the slots of ordinary indexes.
  for (int16_t i = 1; i <= GetFullTextIndexCount(); ++i) {
    IQdbTableFullTextIndex* index = GetFullTextIndex(i);
    if (index == nullptr) continue;
    // Which columns a closed index covers only its file tells: one that cannot be opened
    // ends the search with its error.
    if (!CheckFullTextIndexOpen(i)) return EngineFailure(TQdbEngineCode::NonCritical);
    // One index must cover every column asked for, and the first that does is taken. An empty list
    // would match the first index; SearchFullText4 deals with that case before calling.
    if (std::all_of(ColumnNos.begin(), ColumnNos.end(), [&](int16_t c) { return index->IncludesColumn(c); }))
      return i;
  }
  // Means that no index fits. An index that cannot be opened gives a number below -1 instead, and
  // SearchFullText4 tells the two apart by that.
  return -1;
}

TQdbEngineResult TQdbBaseTable::NewFullTextIndex(const std::u16string& Name, const std::u16string& Fields,
                                                 const std::u16string& Dictionary, const std::u16string& Separators,
                                                 TQdbFullTextProgressFunc ProgFun, intptr_t ProgressParam) {
  if ((FRights & kRightIndexes) == 0) return FServices->RecordFailure(TQdbEngineCode::CreateIndexDenied, {Name});
  TvnFileSystem& fileSystem = *GetIndexFileSystem(tikUser);
  const std::u16string fileName = GetFullTextFileName(Name);
  if (fileSystem.FileExists(fileName)) return FServices->RecordFailure(TQdbEngineCode::IndexFileExists, {fileName});
  if (FindIndexSlot(Name) >= 0 || GetFullTextIndexNo(Name) > 0)
    return FServices->RecordFailure(TQdbEngineCode::IndexAlreadyOpen, {Name});
  // The dictionary is looked for, and opened if need be, before anything is created, so a wrong
  // name leaves nothing to clean up.
  if (FindDictionary(Dictionary) == nullptr) return FServices->RecordFailure(TQdbEngineCode::TableNotFound, {Dictionary});
  // These two tell the cleanup how far the work got: indexNo above 0 means an entry exists, made
  // means the file was created by this call.
  int16_t indexNo = 0;
  bool made = false;
  const TQdbRelationLock write(*this, TQdbRelationLock::lvWrite);
  if (write.Result().Failed()) return write.Result();
  const TQdbEngineResult result = Guarded(*FServices, [&] {
    // From here on a failure is undone below the guarded body, whether it comes as a failed result
    // or as an exception that Guarded has turned into one.
    indexNo = AddFullTextIndexEntry(Name);
    IQdbTableFullTextIndex& index = *GetFullTextIndex(indexNo);
    index.SetPageSize(4096);
    index.SetFieldNames(Fields);
    index.SetDictionaryName(Dictionary);
    if (!Separators.empty()) index.SetSeparators(Separators);
    SetFullTextColumns(index, Fields);
    index.NewFile();
    // Set after NewFile has returned, so the cleanup deletes a file just when this call has
    // created it.
    made = true;
    if (const TQdbEngineResult opened = OpenFullTextDictionary(indexNo); opened.Failed()) return opened;
    // Fills the new index from the records that already exist. It takes the write level once more
    // inside the lock held here.
    if (const TQdbEngineResult filled = RefreshFullTextIndex(indexNo, ProgFun, ProgressParam); filled.Failed())
      return filled;
    // Publishes the name after the index is filled, so other sessions do not hear of an index that
    // is still being built.
    IndexAdded();
    return TQdbEngineResult::Success(indexNo);
  });
  if (result.Failed() && indexNo > 0) {
    // The order matters: the file is closed before it is deleted, and the entry goes last because
    // the index object belongs to it.
    if (IQdbTableFullTextIndex* index = GetFullTextIndex(indexNo)) index->Close();
    if (made) fileSystem.DeleteFile(fileName);
    FIndexes.RemoveFullText(indexNo);
  }
  return result;
}

TQdbEngineResult TQdbBaseTable::CreateFullTextIndex(const std::u16string& Name, const std::u16string& Fields,
                                                    const std::u16string& Dictionary,
                                                    const std::u16string& Separators,
                                                    TQdbFullTextProgressFunc ProgFun, intptr_t ProgressParam) {
  const TQdbEngineResult made = NewFullTextIndex(Name, Fields, Dictionary, Separators, ProgFun, ProgressParam);
  if (made.Failed()) return made;
  QDB_ASSERT(made.Value() > 0);
  // Success here carries no number, unlike NewFullTextIndex, whose value is the number of the new
  // index.
  return CheckFullTextIndexOpen(int16_t(made.Value())) ? kSuccess
                                                       : TQdbEngineResult(TQdbEngineCode::ErrorOpeningIndex);
}

TQdbEngineResult TQdbBaseTable::DeleteFulltextIndex(int16_t IndexNo) {
  IQdbTableFullTextIndex* index = GetFullTextIndex(IndexNo);
  if (index == nullptr)
    return FServices->RecordFailure(TQdbEngineCode::IndexNotFoundOrInvalid, {Format(u"#%d", {int32_t(IndexNo)})});
  if ((FRights & kRightIndexes) == 0) return FServices->RecordFailure(TQdbEngineCode::PermissionNotGranted);
  const TQdbRelationLock exclusive(*this, TQdbRelationLock::lvExclusive);
  if (exclusive.Result().Failed()) return exclusive.Result();
  return Guarded(*FServices, [&] {
    // Closed before its file is deleted; the file name is still read from the index, so the entry
    // can be removed only after that.
    index->Close();
    GetIndexFileSystem(tikUser)->DeleteFile(index->FileName());
    FIndexes.RemoveFullText(IndexNo);
    // The list is made from the remaining entries, hence the removal before it. The full-text
    // index is gone even when this answers a failure.
    return PublishIndexNames();
  });
}

TQdbEngineResult TQdbBaseTable::RefreshFullTextIndex(int16_t IndexNo, TQdbFullTextProgressFunc ProgFun,
                                                     intptr_t ProgressParam) {
  if (!CheckFullTextIndexOpen(IndexNo)) return kRecorded;
  IQdbTableFullTextIndex& index = *GetFullTextIndex(IndexNo);
  // Wraps the caller's function so that the index need not know of ProgressParam; without a
  // function each step answers 0.
  const TQdbFullTextScanProgress progress = [&](int32_t done, int32_t total) -> int16_t {
    return ProgFun ? ProgFun(done, total, ProgressParam) : int16_t(0);
  };
  const TQdbRelationLock write(*this, TQdbRelationLock::lvWrite);
  if (write.Result().Failed()) return write.Result();
  return Guarded(*FServices, [&] {
    // The refresh starts from nothing: the old contents are cleared and every record is read
    // again, so there is no comparison with what was indexed before.
    index.ClearDictionary();
    index.Clear();
    index.StartScan();
    const int32_t total = GetRecordCount();
    progress(0, total);
    std::vector<uint8_t> record(static_cast<size_t>(GetRecordSize()));
    TQdbBlobDataList strings, blobValues;
    // Records are counted as they are met: numbers of a B+ data file are record ids.
    int32_t scanned = 0, applied = 0;
    for (int32_t recNo = GetFirstRecordNo(); recNo > 0; recNo = GetNextRecordNo(recNo)) {
      if (const TQdbEngineResult read = ReadRecord(recNo, record); read.Failed()) return read;
      CollectFullTextStrings(record, strings);
      CollectBlobValues(record, true, blobValues, {}, false);
      // Plain strings and memo or blob texts go in under the same record number, so a hit in
      // either leads to the same record.
      index.InsertStrings(strings, recNo);
      index.InsertStrings(blobValues, recNo);
      ++scanned;
      // The words gathered are written in portions to limit the memory they take. If the limit is
      // first passed at record 500, ApplyScan gets 0 and 500, and the next portion starts with
      // applied at 500.
      if (index.GetCurrentWordCount() > kFullTextWordsPerApply) {
        index.ApplyScan(progress, applied, scanned, total);
        index.Flush();
        applied = scanned;
      }
    }
    // Writes what has gathered since the last portion. For an empty table it runs with applied and
    // scanned both 0.
    index.ApplyScan(progress, applied, scanned, total);
    index.Flush();
    return kSuccess;
  });
}

TQdbEngineResult TQdbBaseTable::RefreshAllFulltextIndexes() {
  // One write lock over all: the refresh of each index takes the write level, which a read
  // lock held here would refuse.
  const TQdbRelationLock write(*this, TQdbRelationLock::lvWrite);
  if (write.Result().Failed()) return write.Result();
  return Guarded(*FServices, [&] {
    TQdbEngineResult result = kSuccess;
    for (int16_t i = 1; i <= GetFullTextIndexCount(); ++i) {
      if (GetFullTextIndex(i) == nullptr) continue;
      // The refresh runs for every index, but its result is taken just while the earlier ones
      // succeeded: the first failure is what the caller gets.
      if (const TQdbEngineResult refreshed = RefreshFullTextIndex(i, nullptr, 0); result.Succeeded())
        result = refreshed;
    }
    return result;
  });
}

// ----- full-text search -----

TQdbEngineResult TQdbBaseTable::SearchFullText(const TQdbColumnNoList& Columns, const std::u16string& SearchExpression,
                                               TQdbFulltextResult& FulltextResult, int16_t Mode,
                                               TQdbProgressFunc ProgressFun) {
  // The table's level decides the way. Levels with full-text indexes search one of them; others go
  // through the first column of type ctRelation, and there Columns and ProgressFun have no effect.
  if (LevelFeatures(FLevel).FullTextIndexes)
    return SearchFullText4(Columns, SearchExpression, FulltextResult, Mode, ProgressFun);
  for (int16_t c = 1; c <= GetColumnCount(); ++c)
    if (GetDataType(c) == ctRelation) return SearchFullText3(GetFieldName(c), SearchExpression, FulltextResult, Mode);
  return FServices->RecordFailure(TQdbEngineCode::NoSuitableIndex, {StdName()});
}

TQdbEngineResult TQdbBaseTable::SearchFullText4(const TQdbColumnNoList& Columns, const std::u16string& SearchExpression,
                                                TQdbFulltextResult& FulltextResult, int16_t, TQdbProgressFunc) {
  // Without columns the search takes the first index.
  int16_t indexNo = Columns.empty() ? 1 : FindFtIndexNo(Columns);
  // A number below -1 is an error met while opening an index and is passed on; -1 falls through to
  // NoSuitableIndex.
  if (indexNo < -1) return TQdbEngineResult::FromNumber(indexNo);
  if (indexNo < 1 || GetFullTextIndex(indexNo) == nullptr) {
    std::u16string names;
    for (const int16_t c : Columns) {
      if (!names.empty()) names += u',';
      // A number outside the table's columns cannot be given a name and appears as "#12" in the
      // message.
      names += c >= 1 && c <= GetColumnCount() ? GetFieldName(c) : Format(u"#%d", {int32_t(c)});
    }
    return FServices->RecordFailure(TQdbEngineCode::NoSuitableIndex, {names});
  }
  // Comes after an index was found, so a request for columns that no index covers is answered with
  // NoSuitableIndex at any of these levels.
  if (!Columns.empty() && !LevelFeatures(FLevel).FullTextColumnMasks)
    return FServices->RecordFailure(TQdbEngineCode::FeatureNotSupportedByLevel,
                                    {StdName(), u"Column-sensitive full-text search"});
  if (!CheckFullTextIndexOpen(indexNo)) return kRecorded;
  IQdbTableFullTextIndex& index = *GetFullTextIndex(indexNo);
  const TQdbRelationLock read(*this, TQdbRelationLock::lvRead);
  if (read.Result().Failed()) return read.Result();
  return Guarded(*FServices, [&] {
    // Record numbers of a B+ data file are record ids, which pass the count.
    FulltextResult.SetMaxRecordCount(std::max(GetRecordCount(), GetLastRecordNo()));
    // The limit set above must be in place before hits are entered. With the ids 1, 3 and 4 the
    // count is 3 and the last number 4, so the limit is 4. The column mask narrows the search to
    // the columns asked for.
    SearchFullTextIndex(index.SearchIndex(), SearchExpression, index.CalcColumnMask(Columns), FulltextResult);
    return kSuccess;
  });
}

TQdbEngineResult TQdbBaseTable::SearchFullText3(const std::u16string& RelationName,
                                                const std::u16string& SearchExpression,
                                                TQdbFulltextResult& FulltextResult, int16_t Mode) {
  const int16_t column = FindColumn(RelationName, FServices->CaseSensitive);
  // Both the type of the column and the class of its definition must fit; a failed cast gives null
  // and ends in the same error as an unknown name.
  const auto* links = column > 0 && GetDataType(column) == ctRelation
                          ? dynamic_cast<const TQdbAdlColumnDef*>(GetColumnDef(column))
                          : nullptr;
  if (links == nullptr) return FServices->RecordFailure(TQdbEngineCode::UnknownIdentifier, {RelationName});
  // The two relations must already be open in this session: they are looked up, not opened.
  TQdbRelation* relationTable = RelationList().GetSessionRelation(FServices->SessionHdl(), links->LinkedRltnIdx);
  TQdbRelation* dictionary = RelationList().GetSessionRelation(FServices->SessionHdl(), links->RelatedRltnIdx);
  if (relationTable == nullptr || dictionary == nullptr)
    return FServices->RecordFailure(TQdbEngineCode::RelationTableNotOpened, {RelationName});
  const TQdbRelationLock read(*this, TQdbRelationLock::lvRead);
  if (read.Result().Failed()) return read.Result();
  return Guarded(*FServices, [&] {
    // Record numbers begin at 1 and serve as bit positions, hence one bit more than there are
    // records: for 3 records the bits 0 to 3 exist.
    TQdbBitArray hits(uint32_t(std::max(GetRecordCount(), 0)) + 1, false);
    TRelationFullTextQuery query;
    query.ExtendedChars = std::u16string(kLegacyExtendedChars);
    TQdbRelation* const tables[] = {relationTable};
    const int32_t found = SearchRelationFullText(*dictionary, tables, SearchExpression, query, hits);
    // A negative number is an engine error and becomes the result; FulltextResult is then left as
    // it was.
    if (found < 0) return TQdbEngineResult::FromNumber(found);
    // Mode 6 narrows the hits the caller already has, mode 1 replaces them, and any other mode
    // leaves the result untouched although the search has run.
    if (Mode == 6)
      FulltextResult.IntersectWithBitArray(hits);
    else if (Mode == 1)
      FulltextResult.CopyFromBitArray(hits);
    return kSuccess;
  });
}
