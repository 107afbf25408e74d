/*
 * Hands out statement handles over a fixed array of slots, where a slot counts as taken exactly
 * while its Statement pointer is set. Add fills the lowest free slot, Get, SessionOf and Remove
 * test a handle through Entry, and Remove and RemoveSession empty slots again. The SessionHdl left
 * in an emptied slot does no harm, because its readers check the pointer first and Add overwrites
 * it.
 */
#include "engine/catalog/api/QdbStatementList.h"

#include <mutex>

#include "engine/foundation/expressions/QdbLanguageServices.h"
#include "engine/storage/sessions/QdbSession.h"

int16_t TQdbStatementList::Add(int16_t SessionHdl, const std::function<std::unique_ptr<TQdbStatement>()>& Make) {
  std::lock_guard lock(FLock);
  for (size_t slot = 0; slot < FEntries.size(); ++slot) {
    TEntry& entry = FEntries[slot];
    if (entry.Statement) continue;
    // The slot is written only after Make has returned, so a null statement leaves it free and
    // answers 0, just as a full list does.
    std::unique_ptr<TQdbStatement> statement = Make();
    if (!statement) return 0;
    entry.Statement = std::move(statement);
    entry.SessionHdl = SessionHdl;
    return int16_t(slot + 1);
  }
  return 0;
}

// Takes no lock itself: callers hold FLock already.
const TQdbStatementList::TEntry* TQdbStatementList::Entry(int16_t StmtHdl) const {
  if (StmtHdl < 1 || StmtHdl > kMaxStatements) return nullptr;
  const TEntry& entry = FEntries[size_t(StmtHdl - 1)];
  return entry.Statement ? &entry : nullptr;
}

TQdbStatement* TQdbStatementList::Get(int16_t StmtHdl) const {
  std::lock_guard lock(FLock);
  const TEntry* entry = Entry(StmtHdl);
  return entry ? entry->Statement.get() : nullptr;
}

int16_t TQdbStatementList::SessionOf(int16_t StmtHdl) const {
  std::lock_guard lock(FLock);
  const TEntry* entry = Entry(StmtHdl);
  return entry ? entry->SessionHdl : int16_t(0);
}

bool TQdbStatementList::Remove(int16_t StmtHdl) {
  // Declared outside the locked block, so the statement's destructor runs after FLock is released.
  std::unique_ptr<TQdbStatement> statement;
  {
    std::lock_guard lock(FLock);
    if (Entry(StmtHdl) == nullptr) return false;
    statement = std::move(FEntries[size_t(StmtHdl - 1)].Statement);
  }
  return true;
}

void TQdbStatementList::RemoveSession(int16_t SessionHdl) {
  std::lock_guard lock(FLock);
  for (TEntry& entry : FEntries)
    if (entry.Statement && entry.SessionHdl == SessionHdl) entry.Statement.reset();
}

TQdbStatementList& StatementList() {
  // Statements work on their sessions' catalogues: the session list is made first so that
  // it is freed after the statements.
  SessionList();
  static TQdbStatementList list;
  return list;
}
