#pragma once
// The process-wide list of local statements: a statement handle of the interface is its slot
// number plus 1, from 1 to 255 (handles of 256 and above belong to remote sessions). The list
// owns its statements and remembers the session each belongs to; a freed slot is reused by
// the next statement.
//
// Threads: one critical section guards every slot change and look-up. Using a statement runs
// without it: a statement is used by its session's thread.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "engine/foundation/support/TvnCriticalSection.h"

class TQdbStatement;

class TQdbStatementList {
public:
  static constexpr int16_t kMaxStatements = 255;

  TQdbStatementList() = default;
  TQdbStatementList(const TQdbStatementList&) = delete;
  TQdbStatementList& operator=(const TQdbStatementList&) = delete;

  // Puts the statement Make answers into the first free slot: its handle, or 0 when all 255
  // are taken (Make is not called). An exception of Make leaves the slot free and passes on.
  int16_t Add(int16_t SessionHdl, const std::function<std::unique_ptr<TQdbStatement>()>& Make);
  // The statement of a handle; nullptr for a handle outside 1 to 255 or a free slot.
  TQdbStatement* Get(int16_t StmtHdl) const;
  // The session a statement belongs to; 0 for a handle without a statement.
  int16_t SessionOf(int16_t StmtHdl) const;
  // Frees the statement and empties its slot; false for a handle without a statement.
  bool Remove(int16_t StmtHdl);
  // Frees every statement of a session.
  void RemoveSession(int16_t SessionHdl);

private:
  struct TEntry {
    std::unique_ptr<TQdbStatement> Statement;
    int16_t SessionHdl = 0;
  };
  const TEntry* Entry(int16_t StmtHdl) const;

  mutable TvnCriticalSection FLock;
  std::array<TEntry, kMaxStatements> FEntries;
};

// The process's statement list.
TQdbStatementList& StatementList();
