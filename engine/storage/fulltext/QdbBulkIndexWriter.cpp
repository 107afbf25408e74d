/*
 * Collects the index items of appended records and writes them in sorted order once the appends
 * are done. The build object's constructor switches the indexes to deferral; Finish takes each
 * one's items back and runs them through InitIndex, DoAddIndex and ExitIndex. ExitIndex has to
 * close each run, since items may still be held.
 */
#include "engine/storage/fulltext/QdbBulkIndexWriter.h"

#include "engine/foundation/support/EQdbEngine.h"
#include "engine/storage/indexes/QdbBTree.h"
#include "engine/storage/relations/QdbRelation.h"

void TQdbBulkIndexWriter::InitIndex(TQdbIndexFile& Index) {
  FIndex = &Index;
  const auto* tree = dynamic_cast<const TQdbBTree*>(Index.Tree());
  FOrdnung = tree != nullptr ? tree->Order() : 0;
  FJ = 0;
  FIndexState = Schreiben;
  FImPuffer.clear();
}

void TQdbBulkIndexWriter::Write(TQdbTreeItem Item) {
  if (const TQdbEngineResult added = FIndex->Add_Index(Item); added.Failed())
    throw EQdbEngine(added.Failure(), FIndex->Name());
}

void TQdbBulkIndexWriter::DoAddIndex(TQdbTreeItem Item) {
  if (FOrdnung <= 0) return Write(Item);
  if (FIndexState == Schreiben)
    Write(Item);
  else
    FImPuffer.emplace_back(Item.begin(), Item.end());
  if (++FJ < FOrdnung) return;
  FJ = 0;
  // With order 2, items 1 to 6 enter the tree as 1, 2, 5, 6, 4, 3; the first flush finds nothing
  // held.
  if (FIndexState == Schreiben) PufferLeeren();
  FIndexState = FIndexState == Schreiben ? Speichern : Schreiben;
}

void TQdbBulkIndexWriter::PufferLeeren() {
  for (auto item = FImPuffer.rbegin(); item != FImPuffer.rend(); ++item) Write(*item);
  FImPuffer.clear();
}

void TQdbBulkIndexWriter::ExitIndex() {
  PufferLeeren();
  // Comes after the flush: if a write throws, the rebuild flag stays up.
  FIndex->SetNeedsRebuild(false);
  FIndex = nullptr;
}

TQdbBulkIndexBuild::TQdbBulkIndexBuild(TQdbRelation& Relation) {
  for (TQdbIndexNo slot = 0; slot <= Relation.GetLastIndexNo(); ++slot) {
    TQdbIndexFile* index = Relation.GetIndexFile(slot);
    if (index == nullptr || !Relation.CheckIndexOpen(slot, true)) continue;
    index->BeginDeferredInsert();
    FIndexes.push_back(index);
  }
}

TQdbBulkIndexBuild::~TQdbBulkIndexBuild() {
  // If Finish threw, the indexes it had not reached are still deferring.
  for (TQdbIndexFile* index : FIndexes)
    if (index->Deferring()) index->EndDeferredInsert();
}

void TQdbBulkIndexBuild::Finish() {
  TQdbBulkIndexWriter writer;
  for (TQdbIndexFile* index : FIndexes) {
    // Deferral must end first, or Add_Index would keep the items again instead of inserting them.
    const std::vector<std::vector<uint8_t>> items = index->EndDeferredInsert();
    writer.InitIndex(*index);
    for (const std::vector<uint8_t>& item : items) writer.DoAddIndex(item);
    writer.ExitIndex();
  }
}
