#include "platform/rtl/Currency.h"

#include <cmath>
#include <limits>

#include "platform/rtl/Exceptions.h"

Currency Currency::FromDouble(double value) {
  const double scaled = std::nearbyint(value * Scale);  // default rounding: halves to even
  // 2^63 is exactly representable; anything at or beyond it does not fit.
  if (!(scaled > -9223372036854775808.0 && scaled < 9223372036854775808.0))
    throw EOverflow(u"Floating point overflow");
  return Currency{static_cast<std::int64_t>(scaled)};
}

Currency Currency::FromInt64(std::int64_t value) {
  constexpr std::int64_t limit = std::numeric_limits<std::int64_t>::max() / Scale;
  if (value > limit || value < -limit) throw EOverflow(u"Floating point overflow");
  return Currency{value * Scale};
}
