#pragma once
// The order of two texts under a collator where the first character in which they differ
// settles it at the primary level, told without the collator's comparison.
//
// Index searches compare a key with stored keys that mostly share a long beginning with it
// (a title and its neighbours, which differ in a word or a number). Where the characters at
// the first difference are "plain" under the collator, their primary weights decide: the
// shared beginning gives both texts the same collation elements (no contraction or
// context can reach into a character that takes part in none), and the first primary
// difference decides the comparison whatever the strength and the later levels. A
// character is plain when it lies in the table's range, no contraction or prefix context
// goes on after it (as itself or through its decomposition), it begins with no combining
// mark and it gives exactly one collation element with a primary weight; the character
// before the difference must be one that no contraction goes on after either, so that none
// reaches into the difference. Anything else is left to the collator, so the answers are
// the collator's, bit for bit.
#include <unicode/ucol.h>

#include <array>
#include <cstdint>
#include <string_view>

namespace oslocale {

class TPrimaryShortcut {
public:
  // The table of Collator's plain characters. A collator that orders digits as numbers,
  // treats variable characters as ignorable or reorders scripts gets an empty table.
  explicit TPrimaryShortcut(const UCollator* collator);

  // -1 or 1 where the first difference of the texts settles their order (a text that ends
  // where the other goes on with a plain character comes first); 0 where only the
  // collator's comparison tells (equal texts among them).
  int Compare(std::u16string_view s1, std::u16string_view s2) const {
    const std::size_t at = FirstDifference(s1, s2);
    if (at > 0 && JoinsNext(s1[at - 1])) return 0;
    const std::uint16_t w1 = at < s1.size() ? Weight(s1[at]) : kEnded;
    const std::uint16_t w2 = at < s2.size() ? Weight(s2[at]) : kEnded;
    if (w1 == kNotPlain || w2 == kNotPlain || w1 == w2) return 0;
    return w1 < w2 ? -1 : 1;
  }

  // The number of plain characters (tests and diagnostics).
  std::size_t PlainCount() const;

  // Characters below this are looked up; every other one is not plain.
  static constexpr char16_t kTableEnd = 0x250;

private:
  static constexpr std::uint16_t kNotPlain = 0;  // no primary weight is 0
  static constexpr std::uint16_t kEnded = 1;     // below every weight: a shorter text first

  std::uint16_t Weight(char16_t c) const { return c < kTableEnd ? FWeights[c] : kNotPlain; }
  bool JoinsNext(char16_t c) const { return c >= kTableEnd || FJoinsNext[c]; }
  static std::size_t FirstDifference(std::u16string_view s1, std::u16string_view s2);

  // The primary weight of each plain character (its 16 bits, above kEnded), else kNotPlain.
  std::array<std::uint16_t, kTableEnd> FWeights{};
  // Whether a contraction or prefix context may go on after the character.
  std::array<bool, kTableEnd> FJoinsNext{};
};

}  // namespace oslocale
