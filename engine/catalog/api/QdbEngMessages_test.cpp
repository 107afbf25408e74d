/*
 * Checks the message table and the calls that read it. The first test guards the table's shape,
 * the next two look up texts by literal number and by named result, and the last pins the version
 * and the level of new tables, so changing either constant means changing the test as well.
 */
#include "engine/catalog/api/QdbEngMessages.h"

#include <gtest/gtest.h>

#include <set>

#include "engine/foundation/support/QdbResultCodes.h"

namespace {

TEST(QdbEngMessagesTest, TheTableHoldsSixtySevenCodesOnceEachUnknownErrorFirst) {
  const std::span<const TEngErrorMsg> table = InterfaceMessages();
  EXPECT_EQ(table.size(), 67u);
  EXPECT_EQ(table.front().Error, 1);
  EXPECT_EQ(table.front().Msg, u"Unknown error");
  // The second member of insert's result is false for a code already seen, so a duplicate fails
  // and prints its number. A table with too few rows fails here too, because its padding element
  // repeats code 0 with an empty text.
  std::set<int16_t> codes;
  for (const TEngErrorMsg& entry : table) {
    EXPECT_TRUE(codes.insert(entry.Error).second) << entry.Error;
    EXPECT_FALSE(entry.Msg.empty()) << entry.Error;
  }
}

TEST(QdbEngMessagesTest, TextsOfCodesAndOfCodesBeyondTheTable) {
  struct Case {
    int16_t code;
    int16_t maxLen;
    std::u16string_view text;
  };
  const Case cases[] = {
      {0, 100, u"No error"},
      {-101, 100, u"The table handle is invalid"},
      {-59, 100, u"The SQL command has an error at row %d, column %d"},
      {-205, 100, u"Import failed"},
      {2, 100, u"Unknown error"},
      {-99, 100, u"Unknown error"},
      {-206, 100, u"Unknown error"},
      {-104, 13, u"The statement"},
      {-104, 0, u""},
      {-104, -5, u""},
  };
  for (const Case& c : cases) {
    // The text starts out filled, so the cases with MaxLen 0 and -5 prove that old content is
    // removed.
    std::u16string text = u"left over";
    EXPECT_EQ(QdbGetErrorMsg(c.code, text, c.maxLen), 0);
    EXPECT_EQ(text, c.text) << c.code;
  }
}

TEST(QdbEngMessagesTest, NamedResultsCarryTheTextsOfTheirOwnCodeSpace) {
  // The engine's code 19 and the interface's -19 share a number, not a meaning.
  struct Case {
    TQdbResultCode code;
    std::u16string_view text;
  };
  const Case cases[] = {
      {TQdbResultCode::NotInThisContext, u"Function can not be called in this context"},
      {TQdbResultCode::NoRecord, u"The record does not exist"},
      {TQdbResultCode::Engine, u"Error in QarnuDB Engine"},
      {TQdbResultCode::ReadFailed, u"Error while reading from table"},
      {TQdbResultCode::ImportFailed, u"Import failed"},
  };
  for (const Case& c : cases) {
    std::u16string text;
    QdbGetErrorMsg(QdbResult(c.code), text, 200);
    EXPECT_EQ(text, c.text) << QdbResult(c.code);
  }
  EXPECT_EQ(InterfaceMessages().front().Error, QdbResult(TQdbResultCode::UnknownError));
}

TEST(QdbEngMessagesTest, VersionAndLevelOfNewTables) {
  EXPECT_EQ(QdbGetVersion(), 8102);
  EXPECT_EQ(QdbGetDefaultTableLevel(), 6);
}

}  // namespace
