/*
 * Turns source text into one current token at a time: each read skips or consumes characters from
 * FSourcePos and leaves the token's type, text, start and column in shared fields that the checks
 * and error builders then use. Initialize must come first, then either ReadNextToken for
 * statements or ReadNextFormat for format text; both work on the same position, so a caller can
 * switch between them within one text. Words are first read as identifiers and then looked up in a
 * keyword table that depends on the mode. State can be saved and restored for looking ahead, and
 * errors are built from the scanner's present line and column.
 */
#include "engine/query/language/QplScanner.h"

#include <limits>

#include "engine/foundation/text/vnCollation.h"
#include "engine/query/language/QplBase.h"

// A token type inserted or removed before tptSetFont stops the build here.
static_assert(tptSetFont == 75, "the token types keep their fixed order");

namespace {

struct TQplKeyword {
  const char16_t* Word;
  TQplTokenType Token;
};

// Searched in this order; the first word of a token type names it in messages.
constexpr TQplKeyword kKeywords[] = {
    {u"and", tptAnd},           {u"boolean", tptBoolean},   {u"date", tptDate},
    {u"datetime", tptDateTime}, {u"else", tptElse},         {u"elseif", tptElseif},
    {u"elsif", tptElseif},      {u"end", tptEnd},           {u"endproc", tptEndProcedure},
    {u"except", tptExcept},     {u"false", tptFalse},       {u"finally", tptFinally},
    {u"for", tptFor},           {u"if", tptIf},             {u"integer", tptInteger},
    {u"next", tptNext},         {u"not", tptNot},           {u"or", tptOr},
    {u"procedure", tptProcedure}, {u"record", tptRecord},   {u"real", tptReal},
    {u"repeat", tptRepeat},     {u"select", tptSelect},     {u"string", tptString},
    {u"time", tptTime},         {u"to", tptTo},             {u"then", tptThen},
    {u"true", tptTrue},         {u"try", tptTry},           {u"until", tptUntil},
    {u"update", tptUpdate},     {u"var", tptVar},           {u"vardef", tptVarDef},
    {u"RJust", tptRForm},       {u"CJust", tptCForm},       {u"LJust", tptLForm},
    {u"while", tptWhile},
};
// The count includes both spellings "elseif" and "elsif", which give the same token. Adding a word
// means changing this number too.
static_assert(std::size(kKeywords) == 37);

// The dot commands of job format text.
constexpr TQplKeyword kBandKeywords[] = {
    {u"data", tptData},     {u"epilogue", tptEpilogue}, {u"font", tptFont},
    {u"footer", tptFooter}, {u"header", tptHeader},     {u"prologue", tptPrologue},
    {u"setfont", tptSetFont},
};

// Linear search in table order with the built-in collation; the table size is deduced from the
// array. Otherwise is what a word outside the table becomes, so each caller picks its own
// fallback.
template <size_t N>
TQplTokenType LookUp(const TQplKeyword (&Table)[N], std::u16string_view Word,
                     TQplTokenType Otherwise) {
  for (const TQplKeyword& keyword : Table)
    if (CompareTextBuiltIn(keyword.Word, Word) == 0) return keyword.Token;
  return Otherwise;
}

bool IsLineBreak(char16_t C) { return C == u'\n' || C == u'\r'; }
// Zero is excluded because Ch answers 0 outside the text; tabs and other control characters count
// as blanks. Line breaks are left out since they move the line count and may be tokens.
bool IsBlank(char16_t C) { return C != 0 && C <= 32 && !IsLineBreak(C); }
bool IsDigit(char16_t C) { return C >= u'0' && C <= u'9'; }
// Point and colon belong to a number, so 12.5 and 10:30 are each read as one numeric token.
// Whether the text is a proper number is left to later checks such as GetCurrentInteger.
bool IsNumericChar(char16_t C) { return IsDigit(C) || C == u'.' || C == u':'; }

bool IsIdentStart(char16_t C) {
  return (C >= u'A' && C <= u'Z') || (C >= u'a' && C <= u'z') || C == u'Ä' || C == u'Ö' ||
         C == u'Ü' || C == u'ä' || C == u'ö' || C == u'ü';
}

// The hyphen is part of a name: a-b is one identifier, while a - b is three tokens.
bool IsIdentChar(char16_t C) {
  return IsIdentStart(C) || IsDigit(C) || C == u'-' || C == u'_' || C == u'ß';
}

}  // namespace

EQplMemberExpected::EQplMemberExpected(int16_t Code, std::span<const FormatArg> Args,
                                       std::u16string UnitName, std::u16string Line,
                                       int32_t LineNo, int32_t CharNo, bool Static, int ClassId)
    : EQdbCompilerError(Code, Args, std::move(UnitName), std::move(Line), LineNo, CharNo),
      FStatic(Static),
      FClassId(ClassId) {}

// Capacity only; the stack may grow deeper than ten.
TQplSourceScanner::TQplSourceScanner() { FStateStack.reserve(10); }
TQplSourceScanner::~TQplSourceScanner() = default;

// Keeps its own copy of both texts. The count of tokens read and the breaking symbol are not
// reset, so they carry over to the new source.
void TQplSourceScanner::Initialize(std::u16string_view Source, std::u16string_view UnitName) {
  FSourceCode = Source;
  FSourceUnitName = UnitName;
  FSourcePos = 1;
  FSourceLineNo = 1;
  FLineStart = 1;
  FSourceCharNo = 1;
  FTokenStart = 1;
  FCurrentTokenType = tptNone;
  FCurrentTokenString.clear();
  FCurrentIsNewLine = false;
  FStateStack.clear();
}

// Positions are 1-based, the string is 0-based. Any position outside the text answers 0, which
// lets callers look one character ahead without a bounds check. A zero may also stand in the text
// itself, so the end is decided by AtEnd and not by this value.
char16_t TQplSourceScanner::Ch(int32_t Position) const {
  if (Position < 1 || Position > static_cast<int32_t>(FSourceCode.size())) return 0;
  return FSourceCode[static_cast<size_t>(Position) - 1];
}

int32_t TQplSourceScanner::ColumnOf(int32_t Position) const {
  // The start of the current line is known: a long line is not searched back at every token.
  if (Position >= FLineStart) return Position - FLineStart + 1;
  // Reached only for a position before the current line's start, for example when a line break
  // token was stepped back over; the line's start is then searched backwards.
  int32_t lineStart = Position;
  while (lineStart > 1 && !IsLineBreak(Ch(lineStart - 1))) --lineStart;
  return Position - lineStart + 1;
}

std::u16string TQplSourceScanner::CurrentLine() const {
  const int32_t size = static_cast<int32_t>(FSourceCode.size());
  // At the end of the text FSourcePos is one past the last character; the limit keeps the later
  // substr within range, and an empty last line gives an empty text.
  int32_t start = std::min(FSourcePos, size + 1);
  if (start >= FLineStart) start = FLineStart;
  while (start > 1 && !IsLineBreak(Ch(start - 1))) --start;
  int32_t end = start;
  while (end <= size && !IsLineBreak(Ch(end))) ++end;
  return FSourceCode.substr(static_cast<size_t>(start) - 1, static_cast<size_t>(end - start));
}

void TQplSourceScanner::SetToken(TQplTokenType Type, std::u16string Text) {
  FCurrentTokenType = Type;
  FCurrentTokenString = std::move(Text);
}

// Must be called with FSourcePos on a line break. CR LF is passed as one break, so the line number
// rises by one; FLineStart moves along with it because ColumnOf relies on it.
void TQplSourceScanner::SkipLineBreak() {
  if (Ch(FSourcePos) == u'\r' && Ch(FSourcePos + 1) == u'\n')
    FSourcePos += 2;
  else
    ++FSourcePos;
  ++FSourceLineNo;
  FLineStart = FSourcePos;
}

// ----- ordinary tokens -----

void TQplSourceScanner::ReadNextToken(bool LineBreakIsToken) {
  // Counts calls, including those that only find the end. SetState does not turn it back, and
  // format reads do not count.
  ++FTokensRead;
  FCurrentIsNewLine = false;
  // Passes over blanks, ".." comments and, unless they are tokens, line breaks. A comment stops
  // before its line break, so that break is still seen by the next round and is either counted or
  // returned as a token.
  while (!AtEnd()) {
    const char16_t c = Ch(FSourcePos);
    if (IsBlank(c)) {
      ++FSourcePos;
    } else if (c == u'.' && Ch(FSourcePos + 1) == u'.') {
      while (!AtEnd() && !IsLineBreak(Ch(FSourcePos))) ++FSourcePos;
    } else if (IsLineBreak(c) && !LineBreakIsToken) {
      SkipLineBreak();
      FCurrentIsNewLine = true;
    } else {
      break;
    }
  }
  // Start and column are fixed before the token is read, so an error raised while reading a string
  // points to its opening quote.
  FTokenStart = FSourcePos;
  FSourceCharNo = ColumnOf(FSourcePos);
  if (AtEnd()) return SetToken(tptNone, {});

  const char16_t c = Ch(FSourcePos);
  switch (c) {
    case u'\r':
    case u'\n': {
      const int32_t start = FSourcePos;
      SkipLineBreak();
      return SetToken(tptNewLine, FSourceCode.substr(start - 1, FSourcePos - start));
    }
    case u'"':
    case u'\'':
      ReadStringLiteral(c);
      break;
    case u'#':
      ++FSourcePos;
      SetToken(tptNotEqual, u"#");
      break;
    case u'$':
      ++FSourcePos;
      ReadIdentifier();
      // The "$" is not part of the token text, though FTokenStart still points to it. A name must
      // follow directly, as ReadIdentifier skips no blanks.
      FCurrentTokenType = LookUp(kKeywords, FCurrentTokenString, tptIdentifier);
      break;
    case u':':
      if (Ch(FSourcePos + 1) == u'=') {
        FSourcePos += 2;
        SetToken(tptAssignment, u":=");
      } else {
        ++FSourcePos;
        SetToken(tptColon, u":");
      }
      break;
    case u'<':
      if (Ch(FSourcePos + 1) == u'=' || Ch(FSourcePos + 1) == u'>') {
        // Taken before the position moves, since the look-ahead depends on FSourcePos.
        const bool equal = Ch(FSourcePos + 1) == u'=';
        FSourcePos += 2;
        SetToken(equal ? tptLessOrEqual : tptNotEqual, equal ? u"<=" : u"<>");
      } else {
        ++FSourcePos;
        SetToken(tptLessThan, u"<");
      }
      break;
    case u'>':
      if (Ch(FSourcePos + 1) == u'=') {
        FSourcePos += 2;
        SetToken(tptGreaterOrEqual, u">=");
      } else {
        ++FSourcePos;
        SetToken(tptGreaterThan, u">");
      }
      break;
    default: {
      // A "." found here is a single one, because the loop above has already skipped ".." as a
      // comment.
      static constexpr struct {
        char16_t Ch;
        TQplTokenType Token;
      } kSymbols[] = {{u'(', tptLeftParenthesis}, {u')', tptRightParenthesis},
                      {u'*', tptAsterisk},        {u'+', tptPlus},
                      {u',', tptComma},           {u'-', tptMinus},
                      {u'.', tptDot},             {u'/', tptSlash},
                      {u';', tptSemicolon},       {u'[', tptLeftBracket},
                      {u']', tptRightBracket},    {u'=', tptEqual}};
      for (const auto& symbol : kSymbols)
        if (symbol.Ch == c) {
          ++FSourcePos;
          SetToken(symbol.Token, std::u16string(1, c));
          // The return below bypasses the check after the switch, so it is made here.
          CheckBreakingSymbol();
          return;
        }
      if (IsDigit(c)) {
        // A number never takes in the ".." that starts a comment.
        const int32_t start = FSourcePos;
        // "1.5" is read whole, but "1..5" gives the number 1 and leaves "..5" to be skipped as a
        // comment.
        while (IsNumericChar(Ch(FSourcePos)) &&
               !(Ch(FSourcePos) == u'.' && Ch(FSourcePos + 1) == u'.'))
          ++FSourcePos;
        SetToken(tptNumericLiteral, FSourceCode.substr(start - 1, FSourcePos - start));
      } else {
        // Also takes "{" and characters no other case knows; ReadIdentifier raises the error for
        // those that cannot start a name.
        ReadIdentifier();
        FCurrentTokenType = LookUp(kKeywords, FCurrentTokenString, tptIdentifier);
      }
    }
  }
  CheckBreakingSymbol();
}

// The token text is without the enclosing quotes. A doubled quote stands for one: 'it''s' gives
// it's. The other kind of quote is an ordinary character, and a string cannot run over a line end.
void TQplSourceScanner::ReadStringLiteral(char16_t Quote) {
  std::u16string text;
  ++FSourcePos;
  for (;;) {
    const char16_t c = Ch(FSourcePos);
    if (AtEnd() || IsLineBreak(c)) throw CreateSyntaxError(u"Unterminated string");
    ++FSourcePos;
    if (c == Quote) {
      if (Ch(FSourcePos) != Quote) break;
      ++FSourcePos;
    }
    text += c;
  }
  SetToken(tptStringLiteral, std::move(text));
}

void TQplSourceScanner::ReadIdentifier() {
  if (Ch(FSourcePos) == u'{') {
    // The 1-based position of "{" is also the 0-based index of the character after it, so the
    // search starts inside the braces. With "{a b}" at position 1, close is 4, start is 2, the
    // text is the 3 characters "a b" and reading goes on at 6.
    const size_t close = FSourceCode.find(u'}', static_cast<size_t>(FSourcePos));
    if (close == std::u16string::npos) {
      FSourceCharNo = ColumnOf(FSourcePos);
      throw MakeUnexpected(u"}", u"EOL");
    }
    const int32_t start = FSourcePos + 1;
    SetToken(tptIdentifier, FSourceCode.substr(start - 1, close + 1 - start));
    FSourcePos = static_cast<int32_t>(close) + 2;
    return;
  }
  const char16_t c = Ch(FSourcePos);
  if (!IsIdentStart(c)) {
    // Moves the column from the token's start, which may be a "$" or ".", to the character that is
    // wrong.
    FSourceCharNo = ColumnOf(FSourcePos);
    throw MakeUnexpected(u"Identifier", AtEnd() ? std::u16string_view(u"EOL")
                                                : std::u16string_view(&FSourceCode[FSourcePos - 1], 1));
  }
  const int32_t start = FSourcePos;
  while (IsIdentChar(Ch(FSourcePos))) ++FSourcePos;
  SetToken(tptIdentifier, FSourceCode.substr(start - 1, FSourcePos - start));
}

void TQplSourceScanner::CheckBreakingSymbol() {
  if (FBreakingSymbolLineNo <= 0) return;
  // The column just after the token. A token of 3 characters at column 5 ends at 8, so a breaking
  // column of 7 turns it into tptBreakingSymbol and one of 8 does not. Only the type changes; the
  // text stays. Tokens on later lines are turned as well.
  const int32_t endColumn = FSourceCharNo + (FSourcePos - FTokenStart);
  if (FSourceLineNo > FBreakingSymbolLineNo ||
      (FSourceLineNo == FBreakingSymbolLineNo && FBreakingSymbolCharNo < endColumn))
    FCurrentTokenType = tptBreakingSymbol;
}

// ----- format text -----

void TQplSourceScanner::ReadNextFormat() {
  FCurrentIsNewLine = false;
  FTokenStart = FSourcePos;
  FSourceCharNo = ColumnOf(FSourcePos);
  if (AtEnd()) return SetToken(tptNone, {});
  const char16_t c = Ch(FSourcePos);
  // A dot command must stand in the very first column; after a blank the dot is plain text.
  if (c == u'.' && (FSourcePos == 1 || IsLineBreak(Ch(FSourcePos - 1)))) {
    ++FSourcePos;
    ReadIdentifier();
    FCurrentTokenType = LookUp(kBandKeywords, FCurrentTokenString, tptDottedIdentifier);
    return;
  }
  // Only the "$" is consumed; what follows it is left for the caller to read. "$$" falls through
  // to the literal text.
  if (c == u'$' && Ch(FSourcePos + 1) != u'$') {
    ++FSourcePos;
    return SetToken(tptOutputFormat, u"$");
  }
  if (IsLineBreak(c)) {
    const int32_t start = FSourcePos;
    SkipLineBreak();
    return SetToken(tptNewLine, FSourceCode.substr(start - 1, FSourcePos - start));
  }
  std::u16string text;
  // At least one character is taken, as a line break and a single "$" were handled above. "Cost
  // $$5 $x" gives the text "Cost $5 " and stops before the second field sign.
  while (!AtEnd()) {
    const char16_t t = Ch(FSourcePos);
    if (IsLineBreak(t)) break;
    if (t == u'$') {
      if (Ch(FSourcePos + 1) != u'$') break;
      ++FSourcePos;
    }
    text += t;
    ++FSourcePos;
  }
  SetToken(tptText, std::move(text));
}

// Stop itself stays unread, so the token is empty when the scanner already stands on it.
void TQplSourceScanner::ReadToChar(char16_t Stop) {
  FTokenStart = FSourcePos;
  FSourceCharNo = ColumnOf(FSourcePos);
  const int32_t start = FSourcePos;
  while (!AtEnd() && Ch(FSourcePos) != Stop && !IsLineBreak(Ch(FSourcePos))) ++FSourcePos;
  SetToken(tptText, FSourceCode.substr(start - 1, FSourcePos - start));
}

// Leaves the current token as it was; the caller has to read the next one.
void TQplSourceScanner::ReadToNewLine() {
  while (!AtEnd() && !IsLineBreak(Ch(FSourcePos))) ++FSourcePos;
  if (!AtEnd()) SkipLineBreak();
}

std::u16string TQplSourceScanner::ReadToToken(int Type) {
  std::u16string text;
  // The end of input also stops the loop, so a type that never comes cannot keep it running. Token
  // strings are joined, not source text, so string literals lose their quotes here.
  while (FCurrentTokenType != Type && FCurrentTokenType != tptNone) {
    if (!text.empty()) text += u' ';
    text += FCurrentTokenString;
    ReadNextToken(false);
  }
  return text;
}

void TQplSourceScanner::StepBack() { FSourcePos = FTokenStart; }

// ----- checking -----

void TQplSourceScanner::CheckTokenType(int Type) {
  if (FCurrentTokenType != Type)
    UnexpectedToken(FCurrentTokenString, static_cast<TQplTokenType>(Type));
}

void TQplSourceScanner::SkipToken(int Type) {
  CheckTokenType(Type);
  ReadNextToken(false);
}

// Like SkipToken, but the following token is read as format text. The choice between the two
// decides how the characters after the current token are understood.
void TQplSourceScanner::SkipFormat(TQplTokenType Type) {
  CheckTokenType(Type);
  ReadNextFormat();
}

// Words of kKeywords carry their own token types and therefore do not match here.
bool TQplSourceScanner::IsIdentifier(std::u16string_view Word) const {
  return FCurrentTokenType == tptIdentifier && CompareTextBuiltIn(FCurrentTokenString, Word) == 0;
}

void TQplSourceScanner::SkipIdentifier(std::u16string_view Word) {
  if (!IsIdentifier(Word)) throw MakeUnexpected(u"Identifier", FCurrentTokenString);
  ReadNextToken(false);
}

int64_t TQplSourceScanner::GetCurrentInteger() const {
  bool digits = FCurrentTokenType == tptNumericLiteral && !FCurrentTokenString.empty();
  int64_t value = 0;
  for (char16_t c : FCurrentTokenString) {
    if (!digits) break;
    const int digit = c - u'0';
    // IsDigit must be tested first: for "." digit is -2, and max - digit would overflow. The limit
    // is checked before multiplying: after 922337203685477580 a 7 is still accepted and an 8 is
    // refused.
    if (!IsDigit(c) || value > (std::numeric_limits<int64_t>::max() - digit) / 10)
      digits = false;
    else
      value = value * 10 + digit;
  }
  if (!digits) throw CreateUnexpectedTokenException(u"Integer");
  return value;
}

// ----- state -----

TQplSourceScanner::TQplScannerState TQplSourceScanner::State() const {
  // The values follow the field order of TQplScannerState; a new field needs its place here and in
  // SetState.
  return {FSourcePos, FSourceLineNo, FLineStart, FSourceCharNo, FTokenStart, FCurrentTokenType,
          FCurrentTokenString, FCurrentIsNewLine};
}

// Fits only the source the state was taken from, since it holds positions and not the text.
void TQplSourceScanner::SetState(const TQplScannerState& State) {
  FSourcePos = State.Position;
  FSourceLineNo = State.LineNo;
  FLineStart = State.LineStart;
  FSourceCharNo = State.CharNo;
  FTokenStart = State.TokenStart;
  FCurrentTokenType = State.TokenType;
  FCurrentTokenString = State.TokenText;
  FCurrentIsNewLine = State.IsNewLine;
}

// Each save is ended by one RestoreState, which goes back, or one ClearState, which drops the
// saved state and stays. Pairs may be nested; the latest save is ended first. Ending without a
// save is a program defect.
void TQplSourceScanner::SaveState() { FStateStack.push_back(State()); }

void TQplSourceScanner::RestoreState() {
  if (FStateStack.empty()) RaiseProgramDefect();
  SetState(FStateStack.back());
  FStateStack.pop_back();
}

void TQplSourceScanner::ClearState() {
  if (FStateStack.empty()) RaiseProgramDefect();
  FStateStack.pop_back();
}

// Takes effect from the next ordinary read; the current token keeps its type.
void TQplSourceScanner::SetBreakingSymbol(int32_t LineNo, int32_t CharNo) {
  FBreakingSymbolLineNo = LineNo;
  FBreakingSymbolCharNo = CharNo;
}

// ----- errors -----

std::u16string TQplSourceScanner::TokenTypeText(TQplTokenType Type) {
  switch (Type) {
    case tptNone:
      return u"End of input";
    case tptIdentifier:
      return u"Identifier";
    case tptNumericLiteral:
      return u"Number";
    case tptStringLiteral:
      return u"String";
    default:
      // For a type with several spellings the first entry is named, so tptElseif gives "elseif".
      // Types outside the table give an empty text.
      for (const TQplKeyword& keyword : kKeywords)
        if (keyword.Token == Type) return keyword.Word;
      return {};
  }
}

// Builds the error without throwing it. The column comes from FSourceCharNo, so a caller that
// means another character sets that field first.
EQplUnexpectedToken TQplSourceScanner::MakeUnexpected(std::u16string_view Expected,
                                                      std::u16string_view Found) const {
  const FormatArg args[] = {FormatArg(Expected), FormatArg(Found)};
  return EQplUnexpectedToken(EngineCodeNumber(TQdbEngineCode::ExpectedButFound), args,
                             FSourceUnitName, CurrentLine(), FSourceLineNo, FSourceCharNo);
}

void TQplSourceScanner::UnexpectedToken(std::u16string_view Found, TQplTokenType Expected) const {
  throw MakeUnexpected(TokenTypeText(Expected), Found);
}

EQplUnexpectedToken TQplSourceScanner::CreateUnexpectedTokenException(
    std::u16string_view Expected) const {
  return MakeUnexpected(Expected, FCurrentTokenString);
}

EQplSyntaxError TQplSourceScanner::CreateSyntaxError(std::u16string_view Message,
                                                     std::initializer_list<FormatArg> Args) const {
  // The caller's message is formatted first and then becomes the single argument of the engine
  // message.
  const std::u16string text =
      Format(Message, std::span<const FormatArg>(Args.begin(), Args.size()));
  const FormatArg args[] = {FormatArg(text)};
  return EQplSyntaxError(EngineCodeNumber(TQdbEngineCode::ExpressionSyntaxError), args,
                         FSourceUnitName, CurrentLine(), FSourceLineNo, FSourceCharNo);
}

EQdbCompilerError TQplSourceScanner::CreateError(TQdbEngineCode Code) const {
  return EQdbCompilerError(EngineCodeNumber(Code), {}, FSourceUnitName, CurrentLine(),
                           FSourceLineNo, FSourceCharNo);
}

EQplMemberExpected TQplSourceScanner::MemberExpected(std::u16string_view ClassName, bool IsStatic,
                                                     int ClassId) const {
  const FormatArg args[] = {FormatArg(FCurrentTokenString), FormatArg(ClassName)};
  return EQplMemberExpected(EngineCodeNumber(TQdbEngineCode::NotMethodOrProperty), args,
                            FSourceUnitName, CurrentLine(), FSourceLineNo, FSourceCharNo, IsStatic,
                            ClassId);
}

// ----- whole texts -----

bool TQplSourceScanner::IsValidIdentifier(std::u16string_view Text) {
  // The limit of 40 applies only here; ReadIdentifier accepts longer names.
  if (Text.empty() || Text.size() > 40 || !IsIdentStart(Text[0])) return false;
  for (char16_t c : Text.substr(1))
    if (!IsIdentChar(c)) return false;
  return true;
}

std::u16string TQplSourceScanner::ReplaceIdentifier(std::u16string_view Text,
                                                    std::u16string_view OldName,
                                                    std::u16string_view NewName) {
  // Replacing b by "my col" in "a+b" gives "a + {my col}".
  const std::u16string replacement =
      IsValidIdentifier(NewName) ? std::u16string(NewName) : u"{" + std::u16string(NewName) + u"}";
  // A scanner of its own, so no other scanner's state is touched. Comments and line breaks of the
  // text are lost, and text that cannot be scanned raises the scanner's errors.
  TQplSourceScanner scanner;
  scanner.Initialize(Text, {});
  std::u16string result;
  for (scanner.ReadNextToken(false); scanner.FCurrentTokenType != tptNone;
       scanner.ReadNextToken(false)) {
    if (!result.empty()) result += u' ';
    // Other tokens are copied from the source between FTokenStart and FSourcePos, because the
    // token string of a literal no longer has its quotes.
    if (scanner.FCurrentTokenType == tptIdentifier &&
        CompareTextBuiltIn(scanner.FCurrentTokenString, OldName) == 0)
      result += replacement;
    else
      result += Text.substr(static_cast<size_t>(scanner.FTokenStart) - 1,
                            static_cast<size_t>(scanner.FSourcePos - scanner.FTokenStart));
  }
  return result;
}
