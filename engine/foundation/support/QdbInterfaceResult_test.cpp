/*
 * Pins the passage from engine results to interface results. Compile-time checks close each
 * implicit way between the two types, so InterfaceResultOf has to do the translation, by code and
 * not by number. The tests run it over successes, named failures and unnamed ones, then check the
 * 16-bit numbers that QdbAnswer gives back.
 */
#include "engine/foundation/support/QdbInterfaceResult.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <type_traits>

namespace {

// The two code spaces share numbers (-19 is "record not found" in the engine and "not in this
// context" in the interface): neither result converts to the other, nor to or from a number.
static_assert(!std::is_convertible_v<TQdbEngineResult, TQdbInterfaceResult>);
static_assert(!std::is_convertible_v<TQdbInterfaceResult, TQdbEngineResult>);
// Convertibility covers only implicit conversions; these two checks forbid the explicit form as
// well, so a cast cannot carry a number from one code space into the other.
static_assert(!std::is_constructible_v<TQdbInterfaceResult, TQdbEngineResult>);
static_assert(!std::is_constructible_v<TQdbEngineResult, TQdbInterfaceResult>);
// A bare code of one space must not slip into the other space's result either, or returning the
// wrong enumeration would compile.
static_assert(!std::is_convertible_v<TQdbEngineCode, TQdbInterfaceResult>);
static_assert(!std::is_convertible_v<TQdbResultCode, TQdbEngineResult>);
static_assert(!std::is_convertible_v<int16_t, TQdbInterfaceResult>);
static_assert(!std::is_constructible_v<int16_t, TQdbInterfaceResult>);

TEST(QdbInterfaceResult, EngineResultsBecomeWhatTheCallAnswersForThem) {
  constexpr TQdbFailureAnswer kCredentials{TQdbEngineCode::InvalidCredentials, TQdbResultCode::WrongPassword};
  constexpr TQdbFailureAnswer kFull{TQdbEngineCode::TooManyTablesPerSession, TQdbResultCode::OutOfMemory};
  struct Case {
    const char* what;
    TQdbEngineResult engine;
    TQdbInterfaceResult expected;
  };
  const Case cases[] = {
      {"a success keeps its value", TQdbEngineResult::Success(42), TQdbInterfaceResult::Success(42)},
      {"a success of 0", TQdbEngineResult::Success(), TQdbResultCode::NoError},
      {"a failure named", TQdbEngineCode::InvalidCredentials, TQdbResultCode::WrongPassword},
      {"the other failure named", TQdbEngineCode::TooManyTablesPerSession, TQdbResultCode::OutOfMemory},
      {"a failure not named", TQdbEngineCode::TableNotFound, TQdbResultCode::CannotOpenTable},
      // Engine code 19 shares its number with the interface's -19; it answers by name only.
      {"record not found is not -19", TQdbEngineCode::RecordNotFound, TQdbResultCode::CannotOpenTable},
      {"the non-critical failure", TQdbEngineCode::NonCritical, TQdbResultCode::CannotOpenTable},
  };
  // Every case gets the same two named answers and the same fallback. TooManyTablesPerSession
  // passes over the first answer and matches the second, giving OutOfMemory; TableNotFound matches
  // neither and falls to CannotOpenTable. Successes return before the answers are looked at.
  for (const Case& c : cases)
    EXPECT_EQ(InterfaceResultOf(c.engine, TQdbResultCode::CannotOpenTable, {kCredentials, kFull}), c.expected)
        << c.what;
}

TEST(QdbInterfaceResult, AnswersTheInterfaceNumbers) {
  EXPECT_EQ(QdbAnswer(TQdbResultCode::NotInThisContext), -19);
  EXPECT_EQ(QdbAnswer(InterfaceResultOf(TQdbEngineCode::RecordNotFound, TQdbResultCode::NoRecord)), kQdbErrNoRecord);
  // A positive value passes through the 16-bit cast unchanged; 255 is well within its limit of
  // 32767.
  EXPECT_EQ(QdbAnswer(TQdbInterfaceResult::Success(255)), 255);
  // The way back from a number: interface codes are already negative, so the number is taken as
  // the code without a change of sign.
  const TQdbInterfaceResult remote = TQdbInterfaceResult::FromNumber(kQdbErrTimeout);
  EXPECT_TRUE(remote.Failed());
  EXPECT_TRUE(remote.Is(TQdbResultCode::Timeout));
  EXPECT_EQ(remote.Failure(), TQdbResultCode::Timeout);
}

}  // namespace
