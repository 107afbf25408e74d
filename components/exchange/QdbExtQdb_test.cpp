/*
 * Runs the native external table against a real session database in the test's directory. Tables
 * are written through one object and read back through a second one of the same name, so what is
 * compared has passed through the closed table. The failure cases check that Open names the table
 * in its message and carries a negative engine code.
 */
#include "components/exchange/QdbExtQdb.h"

#include <gtest/gtest.h>

#include "testing/QdbExchangeTesting.h"

namespace {

using exchange_testing::ColumnDefOf;
using exchange_testing::ReadRows;
using exchange_testing::Rows;
using exchange_testing::WriteRows;

class TExtQdbTableTest : public exchange_testing::ExchangeDatabaseTest {
protected:
  // Only sets the full path inside the test's directory; nothing is created or opened until Open,
  // so a test can still choose the level, columns and mode.
  std::unique_ptr<TExtQdbTable> NewTable(const std::u16string& name) {
    auto table = std::make_unique<TExtQdbTable>(Session().Catalog());
    table->SetTableName(dir.file16(Utf16ToUtf8(name)));
    return table;
  }
};

TEST_F(TExtQdbTableTest, CreatesFillsReopensAndReadsANativeTable) {
  auto out = NewTable(u"copy");
  out->SetTableLevel(6);
  for (const auto& description : std::vector<exchange_testing::ColumnSpec>{
           {u"Id", ctRecordId}, {u"NEV", ctString, 40}, {u"DB", ctLongInt}, {u"LEIR", ctMemo}, {u"NAP", ctDate}})
    out->AddColumnDef(ColumnDefOf(description));
  // The record-id column is numbered by the engine whatever the row says.
  WriteRows(*out, {{u"77", u"Egri csillagok", u"3", u"Hosszu leiras", u"01.04.2014"},
                   {u"78", u"Abigel", u"", u"", u""}});
  EXPECT_EQ(Session().Catalog().FindRltnIdx(u"copy"), 0) << "closed after writing";

  auto in = NewTable(u"copy");
  std::vector<std::u16string> names;
  const Rows rows = ReadRows(*in, &names);
  EXPECT_EQ(names, (std::vector<std::u16string>{u"Id", u"NEV", u"DB", u"LEIR", u"NAP"}));
  EXPECT_EQ(rows, (Rows{{u"1", u"Egri csillagok", u"3", u"Hosszu leiras", u"01.04.2014"},
                        {u"2", u"Abigel", u"", u"", u""}}));

  in->Open();
  EXPECT_EQ(in->ColumnCount(), 5);
  EXPECT_EQ(in->GetColumnType(0), ctRecordId);
  EXPECT_EQ(in->GetColumnType(1), ctString);
  EXPECT_EQ(in->Size(), 2);
  // With two records, First stands on record 1 (position 0), the first Next on record 2, and the
  // second Next finds no record and turns Eof true.
  in->First();
  EXPECT_EQ(in->Position(), 0);
  in->Next();
  in->Next();
  EXPECT_TRUE(in->Eof());
  in->Close();
}

// First has no record to stand on here, so Eof must already be true before any row is read.
TEST_F(TExtQdbTableTest, EmptyTableIsAtItsEndAtOnce) {
  auto out = NewTable(u"empty");
  out->AddColumnDef(ColumnDefOf({u"NEV", ctString, 10}));
  WriteRows(*out, {});
  auto in = NewTable(u"empty");
  EXPECT_TRUE(ReadRows(*in).empty());
}

TEST_F(TExtQdbTableTest, FailuresNameTheTable) {
  struct Case {
    const char* what;
    std::function<void(TExtQdbTable&)> prepare;
    std::u16string message;
  };
  // The same path that NewTable builds for this name, since the message quotes the table name as
  // it was set.
  const std::u16string missing = dir.file16("missing");
  // The first case fails at opening; the second, having no column definitions, fails at creation,
  // before opening is tried.
  const Case cases[] = {
      {"opening a table that does not exist", [](TExtQdbTable& t) { t.SetWriting(false); },
       u"Could not open QarnuDB table \"" + missing + u"\"."},
      {"creating a table without columns", [](TExtQdbTable& t) { t.SetWriting(true); },
       u"Could not create QarnuDB table \"" + missing + u"\"."},
  };
  for (const Case& c : cases) {
    auto table = NewTable(u"missing");
    c.prepare(*table);
    try {
      table->Open();
      ADD_FAILURE() << c.what;
    } catch (const ETable& e) {
      EXPECT_EQ(e.Message(), c.message) << c.what;
      EXPECT_LT(e.ErrorCode(), 0) << c.what;
    }
  }
  // A value the column cannot take fails the row.
  auto out = NewTable(u"numbers");
  out->AddColumnDef(ColumnDefOf({u"DB", ctLongInt}));
  out->SetWriting(true);
  out->Open();
  out->Append();
  // The text is refused when it is set, before any Post, and the table can still be closed with
  // that row pending.
  EXPECT_THROW(out->SetFieldString(0, u"sok"), ETable);
  out->Close();
}

}  // namespace
