/*
 * Pins down the engine message table and the exceptions built from it. The table is read directly
 * for its texts, its empty slots and codes outside it, then through EQdbEngine, where arguments
 * are formatted in. One test runs in a child process to show that the table still serves a
 * destructor during exit. The last group feeds results to the checking helpers and inspects what
 * they throw.
 */
#include "engine/foundation/support/EQdbEngine.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "engine/foundation/support/QdbMessages.h"
#include "platform/rtl/Unicode.h"

namespace {

TEST(EngineMessages, HoldTheTextsOfTheTableWithTheirSpellingAndEmptySlots) {
  // These 14 codes lie inside the table without a text, so of the 190 codes 176 are filled, the
  // total expected below.
  const std::set<int> empty = {15, 17, 21, 24, 27, 39, 40, 62, 63, 96, 100, 131, 148, 163};
  int filled = 0;
  for (int code = 1; code <= kEngineMessageCount; ++code) {
    EXPECT_EQ(EngineMessage(code).empty(), empty.count(code) == 1) << code;
    // The bool adds 1 for a filled slot and 0 for an empty one.
    filled += !EngineMessage(code).empty();
  }
  EXPECT_EQ(filled, 176);
  EXPECT_EQ(EngineMessage(1), u"Cannot open file \"%s\"");
  // Texts are compared character for character, so a changed spelling in the table fails here.
  EXPECT_EQ(EngineMessage(75), u"Expressions and statements must must not exceed 255 characters");
  EXPECT_EQ(EngineMessage(127), u"Array to large (up to 16 MB allowed)");
  EXPECT_EQ(EngineMessage(150), u"The value list contains more items the the column list");
  EXPECT_EQ(EngineMessage(181), u"The record ist not in edit mode (call NewRec or ModfiyRec)");
  EXPECT_EQ(EngineMessage(189),
            u"String type has a length of %d, which is outside the allowed range of %d to %d");
  EXPECT_EQ(EngineMessage(190), u"Ungültige Relationstabelle");
  // Both edges of the table are probed: 0 lies just before the first code and 191 just after the
  // last.
  EXPECT_TRUE(EngineMessage(0).empty());
  EXPECT_TRUE(EngineMessage(191).empty());
  EXPECT_TRUE(EngineMessage(-5).empty());
  EXPECT_TRUE(EngineMessage(9999).empty());
}

// An object made before the table's first use is destroyed after every static made later: a
// session left open at exit whose close fails formats its error then.
struct ReportsAtExit {
  ~ReportsAtExit() {
    const std::string text = Utf16ToUtf8(EQdbEngine(88, u"K_data").Message());
    std::fprintf(stderr, "at exit: %s\n", text.c_str());
  }
};

TEST(EngineMessagesDeathTest, ServeStaticDestruction) {
  // A process of its own, started afresh, where nothing used the table before.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // std::exit runs the static destructors, which this test depends on; the child must end with
  // code 0 and its standard error must match the pattern. The reporter is constructed before the
  // first EngineMessage call, so it is destroyed after anything static which that call created.
  EXPECT_EXIT(
      {
        static const ReportsAtExit reporter;
        EXPECT_FALSE(EngineMessage(88).empty());
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "at exit: Table \"K_data\" not found");
}

TEST(EQdbEngine, FormatsTheTableTextOrKeepsItRawWhenTheArgumentsDoNotFit) {
  EXPECT_EQ(EQdbEngine(88, u"K_data").Message(), u"Table \"K_data\" not found");
  EXPECT_EQ(EQdbEngine(88, u"K_data").Code(), 88);
  const EQdbEngine named(TQdbEngineCode::TableNotFound, u"K_data");
  EXPECT_EQ(named.Message(), u"Table \"K_data\" not found");
  EXPECT_TRUE(named.Is(TQdbEngineCode::TableNotFound));
  EXPECT_FALSE(named.Is(TQdbEngineCode::RecordNotFound));
  // The three numbers fill the three %d places in order: length, lower bound, upper bound.
  EXPECT_EQ(EQdbEngine(189, {300, 1, 255}).Message(),
            u"String type has a length of 300, which is outside the allowed range of 1 to 255");
  // Wrong count or kind of arguments: the raw text.
  EXPECT_EQ(EQdbEngine(30).Message(), u"Records must be unique with respect to \"%s\"");
  // A text cannot fill a %d, so the message equals the table entry with its placeholders.
  EXPECT_EQ(EQdbEngine(189, u"x").Message(), EngineMessage(189));
  // Codes without a text give an empty message and are never read outside the table.
  EXPECT_EQ(EQdbEngine(15, u"x").Message(), u"");
  // The constructor stores a code as given, negative ones included; only the lookup yields an
  // empty text.
  EXPECT_EQ(EQdbEngine(-3).Message(), u"");
  EXPECT_EQ(EQdbEngine(32000).Code(), 32000);
  const EQdbEngine silent(kNonCriticalEngineError, {u"ignored"});
  EXPECT_EQ(silent.Code(), 9999);
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(silent.Message().rfind(u"Non-critical internal QarnuDB exception (", 0), 0u);
  const EQdbEngine ready = EQdbEngine::CreateMsg(44, u"Type mismatch: ready");
  EXPECT_EQ(ready.Message(), u"Type mismatch: ready");
  EXPECT_EQ(ready.Code(), 44);
  // The compiler error takes its arguments as a span, so they need a named array to refer to.
  const FormatArg args[] = {u"x"};
  const EQdbCompilerError compiler(50, args, u"Module1", u"a := x", 3, 6);
  EXPECT_EQ(compiler.Message(), u"Unknown identifier \"x\"");
  EXPECT_EQ(compiler.ErrorUnitName(), u"Module1");
  EXPECT_EQ(compiler.ErrorLine(), u"a := x");
  EXPECT_EQ(compiler.ErrorLineNo(), 3);
  EXPECT_EQ(compiler.ErrorCharNo(), 6);
}

TEST(EQdbEngine, ResultChecksPassSuccessAndRaiseErrors) {
  EXPECT_EQ(CheckEngineResultFmt(5, {}), 5);
  EXPECT_EQ(CheckEngineResultFmt(0, {}), 0);
  EXPECT_EQ(CheckEngineResult(32767), 32767);
  try {
    // 0xFFDA is 65498, which as a signed 16-bit number is -38, the negated code 38.
    CheckEngineResultFmt(static_cast<int16_t>(0xFFDA), {});
    // Reached only when nothing was thrown; without it the checks in the handler would be skipped
    // and the test would pass.
    FAIL();
  } catch (const EQdbEngine& e) {
    EXPECT_EQ(e.Code(), 38);
    EXPECT_EQ(e.Message(), u"The supplied user credentials are invalid");
  }
  try {
    CheckEngineResultFmt(-88, {u"Szamla"});
    FAIL();
  } catch (const EQdbEngine& e) {
    EXPECT_EQ(e.Message(), u"Table \"Szamla\" not found");
  }
  try {
    // The same -88 as above, but this helper drops the code and raises 9999 instead.
    CheckEngineResult(-88);
    FAIL();
  } catch (const EQdbEngine& e) {
    EXPECT_EQ(e.Code(), kNonCriticalEngineError);
  }
  try {
    RaiseEngineError(137, u"2014.13.01");
    FAIL();
  } catch (const EQdbEngine& e) {
    EXPECT_EQ(e.Message(), u"\"2014.13.01\" is not a valid date");
  }
  // The most negative result negates to itself in 16 bits.
  EXPECT_THROW(CheckEngineResultFmt(-32768, {}), EQdbEngine);
  EXPECT_EQ(ErrorOrZero(-19), -19);
  EXPECT_EQ(ErrorOrZero(7), 0);
}

}  // namespace
