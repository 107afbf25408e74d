/*
 * Turns names from a statement into token types, SQL types, function entries and encryption
 * methods by searching constant tables, which the span getters also expose whole. The Find
 * functions report a miss through their return value and leave an output argument as it was.
 * SameWord does the matching, except for encryption names, which go through the built-in
 * collation. The only state made at run time is the by-length list of reserved words, built on the
 * first lookup.
 */
#include "engine/query/sql/parsing/QdbSqlWords.h"

#include <algorithm>
#include <vector>

#include "engine/foundation/text/vnCollation.h"

namespace {

// Spellings may share a token type: ASC and ASCENDING both give sqltAsc. The order is only roughly
// alphabetical (DIV stands before DISTINCT), so a binary search could miss words. Entries must be
// in capitals, because SameWord folds only the name it is given.
constexpr TSqlReservedWord kReservedWords[] = {
    {u"ACTION", sqltAction},
    {u"ADD", sqltAdd},
    {u"ALL", sqltAll},
    {u"ALTER", sqltAlter},
    {u"AND", sqltAnd},
    {u"ANY", sqltAny},
    {u"AS", sqltAs},
    {u"ASC", sqltAsc},
    {u"ASCENDING", sqltAsc},
    {u"AT", sqltAt},
    {u"BETWEEN", sqltBetween},
    {u"BOTH", sqltBoth},
    {u"BY", sqltBy},
    {u"CASCADE", sqltCascade},
    {u"CASE", sqltCase},
    {u"CHECK", sqltCheck},
    {u"COLLATE", sqltCollate},
    {u"COLUMN", sqltColumn},
    {u"CONSTRAINT", sqltConstraint},
    {u"CONTAINING", sqltContaining},
    {u"CONTAINS", sqltContains},
    {u"CORRESPONDING", sqltCorresponding},
    {u"CREATE", sqltCreate},
    {u"CROSS", sqltCross},
    {u"DAT", sqltDat},
    {u"DEFAULT", sqltDefault},
    {u"DELETE", sqltDelete},
    {u"DESC", sqltDesc},
    {u"DESCENDING", sqltDesc},
    {u"DICTIONARY", sqltDictionary},
    {u"DIV", sqltDiv},
    {u"DISTINCT", sqltDistinct},
    {u"DROP", sqltDrop},
    {u"ENCRYPTION", sqltEncryption},
    {u"ELSE", sqltElse},
    {u"END", sqltEnd},
    {u"ESCAPE", sqltEscape},
    {u"EXCEPT", sqltExcept},
    {u"EXISTS", sqltExists},
    {u"FALSE", sqltFalse},
    {u"FOR", sqltFor},
    {u"FOREIGN", sqltForeign},
    {u"FROM", sqltFrom},
    {u"FULL", sqltFull},
    {u"FULLTEXTINDEX", sqltFulltextIndex},
    {u"GROUP", sqltGroup},
    {u"HAS", sqltHas},
    {u"HAVING", sqltHaving},
    {u"IN", sqltIn},
    {u"INDEX", sqltIndex},
    {u"INNER", sqltInner},
    {u"INSERT", sqltInsert},
    {u"INTERSECT", sqltIntersect},
    {u"INTO", sqltInto},
    {u"IS", sqltIs},
    {u"JOIN", sqltJoin},
    {u"KEY", sqltKey},
    {u"LEADING", sqltLeading},
    {u"LEFT", sqltLeft},
    {u"LEVEL", sqltLevel},
    {u"LIKE", sqltLike},
    {u"MOD", sqltMod},
    {u"MODIFY", sqltModify},
    {u"NO", sqltNo},
    {u"NOT", sqltNot},
    {u"NULL", sqltNull},
    // NUMERIC reads as the word NULL, not as a type name.
    {u"NUMERIC", sqltNull},
    {u"ON", sqltOn},
    {u"OR", sqltOr},
    {u"ORDER", sqltOrder},
    {u"OUTER", sqltOuter},
    {u"PASSWORD", sqltPassword},
    {u"PRECISION", sqltPrecision},
    {u"PRIMARY", sqltPrimary},
    {u"REFERENCES", sqltReferences},
    {u"RENAME", sqltRename},
    {u"RIGHT", sqltRight},
    {u"SELECT", sqltSelect},
    {u"SET", sqltSet},
    {u"SOME", sqltSome},
    {u"TABLE", sqltTable},
    {u"THEN", sqltThen},
    {u"TO", sqltTo},
    {u"TOP", sqltTop},
    {u"TRAILING", sqltTrailing},
    {u"TRUE", sqltTrue},
    {u"UNION", sqltUnion},
    {u"UNIQUE", sqltUnique},
    {u"UPDATE", sqltUpdate},
    {u"VALUES", sqltValues},
    {u"WHEN", sqltWhen},
    {u"WHERE", sqltWhere},
};
// Adding or removing a word breaks the build until this count is changed too; the header states
// the same number.
static_assert(std::size(kReservedWords) == 92);

// The mapping cannot be reversed: DECIMAL, DOUBLE, FLOAT and REAL all give sqlDouble.
constexpr TSqlTypeName kTypeNames[] = {
    {u"AUTOINC", sqlAutoInc},
    {u"BIGINT", sqlBigInt},
    {u"BOOLEAN", sqlBoolean},
    {u"BYTE", sqlByte},
    {u"CHAR", sqlChar},
    {u"DATE", sqlDate},
    {u"DECIMAL", sqlDouble},
    {u"DOUBLE", sqlDouble},
    {u"ENUM", sqlEnum},
    {u"FLOAT", sqlDouble},
    {u"GUID", sqlGuid},
    {u"INTEGER", sqlInteger},
    {u"LINK", sqlLink},
    {u"LONGVARBINARY", sqlLongVarBinary},
    {u"LONGVARCHAR", sqlLongVarChar},
    {u"LONGVARWCHAR", sqlLongVarWChar},
    {u"REAL", sqlDouble},
    {u"RELATION", sqlRelation},
    {u"SMALLINT", sqlSmallInt},
    {u"TIME", sqlTime},
    {u"TIMESTAMP", sqlTimeStamp},
    {u"VARCHAR", sqlVarChar},
    {u"VARWCHAR", sqlVarWChar},
    {u"WCHAR", sqlWChar},
};
static_assert(std::size(kTypeNames) == 24);

// An entry's position is what FindSqlFunctionName returns, so inserting a row shifts the index of
// each later one. Synonyms are rows of their own with a shared id, such as LEN and LENGTH. The
// bounds 1 and 0 of CURRENTRECORDID admit no argument count, so they cannot serve as a range
// check.
constexpr TSqlFunctionName kFunctionNames[] = {
    {u"ABS", sftAbs, 1, 1},
    {u"AVG", sftAvg, 1, 1},
    {u"CAST", sftCast, 1, 1},
    {u"CEILING", sftCeiling, 1, 1},
    {u"CHAR_LENGTH", sftChar_Length, 1, 1},
    {u"CHR", sftChr, 1, 1},
    {u"COUNT", sftCount, 1, 1},
    {u"CURRENT_DATE", sftCurrent_Date, 0, 0},
    {u"CURRENT_TIME", sftCurrent_Time, 0, 0},
    {u"CURRENT_TIMESTAMP", sftCurrent_Timestamp, 0, 0},
    {u"CURRENTRECORDID", sftCurrentRecordId, 1, 0},
    {u"DIGITSTR", sftDigitStr, 1, 1},
    {u"EXCHANGE", sftExchange, 3, 3},
    {u"EXP", sftExp, 1, 1},
    {u"EXTRACT", sftExtract, 1, 1},
    {u"FILLSTR", sftFillStr, 3, 3},
    {u"FIRST", sftFirst, 1, 1},
    {u"FLOOR", sftFloor, 1, 1},
    {u"FRAC", sftFrac, 1, 1},
    {u"INT", sftInt, 1, 1},
    {u"LAST", sftLast, 1, 1},
    {u"LEN", sftLen, 1, 1},
    {u"LENGTH", sftLen, 1, 1},
    {u"LOG", sftLog, 1, 1},
    {u"LOWER", sftLower, 1, 1},
    {u"LTRIM", sftTrimLeading, 1, 2},
    {u"MAX", sftMax, 1, 1},
    {u"MIN", sftMin, 1, 1},
    {u"NOW", sftCurrent_Time, 0, 0},
    {u"NTIMES", sftNTimes, 2, 2},
    {u"RANDOM", sftRandom, 1, 1},
    {u"REALVAL", sftRealVal, 1, 1},
    {u"ROUND", sftRound, 2, 2},
    {u"RTRIM", sftTrimTrailing, 1, 1},
    {u"SQRT", sftSqrt, 1, 1},
    {u"STR", sftStr, 1, 6},
    {u"SUM", sftSum, 1, 1},
    {u"SUBSTRING", sftSubString, 1, 2},
    {u"TODAY", sftCurrent_Date, 0, 0},
    {u"TRIM", sftTrim, 1, 1},
    {u"UPPER", sftUpper, 1, 1},
};
static_assert(std::size(kFunctionNames) == 41);

constexpr TSqlTokenDescription kTokenKindTexts[] = {
    {u"<data type>", sqltDataType},    {u"<end of statement>", sqltEndOfStatement},
    {u"<identifier>", sqltIdentifier}, {u"<name of table, index, column etc.>", sqltReference},
    {u"<string>", sqltString},         {u"<number>", sqltNumber},
};

// The % sign carries the same token type as the reserved word MOD.
constexpr TSqlTokenDescription kSymbolTexts[] = {
    {u"(", sqltLeftParenthesis},
    {u")", sqltRightParenthesis},
    {u",", sqltComma},
    {u";", sqltSemicolon},
    {u"*", sqltAsterisk},
    {u".", sqltDot},
    {u"=", sqltEqual},
    {u"!=", sqltNotEqual},
    {u"+", sqltPlus},
    {u"-", sqltMinus},
    {u"/", sqltDivisor},
    {u"%", sqltMod},
    {u"!", sqltExclamationMark},
    {u">", sqltGreater},
    {u">=", sqltEqualOrGreater},
    {u"<", sqltLess},
    {u"<=", sqltEqualOrLess},
    {u"|", sqltPipe},
    {u":", sqltParameter},
};
static_assert(std::size(kTokenKindTexts) + std::size(kSymbolTexts) == 25);

// The mixed-case spellings rule out SameWord here: it would compare the upper-cased E of a name
// with the small e of Default and fail. AES and Rijndael name one method.
constexpr TSqlEncryptionName kEncryptionNames[] = {
    {u"Default", temDefault}, {u"None", temNone},         {u"Protection", temProtection},
    {u"Classic", temClassic}, {u"Fast", temFastEncrypt},  {u"Blowfish", temBlowfish},
    {u"AES", temRijndael},    {u"Rijndael", temRijndael},
};

// The words of the tables are plain ASCII capitals: a name matches when its characters,
// ASCII letters upper-cased, are the word's.
bool SameWord(std::u16string_view Name, std::u16string_view Word) {
  // The length test comes first because std::equal takes its length from Name alone and would read
  // past the end of a shorter Word.
  return Name.size() == Word.size() &&
         std::equal(Name.begin(), Name.end(), Word.begin(),
                    [](char16_t a, char16_t b) { return UpCaseAsciiW(a) == b; });
}

}  // namespace

// The spans point at constant arrays with static storage, so callers may keep them for the whole
// run.
std::span<const TSqlReservedWord> SqlReservedWords() {
  return kReservedWords;
}
std::span<const TSqlTypeName> SqlTypeNames() {
  return kTypeNames;
}
std::span<const TSqlFunctionName> SqlFunctionNames() {
  return kFunctionNames;
}
std::span<const TSqlTokenDescription> SqlTokenKindTexts() {
  return kTokenKindTexts;
}
std::span<const TSqlTokenDescription> SqlSymbolTexts() {
  return kSymbolTexts;
}
std::span<const TSqlEncryptionName> SqlEncryptionNames() {
  return kEncryptionNames;
}

bool FindReservedWord(std::u16string_view Name, TSqlTokenType& TokenType) {
  // Every name the scanner reads is looked up: it is compared with the words of its length
  // only, each length's in the table's order.
  static const std::vector<std::vector<const TSqlReservedWord*>> byLength = [] {
    std::vector<std::vector<const TSqlReservedWord*>> lists;
    for (const auto& w : kReservedWords) {
      // The outer list grows to the longest word met so far: ACTION makes 7 slots, ADD then goes
      // into slot 3 without growth, and the 13 letters of CORRESPONDING bring it to its final 14.
      if (lists.size() <= w.Word.size()) lists.resize(w.Word.size() + 1);
      lists[w.Word.size()].push_back(&w);
    }
    return lists;
  }();
  // Guards the index below: a name of 14 or more characters is longer than any reserved word.
  // Lengths 0 and 1 have empty lists and end in false.
  if (Name.size() >= byLength.size()) return false;
  for (const TSqlReservedWord* w : byLength[Name.size()]) {
    if (SameWord(Name, w->Word)) {
      TokenType = w->TokenType;
      return true;
    }
  }
  return false;
}

bool FindSqlTypeName(std::u16string_view Name, TQdbSqlType& SqlType) {
  // Whole names are compared, so INT is unknown here although INTEGER is listed;
  // FindSqlFunctionName does know INT.
  for (const auto& t : kTypeNames) {
    if (SameWord(Name, t.Name)) {
      SqlType = t.SqlType;
      return true;
    }
  }
  return false;
}

int FindSqlFunctionName(std::u16string_view Name) {
  // The loop variable has to be a reference, since its address minus the start of the table is the
  // index. ABS gives 0, so callers must test for a negative result, not for zero.
  for (const auto& f : kFunctionNames)
    if (SameWord(Name, f.Name)) return static_cast<int>(&f - kFunctionNames);
  return -1;
}

bool FindEncryptionName(std::u16string_view Name, TQdbEncryptionMethod& Method) {
  for (const auto& e : kEncryptionNames) {
    if (CompareTextBuiltIn(Name, e.Name) == 0) {
      Method = e.Method;
      return true;
    }
  }
  return false;
}
