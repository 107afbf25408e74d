/*
 * Drives the statement calls through a local session whose language layer is a test double. The
 * fixture creates one statement per test, and tests plant results in the double or read back what
 * the calls stored there. Covered are the full query sequence, the documented codes, parameter
 * declaration, the end of a session and exceptions. The exception test swaps in a language of its
 * own, whose statements throw on demand.
 */
#include "engine/catalog/api/QdbEngStatement.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "engine/catalog/api/QdbEngTable.h"
#include "testing/QdbInterfaceDoubles.h"
#include "testing/QdbIndexSlot.h"

namespace {

using testing_support::InterfaceFixture;
using testing_support::TestStatement;

// The span only views the text, so the text must outlive it; string literals do. The bytes are in
// host order, which matches the interface on little-endian machines.
std::span<const uint8_t> BytesOf(std::u16string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size() * 2};
}

class QdbEngStatementTest : public InterfaceFixture {
protected:
  void SetUp() override {
    InterfaceFixture::SetUp();
    stmt = QdbSessCreateStatement(sessHdl);
    ASSERT_GT(stmt, 0);
  }
  // Gives the newest statement of the bench's language, so fetch it before a test creates another.
  TestStatement& Made() { return *Bench().language.Made.back(); }

  int16_t stmt = 0;
};

TEST_F(QdbEngStatementTest, TheQuerySequenceOfTheQueryComponent) {
  TestStatement& statement = Made();
  statement.ResultRltnIdx = Bench().books;
  statement.ResultIndexNo = SlotOf(Bench().Books().GetIndexNo(u"ByTitle"));
  // This count is planted and comes back from QdbStmtExecute; the row count checked later comes
  // from the six books really added.
  statement.RowsAffected = 6;
  Bench().AddSixBooks();
  ASSERT_EQ(QdbStmtSetSqlText(stmt, u"SELECT * FROM Books"), 0);
  ASSERT_EQ(QdbStmtPrepare(stmt, 1), 0);
  EXPECT_EQ(statement.CursorType, tctKeySet);
  EXPECT_EQ(QdbStmtExecute(stmt), 6);
  const int16_t result = QdbStmtCreateResultTableHdl(stmt);
  ASSERT_GT(result, 0);
  // The result cursor stands on the very relation planted above, not on a copy.
  EXPECT_EQ(QdbTableGetRltnHdl(result), BooksHdl());
  std::u16string access;
  EXPECT_EQ(QdbTableGetAccess(result, access, 40), 0);
  EXPECT_EQ(access, u"ByTitle");
  EXPECT_EQ(QdbTableGetRowCount(result), 6);
  EXPECT_EQ(QdbTableDelete(result), 0);
  EXPECT_EQ(QdbStmtDelete(stmt), 0);
}

TEST_F(QdbEngStatementTest, DocumentedResultsOfTheStatement) {
  EXPECT_EQ(QdbStmtExecute(stmt), -46);  // not prepared
  // Preparing fails because no text has been set, yet cursor type 0 has already reached the
  // statement by then.
  EXPECT_EQ(QdbStmtPrepare(stmt, 0), -64);
  EXPECT_EQ(QdbStmtSetSqlText(stmt, u"DELETE FROM ! Books"), -59);
  int32_t row = 0, col = 0;
  EXPECT_EQ(QdbStmtGetErrorPos(stmt, row, col), 0);
  EXPECT_EQ(row, 1);
  // Columns count from 1: "DELETE FROM " fills 12, so the exclamation mark stands at 13.
  EXPECT_EQ(col, 13);
  EXPECT_EQ(Bench().services.LastErrorCode(), 56);
  ASSERT_EQ(QdbStmtSetSqlText(stmt, u"DELETE FROM Books"), 0);
  EXPECT_EQ(QdbStmtPrepare(stmt, 7), 0);
  EXPECT_EQ(Made().CursorType, tctStatic);  // an unknown kind keeps the one asked for before
  EXPECT_EQ(QdbStmtExecute(stmt), 0);
  EXPECT_EQ(QdbStmtCreateResultTableHdl(stmt), 0);  // no query
  EXPECT_EQ(QdbStmtUnprepare(stmt), 0);
  EXPECT_EQ(QdbStmtExecute(stmt), -46);
}

TEST_F(QdbEngStatementTest, ParametersStayDeclaredWhenTheirValuesAreCleared) {
  TestStatement& statement = Made();
  EXPECT_EQ(QdbStmtAddParam(stmt, u"Year", 16, 0), 0);
  EXPECT_EQ(QdbStmtAddParam(stmt, u"Year", 16, 0), 0);  // declared once
  EXPECT_EQ(QdbStmtSetParam(stmt, u"Year", BytesOf(u"1965"), 4), 0);
  // Four code units make 8 bytes, although the size argument was 4.
  EXPECT_EQ(statement.Params[u"Year"].Bytes.size(), 8u);
  EXPECT_EQ(QdbStmtSetParam(stmt, u"Year", {}, -1), 0);
  EXPECT_TRUE(statement.Params[u"Year"].Null);
  EXPECT_EQ(QdbStmtClearParams(stmt), 0);
  // Success here proves the declaration survived the clearing, since an undeclared name gives -43
  // as on the next line.
  EXPECT_EQ(QdbStmtSetParam(stmt, u"Year", BytesOf(u"1"), 1), 0);
  EXPECT_EQ(QdbStmtSetParam(stmt, u"Nope", BytesOf(u"1"), 1), -43);
  EXPECT_EQ(Bench().services.LastErrorCode(), 50);
}

TEST_F(QdbEngStatementTest, StatementsGoWithTheirSession) {
  const int16_t second = QdbSessCreateStatement(sessHdl);
  ASSERT_GT(second, 0);
  const int16_t other = testing_support::AddTestLocalSession();
  const int16_t foreign = QdbSessCreateStatement(other);
  ASSERT_GT(foreign, 0);
  RemoveSession(other);
  // Removing the session took its statement along, so the handle is now invalid; -46 below instead
  // means the handle was found but not prepared.
  EXPECT_EQ(QdbStmtExecute(foreign), -104);
  EXPECT_EQ(QdbStmtExecute(second), -46);  // the fixture's session keeps its statements
}

// A statement whose every call raises an exception of no engine kind once Raise is set.
class RaisingStatement : public TestStatement {
public:
  using TestStatement::TestStatement;
  TQdbInterfaceResult SetText(std::u16string_view text) override {
    Fail();
    return TestStatement::SetText(text);
  }
  TQdbEngineResult Prepare() override {
    Fail();
    return TestStatement::Prepare();
  }
  TQdbInterfaceResult Execute() override {
    Fail();
    return TestStatement::Execute();
  }
  bool Raise = false;

private:
  // Runs before the base call in each override, so a throw leaves the base statement's state
  // untouched.
  void Fail() const {
    if (Raise) throw std::runtime_error("statement broke");
  }
};

class RaisingLanguage : public testing_support::InterfaceLanguage {
public:
  using InterfaceLanguage::InterfaceLanguage;
  // Ownership goes to the caller; Last is a plain pointer that is good only until the statement is
  // deleted.
  std::unique_ptr<TQdbStatement> CreateStatement(TQdbCatalog& catalog) override {
    auto statement = std::make_unique<RaisingStatement>(catalog);
    Last = statement.get();
    return statement;
  }
  RaisingStatement* Last = nullptr;
};

TEST_F(QdbEngStatementTest, ExceptionsOfTheStatementAnswerMinus102) {
  RaisingLanguage language(Bench().layout);
  InstallLanguageServices(&language);
  const int16_t raising = QdbSessCreateStatement(sessHdl);
  // The bench's language is put back before the first assertion, because a failing ASSERT leaves
  // the test and would otherwise keep a pointer to the destroyed local one installed.
  InstallLanguageServices(&Bench().language);
  ASSERT_GT(raising, 0);
  // Raise is still off, so the text is accepted; every failure below therefore comes from the
  // exception.
  ASSERT_EQ(QdbStmtSetSqlText(raising, u"SELECT * FROM Books"), 0);
  language.Last->Raise = true;
  TQdbServices& services = Bench().services;

  EXPECT_EQ(QdbStmtSetSqlText(raising, u"SELECT * FROM Books"), -102);
  EXPECT_EQ(services.LastErrorCode(), 123);
  EXPECT_NE(services.LastErrorMsg().find(u"statement broke"), std::u16string::npos);

  // Without this the 123 recorded by the previous call would hide that preparing records none.
  services.ClearLastError();
  EXPECT_EQ(QdbStmtPrepare(raising, 0), -102);
  EXPECT_EQ(services.LastErrorCode(), 0);  // preparing records nothing

  EXPECT_EQ(QdbStmtExecute(raising), -102);
  EXPECT_EQ(services.LastErrorCode(), 123);
  EXPECT_EQ(QdbStmtDelete(raising), 0);
}

}  // namespace
