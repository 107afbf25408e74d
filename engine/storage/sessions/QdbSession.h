#pragma once
// Sessions and the process-wide session list. Every client of the engine works through a
// session, known to the flat handle interface by a small handle: a session registered in
// slot i of the list has the handle i + 1, from 1 to 100. The local session (a database
// opened in this process) and the remote session (a database on a server) derive from
// TQdbSession.
//
// Every list operation runs under the list's critical section, which is re-entrant for its
// owning thread; a deleted session is uninitialised while the section is held.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/foundation/support/QdbInterfaceResult.h"
#include "engine/foundation/support/TvnCriticalSection.h"

class TQdbSession {
public:
  TQdbSession() = default;
  virtual ~TQdbSession() = default;
  TQdbSession(const TQdbSession&) = delete;
  TQdbSession& operator=(const TQdbSession&) = delete;

  // A database is open.
  virtual bool GetIsOpen() = 0;
  bool IsOpen() { return GetIsOpen(); }
  // Sets the session up under its handle: success (with a remote session's server handle),
  // or the interface's code that creating the session answers.
  virtual TQdbInterfaceResult Initialize(int16_t SessionHdl) = 0;
  // Releases what Initialize and later calls set up.
  virtual void Uninitialize() = 0;

  int32_t ConnectionId() const { return FConnectionId; }
  void SetConnectionId(int32_t Value) { FConnectionId = Value; }

private:
  int32_t FConnectionId = 0;
};

class TSessionList {
public:
  static constexpr int kMaxSessions = 100;

  TSessionList() = default;
  // Uninitialises and frees every session still registered (a failing Uninitialize does
  // not keep the others from theirs).
  ~TSessionList();
  TSessionList(const TSessionList&) = delete;
  TSessionList& operator=(const TSessionList&) = delete;

  // Registers the session in the first free slot (appending one while there are fewer than
  // 100) and answers its handle (1 and up). With all 100 slots taken the answer is 0, no
  // handle, and Session is left with the caller; otherwise the list owns it.
  int16_t AddSession(std::unique_ptr<TQdbSession>&& Session);
  // Uninitialises the session of the handle, empties its slot and frees it; false (and
  // nothing done) for a handle without a session.
  bool DeleteSession(int16_t SessHdl);
  // The session of the handle, nullptr for a free slot; EListError for a handle outside
  // 1 to Count.
  TQdbSession* GetSession(int16_t SessHdl);
  // 1 <= SessHdl <= Count and the slot holds a session.
  bool ExistsSessionHdl(int16_t SessHdl);
  // ExistsSessionHdl and the session has an open database.
  bool ValidSessionHdl(int16_t SessHdl);
  // Slots, taken and free.
  int Count();

private:
  TvnCriticalSection FCriticalSection;
  std::vector<std::unique_ptr<TQdbSession>> FSessions;
};

// The process-wide list, created on first use and freed at the end of the process.
TSessionList& SessionList();
bool SessionHandleExists(int16_t SessHdl);
TQdbSession* GetSessionByHandle(int16_t SessHdl);
bool IsValidSessionHandle(int16_t SessHdl);
