// Lock levels of the base table, deferred unlocking, record edit locks, refreshing after
// other sessions' changes, and flushing.
#include "engine/storage/tables/QdbBaseTable.h"

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Unicode.h"

namespace {

// Raised by the operations of this unit that are not built yet.
[[noreturn]] void NotBuiltYet(const char* operation) {
  throw EAbstractError(u"TQdbBaseTable." + Utf8ToUtf16(operation) + u" is not built yet");
}

}  // namespace

int16_t TQdbBaseTable::BeginRead(bool) { NotBuiltYet("BeginRead"); }
int16_t TQdbBaseTable::BeginUpgrade(bool) { NotBuiltYet("BeginUpgrade"); }
int16_t TQdbBaseTable::BeginWrite(bool) { NotBuiltYet("BeginWrite"); }
int16_t TQdbBaseTable::BeginExclusive() { NotBuiltYet("BeginExclusive"); }
int16_t TQdbBaseTable::EndRead() { NotBuiltYet("EndRead"); }
int16_t TQdbBaseTable::EndUpgrade() { NotBuiltYet("EndUpgrade"); }
int16_t TQdbBaseTable::EndWrite() { NotBuiltYet("EndWrite"); }
int16_t TQdbBaseTable::EndExclusive() { NotBuiltYet("EndExclusive"); }
int16_t TQdbBaseTable::CheckEdit(int32_t, IRelationListener*) { NotBuiltYet("CheckEdit"); }
int16_t TQdbBaseTable::SwitchEdit(int32_t, int32_t) { NotBuiltYet("SwitchEdit"); }
int16_t TQdbBaseTable::EndEdit(int32_t) { NotBuiltYet("EndEdit"); }
int16_t TQdbBaseTable::CheckUpdate() { NotBuiltYet("CheckUpdate"); }
void TQdbBaseTable::UpdateTable(int64_t, int32_t, int16_t) { NotBuiltYet("UpdateTable"); }
int16_t TQdbBaseTable::Flush(bool) { NotBuiltYet("Flush"); }
int16_t TQdbBaseTable::CountReadLocks() { NotBuiltYet("CountReadLocks"); }
int16_t TQdbBaseTable::CountWriteLocks() { NotBuiltYet("CountWriteLocks"); }
void TQdbBaseTable::CheckUnlock(uint32_t) { NotBuiltYet("CheckUnlock"); }
void TQdbBaseTable::AdjustTableLock() { NotBuiltYet("AdjustTableLock"); }
bool TQdbBaseTable::TableChangedElsewhere() { NotBuiltYet("TableChangedElsewhere"); }
void TQdbBaseTable::ActivateUnlock() { NotBuiltYet("ActivateUnlock"); }
void TQdbBaseTable::DeactivateUnlock() { NotBuiltYet("DeactivateUnlock"); }
void TQdbBaseTable::EnterLockingMutex() { NotBuiltYet("EnterLockingMutex"); }
void TQdbBaseTable::LeaveLockingMutex() { NotBuiltYet("LeaveLockingMutex"); }
bool TQdbBaseTable::TryEnterLockingMutex() { NotBuiltYet("TryEnterLockingMutex"); }
