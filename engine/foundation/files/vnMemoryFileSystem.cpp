/*
 * Keeps each directory entry in two places: its name with a bare pointer in the inherited string
 * list, and the owning pointer in FOwned, matched by address rather than by position.
 */
#include "engine/foundation/files/vnMemoryFileSystem.h"

#include <algorithm>

namespace {

// Created when the program starts, freed when it ends.
const std::unique_ptr<TvnMemoryFileImpl> gStore = std::make_unique<TvnMemoryFileImpl>();

}  // namespace

TvnMemoryFileImpl& MemoryFileStore() { return *gStore; }

TvnMemoryDirectory::~TvnMemoryDirectory() { Clear(); }

int TvnMemoryDirectory::AddEntry(const std::u16string& Name, std::unique_ptr<TObject> Entry) {
  if (IndexOf(Name) >= 0) return -1;
  const int index = Add(Name);
  PutObject(index, Entry.get());
  FOwned.push_back(std::move(Entry));
  return index;
}

TObject* TvnMemoryDirectory::FindEntry(std::u16string_view Name) const {
  const int index = IndexOf(Name);
  return index < 0 ? nullptr : Objects(index);
}

void TvnMemoryDirectory::Delete(int index) {
  // Read first, because once the list entry is gone the index no longer leads to the object FOwned
  // must free.
  TObject* entry = Objects(index);
  TStringList::Delete(index);
  std::erase_if(FOwned, [entry](const std::unique_ptr<TObject>& owned) { return owned.get() == entry; });
}

void TvnMemoryDirectory::Clear() {
  TStringList::Clear();
  FOwned.clear();
}
