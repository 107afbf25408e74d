/*
 * Runs queries against a table that the fixture fills with three books: Dune by Herbert at 10,
 * Emma by Austen at 20 and Persuasion by Austen at 30. The expected counts and sums follow from
 * these rows and the ones a test adds. The tests go through executing and opening, the keeping of
 * statements between openings, parameter values and types, error messages, loss of the connection,
 * positional parameters and a master data source.
 */
#include "components/QdbQuery.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "components/QdbEngineApi.h"
#include "platform/rtl/DateTime.h"
#include "testing/QdbComponentTesting.h"

using namespace QdbDataSet;
using QdbQuery::TQdbQuery;
using testing_support::MessageOf;
using testing_support::QdbComponentTest;

namespace {


// Each test starts with a fresh table and an unopened query on it. RequestLive is off, so its
// results cannot be modified.
class QdbQueryTest : public QdbComponentTest {
protected:
  void SetUp() override {
    QdbComponentTest::SetUp();
    CreateBooks();
    TQdbTable& books = Table(u"K_data");
    books.Open();
    AppendRows(books, {{{u"CIM", Variant(u"Dune")}, {u"SZERZ", Variant(u"Herbert")}, {u"BAR", Variant(10)}},
                       {{u"CIM", Variant(u"Emma")}, {u"SZERZ", Variant(u"Austen")}, {u"BAR", Variant(20)}},
                       {{u"CIM", Variant(u"Persuasion")}, {u"SZERZ", Variant(u"Austen")}, {u"BAR", Variant(30)}}});
    books.Close();
    query.SetDatabaseName(u"TestDb");
    query.RequestLive = false;
  }
  // Opens the query with the filter already on, as the distribution windows do.
  void OpenFiltered(const std::u16string& filter) {
    // Set while the query is closed, so the filter must take hold during the opening itself.
    query.SetFilter(filter);
    query.SetFiltered(true);
    query.Open();
  }
  TQdbQuery query{nullptr};
};

TEST_F(QdbQueryTest, ExecutedThenOpenedAsTheStatisticsWindowsDo) {
  query.SQL().Add(u"SELECT SZERZ, BAR FROM K_data");
  query.SQL().Add(u"WHERE BAR >= :Least");
  // The parameter exists as soon as the line is added; nothing has been prepared yet.
  ASSERT_EQ(query.Params().Count(), 1);
  query.Params()[0]->SetAsInteger(15);
  query.ExecSQL();
  EXPECT_FALSE(query.Active());
  // ExecSQL prepared the statement for its own run only and deleted it again.
  EXPECT_FALSE(query.Prepared());
  query.Open();
  // At least 15 leaves the prices 20 and 30, with Emma's row first.
  EXPECT_EQ(query.RecordCount(), 2);
  EXPECT_EQ(query.FieldByName(u"SZERZ")->AsString(), u"Austen");
  EXPECT_EQ(query.FieldByName(u"BAR")->AsString(), u"20");
  EXPECT_FALSE(query.CanModify());
  // ExecSQL refuses an open query before it touches anything, so the cursor stays open.
  EXPECT_EQ(MessageOf([&] { query.ExecSQL(); }), u"Cannot perform this operation on an open dataset");
  EXPECT_TRUE(query.Active());
}

// The road of the distribution windows: stored column definitions, the text added line by
// line, a parameter given as text, ExecSQL, then opening with the filter already on over a
// result alias; every opening executes the statement again.
TEST_F(QdbQueryTest, ADistributionRunsExecutesAgainAndFiltersOnItsAliases) {
  // The stored definitions carry the aliases of the result, not the column names of K_data.
  query.FieldDefsQdb().Add(u"AUTHOR", dtString, 40, u"", false);
  query.FieldDefsQdb().Add(u"PRICE", dtInteger, 0, u"", false);
  query.SQL().Add(u"SELECT SZERZ AS AUTHOR, BAR AS PRICE");
  query.SQL().Add(u"FROM K_data");
  query.SQL().Add(u"WHERE BAR >= :Least");
  ASSERT_EQ(query.Params().Count(), 1);
  // The price is an integer column, yet the value is given as text; the engine has to convert it.
  query.Params()[0]->SetAsString(u"15");
  query.ExecSQL();
  EXPECT_GE(query.RowsAffected(), 0);
  OpenFiltered(u"AUTHOR = 'Austen'");
  EXPECT_EQ(query.RecordCount(), 2);
  EXPECT_EQ(query.FieldByName(u"AUTHOR")->AsString(), u"Austen");
  EXPECT_EQ(query.FieldByName(u"PRICE")->AsString(), u"20");
  query.SetFilter(u"PRICE > 25");
  // The new filter replaces the one on AUTHOR. Of the result's prices 20 and 30 only 30 passes.
  EXPECT_EQ(query.RecordCount(), 1);
  EXPECT_EQ(query.FieldByName(u"PRICE")->AsInteger(), 30);
  EXPECT_EQ(MessageOf([&] { query.SetFilter(u"PRICE = = 1"); }).find(u"Setting filter"), 0u);
  query.Close();
  TQdbTable& books = Table(u"K_data");
  books.Open();
  AppendRows(books, {{{u"CIM", Variant(u"Kipps")}, {u"SZERZ", Variant(u"Wells")}, {u"BAR", Variant(40)}}});
  query.SetFilter(u"AUTHOR = 'Wells'");
  query.Open();
  // The row for Wells was added after the last opening, so it can be found only if the statement
  // ran again.
  EXPECT_EQ(query.RecordCount(), 1);
  EXPECT_EQ(query.FieldByName(u"PRICE")->AsString(), u"40");
}

// The statistics windows count and sum by groups.
TEST_F(QdbQueryTest, AGroupedCountAndSumWithAParameter) {
  query.SQL().Add(u"SELECT SZERZ AS AUTHOR, COUNT(*) AS DB, SUM(BAR) AS TOTAL");
  query.SQL().Add(u"FROM K_data");
  query.SQL().Add(u"WHERE BAR >= :Least");
  query.SQL().Add(u"GROUP BY SZERZ");
  query.Params()[0]->SetAsInteger(10);
  ASSERT_EQ(MessageOf([&] { query.ExecSQL(); }), u"(no error)");
  OpenFiltered(u"DB > 1");
  // Austen has two books worth 20 + 30 = 50; Herbert's group counts one and is filtered out.
  EXPECT_EQ(query.RecordCount(), 1);
  EXPECT_EQ(query.FieldByName(u"AUTHOR")->AsString(), u"Austen");
  EXPECT_EQ(query.FieldByName(u"DB")->AsString(), u"2");
  EXPECT_EQ(query.FieldByName(u"TOTAL")->AsString(), u"50");
}

// Every field of every row, "|" between rows and ":" between fields.
std::u16string RowsOf(TQdbQuery& query) {
  std::u16string rows;
  // Leaves the query at its end, so a caller that goes on reading has to move it first.
  for (query.First(); !query.Eof(); query.Next()) {
    if (!rows.empty()) rows += u"|";
    for (int i = 0; i < query.Fields().Count(); ++i) rows += (i > 0 ? u":" : u"") + query.Fields()[i]->AsString();
  }
  return rows;
}

// Each opening sees what changed since the one before: parameter values and types, the rows
// of the table, the text (set again line by line as the range windows do, or changed).
TEST_F(QdbQueryTest, AReopenedQuerySeesWhatChangedSinceItsLastOpening) {
  const auto setText = [&](const std::u16string& measure) {
    // Clearing the lines drops the parameters too, so a step that sets the text must give both
    // values again.
    query.SQL().Clear();
    query.SQL().Add(u"SELECT SZERZ, COUNT(SZERZ) AS DB, SUM(" + measure + u") AS TOTAL");
    query.SQL().Add(u"FROM K_data");
    query.SQL().Add(u"WHERE (BAR >= :Kezd) AND (BAR <= :Zar)");
    query.SQL().Add(u"GROUP BY SZERZ");
  };
  struct Step {
    const char* what;
    std::function<void()> change;
    std::u16string rows;
  };
  // The steps build on each other: values, types, rows and text set by one stay in force for those
  // after it. Raising the lower bound to 15 drops Herbert's 10, and the range 5 to 20 then brings
  // it back but loses Persuasion's 30.
  const Step steps[] = {
      {"first opening", [&] { query.Params()[0]->SetAsInteger(10); query.Params()[1]->SetAsInteger(30); },
       u"Austen:2:50|Herbert:1:10"},
      {"parameter values", [&] { query.Params()[0]->SetAsInteger(15); }, u"Austen:2:50"},
      {"parameter types", [&] { query.Params()[0]->SetAsFloat(5.0); query.Params()[1]->SetAsFloat(20.0); },
       u"Austen:1:20|Herbert:1:10"},
      {"a new row", [&] {
         // Joyce's price of 15 lies between the bounds 5 and 20 that the step before left behind,
         // so only running the statement again can show the new group.
         TQdbTable& books = Table(u"K_data");
         books.Open();
         AppendRows(books, {{{u"CIM", Variant(u"Ulysses")}, {u"SZERZ", Variant(u"Joyce")}, {u"BAR", Variant(15)}}});
         books.Close();
       }, u"Austen:1:20|Herbert:1:10|Joyce:1:15"},
      {"the same text again", [&] { setText(u"BAR"); query.Params()[0]->SetAsInteger(5); query.Params()[1]->SetAsInteger(20); },
       u"Austen:1:20|Herbert:1:10|Joyce:1:15"},
      {"another text", [&] { setText(u"BAR * 2"); query.Params()[0]->SetAsInteger(5); query.Params()[1]->SetAsInteger(20); },
       u"Austen:1:40|Herbert:1:20|Joyce:1:30"},
  };
  setText(u"BAR");
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    query.Close();
    step.change();
    query.Open();
    // The statement may be kept inside the query, but its users see it as unprepared even while it
    // is open.
    EXPECT_FALSE(query.Prepared());
    EXPECT_EQ(RowsOf(query), step.rows);
  }
  // A query prepared by hand is prepared until it closes.
  query.Close();
  query.Prepare();
  query.Open();
  EXPECT_EQ(RowsOf(query), u"Austen:1:40|Herbert:1:20|Joyce:1:30");
  query.Close();
  // Closing passes the statement to the kept list, which ends the prepared state its user asked
  // for.
  EXPECT_FALSE(query.Prepared());
}

// A closed query holds no table: the table it read can be restructured (the columns it
// reads move), and the next opening reads the new structure.
TEST_F(QdbQueryTest, AClosedQueryLetsItsTableBeRestructured) {
  query.SetSQLW(u"SELECT SZERZ, SUM(BAR) AS TOTAL FROM K_data GROUP BY SZERZ");
  query.Open();
  EXPECT_EQ(RowsOf(query), u"Austen:50|Herbert:10");
  query.Close();
  TQdbQuery alter(nullptr);
  alter.SetDatabaseName(u"TestDb");
  alter.SetSQLW(u"ALTER TABLE K_data DROP KAT, ADD EXTRA INTEGER");
  // The closed query still keeps its statement at this point, so the change succeeds only if the
  // session takes the table back from it.
  EXPECT_EQ(MessageOf([&] { alter.ExecSQL(); }), u"(no error)");
  // The text and declarations are unchanged, so Prepare takes the old handle back, and the engine
  // must find SZERZ and BAR in the new structure.
  query.Open();
  EXPECT_EQ(RowsOf(query), u"Austen:50|Herbert:10");
}

// A table dropped while the query is closed: the next opening says so.
TEST_F(QdbQueryTest, AClosedQueryLetsItsTableBeDropped) {
  query.SetSQLW(u"SELECT SZERZ, SUM(BAR) AS TOTAL FROM K_data GROUP BY SZERZ");
  query.Open();
  query.Close();
  TQdbQuery drop(nullptr);
  drop.SetDatabaseName(u"TestDb");
  drop.SetSQLW(u"DROP TABLE K_data");
  EXPECT_EQ(MessageOf([&] { drop.ExecSQL(); }), u"(no error)");
  // Whichever call reports the missing table, the opening must raise it and leave the query
  // closed.
  EXPECT_THROW(query.Open(), EDatabaseError);
  EXPECT_FALSE(query.Active());
}

// An opened query keeps its statement for its next opening. 300 queries opened in turn need
// more statements (255) and relation slots (254 per session) than the engine has: the kept
// statements give way, and each query opens again with its rows.
TEST_F(QdbQueryTest, KeptStatementsGiveWayToNewOnes) {
  std::vector<std::unique_ptr<TQdbQuery>> queries;
  // Even queries ask for prices from 10 and see both authors; odd ones ask from 15 and lose
  // Herbert.
  const auto expected = [](size_t i) { return i % 2 == 0 ? u"Austen:50|Herbert:10" : u"Austen:50"; };
  for (size_t i = 0; i < 300; ++i) {
    TQdbQuery& opened = *queries.emplace_back(std::make_unique<TQdbQuery>(nullptr));
    opened.SetDatabaseName(u"TestDb");
    opened.SetSQLW(u"SELECT SZERZ, SUM(BAR) AS TOTAL FROM K_data WHERE BAR >= :Least GROUP BY SZERZ");
    opened.Params()[0]->SetAsInteger(i % 2 == 0 ? 10 : 15);
    opened.Open();
    ASSERT_EQ(RowsOf(opened), expected(i)) << i;
    opened.Close();
  }
  // With more queries than statements, some have lost their handles by now. Opening those creates
  // a statement again, while the others take theirs back.
  for (size_t i = 0; i < queries.size(); ++i) {
    queries[i]->Open();
    ASSERT_EQ(RowsOf(*queries[i]), expected(i)) << i;
    queries[i]->Close();
  }
}

// A statement without a result set.
TEST_F(QdbQueryTest, AStatementWithoutAResultSetCannotBeOpened) {
  // No title matches, so the table stays as it was. The statement succeeds but yields no cursor,
  // which is a different outcome from an error.
  query.SetSQLW(u"UPDATE K_data SET BAR = 1 WHERE CIM = 'Nothing'");
  try {
    query.Open();
    FAIL();
  } catch (const ENoResultSet& e) {
    // The exception carries the statement's text as its message.
    EXPECT_EQ(e.Message(), query.SQLW());
  }
  EXPECT_FALSE(query.Active());
}

TEST_F(QdbQueryTest, AResultOpensFilteredOnAnAlias) {
  query.SetSQLW(u"SELECT SZERZ AS AUTHOR, BAR FROM K_data");
  OpenFiltered(u"AUTHOR = 'Austen'");
  // Two of the three rows have Austen under the alias AUTHOR.
  EXPECT_EQ(query.RecordCount(), 2);
  EXPECT_EQ(query.FieldByName(u"AUTHOR")->AsString(), u"Austen");
}

TEST_F(QdbQueryTest, ParametersSurviveTextChanges) {
  query.SetSQLW(u"SELECT * FROM K_data WHERE CIM = :Title AND BAR > :Least");
  query.ParamByName(u"Title")->SetAsString(u"Emma");
  query.ParamByName(u"Least")->SetAsInteger(5);
  query.SetSQLW(u"SELECT * FROM K_data WHERE BAR > :Least");
  // Title is gone with the new text, while Least was matched by name and still holds 5.
  ASSERT_EQ(query.Params().Count(), 1);
  EXPECT_EQ(query.ParamByName(u"Least")->AsInteger(), 5);
  query.Open();
  EXPECT_EQ(query.RecordCount(), 3);
  // The same text again closes nothing.
  query.SetSQLW(query.SQLW());
  EXPECT_TRUE(query.Active());
  // Changing the lines closes the query and releases its statement; the parameter of a name
  // that was there before keeps its value.
  query.Prepare();
  query.SQL().Clear();
  EXPECT_FALSE(query.Active());
  EXPECT_FALSE(query.Prepared());
  EXPECT_EQ(query.Params().Count(), 0);
  query.SQL().Add(u"SELECT CIM FROM K_data");
  query.SQL().Add(u"WHERE BAR > :Least AND CIM <> :Title");
  // The first line names no parameter; the second brings both, in the order in which the text
  // names them.
  ASSERT_EQ(query.Params().Count(), 2);
  EXPECT_EQ(query.Params()[0]->Name(), u"Least");
  // Least went with the cleared text; the new one has no value, so nothing compares.
  EXPECT_TRUE(query.Params()[0]->IsNull());
  query.Params()[1]->SetAsString(u"Dune");
  query.Open();
  EXPECT_EQ(query.RecordCount(), 0);
  query.Close();
  query.Params()[0]->SetAsInteger(5);
  query.Open();
  // Above 5 and not Dune leaves Emma and Persuasion.
  EXPECT_EQ(query.RecordCount(), 2);
}

TEST_F(QdbQueryTest, FaultyStatementsPointAtTheirError) {
  // The empty text is refused before a statement is created, in opening and executing alike.
  EXPECT_EQ(MessageOf([&] { query.Open(); }), u"The SQL statement contains no text");
  EXPECT_EQ(MessageOf([&] { query.ExecSQL(); }), u"The SQL statement contains no text");
  query.SetSQLW(u"SELECT CIM\r\nFROM K_data\r\nWHERE CIM = = 'x'");
  try {
    query.Open();
    FAIL();
  } catch (const EQarnuSQLError& e) {
    // Rows count from 1; the doubled equals sign stands in the third line.
    EXPECT_EQ(e.ErrorRow(), 3);
    EXPECT_GT(e.ErrorCol(), 0);
    const std::u16string& message = e.Message();
    const size_t first = message.find(u"\r\n");
    ASSERT_NE(first, std::u16string::npos);
    // The second line of the message is the excerpt, which starts at the beginning of the faulty
    // row.
    EXPECT_EQ(message.substr(first + 2, 5), u"WHERE");
  }
  EXPECT_FALSE(query.Prepared());
}

TEST_F(QdbQueryTest, AFailedPrepareLeavesNoStatementBehind) {
  query.SetSQLW(u"SELECT FROM");
  // 300 failures are more than the engine's 255 statements, so if each left its statement behind,
  // the last Prepare could not get one.
  for (int i = 0; i < 300; ++i) EXPECT_THROW(query.Prepare(), EDatabaseError);
  query.SetSQLW(u"SELECT * FROM K_data");
  query.Prepare();
  EXPECT_TRUE(query.Prepared());
}

TEST_F(QdbQueryTest, APreparedQueryIsUnpreparedWhenItsDatabaseDisconnects) {
  query.SetSQLW(u"SELECT * FROM K_data");
  query.Prepare();
  // Set up before the disconnection but prepared only after it, so its statement may get the
  // number that the first query held.
  TQdbQuery other(nullptr);
  other.SetDatabaseName(u"TestDb");
  other.SetSQLW(u"SELECT CIM FROM K_data");
  database->SetConnected(false);
  EXPECT_FALSE(query.Prepared());
  database->SetConnected(true);
  other.Prepare();
  // The disconnection has already cleared this query's handle. If it had not, this call could
  // delete the other query's statement under a reused number.
  query.UnPrepare();
  // The other query's statement is untouched.
  EXPECT_TRUE(other.Prepared());
  other.Open();
  EXPECT_EQ(other.RecordCount(), 3);
}

TEST_F(QdbQueryTest, AnOpenQueryClosesWithItsDatabaseAndOpensAgain) {
  query.SetSQLW(u"SELECT CIM FROM K_data WHERE BAR > :Least");
  query.ParamByName(u"Least")->SetAsInteger(15);
  OpenFiltered(u"CIM <> 'Emma'");
  // Above 15 leaves Emma and Persuasion, and the filter removes Emma.
  EXPECT_EQ(query.RecordCount(), 1);
  database->SetConnected(false);
  EXPECT_FALSE(query.Active());
  EXPECT_FALSE(query.Prepared());
  // Opening connects the database again by itself; the parameter value and the filter have
  // outlived the disconnection.
  query.Open();
  EXPECT_TRUE(database->Connected());
  EXPECT_EQ(query.RecordCount(), 1);
  EXPECT_EQ(query.FieldByName(u"CIM")->AsString(), u"Persuasion");
}

TEST_F(QdbQueryTest, ParameterValuesOfEveryKind) {
  query.SetSQLW(u"SELECT CIM FROM K_data WHERE BAR = :Price OR CIM = :Title OR BAR = :Missing");
  query.ParamByName(u"Price")->SetAsFloat(20.0);
  query.ParamByName(u"Title")->SetAsString(u"Dune");
  query.ParamByName(u"Missing")->Clear();
  query.Open();
  // Price finds Emma although it is a float against an integer column, Title finds Dune, and the
  // null parameter matches nothing.
  EXPECT_EQ(query.RecordCount(), 2);
  query.Close();
  // An unsigned 32-bit value has no branch of its own in SendParameterValues and ends in the
  // default one.
  query.ParamByName(u"Title")->SetValue(Variant(std::uint32_t{7}));
  EXPECT_EQ(MessageOf([&] { query.Open(); }), u"Unknown SQL parameter type.");
}

TEST_F(QdbQueryTest, DatesTimesAndBooleansReachTheStatement) {
  CreateMixed();
  TQdbTable& mixed = Table(u"Mixed");
  mixed.Open();
  AppendRows(mixed, {{{u"S", Variant(u"hit")},
                      {u"D", Variant::FromDateTime(EncodeDate(2014, 4, 1))},
                      {u"Bo", Variant(true)},
                      {u"DT", Variant::FromDateTime(EncodeDate(2014, 4, 1) + EncodeTime(12, 30, 0, 0))}},
                     {{u"S", Variant(u"miss")}, {u"Bo", Variant(false)}}});
  query.SetSQLW(u"SELECT S FROM Mixed WHERE D = :Day AND Bo = :Flag AND DT = :Stamp");
  // A date parameter sends the day alone, whatever time its value carries.
  query.ParamByName(u"Day")->SetAsDate(EncodeDate(2014, 4, 1) + EncodeTime(12, 0, 0, 0));
  query.ParamByName(u"Flag")->SetAsBoolean(true);
  // A day with a time goes as "1.4.2014_12:30:00.000", in one piece.
  query.ParamByName(u"Stamp")->SetAsDateTime(EncodeDate(2014, 4, 1) + EncodeTime(12, 30, 0, 0));
  query.Open();
  ASSERT_EQ(query.RecordCount(), 1);
  EXPECT_EQ(query.FieldByName(u"S")->AsString(), u"hit");
  query.Close();
  query.ParamByName(u"Flag")->SetAsBoolean(false);
  query.Open();
  // The row "hit" fails on the flag, and "miss" has the right flag but no day or stamp to compare.
  EXPECT_EQ(query.RecordCount(), 0);
  query.Close();
  query.SetSQLW(u"SELECT S FROM Mixed WHERE Bo = :Flag");
  // Bo is the only condition now, so false finds the row "miss".
  query.ParamByName(u"Flag")->SetAsBoolean(false);
  query.Open();
  ASSERT_EQ(query.RecordCount(), 1);
  EXPECT_EQ(query.FieldByName(u"S")->AsString(), u"miss");
}

TEST_F(QdbQueryTest, ValuesReadAsTheWindowsShowThem) {
  CreateMixed();
  TQdbTable& mixed = Table(u"Mixed");
  mixed.Open();
  AppendRows(mixed, {{{u"S", Variant(u"a")}, {u"F", Variant(50.0)}, {u"I", Variant(7)}},
                     {{u"S", Variant(u"b")}, {u"F", Variant(2.5)}}});
  query.SetSQLW(u"SELECT S, F, I FROM Mixed");
  query.Open();
  // A whole number in a float column shows no decimals.
  EXPECT_EQ(query.FieldByName(u"F")->AsString(), u"50");
  EXPECT_EQ(query.FieldByName(u"I")->AsString(), u"7");
  query.Next();
  EXPECT_EQ(query.FieldByName(u"F")->AsString(), u"2,5");  // the process's decimal separator
  EXPECT_EQ(query.FieldByName(u"I")->AsString(), u"");  // null
  query.Next();
  EXPECT_TRUE(query.Eof());
  // Moving past the end leaves the last row current, so its fields can still be read.
  EXPECT_EQ(query.FieldByName(u"S")->AsString(), u"b");
  query.Close();
  // Without rows every field reads as the empty text.
  query.SetSQLW(u"SELECT S, F, I FROM Mixed WHERE S = 'none'");
  query.Open();
  EXPECT_TRUE(query.Eof());
  EXPECT_EQ(query.RecordCount(), 0);
  for (const char16_t* name : {u"S", u"F", u"I"}) EXPECT_EQ(query.FieldByName(name)->AsString(), u"");
}

TEST_F(QdbQueryTest, AValueTheStatementRefusesIsNamed) {
  query.SetSQLW(u"SELECT CIM FROM K_data WHERE BAR = :Price");
  query.ParamByName(u"Price")->SetAsString(u"cheap");
  // The engine takes the text and refuses it when the statement runs.
  const std::u16string message = MessageOf([&] { query.ExecSQL(); });
  EXPECT_EQ(message.find(u"Executing SQL statement: "), 0u);
  EXPECT_NE(message.find(u"'cheap'"), std::u16string::npos);
  // The failed run leaves -1 instead of a count.
  EXPECT_EQ(query.RowsAffected(), -1);
  // Opening fails on the same value but names its own operation in the message.
  EXPECT_EQ(MessageOf([&] { query.Open(); }).find(u"Opening QarnuDB query: "), 0u);
  EXPECT_FALSE(query.Active());
  query.ParamByName(u"Price")->SetAsString(u"20");
  // After a refusal the query needs only a valid value to open.
  query.Open();
  EXPECT_EQ(query.FieldByName(u"CIM")->AsString(), u"Emma");
}

TEST_F(QdbQueryTest, QuestionMarksBecomeNumberedParameters) {
  TParams given;
  given.CreateParam(ftInteger, u"x", ptInput)->SetAsInteger(20);
  given.CreateParam(ftString, u"y", ptInput)->SetAsString(u"Emma");
  query.SetSQLW(u"SELECT CIM FROM K_data");
  // The marks become :P0 and :P1 and take the given values by position, 20 and "Emma".
  EXPECT_GE(query.PSExecuteStatement(u"SELECT CIM FROM K_data WHERE BAR = ? AND CIM = ?", given), 0);
  // The text and parameters of the query come back.
  EXPECT_EQ(query.SQLW(), u"SELECT CIM FROM K_data");
  // P0 and P1 went with the temporary text; the query had no parameters before and has none again.
  EXPECT_EQ(query.Params().Count(), 0);
  EXPECT_TRUE(query.PSIsSQLBased());
  EXPECT_EQ(query.PSGetQuoteChar(), u"");
}

TEST_F(QdbQueryTest, AMasterDataSourceFillsTheParameters) {
  TQdbTable& books = Table(u"K_data");
  // In title order Dune is the master's first record, which makes Herbert the first value sent.
  books.SetIndexName(u"CIM");
  books.Open();
  TDataSource source(nullptr);
  source.SetDataSet(&books);
  query.SetSQLW(u"SELECT CIM FROM K_data WHERE SZERZ = :SZERZ");
  query.SetDataSource(&source);
  query.Open();
  EXPECT_EQ(query.RecordCount(), 1);  // Dune, Herbert
  books.Next();  // Emma, Austen
  // Moving the master opens the query again with Austen. This works only if the parameter filled
  // from the master was not left bound.
  EXPECT_EQ(query.RecordCount(), 2);
  EXPECT_EQ(query.PSGetTableName().empty(), false);
  query.Close();
  // The data source is local to the test and goes before the fixture's query, so the link is cut
  // first.
  query.SetDataSource(nullptr);
}

}  // namespace
