#include "engine/storage/tables/QdbTableFullTextIndex.h"

#include <mutex>

#include "engine/foundation/files/QdbPageMan.h"
#include "engine/storage/tables/QdbFullTextIndexFile.h"

namespace {

struct TFactorySlot {
  std::mutex Mutex;
  TQdbFullTextIndexFactory Factory;
};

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
    TFactorySlot& slot = FactorySlot();
    std::lock_guard lock(slot.Mutex);
    factory = slot.Factory;
  }
  if (!factory) return std::make_unique<TQdbFullTextIndexFile>(Name, std::move(Storage), TableLevel);
  return factory(Name, std::move(Storage), TableLevel);
}
