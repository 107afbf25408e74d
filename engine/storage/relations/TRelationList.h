#pragma once
// TRelationList: the process-wide table from relation handle to relation. Within a session
// an open relation has a relation index (1 to 254, 254 being the session's temporary
// handle) in its catalogue; across sessions it has the relation handle
//   handle = (session handle - 1) x 256 + relation index,
// with session handles 1 to 100. The table does not own the relations: a catalogue
// registers each relation it opens and removes it before the relation is freed.
//
// Sessions run on threads of their own, and the catalogues' background threads look
// relations up too, so every entry is read and written under the table's lock; a relation
// is asked whether it is active only while the lock holds it in the table. That lock is the
// last one taken: GetActive answers from the relation's own state and takes no lock.
#include <array>
#include <cstdint>

#include "engine/foundation/support/QdbCommon.h"
#include "engine/foundation/support/TvnCriticalSection.h"

class TQdbRelation;

class TRelationList {
public:
  static constexpr int16_t kMaxSessionHdl = 100;
  // Entries for the handles 1 to 25,601.
  static constexpr int16_t kMaxRltnHdl = 25601;
  static constexpr TQdbRltnIdx kTemporaryRltnIdx = 254;

  TRelationList() = default;
  TRelationList(const TRelationList&) = delete;
  TRelationList& operator=(const TRelationList&) = delete;

  // The handle of relation index RltnIdx of session SessHdl; RltnIdx itself when it is 0
  // or negative. A session handle outside 1 to 100 or an index above 255 has no handle: 0.
  static int16_t CalcRltnHdl(int16_t SessHdl, TQdbRltnIdx RltnIdx);
  static int16_t GetSessionHandle(int16_t RltnHdl) { return int16_t((RltnHdl >> 8) + 1); }
  static TQdbRltnIdx GetRltnIdx(int16_t RltnHdl) { return TQdbRltnIdx(RltnHdl & 255); }
  static int16_t GetTemporaryHandle(int16_t SessHdl) {
    return CalcRltnHdl(SessHdl, kTemporaryRltnIdx);
  }

  // The relation registered under a handle; nullptr for none and for a handle outside the
  // table.
  TQdbRelation* GetRelation(int16_t RltnHdl) const;
  TQdbRelation* GetSessionRelation(int16_t SessHdl, TQdbRltnIdx RltnIdx) const {
    return GetRelation(CalcRltnHdl(SessHdl, RltnIdx));
  }
  // True when the handle is that of a session 1 to 100 and relation index 1 to 254, and an
  // active relation is registered under it.
  bool IsValidRltnHdl(int16_t RltnHdl) const;
  bool IsValidRelation(int16_t SessHdl, TQdbRltnIdx RltnIdx) const {
    return IsValidRltnHdl(CalcRltnHdl(SessHdl, RltnIdx));
  }
  // Registers a relation under a handle (nullptr clears the entry). A handle outside 1 to
  // 25,601 raises ERangeError and changes nothing.
  void SetRelation(int16_t RltnHdl, TQdbRelation* Relation);
  void RemoveRelation(int16_t RltnHdl) { SetRelation(RltnHdl, nullptr); }

private:
  static bool InTable(int16_t RltnHdl) { return RltnHdl >= 1 && RltnHdl <= kMaxRltnHdl; }

  mutable TvnCriticalSection FLock;
  std::array<TQdbRelation*, kMaxRltnHdl + 1> FRelations{};  // entry 0 stays empty
};

// The process's relation handle table.
TRelationList& RelationList();
