#pragma once
// The journal mode of an open database in a benchmark: durable (every commit synced) or fast
// (nothing synced), so that the engine's side syncs exactly when its peer does.
#include <string>

#include "engine/foundation/files/QdbJournal.h"
#include "engine/foundation/files/QdbPageMan.h"

// Sets the mode of the journal of the database at `location`: false when the database has no
// journal (it is not open).
inline bool SetJournalDurable(const std::u16string& location, bool durable) {
  TQdbPageManager& pages = GetPageManager();
  TvnFileSystem* fileSystem = pages.GetFileSystem(location);
  if (fileSystem == nullptr) return false;
  TQdbJournal* journal = pages.Journal(*fileSystem);
  if (journal != nullptr) journal->SetDurable(durable);
  pages.ReleaseFileSystem(fileSystem);
  return journal != nullptr;
}
