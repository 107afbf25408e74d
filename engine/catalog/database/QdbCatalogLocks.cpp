// The catalogue's lock sets, transactions and the lock-release pass.
#include <bit>
#include <cstdint>
#include <mutex>

#include "engine/catalog/database/QdbCatalog.h"
#include "engine/catalog/database/QdbCatalogTable.h"
#include "engine/foundation/files/QdbPageMan.h"
#include "engine/storage/sessions/QdbServices.h"
#include "engine/storage/tables/QdbBaseTable.h"
#include "platform/rtl/ExceptionMessage.h"

TQdbCatalog::TLockOrder TQdbCatalog::VectorOrder(const TQdbRltnIdxVector& Relations) {
  TLockOrder order;
  for (TQdbRltnIdx index : Relations) {
    if (index < 0) break;
    if (index != 0) order.Add(index);
  }
  return order;
}

TQdbCatalog::TLockOrder TQdbCatalog::SetOrder(const TQdbRltnIdxSet& Fs) {
  // Eight bytes at a time, then bit by bit: a set holds few members (a prepared statement's
  // result takes and gives its read levels on every execution).
  static_assert(std::tuple_size_v<decltype(Fs.Bits)> % 8 == 0);
  TLockOrder order;
  for (size_t word = 0; word < Fs.Bits.size(); word += 8) {
    uint64_t bits = 0;
    for (size_t byte = 0; byte < 8; ++byte) bits |= uint64_t(Fs.Bits[word + byte]) << (8 * byte);
    for (; bits != 0; bits &= bits - 1) {
      const int index = int(word * 8) + std::countr_zero(bits);
      if (index >= 1 && index <= kMaxRltnIdx) order.Add(TQdbRltnIdx(index));
    }
  }
  return order;
}

std::vector<TQdbRltnIdx> TQdbCatalog::LockOrder(const TQdbRltnIdxVector& Relations) {
  const TLockOrder order = VectorOrder(Relations);
  return {order.Items().begin(), order.Items().end()};
}

TQdbEngineResult TQdbCatalog::TakeAll(std::span<const TQdbRltnIdx> Order, TLockCall Take, TLockCall Give) {
  TQdbEngineResult result = TQdbEngineResult::Success();
  for (size_t k = 0; k < Order.size(); ++k) {
    TQdbRelation* relation = GetRelation(Order[k]);
    result = relation ? Take(*relation)
                      : Failed(TQdbEngineCode::TableNotFound, {Format(u"#%d", {int32_t(Order[k])})});
    if (result.Succeeded()) continue;
    for (size_t j = k; j-- > 0;)
      if (TQdbRelation* taken = GetRelation(Order[j])) Give(*taken);
    return result;
  }
  return result;
}

namespace {

// A journal that keeps commits is checkpointed after this many idle milliseconds.
constexpr uint32_t kJournalIdleMs = 20;

TQdbEngineResult TakeRead(TQdbRelation& Relation) { return Relation.WaitRead(); }
TQdbEngineResult TakeWrite(TQdbRelation& Relation) { return Relation.WaitWrite(); }
TQdbEngineResult GiveRead(TQdbRelation& Relation) { return Relation.EndRead(); }
TQdbEngineResult GiveWrite(TQdbRelation& Relation) { return Relation.EndWrite(); }

}  // namespace

TQdbEngineResult TQdbCatalog::AcquireReadLocks(const TQdbRltnIdxVector& Relations) {
  return AcquireReadLocks(VectorOrder(Relations).Items());
}

TQdbEngineResult TQdbCatalog::AcquireWriteLocks(const TQdbRltnIdxVector& Relations) {
  return AcquireWriteLocks(VectorOrder(Relations).Items());
}

TQdbEngineResult TQdbCatalog::AcquireReadLocks(std::span<const TQdbRltnIdx> Order) {
  return TakeAll(Order, TakeRead, GiveRead);
}

TQdbEngineResult TQdbCatalog::AcquireWriteLocks(std::span<const TQdbRltnIdx> Order) {
  return TakeAll(Order, TakeWrite, GiveWrite);
}

TQdbEngineResult TQdbCatalog::GiveAll(std::span<const TQdbRltnIdx> Order, TLockCall Give, bool StopAtFailure) {
  TQdbEngineResult first = TQdbEngineResult::Success();
  for (TQdbRltnIdx index : Order)
    if (TQdbRelation* relation = GetRelation(index))
      if (const TQdbEngineResult result = Give(*relation); result.Failed() && first.Succeeded()) {
        if (StopAtFailure) return result;
        first = result;
      }
  return first;
}

TQdbEngineResult TQdbCatalog::ReleaseReadLocks(const TQdbRltnIdxVector& Relations) {
  return ReleaseReadLocks(VectorOrder(Relations).Items());
}

TQdbEngineResult TQdbCatalog::ReleaseWriteLocks(const TQdbRltnIdxVector& Relations) {
  return ReleaseWriteLocks(VectorOrder(Relations).Items());
}

TQdbEngineResult TQdbCatalog::ReleaseReadLocks(std::span<const TQdbRltnIdx> Order) {
  return GiveAll(Order, GiveRead, false);
}

TQdbEngineResult TQdbCatalog::ReleaseWriteLocks(std::span<const TQdbRltnIdx> Order) {
  return GiveAll(Order, GiveWrite, false);
}

bool TQdbCatalog::HoldsReadLevels(const TQdbRltnIdxVector& Relations) const {
  if (FHeldReadLevels == nullptr) return false;
  const TQdbRltnIdxVector& held = *FHeldReadLevels;
  for (const TQdbRltnIdx index : Relations) {
    if (index < 0) return true;
    if (index == 0) continue;
    bool found = false;
    for (const TQdbRltnIdx heldIndex : held) {
      if (heldIndex < 0) break;
      if (heldIndex == index) {
        found = true;
        break;
      }
    }
    if (!found) return false;
  }
  return true;
}

TQdbEngineResult TQdbCatalog::WaitReadFiles(const TQdbRltnIdxSet& Fs) {
  return TakeAll(SetOrder(Fs).Items(), TakeRead, GiveRead);
}

TQdbEngineResult TQdbCatalog::WaitWriteFiles(const TQdbRltnIdxSet& Fs) {
  return TakeAll(SetOrder(Fs).Items(), TakeWrite, GiveWrite);
}

TQdbEngineResult TQdbCatalog::EndReadFiles(const TQdbRltnIdxSet& Fs) {
  return GiveAll(SetOrder(Fs).Items(), GiveRead, true);
}

TQdbEngineResult TQdbCatalog::EndWriteFiles(const TQdbRltnIdxSet& Fs) {
  return GiveAll(SetOrder(Fs).Items(), GiveWrite, true);
}

TQdbEngineResult TQdbCatalog::BeginTransaction() {
  if (FServices.GetIsolationLevel() != tilNone) return Failed(TQdbEngineCode::TransactionAlreadyRunning);
  FServices.SetIsolationLevel(tilReadCommited);
  return TQdbEngineResult::Success();
}

TQdbEngineResult TQdbCatalog::EndTransaction(bool Commit) {
  if (FServices.GetIsolationLevel() == tilNone) return TQdbEngineResult::Success();
  for (TQdbRltnIdx i : Occupied())
    if (TQdbRelation* relation = GetRelation(i); relation->CountReadLocks() > 0 || relation->CountWriteLocks() > 1)
      return Failed(TQdbEngineCode::LocksOnTable, {relation->StdName()});
  FServices.SetIsolationLevel(tilNone);
  // Every table is committed or rolled back and every kept lock ended, whatever one of them
  // answers: a table left out would keep its changes undecided and its write lock held.
  TQdbEngineResult first = TQdbEngineResult::Success();
  auto note = [&first](TQdbEngineResult result) {
    if (result.Failed() && first.Succeeded()) first = result;
  };
  if (Commit)
    note(CommitTables());
  else
    for (TQdbRltnIdx i : Occupied())
      if (IQdbCatalogTable* table = GetTable(i); table && table->Relation().GetActive())
        note(table->UndoModifications());
  for (TQdbRltnIdx i : Occupied())
    if (TQdbRelation* relation = GetRelation(i); relation->CountWriteLocks() > 0)
      note(relation->EndWrite());
  return first;
}

TQdbEngineResult TQdbCatalog::CommitTables() {
  TQdbEngineResult failed = TQdbEngineResult::Success();
  {
    // Every table's pages and the removal of every redo log in one write-back, the commit
    // point of the transaction: a crash before it undoes the whole transaction, one after it
    // finds it whole. Up to that write-back any failure, an allocation's too, leaves the
    // transaction to be undone whole.
    TQdbWriteBackScope scope(FPageManager);
    for (TQdbRltnIdx i : Occupied()) {
      if (failed.Failed()) break;
      IQdbCatalogTable* table = GetTable(i);
      if (!table || !table->Relation().GetActive()) continue;
      try {
        failed = table->CommitModifications();
      } catch (const std::exception& e) {
        failed = Failed(TQdbEngineCode::Exception, {ExceptionMessage(e)});
      }
    }
    if (failed.Succeeded()) {
      try {
        scope.Commit();
        return TQdbEngineResult::Success();
      } catch (const std::exception& e) {
        failed = Failed(TQdbEngineCode::ErrorWritingFile, {ExceptionMessage(e)});
      }
    }
  }
  // Nothing of the transaction reached the files at its commit point: it is undone whole.
  for (TQdbRltnIdx i : Occupied())
    if (IQdbCatalogTable* table = GetTable(i); table && table->Relation().GetActive()) table->UndoModifications();
  return failed;
}

TQdbCatalog::TOpenReadsKept::TOpenReadsKept(TQdbCatalog& Catalog) : FCatalog(Catalog) {
  FCatalog.FServices.KeepOpenReads(true);
}

TQdbCatalog::TOpenReadsKept::~TOpenReadsKept() {
  TQdbServices& services = FCatalog.FServices;
  services.KeepOpenReads(false);
  if (services.KeepsOpenReads()) return;
  for (TQdbRltnIdx i : FCatalog.Occupied())
    if (IQdbCatalogTable* table = FCatalog.GetTable(i))
      if (TQdbBaseTable* base = table->BaseTable()) base->GiveBackOpenRead();
}

void TQdbCatalog::CheckUnlockTables(uint32_t Ticks) {
  {
    std::lock_guard lock(FRelationListSync);
    for (TQdbRltnIdx i : Occupied()) {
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
