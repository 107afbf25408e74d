#pragma once
// The search of the older full-text index (the one held in a relation column, QdbFullText.h):
// an expression of words and operators evaluated into the set of records holding them.
//
//   expression := term { OR term }
//   term       := factor { AND factor | AND NOT factor | NOT factor }
//   factor     := word | "(" expression ")"
// The operators are "," (AND), "+" (OR) and "-" (NOT) unless others are given. A word is a
// run of word characters (QdbWordCutter.h), extra characters, "*" (any run of characters)
// and "?" (one character); it stands for every dictionary word matching it, and marks the
// records each relation table links to such a word (with a mask filter only the entries
// whose mask shares a bit with it). Blanks and tabs between tokens are skipped. A term
// position without a word gives no records.
//
// Below table level 4 the table searches with the extra word characters "_0123456789".
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

class TQdbBitArray;
class TQdbRelation;

struct TRelationFullTextQuery {
  // AND, OR and NOT, in this order.
  std::u16string Operators = u",+-";
  std::u16string ExtendedChars;
  // 0: every entry; else only entries whose mask shares a bit with it.
  uint16_t MaskFilter = 0;
};

// The word characters extra to the letters for tables below level 4.
inline constexpr std::u16string_view kLegacyExtendedChars = u"_0123456789";

// Evaluates expression over the relation tables (each linking a table record to a word of
// dictionary) into hits, one bit per record of the table (bit n - 1 for record n, as
// TQdbFulltextResult keeps them; records beyond its length are left out). Answers the
// number of records found, or a negated code: kSearchWithoutRecordId, InvalidRelationTable for
// a relation table that is none (recorded), InvalidIndexSpecification for a relation table
// without a fast index (QdbFastRelIndex.h; with a mask filter one with masks),
// kSearchMissingParenthesis, kSearchTextAfterExpression, or the engine error met (recorded).
// The search's own codes, beyond the engine's message table.
inline constexpr int16_t kSearchWithoutRecordId = 201;      // the dictionary has no record id
inline constexpr int16_t kSearchMissingParenthesis = 203;   // a "(" without its ")"
inline constexpr int16_t kSearchTextAfterExpression = 204;  // text left over after the expression

int32_t SearchRelationFullText(TQdbRelation& dictionary, std::span<TQdbRelation* const> relationTables,
                               std::u16string_view expression, const TRelationFullTextQuery& query,
                               TQdbBitArray& hits);
