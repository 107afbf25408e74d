#include "engine/foundation/expressions/QdbLanguageServices.h"

#include <atomic>

namespace {

std::atomic<TQdbLanguageServices*> gLanguageServices{nullptr};

}  // namespace

void InstallLanguageServices(TQdbLanguageServices* Services) {
  gLanguageServices.store(Services, std::memory_order_release);
}

bool HasLanguageServices() {
  return gLanguageServices.load(std::memory_order_acquire) != nullptr;
}

TQdbLanguageServices& LanguageServices() {
  TQdbLanguageServices* services = gLanguageServices.load(std::memory_order_acquire);
  if (services == nullptr)
    throw EQdbEngine(187, std::u16string_view(u"expressions, engine language and SQL"));
  return *services;
}
