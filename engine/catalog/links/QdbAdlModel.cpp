/*
 * Arranges a catalogue's relations as a tree below a primary relation and tells by which index or
 * column each child hangs on its parent. Recalc rebuilds the whole tree: static links and link
 * columns move relations from the candidates of a TPlacing into FActiveRelations, and a relation
 * once placed stays where it is. FModel holds the outcome by relation index, and the queries turn
 * it into index numbers, sort definitions or text. Joins are stored as positions in FStaticLinks,
 * so the tree matches a changed list only after Recalc.
 */
#include "engine/catalog/links/QdbAdlModel.h"

#include <algorithm>

#include "engine/catalog/database/QdbCatalog.h"
#include "engine/foundation/values/QdbColumnTypes.h"
#include "engine/storage/sessions/QdbServices.h"
#include "platform/rtl/Format.h"

namespace {

TQdbIndexFindOptions CreateNoReverse() {
  TQdbIndexFindOptions options;
  options.set(tifoCreate);
  options.set(tifoNoReverse);
  return options;
}

// Column numbers run from 1. The cast is unchecked, so ColumnType must be one whose definitions
// are TQdbAdlColumnDef objects, as the callers' ctLink and ctRelation.
template <class Visit>
void ForEachColumnOfType(TQdbRelation& Relation, int16_t ColumnType, Visit visit) {
  for (int16_t n = 1; n <= Relation.GetColumnCount(); ++n)
    if (Relation.GetDataType(n) == ColumnType)
      visit(n, static_cast<TQdbAdlColumnDef&>(*Relation.GetColumnDef(n)));
}

}  // namespace

TQdbAdlModel::TQdbAdlModel(TQdbCatalog& Catalog) : FCatalog(Catalog) {}

TQdbAdlModel::~TQdbAdlModel() = default;

TQdbRelation* TQdbAdlModel::Relation(TQdbRltnIdx RltnIdx) const { return FCatalog.GetRelation(RltnIdx); }

const TQdbAdlModel::TEntry* TQdbAdlModel::FindEntry(TQdbRltnIdx RltnIdx) const {
  // Index 0 is refused although FModel has a slot for it, because a Parent of 0 means that the
  // relation has none.
  return RltnIdx >= 1 && size_t(RltnIdx) < FModel.size() ? &FModel[size_t(RltnIdx)] : nullptr;
}

TQdbAdlModel::TEntry& TQdbAdlModel::Entry(TQdbRltnIdx RltnIdx) {
  if (size_t(RltnIdx) >= FModel.size()) FModel.resize(size_t(RltnIdx) + 1);
  return FModel[size_t(RltnIdx)];
}

// ----- static links -----

TQdbEngineResult TQdbAdlModel::SetStaticLink(const std::u16string& StaticLink, bool Test) {
  if (LinkCount() >= kMaxStaticLinks) return FCatalog.Services().RecordFailure(TQdbEngineCode::NotEnoughMemory, {});
  auto link = std::make_unique<TQdbStaticLink>();
  link->Pending = true;
  if (const TQdbEngineResult parsed =
          FCatalog.ParseLink(StaticLink, link->LeftRltnIdx, link->RightRltnIdx, link->LeftDef, link->RightDef);
      parsed.Failed())
    return parsed;
  return AddStaticLink(std::move(link), Test, StaticLink);
}

TQdbEngineResult TQdbAdlModel::AddStaticLink(std::unique_ptr<TQdbStaticLink> Link, bool Test,
                                             const std::u16string& Text) {
  // Both sides need the same number of levels, and each pair of types is tested both ways, because
  // TryJoin may later make either side the child.
  bool pairs = Link->LeftDef->LevelCount() == Link->RightDef->LevelCount();
  for (int i = 0; pairs && i < Link->LeftDef->LevelCount(); ++i) {
    const int16_t left = Link->LeftDef->Level(i).ColumnType;
    const int16_t right = Link->RightDef->Level(i).ColumnType;
    pairs = TQdbRelation::ColumnTypesCompatible(left, right) &&
            TQdbRelation::ColumnTypesCompatible(right, left);
  }
  if (!pairs) return FCatalog.Services().RecordFailure(TQdbEngineCode::IncompatibleJoinFields, {Text});
  if (Test) return TQdbEngineResult::Success();
  FStaticLinks.push_back(std::move(Link));
  Recalc();
  return TQdbEngineResult::Success();
}

TQdbEngineResult TQdbAdlModel::AppendStaticLink(TQdbRltnIdx Left, int16_t LeftColumn, TQdbRltnIdx Right,
                                                int16_t RightColumn) {
  if (LinkCount() >= kMaxStaticLinks) return FCatalog.Services().RecordFailure(TQdbEngineCode::NotEnoughMemory, {});
  TQdbRelation* left = Relation(Left);
  TQdbRelation* right = Relation(Right);
  if (left == nullptr || right == nullptr)
    return FCatalog.Services().RecordFailure(TQdbEngineCode::TableNotFound,
                                             {Format(u"#%d", {int32_t(left ? Right : Left)})});
  auto link = std::make_unique<TQdbStaticLink>();
  link->Pending = true;
  link->LeftRltnIdx = Left;
  link->RightRltnIdx = Right;
  // An index description of digits names a column by its number.
  for (auto [relation, column, def] : {std::tuple{left, LeftColumn, &link->LeftDef},
                                       std::tuple{right, RightColumn, &link->RightDef}})
    if (const TQdbEngineResult made = relation->CalcIndexDefinition(Format(u"%d", {int32_t(column)}), false, *def);
        made.Failed())
      return made;
  const std::u16string text = TQdbCatalog::ComposeLink(left->StdName(), right->StdName(),
                                                      left->GetFieldName(LeftColumn), right->GetFieldName(RightColumn));
  return Appended(AddStaticLink(std::move(link), false, text));
}

TQdbEngineResult TQdbAdlModel::AppendStaticLink(const std::u16string& StaticLink) {
  return Appended(SetStaticLink(StaticLink, false));
}

// FAppender counts the appended links so that they can be taken off again; a refused link must not
// count, or a later release would pop one too many.
TQdbEngineResult TQdbAdlModel::Appended(TQdbEngineResult Added) {
  if (Added.Succeeded()) ++FAppender;
  return Added;
}

void TQdbAdlModel::RemoveTemporaryStaticLinks() {
  while (FMarker < FAppender && !FStaticLinks.empty()) {
    FStaticLinks.pop_back();
    --FAppender;
  }
}

// Takes links off the end until M appended ones remain: with FAppender at 3, ReleaseLinks(1) pops
// two. This relies on the appended links standing last in the list. The tree is not recalculated
// here.
void TQdbAdlModel::ReleaseLinks(int M) {
  FMarker = M;
  RemoveTemporaryStaticLinks();
  FMarker = 0;
}

void TQdbAdlModel::ClearStaticLinks() {
  RemoveTemporaryStaticLinks();
  FStaticLinks.clear();
  FAppender = 0;
}

// Later links move down one place, link 3 becoming link 2, while ltJoin entries in FModel hold the
// old numbers until Recalc runs.
void TQdbAdlModel::RemoveLink(size_t At) {
  FStaticLinks.erase(FStaticLinks.begin() + std::ptrdiff_t(At));
}

void TQdbAdlModel::DeleteStaticLinks(TQdbRltnIdx RltnIdx) {
  for (size_t i = FStaticLinks.size(); i-- > 0;)
    if (FStaticLinks[i]->LeftRltnIdx == RltnIdx || FStaticLinks[i]->RightRltnIdx == RltnIdx) RemoveLink(i);
  // Without a primary relation and static links Recalc places nothing: a model that holds no
  // placement stays so, only sized to the slots. Every relation a statement closes comes here.
  const bool unplaced = FPrimaryRltnIdx == 0 && FStaticLinks.empty() && RltnIdxSetIsEmpty(FActiveRelations) &&
                        std::all_of(FModel.begin(), FModel.end(),
                                    [](const TEntry& entry) { return entry.Parent == 0 && entry.LinkType == ltNone; });
  if (unplaced)
    FModel.resize(size_t(FCatalog.MaxRltnIdx()) + 1);
  else
    Recalc();
}

void TQdbAdlModel::DropClosedStaticLinks() {
  for (size_t i = 0; i < FStaticLinks.size();) {
    const TQdbStaticLink& link = *FStaticLinks[i];
    if (FCatalog.IsValidRltnIdx(link.LeftRltnIdx) && FCatalog.IsValidRltnIdx(link.RightRltnIdx)) {
      ++i;
      continue;
    }
    RemoveLink(i);
    if (FAppender > 0) --FAppender;
  }
}

const TQdbStaticLink* TQdbAdlModel::GetStaticLink(int Index) const {
  return Index >= 1 && Index <= LinkCount() ? FStaticLinks[size_t(Index - 1)].get() : nullptr;
}

std::u16string TQdbAdlModel::GetStaticLinkStr(int Index) const {
  const TQdbStaticLink* link = GetStaticLink(Index);
  TQdbRelation* left = link ? Relation(link->LeftRltnIdx) : nullptr;
  TQdbRelation* right = link ? Relation(link->RightRltnIdx) : nullptr;
  if (left == nullptr || right == nullptr) return {};
  return Format(u"$%s[%s]=$%s[%s]",
                {left->StdName(), left->CalcIndexSpecification(*link->LeftDef, true, false, 0, false),
                 right->StdName(), right->CalcIndexSpecification(*link->RightDef, true, false, 0, false)});
}

// ----- the tree -----

void TQdbAdlModel::SetPrimaryRltnIdx(TQdbRltnIdx RltnIdx) {
  FPrimaryRltnIdx = RltnIdx;
  Recalc();
}

void TQdbAdlModel::SetOuterRelations(const TQdbRltnIdxSet& OuterRelations) {
  // Recalc adds parents to this set and takes none out; assigning it anew drops those added
  // before.
  FShowFiles = OuterRelations;
  Recalc();
}

// Leaving Placing.P keeps a relation from being placed twice and ends the recursion over columns
// that link in a circle; entering FActiveRelations lets it be the parent in further joins.
void TQdbAdlModel::Place(TPlacing& Placing, TQdbRltnIdx RltnIdx, TQdbRltnIdx Parent,
                         TQdbAdlLinkType Type, int16_t Data) {
  Entry(RltnIdx) = TEntry{Parent, Type, Data};
  RltnIdxSetExclude(Placing.P, RltnIdx);
  RltnIdxSetInclude(FActiveRelations, RltnIdx);
}

// Tries a link in one direction, which needs a child still to be placed and a parent already in
// the tree. jtFailed leaves the link pending for the other direction or a later pass; jtDone uses
// it up without placing anything.
TQdbAdlModel::TJoinTry TQdbAdlModel::TryJoin(TPlacing& Placing, int LinkNo, bool LeftIsChild) {
  TQdbStaticLink& link = *FStaticLinks[size_t(LinkNo - 1)];
  if (Placing.Done()) {
    link.Pending = false;
    return jtDone;
  }
  const TQdbRltnIdx child = LeftIsChild ? link.LeftRltnIdx : link.RightRltnIdx;
  const TQdbRltnIdx parent = LeftIsChild ? link.RightRltnIdx : link.LeftRltnIdx;
  if (!RltnIdxSetContains(Placing.P, child) || !RltnIdxSetContains(FActiveRelations, parent)) return jtFailed;
  link.Pending = false;
  bool reverse = false;
  const TQdbSortDef& childDef = LeftIsChild ? *link.LeftDef : *link.RightDef;
  // The join needs an index for the child's side; without one the link is spent, and the child
  // waits for another way into the tree.
  if (Relation(child)->FindIndex(childDef, CreateNoReverse(), reverse) < 0) return jtDone;
  Place(Placing, child, parent, ltJoin, int16_t(LinkNo));
  return jtPlaced;
}

// Goes over the pending links from the last to the first until a pass places nothing. With primary
// A, link 1 joining A to B and link 2 joining B to C, the first pass finds neither side of link 2
// active and then places B; the second places C. A pass follows only one that placed a relation,
// so the number of occupied relations is limit enough.
void TQdbAdlModel::PlaceJoins(TPlacing& Placing) {
  const int occupied = RltnIdxSetCount(FCatalog.LegalFiles());
  bool placed = true;
  for (int pass = 0; pass < std::max(occupied, 1) && placed && !Placing.Done(); ++pass) {
    placed = false;
    for (int n = LinkCount(); n >= 1 && !Placing.Done(); --n) {
      const TQdbStaticLink& link = *FStaticLinks[size_t(n - 1)];
      if (!link.Pending || RltnIdxSetContains(Placing.V, link.LeftRltnIdx) ||
          RltnIdxSetContains(Placing.V, link.RightRltnIdx))
        continue;
      TJoinTry result = TryJoin(Placing, n, true);
      if (result == jtFailed) result = TryJoin(Placing, n, false);
      placed = placed || result == jtPlaced;
    }
  }
}

void TQdbAdlModel::FollowColumns(TPlacing& Placing, TQdbRltnIdx RltnIdx) {
  if (Placing.Done()) return;
  FollowRelationColumns(Placing, RltnIdx);
  if (!Placing.Done()) FollowLinkColumns(Placing, RltnIdx);
}

// A ctRelation column hangs two relations in a row: its table below RltnIdx by the table's column
// 1, and the related relation below the table by column 2. For relation 1 with table 5 and related
// 3, entry 5 becomes {1, ltLink, 1} and entry 3 {5, ltBackLink, 2}. Both must still be unplaced,
// or the column is passed over.
void TQdbAdlModel::FollowRelationColumns(TPlacing& Placing, TQdbRltnIdx RltnIdx) {
  TQdbRelation* relation = Relation(RltnIdx);
  if (relation == nullptr || !relation->HasLinkField) return;
  std::vector<TQdbRltnIdx> remembered;
  ForEachColumnOfType(*relation, ctRelation, [&](int16_t, TQdbAdlColumnDef& column) {
    const TQdbRltnIdx table = column.LinkedRltnIdx, related = column.RelatedRltnIdx;
    if (Placing.Done() || table == 0 || related == 0 || !RltnIdxSetContains(Placing.P, table) ||
        !RltnIdxSetContains(Placing.P, related))
      return;
    Place(Placing, related, table, ltBackLink, 2);
    Place(Placing, table, RltnIdx, ltLink, 1);
    remembered.push_back(related);
  });
  // Descends only after all these columns were tried, so a relation they reach directly is not
  // taken first by a deeper one.
  for (auto it = remembered.rbegin(); it != remembered.rend() && !Placing.Done(); ++it)
    FollowColumns(Placing, *it);
}

void TQdbAdlModel::FollowLinkColumns(TPlacing& Placing, TQdbRltnIdx RltnIdx) {
  TQdbRelation* relation = Relation(RltnIdx);
  if (relation == nullptr || !relation->HasLinkField) return;
  std::vector<TQdbRltnIdx> remembered;
  ForEachColumnOfType(*relation, ctLink, [&](int16_t fieldNo, TQdbAdlColumnDef& column) {
    if (Placing.Done() || !RltnIdxSetContains(Placing.P, column.LinkedRltnIdx)) return;
    // Here the column lies in the parent, so the child gets ltBackLink and its entry keeps the
    // parent's column number.
    Place(Placing, column.LinkedRltnIdx, RltnIdx, ltBackLink, fieldNo);
    remembered.push_back(column.LinkedRltnIdx);
  });
  for (auto it = remembered.rbegin(); it != remembered.rend() && !Placing.Done(); ++it)
    FollowColumns(Placing, *it);
}

// Hangs remaining relations below the one their own link column names: pass 0 accepts only the
// primary relation, pass 1 any active one. Running pass 0 first puts a relation that links to both
// below the primary. The loop repeats because each placement can make a new parent available.
void TQdbAdlModel::PlaceLinkChildren(TPlacing& Placing, int Pass) {
  for (bool placed = true; placed && !Placing.Done();) {
    placed = false;
    for (TQdbRltnIdx r : TQdbRltnIdxMembers(Placing.P)) {
      if (Placing.Done()) break;
      TQdbRelation* relation = Relation(r);
      if (relation == nullptr || !relation->HasLinkField || FCatalog.IsVirtualRltnIdx(r)) continue;
      ForEachColumnOfType(*relation, ctLink, [&](int16_t fieldNo, TQdbAdlColumnDef& column) {
        const TQdbRltnIdx linked = column.LinkedRltnIdx;
        const bool target = linked == FPrimaryRltnIdx ||
                            (Pass == 1 && RltnIdxSetContains(FActiveRelations, linked));
        // The relation is tested again for each column, since an earlier column, or the
        // FollowColumns call it led to, may have placed it already.
        if ((column.Options & kColumnUniqueIdInfo) != 0 || !target || Entry(r).Parent != 0 ||
            column.LinkIndexNo < 0 || column.LinkIndexNo >= 128 || !RltnIdxSetContains(Placing.P, r))
          return;
        Place(Placing, r, linked, ltLink, fieldNo);
        placed = true;
        FollowColumns(Placing, r);
      });
    }
  }
}

// The order of the steps decides which way into the tree wins. Joins between non-virtual relations
// come first, then columns followed from the primary, then joins with virtual relations, then
// relations whose own columns link into the tree, and at last joins that these made possible.
void TQdbAdlModel::Recalc() {
  TPlacing placing;
  FActiveRelations = TQdbRltnIdxSet{};
  FModel.resize(size_t(FCatalog.MaxRltnIdx()) + 1);
  // LinkData is not reset, so it means something only where LinkType is not ltNone.
  for (TEntry& entry : FModel) {
    entry.Parent = 0;
    entry.LinkType = ltNone;
  }
  for (TQdbRltnIdx i : FCatalog.Occupied())
    if (i != FPrimaryRltnIdx && FCatalog.IsActiveRltnIdx(i))
      RltnIdxSetInclude(FCatalog.IsVirtualRltnIdx(i) ? placing.V : placing.P, i);
  if (FPrimaryRltnIdx > 0) RltnIdxSetInclude(FActiveRelations, FPrimaryRltnIdx);
  for (auto& link : FStaticLinks) link->Pending = true;
  PlaceJoins(placing);
  TQdbRelation* primary = Relation(FPrimaryRltnIdx);
  // Without a primary relation, or with a virtual one, the tree ends with the joins made so far:
  // relations in V stay unplaced and FShowFiles is not extended.
  if (primary == nullptr || FCatalog.IsVirtualRltnIdx(FPrimaryRltnIdx)) return;
  if (primary->IsRelFile) {
    FollowLinkColumns(placing, FPrimaryRltnIdx);
    if (!placing.Done()) FollowRelationColumns(placing, FPrimaryRltnIdx);
  } else {
    FollowColumns(placing, FPrimaryRltnIdx);
  }
  RltnIdxSetUnion(placing.P, placing.V);
  placing.V = TQdbRltnIdxSet{};
  PlaceJoins(placing);
  PlaceLinkChildren(placing, 0);
  PlaceLinkChildren(placing, 1);
  PlaceJoins(placing);
  // Closes the outer set upwards: if 3 hangs on 2 and 2 on 1, the set {3} becomes {1, 2, 3}. It
  // repeats because an added parent may itself have a parent outside the set.
  for (bool changed = true; changed;) {
    changed = false;
    for (TQdbRltnIdx a : TQdbRltnIdxMembers(FShowFiles)) {
      const TEntry* entry = FindEntry(a);
      if (entry && entry->Parent != 0 && !RltnIdxSetContains(FShowFiles, entry->Parent)) {
        RltnIdxSetInclude(FShowFiles, entry->Parent);
        changed = true;
      }
    }
  }
}

TQdbRltnIdx TQdbAdlModel::GetParentRltnIdx(TQdbRltnIdx RltnIdx) const {
  const TEntry* entry = FindEntry(RltnIdx);
  return entry ? entry->Parent : 0;
}

TQdbAdlLinkType TQdbAdlModel::GetLinkType(TQdbRltnIdx RltnIdx) const {
  const TEntry* entry = FindEntry(RltnIdx);
  return entry ? entry->LinkType : ltNone;
}

// What the number means follows from the link type: the static link's number for ltJoin, a column
// of the relation itself for ltLink, and a column of its parent for ltBackLink.
int16_t TQdbAdlModel::GetLinkData(TQdbRltnIdx RltnIdx) const {
  const TEntry* entry = FindEntry(RltnIdx);
  return entry ? entry->LinkData : 0;
}

// ----- link-index queries -----

const TQdbSortDef* TQdbAdlModel::IndexDef(TQdbRltnIdx RltnIdx, TQdbIndexNo IndexNo) const {
  TQdbRelation* relation = Relation(RltnIdx);
  if (relation == nullptr || !relation->CheckIndexOpen(IndexNo, true)) return nullptr;
  return relation->GetIndexFile(IndexNo)->IndexDef();
}

int16_t TQdbAdlModel::GetOwnLinkIndexNo(TQdbRltnIdx RltnIdx) const {
  TQdbRelation* relation = Relation(RltnIdx);
  if (relation == nullptr) return -1;
  switch (GetLinkType(RltnIdx)) {
    case ltJoin: {
      const TQdbStaticLink* link = GetStaticLink(GetLinkData(RltnIdx));
      if (link == nullptr) return -1;
      const TQdbSortDef& own = link->LeftRltnIdx == RltnIdx ? *link->LeftDef : *link->RightDef;
      bool reverse = false;
      return relation->FindIndex(own, CreateNoReverse(), reverse);
    }
    case ltLink:
      return static_cast<TQdbAdlColumnDef&>(*relation->GetColumnDef(GetLinkData(RltnIdx))).LinkIndexNo;
    case ltBackLink:
      // The own side is the record-number-by-id index, which the number names.
      return relation->InrIndexNo();
    default:
      return -1;
  }
}

// Gives a copy that the caller owns, and not null: with no link, or an index that does not open,
// the result is a definition to which no level was added.
std::unique_ptr<TQdbSortDef> TQdbAdlModel::LinkSide(TQdbRltnIdx RltnIdx, bool Own) const {
  const TQdbRltnIdx parent = GetParentRltnIdx(RltnIdx);
  TQdbRelation* relation = Relation(RltnIdx);
  const TQdbSortDef* def = nullptr;
  switch (relation ? GetLinkType(RltnIdx) : ltNone) {
    case ltJoin:
      if (const TQdbStaticLink* link = GetStaticLink(GetLinkData(RltnIdx))) {
        const bool ownIsLeft = link->LeftRltnIdx == RltnIdx;
        // Equal flags pick the left side: a child on the right asking for its parent's side
        // compares false with false and gets the left one.
        def = Own == ownIsLeft ? link->LeftDef.get() : link->RightDef.get();
      }
      break;
    case ltLink:
      def = Own ? IndexDef(RltnIdx, GetOwnLinkIndexNo(RltnIdx))
                : (Relation(parent) ? IndexDef(parent, Relation(parent)->InrIndexNo()) : nullptr);
      break;
    case ltBackLink:
      if (Own) {
        def = IndexDef(RltnIdx, relation->InrIndexNo());
      } else if (TQdbRelation* parentRelation = Relation(parent)) {
        const TQdbColumnDef& column = *parentRelation->GetColumnDef(GetLinkData(RltnIdx));
        // The parent's side is a plain column here and not an index, so a one-level definition is
        // made for it; its size is worked out once the level is in.
        auto back = std::make_unique<TQdbSortDef>(u"ParentBackLinkSortDef");
        back->AddLevel(TQdbSortItem{uint8_t(column.GetColumnType()), GetLinkData(RltnIdx), column.Size, false});
        back->FSize = CalcIndexItemSize(*back, parentRelation->GetLevel());
        return back;
      }
      break;
    default:
      break;
  }
  if (def) return def->CloneSortDef();
  return std::make_unique<TQdbSortDef>(Own ? u"OwnLinkSortDef" : u"ParentLinkSortDef");
}

std::unique_ptr<TQdbSortDef> TQdbAdlModel::GetOwnLinkIndexVector(TQdbRltnIdx RltnIdx) const {
  return LinkSide(RltnIdx, true);
}

std::unique_ptr<TQdbSortDef> TQdbAdlModel::GetParentLinkIndexVector(TQdbRltnIdx RltnIdx) const {
  return LinkSide(RltnIdx, false);
}

// Value 0 with empty text means that ParentRltnIdx is not the parent, and 1 that the text is
// filled. The relation's own index must open even when the parent's side is asked for, or the call
// fails.
TQdbEngineResult TQdbAdlModel::IndexDesc(TQdbRltnIdx RltnIdx, TQdbRltnIdx ParentRltnIdx, bool Own,
                                         std::u16string& Text) const {
  Text.clear();
  if (ParentRltnIdx == 0 || GetParentRltnIdx(RltnIdx) != ParentRltnIdx) return TQdbEngineResult::Success(0);
  TQdbRelation* relation = Relation(RltnIdx);
  const int16_t own = GetOwnLinkIndexNo(RltnIdx);
  if (relation == nullptr || own < 0 || !relation->CheckIndexOpen(own, true)) return TQdbEngineCode::IndexCorrupt;
  TQdbRelation& side = Own ? *relation : *Relation(ParentRltnIdx);
  Text = side.CalcIndexSpecification(*LinkSide(RltnIdx, Own), true, false, 0, false);
  return TQdbEngineResult::Success(1);
}

TQdbEngineResult TQdbAdlModel::GetChildIndexDesc(TQdbRltnIdx RltnIdx, TQdbRltnIdx ParentRltnIdx,
                                                 std::u16string& Text) const {
  return IndexDesc(RltnIdx, ParentRltnIdx, true, Text);
}

TQdbEngineResult TQdbAdlModel::GetParentIndexDesc(TQdbRltnIdx RltnIdx, TQdbRltnIdx ParentRltnIdx,
                                                  std::u16string& Text) const {
  return IndexDesc(RltnIdx, ParentRltnIdx, false, Text);
}

// For child A and parent B the text has the form " A[x]= B[y]", leading space included. No link
// between them is a success with empty text, so a caller must look at the text too.
TQdbEngineResult TQdbAdlModel::GetEquateJoinStr(TQdbRltnIdx RltnIdx, TQdbRltnIdx ParentRltnIdx,
                                                std::u16string& Text) const {
  std::u16string own, parent;
  const TQdbEngineResult described = IndexDesc(RltnIdx, ParentRltnIdx, true, own);
  Text.clear();
  if (described.Failed()) return described;
  if (described.Value() == 0) return TQdbEngineResult::Success();
  IndexDesc(RltnIdx, ParentRltnIdx, false, parent);
  Text = u" " + Relation(RltnIdx)->StdName() + u"[" + own + u"]= " + Relation(ParentRltnIdx)->StdName() +
         u"[" + parent + u"]";
  return TQdbEngineResult::Success();
}
