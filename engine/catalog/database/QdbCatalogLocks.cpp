// The catalogue's lock sets, transactions and the lock-release pass.
#include <bit>
#include <mutex>

#include "engine/catalog/database/QdbCatalog.h"
#include "engine/foundation/files/QdbPageMan.h"
#include "engine/storage/sessions/QdbServices.h"

std::vector<TQdbRltnIdx> TQdbCatalog::VectorOrder(const TQdbRltnIdxVector& Relations) const {
  std::vector<TQdbRltnIdx> order;
  for (TQdbRltnIdx index : Relations) {
    if (index < 0) break;
    if (index != 0) order.push_back(index);
  }
  return order;
}

std::vector<TQdbRltnIdx> TQdbCatalog::SetOrder(const TQdbRltnIdxSet& Fs) const {
  // Byte by byte, bit by bit: a set holds few members.
  std::vector<TQdbRltnIdx> order;
  for (size_t byte = 0; byte < Fs.Bits.size(); ++byte)
    for (unsigned bits = Fs.Bits[byte]; bits != 0; bits &= bits - 1) {
      const int index = int(byte * 8) + std::countr_zero(bits);
      if (index >= 1 && index <= kMaxRltnIdx) order.push_back(TQdbRltnIdx(index));
    }
  return order;
}

int16_t TQdbCatalog::TakeAll(const std::vector<TQdbRltnIdx>& Order,
                             const std::function<int16_t(TQdbRelation&)>& Take,
                             const std::function<int16_t(TQdbRelation&)>& Give) {
  int16_t result = 0;
  for (size_t k = 0; k < Order.size(); ++k) {
    TQdbRelation* relation = GetRelation(Order[k]);
    result = relation ? Take(*relation)
                      : Fail(TQdbEngineCode::TableNotFound, {Format(u"#%d", {int32_t(Order[k])})});
    if (result >= 0) continue;
    for (size_t j = k; j-- > 0;)
      if (TQdbRelation* taken = GetRelation(Order[j])) Give(*taken);
    return result;
  }
  return result;
}

namespace {

// A journal that keeps commits is checkpointed after this many idle milliseconds.
constexpr uint32_t kJournalIdleMs = 20;

int16_t TakeRead(TQdbRelation& Relation) { return Relation.WaitRead(); }
int16_t TakeWrite(TQdbRelation& Relation) { return Relation.WaitWrite(); }
int16_t GiveRead(TQdbRelation& Relation) { return Relation.EndRead(); }
int16_t GiveWrite(TQdbRelation& Relation) { return Relation.EndWrite(); }

}  // namespace

int16_t TQdbCatalog::AcquireReadLocks(const TQdbRltnIdxVector& Relations) {
  return TakeAll(VectorOrder(Relations), TakeRead, GiveRead);
}

int16_t TQdbCatalog::AcquireWriteLocks(const TQdbRltnIdxVector& Relations) {
  return TakeAll(VectorOrder(Relations), TakeWrite, GiveWrite);
}

int16_t TQdbCatalog::GiveAll(const std::vector<TQdbRltnIdx>& Order,
                             const std::function<int16_t(TQdbRelation&)>& Give, bool StopAtNonZero) {
  for (TQdbRltnIdx index : Order)
    if (TQdbRelation* relation = GetRelation(index))
      if (const int16_t result = Give(*relation); result != 0 && StopAtNonZero) return result;
  return 0;
}

int16_t TQdbCatalog::ReleaseReadLocks(const TQdbRltnIdxVector& Relations) {
  return GiveAll(VectorOrder(Relations), GiveRead, false);
}

int16_t TQdbCatalog::ReleaseWriteLocks(const TQdbRltnIdxVector& Relations) {
  return GiveAll(VectorOrder(Relations), GiveWrite, false);
}

int16_t TQdbCatalog::WaitReadFiles(const TQdbRltnIdxSet& Fs) {
  return TakeAll(SetOrder(Fs), TakeRead, GiveRead);
}

int16_t TQdbCatalog::WaitWriteFiles(const TQdbRltnIdxSet& Fs) {
  return TakeAll(SetOrder(Fs), TakeWrite, GiveWrite);
}

int16_t TQdbCatalog::EndReadFiles(const TQdbRltnIdxSet& Fs) { return GiveAll(SetOrder(Fs), GiveRead, true); }

int16_t TQdbCatalog::EndWriteFiles(const TQdbRltnIdxSet& Fs) { return GiveAll(SetOrder(Fs), GiveWrite, true); }

int16_t TQdbCatalog::BeginTransaction() {
  if (FServices.GetIsolationLevel() != tilNone)
    return Fail(TQdbEngineCode::TransactionAlreadyRunning);
  FServices.SetIsolationLevel(tilReadCommited);
  return 0;
}

int16_t TQdbCatalog::EndTransaction(bool Commit) {
  if (FServices.GetIsolationLevel() == tilNone) return 0;
  for (TQdbRltnIdx i = 1; i <= kMaxRltnIdx; ++i)
    if (TQdbRelation* relation = GetRelation(i))
      if (relation->CountReadLocks() > 0 || relation->CountWriteLocks() > 1)
        return Fail(TQdbEngineCode::LocksOnTable, {relation->StdName()});
  FServices.SetIsolationLevel(tilNone);
  // Every table is committed or rolled back and every kept lock ended, whatever one of them
  // answers: a table left out would keep its changes undecided and its write lock held.
  int16_t first = 0;
  auto note = [&first](int16_t result) {
    if (result < 0 && first == 0) first = result;
  };
  if (Commit)
    note(CommitTables());
  else
    for (TQdbRltnIdx i = 1; i <= kMaxRltnIdx; ++i)
      if (IQdbCatalogTable* table = GetTable(i); table && table->Relation().GetActive())
        note(table->UndoModifications());
  for (TQdbRltnIdx i = 1; i <= kMaxRltnIdx; ++i)
    if (TQdbRelation* relation = GetRelation(i); relation && relation->CountWriteLocks() > 0)
      note(relation->EndWrite());
  return first;
}

int16_t TQdbCatalog::CommitTables() {
  int16_t failed = 0;
  {
    // Every table's pages and the removal of every redo log in one write-back, the commit
    // point of the transaction: a crash before it undoes the whole transaction, one after it
    // finds it whole.
    TQdbWriteBackScope scope(FPageManager);
    for (TQdbRltnIdx i = 1; i <= kMaxRltnIdx; ++i)
      if (IQdbCatalogTable* table = GetTable(i); table && table->Relation().GetActive())
        if (const int16_t result = table->CommitModifications(); result < 0 && failed == 0) failed = result;
    if (failed == 0) {
      try {
        scope.Commit();
        return 0;
      } catch (const Exception& e) {
        failed = Fail(TQdbEngineCode::ErrorWritingFile, {e.Message()});
      }
    }
  }
  // Nothing of the transaction reached the files at its commit point: it is undone whole.
  for (TQdbRltnIdx i = 1; i <= kMaxRltnIdx; ++i)
    if (IQdbCatalogTable* table = GetTable(i); table && table->Relation().GetActive()) table->UndoModifications();
  return failed;
}

void TQdbCatalog::CheckUnlockTables(uint32_t Ticks) {
  {
    std::lock_guard lock(FRelationListSync);
    for (TQdbRltnIdx i = 1; i <= kMaxRltnIdx; ++i) {
      IQdbCatalogTable* table = GetTable(i);
      if (table == nullptr) continue;
      try {
        table->CheckUnlock(Ticks);
      } catch (...) {
        // One table's failure does not keep the others locked; it tries again next pass.
      }
    }
  }
  // A journal that keeps commits syncs its files once the database has been idle a while
  // (or another process waits for it), as the deferred unlock gives levels back.
  FPageManager.CheckpointJournals(kJournalIdleMs);
}
