#pragma once
// The scanner half of the SQL parser: statement text into tokens, one token of look-ahead,
// one saved state for back-tracking, the texts of token types, and the syntax errors with
// the row and column of the current token. The parser (TSqlParser) derives from it.
//
// Tokens: reserved words (their own types), identifiers (type and function names among
// them), names in double quotes or brackets and after "$" (sqltReference), strings in single
// quotes, numbers (digits with "_", "." and ":", an optional exponent), parameters (":name",
// or "?" in ODBC-compatible mode), symbols; blanks and comments ("--" and "//" to the end
// of the line, "/*" to "*/") separate them. Positions are 1-based.
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/foundation/support/EQdbEngine.h"
#include "engine/foundation/expressions/QdbLanguageServices.h"
#include "engine/query/sql/trees/QdbComparisonOperator.h"
#include "engine/query/sql/parsing/QdbSqlWords.h"

// Code 56: ""%s" expected but "%s" found"; Desc is the expected text.
class EQdbSqlUnexpectedToken : public ESqlParser {
 public:
  EQdbSqlUnexpectedToken(std::u16string Expected, std::u16string Found, std::u16string Line,
                         int32_t Row, int32_t Column);
  const std::u16string& TokenFound() const { return FTokenFound; }

 private:
  std::u16string FTokenFound;
};

inline constexpr std::u16string_view kEndOfStatementText = u"<end of statement>";

class TSqlScanner {
 public:
  TSqlScanner() = default;
  virtual ~TSqlScanner() = default;
  TSqlScanner(const TSqlScanner&) = delete;
  TSqlScanner& operator=(const TSqlScanner&) = delete;

  const std::u16string& StatementText() const { return FStatementText; }
  // Sets the text and starts reading it from its first character.
  void SetStatementText(std::u16string Text);
  // "?" parameters instead of ":name" ones.
  bool IsOdbcCompatible() const { return FIsOdbcCompatible; }
  void SetIsOdbcCompatible(bool Value) { FIsOdbcCompatible = Value; }
  // Numbers may hold the decimal separator of the format settings.
  bool AllowLocalFormats() const { return FAllowLocalFormats; }
  void SetAllowLocalFormats(bool Value) { FAllowLocalFormats = Value; }

  // The current token.
  TSqlTokenType LastTokenType() const { return FLastTokenType; }
  const std::u16string& LastTokenString() const { return FLastTokenString; }
  int LastTokenPos() const { return FLastTokenPos; }
  // 1 plus the line feeds before the current token.
  int LastTokenRow() const;
  // 1 plus the characters between the last line feed before the current token and it.
  int LastTokenColumn() const;
  // The line of the current token, up to its carriage return or line feed.
  std::u16string CurrentStatementLine() const;
  // The "?" parameters read so far.
  int ParameterCount() const { return FParameterCount; }
  int StatementPos() const { return FStatementPos; }
  // Reading goes on from Pos (1-based).
  void SetStatementPos(int Pos) { FStatementPos = Pos; }

  // Reads the token at or after the current position; raises ESqlParser 45 for a character
  // that starts no token and EQdbSqlUnexpectedToken for a quoted token without its end.
  void NextToken();
  // One level of saved state: position and current token.
  void SaveScannerState();
  void RestoreScannerState();
  // The unexpected-token error naming TokenType unless the current token has that type.
  void CheckToken(TSqlTokenType TokenType) const;
  // CheckToken, then NextToken.
  void ExpectToken(TSqlTokenType TokenType);
  [[noreturn]] void RaiseUnexpectedToken(TSqlTokenType TokenType) const;
  // The unexpected-token error with any expected text, the current token found.
  [[noreturn]] void RaiseUnexpectedText(std::u16string_view Expected) const;
  // ESqlParser with a code and its argument, at the current token.
  [[noreturn]] void RaiseSqlError(int16_t Code, std::u16string_view Desc) const;
  [[noreturn]] void RaiseSqlError(TQdbEngineCode Code, std::u16string_view Desc) const {
    RaiseSqlError(EngineCodeNumber(Code), Desc);
  }

  // The text of a token type: its reserved word, kind description or symbol, the later
  // table winning ("%" for sqltMod); empty for a type none of them has.
  static std::u16string TokenTypeText(TSqlTokenType TokenType);
  // The first name of a type ("DECIMAL" for sqlDouble); empty for sqlNone.
  static std::u16string GetSqlTypeName(TQdbSqlType SqlType);
  // The column type code of table files; 255 for sqlNone.
  static int16_t GetQdbType(TQdbSqlType SqlType);
  // The table index of the first function entry with that id; -1 when none has it.
  static int FindFunction(TFunctionId Id);
  // The SQL words of a comparison operator; empty for operators without them.
  static std::u16string FindComparisonString(TQdbComparisonOperator Operator);

 protected:
  std::u16string FStatementText;
  int FStatementPos = 1;
  std::u16string FLastTokenString;
  int FLastTokenPos = 1;
  TSqlTokenType FLastTokenType = sqltEndOfStatement;
  int FSavedStatementPos = 1;
  TSqlTokenType FSavedLastTokenType = sqltEndOfStatement;
  std::u16string FSavedLastTokenString;
  int FSavedLastTokenPos = 1;
  int FParameterCount = 0;
  bool FIsOdbcCompatible = false;
  bool FAllowLocalFormats = false;

 private:
  // The character at a 1-based position; 0 past the end.
  char16_t CharAt(int Pos) const;
  void SetToken(TSqlTokenType TokenType, int Length);
  // Skips blanks and comments; false at the end of the text.
  bool SkipBlanksAndComments();
  void ReadQuoted(TSqlTokenType TokenType, char16_t Closing, bool Doubling);
  void ReadNumber();
  void ReadParameter();
  void ReadName();
  // Reads name characters from FStatementPos on.
  std::u16string ReadNameCharacters();
  // ESqlParser 45 naming the character at Pos, positioned there.
  [[noreturn]] void RaiseCharacterError(int Pos);
  // Index of the last line feed before the current token (0-based), or npos.
  size_t LineStartOfToken() const;
};
