// The text parsers: base64, dates, times, time stamps, numbers and GUIDs, as the engine's
// value types and the run-time library read them. The first byte chooses the parser and
// whether the rest is UTF-16 (pairs of bytes) or 8-bit text.
#include <string>
#include <string_view>

#include "engine/foundation/ciphers/QdbDCPbase64.h"
#include "engine/foundation/dates/QdbDate.h"
#include "engine/foundation/text/FloatText.h"
#include "engine/foundation/text/vnStrUtils.h"
#include "engine/foundation/values/QdbData.h"
#include "fuzz/FuzzSupport.h"
#include "platform/rtl/DateTime.h"

namespace {

// The value types whose ConvertFromString parses text.
constexpr int16_t kParsedTypes[] = {ctInt16, ctLongInt, ctInt64, ctByte, ctBoolean, ctFloat,
                                    ctDate,  ctTime,    ctDateTime, ctGuid};

// Converts the text to a value of the given type and back to text, so the formatting code also
// meets whatever values the parser let through. If ConvertFromString throws, the lambda ends there
// and ConvertToString is skipped.
void ParseAsValue(int16_t columnType, int16_t level, std::u16string_view text) {
  const TQdbDataType* type = TQdbDataType::GetDataType(columnType, true, level);
  TQdbDataValue value;
  fuzzing::Tolerate([&] {
    type->ConvertFromString(value, text);
    type->ConvertToString(value);
  });
  // Kept outside the tolerated lambda, so an exception absorbed there does not skip the release of
  // the value.
  type->DoneValue(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::TInputReader input({data, size});
  const std::uint8_t selector = input.Byte();
  const fuzzing::TInput rest = input.Rest();
  // Holds the raw bytes whatever the selector's top bit says; only `wide` depends on that bit.
  const std::string narrow(rest.begin(), rest.end());
  std::u16string wide;
  if (selector & 0x80) {
    // Low byte first: 41 01 becomes 0x0141. An odd last byte is dropped, and writing the test as i
    // + 1 keeps it right for an empty rest, where size() - 1 would wrap.
    for (std::size_t i = 0; i + 1 < rest.size(); i += 2) wide.push_back(char16_t(rest[i] | rest[i + 1] << 8));
  } else {
    // Each byte becomes the code unit of the same value, 0 to 255, with no UTF-8 decoding.
    for (std::uint8_t b : rest) wide.push_back(b);
  }
  // One guard spans the whole switch, so an exception leaving one call skips the later calls of
  // its case.
  fuzzing::Tolerate([&] {
    switch (selector & 0x7F) {
      case 0:
        Base64Decode(narrow);
        Base64DecodeStr(narrow);
        break;
      case 1:
        Base64Decode(wide);
        Base64DecodeStr(wide);
        break;
      case 2: {
        TDateTime result;
        TryStrToDate(wide, result);
        TryStrToTime(wide, result);
        TryStrToDateTime(wide, result);
        break;
      }
      case 3: {
        int32_t packed = 0, ms = 0;
        int64_t time = 0;
        TQdbTimeStamp stamp;
        TryStrToPackedDate(wide, packed);
        TryStrToTimeMs(wide, ms);
        TryStrToTime(wide, time);
        TryStrToQdbTimeStamp(wide, stamp);
        break;
      }
      case 4: {
        long double x = 0;
        int32_t i = 0;
        int64_t i64 = 0;
        TryShortStrToInt(rest, i);
        TryStrToInt64W(wide, i64);
        TryAnsiStrToFloatDot(narrow, x);
        TryStrToFloatDot(wide, x);
        TextToFloat(narrow, true, x);
        // Last in its case, so an exception from it costs no other parser its turn.
        AnsiStrToFloat(narrow);
        break;
      }
      default:
        // Selectors 5 to 127 land here and wrap over the ten types: 5 gives ctFloat, 10 gives
        // ctInt16.
        for (int16_t level : {int16_t(4), int16_t(6)})
          ParseAsValue(kParsedTypes[(selector & 0x7F) % std::size(kParsedTypes)], level, wide);
        break;
    }
  });
  return 0;
}
