#pragma once
// The engine-language scanner: splits source text into tokens for the compiler, either
// ordinary tokens (procedures, statements, expressions) or, for report jobs, format text
// where only dot commands and "$" fields are tokens. Also the compiler's exceptions.
//
// Positions are 1-based: FSourcePos is the next unread character, the line number counts
// line breaks (CR LF, CR or LF) and the column is that of the current token's first
// character. Errors carry the unit name, the whole source line, the line number and the
// column of the current token.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/expressions/QdbLanguageServices.h"

class TQdbDataType;

// Engine message 25 ("Syntax error in expression "%s"") around the caller's message.
class EQplSyntaxError : public EQdbCompilerError {
public:
  using EQdbCompilerError::EQdbCompilerError;
};

// A member of a class was expected (engine message 136 or another code of the caller).
class EQplMemberExpected : public EQdbCompilerError {
public:
  EQplMemberExpected(int16_t Code, std::span<const FormatArg> Args, std::u16string UnitName,
                     std::u16string Line, int32_t LineNo, int32_t CharNo, bool Static,
                     int ClassId);
  bool IsStatic() const { return FStatic; }
  int ClassId() const { return FClassId; }
  // Set by the compiler when the error arises inside a procedure argument.
  const TQdbDataType* ExpectedDataType() const { return FExpectedDataType; }
  void SetExpectedDataType(const TQdbDataType* DataType) { FExpectedDataType = DataType; }

private:
  bool FStatic;
  int FClassId;
  const TQdbDataType* FExpectedDataType = nullptr;
};

class TQplSourceScanner : public TQPlScanner {
public:
  TQplSourceScanner();
  ~TQplSourceScanner() override;

  // The text and the unit name; position 1, line 1, token tptNone.
  void Initialize(std::u16string_view Source, std::u16string_view UnitName) override;

  // ----- reading -----
  // The next token; line breaks are skipped unless they are tokens (tptNewLine).
  void ReadNextToken(bool LineBreakIsToken = false) override;
  // The next token of a job's format text: dot commands at the start of a line ("."
  // and an identifier: a band keyword or tptDottedIdentifier), "$" fields
  // (tptOutputFormat), line breaks (tptNewLine) and literal text (tptText, "$$" standing
  // for "$").
  void ReadNextFormat();
  // The text up to (not including) Ch or the end of the line becomes a tptText token.
  void ReadToChar(char16_t Ch);
  // Skips the rest of the line and its line break.
  void ReadToNewLine();
  // The token strings from the current token up to (not including) the first token of
  // that type or the end, joined by single blanks; the scanner stands on that token.
  std::u16string ReadToToken(int Type) override;
  // Back to the start of the current token (it is read again).
  void StepBack();

  // ----- checking -----
  void CheckTokenType(int Type) override;
  void SkipToken(int Type) override;
  void SkipFormat(TQplTokenType Type);
  bool IsIdentifier(std::u16string_view Word) const;
  void SkipIdentifier(std::u16string_view Word);
  // The current numeric literal as an integer; else EQplUnexpectedToken ("Integer"
  // expected).
  int64_t GetCurrentInteger() const;

  // ----- state -----
  // Where the scanner stands, with its current token.
  struct TQplScannerState {
    int32_t Position;
    int32_t LineNo;
    int32_t LineStart;
    int32_t CharNo;
    int32_t TokenStart;
    TQplTokenType TokenType;
    std::u16string TokenText;
    bool IsNewLine;
  };
  TQplScannerState State() const;
  void SetState(const TQplScannerState& State);
  void SaveState();
  void RestoreState();
  void ClearState();
  // Tokens read since the scanner was made (never reset: callers compare two readings).
  int64_t TokensRead() const { return FTokensRead; }
  // Scanning yields tptBreakingSymbol at that source position (line 0: never).
  void SetBreakingSymbol(int32_t LineNo, int32_t CharNo);

  // ----- the current token -----
  int TokenType() const override { return FCurrentTokenType; }
  TQplTokenType CurrentTokenType() const { return FCurrentTokenType; }
  const std::u16string& TokenText() const override { return FCurrentTokenString; }
  bool CurrentIsNewLine() const { return FCurrentIsNewLine; }
  // The source position of the current token's first character.
  int32_t CurrentTokenPosition() const { return FTokenStart; }
  int32_t SourcePos() const { return FSourcePos; }
  int32_t SourceLineNo() const { return FSourceLineNo; }
  int32_t SourceCharNo() const { return FSourceCharNo; }
  const std::u16string& SourceUnitName() const { return FSourceUnitName; }
  const std::u16string& SourceText() const { return FSourceCode; }

  // ----- errors -----
  // Raises EQplUnexpectedToken: Expected's text ("End of input", "Identifier", "Number",
  // "String" or its first keyword) expected, Found found.
  [[noreturn]] void UnexpectedToken(std::u16string_view Found, TQplTokenType Expected) const;
  // The same error with a free expected text and the current token as found.
  EQplUnexpectedToken CreateUnexpectedTokenException(std::u16string_view Expected) const;
  // EQplSyntaxError: message 25 with Message formatted with Args.
  EQplSyntaxError CreateSyntaxError(std::u16string_view Message,
                                    std::initializer_list<FormatArg> Args = {}) const;
  // A compiler error of that engine message (without arguments) at the current token.
  EQdbCompilerError CreateError(TQdbEngineCode Code) const;
  // EQplMemberExpected: message 136 with the current token and the class name.
  EQplMemberExpected MemberExpected(std::u16string_view ClassName, bool IsStatic,
                                    int ClassId) const;
  // The text a token type is named by in messages.
  static std::u16string TokenTypeText(TQplTokenType Type);

  // ----- helpers on whole texts -----
  // 1 to 40 characters: an identifier start, then identifier characters.
  static bool IsValidIdentifier(std::u16string_view Text);
  // The text's tokens joined by single blanks, each in its source form (literals keep
  // their quotes), every identifier equal to OldName (built-in collation) replaced by
  // NewName (in braces when it is no plain identifier).
  static std::u16string ReplaceIdentifier(std::u16string_view Text, std::u16string_view OldName,
                                          std::u16string_view NewName);

private:
  char16_t Ch(int32_t Position) const;
  bool AtEnd() const { return FSourcePos > static_cast<int32_t>(FSourceCode.size()); }
  int32_t ColumnOf(int32_t Position) const;
  std::u16string CurrentLine() const;
  void SetToken(TQplTokenType Type, std::u16string Text);
  void SkipLineBreak();
  void ReadStringLiteral(char16_t Quote);
  // An identifier (braced or plain) into the token string.
  void ReadIdentifier();
  void CheckBreakingSymbol();
  EQplUnexpectedToken MakeUnexpected(std::u16string_view Expected,
                                     std::u16string_view Found) const;

  std::u16string FSourceCode;
  std::u16string FSourceUnitName;
  int32_t FSourcePos = 1;
  int32_t FSourceLineNo = 1;
  // Position of the first character of the current line.
  int32_t FLineStart = 1;
  int32_t FSourceCharNo = 1;
  int32_t FTokenStart = 1;
  TQplTokenType FCurrentTokenType = tptNone;
  std::u16string FCurrentTokenString;
  bool FCurrentIsNewLine = false;
  std::vector<TQplScannerState> FStateStack;
  int64_t FTokensRead = 0;
  int32_t FBreakingSymbolLineNo = 0;
  int32_t FBreakingSymbolCharNo = 0;
};
