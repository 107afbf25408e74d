/*
 * Runs a query's join tree row by row. Leaf nodes walk one relation through its accessor, operator
 * nodes join two operands as a nested loop, and the plan on top tests the rows they deliver by the
 * search condition or the filter. A tree is built in postfix order between BeginBuild and
 * EndBuild, then given its indexes, ranges or key tables, and read by Reset followed by FindNext
 * until that returns false. A found row is not handed out as a value: it is the set of records the
 * accessors stand on, which the conditions read. When a row fails, the relations that decided it
 * give a cut position, so that inner operands whose next rows could not change the answer are left
 * at once.
 */
#include "engine/query/sql/plans/QdbQueryExecPlan.h"

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <typeinfo>

#include "engine/catalog/accessors/QdbAccessor.h"
#include "engine/catalog/accessors/QdbAccessorSet.h"
#include "engine/catalog/database/QdbCatalog.h"
#include "engine/catalog/links/QdbAdlModel.h"
#include "engine/foundation/support/QdbBitArray.h"
#include "engine/foundation/support/QdbLevelFeatures.h"
#include "engine/foundation/support/QdbScopeExit.h"
#include "engine/foundation/values/QdbDataFields.h"
#include "engine/query/language/QdbSqlVariable.h"
#include "engine/query/language/QplContext.h"
#include "engine/query/sql/plans/QdbCatalogBinding.h"
#include "engine/query/sql/trees/QdbExpression.h"
#include "engine/query/sql/plans/QdbKeyItemTable.h"
#include "engine/query/sql/trees/QdbSqlCondition.h"
#include "engine/query/sql/parsing/QdbSqlErrors.h"
#include "engine/storage/definitions/QdbSortDef.h"
#include "engine/storage/fulltext/QdbFulltextResult.h"
#include "engine/storage/sessions/QdbServices.h"

namespace {

// The number of bits handed to the bitmap of visited records when it is made. Record n takes bit n
// - 1, so record 1000000 takes the last of them.
constexpr uint32_t kVisitedRowsBits = 1000000;

// The join type that holds with the operands exchanged.
TQdbJoinType Exchanged(TQdbJoinType Type) {
  switch (Type) {
    case tjtLeftOuterJoin: return tjtRightOuterJoin;
    case tjtRightOuterJoin: return tjtLeftOuterJoin;
    default: return Type;
  }
}

// A null definition stays null in the copy, so a join side without link levels is still recognised
// as such by HasLevels and DefineLinks.
std::unique_ptr<TQdbSortDef> CopyOf(const TQdbSortDef* Def) {
  return Def != nullptr ? Def->CloneSortDef() : nullptr;
}

bool HasLevels(const std::unique_ptr<TQdbSortDef>& Def) { return Def && Def->LevelCount() > 0; }

// Comparisons of one relation's own columns, in the order its rows are tested by them, each
// bound to the images of its records (TQdbBooleanFactor::BindImages). A record is turned away
// where the first comparison that does not surely pass surely fails: one before it that
// would raise an error is not passed over.
class TFactorsImageTest final : public TQdbRecordImageTest {
public:
  // The span is not a copy: the factors it names must outlive the test, and BindImages must have
  // bound them to the images of the accessor that is walked.
  explicit TFactorsImageTest(std::span<TQdbBooleanFactor* const> Factors) : FFactors(Factors) {}
  bool Rejects(const uint8_t* Record) override {
    // One comparison, as most scans have: its answer alone (every record asks).
    if (FFactors.size() == 1) return FFactors.front()->RejectsImage(Record);
    // With the verdicts pass, fail the record is turned away. With pass, unknown, fail it is kept,
    // because the second comparison has to be evaluated in full first and may raise an error
    // there. A kept record is therefore not yet a passing one, and the callers test it again.
    for (TQdbBooleanFactor* factor : FFactors) {
      const std::optional<bool> passes = factor->ImageVerdict(Record);
      if (!passes) return false;
      if (!*passes) return true;
    }
    return false;
  }

private:
  std::span<TQdbBooleanFactor* const> FFactors;
};

}  // namespace

// ----- TQdbQueryExecNode -----

TQdbQueryExecNode::~TQdbQueryExecNode() = default;

// Right and full outer joins drive their right operand through two phases with this. qbmLog starts
// the first phase and forgets the marks of an earlier run; qbmOuter starts the second one and must
// keep the marks, since they tell which rows were delivered already.
void TQdbQueryExecNode::SwitchMode(TQdbQueryBrowseMode Mode) {
  switch (Mode) {
    case qbmLog:
      if (FVisitedRows) FVisitedRows->Clear();
      FVisitedKeys.clear();
      FRowNo = 0;
      break;
    case qbmOuter:
      // Set before Reset, because Reset reads the mode: in qbmOuter a relation is walked by record
      // number, without the range that belonged to the last left row.
      FBrowseMode = Mode;
      Reset();
      FRowNo = 0;
      break;
    case qbmNormal:
      break;
  }
  FBrowseMode = Mode;
}

// A row is identified by the record numbers of the relations below the node. One relation gives a
// single number, kept as a bit; several give a vector such as (3, 7), kept in a sorted list.
// IsVisited has to choose between the two forms by the same test.
void TQdbQueryExecNode::MarkVisited() {
  std::vector<int32_t> key;
  RowKey(key);
  if (key.size() == 1) {
    // A record number of 0 stands for a relation without a current record, which has no bit and
    // needs no mark.
    if (key[0] < 1) return;
    if (!FVisitedRows) FVisitedRows = std::make_unique<TQdbBitArray>(kVisitedRowsBits, true);
    FVisitedRows->SetBit(uint32_t(key[0] - 1));
    return;
  }
  // The insertion keeps the list sorted and free of duplicates. IsVisited relies on that order for
  // its binary search.
  const auto at = std::lower_bound(FVisitedKeys.begin(), FVisitedKeys.end(), key);
  if (at == FVisitedKeys.end() || *at != key) FVisitedKeys.insert(at, std::move(key));
}

bool TQdbQueryExecNode::IsVisited() const {
  std::vector<int32_t> key;
  RowKey(key);
  if (key.size() == 1) return key[0] >= 1 && FVisitedRows && FVisitedRows->TestBit(uint32_t(key[0] - 1));
  return std::binary_search(FVisitedKeys.begin(), FVisitedKeys.end(), key);
}

// ----- TQdbQueryRelationNode -----

TQdbQueryRelationNode::TQdbQueryRelationNode(TQdbQueryExecPlan& Plan, TQdbCatalog& Catalog,
                                             TQdbAccessor& Accessor)
    : TQdbQueryExecNode(Plan), FCatalog(&Catalog), FAccessor(&Accessor) {}

TQdbQueryRelationNode::~TQdbQueryRelationNode() = default;

TQdbRltnIdx TQdbQueryRelationNode::RltnIdx() const { return FAccessor->RltnIdx(); }

// Gives the node a range whose two index items are computed already. The bytes are copied, so the
// caller's buffers need not last. The raised generation makes the plan decide anew whether the
// range proves its search condition.
void TQdbQueryRelationNode::SetFilter(int16_t IndexNo, std::span<const uint8_t> FirstIndexInfo,
                                      std::span<const uint8_t> LastIndexInfo) {
  FIndexNo = IndexNo;
  FChosenIndex.Note(FAccessor->Relation(), IndexNo);
  FFirstIndexInfo.assign(FirstIndexInfo.begin(), FirstIndexInfo.end());
  FLastIndexInfo.assign(LastIndexInfo.begin(), LastIndexInfo.end());
  ++FRangeGeneration;
}

// Changes the index alone: range items or bounds that were set before stay with the node. The
// index is noted together with the relation, so that a later run can tell whether the number still
// names the same index.
void TQdbQueryRelationNode::SetIndex(int16_t IndexNo) {
  FIndexNo = IndexNo;
  FChosenIndex.Note(FAccessor->Relation(), IndexNo);
  ++FRangeGeneration;
}

// Takes a range given as expressions, which Reset calculates anew for the current outer row. The
// bounds are moved out and the caller's are left empty; Sql and View are kept as pointers and must
// live as long as the node uses the range.
void TQdbQueryRelationNode::SetIndexRange(int16_t IndexNo, TQdbIndexBounds& Bounds,
                                          TQdbSqlEnvironment& Sql, TQdbSqlAccessor& View) {
  FIndexNo = IndexNo;
  FChosenIndex.Note(FAccessor->Relation(), IndexNo);
  FBounds = std::move(Bounds);
  Bounds = TQdbIndexBounds{};
  FRangeSql = &Sql;
  FRangeView = &View;
  // New bounds: how their ranges are keyed is decided again.
  FKeyCopying = -1;
  ++FRangeGeneration;
}

// Tells how far the range can stand in for testing Condition. That can hold just for a range made
// of bound expressions on a real index. With a link, a full-text result or no bounds the rows come
// about in another way, so the condition has to be evaluated.
TQdbRangeCover TQdbQueryRelationNode::RangeCovers(TQdbSearchCondition& Condition) const {
  if (FBounds.Expressions.empty() || FIndexNo < 0 || FLinkRltnIdx != 0 || FRangeSql == nullptr ||
      FFulltextResult || FFulltextHanded != nullptr)
    return TQdbRangeCover::None;
  return ::RangeCoversCondition(Condition, *FRangeSql, *FRangeView, FIndexNo, FBounds);
}

// The result waits here until Reset hands it to the accessor, which owns it from then on.
// FFulltextHanded then remembers that this has happened; a new result clears it so that it is
// handed over in its turn.
void TQdbQueryRelationNode::SetFulltextResult(std::unique_ptr<TQdbFulltextResult> Result) {
  FFulltextResult = std::move(Result);
  FFulltextHanded = nullptr;
  ++FRangeGeneration;
}

// Makes the node find its records by a table in memory instead of an index: the relation is read
// once, and each outer row looks up the value of FromField in From's current record among the
// values of ToColumn.
void TQdbQueryRelationNode::SetKeyTable(TQdbAccessor& From, int16_t FromField, int16_t ToColumn) {
  FKeyTable = TKeyCopy{&From, FromField, ToColumn};
  ForgetKeyTable();
  ++FRangeGeneration;
}

// The counterpart of SetKeyTable for keys made of index items. The table must be stored first,
// since the two item buffers take their size from it. The bounds are moved and left empty for the
// caller, and View is kept as a pointer.
void TQdbQueryRelationNode::SetKeyItemTable(std::unique_ptr<TQdbKeyItemTable> Table, TQdbIndexBounds& Bounds,
                                            TQdbSqlAccessor& View) {
  FKeyItems = std::move(Table);
  FBounds = std::move(Bounds);
  Bounds = TQdbIndexBounds{};
  FRangeView = &View;
  FKeyItemFirst.assign(FKeyItems->ItemSize(), 0);
  FKeyItemLast.assign(FKeyItems->ItemSize(), 0);
  ForgetKeyTable();
  ++FRangeGeneration;
}

// Called at the start of each plan run, so that the next Reset of the node reads the relation's
// present records into a new table. The two partner pointers point into FPartners and have to go
// together with its contents.
void TQdbQueryRelationNode::ForgetKeyTable() {
  FKeyTableBuilt = false;
  if (FKeyItems) FKeyItems->Clear();
  FKeyEntries.clear();
  FNullKeyRecords.clear();
  FPartners.clear();
  FPartner = FPartnersEnd = nullptr;
}

// Reads the relation once into pairs of key and record number. With the keys 5, 3, null, 5 in
// records 1 to 4, FKeyEntries becomes (3,2), (5,1), (5,4) and FNullKeyRecords holds 3. Null keys
// are kept apart because no number can stand for them. The accessor is left at the end of the
// relation, so Reset moves it back afterwards.
void TQdbQueryRelationNode::BuildKeyTable() {
  ForgetKeyTable();
  if (FKeyItems) {
    FKeyItems->Build(*FAccessor);
    FKeyTableBuilt = true;
    return;
  }
  TQdbRelation& relation = FAccessor->Relation();
  FAccessor->SetAccess(TQdbAccessor::kRecordNoAccess, false);
  for (TQdbEngineResult step = FAccessor->First(); !step.Is(TQdbEngineCode::RecordNotFound); step = FAccessor->Next()) {
    if (step.Failed()) RaiseEngineResult(FAccessor->Services(), step);
    TQdbConstRecordBytes record;
    if (const TQdbEngineResult read = FAccessor->ReadRecordBytes(record); read.Failed())
      RaiseEngineResult(FAccessor->Services(), read);
    int32_t key = 0;
    if (relation.GetInt32(record, FKeyTable->ToColumn, key))
      FKeyEntries.emplace_back(key, FAccessor->RecordNo());
    else
      FNullKeyRecords.push_back(FAccessor->RecordNo());
  }
  // Read in record order, the keys of a table filled in key order come sorted already.
  if (!std::is_sorted(FKeyEntries.begin(), FKeyEntries.end())) std::sort(FKeyEntries.begin(), FKeyEntries.end());
  FKeyTableBuilt = true;
}

// Delivers the next record of the list that Reset prepared, from a key table, a copied key or a
// sorted range. A record that is no longer found is passed over, as the list holds bare numbers
// taken earlier; any other failure is raised. Two null pointers make an empty list.
bool TQdbQueryRelationNode::NextPartner() {
  while (FPartner != FPartnersEnd) {
    const int32_t recordNo = *FPartner++;
    const TQdbEngineResult moved = FAccessor->GotoRecord(recordNo);
    if (moved.Succeeded()) {
      FRowNo = recordNo;
      return true;
    }
    if (!moved.Is(TQdbEngineCode::RecordNotFound))
      RaiseEngineResult(FAccessor->Services(), moved);
  }
  return false;
}

// Makes the range follow the current record of another relation. The remembered index choice is
// dropped, because DefineLinks looks the index up again at every plan reset and there is no older
// choice to compare with.
void TQdbQueryRelationNode::DefineLink(int16_t IndexNo, TQdbRltnIdx LinkRltnIdx,
                                       const TQdbSortDef& LinkIndexDef) {
  FIndexNo = IndexNo;
  FChosenIndex.Forget();
  FLinkRltnIdx = LinkRltnIdx;
  FLinkIndexDef = LinkIndexDef.CloneSortDef();
  ++FRangeGeneration;
}

// The copy works on the same accessor, so running the original and the copy in turn moves one
// shared current record. Index, fixed range items, direction and link are taken over; bound
// expressions, key tables, full-text results and a fixed record are not.
std::unique_ptr<TQdbQueryExecNode> TQdbQueryRelationNode::CloneNode(TQdbQueryExecPlan& Plan) const {
  auto copy = std::make_unique<TQdbQueryRelationNode>(Plan, *FCatalog, *FAccessor);
  copy->SetFilter(FIndexNo, FFirstIndexInfo, FLastIndexInfo);
  copy->FReverse = FReverse;
  copy->FLinkRltnIdx = FLinkRltnIdx;
  copy->FLinkIndexDef = CopyOf(FLinkIndexDef.get());
  return copy;
}

// The index is taken from the accessor's present access and not from FIndexNo, so the text can
// differ before and after a Reset.
std::u16string TQdbQueryRelationNode::GetExpressionText() const {
  TQdbRelation& relation = FAccessor->Relation();
  std::u16string text = relation.GetName();
  if (FAccessor->AccessType() == tatIndex)
    text += u"(" + relation.GetIndexSpecification(FAccessor->CurrentIndexNo(), true, false, 0, false) + u")";
  return text;
}

// A visitor that returns true ends the walk through the tree, and the true is passed up. Callers
// use this both to search for a relation and to report that one of them failed a test.
bool TQdbQueryRelationNode::ForEachRelation(
    const std::function<bool(TQdbQueryRelationNode&)>& Visit) {
  return Visit(*this);
}

// The position is the number of relations entered before this one. Cuts are compared with it, so
// the order of the leaves from left to right is also the nesting of the loops, outermost first.
int TQdbQueryRelationNode::AssignPositions(std::vector<TQdbRltnIdx>& Order) {
  FRltnVectorIdx = int(Order.size());
  Order.push_back(RltnIdx());
  return FRltnVectorIdx;
}

// A relation that stands on no record adds 0, so a joined row has a key of constant length even
// where an outer join left one side without a partner.
void TQdbQueryRelationNode::RowKey(std::vector<int32_t>& Key) const {
  Key.push_back(FAccessor->RecordNo() > 0 ? FAccessor->RecordNo() : 0);
}

// Negative index numbers stand for access without an index, such as kRecordNumbers, kBookmarks and
// kNotSet, and there is nothing to open for them.
bool TQdbQueryRelationNode::IndexOpens() const {
  if (FIndexNo < 0) return true;
  TQdbRelation& relation = FAccessor->Relation();
  return relation.GetIndexFile(FIndexNo) != nullptr && relation.CheckIndexOpen(FIndexNo, true);
}

// Puts the node before its first row. The ways of reading are tried in a fixed order: the second
// phase of an outer join, a key table, the records of one copied key, and last the accessor's own
// walk of an index or of the records. As the right operand of a join this runs for every new left
// row, which is why it avoids switching the access when it can.
void TQdbQueryRelationNode::Reset() {
  FAccessor->ToBoT();
  StartWalk(false);
  // The rows without a partner may lie anywhere in the relation, so the second phase reads it by
  // record number with no range. FindNext then leaves out the visited ones.
  if (BrowseMode() == qbmOuter) {
    FAccessor->SetAccess(TQdbAccessor::kRecordNoAccess, false);
    return;
  }
  // The table is built at the first reset of a plan run and used by the later ones; what changes
  // from one outer row to the next is just the list of partners.
  if (HasKeyTable()) {
    if (!FKeyTableBuilt) BuildKeyTable();
    FindPartners();
    FPartner = FPartners.data();
    FPartnersEnd = FPartners.data() + FPartners.size();
    FAccessor->SetAccess(TQdbAccessor::kRecordNoAccess, false);
    FAccessor->ToBoT();
    return;
  }
  // The result can be handed over once per SetFulltextResult. Later resets find the pointer empty
  // and rely on what the accessor holds already.
  if (FFulltextResult) {
    FFulltextHanded = FFulltextResult.get();
    FAccessor->AddFullTextResult(std::move(FFulltextResult));
  }
  // Already on the index (a reset for the next outer row): only the range goes, unless the
  // range of the bounds replaces it.
  const bool boundsRange = FLinkRltnIdx <= 0 && !FBounds.Expressions.empty() && FIndexNo >= 0;
  if (boundsRange && TakeKeyRecords()) return;
  if (FIndexNo >= 0 && FAccessor->AccessType() == tatIndex && FAccessor->CurrentIndexNo() == uint8_t(FIndexNo) &&
      FAccessor->Reverse() == FReverse) {
    if (!boundsRange) FAccessor->ClearRange();
  } else if (FIndexNo >= 0)
    FAccessor->SetAccess(FIndexNo, FReverse);
  else if (FIndexNo == kRecordNumbers)
    FAccessor->SetAccess(TQdbAccessor::kRecordNoAccess, false);
  else if (FIndexNo == kBookmarks)
    FAccessor->SetAccess(TQdbAccessor::kBookmarkAccess, false);
  const bool fixedRange = !FFirstIndexInfo.empty() || !FLastIndexInfo.empty();
  if (FLinkRltnIdx > 0 && FIndexNo >= 0)
    SetLinkRange();
  else if (boundsRange)
    SetExpressionRange();
  else if (fixedRange)
    FAccessor->SetRange(FFirstIndexInfo, FLastIndexInfo);
  FAccessor->ToBoT();
  // Comes after the range is set and the accessor stands before it, because collecting the records
  // walks exactly that range.
  TakeRangeInRecordOrder(FLinkRltnIdx <= 0 && FIndexNo >= 0 && (boundsRange || fixedRange));
}

// Forgets what was known of the last walk. With SingleKey the range is known beforehand to be one
// exact key of a unique index, as LookUpKey has checked, and the end after its one item needs no
// further index step.
void TQdbQueryRelationNode::StartWalk(bool SingleKey) {
  FRowNo = 0;
  FBoundsKnown = SingleKey;
  FBoundsExact = SingleKey;
  FSingleItem = SingleKey;
  FInRecordOrder = false;
  FKeyRecords = false;
}

void TQdbQueryRelationNode::TakeRangeInRecordOrder(bool RangeSet) {
  // Only a range the node walks once by itself: a link's range moves with the outer row, a
  // single item or a pinned record gains nothing, a full-text result or an outer join's marks
  // go by the accessor's own walk.
  if (!FRecordOrderWanted || !RangeSet || FSingleItem || FFixedRecNo > 0 || FFulltextHanded != nullptr ||
      BrowseMode() != qbmNormal || FAccessor->AccessType() != tatIndex)
    return;
  // The walk reads the index items only: a record is read when a row needs it.
  FPartners.clear();
  // Collects through FindNext, so FInRecordOrder must still be false here: once it is set, rows
  // come from the list. A range whose items name the records 9, 2, 5 is then delivered as 2, 5, 9,
  // which reads the records in the order of their numbers instead of jumping about.
  AppendRangeRecords(FPartners);
  std::sort(FPartners.begin(), FPartners.end());
  FPartner = FPartners.data();
  FPartnersEnd = FPartners.data() + FPartners.size();
  FAccessor->SetAccess(TQdbAccessor::kRecordNoAccess, false);
  FAccessor->ToBoT();
  FInRecordOrder = true;
}

// Fills FPartners with the records that match the current outer row. An outer relation that stands
// on no record leaves the list empty, so its row finds no partner.
void TQdbQueryRelationNode::FindPartners() {
  FPartners.clear();
  if (FKeyItems) {
    std::vector<TQdbDataValue> starts, ends;
    CalculateRangeValues(*FRangeView, FKeyItems->Def(), FBounds, starts, ends, nullptr);
    FKeyItems->KeyItem(starts, 1, FKeyItemFirst);
    // A range of one key: its two ends differ in the record number alone.
    if (ends.empty()) {
      FKeyItemLast = FKeyItemFirst;
      // Index items of equal keys are told apart by their record number. The start item carries 1
      // and the end item kIndexRangeEndRecNo, so the pair takes in the items of all records with
      // this key.
      SetDateiVerweis(FKeyItemLast, kIndexRangeEndRecNo);
      FKeyItems->RecordsOfKey(FKeyItemFirst, FKeyItemLast, FPartners);
    } else {
      FKeyItems->KeyItem(ends, kIndexRangeEndRecNo, FKeyItemLast);
      FKeyItems->RecordsBetween(FKeyItemFirst, FKeyItemLast, FPartners);
    }
    return;
  }
  // The records of the key's current value, or of a null key.
  TQdbAccessor& from = *FKeyTable->From;
  TQdbConstRecordBytes record;
  int32_t key = 0;
  if (from.RecordNo() < 1 || from.ReadRecordBytes(record).Failed() || FKeyTable->FromField > from.Relation().GetColumnCount())
    return;
  if (!from.Relation().GetInt32(record, FKeyTable->FromField, key)) {
    FPartners = FNullKeyRecords;
    return;
  }
  // The comparison looks at the key alone, so the INT32_MIN in the probe has no effect. For key 5
  // in the entries (3,2), (5,1), (5,4) the range holds the last two, and records 1 and 4 are
  // appended in that order.
  auto [first, last] = std::equal_range(FKeyEntries.begin(), FKeyEntries.end(), std::pair{key, INT32_MIN},
                                        [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto at = first; at != last; ++at) FPartners.push_back(at->second);
}

// Builds the first and last index item that match the link relation's current record. Values are
// put into an empty record of this relation level by level, and both items are computed from that
// record. Levels the link does not give are opened to their full span.
void TQdbQueryRelationNode::SetLinkRange() {
  TQdbRelation& relation = FAccessor->Relation();
  TQdbAccessor* link = Plan().GetAccessor(FLinkRltnIdx);
  if (link == nullptr || !relation.CheckIndexOpen(FIndexNo, true)) throw Exception(u"Could not open indexes.");
  const TQdbSortDef& indexDef = *relation.GetIndexFile(FIndexNo)->IndexDef();
  TQdbRelation& linkRelation = link->Relation();
  const TQdbConstRecordBytes linkRecord = link->RecordPtr();
  std::vector<uint8_t> record(size_t(relation.GetRecordSize()), 0);
  relation.InitRecord(record, false);
  // The link's levels take the link relation's values; a value that does not fit the key
  // column gives the row no partner (an empty range), and so does a null key, as in the
  // foreign-key rules: a record without a key value is linked to no record.
  int given = 0;
  bool fits = !linkRelation.IsSortInfoNull(linkRecord, *FLinkIndexDef);
  for (; fits && given < FLinkIndexDef->LevelCount() && given < indexDef.LevelCount(); ++given) {
    const int16_t from = FLinkIndexDef->Level(given).ColumnNo;
    const TQdbDataType* type = TQdbDataType::GetVariableType(linkRelation.GetColumnDef(from)->DataType);
    TQdbDataValue value;
    linkRelation.GetValue(linkRecord, from, value, type);
    if (relation.PutValue(record, indexDef.Level(given).ColumnNo, value, type).Failed()) {
      fits = false;
      // The range is going to be turned round to make it empty, and for that its two ends must
      // differ in their keys. From the second level on the values are therefore replaced by the
      // extremes, even those that had been copied.
      given = std::min(given, 1);
      break;
    }
  }
  // The levels after the link run from their lowest to their highest key.
  auto complete = [&](bool Lower) {
    for (int i = given; i < indexDef.LevelCount(); ++i) {
      const TQdbSortItem& level = indexDef.Level(i);
      const TQdbDataType* type = relation.GetColumnDef(level.ColumnNo)->DataType;
      TQdbDataValue value;
      // On a descending level the key that sorts lowest is the column's highest value. Lower on an
      // ascending level takes the minimum, Lower on a descending one the maximum, and for the
      // upper end it is the other way round.
      if (Lower != level.Descending) type->GetMinimum(value);
      else type->GetMaximum(value);
      relation.PutValue(record, level.ColumnNo, value, type);
    }
  };
  const size_t size = size_t(relation.GetIndexFile(FIndexNo)->IndSize());
  std::vector<uint8_t> first(size, 0), last(size, 0);
  complete(true);
  relation.CalcIndexInfo(record, indexDef, 1, first);
  // Overwrites the same levels that the call for the lower end filled, so one record serves for
  // both items. The record numbers 1 and kIndexRangeEndRecNo take in the duplicates at either end.
  complete(false);
  relation.CalcIndexInfo(record, indexDef, kIndexRangeEndRecNo, last);
  // With its ends exchanged the range starts above its end and holds no item, so the outer row
  // finds no partner.
  if (!fits) std::swap(first, last);
  if (FAccessor->AccessType() == tatIndex && FAccessor->CurrentIndexNo() == uint8_t(FIndexNo))
    FAccessor->SetRange(first, last);
}

// Sets the range for the current outer row or parameters. The quick way copies whole numbers
// straight into a key; when that is not possible or a value is missing, the bound expressions are
// calculated. The flags set on either way tell RangeProves whether rows of this range still need
// their condition tested.
void TQdbQueryRelationNode::SetExpressionRange() {
  // Copied keys are whole numbers the key columns hold: exact when they are copied at all,
  // into items sized for the index they key, on the path they were copied for.
  if (SetCopiedKeyRange()) {
    FAccessor->SetKeyRange(FRangeFirst);
    FBoundsKnown = true;
    FBoundsExact = true;
    FSingleItem = FKeyCopiesFixUniqueKey;
    return;
  }
  const size_t size = size_t(std::max(FAccessor->IndexInfoSize(), 4));
  // Every byte of both items is written by the range calculation.
  FRangeFirst.resize(size);
  FRangeLast.resize(size);
  const TQdbIndexRangeFacts facts = CalculateIndexRange(*FRangeSql, *FRangeView, FIndexNo, FBounds, FRangeFirst, FRangeLast);
  FAccessor->SetRange(FRangeFirst, FRangeLast);
  // The facts describe the calculated items. They say something about the rows only if the
  // accessor really walks this index, so its access is checked as well.
  FBoundsKnown = facts.FixedKnown && FAccessor->AccessType() == tatIndex && FAccessor->CurrentIndexNo() == uint8_t(FIndexNo);
  FBoundsExact = FBoundsKnown && facts.BoundsExact;
  FSingleItem = FBoundsKnown && FixesUniqueKey();
}

// True where the bounds fix all levels of a unique index that is not calculated: such a range is
// taken to hold one item at most, and the walk ends after it. With two index levels and one fixed
// level the answer is false.
bool TQdbQueryRelationNode::FixesUniqueKey() const {
  const TQdbIndexFile* index = FAccessor->Relation().GetIndexFile(FIndexNo);
  const TQdbSortDef* def = index != nullptr ? index->IndexDef() : nullptr;
  return def != nullptr && !def->IsCalculated && index->MustBeUnique() && def->LevelCount() > 0 &&
         FBounds.FixedLevels >= def->LevelCount();
}

namespace {

bool IsInt32Column(int16_t ColumnType) { return ColumnType == ctLongInt || ColumnType == ctRecordId; }

// The parameter whose value a bound expression is, unchanged: a parameter alone, without a
// minus sign, of a 32-bit whole-number type that the expression keeps; else nullptr.
const TQdbSqlVariable* PlainParameter(const TQdbExpression& Bound) {
  // A simple operand consists of one factor, which is what makes the cast below valid. The data
  // types are compared by identity: where the expression gave the value another type, the copied
  // number might not be the key it means.
  if (!Bound.IsSimpleOperand()) return nullptr;
  const auto& factor = static_cast<const TQdbSimpleFactor&>(*Bound.FirstFactor());
  const TQdbSqlVariable* parameter = factor.IsParam() ? factor.Variable() : nullptr;
  if (parameter == nullptr || factor.Sign() == sfsMinus || parameter->DataType() == nullptr ||
      !IsInt32Column(parameter->DataType()->ColumnType()) || factor.DataType() != parameter->DataType() ||
      Bound.DataType() != parameter->DataType())
    return nullptr;
  return parameter;
}

}  // namespace

// Decides whether the whole key can be copied as 32-bit numbers, without calculating expressions.
// The bounds hold two expressions per level, so level i has its start at 2 * i. Every level must
// be fixed, by a plain parameter or by a column of another relation. After a false the list may be
// partly filled; KeyCopiesReady then keeps copying switched off until new bounds arrive.
bool TQdbQueryRelationNode::DecideKeyCopies(const TQdbSortDef& IndexDef) {
  FKeyCopies.clear();
  TQdbRelation& relation = FAccessor->Relation();
  if (IndexDef.IsCalculated || FBounds.FixedLevels < IndexDef.LevelCount() ||
      FBounds.Expressions.size() < size_t(2 * IndexDef.LevelCount()))
    return false;
  for (int i = 0; i < IndexDef.LevelCount(); ++i) {
    const TQdbExpression* bound = FBounds.Expressions[size_t(2 * i)].get();
    const int16_t toColumn = IndexDef.Level(i).ColumnNo;
    if (toColumn < 1 || toColumn > relation.GetColumnCount() || !IsInt32Column(relation.GetDataType(toColumn)))
      return false;
    if (const TQdbSqlVariable* parameter = bound != nullptr ? PlainParameter(*bound) : nullptr) {
      FKeyCopies.push_back(TKeyCopy{nullptr, 0, toColumn, parameter});
      continue;
    }
    if (bound == nullptr || !bound->IsColumnName()) return false;
    const auto& column = static_cast<const TQdbSimpleFactor&>(*bound->FirstFactor());
    auto* view = dynamic_cast<TQdbAccessorView*>(column.Accessor());
    // A column of this same relation has no value yet while its record is still being looked for,
    // so it cannot supply the key.
    if (view == nullptr || view->RltnIdx() == RltnIdx()) return false;
    TQdbRelation& from = view->Accessor().Relation();
    const int16_t fromField = int16_t(column.FieldNo());
    // The expression's value is the column's, and both columns hold the same numbers.
    if (fromField < 1 || fromField > from.GetColumnCount() || bound->DataType() != from.GetColumnDef(fromField)->DataType ||
        !IsInt32Column(from.GetDataType(fromField)))
      return false;
    FKeyCopies.push_back(TKeyCopy{&view->Accessor(), fromField, toColumn});
  }
  return !FKeyCopies.empty();
}

// Folds the column definitions of this relation and of the relations copied from into one number,
// which KeyCopiesReady compares with that of its last check. This works as long as a changed
// definition takes a stamp above the earlier ones.
uint64_t TQdbQueryRelationNode::KeyCopiesColumnsStamp() const {
  uint64_t stamp = FAccessor->Relation().ColumnDefsStamp();
  for (const TKeyCopy& copy : FKeyCopies)
    if (copy.From != nullptr) stamp = std::max(stamp, copy.From->Relation().ColumnDefsStamp());
  return stamp;
}

// Checks the decided copies against the index as it is now, and sizes the buffers for its items.
// It also finds out whether the numbers can be written into the key bytes directly. If a single
// level does not qualify, the images are given up for the whole key and the item is computed from
// a record instead.
bool TQdbQueryRelationNode::KeyCopiesFit(const TQdbIndexFile& Index) {
  TQdbRelation& relation = FAccessor->Relation();
  const TQdbSortDef& def = *Index.IndexDef();
  if (def.IsCalculated || size_t(def.LevelCount()) != FKeyCopies.size()) return false;
  // The items of the index's size, as the accessor on it takes them (every byte is written
  // for each range).
  const size_t itemSize = size_t(std::max(Index.IndSize(), 4));
  FRangeFirst.resize(itemSize);
  // A key of fixed size whose levels each hold their whole column takes the field images of
  // the numbers at fixed places, where the table's level keeps field images in its keys.
  const int16_t level = relation.GetLevel();
  bool images = LevelFeatures(level).KeyFieldImages && !def.IsVarSize;
  FKeyImages.clear();
  // The first level's bytes begin at offset 4, and each level moves the offset on by its size. Two
  // nullable columns of 5 bytes take the places 4 to 8 and 9 to 13, and the item buffer must then
  // have at least 14 bytes.
  size_t offset = 4;
  for (size_t i = 0; i < FKeyCopies.size(); ++i) {
    const TKeyCopy& copy = FKeyCopies[i];
    const TQdbSortItem& item = def.Level(int(i));
    if (item.ColumnNo != copy.ToColumn || !IsInt32Column(relation.GetDataType(copy.ToColumn))) return false;
    std::optional<TNumberField> from;
    if (copy.From != nullptr) {
      TQdbRelation& fromRelation = copy.From->Relation();
      if (copy.FromField > fromRelation.GetColumnCount() || !IsInt32Column(fromRelation.GetDataType(copy.FromField)))
        return false;
      const TQdbColumnDef& column = *fromRelation.GetColumnDef(copy.FromField);
      from = TNumberField::Of(column.Position, column.Size, column.HasNullByte(), fromRelation.GetLevel());
    }
    const TQdbColumnDef& column = *relation.GetColumnDef(copy.ToColumn);
    const std::optional<TNumberField> to = TNumberField::Of(int32_t(offset), column.Size, column.HasNullByte(), level);
    offset += size_t(std::max<int16_t>(item.Size, 0));
    images = images && item.ColumnType == column.GetColumnType() && item.Size == column.Size &&
             offset <= FRangeFirst.size() && to && (copy.From == nullptr || from);
    // Entry i of FKeyImages belongs to copy i. After the first level that does not fit nothing
    // more is added, and the incomplete list is cleared below, so it has either all the levels or
    // none.
    if (images) FKeyImages.push_back(TKeyImage{from.value_or(TNumberField{}), *to});
  }
  if (!images) FKeyImages.clear();
  FKeyCopiesFixUniqueKey = FixesUniqueKey();
  const size_t recordSize = size_t(relation.GetRecordSize());
  // The record is initialised again just when the record size has changed. In between,
  // WriteCopiedKey overwrites the key columns and the other columns do not matter to the key.
  if (FKeyRecord.size() != recordSize) {
    FKeyRecord.assign(recordSize, 0);
    relation.InitRecord(FKeyRecord, false);
  }
  return true;
}

std::optional<TQdbQueryRelationNode::TNumberField> TQdbQueryRelationNode::TNumberField::Of(int32_t Position,
                                                                                          int32_t Size, bool HasNull,
                                                                                          int16_t Level) {
  // The value's bytes, with the indicator before them or after them as the level keeps it.
  if (Position < 0 || Size < (HasNull ? 5 : 4)) return std::nullopt;
  // A nullable number at position 10 has 5 bytes. With a leading indicator byte 10 is the
  // indicator and the value starts at 11; otherwise the value starts at 10 and the indicator is
  // byte 14. The end is 15 both times. Without an indicator the size may be 4, and the indicator
  // place is not used.
  const bool leading = HasNull && LevelFeatures(Level).LeadingNullIndicator;
  const size_t at = size_t(Position);
  const size_t end = at + size_t(Size);
  return TNumberField{leading ? at + 1 : at, leading ? at : end - 1, end, HasNull};
}

// A record that ends before the field counts as having no number, the same as one whose indicator
// byte is 0. The caller then falls back to the expressions.
bool TQdbQueryRelationNode::TNumberField::Read(TQdbConstRecordBytes Record, int32_t& Number) const {
  if (Record.size() < End || (HasNull && Record[Indicator] == 0)) return false;
  Number = TvnMemory::ReadInt32(Record, Value);
  return true;
}

// Marks the value as present: a null source has already stopped WriteCopiedKey before anything is
// written for that level.
void TQdbQueryRelationNode::TNumberField::Write(std::span<uint8_t> Item, int32_t Number) const {
  TvnMemory::WriteInt32(Item, Value, Number);
  if (HasNull) Item[Indicator] = 1;
}

// The order of the tests matters. The accessor must already be on the index the key is made for,
// and KeyCopiesReady must have sized the buffers and checked the columns before WriteCopiedKey
// writes into them.
bool TQdbQueryRelationNode::SetCopiedKeyRange() {
  return FAccessor->AccessType() == tatIndex && FAccessor->CurrentIndexNo() == uint8_t(FIndexNo) && KeyCopiesReady() &&
         WriteCopiedKey();
}

// FKeyCopying has three states: below 0 not yet decided for these bounds, 0 not possible, 1
// decided. The decision is made once per set of bounds, while the fit to the index is checked
// again whenever one of the remembered stamps differs.
bool TQdbQueryRelationNode::KeyCopiesReady() {
  if (FKeyCopying == 0) return false;
  TQdbRelation& relation = FAccessor->Relation();
  const TQdbIndexFile* index = relation.GetIndexFile(FIndexNo);
  const TQdbSortDef* def = index != nullptr ? index->IndexDef() : nullptr;
  if (def == nullptr) return false;
  if (FKeyCopying < 0) {
    FKeyCopiesIndex = nullptr;
    FKeyCopying = DecideKeyCopies(*def) ? 1 : 0;
    if (FKeyCopying == 0) return false;
  }
  // The index or the tables may have been made anew since the decision: checked again for
  // every other index file, definition or index stamp (an index file's stamp is unique among
  // all of them, new with every definition it takes) and after any change of the columns.
  const uint64_t columnsStamp = KeyCopiesColumnsStamp();
  if (index != FKeyCopiesIndex || def != FKeyCopiesDef || index->ChangeStamp() != FKeyCopiesIndexStamp ||
      columnsStamp != FKeyCopiesColumnsStamp) {
    // Forgotten before the check, so that a failed one is repeated at the next call and not
    // mistaken for a passed one.
    FKeyCopiesIndex = nullptr;
    if (!KeyCopiesFit(*index)) return false;
    FKeyCopiesIndex = index;
    FKeyCopiesDef = def;
    FKeyCopiesIndexStamp = index->ChangeStamp();
    FKeyCopiesColumnsStamp = columnsStamp;
    // The layout of the key may have changed, so the next image key must start from a buffer of
    // zeros.
    FKeyImagesInRange = false;
  }
  return true;
}

// Writes the key of the current outer row or parameters into FRangeFirst. A missing or null value
// returns false, and the caller then calculates the bounds by their expressions, which settle what
// a null means.
bool TQdbQueryRelationNode::WriteCopiedKey() {
  TQdbRelation& relation = FAccessor->Relation();
  const bool images = !FKeyImages.empty();
  // The bytes of the key that no level holds stay zero, as the item's computation leaves them.
  if (images && !FKeyImagesInRange) std::fill(FRangeFirst.begin(), FRangeFirst.end(), 0);
  // Stays false until the key is complete. After an early return the buffer may be half written,
  // or be used by the expression range next, and the following image key must then clear it first.
  FKeyImagesInRange = false;
  int32_t value = 0;
  for (size_t i = 0; i < FKeyCopies.size(); ++i) {
    const TKeyCopy& copy = FKeyCopies[i];
    if (copy.Parameter != nullptr) {
      // A parameter without a value or with a null one: the expressions tell what follows.
      const TQdbDataValue& parameter = copy.Parameter->Value();
      const TQdbDataType* type = copy.Parameter->DataType();
      if (type == nullptr || !IsInt32Column(type->ColumnType()) || TQdbDataType::IsEmpty(parameter) ||
          type->IsNull(parameter))
        return false;
      value = int32_t(type->GetInteger(parameter));
    } else {
      TQdbAccessor& from = *copy.From;
      TQdbConstRecordBytes record;
      if (from.RecordNo() < 1 || from.ReadRecordBytes(record).Failed()) return false;
      if (images ? !FKeyImages[i].From.Read(record, value) : !from.Relation().GetInt32(record, copy.FromField, value))
        return false;
    }
    if (images)
      FKeyImages[i].To.Write(FRangeFirst, value);
    else
      relation.SetInt32(FKeyRecord, copy.ToColumn, value, false);
  }
  // A key of one number is made from the number alone where the index's level allows it.
  if (images)
    SetDateiVerweis(FRangeFirst, 1);
  else if (FKeyCopies.size() != 1 || !relation.CalcInt32IndexInfo(*FKeyCopiesDef, value, 1, FRangeFirst))
    relation.CalcIndexInfo(FKeyRecord, *FKeyCopiesDef, 1, FRangeFirst);
  // While image keys follow one another in the same layout, each overwrites the bytes of the one
  // before, and the clearing can be left out.
  FKeyImagesInRange = images;
  return true;
}

// Reads the whole list of records of one key in a single index call instead of stepping through a
// range. If the outer row has the key 42 and records 3 and 17 carry it, both numbers are put into
// FPartners and NextPartner goes to them directly. On false nothing has been delivered and Reset
// goes on in the usual way.
bool TQdbQueryRelationNode::TakeKeyRecords() {
  // Only the plain walk of the range in its order, while no write can move the items, keyed
  // by one column of an outer row. The kind of copies stays as decided until the bounds change:
  // once decided, a key of parameters is turned away before the copies are checked again.
  const auto oneOuterColumn = [&] { return FKeyCopies.size() == 1 && FKeyCopies.front().From != nullptr; };
  // The cheap tests come first, and KeyCopiesReady must precede the second look at the copies,
  // since it is what decides them while FKeyCopying is still negative. WriteCopiedKey stands last
  // because it needs the checked layout and writes the key that is read below.
  if (FReverse || FFixedRecNo > 0 || FFulltextHanded != nullptr || BrowseMode() != qbmNormal ||
      (FKeyCopying > 0 && !oneOuterColumn()) || !FAccessor->IndexSteadyNow() || !KeyCopiesReady() ||
      !oneOuterColumn() || FKeyImages.empty() || !WriteCopiedKey())
    return false;
  // The records are visited by number from here on, so the accessor is taken off the index. For
  // the next outer row it is usually there already and the switch is saved.
  if (FAccessor->AccessType() != tatRecordNo) FAccessor->SetAccess(TQdbAccessor::kRecordNoAccess, false);
  FAccessor->ToBoT();
  FPartners.clear();
  if (const TQdbEngineResult read = FAccessor->AppendKeyRecords(uint8_t(FIndexNo), FRangeFirst, FPartners); read.Failed())
    RaiseEngineResult(FAccessor->Services(), read);
  FPartner = FPartners.data();
  FPartnersEnd = FPartners.data() + FPartners.size();
  FKeyRecords = true;
  FBoundsKnown = true;
  FBoundsExact = true;
  return true;
}

void TQdbQueryRelationNode::ToBot() {
  FAccessor->SetAccess(TQdbAccessor::kRecordNoAccess, false);
  FAccessor->ToBoT();
}

// Running off the end is the ordinary false; any other failure is raised and does not look like
// the end of the rows.
bool TQdbQueryRelationNode::Advance() {
  const TQdbEngineResult result = FAccessor->Next();
  if (result.Succeeded()) return true;
  if (result.Is(TQdbEngineCode::RecordNotFound)) return false;
  RaiseEngineResult(FAccessor->Services(), result);
}

bool TQdbQueryRelationNode::FindNext(int CutRltnPos) {
  // A fixed record is a walk of one row. The second call finds the accessor standing on it already
  // and ends the walk.
  if (FFixedRecNo > 0) {
    if (FAccessor->RecordNo() == FFixedRecNo) return false;
    if (FAccessor->GotoRecord(FFixedRecNo).Failed()) return false;
    FRowNo = FFixedRecNo;
    return true;
  }
  // The last row failed on relations up to position CutRltnPos. If this relation lies further in,
  // its next record could not change that answer, so it gives up and an outer loop moves on. With
  // A, B, C at 0, 1, 2 and a cut of 1, C returns false at once and B advances.
  if (CutRltnPos < FRltnVectorIdx) return false;
  if (DeliversPartners()) return NextPartner();
  // Record number 0 means that the walk has ended; without this test a further step could start it
  // again.
  if (FAccessor->RecordNo() == 0 || EndAfterSingleItem()) return false;
  bool found = Advance();
  if (BrowseMode() == qbmOuter)
    while (found && IsVisited()) found = Advance();
  if (!found) return false;
  FRowNo = FAccessor->RecordNo();
  return true;
}

// Answers a look-up by a complete unique key without a Reset. The return value tells whether this
// way was possible at all, Found whether the record exists. After a false return the caller must
// reset the plan as usual.
bool TQdbQueryRelationNode::LookUpKey(bool& Found) {
  // Where Reset would set the range from the copies of the parameters alone and find the
  // single item by FindNext: the accessor already on the index, the copies decided to be
  // parameters, fitting the index still, with values of their type.
  const bool parameters = FKeyCopying > 0 && std::ranges::all_of(FKeyCopies, [](const TKeyCopy& Copy) {
    return Copy.Parameter != nullptr;
  });
  // FKeyCopiesFixUniqueKey stands last because it is set by the check inside SetCopiedKeyRange, so
  // its value holds for the present index only after that call.
  if (!parameters || FFixedRecNo > 0 || BrowseMode() != qbmNormal || HasKeyTable() || FFulltextResult ||
      FFulltextHanded != nullptr || FLinkRltnIdx > 0 || FIndexNo < 0 || FBounds.Expressions.empty() ||
      FAccessor->Reverse() != FReverse || !SetCopiedKeyRange() || !FKeyCopiesFixUniqueKey)
    return false;
  // Also marks the walk as one of a single item, so the FindNext that follows a hit ends at once.
  StartWalk(true);
  const TQdbEngineResult found = FAccessor->FirstOfKey(FRangeFirst);
  if (found.Failed() && !found.Is(TQdbEngineCode::RecordNotFound)) RaiseEngineResult(FAccessor->Services(), found);
  Found = found.Succeeded();
  if (Found) FRowNo = FAccessor->RecordNo();
  return true;
}

bool TQdbQueryRelationNode::EndAfterSingleItem() {
  // The cases FindNext settles before it looks at the single item stay with it.
  if (!FSingleItem || FRowNo <= 0 || FFixedRecNo > 0 || DeliversPartners() || FAccessor->RecordNo() == 0)
    return false;
  // The range's one item was the last: the accessor ends as a step past it would leave it.
  FAccessor->GotoRecord(0);
  return true;
}

// Lets the accessor leave out records that Test rejects before they become current, and counts
// them in PassedOver. Rows from a list, a fixed record, a single item and the second phase of an
// outer join go through FindNext instead, and come back untested. The caller tests the delivered
// row in either case.
bool TQdbQueryRelationNode::FindNextPassing(TQdbRecordImageTest& Test, int32_t& PassedOver) {
  if (FFixedRecNo > 0 || HasKeyTable() || FInRecordOrder || FKeyRecords || FSingleItem || BrowseMode() == qbmOuter ||
      FAccessor->RecordNo() == 0)
    return FindNext(kNoCutRltnPos);
  const TQdbEngineResult result = FAccessor->NextPassing(Test, PassedOver);
  if (result.Is(TQdbEngineCode::RecordNotFound)) return false;
  if (result.Failed()) RaiseEngineResult(FAccessor->Services(), result);
  FRowNo = FAccessor->RecordNo();
  return true;
}

// True where every reset gives the node another range, following an outer row by a link or by
// bound expressions. Such a right operand is what a join can collect into pairs.
bool TQdbQueryRelationNode::WalksKeyedRange() const {
  return FIndexNo >= 0 && (FLinkRltnIdx > 0 || !FBounds.Expressions.empty()) && !HasKeyTable() && FFixedRecNo <= 0 &&
         !FFulltextResult && FFulltextHanded == nullptr && BrowseMode() == qbmNormal;
}

void TQdbQueryRelationNode::AppendRangeRecords(std::vector<int32_t>& RecNos) {
  FAccessor->SetReadsItemsOnly(true);
  // The scope guard switches the accessor back to reading records even if a step of the walk
  // raises an error.
  const TQdbScopeExit reading([this] { FAccessor->SetReadsItemsOnly(false); });
  while (FindNext(kNoCutRltnPos)) RecNos.push_back(FAccessor->RecordNo());
}

// Puts the relation on a record noted earlier. False means that the record is gone, and the pair
// or row it belonged to is skipped.
bool TQdbQueryRelationNode::PositionOn(int32_t RecNo) {
  if (FAccessor->AccessType() != tatRecordNo) FAccessor->SetAccess(TQdbAccessor::kRecordNoAccess, false);
  const TQdbEngineResult moved = FAccessor->GotoRecord(RecNo);
  if (moved.Succeeded()) {
    FRowNo = RecNo;
    return true;
  }
  if (!moved.Is(TQdbEngineCode::RecordNotFound)) RaiseEngineResult(FAccessor->Services(), moved);
  return false;
}

// ----- TQdbQueryOperatorNode -----

TQdbQueryOperatorNode::TQdbQueryOperatorNode(TQdbQueryExecPlan& Plan,
                                             std::unique_ptr<TQdbQueryExecNode> Left,
                                             TQdbJoinType Operator,
                                             std::unique_ptr<TQdbQueryExecNode> Right)
    : TQdbQueryExecNode(Plan),
      FLeftOperand(std::move(Left)),
      FOperator(Operator),
      FRightOperand(std::move(Right)) {}

TQdbQueryOperatorNode::~TQdbQueryOperatorNode() = default;

// FLeftRltnIdx must lie under the left operand and FRightRltnIdx under the right one, each with
// its own definition: DefineLinks looks up an index for the right side and feeds it from the left.
// The callers exchange the arguments where needed.
void TQdbQueryOperatorNode::SetLinkRelations(TQdbRltnIdx LeftRltnIdx, TQdbRltnIdx RightRltnIdx,
                                             std::unique_ptr<TQdbSortDef> LeftDef,
                                             std::unique_ptr<TQdbSortDef> RightDef) {
  FLeftRltnIdx = LeftRltnIdx;
  FRightRltnIdx = RightRltnIdx;
  FLeftIndexDef = std::move(LeftDef);
  FRightIndexDef = std::move(RightDef);
}

std::unique_ptr<TQdbQueryExecNode> TQdbQueryOperatorNode::CloneNode(TQdbQueryExecPlan& Plan) const {
  auto copy = std::make_unique<TQdbQueryOperatorNode>(Plan, FLeftOperand->CloneNode(Plan), FOperator,
                                                      FRightOperand->CloneNode(Plan));
  copy->SetLinkRelations(FLeftRltnIdx, FRightRltnIdx, CopyOf(FLeftIndexDef.get()),
                         CopyOf(FRightIndexDef.get()));
  return copy;
}

std::u16string TQdbQueryOperatorNode::GetExpressionText() const {
  const char16_t* joint = u"";
  switch (FOperator) {
    case tjtInnerJoin: joint = u"\r\nIJ "; break;
    case tjtLeftOuterJoin: joint = u"\r\nLJ "; break;
    case tjtRightOuterJoin: joint = u"\r\nRJ "; break;
    case tjtFullOuterJoin: joint = u"\r\nFJ "; break;
    default: break;
  }
  return FLeftOperand->GetExpressionText() + joint + FRightOperand->GetExpressionText();
}

// The right operand is not visited once the left one has ended the walk.
bool TQdbQueryOperatorNode::ForEachRelation(
    const std::function<bool(TQdbQueryRelationNode&)>& Visit) {
  return FLeftOperand->ForEachRelation(Visit) || FRightOperand->ForEachRelation(Visit);
}

bool TQdbQueryOperatorNode::Holds(TQdbQueryExecNode& Node, TQdbRltnIdx RltnIdx) {
  return Node.ForEachRelation([RltnIdx](TQdbQueryRelationNode& r) { return r.RltnIdx() == RltnIdx; });
}

// The two relations may be named in either order. A left relation index of 0 means that this join
// has no link, and the question goes on to the operands.
bool TQdbQueryOperatorNode::HasLink(TQdbRltnIdx LeftRltnIdx, TQdbRltnIdx RightRltnIdx) const {
  if (FOperator != tjtCrossJoin && FLeftRltnIdx != 0 &&
      ((FLeftRltnIdx == LeftRltnIdx && FRightRltnIdx == RightRltnIdx) ||
       (FLeftRltnIdx == RightRltnIdx && FRightRltnIdx == LeftRltnIdx)))
    return true;
  return FLeftOperand->HasLink(LeftRltnIdx, RightRltnIdx) ||
         FRightOperand->HasLink(LeftRltnIdx, RightRltnIdx);
}

// The operands are asked first, so the link settles on the lowest cross join that has the two
// relations on different sides. A join that has an operator already is not changed.
bool TQdbQueryOperatorNode::SetLink(TQdbJoinType Operator, TQdbRltnIdx LeftRltnIdx,
                                    TQdbRltnIdx RightRltnIdx, const TQdbSortDef& LeftDef,
                                    const TQdbSortDef& RightDef) {
  if (FLeftOperand->SetLink(Operator, LeftRltnIdx, RightRltnIdx, LeftDef, RightDef) ||
      FRightOperand->SetLink(Operator, LeftRltnIdx, RightRltnIdx, LeftDef, RightDef))
    return true;
  if (FOperator != tjtCrossJoin) return false;
  if (Holds(*FLeftOperand, LeftRltnIdx) && Holds(*FRightOperand, RightRltnIdx)) {
    FOperator = Operator;
    SetLinkRelations(LeftRltnIdx, RightRltnIdx, LeftDef.CloneSortDef(), RightDef.CloneSortDef());
    return true;
  }
  if (Holds(*FLeftOperand, RightRltnIdx) && Holds(*FRightOperand, LeftRltnIdx)) {
    // The caller's left relation lies in this join's right operand. A left outer join from A to B,
    // with B on the left side of the tree, therefore becomes a right outer join, which still keeps
    // all rows of A.
    FOperator = Exchanged(Operator);
    SetLinkRelations(RightRltnIdx, LeftRltnIdx, RightDef.CloneSortDef(), LeftDef.CloneSortDef());
    return true;
  }
  return false;
}

// Runs at every plan reset, so a link follows the indexes the relation has at that moment. A join
// without a link, or without levels on its right side, is left to find its rows by the other ways
// of reading.
void TQdbQueryOperatorNode::DefineLinks() {
  FLeftOperand->DefineLinks();
  FRightOperand->DefineLinks();
  if (FOperator == tjtCrossJoin || FRightRltnIdx == 0 || !HasLevels(FRightIndexDef)) return;
  TQdbRelation* relation = Plan().Catalog().GetRelation(FRightRltnIdx);
  if (relation == nullptr) throw Exception(u"Could not create index.");
  TQdbIndexFindOptions options(relation->Services() != nullptr
                                   ? relation->Services()->AutoCreateIndexesOption()
                                   : 0);
  // DefineLink is given no direction, and the value returned in reverse is not passed on, so an
  // index that matches only when read backwards must not be offered.
  options.set(tifoNoReverse);
  bool reverse = false;
  const int16_t indexNo = relation->FindIndex(*FRightIndexDef, options, reverse);
  if (indexNo < 0) throw Exception(u"Could not create index.");
  const TQdbSortDef none(u"");
  const TQdbSortDef& linkDef = FLeftIndexDef ? *FLeftIndexDef : none;
  FRightOperand->ForEachRelation([&](TQdbQueryRelationNode& node) {
    if (node.RltnIdx() != FRightRltnIdx) return false;
    node.DefineLink(indexNo, FLeftRltnIdx, linkDef);
    return true;
  });
}

// A join's position is the last position of its right operand. In ((A, B), C) the relations get 0,
// 1 and 2, the inner join gets 1 and the root 2. TestEarly uses this to see which join first has
// all the columns of a comparison.
int TQdbQueryOperatorNode::AssignPositions(std::vector<TQdbRltnIdx>& Order) {
  FLeftOperand->AssignPositions(Order);
  FRltnVectorIdx = FRightOperand->AssignPositions(Order);
  return FRltnVectorIdx;
}

void TQdbQueryOperatorNode::RowKey(std::vector<int32_t>& Key) const {
  FLeftOperand->RowKey(Key);
  FRightOperand->RowKey(Key);
}

void TQdbQueryOperatorNode::Reset() {
  FRowNo = 0;
  FRightDone = false;
  // The ranges' bounds are set before the plan first runs: the proof holds from then on.
  if (!FCoverDecided) {
    // The cover is worked out once per node and kept for later runs. What it promises for a
    // particular row is still asked of RangeProves.
    FCoverDecided = true;
    FRightRelation = FRightOperand->AsRelation();
    if (FSearchCondition != nullptr && FRightRelation != nullptr)
      FConditionCover = FRightRelation->RangeCovers(*FSearchCondition);
  }
  const bool logRight = FOperator == tjtRightOuterJoin || FOperator == tjtFullOuterJoin;
  // Comes before the right operand is reset. After an earlier run its mode may still be qbmOuter
  // with old marks, and it would then leave out rows of this run.
  FRightOperand->SwitchMode(logRight ? qbmLog : qbmNormal);
  FLeftOperand->Reset();
  FRightOperand->Reset();
  FInRecordOrder = false;
  if (FRecordOrderWanted && TakesRecordOrder()) TakeLeftRows();
}

// Taking the rows out of their order suits inner and cross joins, which have no rows without a
// partner to follow. The left operand must be a single relation because a left row is remembered
// as one record number.
bool TQdbQueryOperatorNode::TakesRecordOrder() {
  const TQdbQueryRelationNode* left = FLeftOperand->AsRelation();
  return (FOperator == tjtInnerJoin || FOperator == tjtCrossJoin) && BrowseMode() == qbmNormal && left != nullptr &&
         left->BrowseMode() == qbmNormal && FRightRelation != nullptr && FRightRelation->WalksKeyedRange();
}

// Walks the left operand once and keeps the numbers of the rows that pass its tests. FLeftProved
// gets one entry for each of them, which FillPairs sets when it has the right range of that row.
void TQdbQueryOperatorNode::TakeLeftRows() {
  TQdbQueryRelationNode& left = *FLeftOperand->AsRelation();
  FLeftRecords.clear();
  while (LeftStep(kNoCutRltnPos))
    if (FLeftTests.empty() || Passes(FLeftTests)) FLeftRecords.push_back(left.Accessor().RecordNo());
  FLeftProved.assign(FLeftRecords.size(), 0);
  FNextLeft = 0;
  FPairs.clear();
  FNextPair = 0;
  FInRecordOrder = true;
}

namespace {

// Sorts Values by their high 32 bits, stably: a counting sort by each of those bytes, the
// lowest first, a byte every value shares passed over.
void SortByHighWord(std::vector<uint64_t>& Values, std::vector<uint64_t>& Scratch) {
  Scratch.resize(Values.size());
  for (int shift = 32; shift < 64; shift += 8) {
    // The count of byte d is kept in slot d + 1, so that after the summing slot d is the first
    // place for that byte. For the bytes 2, 0, 2 slots 0 to 3 become 0, 1, 1, 3: the 0 goes to
    // place 0 and the two 2s to places 1 and 2, in their old order.
    std::array<size_t, 257> starts{};
    for (const uint64_t value : Values) ++starts[((value >> shift) & 0xFF) + 1];
    // One slot holding the count of all values means that they share this byte, and the pass would
    // leave the order as it is.
    if (std::ranges::find(starts, Values.size()) != starts.end()) continue;
    for (size_t digit = 1; digit < starts.size(); ++digit) starts[digit] += starts[digit - 1];
    for (const uint64_t value : Values) Scratch[starts[(value >> shift) & 0xFF]++] = value;
    Values.swap(Scratch);
  }
}

}  // namespace

// Collects the next batch of pairs and sorts them by right record, so that the right relation is
// read in the order of its record numbers within the batch. It goes on over left rows without
// partners, so false means that no left row is left.
bool TQdbQueryOperatorNode::FillPairs() {
  TQdbQueryRelationNode& left = *FLeftOperand->AsRelation();
  FPairs.clear();
  FNextPair = 0;
  // The size is looked at between left rows. The partners of one left row stay together, and a
  // batch can therefore grow beyond kPairBatch.
  while (FNextLeft < FLeftRecords.size() && FPairs.size() < kPairBatch) {
    const size_t leftAt = FNextLeft++;
    if (!left.PositionOn(FLeftRecords[leftAt])) continue;
    // The range of the left row, as the nested loop would read it.
    FRightOperand->Reset();
    // Noted now, while the right relation still has the range of this left row; when the pair is
    // delivered, that range has been replaced. Without an ON condition there is nothing to prove
    // and the row counts as proved.
    FLeftProved[leftAt] = FSearchCondition == nullptr || FRightRelation->RangeProves(FConditionCover);
    FRangeRecords.clear();
    FRightRelation->AppendRangeRecords(FRangeRecords);
    // The right record number goes into the high half and the place of the left row into the low
    // half. Right record 7 with left place 3 sorts before right record 9 with left place 0.
    for (const int32_t right : FRangeRecords) FPairs.push_back(uint64_t(uint32_t(right)) << 32 | leftAt);
  }
  // Ranges of ascending keys over records written in key order come sorted already; the left
  // rows of one right record stay in their order.
  if (!std::is_sorted(FPairs.begin(), FPairs.end())) SortByHighWord(FPairs, FPairsSorting);
  return !FPairs.empty();
}

bool TQdbQueryOperatorNode::NextPair() {
  TQdbQueryRelationNode& left = *FLeftOperand->AsRelation();
  for (;;) {
    if (FNextPair == FPairs.size() && !FillPairs()) return false;
    const uint64_t pair = FPairs[FNextPair++];
    const size_t leftAt = size_t(uint32_t(pair));
    // A record of the pair may be gone since it was collected; the pair is then passed over like a
    // row that is not found.
    if (!left.PositionOn(FLeftRecords[leftAt]) || !FRightRelation->PositionOn(int32_t(pair >> 32))) continue;
    if (!FStepTests.empty() && !Passes(FStepTests)) continue;
    // Past this line FSearchCondition cannot be null, as FillPairs marks every left row as proved
    // when there is none.
    if (FLeftProved[leftAt]) return true;
    TQdbRltnIdxSet deciding{};
    if (FSearchCondition->Evaluate(deciding)) return true;
  }
}

void TQdbQueryOperatorNode::ToBot() {
  FRowNo = 0;
  FRightDone = false;
  FInRecordOrder = false;
  FLeftOperand->ToBot();
  FRightOperand->ToBot();
}

// The comparisons must all hold, and the first that fails ends the test. Which relations decided
// is not handed on: the calling loops step to the next row themselves and need no cut.
bool TQdbQueryOperatorNode::Passes(const std::vector<TQdbBooleanFactor*>& Tests) {
  for (TQdbBooleanFactor* test : Tests) {
    TQdbRltnIdxSet deciding{};
    if (!test->Evaluate(deciding)) return false;
  }
  return true;
}

// Steps the left operand, letting its accessor turn records away by their bytes where the tests
// allow it. The rows that come through still need Passes with FLeftTests, as a record may be kept
// undecided.
bool TQdbQueryOperatorNode::LeftStep(int CutRltnPos) {
  TQdbQueryRelationNode* left = FLeftOperand->AsRelation();
  // FindNextPassing knows no cut. A cut before the left relation's position has to end its walk,
  // so that case goes through FindNext.
  if (left == nullptr || FLeftTests.empty() || CutRltnPos < left->RltnVectorIdx())
    return FLeftOperand->FindNext(CutRltnPos);
  // The tests are bound once per run of the plan, since values they compare with, such as
  // parameters, may differ in the next run.
  if (FLeftImagesRun != Plan().RunNumber()) {
    FLeftImagesRun = Plan().RunNumber();
    FLeftImageTests.clear();
    for (TQdbBooleanFactor* test : FLeftTests) {
      const auto* view = dynamic_cast<TQdbAccessorView*>(test->BindImages());
      // Binding stops at the first comparison that is not on the left relation's own images.
      // Taking a later one would let it reject a record before the earlier one was evaluated.
      if (view == nullptr || &view->Accessor() != &left->Accessor()) break;
      FLeftImageTests.push_back(test);
    }
  }
  if (FLeftImageTests.empty()) return FLeftOperand->FindNext(CutRltnPos);
  TFactorsImageTest test(FLeftImageTests);
  int32_t passedOver = 0;
  return left->FindNextPassing(test, passedOver);
}

// Finds the next right row that goes with the current left row. The cut counts for the first step
// alone, because after it the right operand has moved on from the row the cut was made for.
bool TQdbQueryOperatorNode::InnerStep(int CutRltnPos) {
  for (int cut = CutRltnPos;; cut = kNoCutRltnPos) {
    if (!FRightOperand->FindNext(cut)) return false;
    if (!FStepTests.empty() && FRightOperand->BrowseMode() != qbmOuter && !Passes(FStepTests)) continue;
    // In the second phase of an outer join the rows without a partner are wanted, so the ON
    // condition is not asked.
    if (FRightOperand->BrowseMode() == qbmOuter || FSearchCondition == nullptr) return true;
    if (FRightRelation != nullptr && FRightRelation->RangeProves(FConditionCover)) return true;
    TQdbRltnIdxSet deciding{};
    if (FSearchCondition->Evaluate(deciding)) return true;
  }
}

bool TQdbQueryOperatorNode::FindNext(int CutRltnPos) {
  if (FInRecordOrder) {
    // The pairs are independent of the loop order, so a cut has no meaning here and is ignored;
    // the plan's condition is tested on each delivered pair as usual.
    if (!NextPair()) return false;
    ++FRowNo;
    return true;
  }
  bool found = FindNextRow(CutRltnPos);
  // As the right operand of a right or full outer join in its second phase, only the rows
  // it never delivered before.
  while (found && BrowseMode() == qbmOuter && IsVisited()) found = FindNextRow(CutRltnPos);
  return found;
}

// The nested loop. Take a full outer join with left rows a and b, right rows 1 and 2, and a
// matching 1: the first phase delivers (a, 1) and (b, none) and marks 1 as visited, the second
// delivers (none, 2).
bool TQdbQueryOperatorNode::FindNextRow(int CutRltnPos) {
  bool found;
  if (FRightOperand->BrowseMode() == qbmOuter) {
    found = InnerStep(CutRltnPos);
  } else {
    // A right or full outer join must see every pair that meets the ON condition in its
    // first phase, or a right row with a partner would come back in the second: no cut.
    if (FRightOperand->BrowseMode() == qbmLog) CutRltnPos = kNoCutRltnPos;
    // Goes on with the current left row if there is one and its right rows are not used up.
    // Otherwise the loop below fetches the next left row.
    found = FLeftOperand->RowNo() > 0 && !FRightDone && InnerStep(CutRltnPos);
    for (int cut = CutRltnPos; !found; cut = kNoCutRltnPos) {
      FRightDone = false;
      // Once the left operand moved on, the cut is done with: its next rows are all wanted.
      if (!LeftStep(cut)) break;
      if (!FLeftTests.empty() && !Passes(FLeftTests)) continue;
      // Must follow the step of the left operand: the right range, link or partner list is worked
      // out from the left record that is current now.
      FRightOperand->Reset();
      found = InnerStep(kNoCutRltnPos);
      if (!found && IsOuterFromLeft()) {
        // The left row without a partner; the right relation stands before its first record.
        FRightOperand->Reset();
        // Remembers that this left row is finished. The next call would otherwise walk the freshly
        // reset right operand for it once more.
        FRightDone = true;
        found = true;
      }
    }
  }
  if (found) {
    ++FRowNo;
    // A left row without a partner has just been delivered with the right operand reset, whose row
    // number is 0, and there is no right row to mark.
    if (FRightOperand->BrowseMode() == qbmLog && FRightOperand->RowNo() > 0) FRightOperand->MarkVisited();
    return true;
  }
  if (FRightOperand->BrowseMode() != qbmLog) return false;
  // Every left row is done: the right rows that never had a partner follow, the left side
  // standing before its first record. A cut made for the last left row says nothing about
  // them.
  FRightOperand->SwitchMode(qbmOuter);
  // The left operand must stand on no record here, or the last left row would appear as the
  // partner of the right rows that follow.
  FLeftOperand->ToBot();
  found = InnerStep(kNoCutRltnPos);
  if (found) ++FRowNo;
  return found;
}

// ----- TQdbQueryExecPlan -----

TQdbQueryExecPlan::TQdbQueryExecPlan(TQdbCatalog& Catalog) : FCatalog(&Catalog) {}

TQdbQueryExecPlan::~TQdbQueryExecPlan() = default;

// The copy has a tree of its own but shares the context and, by pointer, the search condition and
// filter, which must outlive both plans. The positions are assigned anew, as CloneNode does not
// carry them.
std::unique_ptr<TQdbQueryExecPlan> TQdbQueryExecPlan::CreateCopy(const TQdbQueryExecPlan& Plan) {
  auto copy = std::make_unique<TQdbQueryExecPlan>(*Plan.FCatalog);
  copy->FContext = Plan.FContext;
  copy->FSearchCondition = Plan.FSearchCondition;
  copy->FFilter = Plan.FFilter;
  copy->FSelectionTokens = Plan.FSelectionTokens;
  copy->FRltnIdxVector = Plan.FRltnIdxVector;
  copy->FRltnCount = Plan.FRltnCount;
  if (Plan.FRelationTree) {
    copy->FRelationTree = Plan.FRelationTree->CloneNode(*copy);
    std::vector<TQdbRltnIdx> order;
    copy->FRelationTree->AssignPositions(order);
  }
  return copy;
}

TQdbRltnIdxSet TQdbQueryExecPlan::RltnIdxSet() const {
  return FContext != nullptr ? FContext->RltnIdxSet() : TQdbRltnIdxSet{};
}

// Drops the old tree and what was decided about it. The search condition and the filter are not
// touched and stay in force for the new tree.
void TQdbQueryExecPlan::BeginBuild(TQdbAccessorSet& Context) {
  FContext = &Context;
  FSingleRelation = nullptr;
  FSearchTestedEarly = false;
  FSearchCover = TQdbRangeCover::None;
  FSearchCoverKnown = false;
  FRelationTree.reset();
  FBuildingStack.clear();
  FRltnIdxVector = {};
  FRltnCount = 0;
}

// Pushes a leaf for a relation the context has opened. A tree is described in postfix order: A, B,
// join, C, join gives ((A, B), C).
void TQdbQueryExecPlan::AddRelation(TQdbRltnIdx RltnIdx) {
  TQdbAccessor* accessor = FContext != nullptr ? FContext->GetAccessor(RltnIdx) : nullptr;
  if (accessor == nullptr) throw Exception(u"Invalid link");
  FBuildingStack.push_back(std::make_unique<TQdbQueryRelationNode>(*this, *FCatalog, *accessor));
}

std::unique_ptr<TQdbQueryExecNode> TQdbQueryExecPlan::Pop() {
  if (FBuildingStack.empty()) throw Exception(u"Invalid link");
  std::unique_ptr<TQdbQueryExecNode> node = std::move(FBuildingStack.back());
  FBuildingStack.pop_back();
  return node;
}

// Joins the two topmost nodes; the one pushed last becomes the right operand. Two relation indexes
// of 0 mean a join without a link.
void TQdbQueryExecPlan::AddOperator(TQdbJoinType JoinType, TQdbRltnIdx LeftRltnIdx,
                                    TQdbRltnIdx RightRltnIdx, const TQdbSortDef* LeftIndexDef,
                                    const TQdbSortDef* RightIndexDef) {
  if (FBuildingStack.size() < 2) throw Exception(u"Invalid link");
  std::unique_ptr<TQdbQueryExecNode> right = Pop();
  std::unique_ptr<TQdbQueryExecNode> left = Pop();
  auto join = std::make_unique<TQdbQueryOperatorNode>(*this, std::move(left), JoinType, std::move(right));
  if (LeftRltnIdx != 0 || RightRltnIdx != 0) {
    auto holds = [](TQdbQueryExecNode& node, TQdbRltnIdx r) {
      return node.ForEachRelation([r](TQdbQueryRelationNode& n) { return n.RltnIdx() == r; });
    };
    // The link may be given in either order, and its definitions are put on the side where their
    // relation lies. JoinType is not exchanged with them, unlike in SetLink: it refers to the two
    // operands as they were pushed.
    if (holds(join->LeftOperand(), LeftRltnIdx) && holds(join->RightOperand(), RightRltnIdx))
      join->SetLinkRelations(LeftRltnIdx, RightRltnIdx, CopyOf(LeftIndexDef), CopyOf(RightIndexDef));
    else if (holds(join->LeftOperand(), RightRltnIdx) && holds(join->RightOperand(), LeftRltnIdx))
      join->SetLinkRelations(RightRltnIdx, LeftRltnIdx, CopyOf(RightIndexDef), CopyOf(LeftIndexDef));
    else
      throw Exception(u"Invalid link");
  }
  FBuildingStack.push_back(std::move(join));
}

void TQdbQueryExecPlan::AddOperator(TQdbJoinType JoinType, TQdbSearchCondition* Condition) {
  AddOperator(JoinType, 0, 0, nullptr, nullptr);
  static_cast<TQdbQueryOperatorNode&>(*FBuildingStack.back()).SetSearchCondition(Condition);
}

// Just one node may remain on the stack; more would be relations that no operator has joined. The
// positions are assigned here, since cuts, early tests and GetAccessor depend on them.
void TQdbQueryExecPlan::EndBuild() {
  if (FBuildingStack.size() != 1) throw Exception(u"Invalid link");
  FRelationTree = Pop();
  FSearchCoverKnown = false;
  // The visitor answers true for a relation whose index does not open, which ends the walk there;
  // hence the negation.
  const bool opens = !FRelationTree->ForEachRelation(
      [](TQdbQueryRelationNode& node) { return !node.IndexOpens(); });
  if (!opens) throw Exception(u"Could not open indexes.");
  std::vector<TQdbRltnIdx> order;
  FRelationTree->AssignPositions(order);
  FRltnIdxVector = {};
  FRltnCount = int(std::min(order.size(), FRltnIdxVector.size()));
  std::copy_n(order.begin(), FRltnCount, FRltnIdxVector.begin());
}

void TQdbQueryExecPlan::InitFromRelation(TQdbAccessorSet& Context, TQdbRltnIdx RltnIdx) {
  BeginBuild(Context);
  AddRelation(RltnIdx);
  EndBuild();
}

namespace {

// The relations a comparison reads, where its operands are columns and constants only;
// false for any other comparison (a derived kind: sub-query, full-text; a bracket, a value
// list, a calculated operand).
bool PlainComparisonRelations(TQdbBooleanFactor& Factor, TQdbRltnIdxSet& Relations) {
  // The exact type is asked for, as a derived comparison evaluates in its own way and may read
  // relations its operands do not show. On false, Relations may be partly filled and must not be
  // used.
  if (typeid(Factor) != typeid(TQdbBooleanFactor) || Factor.IsBracket() || Factor.IsFullText() ||
      Factor.ValueSet() != nullptr || Factor.ExpressionLeft() == nullptr)
    return false;
  for (TQdbExpression* operand : {Factor.ExpressionLeft(), Factor.ExpressionRight(), Factor.ExpressionRightEx()}) {
    if (operand == nullptr || operand->IsConstant()) continue;
    if (!operand->IsColumnName()) return false;
    const auto& column = static_cast<const TQdbSimpleFactor&>(*operand->FirstFactor());
    if (column.Accessor() == nullptr || column.RltnIdx() <= 0) return false;
    RltnIdxSetInclude(Relations, column.RltnIdx());
  }
  return true;
}

}  // namespace

// Hands comparisons of the search condition down to the joins, so that a failing row is dropped
// before further operands are read for it. With inner joins ((A, B), C) a test on A is made on the
// left rows of the lowest join, one of A with B at that join, and one on C at the root. A
// condition that continues in a second search condition is not split up.
void TQdbQueryExecPlan::TestEarly(TQdbSearchCondition& Condition) {
  if (Condition.SearchCondition() != nullptr || !FRelationTree || &Condition != FSearchCondition) return;
  // The left spine from the root down: each join's right operand holds the positions after
  // its left operand's last. Its joins deliver every pair of their operands' rows that the
  // ON condition lets pass, so a row that fails a comparison can be left out where it is
  // made.
  auto filters = [](const TQdbQueryOperatorNode* Join) {
    return Join != nullptr && (Join->Operator() == tjtCrossJoin || Join->Operator() == tjtInnerJoin);
  };
  auto* root = dynamic_cast<TQdbQueryOperatorNode*>(FRelationTree.get());
  // Under a left outer join at the root, comparisons may still be tested on its left operand: a
  // left row that fails them fails with a partner as well as without. Comparisons on its right
  // relation stay with the full condition.
  if (root == nullptr || (!filters(root) && root->Operator() != tjtLeftOuterJoin)) return;
  std::vector<TQdbQueryOperatorNode*> spine;
  if (filters(root)) spine.push_back(root);
  for (auto* join = dynamic_cast<TQdbQueryOperatorNode*>(&root->LeftOperand()); filters(join);
       join = dynamic_cast<TQdbQueryOperatorNode*>(&join->LeftOperand()))
    spine.push_back(join);
  TQdbQueryOperatorNode& lowest = spine.empty() ? *root : *spine.back();
  bool all = true;
  for (TQdbBooleanTerm* term = Condition.BooleanTerm(); term != nullptr; term = term->BooleanTerm()) {
    TQdbBooleanFactor& factor = *term->BooleanFactor();
    TQdbRltnIdxSet relations{};
    int last = -1;
    bool inPlan = PlainComparisonRelations(factor, relations) && !RltnIdxSetIsEmpty(relations);
    for (TQdbRltnIdx r : TQdbRltnIdxMembers(relations)) {
      if (!inPlan) break;
      const int position = GetRltnPos(r);
      inPlan = position >= 0;
      last = std::max(last, position);
    }
    bool tested = false;
    if (inPlan && last <= lowest.LeftOperand().RltnVectorIdx()) {
      lowest.AddLeftTest(factor);
      tested = true;
    }
    // The comparison goes to the join whose right operand brings in the last relation it reads.
    // Lower joins do not have all its columns yet, and higher ones would test it later than
    // needed.
    for (TQdbQueryOperatorNode* join : spine)
      if (inPlan && last <= join->RltnVectorIdx() && last > join->LeftOperand().RltnVectorIdx()) {
        join->AddStepTest(factor);
        tested = true;
        break;
      }
    all = all && tested;
  }
  // FindNext may leave out the search condition just when every comparison has found a place. If
  // one has not, the full condition is evaluated for each row, and the early tests merely thin the
  // rows out.
  FSearchTestedEarly = all && Condition.BooleanTerm() != nullptr;
}

// A relation can stand in the tree more than once, so Fits chooses among its nodes, and the first
// fitting one from the left is taken.
TQdbQueryRelationNode* TQdbQueryExecPlan::FirstRelation(
    TQdbRltnIdx RltnIdx, const std::function<bool(TQdbQueryRelationNode&)>& Fits) {
  TQdbQueryRelationNode* found = nullptr;
  if (FRelationTree)
    FRelationTree->ForEachRelation([&](TQdbQueryRelationNode& node) {
      if (node.RltnIdx() != RltnIdx || !Fits(node)) return false;
      found = &node;
      return true;
    });
  return found;
}

bool TQdbQueryExecPlan::HasLink(TQdbRltnIdx LeftRltnIdx, TQdbRltnIdx RightRltnIdx) const {
  return FRelationTree && FRelationTree->HasLink(LeftRltnIdx, RightRltnIdx);
}

bool TQdbQueryExecPlan::SetLink(TQdbJoinType Operator, TQdbRltnIdx LeftRltnIdx,
                                TQdbRltnIdx RightRltnIdx, const TQdbSortDef& LeftDef,
                                const TQdbSortDef& RightDef) {
  return FRelationTree && FRelationTree->SetLink(Operator, LeftRltnIdx, RightRltnIdx, LeftDef, RightDef);
}

void TQdbQueryExecPlan::SetFixedRecord(TQdbRltnIdx RltnIdx, int32_t RecNo) {
  if (TQdbQueryRelationNode* node = FirstRelation(RltnIdx, [](TQdbQueryRelationNode&) { return true; }))
    node->SetFixedRecord(RecNo);
}

// Looks for a node that has no index yet, so a second call for the same relation reaches its next
// occurrence. False means that there is none left to set.
bool TQdbQueryExecPlan::SetFilter(TQdbRltnIdx RltnIdx, int16_t IndexNo,
                                  std::span<const uint8_t> FirstIndexInfo,
                                  std::span<const uint8_t> LastIndexInfo) {
  TQdbQueryRelationNode* node = FirstRelation(
      RltnIdx, [](TQdbQueryRelationNode& n) { return n.IndexNo() == TQdbQueryRelationNode::kNotSet; });
  if (node == nullptr) return false;
  node->SetFilter(IndexNo, FirstIndexInfo, LastIndexInfo);
  return true;
}

// Replaces an index that was set before, unlike SetFilter and SetIndexOrder, which look for a node
// still without one.
bool TQdbQueryExecPlan::SetIndex(TQdbRltnIdx RltnIdx, int16_t IndexNo) {
  TQdbQueryRelationNode* node =
      FirstRelation(RltnIdx, [](TQdbQueryRelationNode& n) { return !n.HasFulltextResult(); });
  if (node == nullptr) return false;
  node->SetIndex(IndexNo);
  return true;
}

// A key table takes the place of an index, so a node that has an index, a full-text result or
// another key table does not qualify.
bool TQdbQueryExecPlan::SetKeyTable(TQdbRltnIdx RltnIdx, TQdbAccessor& From, int16_t FromField, int16_t ToColumn) {
  TQdbQueryRelationNode* node = FirstRelation(RltnIdx, [](TQdbQueryRelationNode& n) {
    return n.IndexNo() == TQdbQueryRelationNode::kNotSet && !n.HasFulltextResult() && !n.HasKeyTable();
  });
  if (node == nullptr) return false;
  node->SetKeyTable(From, FromField, ToColumn);
  return true;
}

bool TQdbQueryExecPlan::SetKeyItemTable(TQdbRltnIdx RltnIdx, std::unique_ptr<TQdbKeyItemTable> Table,
                                        TQdbIndexBounds& Bounds, TQdbSqlAccessor& View) {
  TQdbQueryRelationNode* node = FirstRelation(RltnIdx, [](TQdbQueryRelationNode& n) {
    return n.IndexNo() == TQdbQueryRelationNode::kNotSet && !n.HasFulltextResult() && !n.HasKeyTable();
  });
  if (node == nullptr) return false;
  node->SetKeyItemTable(std::move(Table), Bounds, View);
  return true;
}

bool TQdbQueryExecPlan::SetIndexOrder(TQdbRltnIdx RltnIdx, int16_t IndexNo, bool Reverse) {
  TQdbQueryRelationNode* node = FirstRelation(RltnIdx, [](TQdbQueryRelationNode& n) {
    return n.IndexNo() == TQdbQueryRelationNode::kNotSet && !n.HasFulltextResult();
  });
  if (node == nullptr) return false;
  node->SetIndex(IndexNo);
  node->SetReverse(Reverse);
  return true;
}

bool TQdbQueryExecPlan::SetIndexRange(TQdbRltnIdx RltnIdx, int16_t IndexNo, TQdbIndexBounds& Bounds,
                                      TQdbSqlEnvironment& Sql, TQdbSqlAccessor& View) {
  TQdbQueryRelationNode* node = FirstRelation(RltnIdx, [](TQdbQueryRelationNode& n) {
    return n.IndexNo() == TQdbQueryRelationNode::kNotSet && !n.HasFulltextResult();
  });
  if (node != nullptr) node->SetIndexRange(IndexNo, Bounds, Sql, View);
  // The caller's bounds are empty afterwards in both cases, whether a node took them or not.
  Bounds = TQdbIndexBounds{};
  return node != nullptr;
}

bool TQdbQueryExecPlan::SetFulltextResult(TQdbRltnIdx RltnIdx,
                                          std::unique_ptr<TQdbFulltextResult> Result) {
  TQdbQueryRelationNode* node =
      FirstRelation(RltnIdx, [](TQdbQueryRelationNode& n) { return !n.HasFulltextResult(); });
  if (node == nullptr) return false;
  node->SetFulltextResult(std::move(Result));
  return true;
}

// Pushes R and then, for each pending relation whose parent is R, that relation's whole subtree
// followed by the join. With the children x and y of R the order is R, x, join, y, join. Relations
// taken by the recursion have another parent than R, so the loop does not take them a second time.
void TQdbQueryExecPlan::AddModelSubtree(TQdbAdlModel& Model, TQdbRltnIdx R, TQdbRltnIdxSet& Pending) {
  AddRelation(R);
  RltnIdxSetExclude(Pending, R);
  for (TQdbRltnIdx x : TQdbRltnIdxMembers(Pending)) {
    if (Model.GetParentRltnIdx(x) != R) continue;
    AddModelSubtree(Model, x, Pending);
    const std::unique_ptr<TQdbSortDef> own = Model.GetOwnLinkIndexVector(x);
    const std::unique_ptr<TQdbSortDef> parent = Model.GetParentLinkIndexVector(x);
    // An outer relation is joined so that a parent record without a matching record in it is still
    // delivered.
    const TQdbJoinType type =
        RltnIdxSetContains(Model.OuterRelations(), x) ? tjtLeftOuterJoin : tjtInnerJoin;
    AddOperator(type, x, R, own.get(), parent.get());
  }
}

void TQdbQueryExecPlan::InitFromAdlModel(TQdbAdlModel& AdlModel, TQplContext& Context,
                                         const TQdbRltnIdxSet& UsedRelations) {
  auto* context = dynamic_cast<TQplEvalContext*>(&Context);
  if (context == nullptr || context->AccessorSet() == nullptr)
    throw EQdbEngine(TQdbEngineCode::FeatureNotSupported,
                     u"plans over a context without relations");
  TQdbAccessorSet& accessors = *context->AccessorSet();
  TQdbRltnIdxSet pending = FCatalog->AllFiles(AdlModel, UsedRelations);
  BeginBuild(accessors);
  const TQdbRltnIdx primary = AdlModel.PrimaryRltnIdx();
  if (primary > 0) AddModelSubtree(AdlModel, primary, pending);
  // Relations that no chain of parents leads to from the primary one are combined by cross joins.
  // Without a primary relation the first of them starts the tree, and the stack then holds one
  // node and needs no operator.
  for (TQdbRltnIdx x : TQdbRltnIdxMembers(pending)) {
    RltnIdxSetExclude(pending, x);
    AddRelation(x);
    if (FBuildingStack.size() > 1) AddOperator(tjtCrossJoin, nullptr);
  }
  EndBuild();
  accessors.SetOrder(FRltnIdxVector);
}

// A relation that the context knows but this plan does not contain gives null. SetLinkRange
// depends on this to notice a link that leads outside the plan.
TQdbAccessor* TQdbQueryExecPlan::GetAccessor(TQdbRltnIdx RltnIdx) {
  if (FContext == nullptr || GetRltnPos(RltnIdx) < 0) return nullptr;
  return FContext->GetAccessor(RltnIdx);
}

bool TQdbQueryExecPlan::IndexesHold() {
  if (!FRelationTree) return true;
  // A plan of one relation (a prepared look-up asks at every execution) without the walk.
  if (TQdbQueryRelationNode* single = FRelationTree->AsRelation()) return single->IndexHolds();
  return !FRelationTree->ForEachRelation([](TQdbQueryRelationNode& node) { return !node.IndexHolds(); });
}

void TQdbQueryExecPlan::Reset() {
  FRowAccessCount = 0;
  // The new number makes the joins bind their image tests again, and clearing FImageFactorKnown
  // does the same for a plan of one relation.
  ++FRunNumber;
  FImageFactorKnown = false;
  if (!FRelationTree) throw Exception(u"Invalid link");
  // One walk over the relations (a prepared statement resets its plan at every execution):
  // each index is tested, each key table goes. An index no longer as the plan chose it would
  // give its range and order to another index: refused rather than read wrongly (a statement
  // builds its plan again before, see IndexesHold).
  const auto prepare = [](TQdbQueryRelationNode& node) {
    node.IndexOpens();
    node.RequireIndexHolds();
    node.ForgetKeyTable();
    return false;
  };
  if (TQdbQueryRelationNode* single = FRelationTree->AsRelation())
    prepare(*single);
  else
    FRelationTree->ForEachRelation(prepare);
  // Comes before the record order is decided, because that decision asks for the relation's index,
  // and for a linked relation the index is set here.
  FRelationTree->DefineLinks();
  if (TQdbQueryRelationNode* single = FRelationTree->AsRelation())
    single->SetRecordOrder(FRowsAsSet && ReadsBeyondIndex(*single));
  else if (auto* join = dynamic_cast<TQdbQueryOperatorNode*>(FRelationTree.get()))
    if (TQdbQueryRelationNode* right = join->RightOperand().AsRelation())
      join->SetRecordOrder(FRowsAsSet && ReadsBeyondIndex(*right, join->OnCondition()));
  // The wish for record order has to be set by now: the reset itself collects the rows when it
  // applies.
  FRelationTree->Reset();
  // Decided again when the search condition or the relation's range was set since the last
  // decision (the reset has handed a full-text result over by now).
  FSingleRelation = FRelationTree->AsRelation();
  if (FSearchCoverKnown && (FSingleRelation == nullptr || FSingleRelation->RangeGeneration() == FSearchCoverGeneration))
    return;
  FSearchCover = FSearchCondition != nullptr && FSingleRelation != nullptr ? FSingleRelation->RangeCovers(*FSearchCondition)
                                                                           : TQdbRangeCover::None;
  FSearchCoverKnown = true;
  FSearchCoverGeneration = FSingleRelation != nullptr ? FSingleRelation->RangeGeneration() : 0;
}

// The short way for a statement that looks up one record again and again with new parameters. If
// nothing that the last reset decided has changed, the key is looked up directly; otherwise the
// full Reset and FindNext run with the same outcome.
bool TQdbQueryExecPlan::ResetAndFindNext() {
  // The decisions of the last reset hold: the same one relation, its range and the search
  // condition as they were, the range proving the condition, the index as the plan chose it.
  TQdbQueryRelationNode* single = FRelationTree ? FRelationTree->AsRelation() : nullptr;
  bool found = false;
  if (single == nullptr || single != FSingleRelation || !FSearchCoverKnown ||
      single->RangeGeneration() != FSearchCoverGeneration || FSearchCondition == nullptr ||
      FSearchCover == TQdbRangeCover::None || FSearchTestedEarly || !single->IndexHolds() || !single->LookUpKey(found)) {
    Reset();
    return FindNext();
  }
  // The same bookkeeping as in Reset, which this way passes by. The search condition is not
  // evaluated, as the range of the key proves it.
  FRowAccessCount = 0;
  ++FRunNumber;
  FImageFactorKnown = false;
  if (!found) return false;
  ++FRowAccessCount;
  if (FOnNeedOuterReferences) FOnNeedOuterReferences();
  return true;
}

// Delivers the next row that passes. The first step of a call has no cut, since the row delivered
// last was a wanted one; after a failing row the cut is worked out from the relations that decided
// it.
bool TQdbQueryExecPlan::FindNext() {
  if (!FRelationTree) return false;
  if (FSingleRelation != nullptr) return FindNextOfRelation();
  int cut = kNoCutRltnPos;
  for (;;) {
    if (!FRelationTree->FindNext(cut)) return false;
    ++FRowAccessCount;
    if (FOnNeedOuterReferences) FOnNeedOuterReferences();
    TQdbRltnIdxSet deciding{};
    bool passes = true;
    if (FSearchCondition != nullptr &&
        (FSearchTestedEarly || (FSingleRelation != nullptr && FSingleRelation->RangeProves(FSearchCover))))
      passes = true;
    else if (FSearchCondition != nullptr)
      passes = FSearchCondition->Evaluate(deciding);
    else if (FFilter != nullptr)
      passes = FFilter->Evaluate(deciding);
    if (passes) return true;
    // With A, B, C at 0, 1, 2 and a condition that failed on A alone the cut is 0: B and C are
    // left at once, and A moves to its next record.
    cut = LastDecidingPos(deciding);
  }
}

// The same loop for a plan of one relation, without cuts, as there is no inner operand to skip.
// What to test is settled before the loop, because range, condition and filter stay as they are
// during the call.
bool TQdbQueryExecPlan::FindNextOfRelation() {
  TQdbQueryRelationNode& node = *FSingleRelation;
  // What each row is tested by, fixed while the rows of this call are found: a search
  // condition of one comparison is that comparison.
  TQdbSearchCondition* const condition =
      FSearchCondition != nullptr && !FSearchTestedEarly && !node.RangeProves(FSearchCover) ? FSearchCondition : nullptr;
  TQdbBooleanFactor* const factor = condition != nullptr ? condition->SingleFactor() : nullptr;
  TQdbCondition* const filter = FSearchCondition == nullptr ? FFilter : nullptr;
  // The comparison is bound once per run. It is used as an image test just when it reads the
  // accessor that is walked here.
  if (!FImageFactorKnown) {
    FImageFactorKnown = true;
    FImageFactor = nullptr;
    if (factor != nullptr)
      if (const auto* view = dynamic_cast<TQdbAccessorView*>(factor->BindImages());
          view != nullptr && &view->Accessor() == &node.Accessor())
        FImageFactor = factor;
  }
  // A comparison of the relation's own columns turns most records away in the accessor, before
  // they become current; the rest are tested below as every row is.
  std::optional<TFactorsImageTest> test;
  if (factor != nullptr && factor == FImageFactor) test.emplace(std::span(&FImageFactor, 1));
  for (;;) {
    int32_t passedOver = 0;
    const bool found = test ? node.FindNextPassing(*test, passedOver) : node.FindNext(kNoCutRltnPos);
    // Records turned away inside the accessor were looked at too, so they count as accesses even
    // when the walk ends without a row.
    FRowAccessCount += passedOver;
    if (!found) return false;
    ++FRowAccessCount;
    if (FOnNeedOuterReferences) FOnNeedOuterReferences();
    TQdbRltnIdxSet deciding{};
    if (factor != nullptr ? factor->Evaluate(deciding)
        : condition != nullptr ? condition->Evaluate(deciding)
        : filter == nullptr || filter->Evaluate(deciding))
      return true;
  }
}

// Tells whether the rows need the records themselves. If the columns they read are all levels of
// the index, its items are enough and sorting the record numbers gains nothing. A filter that
// stands alone is not looked into and counts as reading the records.
bool TQdbQueryExecPlan::ReadsBeyondIndex(TQdbQueryRelationNode& Node, TQdbSearchCondition* OnCondition) {
  if (Node.IndexNo() < 0) return false;
  if (FSearchCondition == nullptr && FFilter != nullptr) return true;
  const TQdbIndexFile* index = Node.Accessor().Relation().GetIndexFile(Node.IndexNo());
  const TQdbSortDef* def = index != nullptr ? index->IndexDef() : nullptr;
  // The columns of the relation's records that the rows read.
  class TColumns final : public TQdbSyntaxNodeVisitor {
  public:
    TColumns(const TQdbAccessor& Accessor, const TQdbSortDef* Def) : FAccessor(Accessor), FDef(Def) {}
    bool PerformOperation(TQdbSyntaxNode& Node) override {
      const TQdbSimpleFactor* factor = Node.AsSimpleFactor();
      if (factor == nullptr || factor->Type() != sftColumn) return true;
      const auto* view = dynamic_cast<const TQdbAccessorView*>(factor->Accessor());
      if (view != nullptr && &view->Accessor() == &FAccessor && !InIndex(factor->FieldNo())) Beyond = true;
      return true;
    }
    bool Beyond = false;

  private:
    // The key of a calculated index is not taken to hold plain column values, so its columns count
    // as lying outside the index, as they do when there is no definition at all.
    bool InIndex(int FieldNo) const { return FDef != nullptr && !FDef->IsCalculated && FDef->HasLevelOn(FieldNo); }
    const TQdbAccessor& FAccessor;
    const TQdbSortDef* FDef;
  } columns(Node.Accessor(), def);
  for (TQdbExpression* reader : FSetReaders) reader->TraverseDepthFirst(columns);
  if (FSearchCondition != nullptr) FSearchCondition->TraverseDepthFirst(columns);
  if (OnCondition != nullptr) OnCondition->TraverseDepthFirst(columns);
  return columns.Beyond;
}

int TQdbQueryExecPlan::LastDecidingPos(const TQdbRltnIdxSet& Deciding) const {
  // Only the plan's own positions: the rest of the vector is unused (zero, not ended).
  for (int i = FRltnCount - 1; i >= 0; --i)
    if (RltnIdxSetContains(Deciding, FRltnIdxVector[size_t(i)])) return i;
  // A condition that no relation decided cannot be changed by an inner step, so the outermost
  // relation is the one to move on.
  return 0;
}

// Looks among the plan's own positions and answers -1 for a relation that is not part of it, which
// TestEarly and GetAccessor check for.
int TQdbQueryExecPlan::GetRltnPos(TQdbRltnIdx RltnIdx) const {
  for (int i = 0; i < FRltnCount; ++i)
    if (FRltnIdxVector[size_t(i)] == RltnIdx) return i;
  return -1;
}

// Index counts the accessors of the context, not the positions of this plan, so it is no
// counterpart to GetRltnPos.
TQdbRltnIdx TQdbQueryExecPlan::GetRltnIdx(int Index) const {
  TQdbAccessor* accessor = FContext != nullptr ? FContext->GetAccessorAt(Index) : nullptr;
  return accessor != nullptr ? accessor->RltnIdx() : TQdbRltnIdx(0);
}

std::u16string TQdbQueryExecPlan::GetExpressionText() const {
  return FRelationTree ? FRelationTree->GetExpressionText() : std::u16string();
}
