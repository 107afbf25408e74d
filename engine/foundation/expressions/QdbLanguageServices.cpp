/*
 * Holds one process-wide pointer to the language services without owning the object, and hands it
 * out as a reference, raising an engine error while it is null.
 */
#include "engine/foundation/expressions/QdbLanguageServices.h"

#include <array>
#include <atomic>

namespace {

std::atomic<TQdbLanguageServices*> gLanguageServices{nullptr};

}  // namespace

void InstallLanguageServices(TQdbLanguageServices* Services) {
  // Release here pairs with the acquire loads below: a thread that sees the pointer also sees the
  // object's construction.
  gLanguageServices.store(Services, std::memory_order_release);
}

bool HasLanguageServices() {
  return gLanguageServices.load(std::memory_order_acquire) != nullptr;
}

TQdbLanguageServices& LanguageServices() {
  TQdbLanguageServices* services = gLanguageServices.load(std::memory_order_acquire);
  if (services == nullptr)
    throw EQdbEngine(TQdbEngineCode::FeatureNotSupported,
                     std::u16string_view(u"expressions, engine language and SQL"));
  return *services;
}

// Desc is copied, not moved, because the format argument is built from it in the same call.
ESqlParser::ESqlParser(int16_t Code, std::u16string Desc, std::u16string Line, int32_t Row,
                       int32_t Column)
    : ESqlParser(Code, std::array<FormatArg, 1>{FormatArg(Desc)}, Desc, std::move(Line), Row,
                 Column) {}

ESqlParser::ESqlParser(int16_t Code, std::span<const FormatArg> Args, std::u16string Desc,
                       std::u16string Line, int32_t Row, int32_t Column)
    : EQdbCompilerError(Code, Args, std::u16string(kSqlUnitName), std::move(Line), Row, Column),
      FDesc(std::move(Desc)) {}
