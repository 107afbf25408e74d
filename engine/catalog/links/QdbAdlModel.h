#pragma once
// TQdbAdlModel: the link model of a catalogue. It keeps the session's static links (equate
// joins between two tables, entered as text "Left[columns]=Right[columns]") and computes from
// them and from the link and relation columns of the open tables a tree of relations under a
// primary relation: for each relation reached, its parent and the kind of link to it. Cursors
// that follow master records, SQL and the engine language ask it which index and which key
// definitions connect a relation with its parent.
//
// Link types: ltJoin (reached through a static link; link data: the link's number from 1),
// ltLink (the relation's link column points to its parent; data: the column's field number,
// or 1 for a relation table under its owner), ltBackLink (the parent's link column points to
// the relation; data: that column's field number, or 2 for a relation table's second link).
//
// The tree is recomputed when the primary relation, the outer relations or the static links
// change; in between it may name relations that were closed.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/expressions/QdbCondition.h"
#include "engine/foundation/support/QdbCommon.h"
#include "engine/foundation/support/QdbEngineResult.h"
#include "engine/storage/definitions/QdbSortDef.h"

class TQdbCatalog;
class TQdbRelation;

enum TQdbAdlLinkType : uint8_t { ltNone, ltJoin, ltLink, ltBackLink };

struct TQdbStaticLink {
  bool Pending = false;
  TQdbRltnIdx LeftRltnIdx = 0;
  TQdbRltnIdx RightRltnIdx = 0;
  std::unique_ptr<TQdbSortDef> LeftDef;
  std::unique_ptr<TQdbSortDef> RightDef;
};

class TQdbAdlModel {
public:
  static constexpr int kMaxStaticLinks = 254;

  explicit TQdbAdlModel(TQdbCatalog& Catalog);
  ~TQdbAdlModel();
  TQdbAdlModel(const TQdbAdlModel&) = delete;
  TQdbAdlModel& operator=(const TQdbAdlModel&) = delete;

  TQdbRltnIdx PrimaryRltnIdx() const { return FPrimaryRltnIdx; }
  const TQdbRltnIdxSet& OuterRelations() const { return FShowFiles; }
  const TQdbRltnIdxSet& ActiveRelations() const { return FActiveRelations; }
  int LinkCount() const { return int(FStaticLinks.size()); }

  // Parses and checks a link (NotEnoughMemory when 254 exist, IncompatibleJoinFields for
  // levels that do not pair, the parse's failure; each recorded); without Test it is added
  // and the tree recomputed.
  TQdbEngineResult SetStaticLink(const std::u16string& StaticLink, bool Test);
  // SetStaticLink counting the link as temporary; its failure as an engine result.
  TQdbEngineResult AppendStaticLink(const std::u16string& StaticLink);
  // A temporary link between columns of two open relations given by number: for relations
  // whose names or column names no link text can carry (a relation table "Owner!rel_Column"
  // with its columns "O-Owner" and "R-Table"). TableNotFound for a relation that is not open,
  // NotEnoughMemory when 254 links exist (both recorded).
  TQdbEngineResult AppendStaticLink(TQdbRltnIdx Left, int16_t LeftColumn, TQdbRltnIdx Right, int16_t RightColumn);
  // The number of temporary links now, for ReleaseLinks.
  int MarkStaticLinks() const { return FAppender; }
  // Removes the temporary links appended after the mark M.
  void ReleaseLinks(int M);
  void RemoveTemporaryStaticLinks();
  // Removes every link touching the relation, then recomputes.
  void DeleteStaticLinks(TQdbRltnIdx RltnIdx);
  // Drops, without recomputing, every link one of whose relations is no longer open.
  void DropClosedStaticLinks();
  void ClearStaticLinks();
  // Link Index (from 1); nullptr outside the links.
  const TQdbStaticLink* GetStaticLink(int Index) const;
  // "$Left[description]=$Right[description]" with readable index specifications; empty outside the links.
  std::u16string GetStaticLinkStr(int Index) const;

  // Each recomputes the tree, which cannot fail: relations it cannot place stay out of it.
  void SetPrimaryRltnIdx(TQdbRltnIdx RltnIdx);
  void SetOuterRelations(const TQdbRltnIdxSet& OuterRelations);
  void Recalc();

  TQdbRltnIdx GetParentRltnIdx(TQdbRltnIdx RltnIdx) const;
  TQdbAdlLinkType GetLinkType(TQdbRltnIdx RltnIdx) const;
  int16_t GetLinkData(TQdbRltnIdx RltnIdx) const;
  // The index on the relation's own side of its link to its parent; -1 for none.
  int16_t GetOwnLinkIndexNo(TQdbRltnIdx RltnIdx) const;
  // New sort definitions of the two sides of the link (empty ones without a link).
  std::unique_ptr<TQdbSortDef> GetOwnLinkIndexVector(TQdbRltnIdx RltnIdx) const;
  std::unique_ptr<TQdbSortDef> GetParentLinkIndexVector(TQdbRltnIdx RltnIdx) const;
  // " Child[description]= Parent[description]" when ParentRltnIdx is the relation's parent (else
  // empty); IndexCorrupt (not recorded) when the own link index cannot be opened.
  TQdbEngineResult GetEquateJoinStr(TQdbRltnIdx RltnIdx, TQdbRltnIdx ParentRltnIdx, std::u16string& Text) const;
  // The own or the parent side's index description: success with 1, with 0 when ParentRltnIdx
  // is not the parent, IndexCorrupt as above.
  TQdbEngineResult GetChildIndexDesc(TQdbRltnIdx RltnIdx, TQdbRltnIdx ParentRltnIdx, std::u16string& Text) const;
  TQdbEngineResult GetParentIndexDesc(TQdbRltnIdx RltnIdx, TQdbRltnIdx ParentRltnIdx, std::u16string& Text) const;

private:
  // Checks that the levels of the link's two sides pair (IncompatibleJoinFields naming Text,
  // recorded) and, without Test, adds it and recomputes.
  TQdbEngineResult AddStaticLink(std::unique_ptr<TQdbStaticLink> Link, bool Test, const std::u16string& Text);
  // The result of setting a temporary link (SetStaticLink's or AddStaticLink's), counting it
  // when it was added.
  TQdbEngineResult Appended(TQdbEngineResult Added);
  struct TEntry {
    TQdbRltnIdx Parent = 0;
    TQdbAdlLinkType LinkType = ltNone;
    int16_t LinkData = 0;
  };
  // Recalc's sets: relations still to place (P) and virtual relations still to place (V).
  struct TPlacing {
    TQdbRltnIdxSet P, V;
    bool Done() const { return RltnIdxSetIsEmpty(P); }
  };

  // The entry of a relation; nullptr beyond the model.
  const TEntry* FindEntry(TQdbRltnIdx RltnIdx) const;
  TEntry& Entry(TQdbRltnIdx RltnIdx);
  TQdbRelation* Relation(TQdbRltnIdx RltnIdx) const;
  void Place(TPlacing& Placing, TQdbRltnIdx RltnIdx, TQdbRltnIdx Parent, TQdbAdlLinkType Type,
             int16_t Data);
  void PlaceJoins(TPlacing& Placing);
  // A static link tried with one side as child: it could not be used now, it is done with
  // (placed nothing: no relation left to place, or no index for the child's side), or it
  // placed the child.
  enum TJoinTry { jtFailed, jtDone, jtPlaced };
  TJoinTry TryJoin(TPlacing& Placing, int LinkNo, bool LeftIsChild);
  void FollowRelationColumns(TPlacing& Placing, TQdbRltnIdx RltnIdx);
  void FollowLinkColumns(TPlacing& Placing, TQdbRltnIdx RltnIdx);
  void FollowColumns(TPlacing& Placing, TQdbRltnIdx RltnIdx);
  void PlaceLinkChildren(TPlacing& Placing, int Pass);
  void RemoveLink(size_t At);
  // The definition of a relation's index, opened first; nullptr when it cannot be.
  const TQdbSortDef* IndexDef(TQdbRltnIdx RltnIdx, TQdbIndexNo IndexNo) const;
  // The own and the parent's side of a relation's link.
  std::unique_ptr<TQdbSortDef> LinkSide(TQdbRltnIdx RltnIdx, bool Own) const;
  TQdbEngineResult IndexDesc(TQdbRltnIdx RltnIdx, TQdbRltnIdx ParentRltnIdx, bool Own, std::u16string& Text) const;

  TQdbCatalog& FCatalog;
  TQdbRltnIdx FPrimaryRltnIdx = 0;
  TQdbRltnIdxSet FShowFiles;
  std::vector<std::unique_ptr<TQdbStaticLink>> FStaticLinks;
  int FAppender = 0;
  int FMarker = 0;
  std::vector<TEntry> FModel;  // index 0 unused
  TQdbRltnIdxSet FActiveRelations;
};
