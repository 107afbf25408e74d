// A detail cursor's link to a record of its parent cursor, and the appends that fill link
// and record-id fields.
#include <algorithm>
#include <tuple>
#include <unordered_set>

#include "engine/catalog/accessors/QdbAccessorSet.h"
#include "engine/storage/relations/QdbRelationLock.h"
#include "engine/catalog/cursors/QdbCursor.h"
#include "engine/catalog/cursors/QdbCursorSession.h"
#include "engine/catalog/cursors/QdbCursorTable.h"
#include "engine/catalog/database/QdbCatalog.h"
#include "engine/catalog/links/QdbAdlModel.h"
#include "engine/foundation/expressions/QdbLanguageServices.h"
#include "engine/foundation/support/QdbResultCodes.h"
#include "engine/foundation/support/QdbScopeExit.h"
#include "engine/foundation/values/QdbColumnTypes.h"

namespace {

// Calculated columns due when a record is appended.
const TQdbCalculationPurposes kAtAppend(0b110);

// The link model as a link computation leaves it: its temporary links gone, its primary
// relation back, and an alias relation opened for the computation closed again.
class TLinkScope {
public:
  // Create the scope before adding links or changing the primary relation, since it restores what
  // it finds here. Members are initialised in the order of their declaration, so FModel must stay
  // declared before FMark and FPrimary, which are read from it.
  explicit TLinkScope(TQdbCatalog& Catalog)
      : FCatalog(Catalog),
        FModel(Catalog.AdlModel()),
        FMark(FModel.MarkStaticLinks()),
        FPrimary(FModel.PrimaryRltnIdx()) {}
  // Runs on early returns and exceptions alike. The links are released before the alias they may
  // name is closed.
  ~TLinkScope() {
    FModel.ReleaseLinks(FMark);
    FModel.SetPrimaryRltnIdx(FPrimary);
    if (Alias > 0) FCatalog.CloseRelation(Alias, false, true);
  }
  // A copy would release the links and close the alias a second time.
  TLinkScope(const TLinkScope&) = delete;
  TLinkScope& operator=(const TLinkScope&) = delete;

  // Set by the user of the scope once an alias is open; 0 means there is none to close.
  TQdbRltnIdx Alias = 0;

private:
  TQdbCatalog& FCatalog;
  TQdbAdlModel& FModel;
  int FMark;
  TQdbRltnIdx FPrimary;
};

// How an error names a field or handle by its number.
std::u16string NumberRef(int32_t Number) { return Format(u"#%d", {Number}); }

}  // namespace

// RebuildRecorded takes no arguments and works from the cursor's fields, so the new link is stored
// first and put back if the rebuild fails.
TQdbEngineResult TQdbCursor::SetLink(int16_t ParentHdl, int32_t ParentRecNo, const std::u16string& StaticLink,
                                     const std::u16string& SortBy) {
  // The tuple holds copies, not references, so the former values survive the assignments below.
  auto former = std::tuple{FParentTableHdl, FParentRecNo, FStaticLink, FSorting};
  FParentTableHdl = ParentHdl;
  FParentRecNo = ParentRecNo;
  FStaticLink = StaticLink;
  FSorting = SortBy;
  const TQdbEngineResult result = RebuildRecorded();
  if (result.Succeeded()) return result;
  // A link that fails leaves the cursor as it was: its former link (or, when even that no
  // longer holds, none) shown again, with the failure of the new link recorded.
  const std::unique_ptr<EQdbEngine> failure = Services().CreateLastErrorExc();
  std::tie(FParentTableHdl, FParentRecNo, FStaticLink, FSorting) = std::move(former);
  if (RebuildRecorded().Failed()) {
    // A parent handle of 0 stands for no link, which lets this last rebuild do without the parent.
    FParentTableHdl = 0;
    RebuildRecorded();  // the cursor unlinked
  }
  // The rebuilds above may have recorded errors of their own, so the failure saved before them is
  // put back last.
  if (failure) Services().SetLastError(*failure);
  return result;
}

// Enters what the link text asks for into the model: one link when both keys are given, none when
// both are missing, and two through the relation table when there is one. Links already added stay
// after a failure; the caller's TLinkScope releases them.
TQdbEngineResult TQdbCursor::EnterLink(const std::u16string& LeftTable, const std::u16string& LeftKey,
                                       const std::u16string& RightTable, const std::u16string& RightKey) {
  TQdbCatalog& catalog = Catalog();
  TQdbAdlModel& model = catalog.AdlModel();
  if (!LeftKey.empty() && !RightKey.empty())
    return model.AppendStaticLink(TQdbCatalog::ComposeLink(LeftTable, RightTable, LeftKey, RightKey));
  // Without keys the link columns of the tables connect them.
  if (LeftKey.empty() && RightKey.empty()) return TQdbEngineResult::Success();
  // One key names a relation column: the link runs through the column's relation table.
  std::u16string column = LeftKey.empty() ? RightKey : LeftKey;
  if (!column.empty() && column.front() == u'$') column.erase(0, 1);
  // The key decides the side: in Books[Tags]=Tags[] the left key is given, so Books owns the
  // column Tags.
  TQdbRelation* owner = catalog.FindRelation(LeftKey.empty() ? RightTable : LeftTable);
  // An unknown table gives field 0, so the test below ends before owner is used.
  const int16_t field = owner ? owner->FindColumn(column, false) : int16_t(0);
  if (field < 1 || owner->GetDataType(field) != ctRelation)
    return Recorded(TQdbEngineCode::RelationTableNotOpened, column);
  const auto& relationColumn = static_cast<const TQdbAdlColumnDef&>(*owner->GetColumnDef(field));
  TQdbRelation* table = catalog.GetRelation(relationColumn.LinkedRltnIdx);
  TQdbRelation* related = catalog.GetRelation(relationColumn.RelatedRltnIdx);
  // The relation table pairs the owner's record id in column 1 with the related one's in column 2,
  // so both tables need record ids and the pairing table at least two columns.
  if (!table || !related || !owner->HasRecordId() || !related->HasRecordId() || table->GetColumnCount() < 2)
    return Recorded(TQdbEngineCode::RelationTableNotOpened, column);
  // By numbers: a relation table's name and its columns' names are no identifiers of a link text.
  const TQdbEngineResult toTable =
      model.AppendStaticLink(owner->RltnIdx(), owner->RecordIdFieldNo(), relationColumn.LinkedRltnIdx, 1);
  if (toTable.Failed()) return toTable;
  // Second half of the path. For Books[Tags]=Tags[], the id of Books meets column 1 of the
  // relation table, and column 2 meets the id of Tags.
  return model.AppendStaticLink(relationColumn.LinkedRltnIdx, 2, relationColumn.RelatedRltnIdx,
                                related->RecordIdFieldNo());
}

// Turns the cursor into a detail of one parent record: the link is entered into the model
// temporarily, the linked records are collected into the bookmark list, and the cursor then walks
// that list. Later changes to the data need another run.
TQdbEngineResult TQdbCursor::ApplyLink(int16_t ParentHdl, int32_t ParentRecNo, const std::u16string& SortText,
                                       const std::u16string& StaticLink) {
  TQdbCursor* parent = CursorTable().Get(ParentHdl);
  if (parent == nullptr) return Recorded(TQdbEngineCode::InvalidParameterValue, NumberRef(ParentHdl));
  // Sessions are compared by identity, so two sessions sharing one catalog count as different too.
  if (&parent->FSession != &FSession)
    return Recorded(TQdbEngineCode::CannotLinkDifferentDatabases,
                    Relation().StdName() + u"<->" + parent->Relation().StdName());
  TQdbCatalog& catalog = Catalog();
  std::u16string leftTable, leftKey, rightTable, rightKey;
  if (!StaticLink.empty()) {
    if (const TQdbEngineResult split = catalog.SplitLink(StaticLink, leftTable, leftKey, rightTable, rightKey);
        split.Failed())
      return split;
  } else {
    // Without a link text the keys stay empty, EnterLink adds nothing, and the model's own link
    // columns decide whether the two are connected.
    leftTable = Relation().StdName();
    rightTable = parent->Relation().StdName();
  }
  TLinkScope scope(catalog);
  TQdbRltnIdx parentRltnIdx = parent->FRltnIdx;
  if (parentRltnIdx == FRltnIdx) {
    // A relation linked to itself: the parent's side is an alias of it.
    const TQdbEngineResult opened =
        catalog.OpenVirtualRelation(catalog.CalcTemporaryTableName(u"Alias"), Relation());
    if (opened.Failed()) return opened;
    const TQdbRltnIdx alias = TQdbRltnIdx(opened.Value());
    // Handed over at once, so that the returns below close the alias as well.
    scope.Alias = alias;
    parentRltnIdx = alias;
    // In Books[AuthorId]=Books[Id] both sides carry the same name. The right side is taken as the
    // parent's and gets the alias name, so that the link joins two distinct relations.
    rightTable = catalog.GetRelation(alias)->StdName();
  }
  if (const TQdbEngineResult entered = EnterLink(leftTable, leftKey, rightTable, rightKey); entered.Failed())
    return entered;
  TQdbAdlModel& model = catalog.AdlModel();
  // Must precede the question for the parent, which is answered with the given parent as the
  // primary relation.
  model.SetPrimaryRltnIdx(parentRltnIdx);
  const TQdbRltnIdx modelParent = model.GetParentRltnIdx(FRltnIdx);
  if (modelParent == 0) {
    // Nothing connects the relations: the cursor shows all records in its order.
    FAccessor->SetAccess(TQdbAccessor::kRecordNoAccess, false);
    if (!SortText.empty()) {
      TQdbIndexFindOptions options(Services().AutoCreateIndexesOption());
      options.set(tifoNoReverse);
      bool reverse = false;
      const TQdbEngineResult found = Relation().FindIndex(SortText, options, reverse);
      // Without a usable index the record number order set above stays in force, and the link
      // still succeeds.
      if (found.Succeeded() && Relation().GetIndexFile(TQdbIndexNo(found.Value())))
        FAccessor->SetAccess(int16_t(found.Value()), false);
    }
  } else {
    // The handle is kept only for a direct parent. Through a relation table the model's parent of
    // Tags is that table and not Books, so it becomes 0.
    FPrimaryTableHdl = modelParent == parentRltnIdx ? ParentHdl : int16_t(0);
    // Collecting appends to this list, so records of a former link must go first.
    FAccessor->Bookmarks().Clear();
    // Both read locks last to the end of this block and so cover the whole collection.
    TQdbRelationLock own(Relation(), TQdbRelationLock::lvRead);
    if (own.Failed()) return own.Result();
    TQdbRelationLock other(*catalog.GetRelation(parentRltnIdx), TQdbRelationLock::lvRead);
    if (other.Failed()) return other.Result();
    CollectLinkedRecords(*parent, parentRltnIdx, ParentRecNo, SortText);
    FAccessor->SetAccess(TQdbAccessor::kBookmarkAccess, false);
    FActiveFilterKind = tfkStatic;
  }
  // First fails when the list is empty, as for parent record 0. That is a valid link showing
  // nothing, so it is not reported as a failure.
  if (FAccessor->First().Failed()) FAccessor->ToBoT();
  return TQdbEngineResult::Success();
}

// Runs a query plan over the chain of relations between cursor and parent, with the parent held at
// one record, and appends the cursor's record numbers that turn up. The caller has cleared the
// list, entered the links and set the primary relation.
void TQdbCursor::CollectLinkedRecords(TQdbCursor& Parent, TQdbRltnIdx ParentRltnIdx,
                                      int32_t ParentRecNo, const std::u16string& SortText) {
  TQdbCatalog& catalog = Catalog();
  TQdbAdlModel& model = catalog.AdlModel();
  // The chain from the cursor's relation up through its parents.
  TQdbRltnIdxSet chain = RltnIdxSetOf(FRltnIdx);
  // Climbs until there is no parent or a relation comes up again, which keeps a circle of links
  // from looping endlessly. For Tags below Books the chain is Tags, the relation table and Books.
  for (TQdbRltnIdx r = FRltnIdx, p = model.GetParentRltnIdx(r); p != 0 && !RltnIdxSetContains(chain, p);
       r = p, p = model.GetParentRltnIdx(r))
    RltnIdxSetInclude(chain, p);
  TQdbBookmarkList& list = FAccessor->Bookmarks();
  TQdbAccessorSet& accessors = catalog.AccessorSet();
  TQdbStack& stack = Services().Stack();
  accessors.PushEasyState(stack);
  // Restores the catalog's accessors even when the plan or the sort throws. The plan is declared
  // after this guard and is therefore destroyed before the states are popped.
  TQdbScopeExit pop([&] { accessors.PopEasyState(stack); });
  std::unique_ptr<TQdbQueryExecutionPlan> plan = LanguageServices().CreateExecutionPlan(catalog);
  plan->InitFromAdlModel(model, FSession.Context(), chain);
  if (TQdbAccessor* parentAccessor = plan->GetAccessor(ParentRltnIdx))
    parentAccessor->TakeOver(Parent.Accessor(), tomIgnore);
  plan->SetFixedRecord(ParentRltnIdx, ParentRecNo);
  plan->Reset();
  TQdbAccessor* own = plan->GetAccessor(FRltnIdx);
  // Parent record 0 means there is no parent record, so the list stays empty and the detail shows
  // nothing.
  if (ParentRecNo > 0 && own) {
    std::unordered_set<int32_t> listed;
    // Several combinations of the chain can lead to the same record, for example a tag paired
    // twice with one book. Only its first appearance is listed.
    while (plan->FindNext())
      if (const int32_t recNo = own->RecordNo(); recNo > 0 && listed.insert(recNo).second) list.Append(recNo);
  }
  // There is no result to return here, so a failed sort is thrown; the guards here and in
  // ApplyLink undo their work on the way out.
  if (!SortText.empty() && Relation().SortBookmarks(SortText, list).Failed())
    throw EQdbEngine(kNonCriticalEngineError);
}

// On success the new record is left open with its link fields filled, for the caller to complete
// and confirm. Once Append has succeeded, each failure cancels it, so the cursor does not stay in
// the append state.
TQdbInterfaceResult TQdbCursor::AppendLinked(int16_t PrimaryHdl) {
  TQdbCursor* parent = CursorTable().Get(PrimaryHdl);
  if (parent == nullptr) return TQdbResultCode::InvalidTableHandle;
  if (FAccessor->Append().Failed()) return TQdbResultCode::CannotWrite;
  TQdbCatalog& catalog = Catalog();
  TLinkScope scope(catalog);
  TQdbAdlModel& model = catalog.AdlModel();
  // Without its link the record would take the key of whatever other link joins the two.
  if (!FStaticLink.empty() && model.AppendStaticLink(FStaticLink).Failed()) {
    FAccessor->Cancel();
    return TQdbResultCode::CannotWrite;
  }
  model.SetPrimaryRltnIdx(parent->FRltnIdx);
  const int16_t ownIndex = model.GetOwnLinkIndexNo(FRltnIdx);
  // Keys are copied only when the parent is directly above in the model. Otherwise the record is
  // still appended, with its link fields left as Append made them.
  if (ownIndex >= 0 && Relation().CheckIndexOpen(ownIndex, true) &&
      model.GetParentRltnIdx(FRltnIdx) == parent->FRltnIdx) {
    // Each level of the link takes the parent record's value of the parent's key column.
    const std::unique_ptr<TQdbSortDef> own = model.GetOwnLinkIndexVector(FRltnIdx);
    const std::unique_ptr<TQdbSortDef> parentSide = model.GetParentLinkIndexVector(FRltnIdx);
    // Levels are paired by position, and the shorter side sets the limit. With
    // Books[AuthorId]=Authors[Id] and the parent on the author with id 2, the single level writes
    // 2 into AuthorId.
    for (int i = 0; i < std::min(own->LevelCount(), parentSide->LevelCount()); ++i) {
      const int16_t from = parentSide->Level(i).ColumnNo;
      const int16_t to = own->Level(i).ColumnNo;
      // A level without a column number on either side has nothing to copy.
      if (from < 1 || to < 1) continue;
      const TQdbDataType* type = parent->Relation().GetColumnDef(from)->DataType;
      TQdbDataValue value;
      if (parent->Accessor().GetValue(from, value, type).Failed() || FAccessor->SetValue(to, value, type).Failed()) {
        FAccessor->Cancel();
        return TQdbResultCode::CannotWrite;
      }
    }
  }
  // Calculated after the link fields are filled, so that formulas can use them.
  if (Relation().BerechneFormeln(FAccessor->RecordPtr(), kAtAppend).Failed()) {
    FAccessor->Cancel();
    return TQdbResultCode::CannotWrite;
  }
  return TQdbInterfaceResult::Success();
}

// Appends a record whose id comes from text: the text becomes an entry of the id index, and the
// entry is written back into the record's fields. "42" gives record id 42, while text that is no
// number cancels the append.
TQdbInterfaceResult TQdbCursor::AppendWithIdInfo(const std::u16string& IdInfo) {
  if (FAccessor->Append().Failed()) return TQdbResultCode::CannotWrite;
  TQdbRelation& relation = Relation();
  const TQdbIndexNo idIndex = relation.IdIndexNo();
  TQdbEngineResult result = idIndex >= 0 && relation.CheckIndexOpen(idIndex, true)
                               ? TQdbEngineResult::Success()
                               : TQdbEngineCode::NoRecordIdColumn;
  if (result.Succeeded()) {
    // Sized to one entry of the index. The index file can be used here because the result succeeds
    // only if the index is present and open.
    std::vector<uint8_t> item(size_t(relation.GetIndexFile(idIndex)->IndSize()), 0);
    result = relation.StringToIndex(idIndex, IdInfo, 1, u',', item);
    // Each step runs only after the one before succeeded, so the first failure reaches the single
    // cancel below.
    if (result.Succeeded()) result = relation.WriteIndexInfo(idIndex, item, FAccessor->RecordPtr());
    if (result.Succeeded()) result = relation.BerechneFormeln(FAccessor->RecordPtr(), kAtAppend);
  }
  if (result.Failed()) {
    FAccessor->Cancel();
    return TQdbResultCode::CannotWrite;
  }
  return TQdbInterfaceResult::Success();
}

// Looks an id text up in the table a link or relation column refers to. No match is still a
// success, with record number 0 and MatchKind 0, so callers must check the number and not just the
// result.
TQdbInterfaceResult TQdbCursor::FindLinkedRecordId(int16_t FieldNo, const std::u16string& IdInfo, int& MatchKind) {
  MatchKind = 0;
  TQdbRelation& relation = Relation();
  // The number is checked before the column is read; an invalid one gives type 0 and is refused
  // like a column of another type.
  const int16_t type = ValidFieldNo(FieldNo) ? relation.GetDataType(FieldNo) : int16_t(0);
  if (type != ctLink && type != ctRelation) {
    Services().SetLastError(TQdbEngineCode::InvalidParameterValue, NumberRef(FieldNo));
    return TQdbResultCode::UnknownColumn;
  }
  const auto& column = static_cast<const TQdbAdlColumnDef&>(*relation.GetColumnDef(FieldNo));
  // For a relation column LinkedRltnIdx is the pairing table, as in EnterLink, so the records
  // sought are in the related relation.
  TQdbRelation* linked =
      Catalog().GetRelation(type == ctLink ? column.LinkedRltnIdx : column.RelatedRltnIdx);
  if (linked == nullptr) {
    Services().SetLastError(TQdbEngineCode::TableNotFound, column.LinkedTable);
    return TQdbResultCode::CannotOpenTable;
  }
  const TQdbEngineResult found = linked->FindIdInfo(IdInfo, MatchKind);
  return found.Failed() ? TQdbInterfaceResult(TQdbResultCode::NoRecord) : TQdbInterfaceResult::Success(found.Value());
}
