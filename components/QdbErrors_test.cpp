/*
 * Runs the two raising functions against a scripted source instead of an engine session. One test
 * walks a table of result codes and compares exception class, message, codes and whether the
 * session was asked; the other checks how the faulty line is cut at the error position.
 */
#include "components/QdbErrors.h"

#include <gtest/gtest.h>

namespace {

// A session whose last error and expression line the test sets; counts its questions.
class ScriptedErrorSource : public IQdbErrorSource {
public:
  // Left at its default it has code 0, which stands for a session with no recorded error.
  TQdbEngineError Engine;
  std::u16string Line;
  int Position = 0;
  int LastErrorQuestions = 0;

  // Puts the code into the text, so -12 gives "text-12" and an expected message shows whether the
  // interface text was used.
  std::u16string InterfaceText(std::int16_t code) override { return u"text" + IntToText(code); }
  TQdbEngineError LastError() override {
    ++LastErrorQuestions;
    return Engine;
  }
  std::u16string LastErrorLine(int& position) override {
    position = Position;
    return Line;
  }
};

struct ErrorCase {
  std::int16_t Code;
  TQdbEngineError Engine;
  bool Qarnu;  // EQarnuDBError rather than a plain EDatabaseError
  const char16_t* Message;
  std::int16_t Reason;
  bool SessionAsked;
};

TEST(QdbErrors, ResultCodesBecomeExceptionsByTheirKind) {
  // The -101 row carries an engine error on purpose: it must neither appear in the message nor be
  // asked for. The two -100 rows show the interface text being dropped, with and without an engine
  // error.
  const ErrorCase cases[] = {
      {-101, {38, u"wrong key"}, false, u"Opening: text-101", 0, false},
      {-102, {}, false, u"Opening: text-102", 0, false},
      {-105, {}, false, u"Opening: text-105", 0, false},
      {-203, {}, false, u"Opening: text-203", 0, false},
      {-12, {38, u"Wrong key for table X"}, true, u"Opening: text-12. Wrong key for table X", 38, true},
      {-100, {88, u"Table \"T\" not found"}, true, u"Opening: Table \"T\" not found", 88, true},
      {-1, {}, true, u"Opening: text-1", 0, true},
      {-100, {}, true, u"Opening: ", 0, true},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.Code);
    ScriptedErrorSource source;
    source.Engine = c.Engine;
    try {
      RaiseQdbErrorFrom(source, u"Opening", c.Code);
    } catch (const EQarnuDBError& e) {
      EXPECT_TRUE(c.Qarnu);
      EXPECT_EQ(e.Message(), c.Message);
      EXPECT_EQ(e.QdbError(), c.Code);
      EXPECT_EQ(e.Reason(), c.Reason);
    } catch (const EDatabaseError& e) {
      EXPECT_FALSE(c.Qarnu);
      EXPECT_EQ(e.Message(), c.Message);
    }
    // Counts exactly one question, so asking the session twice would fail as well.
    EXPECT_EQ(source.LastErrorQuestions, c.SessionAsked ? 1 : 0);
  }
}

TEST(QdbErrors, AnExpressionErrorKeepsTheLineUpToItsPosition) {
  const struct {
    int Position;
    const char16_t* Line;
  } cases[] = {{0, u"$"}, {3, u"$A +"}, {400, u"$A + * 2"}};
  for (const auto& c : cases) {
    ScriptedErrorSource source;
    source.Line = u"$A + * 2";
    source.Position = c.Position;
    source.Engine = {25, u"Syntax error in expression \"$A + * 2\""};
    try {
      RaiseQdbExpressionErrorFrom(source, u"$A + * 2", -7);
      FAIL();
    } catch (const EQarnuDBExpressionError& e) {
      EXPECT_EQ(e.ErrorLine(), c.Line);
      EXPECT_EQ(e.Expression(), u"$A + * 2");
      EXPECT_EQ(e.ErrorReason(), source.Engine.Text);
      EXPECT_EQ(e.QdbError(), -7);
      EXPECT_EQ(e.Reason(), 25);
      EXPECT_EQ(e.Message(), u"text-7\r\n$A + * 2\r\nHinter\r\n" + std::u16string(c.Line) + u"\r\n" + source.Engine.Text);
    }
  }
}

}  // namespace
