/*
 * Keeps one process-wide factory for full-text index files and makes each index through it.
 */
#include "engine/storage/tables/QdbTableFullTextIndex.h"

#include <mutex>

#include "engine/foundation/files/QdbPageMan.h"
#include "engine/foundation/support/EQdbEngine.h"

namespace {

struct TFactorySlot {
  std::mutex Mutex;
  TQdbFullTextIndexFactory Factory;
};

// Built on first use, so a call from another file's static initializer finds it ready.
TFactorySlot& FactorySlot() {
  static TFactorySlot slot;
  return slot;
}

}  // namespace

void InstallFullTextIndexFactory(TQdbFullTextIndexFactory Factory) {
  TFactorySlot& slot = FactorySlot();
  std::lock_guard lock(slot.Mutex);
  slot.Factory = std::move(Factory);
}

std::unique_ptr<IQdbTableFullTextIndex> CreateFullTextIndex(
    const std::u16string& Name, std::unique_ptr<TQdbClientStorage> Storage, int16_t TableLevel) {
  TQdbFullTextIndexFactory factory;
  {
    // Copied under the lock but called after its release, so a factory that installs another
    // cannot deadlock.
    TFactorySlot& slot = FactorySlot();
    std::lock_guard lock(slot.Mutex);
    factory = slot.Factory;
  }
  if (!factory) throw EQdbEngine(187, {u"full-text index files"});
  return factory(Name, std::move(Storage), TableLevel);
}
