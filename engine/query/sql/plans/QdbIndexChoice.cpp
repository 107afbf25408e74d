/*
 * Remembers an index chosen by number and tells later whether that number still stands for the
 * same order. Note copies the definition and keeps the file's address and stamp. Holds compares
 * address and stamp first, and the definitions only when one of them differs.
 */
#include "engine/query/sql/plans/QdbIndexChoice.h"

#include "engine/foundation/support/EQdbEngine.h"
#include "engine/storage/definitions/QdbSortDef.h"
#include "engine/storage/indexes/QdbIndexFile.h"
#include "engine/storage/relations/QdbRelation.h"

// Defined here because the header only declares TQdbSortDef, and the unique_ptr needs the full
// type to delete it.
TQdbIndexChoice::TQdbIndexChoice() = default;
TQdbIndexChoice::~TQdbIndexChoice() = default;

void TQdbIndexChoice::Note(TQdbRelation& Relation, int16_t IndexNo) {
  Forget();
  // An index not read yet has its definition from its file once it opens.
  const TQdbIndexFile* index = IndexNo >= 0 && Relation.GetIndexFile(IndexNo) != nullptr &&
                                       Relation.CheckIndexOpen(IndexNo, true)
                                   ? Relation.GetIndexFile(IndexNo)
                                   : nullptr;
  if (index == nullptr || index->IndexDef() == nullptr) return;
  FRelation = &Relation;
  FIndexNo = IndexNo;
  FDef = index->IndexDef()->CloneSortDef();
  FHeldIndex = index;
  FHeldStamp = index->ChangeStamp();
}

void TQdbIndexChoice::Forget() {
  FRelation = nullptr;
  FIndexNo = -1;
  FDef.reset();
  FHeldIndex = nullptr;
  FHeldStamp = 0;
}

bool TQdbIndexChoice::Holds() {
  if (!FDef) return true;
  const TQdbIndexFile* index = FRelation->GetIndexFile(FIndexNo);
  if (index == nullptr) return false;
  if (index == FHeldIndex && index->ChangeStamp() == FHeldStamp) return true;
  if (index->IndexDef() == nullptr || !SortDefsEqual(*index->IndexDef(), *FDef)) return false;
  // An index made anew with an equal definition still holds; its address and stamp are taken over
  // so that the next check is quick again.
  FHeldIndex = index;
  FHeldStamp = index->ChangeStamp();
  return true;
}

void TQdbIndexChoice::RequireHolds() {
  if (!Holds())
    throw EQdbEngine(TQdbEngineCode::IndexNotFoundOrInvalid, {FRelation->GetName() + u"." + FDef->Name()});
}
