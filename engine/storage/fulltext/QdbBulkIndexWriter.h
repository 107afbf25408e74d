#pragma once
// Bulk building of indexes, for the dictionary of a relation column's full-text index, which
// is written anew on every build.
//
// TQdbBulkIndexWriter writes items that arrive in key order into an emptied index file
// (InitIndex, DoAddIndex, PufferLeeren, ExitIndex). A B-tree splits a full page in the middle,
// so items inserted in ascending order would leave every page half full. With the tree's
// order o the writer therefore alternates between writing o items straight into the tree
// (Schreiben) and holding the next o on a stack (Speichern); the stack goes into the tree,
// last item first, after each writing phase and at the end, filling the pages the ascending
// items left. A B+-tree's leaves split at the end on ascending inserts: it takes every item
// straight.
//
// TQdbBulkIndexBuild defers the index upkeep of a relation's appends: while it lasts, every
// open index of the relation keeps the items of the appended records
// (TQdbIndexFile::BeginDeferredInsert); Finish writes each index's items, sorted, through
// the writer. An index left unfinished (a failure between) keeps its rebuild flag raised.
#include <cstdint>
#include <vector>

#include "engine/storage/indexes/QdbIndexFile.h"

class TQdbRelation;

class TQdbBulkIndexWriter {
public:
  // Starts on Index, open and empty.
  void InitIndex(TQdbIndexFile& Index);
  // The next item in key order (its used bytes); a failure of the tree raises EQdbEngine.
  void DoAddIndex(TQdbTreeItem Item);
  // The held items into the tree, last first.
  void PufferLeeren();
  // Writes what is held and clears the index's rebuild flag: the index is complete.
  void ExitIndex();

private:
  enum TIndexState { Schreiben, Speichern };
  void Write(TQdbTreeItem Item);

  TQdbIndexFile* FIndex = nullptr;
  // Items per phase; 0: every item straight.
  int32_t FOrdnung = 0;
  int32_t FJ = 0;  // items of the current phase
  TIndexState FIndexState = Schreiben;
  std::vector<std::vector<uint8_t>> FImPuffer;  // the stack
};

class TQdbBulkIndexBuild {
public:
  // Defers the upkeep of every index of Relation that is open or can be opened.
  explicit TQdbBulkIndexBuild(TQdbRelation& Relation);
  // Unless finished: the kept items are dropped, the indexes stay marked for a rebuild.
  ~TQdbBulkIndexBuild();
  TQdbBulkIndexBuild(const TQdbBulkIndexBuild&) = delete;
  TQdbBulkIndexBuild& operator=(const TQdbBulkIndexBuild&) = delete;

  // Writes each index's kept items; EQdbEngine when a tree fails.
  void Finish();

private:
  std::vector<TQdbIndexFile*> FIndexes;
};
