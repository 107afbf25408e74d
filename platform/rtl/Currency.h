#pragma once
// Currency: a fixed-point value held as a 64-bit integer of ten-thousandths.
#include <compare>
#include <cstdint>

struct Currency {
  std::int64_t Value = 0;  // the amount times 10000

  static constexpr std::int64_t Scale = 10000;
  static constexpr Currency FromRaw(std::int64_t raw) { return Currency{raw}; }
  // Rounds to the nearest ten-thousandth, halves to even; EOverflow outside the range.
  static Currency FromDouble(double value);
  static Currency FromInt64(std::int64_t value);  // EOverflow outside the range
  double ToDouble() const { return static_cast<double>(Value) / Scale; }

  friend constexpr bool operator==(Currency a, Currency b) { return a.Value == b.Value; }
  friend constexpr auto operator<=>(Currency a, Currency b) { return a.Value <=> b.Value; }
};
