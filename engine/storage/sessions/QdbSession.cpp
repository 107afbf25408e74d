#include "engine/storage/sessions/QdbSession.h"

#include <mutex>

#include "engine/foundation/files/QdbPageMan.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"

TSessionList::~TSessionList() {
  for (auto& session : FSessions) {
    if (!session) continue;
    try {
      session->Uninitialize();
    } catch (...) {
      // The process is releasing its sessions: one that cannot close cleanly must not keep
      // the others from closing.
    }
  }
}

int16_t TSessionList::AddSession(std::unique_ptr<TQdbSession>&& Session) {
  std::lock_guard lock(FCriticalSection);
  size_t slot = 0;
  while (slot < FSessions.size() && FSessions[slot]) ++slot;
  if (slot == FSessions.size()) {
    if (FSessions.size() >= kMaxSessions) return 0;
    FSessions.emplace_back();
  }
  FSessions[slot] = std::move(Session);
  return int16_t(slot + 1);
}

bool TSessionList::DeleteSession(int16_t SessHdl) {
  std::lock_guard lock(FCriticalSection);
  if (!ExistsSessionHdl(SessHdl)) return false;
  std::unique_ptr<TQdbSession>& slot = FSessions[size_t(SessHdl - 1)];
  slot->Uninitialize();
  slot.reset();
  return true;
}

TQdbSession* TSessionList::GetSession(int16_t SessHdl) {
  std::lock_guard lock(FCriticalSection);
  if (SessHdl < 1 || size_t(SessHdl) > FSessions.size())
    throw EListError(Format(u"List index out of bounds (%d)", {int(SessHdl - 1)}));
  return FSessions[size_t(SessHdl - 1)].get();
}

bool TSessionList::ExistsSessionHdl(int16_t SessHdl) {
  std::lock_guard lock(FCriticalSection);
  return SessHdl >= 1 && size_t(SessHdl) <= FSessions.size() &&
         FSessions[size_t(SessHdl - 1)] != nullptr;
}

bool TSessionList::ValidSessionHdl(int16_t SessHdl) {
  std::lock_guard lock(FCriticalSection);
  return ExistsSessionHdl(SessHdl) && GetSession(SessHdl)->IsOpen();
}

int TSessionList::Count() {
  std::lock_guard lock(FCriticalSection);
  return int(FSessions.size());
}

TSessionList& SessionList() {
  // Sessions still open at the end of the process flush their tables through the page cache
  // when the list uninitialises them: the cache is made first so that it is freed after.
  GetPageManager();
  static TSessionList list;
  return list;
}

bool SessionHandleExists(int16_t SessHdl) { return SessionList().ExistsSessionHdl(SessHdl); }

TQdbSession* GetSessionByHandle(int16_t SessHdl) { return SessionList().GetSession(SessHdl); }

bool IsValidSessionHandle(int16_t SessHdl) { return SessionList().ValidSessionHdl(SessHdl); }
