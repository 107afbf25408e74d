/*
 * Checks the scanner by comparing whole token lists, errors and table lookups with expected
 * values. Scan runs a new scanner over a text and collects its tokens; Types reduces them to their
 * types, and ErrorOf turns the exception a text raises into a plain record. Tests about state,
 * rows or saved positions drive a TSqlScanner directly, because there the order of calls matters.
 * The last tests compare the static lookups with the word tables and pin the table sizes, so a
 * change to those tables needs a change here.
 */
#include "engine/query/sql/parsing/QdbSqlScanner.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/foundation/values/QdbColumnTypes.h"
#include "platform/rtl/Unicode.h"

namespace {

// Text is the token string as the scanner stores it, without quotes or the colon of a parameter;
// Pos is the 1-based start, including such a delimiter.
struct Token {
  TSqlTokenType Type;
  std::u16string Text;
  int Pos;
  // Lets EXPECT_EQ compare whole vectors of tokens, position included.
  friend bool operator==(const Token&, const Token&) = default;
};

// GoogleTest finds this function by argument type and uses it to show tokens in failure messages.
// The text is converted because the stream takes narrow characters.
void PrintTo(const Token& t, std::ostream* os) {
  *os << "{" << static_cast<int>(t.Type) << ", \"" << Utf16ToUtf8(t.Text) << "\", " << t.Pos << "}";
}

// Filled by position in the tests, so the order of the fields matters: {true, false} means ODBC
// parameters without local formats.
struct Options {
  bool Odbc = false;
  bool Local = false;
};

// Every token of a text, the end of the statement excluded.
std::vector<Token> Scan(std::u16string_view text, Options options = {}) {
  // A new scanner for each text keeps the parameter count and the current token of one case out of
  // the next.
  TSqlScanner s;
  s.SetIsOdbcCompatible(options.Odbc);
  s.SetAllowLocalFormats(options.Local);
  s.SetStatementText(std::u16string(text));
  std::vector<Token> tokens;
  // The first NextToken must come before the test, since a new scanner already reports
  // sqltEndOfStatement and the loop would end at once. Scanner errors pass through to the caller.
  for (s.NextToken(); s.LastTokenType() != sqltEndOfStatement; s.NextToken())
    tokens.push_back({s.LastTokenType(), s.LastTokenString(), s.LastTokenPos()});
  return tokens;
}

std::vector<TSqlTokenType> Types(std::u16string_view text, Options options = {}) {
  std::vector<TSqlTokenType> types;
  for (const Token& t : Scan(text, options))
    types.push_back(t.Type);
  return types;
}

// The error a text raises, with its code, argument, row and column.
struct ScanError {
  // Found stays empty unless the error is an EQdbSqlUnexpectedToken, the only one that carries the
  // token found.
  int16_t Code = 0;
  std::u16string Desc;
  int Row = 0;
  int Column = 0;
  std::u16string Found;
};

ScanError ErrorOf(std::u16string_view text, Options options = {}) {
  // The derived exception has to be caught first; the ESqlParser handler would take it as well and
  // lose the token found.
  try {
    Scan(text, options);
  } catch (const EQdbSqlUnexpectedToken& e) {
    return {e.Code(), e.Desc(), e.ErrorLineNo(), e.ErrorCharNo(), e.TokenFound()};
  } catch (const ESqlParser& e) {
    EXPECT_EQ(e.ErrorUnitName(), u"SQL command");
    return {e.Code(), e.Desc(), e.ErrorLineNo(), e.ErrorCharNo(), {}};
  }
  // Reached only when the text scans without an error. The failure is recorded without stopping
  // the test, and the empty record then fails the comparisons of the caller too.
  ADD_FAILURE() << "no error for " << Utf16ToUtf8(text);
  return {};
}

}  // namespace

TEST(QdbSqlScanner, WordsSymbolsAndPositions) {
  // The reference at 18 has the text "my table" without brackets, yet the brackets count for the
  // positions: the token covers 18 to 27 and WHERE starts at 29.
  EXPECT_EQ(Scan(u"Select a, b FROM [my table] WHERE x>=1;"),
            (std::vector<Token>{{sqltSelect, u"Select", 1},
                                {sqltIdentifier, u"a", 8},
                                {sqltComma, u",", 9},
                                {sqltIdentifier, u"b", 11},
                                {sqltFrom, u"FROM", 13},
                                {sqltReference, u"my table", 18},
                                {sqltWhere, u"WHERE", 29},
                                {sqltIdentifier, u"x", 35},
                                {sqltEqualOrGreater, u">=", 36},
                                {sqltNumber, u"1", 38},
                                {sqltSemicolon, u";", 39}}));
  // Upper and lower case make no difference, and longer spellings such as "ascending" give the
  // same type as the short word.
  EXPECT_EQ(Types(u"select SELECT numeric ascending Descending fulltextindex"),
            (std::vector<TSqlTokenType>{sqltSelect, sqltSelect, sqltNull, sqltAsc, sqltDesc,
                                        sqltFulltextIndex}));
  // Type and function names are plain identifiers.
  EXPECT_EQ(
      Types(u"INTEGER upper Ärger über"),
      (std::vector<TSqlTokenType>{sqltIdentifier, sqltIdentifier, sqltIdentifier, sqltIdentifier}));
  // The blanks keep neighbours from joining into one symbol, as "<" and ">" would. "||" has the
  // type of "+" but keeps its own text.
  EXPECT_EQ(Scan(u"! != <> < <= > = % ( ) * + - . / || "),
            (std::vector<Token>{{sqltExclamationMark, u"!", 1},
                                {sqltNotEqual, u"!=", 3},
                                {sqltNotEqual, u"<>", 6},
                                {sqltLess, u"<", 9},
                                {sqltEqualOrLess, u"<=", 11},
                                {sqltGreater, u">", 14},
                                {sqltEqual, u"=", 16},
                                {sqltMod, u"%", 18},
                                {sqltLeftParenthesis, u"(", 20},
                                {sqltRightParenthesis, u")", 22},
                                {sqltAsterisk, u"*", 24},
                                {sqltPlus, u"+", 26},
                                {sqltMinus, u"-", 28},
                                {sqltDot, u".", 30},
                                {sqltDivisor, u"/", 32},
                                {sqltPlus, u"||", 34}}));
  // The minus sign is a name character; "ß" continues but does not start a name.
  EXPECT_EQ(Scan(u"x-1 a-b- Straße"), (std::vector<Token>{{sqltIdentifier, u"x-1", 1},
                                                          {sqltIdentifier, u"a-b-", 5},
                                                          {sqltIdentifier, u"Straße", 10}}));
  // The blanks are needed: "1-2" raises an error, see CharacterErrors.
  EXPECT_EQ(Types(u"1 - 2"), (std::vector<TSqlTokenType>{sqltNumber, sqltMinus, sqltNumber}));
}

TEST(QdbSqlScanner, QuotedTokens) {
  // The first token covers 1 to 7, as its doubled quote takes two places in the statement but one
  // in the text. The last two quotes form an empty string, not a doubled quote, because the first
  // of them opens the token.
  EXPECT_EQ(Scan(u"'It''s' \"a\"\"b\" [x y] $Name-1 ''"),
            (std::vector<Token>{{sqltString, u"It's", 1},
                                {sqltReference, u"a\"b", 9},
                                {sqltReference, u"x y", 16},
                                {sqltReference, u"Name-1", 22},
                                {sqltString, u"", 30}}));
  // A bracketed name ends at its first "]"; a "[" inside is an ordinary character.
  EXPECT_EQ(Scan(u"[a[b] x"),
            (std::vector<Token>{{sqltReference, u"a[b", 1}, {sqltIdentifier, u"x", 7}}));
  // A text that ends inside a quoted token: the closing character is expected at its end.
  for (std::u16string_view text : {u"'abc", u"select \"a", u"[abc", u"'It''"}) {
    // In 'It'' the last two quotes are one doubled quote, so that string has no end either.
    const ScanError e = ErrorOf(text);
    EXPECT_EQ(e.Code, 56) << Utf16ToUtf8(text);
    EXPECT_EQ(e.Found, u"<end of statement>");
    // The error stands one past the last character: column 5 for "[abc".
    EXPECT_EQ(e.Column, static_cast<int>(text.size()) + 1);
  }
  // The expected text is the closing character, which differs from the opening one for brackets.
  EXPECT_EQ(ErrorOf(u"[abc").Desc, u"]");
  EXPECT_EQ(ErrorOf(u"'abc").Desc, u"'");
}

TEST(QdbSqlScanner, Numbers) {
  for (std::u16string_view number :
       {u"12:30:00", u"2014.03.31", u"2014.03.31_12:30", u"1e5", u"1E+5", u"2.5e-3", u"0.5"}) {
    // Each text has to come back as a single token from position 1, so dates, times and signed
    // exponents are not split.
    EXPECT_EQ(Scan(number), (std::vector<Token>{{sqltNumber, std::u16string(number), 1}}))
        << Utf16ToUtf8(number);
  }
  // Without local formats the comma separates, whatever the format settings say.
  EXPECT_EQ(Types(u"1,5"), (std::vector<TSqlTokenType>{sqltNumber, sqltComma, sqltNumber}));
  // The decimal comma of the format settings joins numbers when local formats are allowed;
  // a comma before a blank is given back.
  const Options local{false, true};
  // The test sets no separator itself, so this holds only while GetDecimalSeparator gives a comma.
  EXPECT_EQ(Scan(u"1,5", local), (std::vector<Token>{{sqltNumber, u"1,5", 1}}));
  // With local formats "1,2" is one decimal number, so this call has one argument, not two.
  EXPECT_EQ(Types(u"f(1,2)", local),
            (std::vector<TSqlTokenType>{sqltIdentifier, sqltLeftParenthesis, sqltNumber,
                                        sqltRightParenthesis}));
  // The scanner first reads "1," as the number, then gives the comma back because no number
  // character follows it. The comma becomes a token of its own at 4.
  EXPECT_EQ(Scan(u"f(1, 2)", local), (std::vector<Token>{{sqltIdentifier, u"f", 1},
                                                         {sqltLeftParenthesis, u"(", 2},
                                                         {sqltNumber, u"1", 3},
                                                         {sqltComma, u",", 4},
                                                         {sqltNumber, u"2", 6},
                                                         {sqltRightParenthesis, u")", 7}}));
}

TEST(QdbSqlScanner, CommentsAndBlanks) {
  for (std::u16string_view text :
       {u"/* a comment */ SELECT", u"-- line\nSELECT", u"// line\r\nSELECT",
        u"/* ends here **/SELECT", u"\t\r\n SELECT /* unterminated"}) {
    const auto tokens = Scan(text);
    // An assertion that stops the test, because tokens[0] is read next and must exist.
    ASSERT_EQ(tokens.size(), 1u) << Utf16ToUtf8(text);
    EXPECT_EQ(tokens[0].Type, sqltSelect);
  }
  EXPECT_TRUE(Scan(u"").empty());
  EXPECT_TRUE(Scan(u"  \r\n\t").empty());
  EXPECT_TRUE(Scan(u"-- only a comment").empty());
  TSqlScanner s;
  s.SetStatementText(u"   ");
  s.NextToken();
  EXPECT_EQ(s.LastTokenType(), sqltEndOfStatement);
  EXPECT_EQ(s.LastTokenString(), u"<end of statement>");
  // Three blanks put the end token at 3 + 1.
  EXPECT_EQ(s.LastTokenPos(), 4);
  // Reading on at the end keeps answering the end.
  s.NextToken();
  EXPECT_EQ(s.LastTokenType(), sqltEndOfStatement);
}

TEST(QdbSqlScanner, Parameters) {
  // The positions are those of the colons, while the texts start behind them. The second name
  // shows that an umlaut may come first and "_" may follow.
  EXPECT_EQ(Scan(u"x = :Param1 + :ä_2"), (std::vector<Token>{{sqltIdentifier, u"x", 1},
                                                             {sqltEqual, u"=", 3},
                                                             {sqltParameter, u"Param1", 5},
                                                             {sqltPlus, u"+", 13},
                                                             {sqltParameter, u"ä_2", 15}}));
  TSqlScanner s;
  // Driven directly rather than through Scan, because ParameterCount has to be read from the
  // scanner afterwards.
  s.SetIsOdbcCompatible(true);
  s.SetStatementText(u"? , ?");
  s.NextToken();
  EXPECT_EQ(s.LastTokenType(), sqltParameter);
  EXPECT_EQ(s.LastTokenString(), u"Param1");
  // Two calls: the first reads the comma, the second the next "?".
  s.NextToken();
  s.NextToken();
  EXPECT_EQ(s.LastTokenString(), u"Param2");
  EXPECT_EQ(s.ParameterCount(), 2);
}

TEST(QdbSqlScanner, CharacterErrors) {
  // Column is where the character named by Desc stands, which need not be where the token began:
  // in "12abc" the number starts at 1 and the error is at 3.
  struct Case {
    std::u16string_view Text;
    Options Mode;
    std::u16string Desc;
    int Column;
  };
  // A lone colon at the end is reported itself, as nothing follows it, and "|" at the end counts
  // as a single bar. ":p" fails only in ODBC mode, "?" only outside it.
  const Case cases[] = {
      {u"1-2", {}, u"-", 2},
      {u"12abc", {}, u"a", 3},
      {u"1e5x", {}, u"x", 4},
      {u"a = :1", {}, u"1", 6},
      {u"a = :", {}, u":", 5},
      {u"a = ?", {}, u"?", 5},
      {u"a = :p", {true, false}, u":", 5},
      {u"a # b", {}, u"#", 3},
      {u"a | b", {}, u"|", 3},
      {u"a |", {}, u"|", 3},
      {u"\u0151", {}, u"\u0151", 1},
      {u"a & b", {}, u"&", 3},
  };
  for (const Case& c : cases) {
    const ScanError e = ErrorOf(c.Text, c.Mode);
    EXPECT_EQ(e.Code, 45) << Utf16ToUtf8(c.Text);
    EXPECT_EQ(e.Desc, c.Desc) << Utf16ToUtf8(c.Text);
    EXPECT_EQ(e.Column, c.Column) << Utf16ToUtf8(c.Text);
  }
  try {
    // The error carries the whole line, not just the part that failed.
    Scan(u"select 1-2");
    FAIL();
  } catch (const ESqlParser& e) {
    EXPECT_EQ(e.Message(), u"The character \"-\" is not allowed here");
    EXPECT_EQ(e.ErrorLine(), u"select 1-2");
  }
}

TEST(QdbSqlScanner, RowsColumnsAndLines) {
  TSqlScanner s;
  s.SetStatementText(u"SELECT a\r\nFROM t\r\nWHERE b = 'x'");
  // A new scanner starts with the end token as current, so the loop body runs at least once before
  // sqltWhere is found.
  while (s.LastTokenType() != sqltWhere)
    s.NextToken();
  // Each "\r\n" counts as one line break, and no carriage return is left in the line text.
  EXPECT_EQ(s.LastTokenRow(), 3);
  EXPECT_EQ(s.LastTokenColumn(), 1);
  EXPECT_EQ(s.CurrentStatementLine(), u"WHERE b = 'x'");
  s.NextToken();
  EXPECT_EQ(s.LastTokenColumn(), 7);
  try {
    // The current token is "b", so the check fails before another token is read, and the error
    // describes "b" at row 3, column 7.
    s.ExpectToken(sqltFrom);
    FAIL();
  } catch (const EQdbSqlUnexpectedToken& e) {
    EXPECT_EQ(e.Code(), 56);
    EXPECT_EQ(e.Message(), u"\"FROM\" expected but \"b\" found");
    EXPECT_EQ(e.TokenFound(), u"b");
    EXPECT_EQ(e.ErrorLineNo(), 3);
    EXPECT_EQ(e.ErrorCharNo(), 7);
    EXPECT_EQ(e.ErrorLine(), u"WHERE b = 'x'");
  }
  // Setting a new text on the same scanner starts again at position 1, and rows count from the new
  // text.
  s.SetStatementText(u"a\nbb\n  c");
  s.NextToken();
  s.NextToken();
  EXPECT_EQ(s.CurrentStatementLine(), u"bb");
  s.NextToken();
  EXPECT_EQ(s.LastTokenRow(), 3);
  // The two blanks before "c" count, so the column is 3.
  EXPECT_EQ(s.LastTokenColumn(), 3);
}

TEST(QdbSqlScanner, SavedStateAndExpectations) {
  TSqlScanner s;
  s.SetStatementText(u"t.* FROM");
  s.NextToken();
  // Saved with "t" as the current token and the position on the dot, so after the restore
  // NextToken reads the dot a second time.
  s.SaveScannerState();
  s.ExpectToken(sqltIdentifier);
  s.ExpectToken(sqltDot);
  // CheckToken does not move on; the asterisk stays current until the restore.
  s.CheckToken(sqltAsterisk);
  s.RestoreScannerState();
  EXPECT_EQ(s.LastTokenType(), sqltIdentifier);
  EXPECT_EQ(s.LastTokenString(), u"t");
  s.NextToken();
  EXPECT_EQ(s.LastTokenType(), sqltDot);
  // A failed check leaves the dot current, and the column 2 expected below depends on that.
  EXPECT_THROW(s.CheckToken(sqltComma), EQdbSqlUnexpectedToken);
  try {
    // This call always throws, so the try block needs no failure after it. The column comes from
    // the current token, the dot at position 2.
    s.RaiseSqlError(150, u"");
  } catch (const ESqlParser& e) {
    EXPECT_EQ(e.Code(), 150);
    EXPECT_EQ(e.ErrorCharNo(), 2);
  }
}

TEST(QdbSqlScanner, TokenTypeTexts) {
  // sqltPipe has a text although NextToken raises an error for a single bar. For sqltNotEqual,
  // which is read from both "!=" and "<>", the text is "!=".
  const std::pair<TSqlTokenType, std::u16string_view> cases[] = {
      {sqltMod, u"%"},
      {sqltNull, u"NULL"},
      {sqltAsc, u"ASC"},
      {sqltDesc, u"DESC"},
      {sqltNotEqual, u"!="},
      {sqltMinus, u"-"},
      {sqltParameter, u":"},
      {sqltPipe, u"|"},
      {sqltSelect, u"SELECT"},
      {sqltString, u"<string>"},
      {sqltEndOfStatement, u"<end of statement>"},
      {sqltReference, u"<name of table, index, column etc.>"},
      {sqltDataType, u"<data type>"},
      {sqltReferences, u"REFERENCES"},
      {sqltContaining, u"CONTAINING"},
      {sqltEqualOrLess, u"<="},
  };
  for (const auto& [type, text] : cases)
    EXPECT_EQ(TSqlScanner::TokenTypeText(type), text);
  // Word, kind and symbol tables all agree with the reserved words' own spelling.
  for (const auto& w : SqlReservedWords()) {
    // Looks each word of the table up again. A word listed twice with different types would fail
    // here, as a lookup can give only one of them.
    TSqlTokenType type;
    ASSERT_TRUE(FindReservedWord(w.Word, type));
    EXPECT_EQ(type, w.TokenType);
  }
  EXPECT_EQ(SqlReservedWords().size(), 92u);
  // Only the sum is fixed, so moving an entry from one of these two tables to the other does not
  // show here.
  EXPECT_EQ(SqlTokenKindTexts().size() + SqlSymbolTexts().size(), 25u);
}

TEST(QdbSqlScanner, TypeNames) {
  EXPECT_EQ(SqlTypeNames().size(), 24u);
  EXPECT_EQ(TSqlScanner::GetSqlTypeName(sqlDouble), u"DECIMAL");
  EXPECT_EQ(TSqlScanner::GetSqlTypeName(sqlWChar), u"WCHAR");
  EXPECT_EQ(TSqlScanner::GetSqlTypeName(sqlNone), u"");
  // Holds 24 names, as many as the table has, in mixed case to show that case does not matter.
  // Four of them, decimal, double, float and real, lead to ctFloat.
  const std::pair<std::u16string_view, int16_t> cases[] = {
      {u"autoinc", ctRecordId},
      {u"BigInt", ctInt64},
      {u"BOOLEAN", ctBoolean},
      {u"byte", ctByte},
      {u"char", ctString},
      {u"DATE", ctDate},
      {u"decimal", ctFloat},
      {u"Double", ctFloat},
      {u"float", ctFloat},
      {u"real", ctFloat},
      {u"enum", ctEnum},
      {u"guid", ctGuid},
      {u"integer", ctLongInt},
      {u"link", ctLink},
      {u"LongVarBinary", ctBlob},
      {u"longvarchar", ctMemo},
      {u"longvarwchar", ctWideMemo},
      {u"relation", ctRelation},
      {u"smallint", ctInt16},
      {u"time", ctTime},
      {u"timestamp", ctDateTime},
      {u"varchar", ctString},
      {u"varwchar", ctWideString},
      {u"wchar", ctWideString},
  };
  for (const auto& [name, code] : cases) {
    // Reset for each name, so a type found for the previous one cannot carry over.
    TQdbSqlType type = sqlNone;
    ASSERT_TRUE(FindSqlTypeName(name, type)) << Utf16ToUtf8(name);
    EXPECT_EQ(TSqlScanner::GetQdbType(type), code) << Utf16ToUtf8(name);
  }
  // Left without a value because only the results of the failing lookups are checked.
  TQdbSqlType type;
  EXPECT_FALSE(FindSqlTypeName(u"NUMERIC", type));
  EXPECT_FALSE(FindSqlTypeName(u"INT", type));
  EXPECT_EQ(TSqlScanner::GetQdbType(sqlNone), 255);
}

TEST(QdbSqlScanner, FunctionsComparisonsAndEncryptionNames) {
  const auto functions = SqlFunctionNames();
  EXPECT_EQ(functions.size(), 41u);
  // "length" is a second name for the function listed as LEN, so both give the id sftLen.
  int i = FindSqlFunctionName(u"length");
  ASSERT_GE(i, 0);
  EXPECT_EQ(functions[i].Id, sftLen);
  // Both lookups return an index into the same table, and searching by id stops at LEN.
  EXPECT_EQ(TSqlScanner::FindFunction(sftLen), FindSqlFunctionName(u"LEN"));
  i = FindSqlFunctionName(u"Str");
  EXPECT_EQ(functions[i].MinArgs, 1);
  EXPECT_EQ(functions[i].MaxArgs, 6);
  // "now" shares this id, so the result shows that CURRENT_TIME is the earlier entry.
  EXPECT_EQ(functions[TSqlScanner::FindFunction(sftCurrent_Time)].Name, u"CURRENT_TIME");
  EXPECT_EQ(functions[FindSqlFunctionName(u"now")].Id, sftCurrent_Time);
  EXPECT_EQ(functions[FindSqlFunctionName(u"today")].Id, sftCurrent_Date);
  EXPECT_EQ(functions[FindSqlFunctionName(u"LTRIM")].Id, sftTrimLeading);
  EXPECT_EQ(FindSqlFunctionName(u"Sin"), -1);
  // An id without an entry in the SQL function table gives -1.
  EXPECT_EQ(TSqlScanner::FindFunction(sftPick), -1);

  // The last four operators have no SQL words of their own here, so they give an empty text, not
  // an error.
  const std::pair<TQdbComparisonOperator, std::u16string_view> ops[] = {
      {tcoIsNull, u"IS NULL"},
      {tcoIsNotNull, u"IS NOT NULL"},
      {tcoEqual, u"="},
      {tcoUnequal, u"!="},
      {tcoLess, u"<"},
      {tcoLessOrEqual, u"<="},
      {tcoGreater, u">"},
      {tcoGreaterOrEqual, u">="},
      {tcoBetween, u"BETWEEN"},
      {tcoLike, u"LIKE"},
      {tcoHas, u"HAS"},
      {tcoContains, u"CONTAINS"},
      {tcoFullTextRank, u"FULL"},
      {tcoNone, u""},
      {tcoIn, u""},
      {tcoEqualNull, u""},
      {tcoExists, u""},
  };
  for (const auto& [op, text] : ops)
    EXPECT_EQ(TSqlScanner::FindComparisonString(op), text);

  // "aes" and "Rijndael" are two names for one method.
  const std::pair<std::u16string_view, TQdbEncryptionMethod> methods[] = {
      {u"default", temDefault}, {u"NONE", temNone},         {u"Protection", temProtection},
      {u"classic", temClassic}, {u"fast", temFastEncrypt},  {u"BLOWFISH", temBlowfish},
      {u"aes", temRijndael},    {u"Rijndael", temRijndael},
  };
  for (const auto& [name, method] : methods) {
    TQdbEncryptionMethod found = temNone;
    // Stops the test when a name is unknown, before the method is compared.
    ASSERT_TRUE(FindEncryptionName(name, found)) << Utf16ToUtf8(name);
    EXPECT_EQ(found, method);
  }
  TQdbEncryptionMethod found;
  EXPECT_FALSE(FindEncryptionName(u"Twofish", found));
}
