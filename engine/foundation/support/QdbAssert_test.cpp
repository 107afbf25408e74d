/*
 * Checks the assertion macros in both forms: where they are compiled in, child processes must
 * abort with the expected message, and where they are compiled out, their arguments must stay
 * unevaluated.
 */
#include "engine/foundation/support/QdbAssert.h"

#include <gtest/gtest.h>

namespace {

const char* Consistent() { return nullptr; }
const char* Broken() { return "the counts disagree"; }

#if defined(VOLUMICA_ASSERTIONS)

TEST(QdbAssertDeathTest, AFalseConditionPrintsItsTextFileAndLineAndAborts) {
  const int held = 2;
  EXPECT_DEATH(QDB_ASSERT(held == 3), "QdbAssert_test\\.cpp:[0-9]+: assertion failed: held == 3");
  // A true condition has to let the test carry on.
  QDB_ASSERT(held == 2);
}

TEST(QdbAssertDeathTest, ABrokenStateCheckPrintsTheCheckAndTheBrokenInvariant) {
  EXPECT_DEATH(QDB_ASSERT_STATE(Broken()),
               "QdbAssert_test\\.cpp:[0-9]+: state check failed: Broken\\(\\): the counts disagree");
  QDB_ASSERT_STATE(Consistent());
}

TEST(QdbAssertDeathTest, AScopeCheckRunsAtEntryAndAgainAtItsEndEvenWhenLeftByAnException) {
  const char* fault = nullptr;
  // Captures by reference, so the check at the scope's end sees the value assigned inside the
  // scope.
  auto check = [&] { return fault; };
  EXPECT_DEATH(
      {
        try {
          // Passes at entry because fault is still null; only the check run by the unwinding can
          // abort.
          QDB_ASSERT_STATE_IN_SCOPE(check());
          fault = "broken on the way out";
          throw 1;
        } catch (int) {
        }
      },
      "state check failed: check\\(\\): broken on the way out");
  {
    QDB_ASSERT_STATE_IN_SCOPE(check());
  }
  fault = "broken before the entry";
  EXPECT_DEATH({ QDB_ASSERT_STATE_IN_SCOPE(check()); }, "broken before the entry");
}

#else

TEST(QdbAssert, AReleaseBuildNeitherEvaluatesNorAborts) {
  int evaluated = 0;
  // The macro puts its argument inside sizeof, which never runs it, so the counter stays 0.
  QDB_ASSERT(++evaluated == 5);
  QDB_ASSERT_STATE((++evaluated, Broken()));
  {
    QDB_ASSERT_STATE_IN_SCOPE((++evaluated, Broken()));
  }
  EXPECT_EQ(evaluated, 0);
  EXPECT_EQ(Consistent(), nullptr);
}

#endif

}  // namespace
