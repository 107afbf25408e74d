/*
 * Drives the QPL source scanner over short literal sources and compares token types, texts,
 * positions and error data with fixed expectations. Two helpers collect a whole token list from a
 * fresh scanner, one in source mode and one in job format mode. The other tests keep one scanner
 * and step it by hand, so the outcome of a call there depends on the token the call before it left
 * current. Positions, lines and columns are expected to count from 1.
 */
#include "engine/query/language/QplScanner.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using Tokens = std::vector<std::pair<int, std::u16string>>;

// The loop tests for tptNone before storing, so the end marker is left out and a blank source
// gives an empty list. Scanner errors pass through to the caller, which the bad input test relies
// on.
Tokens Scan(std::u16string_view source, bool lineBreaks = false) {
  TQplSourceScanner scanner;
  scanner.Initialize(source, u"Test");
  Tokens tokens;
  for (scanner.ReadNextToken(lineBreaks); scanner.TokenType() != tptNone;
       scanner.ReadNextToken(lineBreaks))
    tokens.emplace_back(scanner.TokenType(), scanner.TokenText());
  return tokens;
}

// Works like Scan but reads in format mode, where plain text outside dot commands and dollar signs
// comes back as tptText.
Tokens ScanFormat(std::u16string_view source) {
  TQplSourceScanner scanner;
  scanner.Initialize(source, u"List.job");
  Tokens tokens;
  for (scanner.ReadNextFormat(); scanner.TokenType() != tptNone; scanner.ReadNextFormat())
    tokens.emplace_back(scanner.TokenType(), scanner.TokenText());
  return tokens;
}

// Each case pins one splitting rule. Two dots drop the rest of the line, so "a..b" yields just a.
// A hyphen inside a name belongs to it, so "x-1" is one identifier while "x - 1" is three tokens.
// A doubled quote inside a literal stands for one quote, and braces allow blanks in a name.
TEST(QplScanner, SplitsSourceIntoTokens) {
  const struct {
    std::u16string_view source;
    Tokens tokens;
  } cases[] = {
      {u"a..b\nc", {{tptIdentifier, u"a"}, {tptIdentifier, u"c"}}},
      {u"x-1", {{tptIdentifier, u"x-1"}}},
      {u"x - 1", {{tptIdentifier, u"x"}, {tptMinus, u"-"}, {tptNumericLiteral, u"1"}}},
      {u"<> # <= >= < > := : =",
       {{tptNotEqual, u"<>"}, {tptNotEqual, u"#"}, {tptLessOrEqual, u"<="},
        {tptGreaterOrEqual, u">="}, {tptLessThan, u"<"}, {tptGreaterThan, u">"},
        {tptAssignment, u":="}, {tptColon, u":"}, {tptEqual, u"="}}},
      {u"()[],;.+*/",
       {{tptLeftParenthesis, u"("}, {tptRightParenthesis, u")"}, {tptLeftBracket, u"["},
        {tptRightBracket, u"]"}, {tptComma, u","}, {tptSemicolon, u";"}, {tptDot, u"."},
        {tptPlus, u"+"}, {tptAsterisk, u"*"}, {tptSlash, u"/"}}},
      {u"'It''s' \"a'b\" ''",
       {{tptStringLiteral, u"It's"}, {tptStringLiteral, u"a'b"}, {tptStringLiteral, u""}}},
      {u"$end {two words} $a", {{tptEnd, u"end"}, {tptIdentifier, u"two words"},
                                 {tptIdentifier, u"a"}}},
      {u"ELSIF elsif elseif Endproc", {{tptElseif, u"ELSIF"}, {tptElseif, u"elsif"},
                                       {tptElseif, u"elseif"}, {tptEndProcedure, u"Endproc"}}},
      {u"12.05.2014 1:30 5.. note",
       {{tptNumericLiteral, u"12.05.2014"}, {tptNumericLiteral, u"1:30"},
        {tptNumericLiteral, u"5"}}},
      {u"Größe_2 rjust vardef record", {{tptIdentifier, u"Größe_2"}, {tptRForm, u"rjust"},
                                        {tptVarDef, u"vardef"}, {tptRecord, u"record"}}},
      {u"  \t ", {}},
  };
  // The failure message narrows UTF-16 units to char, so letters such as ö may print garbled; the
  // comparison itself is not affected.
  for (const auto& c : cases) EXPECT_EQ(Scan(c.source), c.tokens) << std::string(c.source.begin(), c.source.end());
}

// The source mixes CR LF and a lone CR, and each counts as one line break. Position runs through
// the whole source including break characters: "a := 1" fills 1 to 6, CR LF takes 7 and 8, two
// blanks follow, so the literal starts at 11 but in column 3.
TEST(QplScanner, PositionsLinesAndLineBreakTokens) {
  TQplSourceScanner scanner;
  scanner.Initialize(u"a := 1\r\n  'x'\rc", u"Test");
  const struct {
    int type;
    int line, column, position;
    bool newLine;
  } expected[] = {{tptIdentifier, 1, 1, 1, false},
                  {tptAssignment, 1, 3, 3, false},
                  {tptNumericLiteral, 1, 6, 6, false},
                  {tptStringLiteral, 2, 3, 11, true},
                  {tptIdentifier, 3, 1, 15, true},
                  {tptNone, 3, 2, 16, false}};
  for (const auto& e : expected) {
    scanner.ReadNextToken(false);
    EXPECT_EQ(scanner.TokenType(), e.type);
    EXPECT_EQ(scanner.SourceLineNo(), e.line) << e.type;
    EXPECT_EQ(scanner.SourceCharNo(), e.column) << e.type;
    EXPECT_EQ(scanner.CurrentTokenPosition(), e.position) << e.type;
    EXPECT_EQ(scanner.CurrentIsNewLine(), e.newLine) << e.type;
  }
  // With line breaks requested, each break becomes a token that keeps its original characters, so
  // CR LF stays one token of two characters.
  EXPECT_EQ(Scan(u"a\r\nb\nc\r", true),
            (Tokens{{tptIdentifier, u"a"}, {tptNewLine, u"\r\n"}, {tptIdentifier, u"b"},
                    {tptNewLine, u"\n"}, {tptIdentifier, u"c"}, {tptNewLine, u"\r"}}));
  // Once the break token has been read, the line number already belongs to the following line.
  scanner.Initialize(u"a\r\nb", u"Test");
  scanner.ReadNextToken(true);
  scanner.ReadNextToken(true);
  EXPECT_EQ(scanner.SourceLineNo(), 2);
}

TEST(QplScanner, BadInputRaisesWithThePosition) {
  for (std::u16string_view source : {u"x := 'abc", u"'abc\n'", u"\"x"}) {
    try {
      Scan(source);
      FAIL();
    } catch (const EQplSyntaxError& e) {
      EXPECT_EQ(e.Code(), 25);
      EXPECT_EQ(e.Message(), u"Syntax error in expression \"Unterminated string\"");
      EXPECT_EQ(e.ErrorUnitName(), u"Test");
      EXPECT_EQ(e.ErrorLineNo(), 1);
    }
  }
  try {
    // The error line keeps its leading blanks, which is why the column of "@" is 5.
    Scan(u"a\n  b @ c");
    FAIL();
  } catch (const EQplUnexpectedToken& e) {
    EXPECT_EQ(e.Code(), 56);
    EXPECT_EQ(e.Message(), u"\"Identifier\" expected but \"@\" found");
    EXPECT_EQ(e.ErrorUnitName(), u"Test");
    EXPECT_EQ(e.ErrorLine(), u"  b @ c");
    EXPECT_EQ(e.ErrorLineNo(), 2);
    EXPECT_EQ(e.ErrorCharNo(), 5);
  }
  try {
    // An unclosed brace is reported where it opens, column 3, and not where the text ends.
    Scan(u"x {open");
    FAIL();
  } catch (const EQplUnexpectedToken& e) {
    EXPECT_EQ(e.Message(), u"\"}\" expected but \"EOL\" found");
    EXPECT_EQ(e.ErrorCharNo(), 3);
  }
  EXPECT_THROW(Scan(u"a $"), EQplUnexpectedToken);
}

TEST(QplScanner, ChecksExpectedTokens) {
  TQplSourceScanner scanner;
  scanner.Initialize(u"if x then 42 else 1.5 99999999999999999999", u"Test");
  // A first read is needed before SkipToken, which checks the current token and then moves to the
  // next one.
  scanner.ReadNextToken();
  scanner.SkipToken(tptIf);
  EXPECT_TRUE(scanner.IsIdentifier(u"X"));
  scanner.SkipIdentifier(u"x");
  try {
    // A failed check leaves the current token in place, so the SkipToken for tptThen below still
    // finds it.
    scanner.CheckTokenType(tptElseif);
    FAIL();
  } catch (const EQplUnexpectedToken& e) {
    EXPECT_EQ(e.Message(), u"\"elseif\" expected but \"then\" found");
  }
  scanner.SkipToken(tptThen);
  // GetCurrentInteger does not advance. The explicit reads that follow move to "else", then "1.5",
  // then the twenty-digit number.
  EXPECT_EQ(scanner.GetCurrentInteger(), 42);
  scanner.ReadNextToken();
  EXPECT_THROW(scanner.GetCurrentInteger(), EQplUnexpectedToken);
  // Both tokens are numeric literals but not usable integers: one has a fraction, the other
  // exceeds the 64-bit range.
  for (int i = 0; i < 2; ++i) {
    scanner.ReadNextToken();
    try {
      scanner.GetCurrentInteger();
      FAIL();
    } catch (const EQplUnexpectedToken& e) {
      EXPECT_EQ(e.Message(), u"\"Integer\" expected but \"" + scanner.TokenText() + u"\" found");
    }
  }
  for (auto [type, text] : std::initializer_list<std::pair<TQplTokenType, std::u16string_view>>{
           {tptNone, u"End of input"}, {tptIdentifier, u"Identifier"},
           {tptNumericLiteral, u"Number"}, {tptStringLiteral, u"String"},
           {tptEndProcedure, u"endproc"}, {tptGroupHeader, u""}})
    EXPECT_EQ(TQplSourceScanner::TokenTypeText(type), text);
  EXPECT_EQ(scanner.CreateSyntaxError(u"bad %d", {5}).Message(),
            u"Syntax error in expression \"bad 5\"");
  // MemberExpected takes the offending name from the current token, here still the long number
  // from the loop above.
  const EQplMemberExpected member = scanner.MemberExpected(u"File", true, 3);
  EXPECT_EQ(member.Message(),
            u"\"99999999999999999999\" is not a method or property of class \"File\"");
  EXPECT_TRUE(member.IsStatic());
  EXPECT_EQ(member.ClassId(), 3);
}

TEST(QplScanner, StatesStepBackAndBreakingSymbols) {
  TQplSourceScanner scanner;
  scanner.Initialize(u"'it''s'\n  next", u"Test");
  scanner.ReadNextToken();
  // Saving and restoring must bring back the token text and the line number, even though the read
  // in between crossed a line break.
  scanner.SaveState();
  scanner.ReadNextToken();
  EXPECT_EQ(scanner.TokenType(), tptNext);
  EXPECT_EQ(scanner.SourceLineNo(), 2);
  scanner.RestoreState();
  EXPECT_EQ(scanner.TokenText(), u"it's");
  EXPECT_EQ(scanner.SourceLineNo(), 1);
  // The literal takes seven characters in the source but its text has four, so stepping back has
  // to follow the source length to read the same token again.
  scanner.StepBack();
  scanner.ReadNextToken();
  EXPECT_EQ(scanner.TokenType(), tptStringLiteral);
  EXPECT_EQ(scanner.TokenText(), u"it's");
  // The one saved state was used up by RestoreState, so ClearState finds none and throws.
  EXPECT_THROW(scanner.ClearState(), Exception);

  scanner.Initialize(u"abc + def\nx", u"Test");
  scanner.SetBreakingSymbol(1, 5);
  scanner.ReadNextToken();
  EXPECT_EQ(scanner.TokenType(), tptIdentifier);
  scanner.ReadNextToken();
  EXPECT_EQ(scanner.TokenType(), tptBreakingSymbol);
  EXPECT_EQ(scanner.TokenText(), u"+");
  scanner.SetBreakingSymbol(1, 20);
  scanner.ReadNextToken();
  EXPECT_EQ(scanner.TokenType(), tptIdentifier);
  scanner.ReadNextToken();
  EXPECT_EQ(scanner.TokenType(), tptBreakingSymbol);
}

TEST(QplScanner, ReadsJobFormatText) {
  // Dollar pairs are resolved from left to right: "$$" is a literal dollar and a single one is an
  // output format, so "$$$" gives text followed by a format. A dot starts a command at the
  // beginning of a line but is plain text after "total".
  EXPECT_EQ(ScanFormat(u".header\r\nName: $x $$5 total.\n.Custom\r\n$$$"),
            (Tokens{{tptHeader, u"header"}, {tptNewLine, u"\r\n"}, {tptText, u"Name: "},
                    {tptOutputFormat, u"$"}, {tptText, u"x $5 total."}, {tptNewLine, u"\n"},
                    {tptDottedIdentifier, u"Custom"}, {tptNewLine, u"\r\n"}, {tptText, u"$"},
                    {tptOutputFormat, u"$"}}));
  TQplSourceScanner scanner;
  scanner.Initialize(u".data\n.font", u"List.job");
  scanner.ReadNextFormat();
  scanner.SkipFormat(tptData);
  scanner.SkipFormat(tptNewLine);
  EXPECT_EQ(scanner.TokenType(), tptFont);
  EXPECT_EQ(scanner.SourceLineNo(), 2);
}

TEST(QplScanner, ReadsRawTextAndTokenRuns) {
  TQplSourceScanner scanner;
  scanner.Initialize(u"Name=Value\nnext line\na = b ; c", u"Test");
  // Reading stops in front of the sought character, so position 5 is the equals sign and the next
  // read starts with it.
  scanner.ReadToChar(u'=');
  EXPECT_EQ(scanner.TokenType(), tptText);
  EXPECT_EQ(scanner.TokenText(), u"Name");
  EXPECT_EQ(scanner.SourcePos(), 5);
  // When the character does not occur on the line, the read ends at the line break.
  scanner.ReadToChar(u'#');
  EXPECT_EQ(scanner.TokenText(), u"=Value");
  scanner.ReadToNewLine();
  scanner.ReadToNewLine();
  EXPECT_EQ(scanner.SourceLineNo(), 3);
  scanner.ReadNextToken();
  // The run starts at the current token and loses the blank before the semicolon. If the sought
  // token never comes, the run extends to the end of the source.
  EXPECT_EQ(scanner.ReadToToken(tptSemicolon), u"a = b");
  EXPECT_EQ(scanner.TokenType(), tptSemicolon);
  scanner.ReadNextToken();
  EXPECT_EQ(scanner.ReadToToken(tptSemicolon), u"c");
  EXPECT_EQ(scanner.TokenType(), tptNone);
}

TEST(QplScanner, IdentifierHelpers) {
  // Forty characters is the longest name accepted; one more is rejected below.
  const std::u16string longest(40, u'a');
  for (std::u16string_view good : std::initializer_list<std::u16string_view>{u"a", u"Größe", u"x-1_b", std::u16string_view(longest)})
    EXPECT_TRUE(TQplSourceScanner::IsValidIdentifier(good)) << good.size();
  const std::u16string tooLong(41, u'a');
  // Letters such as ß and é are refused at the start of a name, though "Größe" shows them accepted
  // further in.
  for (std::u16string_view bad : std::initializer_list<std::u16string_view>{u"", u"1a", u"_a", u"ßa", u"a b", u"é", std::u16string_view(tooLong)})
    EXPECT_FALSE(TQplSourceScanner::IsValidIdentifier(bad)) << bad.size();

  // The text is rebuilt from tokens with single blanks between them, so spacing changes and
  // comments vanish. Matching is by whole name and ignores case; a name containing a blank is
  // written in braces.
  EXPECT_EQ(TQplSourceScanner::ReplaceIdentifier(u"a+b*a", u"a", u"c"), u"c + b * c");
  EXPECT_EQ(TQplSourceScanner::ReplaceIdentifier(u"Name = 'x''y' and A>{two words}", u"a",
                                                 u"new col"),
            u"Name = 'x''y' and {new col} > {two words}");
  EXPECT_EQ(TQplSourceScanner::ReplaceIdentifier(u"{two words}+1 ..note", u"Two Words", u"t"),
            u"t + 1");
}

}  // namespace
