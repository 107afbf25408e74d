#pragma once
// Texts and whole numbers as the statistics windows read them from their edits and from the
// results of their queries.
#include <cstdint>
#include <string>
#include <string_view>

class TDataSet;

// The text without its leading and trailing characters of code 32 or less.
std::u16string TrimText(std::u16string_view text);

// A whole number in decimal digits, an optional sign first (surrounding blanks allowed). A
// text that is not one, or one beyond the 64-bit range, raises EConvertError naming it.
std::int64_t WholeNumber(std::u16string_view text);

// a + b; EIntOverflow when the sum leaves the 64-bit range.
std::int64_t CheckedSum(std::int64_t a, std::int64_t b);

// The sums the statistics statements add up after their grouped column and count, with
// their aliases: the books' three amounts and the invoices' three totals.
inline constexpr std::u16string_view kBookSumsSql = u", SUM(BAR) as SBAR, SUM(AR) as SAR, SUM(ERT) as SERT";
inline constexpr std::u16string_view kInvoiceSumsSql =
    u", SUM(SUMNETT) as SNETT, SUM(SUMAFA) as SAFA, SUM(SUMBR) as SBR";

// A field of the current row as a whole number: its text trimmed, 0 when that is empty (an
// absent value, a sum over absent amounts).
std::int64_t FieldWholeNumber(TDataSet& data, std::u16string_view field);
