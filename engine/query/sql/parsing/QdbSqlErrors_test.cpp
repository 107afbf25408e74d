/*
 * Checks both directions of the error handling against a real session object: a failed result
 * becomes an exception, and an exception becomes a recorded failure. The numeric form uses negated
 * codes, the typed form TQdbEngineResult.
 */
#include "engine/query/sql/parsing/QdbSqlErrors.h"

#include <gtest/gtest.h>

namespace {

TEST(SqlErrors, AFailedResultRaisesTheErrorRecordedForIt) {
  TQdbServices services(1);
  services.SetLastError(88, u"Books");
  try {
    // The number form takes the negated code, so -88 stands for the recorded error 88.
    RaiseEngineResult(&services, -88);
    ADD_FAILURE();
  } catch (const EQdbEngine& e) {
    EXPECT_EQ(e.Code(), 88);
    EXPECT_EQ(e.Message(), services.LastErrorMsg());
  }
  // Another code than the one recorded: the code's own message.
  EXPECT_THROW(RaiseEngineResult(&services, -19), EQdbEngine);
  // Without a session there is no recorded message to look up, yet the code is still raised.
  EXPECT_THROW(RaiseEngineResult(nullptr, -19), EQdbEngine);
}

TEST(SqlErrors, ExceptionsAreRecordedAsNegatedCodes) {
  TQdbServices services(1);
  // A body that does not throw has its answer passed through unchanged.
  EXPECT_EQ(CatchEngineErrors(services, [] { return int16_t(3); }), 3);
  EXPECT_EQ(CatchEngineErrors(services, []() -> int16_t { throw EQdbEngine(50, u"X"); }), -50);
  EXPECT_EQ(services.LastErrorCode(), 50);
  EXPECT_EQ(CatchEngineErrors(services, []() -> int16_t { throw Exception(u"broken"); }), -52);
  EXPECT_NE(services.LastErrorMsg().find(u"broken"), std::u16string::npos);
  // std::bad_alloc is not derived from Exception, so neither handler catches it.
  EXPECT_THROW(CatchEngineErrors(services, []() -> int16_t { throw std::bad_alloc(); }), std::bad_alloc);
}

TEST(SqlErrors, ExceptionsBecomeTypedFailuresOfABodyWithTypedResults) {
  TQdbServices services(1);
  EXPECT_EQ(CatchEngineErrors(services, [] { return TQdbEngineResult::Success(3); }), TQdbEngineResult::Success(3));
  const auto unknown = []() -> TQdbEngineResult { throw EQdbEngine(TQdbEngineCode::UnknownIdentifier, u"X"); };
  EXPECT_EQ(CatchEngineErrors(services, unknown), TQdbEngineResult(TQdbEngineCode::UnknownIdentifier));
  EXPECT_EQ(CatchEngineErrors(services, []() -> TQdbEngineResult { throw Exception(u"broken"); }),
            TQdbEngineResult(TQdbEngineCode::UnknownError));
  EXPECT_TRUE(services.LastFailure().Is(TQdbEngineCode::UnknownError));
  // A failure raised again keeps the message recorded for it.
  try {
    RaiseEngineResult(&services, TQdbEngineResult(TQdbEngineCode::UnknownError));
    ADD_FAILURE();
  } catch (const EQdbEngine& e) {
    EXPECT_EQ(e.Message(), services.LastErrorMsg());
  }
}

}  // namespace
