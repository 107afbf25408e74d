/*
 * Turns SQL statement text into tokens, one for each call of NextToken, and raises the syntax
 * errors that point into that text. NextToken skips blanks and comments, notes where the token
 * starts, then picks a reader by its first character; the reader stores type and text and moves
 * FStatementPos past the token. Positions are 1-based while string indexes are 0-based, so most of
 * the arithmetic here shifts by one. The error methods work out row, column and line from
 * FLastTokenPos, so it has to be right before one of them is called. The static methods at the end
 * translate token types, SQL types, functions and comparison operators through the word tables.
 */
#include "engine/query/sql/parsing/QdbSqlScanner.h"

#include <algorithm>
#include <array>

#include "engine/foundation/values/QdbColumnTypes.h"
#include "engine/foundation/values/QdbDataSupport.h"
#include "engine/foundation/support/vnUtils.h"

namespace {

// Only these four characters separate tokens; another kind of space, such as a no-break space,
// ends up as a character error in NextToken.
bool IsBlank(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}
bool IsDigit(char16_t c) {
  return c >= u'0' && c <= u'9';
}

// Letters outside ASCII and the German umlauts start no name: "ő" raises a character error.
bool IsNameStart(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'ä' || c == u'ö' ||
         c == u'ü' || c == u'Ä' || c == u'Ö' || c == u'Ü';
}

// The minus sign is a name character: a-b is one name.
bool IsNameChar(char16_t c) {
  // A minus at the end belongs to the name too, so "a-b-" is one identifier and a subtraction
  // after a name needs a blank before the minus.
  return IsNameStart(c) || IsDigit(c) || c == u'ß' || c == u'-' || c == u'_';
}

// Accepting "_", "." and ":" lets dates and times pass as one number token, for example
// 2014.03.31_12:30.
bool IsNumberChar(char16_t c) {
  return IsDigit(c) || c == u'_' || c == u'.' || c == u':';
}

}  // namespace

// ----- Errors -----

EQdbSqlUnexpectedToken::EQdbSqlUnexpectedToken(std::u16string Expected, std::u16string Found,
                                               std::u16string Line, int32_t Row, int32_t Column)
    : ESqlParser(56, std::array<FormatArg, 2>{FormatArg(Expected), FormatArg(Found)}, Expected,
                 std::move(Line), Row, Column),
      FTokenFound(std::move(Found)) {}

// ----- State -----

void TSqlScanner::SetStatementText(std::u16string Text) {
  // The current token keeps its old value until NextToken is called.
  FStatementText = std::move(Text);
  FStatementPos = 1;
}

// Answering 0 outside the text lets the readers look one character ahead without a bounds check of
// their own; no character class above contains 0, so their loops stop at the end.
char16_t TSqlScanner::CharAt(int Pos) const {
  return Pos >= 1 && static_cast<size_t>(Pos) <= FStatementText.size() ? FStatementText[Pos - 1]
                                                                       : u'\0';
}

// There is a single slot, so a second save overwrites the first. The text itself is not saved: a
// restore only makes sense while the same statement text is set.
void TSqlScanner::SaveScannerState() {
  FSavedStatementPos = FStatementPos;
  FSavedLastTokenType = FLastTokenType;
  FSavedLastTokenString = FLastTokenString;
  FSavedLastTokenPos = FLastTokenPos;
}

void TSqlScanner::RestoreScannerState() {
  FStatementPos = FSavedStatementPos;
  FLastTokenType = FSavedLastTokenType;
  FLastTokenString = FSavedLastTokenString;
  FLastTokenPos = FSavedLastTokenPos;
}

// ----- Positions -----

size_t TSqlScanner::LineStartOfToken() const {
  // The number of characters before the token, held within the text so that the end token, one
  // past the last character, works as well.
  const size_t before =
      std::min(static_cast<size_t>(std::max(FLastTokenPos - 1, 0)), FStatementText.size());
  // With "a\nbb" and the token at position 3, the two characters before it are searched, the line
  // feed is found at index 1 and the line starts at index 2. The result is a 0-based index, and 0
  // for the first line.
  const size_t lf = std::u16string_view(FStatementText).substr(0, before).rfind(u'\n');
  return lf == std::u16string_view::npos ? 0 : lf + 1;
}

int TSqlScanner::LastTokenRow() const {
  const size_t before =
      std::min(static_cast<size_t>(std::max(FLastTokenPos - 1, 0)), FStatementText.size());
  // Only line feeds count, so "\r\n" is one line break and a carriage return alone is none.
  return 1 + static_cast<int>(
                 std::count(FStatementText.begin(), FStatementText.begin() + before, u'\n'));
}

int TSqlScanner::LastTokenColumn() const {
  // In "a\nbb\n  c" the token c has position 8 and its line starts at index 5, which gives 7 - 5 +
  // 1 = 3.
  return std::max(FLastTokenPos - 1, 0) - static_cast<int>(LineStartOfToken()) + 1;
}

std::u16string TSqlScanner::CurrentStatementLine() const {
  const size_t start = LineStartOfToken();
  // Stopping at "\r" as well keeps the carriage return of a "\r\n" break out of the error line.
  const size_t end = FStatementText.find_first_of(u"\r\n", start);
  return FStatementText.substr(start,
                               end == std::u16string::npos ? std::u16string::npos : end - start);
}

// ----- Errors at the current token -----

void TSqlScanner::RaiseSqlError(int16_t Code, std::u16string_view Desc) const {
  throw ESqlParser(Code, std::u16string(Desc), CurrentStatementLine(), LastTokenRow(),
                   LastTokenColumn());
}

void TSqlScanner::RaiseUnexpectedText(std::u16string_view Expected) const {
  // The found text is the token string, so a quoted token is reported without its quotes.
  throw EQdbSqlUnexpectedToken(std::u16string(Expected), FLastTokenString, CurrentStatementLine(),
                               LastTokenRow(), LastTokenColumn());
}

void TSqlScanner::RaiseUnexpectedToken(TSqlTokenType TokenType) const {
  RaiseUnexpectedText(TokenTypeText(TokenType));
}

// This changes the current token before it throws, because RaiseSqlError takes the row, column and
// line from FLastTokenPos.
void TSqlScanner::RaiseCharacterError(int Pos) {
  // The error points at the character itself.
  FLastTokenPos = Pos;
  FLastTokenString = std::u16string(1, CharAt(Pos));
  RaiseSqlError(TQdbEngineCode::CharacterNotAllowed, FLastTokenString);
}

void TSqlScanner::CheckToken(TSqlTokenType TokenType) const {
  if (FLastTokenType != TokenType) RaiseUnexpectedToken(TokenType);
}

void TSqlScanner::ExpectToken(TSqlTokenType TokenType) {
  // A mismatch throws before anything is read, so the unexpected token stays current.
  CheckToken(TokenType);
  NextToken();
}

// ----- Reading tokens -----

void TSqlScanner::SetToken(TSqlTokenType TokenType, int Length) {
  // Serves tokens whose text is exactly the next Length characters; quoted names, strings and
  // parameters set the fields themselves.
  FLastTokenType = TokenType;
  FLastTokenString = FStatementText.substr(FStatementPos - 1, Length);
  FStatementPos += Length;
}

bool TSqlScanner::SkipBlanksAndComments() {
  const int length = static_cast<int>(FStatementText.size());
  while (FStatementPos <= length) {
    const char16_t c = CharAt(FStatementPos), next = CharAt(FStatementPos + 1);
    if (IsBlank(c)) {
      ++FStatementPos;
    } else if ((c == u'-' && next == u'-') || (c == u'/' && next == u'/')) {
      // The search starts behind the two comment characters. The line feed has a 0-based index, so
      // the position after it is lf + 2: in "-- line\nSELECT" it is found at 7 and reading goes on
      // at 9, the "S". Without a line feed the comment reaches the end of the text.
      const size_t lf = FStatementText.find(u'\n', FStatementPos + 1);
      FStatementPos = lf == std::u16string::npos ? length + 1 : static_cast<int>(lf) + 2;
    } else if (c == u'/' && next == u'*') {
      const size_t end = FStatementText.find(u"*/", FStatementPos + 1);
      FStatementPos = end == std::u16string::npos ? length + 1 : static_cast<int>(end) + 3;
    } else {
      return true;
    }
  }
  return false;
}

void TSqlScanner::NextToken() {
  if (!SkipBlanksAndComments()) {
    // One past the last character, so errors point just behind the text. FStatementPos is set to
    // the same place, so further calls give the end token again.
    FLastTokenPos = static_cast<int>(FStatementText.size()) + 1;
    FStatementPos = FLastTokenPos;
    FLastTokenType = sqltEndOfStatement;
    FLastTokenString = kEndOfStatementText;
    return;
  }
  FLastTokenPos = FStatementPos;
  const char16_t c = CharAt(FStatementPos), next = CharAt(FStatementPos + 1);
  switch (c) {
    case u'!': return next == u'=' ? SetToken(sqltNotEqual, 2) : SetToken(sqltExclamationMark, 1);
    case u'"': return ReadQuoted(sqltReference, u'"', true);
    // The name after "$" is not looked up as a reserved word, and it may begin with any name
    // character, even a digit. The token position stays on the "$".
    case u'$':
      ++FStatementPos;
      FLastTokenType = sqltReference;
      FLastTokenString = ReadNameCharacters();
      return;
    case u'%': return SetToken(sqltMod, 1);
    case u'\'': return ReadQuoted(sqltString, u'\'', true);
    case u'(': return SetToken(sqltLeftParenthesis, 1);
    case u')': return SetToken(sqltRightParenthesis, 1);
    case u'*': return SetToken(sqltAsterisk, 1);
    case u'+': return SetToken(sqltPlus, 1);
    case u',': return SetToken(sqltComma, 1);
    // Reached only for a minus that neither continues a name nor begins a "--" comment.
    case u'-': return SetToken(sqltMinus, 1);
    case u'.': return SetToken(sqltDot, 1);
    case u'/': return SetToken(sqltDivisor, 1);
    case u':':
      if (FIsOdbcCompatible) RaiseCharacterError(FStatementPos);
      return ReadParameter();
    case u';': return SetToken(sqltSemicolon, 1);
    case u'<':
      if (next == u'=') return SetToken(sqltEqualOrLess, 2);
      if (next == u'>') return SetToken(sqltNotEqual, 2);
      return SetToken(sqltLess, 1);
    case u'=': return SetToken(sqltEqual, 1);
    case u'>': return next == u'=' ? SetToken(sqltEqualOrGreater, 2) : SetToken(sqltGreater, 1);
    case u'?':
      if (!FIsOdbcCompatible) RaiseCharacterError(FStatementPos);
      ++FStatementPos;
      FLastTokenType = sqltParameter;
      // The text does not come from the statement: each "?" gets the next number, Param1, Param2
      // and so on.
      FLastTokenString = u"Param" + IntToText(++FParameterCount);
      return;
    // Doubling is off here, so the first "]" ends the name.
    case u'[': return ReadQuoted(sqltReference, u']', false);
    case u'|':
      // "||" concatenates (the "+" operator); a single bar starts no token.
      if (next != u'|') RaiseCharacterError(FStatementPos);
      return SetToken(sqltPlus, 2);
    default: break;
  }
  if (IsDigit(c)) return ReadNumber();
  if (IsNameStart(c)) return ReadName();
  RaiseCharacterError(FStatementPos);
}

// Collects the text without its delimiters. With Doubling, two closing characters stand for one:
// in 'It''s' the quotes at 4 and 5 add a single quote, and the one at 7 ends the token because no
// other follows.
void TSqlScanner::ReadQuoted(TSqlTokenType TokenType, char16_t Closing, bool Doubling) {
  const int length = static_cast<int>(FStatementText.size());
  std::u16string text;
  for (int i = FStatementPos + 1; i <= length; ++i) {
    const char16_t c = CharAt(i);
    if (c != Closing) {
      text += c;
    } else if (Doubling && CharAt(i + 1) == Closing) {
      text += c;
      ++i;
    } else {
      FStatementPos = i + 1;
      FLastTokenType = TokenType;
      FLastTokenString = std::move(text);
      return;
    }
  }
  // The text ended inside the token: reported at its end.
  FStatementPos = FLastTokenPos = length + 1;
  // Making the end of the statement the current token lets the error name it as the text found.
  FLastTokenType = sqltEndOfStatement;
  FLastTokenString = kEndOfStatementText;
  RaiseUnexpectedText(std::u16string(1, Closing));
}

// Finds only the extent of the number and does not check its shape or value.
void TSqlScanner::ReadNumber() {
  const char16_t local = FAllowLocalFormats ? GetDecimalSeparator() : u'\0';
  int end = FStatementPos;
  // The test for 0 is needed because CharAt answers 0 past the end: without it the loop would
  // never stop when no local separator is in use.
  while (IsNumberChar(CharAt(end)) || (local != u'\0' && CharAt(end) == local))
    ++end;
  // A local separator at the end belongs to what follows: f(1, 2) passes two numbers.
  if (local != u'\0' && !IsNumberChar(local) && CharAt(end - 1) == local) --end;
  // After the exponent letter come an optional sign and plain digits, so "_", "." and ":" no
  // longer continue the number.
  if (CharAt(end) == u'E' || CharAt(end) == u'e') {
    ++end;
    if (CharAt(end) == u'+' || CharAt(end) == u'-') ++end;
    while (IsDigit(CharAt(end)))
      ++end;
  }
  // 1-2 must be written with blanks: a name character may not touch a number.
  if (IsNameChar(CharAt(end))) RaiseCharacterError(end);
  SetToken(sqltNumber, end - FStatementPos);
}

// The token text leaves out the colon, while its position stays on it.
void TSqlScanner::ReadParameter() {
  const int start = FStatementPos + 1;
  // In "a = :1" the error names the "1" at column 6. When nothing follows the colon there is no
  // character to name, so the colon itself is reported.
  if (!IsNameStart(CharAt(start)))
    RaiseCharacterError(CharAt(start) != u'\0' ? start : FStatementPos);
  FStatementPos = start;
  FLastTokenType = sqltParameter;
  FLastTokenString = ReadNameCharacters();
}

// Leaves FStatementPos behind the last name character. It does not check how the name begins; that
// is up to the caller.
std::u16string TSqlScanner::ReadNameCharacters() {
  const int start = FStatementPos;
  while (IsNameChar(CharAt(FStatementPos)))
    ++FStatementPos;
  return FStatementText.substr(start - 1, FStatementPos - start);
}

void TSqlScanner::ReadName() {
  FLastTokenString = ReadNameCharacters();
  // FindReservedWord fills in the type on a match. The token string keeps the spelling of the
  // statement, so "Select" has type sqltSelect and text "Select".
  if (!FindReservedWord(FLastTokenString, FLastTokenType)) FLastTokenType = sqltIdentifier;
}

// ----- Texts and tables -----

std::u16string TSqlScanner::TokenTypeText(TSqlTokenType TokenType) {
  std::u16string_view text;
  // Several words can share a type, so the search stops at the first: sqltAsc gives "ASC", not
  // "ASCENDING".
  for (const auto& w : SqlReservedWords()) {
    if (w.TokenType == TokenType) {
      text = w.Word;
      break;
    }
  }
  for (const auto& d : SqlTokenKindTexts())
    if (d.TokenType == TokenType) text = d.Text;
  for (const auto& d : SqlSymbolTexts())
    if (d.TokenType == TokenType) text = d.Text;
  return std::u16string(text);
}

std::u16string TSqlScanner::GetSqlTypeName(TQdbSqlType SqlType) {
  for (const auto& t : SqlTypeNames())
    if (t.SqlType == SqlType) return std::u16string(t.Name);
  return {};
}

// Some types share a code, such as sqlChar and sqlVarChar, so the SQL type cannot be recovered
// from the result.
int16_t TSqlScanner::GetQdbType(TQdbSqlType SqlType) {
  switch (SqlType) {
    case sqlNone: return 255;
    case sqlInteger: return ctLongInt;
    case sqlSmallInt: return ctInt16;
    case sqlByte: return ctByte;
    case sqlDouble: return ctFloat;
    case sqlChar:
    case sqlVarChar: return ctString;
    case sqlTime: return ctTime;
    case sqlDate: return ctDate;
    case sqlTimeStamp: return ctDateTime;
    case sqlBoolean: return ctBoolean;
    case sqlAutoInc: return ctRecordId;
    case sqlLongVarChar: return ctMemo;
    case sqlLongVarBinary: return ctBlob;
    case sqlWChar:
    case sqlVarWChar: return ctWideString;
    case sqlLongVarWChar: return ctWideMemo;
    case sqlBigInt: return ctInt64;
    case sqlLink: return ctLink;
    case sqlRelation: return ctRelation;
    case sqlEnum: return ctEnum;
    case sqlGuid: return ctGuid;
  }
  return 255;
}

// Names such as LEN and LENGTH share an id; the first entry wins. Check for -1 before using the
// result as an index.
int TSqlScanner::FindFunction(TFunctionId Id) {
  const auto functions = SqlFunctionNames();
  for (size_t i = 0; i < functions.size(); ++i)
    if (functions[i].Id == Id) return static_cast<int>(i);
  return -1;
}

// Built from the token texts, so the spelling follows the word and symbol tables.
std::u16string TSqlScanner::FindComparisonString(TQdbComparisonOperator Operator) {
  switch (Operator) {
    case tcoIsNull: return TokenTypeText(sqltIs) + u" " + TokenTypeText(sqltNull);
    case tcoIsNotNull:
      return TokenTypeText(sqltIs) + u" " + TokenTypeText(sqltNot) + u" " + TokenTypeText(sqltNull);
    case tcoEqual: return TokenTypeText(sqltEqual);
    case tcoUnequal: return TokenTypeText(sqltNotEqual);
    case tcoLess: return TokenTypeText(sqltLess);
    case tcoLessOrEqual: return TokenTypeText(sqltEqualOrLess);
    case tcoGreater: return TokenTypeText(sqltGreater);
    case tcoGreaterOrEqual: return TokenTypeText(sqltEqualOrGreater);
    case tcoBetween: return TokenTypeText(sqltBetween);
    case tcoLike: return TokenTypeText(sqltLike);
    case tcoHas: return TokenTypeText(sqltHas);
    case tcoContains: return TokenTypeText(sqltContains);
    case tcoFullTextRank: return TokenTypeText(sqltFull);
    default: return {};
  }
}
