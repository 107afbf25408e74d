/*
 * Pins how engine results and storage numbers map onto each other. Compile-time checks keep a
 * result from mixing with plain numbers, so FromNumber and Number are the explicit ways in and
 * out. The tests then take numbers through both directions and compare results by code and by
 * value.
 */
#include "engine/foundation/support/QdbEngineResult.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <type_traits>

namespace {

// A result is no number: it is neither made from one nor read as one without saying so.
static_assert(!std::is_convertible_v<int16_t, TQdbEngineResult>);
static_assert(!std::is_convertible_v<int32_t, TQdbEngineResult>);
static_assert(!std::is_constructible_v<int16_t, TQdbEngineResult>);
static_assert(!std::is_constructible_v<int32_t, TQdbEngineResult>);
// Constructibility covers explicit conversions too, so this also rules out an explicit operator
// bool: callers have to ask Failed() or Succeeded().
static_assert(!std::is_constructible_v<bool, TQdbEngineResult>);

TEST(QdbEngineResult, StorageNumbersReadAsSuccessesAndNamedFailures) {
  struct Case {
    int32_t number;
    bool failed;
    TQdbEngineCode code;  // of a failure
  };
  const Case cases[] = {
      {0, false, {}},
      {7, false, {}},
      {100000, false, {}},
      {-19, true, TQdbEngineCode::RecordNotFound},
      {-1, true, TQdbEngineCode::CannotOpenFile},
      {-9999, true, TQdbEngineCode::NonCritical},
  };
  for (const Case& c : cases) {
    // The sign picks the branch: -19 becomes code 19, RecordNotFound, and Number() negates it back
    // to -19, while 7 stays a success of value 7.
    const TQdbEngineResult result = TQdbEngineResult::FromNumber(c.number);
    EXPECT_EQ(result.Failed(), c.failed) << c.number;
    EXPECT_EQ(result.Succeeded(), !c.failed) << c.number;
    EXPECT_EQ(result.Number(), c.number);
    if (c.failed) {
      EXPECT_EQ(result.Failure(), c.code) << c.number;
      EXPECT_TRUE(result.Is(c.code)) << c.number;
      EXPECT_EQ(result, TQdbEngineResult(c.code)) << c.number;
    } else {
      EXPECT_EQ(result.Value(), c.number);
      EXPECT_EQ(result, TQdbEngineResult::Success(c.number));
    }
  }
}

TEST(QdbEngineResult, AFailureIsOnlyItsOwnCode) {
  const TQdbEngineResult notFound = TQdbEngineCode::RecordNotFound;
  EXPECT_TRUE(notFound.Is(TQdbEngineCode::RecordNotFound));
  EXPECT_FALSE(notFound.Is(TQdbEngineCode::InvalidTextFileHandle));
  EXPECT_EQ(notFound.Number(), EngineFailure(TQdbEngineCode::RecordNotFound));
  // A success is no failure, whatever its value.
  EXPECT_FALSE(TQdbEngineResult::Success(19).Is(TQdbEngineCode::RecordNotFound));
  // Even the failure called non-critical, number -9999, must not compare equal to a success.
  EXPECT_NE(TQdbEngineResult::Success(0), TQdbEngineResult(TQdbEngineCode::NonCritical));
}

}  // namespace
