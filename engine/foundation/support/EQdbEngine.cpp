/*
 * Turns engine codes and negative 16-bit results into EQdbEngine exceptions whose text is settled
 * at construction.
 */
#include "engine/foundation/support/EQdbEngine.h"

#include "engine/foundation/support/QdbMessages.h"

const char16_t* const kNonCriticalEngineErrorText =
    u"Non-critical internal QarnuDB exception (this exception is not visible outside the "
    u"debugger and may be ignored in the development environment)";

namespace {

std::u16string EngineText(int16_t code, std::span<const FormatArg> args) {
  // Tested before the lookup, since the message table has no text for this code.
  if (code == kNonCriticalEngineError) return kNonCriticalEngineErrorText;
  const std::u16string& text = EngineMessage(code);
  try {
    return Format(text, args);
  } catch (const EConvertError&) {
    // The placeholders stay visible, and the engine error is not replaced by a conversion error.
    return text;
  }
}

int16_t NegatedCode(int16_t result) {
  // -88 gives 88; -32768 becomes 32768 in 32 bits and wraps back to -32768 in the cast.
  return static_cast<int16_t>(-static_cast<int32_t>(result));
}

}  // namespace

EQdbEngine::EQdbEngine(int16_t code, std::span<const FormatArg> args)
    : Exception(EngineText(code, args)), code_(code) {}

void RaiseEngineError(int16_t code, std::u16string_view description) {
  throw EQdbEngine(code, description);
}

int16_t CheckEngineResultFmt(int16_t result, std::span<const FormatArg> args) {
  if (result >= 0) return result;
  throw EQdbEngine(NegatedCode(result), args);
}

int16_t CheckEngineResult(int16_t result) {
  if (result >= 0) return result;
  throw EQdbEngine(kNonCriticalEngineError);
}
