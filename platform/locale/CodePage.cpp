/*
 * Converts text with ICU converters that are opened on first use and cached by each thread. Both
 * directions find the converter, let ICU write into a buffer large enough for the longest result
 * and then trim it. Text going to a code page is composed first, and a failure sets the last error
 * and returns no value.
 */
#include "platform/locale/CodePage.h"

#include <unicode/ucnv.h>
#include <unicode/unorm2.h>

#include <cstdio>
#include <map>
#include <memory>

#include "platform/os/OsError.h"

namespace oslocale {

namespace {

struct ConverterCloser {
  void operator()(UConverter* c) const noexcept { ucnv_close(c); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

// One converter per code page and thread: a converter keeps state between calls and must
// not be shared.
UConverter* ConverterFor(unsigned codePage) {
  // The two symbolic numbers are resolved before the lookup, so CP_ACP and 1252 share one cached
  // converter.
  if (codePage == CP_ACP) codePage = 1252;
  if (codePage == CP_OEMCP) codePage = 850;
  thread_local std::map<unsigned, ConverterPtr> cache;
  auto it = cache.find(codePage);
  if (it != cache.end()) return it->second.get();
  char name[32];
  // Code page 1252 becomes "windows-1252". For a number ICU does not know, ucnv_open fails and the
  // result is null; failures are not cached, so the next call tries again.
  std::snprintf(name, sizeof name, "windows-%u", codePage);
  UErrorCode status = U_ZERO_ERROR;
  ConverterPtr converter(ucnv_open(name, &status));
  if (U_FAILURE(status) || !converter) return nullptr;
  ucnv_setFallback(converter.get(), false);  // no best-fit look-alikes
  ucnv_setSubstChars(converter.get(), "?", 1, &status);
  if (U_FAILURE(status)) return nullptr;
  // The map owns the converter, so the pointer stays good until the thread ends and must not be
  // closed or passed to another thread.
  return cache.emplace(codePage, std::move(converter)).first->second.get();
}

const UChar* AsUChar(const char16_t* p) { return reinterpret_cast<const UChar*>(p); }

}  // namespace

std::optional<std::string> WideCharToMultiByte(unsigned codePage, std::u16string_view text) {
  UConverter* converter = ConverterFor(codePage);
  if (!converter) {
    os::SetLastOsError(os::ERROR_INVALID_PARAMETER);
    return std::nullopt;
  }
  // Comes after the converter check, so an unknown code page fails even for empty text.
  if (text.empty()) return std::string();
  UErrorCode status = U_ZERO_ERROR;
  // Composing turns "e" followed by U+0301 into U+00E9, which code page 1252 has as byte 0xE9.
  // Left apart, the accent would become a "?" of its own.
  const UNormalizer2* nfc = unorm2_getNFCInstance(&status);
  std::u16string composed(text.size(), u'\0');
  int32_t length = unorm2_normalize(nfc, AsUChar(text.data()), static_cast<int32_t>(text.size()),
                                    reinterpret_cast<UChar*>(composed.data()),
                                    static_cast<int32_t>(composed.size()), &status);
  // A result that fills the buffer exactly only gives ICU's warning about a missing terminator,
  // which U_FAILURE does not count as a failure.
  if (U_FAILURE(status)) {  // composition never lengthens a text, so this is a real failure
    os::SetLastOsError(os::ERROR_INVALID_PARAMETER);
    return std::nullopt;
  }
  composed.resize(static_cast<std::size_t>(length));

  std::string out(composed.size() * 2 + 8, '\0');  // at most two bytes per UTF-16 unit
  length = ucnv_fromUChars(converter, out.data(), static_cast<int32_t>(out.size()),
                           AsUChar(composed.data()), static_cast<int32_t>(composed.size()),
                           &status);
  if (U_FAILURE(status)) {
    os::SetLastOsError(os::ERROR_INVALID_PARAMETER);
    return std::nullopt;
  }
  out.resize(static_cast<std::size_t>(length));
  return out;
}

std::optional<std::u16string> MultiByteToWideChar(unsigned codePage, std::string_view text) {
  UConverter* converter = ConverterFor(codePage);
  if (!converter) {
    os::SetLastOsError(os::ERROR_INVALID_PARAMETER);
    return std::nullopt;
  }
  if (text.empty()) return std::u16string();
  // The extra unit leaves room for ICU's terminating zero: 255 bytes get 256 units, and the resize
  // below drops what was not used.
  std::u16string out(text.size() + 1, u'\0');  // never more units than bytes
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length =
      ucnv_toUChars(converter, reinterpret_cast<UChar*>(out.data()),
                    static_cast<int32_t>(out.size()), text.data(),
                    static_cast<int32_t>(text.size()), &status);
  if (U_FAILURE(status)) {
    os::SetLastOsError(os::ERROR_INVALID_PARAMETER);
    return std::nullopt;
  }
  out.resize(static_cast<std::size_t>(length));
  return out;
}

}  // namespace oslocale
