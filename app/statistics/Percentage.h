#pragma once
// The share of one group in the whole, as the statistics windows and the pie chart show it.
#include <cstdint>
#include <string>

// The group's value as a percentage of the whole: group x 100 / whole, rounded to the
// nearest whole number with an exact half going to the even neighbour (1 of 8 gives 12,
// 3 of 8 gives 38). Exact for every 64-bit value. A group of 0 or less, or a whole of 0 or
// less, gives 0; a group larger than its whole gives 100, so the rest of the whole is never
// negative.
int PercentageOfWhole(std::int64_t group, std::int64_t whole);

// The same in decimal text ("38").
std::u16string PercentageText(std::int64_t group, std::int64_t whole);
