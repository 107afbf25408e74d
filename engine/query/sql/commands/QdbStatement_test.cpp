#include "engine/query/sql/commands/QdbStatement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>

#include "engine/catalog/accessors/QdbAccessor.h"
#include "engine/query/sql/plans/QdbQuery.h"
#include "engine/query/sql/parsing/QdbSqlParser.h"
#include "testing/QdbSqlCatalogFixture.h"
#include "testing/QdbSqlSessionFixture.h"

namespace {

using testing_support::N;
using testing_support::SqlCatalogFixture;
using testing_support::SqlRow;
using testing_support::SqlRows;
using testing_support::SqlSessionFixture;
using testing_support::TestTable;
using OtherSessionLock = testing_support::CatalogBench::OtherSessionLock;

// Books (Id, Title, Published, Price).
class StatementTest : public ::testing::Test, public SqlCatalogFixture {
protected:
  StatementTest() {
    Define(u"Books", {{u"Title", 't'}, {u"Published", 'i'}, {u"Price", 'i'}},
           {{u"Emma", u"1815", u"300"}, {u"Ulysses", u"1922", u"500"}, {u"Kőszívű", u"1869", N()}},
           {{u"ByPublished", u"Published"}});
  }
  TQdbSqlStatement& Sql(TQdbStatement& statement) { return static_cast<TQdbSqlStatement&>(statement); }
  std::unique_ptr<TQdbStatement> Parsed(const std::u16string& text) {
    auto statement = LanguageServices().CreateStatement(catalog);
    EXPECT_EQ(statement->SetText(text).Number(), 0) << Text(services.LastErrorMsg());
    return statement;
  }
};

TEST_F(StatementTest, EachStatementOfTheTextBecomesACommand) {
  auto statement = Parsed(u"SELECT Title FROM Books WHERE Price > 400; SELECT Published FROM Books ORDER BY 1");
  EXPECT_EQ(Sql(*statement).Commands().CommandCount(), 2);
  ASSERT_EQ(statement->Prepare().Number(), 0) << Text(services.LastErrorMsg());
  EXPECT_EQ(statement->Execute().Number(), 0);
  // The result is the last query's.
  EXPECT_EQ(Rows(statement->GetResultRltnIdx()), (SqlRows{{u"1815"}, {u"1869"}, {u"1922"}}));
  EXPECT_EQ(statement->GetResultIndexNo(), -1);
}

TEST_F(StatementTest, ASyntaxErrorKeepsItsPositionAndTheCommandsBeforeIt) {
  auto statement = LanguageServices().CreateStatement(catalog);
  EXPECT_EQ(statement->SetText(u"SELECT Title FROM Books;\nSELECT FROM").Number(), -59);
  EXPECT_EQ(Sql(*statement).Commands().CommandCount(), 1);
  EXPECT_EQ(statement->ErrorRow(), 2);
  EXPECT_EQ(statement->ErrorCol(), 8);
  EXPECT_FALSE(services.LastErrorMsg().empty());
}

TEST_F(StatementTest, ExecutingWithoutPreparingTakesNoLock) {
  auto statement = Parsed(u"SELECT Title FROM Books");
  EXPECT_EQ(statement->Execute().Number(), -46);
  ASSERT_EQ(statement->Prepare().Number(), 0);
  // New text leaves the statement unprepared: the new commands were never prepared.
  EXPECT_EQ(statement->SetText(u"SELECT Price FROM Books").Number(), 0);
  EXPECT_EQ(statement->Execute().Number(), -46);
  EXPECT_EQ(Table(u"Books").ReadLocks(), 0);
}

TEST_F(StatementTest, ANewCommandTreeLeavesTheStatementUnprepared) {
  auto statement = Prepared(u"SELECT Title FROM Books");
  TQdbSqlStatement& sql = Sql(*statement);
  ASSERT_TRUE(sql.IsPrepared());
  TSqlParser parser;
  parser.SetStatementText(u"SELECT Price FROM Books");
  sql.SetSqlCommand(parser.ParseFirstStatement(nullptr));
  EXPECT_FALSE(sql.IsPrepared());
  EXPECT_EQ(statement->Execute().Number(), -46);
  ASSERT_EQ(statement->Prepare().Number(), 0) << Text(services.LastErrorMsg());
  EXPECT_EQ(Results(*statement), (SqlRows{{u"300"}, {u"500"}, {N()}}));
}

TEST_F(StatementTest, LocksThatCannotBeTakenRefuseTheExecution) {
  auto statement = Prepared(u"SELECT Title FROM Books");
  {
    OtherSessionLock other(*this, u"Books");  // another session writes the table
    EXPECT_EQ(statement->Execute().Number(), -47);     // TableLocked
  }
  EXPECT_GE(statement->Execute().Number(), 0);
  EXPECT_EQ(Table(u"Books").ReadLocks(), 0);
}

TEST_F(StatementTest, ParametersAreDeclaredWithTheirTypes) {
  auto statement = Parsed(u"SELECT Title FROM Books");
  struct Case {
    const char16_t* name;
    int16_t type;
    int32_t description;
    int16_t columnType;
    int32_t size;  // the type's field size; 0: not checked
  };
  const Case cases[] = {
      {u"S0", ctString, 0, ctString, 0},  {u"S1", ctString, 40000, ctMemo, 0},
      {u"W0", ctWideString, -1, ctWideString, 0}, {u"W1", ctWideString, 20000, ctWideMemo, 0},
      {u"I", ctLongInt, 0, ctLongInt, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(statement->AddParameter(c.name, c.type, c.description).Number(), 0);
  TQdbSqlVariableList& parameters = Sql(*statement).Parameters();
  for (const Case& c : cases) {
    const TQdbSqlVariable* variable = parameters.FindVariable(c.name);
    ASSERT_NE(variable, nullptr);
    ASSERT_NE(variable->DataType(), nullptr) << Text(c.name);
    EXPECT_EQ(variable->DataType()->ColumnType(), c.columnType) << Text(c.name);
  }
  EXPECT_EQ(parameters.FindVariable(u"S0")->DataType(), TQdbDataType::GetStringType(ctString, true, 255, u"", 6));
  EXPECT_EQ(statement->AddParameter(u"i", ctLongInt, 0).Number(), -71);
  EXPECT_EQ(statement->AddParameter(u"Untyped", 0, 0).Number(), 0);
  EXPECT_EQ(parameters.FindVariable(u"Untyped")->DataType(), nullptr);
}

TEST_F(StatementTest, ParameterValuesComeFromTexts) {
  auto statement = Parsed(u"SELECT Title FROM Books");
  statement->AddParameter(u"Year", ctLongInt, 0);
  statement->AddParameter(u"Guess", 0, 0);
  statement->AddParameter(u"Nothing", 0, 0);
  EXPECT_EQ(SetParam(*statement, u"Year", u"1900"), 0);
  EXPECT_EQ(SetParam(*statement, u"Year", u"19x0"), -100);
  EXPECT_EQ(services.LastErrorCode(), 46);
  EXPECT_EQ(SetParam(*statement, u"Missing", u"1"), -43);
  EXPECT_EQ(services.LastErrorCode(), 50);
  EXPECT_EQ(SetParam(*statement, u"Guess", u"12.05.2024"), 0);
  TQdbSqlVariableList& parameters = Sql(*statement).Parameters();
  EXPECT_EQ(parameters.FindVariable(u"Guess")->DataType()->ColumnType(), ctDate);
  EXPECT_EQ(statement->SetParamValue(u"Nothing", {}, -1).Number(), 0);
  EXPECT_EQ(parameters.FindVariable(u"Nothing")->DataType()->ColumnType(), ctNull);
  // Typed values; an unknown name fails with error 50 recorded.
  TQdbDataValue value;
  const TQdbDataType* type = TQdbDataType::GetDataType(ctInt64, true, 6);
  type->SetInteger(value, 1950);
  EXPECT_EQ(Sql(*statement).SetParamValue(u"Year", value, type), TQdbEngineResult::Success());
  EXPECT_EQ(Sql(*statement).SetParamValue(u"Other", value, type), TQdbEngineResult(TQdbEngineCode::UnknownIdentifier));
  EXPECT_EQ(services.LastErrorCode(), 50);
  // Fewer bytes than the size asks for.
  const std::vector<uint8_t> two = Utf16(u"19");
  EXPECT_EQ(statement->SetParamValue(u"Year", two, 4).Number(), -43);
}

TEST_F(StatementTest, EachExecutionSeesTheParametersCurrentValues) {
  auto statement = LanguageServices().CreateStatement(catalog);
  ASSERT_EQ(statement->SetText(u"SELECT Title FROM Books WHERE Published >= :From AND Price < :Below ORDER BY Title").Number(), 0);
  statement->AddParameter(u"From", ctLongInt, 0);
  statement->AddParameter(u"Below", 0, 0);
  ASSERT_EQ(statement->Prepare().Number(), 0) << Text(services.LastErrorMsg());
  SetParam(*statement, u"From", u"1800");
  SetParam(*statement, u"Below", u"1000");
  EXPECT_EQ(Results(*statement), (SqlRows{{u"Emma"}, {u"Ulysses"}}));
  SetParam(*statement, u"From", u"1900");
  EXPECT_EQ(Results(*statement), (SqlRows{{u"Ulysses"}}));
  SetParam(*statement, u"Below", u"400");
  EXPECT_EQ(Results(*statement), SqlRows{});
}

// A parameter compared with a column of whole numbers takes the column's type in the query:
// a value of a wider type, or a real number, goes over only as the very number, so that a
// value the column's type cannot hold fails the execution instead of being wrapped or
// rounded into another year's key. Compared with an expression of the column (a 64-bit
// number), the parameter takes the expression's type: a 64-bit number beyond the column's
// finds no row, a fraction fails.
TEST_F(StatementTest, AParameterValueBeyondTheColumnsTypeFailsTheExecution) {
  const TQdbDataType* wide = TQdbDataType::GetDataType(ctInt64, true, 6);
  const TQdbDataType* real = TQdbDataType::GetDataType(ctFloat, true, 6);
  struct Case {
    const char* what;
    const TQdbDataType* type;
    double number;
    SqlRows column, expression;  // {{"failed"}}: the execution fails
  };
  const SqlRows failed{{u"failed"}};
  const Case cases[] = {
      {"a 64-bit number the column holds", wide, 1815, {{u"Emma"}}, {{u"Emma"}}},
      {"a 64-bit number 2^32 beyond a year", wide, 4294969111.0, failed, {}},
      {"a 64-bit number 2^32 below a year", wide, -4294965481.0, failed, {}},
      {"a whole real number", real, 1922, {{u"Ulysses"}}, {{u"Ulysses"}}},
      {"a real number between years", real, 1815.4, failed, failed},
      {"a real number beyond every whole number", real, 1e19, failed, failed},
      {"a year after a failure", wide, 1869, {{u"Kőszívű"}}, {{u"Kőszívű"}}},
  };
  for (const bool column : {true, false}) {
    for (const int16_t declared : {int16_t(ctInt64), int16_t(ctFloat)}) {
      auto statement = Parsed(column ? u"SELECT Title FROM Books WHERE Published = :Year"
                                     : u"SELECT Title FROM Books WHERE Published + 0 = :Year");
      statement->AddParameter(u"Year", declared, 0);
      ASSERT_EQ(statement->Prepare().Number(), 0) << Text(services.LastErrorMsg());
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + (column ? ", the column" : ", an expression") +
                     (declared == ctFloat ? ", a real parameter" : ", a 64-bit parameter"));
        TQdbDataValue value;
        if (c.type == real)
          c.type->SetDouble(value, c.number);
        else
          c.type->SetInteger(value, int64_t(c.number));
        // A 64-bit parameter refuses a real number.
        bool taken = false;
        try {
          taken = Sql(*statement).SetParamValue(u"Year", value, c.type).Succeeded();
        } catch (const Exception&) {
        }
        c.type->DoneValue(value);
        EXPECT_EQ(taken, declared == ctFloat || c.type == wide);
        if (!taken) continue;
        const int32_t executed = statement->Execute().Number();
        EXPECT_EQ(executed >= 0 ? Rows(statement->GetResultRltnIdx(), statement->GetResultIndexNo()) : failed,
                  column ? c.column : c.expression)
            << Text(services.LastErrorMsg());
      }
    }
  }
}

// A write takes each execution's parameter values: a value of the type the statement reads
// it as is written from where it lies, any other is converted first, and a null stays null.
TEST_F(StatementTest, EachWriteTakesTheParametersValuesOfItsExecution) {
  auto insert = Parsed(u"INSERT INTO Books (Title, Published, Price) VALUES (:Title, :Year, :Price)");
  insert->AddParameter(u"Title", ctWideString, 250);
  insert->AddParameter(u"Year", ctLongInt, 0);
  insert->AddParameter(u"Price", 0, 0);
  ASSERT_EQ(insert->Prepare().Number(), 0) << Text(services.LastErrorMsg());
  const TQdbDataType* text = TQdbDataType::GetStringType(ctWideString, true, 0, u"", 6);
  const TQdbDataType* wide = TQdbDataType::GetDataType(ctInt64, true, 6);
  struct Case {
    const char16_t* title;
    int64_t year;
    const char16_t* price;  // nullptr: null
  };
  for (const Case& c : {Case{u"Anna Karenina", 1878, u"450"}, Case{u"Nana", 1880, nullptr}, Case{u"Kim", 1901, u"120"}}) {
    TQdbDataValue value;
    text->SetWideString(value, c.title);
    ASSERT_EQ(Sql(*insert).SetParamValue(u"Title", value, text), TQdbEngineResult::Success());
    text->DoneValue(value);
    wide->SetInteger(value, c.year);
    ASSERT_EQ(Sql(*insert).SetParamValue(u"Year", value, wide), TQdbEngineResult::Success());
    if (c.price != nullptr)
      ASSERT_EQ(SetParam(*insert, u"Price", c.price), 0);
    else
      ASSERT_EQ(insert->SetParamValue(u"Price", {}, -1).Number(), 0);
    EXPECT_EQ(insert->Execute().Number(), 1) << Text(services.LastErrorMsg());
  }
  auto update = Parsed(u"UPDATE Books SET Price = :Price, Title = :Title WHERE Published = :Year");
  update->AddParameter(u"Price", ctLongInt, 0);
  update->AddParameter(u"Title", ctWideString, 250);
  update->AddParameter(u"Year", ctLongInt, 0);
  ASSERT_EQ(update->Prepare().Number(), 0) << Text(services.LastErrorMsg());
  SetParam(*update, u"Price", u"99");
  SetParam(*update, u"Title", u"Nana (1880)");
  SetParam(*update, u"Year", u"1880");
  EXPECT_EQ(update->Execute().Number(), 1) << Text(services.LastErrorMsg());
  update->SetParamValue(u"Price", {}, -1);
  SetParam(*update, u"Title", u"Kim");
  SetParam(*update, u"Year", u"1901");
  EXPECT_EQ(update->Execute().Number(), 1) << Text(services.LastErrorMsg());
  EXPECT_EQ(Query(u"SELECT Title, Published, Price FROM Books WHERE Published > 1870 ORDER BY Published"),
            (SqlRows{{u"Anna Karenina", u"1878", u"450"}, {u"Nana (1880)", u"1880", u"99"}, {u"Kim", u"1901", N()},
                     {u"Ulysses", u"1922", u"500"}}));
}

// A reader may keep its accessor on the result of a prepared query between executions (as a
// reader of many look-ups does): from its first row it reads each execution's rows.
TEST_F(StatementTest, AnAccessorKeptOnTheResultReadsEachExecutionsRows) {
  for (const char16_t* text : {u"SELECT Title, Price FROM Books WHERE Published = :Year",
                               u"SELECT Title, Price FROM Books WHERE Published >= :Year"}) {
    SCOPED_TRACE(Text(text));
    const bool range = std::u16string_view(text).find(u">=") != std::u16string_view::npos;
    auto statement = LanguageServices().CreateStatement(catalog);
    ASSERT_EQ(statement->SetText(text).Number(), 0);
    statement->AddParameter(u"Year", ctLongInt, 0);
    ASSERT_EQ(statement->Prepare().Number(), 0) << Text(services.LastErrorMsg());
    SetParam(*statement, u"Year", u"1815");
    ASSERT_GE(statement->Execute().Number(), 0);
    const TQdbRltnIdx result = statement->GetResultRltnIdx();
    TQdbRelation& relation = *catalog.GetRelation(result);
    TQdbAccessor kept(relation, u"Kept");
    const auto read = [&] {
      SqlRows rows;
      for (TQdbEngineResult r = kept.First(); r.Succeeded(); r = kept.Next()) {
        SqlRow row;
        for (int16_t n = 1; n <= relation.GetColumnCount(); ++n) {
          const TQdbDataValue* field = kept.GetField(n);
          std::u16string cell;
          kept.GetAsString(n, cell);
          row.push_back(field != nullptr && relation.GetColumnDef(n)->DataType->IsNull(*field) ? u"NULL" : cell);
        }
        rows.push_back(row);
      }
      std::sort(rows.begin(), rows.end());
      return rows;
    };
    const struct {
      const char16_t* year;
      SqlRows point, range;
    } cases[] = {
        {u"1815", {{u"Emma", u"300"}}, {{u"Emma", u"300"}, {u"Kőszívű", u"NULL"}, {u"Ulysses", u"500"}}},
        {u"1922", {{u"Ulysses", u"500"}}, {{u"Ulysses", u"500"}}},
        {u"1800", {}, {{u"Emma", u"300"}, {u"Kőszívű", u"NULL"}, {u"Ulysses", u"500"}}},
        {u"1950", {}, {}},
        {u"1869", {{u"Kőszívű", u"NULL"}}, {{u"Kőszívű", u"NULL"}, {u"Ulysses", u"500"}}},
    };
    for (const auto& c : cases) {
      SetParam(*statement, u"Year", c.year);
      ASSERT_GE(statement->Execute().Number(), 0) << Text(services.LastErrorMsg());
      ASSERT_EQ(statement->GetResultRltnIdx(), result);
      EXPECT_EQ(read(), range ? c.range : c.point) << Text(c.year);
    }
  }
}

TEST_F(StatementTest, AFailedPreparationLeavesNoTemporaryRelation) {
  const int before = TemporaryRelations();
  for (const char16_t* text : {u"SELECT X.* FROM Books", u"SELECT Title FROM Books ORDER BY Missing",
                               u"SELECT Title FROM Books WHERE Missing = 1", u"SELECT Title FROM Books, Nowhere"}) {
    auto statement = Parsed(text);
    EXPECT_LT(statement->Prepare().Number(), 0) << Text(text);
    EXPECT_EQ(TemporaryRelations(), before) << Text(text);
    EXPECT_FALSE(Sql(*statement).IsPrepared());
    EXPECT_EQ(statement->Execute().Number(), -46);
  }
}

TEST_F(StatementTest, UnprepareReleasesTheResultAndPreparesAgain) {
  auto statement = Prepared(u"SELECT B.Title FROM Books B WHERE B.Price > 400");
  EXPECT_EQ(Results(*statement), (SqlRows{{u"Ulysses"}}));
  EXPECT_GT(TemporaryRelations(), 0);
  statement->Unprepare();
  EXPECT_EQ(TemporaryRelations(), 0);
  EXPECT_EQ(statement->Execute().Number(), -46);
  ASSERT_EQ(statement->Prepare().Number(), 0) << Text(services.LastErrorMsg());
  EXPECT_EQ(Results(*statement), (SqlRows{{u"Ulysses"}}));
}

// Books (Title, Pages, Genre) in a session's catalogue of table files.
class ReleasableStatementTest : public ::testing::Test, public SqlSessionFixture {
protected:
  ReleasableStatementTest() {
    Define(u"Books", {{u"Title", 't'}, {u"Pages", 'i'}, {u"Genre", 't'}},
           {{u"Emma", u"400", u"Novel"}, {u"Odes", u"80", u"Poetry"}, {u"Lyrics", u"60", u"Poetry"}});
  }
};

// Between its executions a releasable statement gives way to what needs its table, and its
// next execution prepares again over the table as it is then. One that is not releasable
// holds its table: the table cannot be altered.
TEST_F(ReleasableStatementTest, GivesWayBetweenExecutionsAndPreparesAgain) {
  auto statement = Prepared(u"SELECT Genre, COUNT(*) AS N, SUM(Pages) AS P FROM Books GROUP BY Genre");
  const SqlRows before{{u"Novel", u"1", u"400"}, {u"Poetry", u"2", u"140"}};
  EXPECT_EQ(Results(*statement), before);
  EXPECT_EQ(RunOnce(u"ALTER TABLE Books ADD Issued INTEGER"), -60);
  EXPECT_EQ(services.LastErrorCode(), 175);
  statement->SetReleasable(true);
  const SqlRows after{{u"Novel", u"2", u"1000"}, {u"Poetry", u"2", u"140"}};
  struct Step {
    const char* what;
    const char16_t* change;
    int32_t executed;  // the statement's answer afterwards
    SqlRows rows;
  };
  const Step steps[] = {
      {"a row added", u"INSERT INTO Books (Title, Pages, Genre) VALUES ('Dune', 600, 'Novel')", 0, after},
      {"a column added", u"ALTER TABLE Books ADD Issued INTEGER", 0, after},
      {"a column it reads renamed", u"ALTER TABLE Books RENAME Pages TO Leaves", -60, {}},
      {"the name given back", u"ALTER TABLE Books RENAME Leaves TO Pages", 0, after},
      {"the table dropped", u"DROP TABLE Books", -60, {}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    ASSERT_GE(RunOnce(step.change), 0) << Text(services.LastErrorMsg());
    ASSERT_EQ(statement->Execute().Number(), step.executed) << Text(services.LastErrorMsg());
    if (step.executed == 0) {
      EXPECT_EQ(Rows(statement->GetResultRltnIdx()), step.rows);
    }
  }
  // Unprepared, it is no longer asked to give way: it has nothing to give.
  statement->Unprepare();
  EXPECT_EQ(statement->Execute().Number(), -46);
}

// A prepared point look-up by an index, executed again, keys its range from the parameter
// and composes its rows as it planned at an execution before, as long as the index and the
// columns are those it planned with: after rows added, the index made anew over another
// column and back, and columns added, dropped or moved, each execution still finds the
// rows of its parameter.
TEST_F(ReleasableStatementTest, ALookUpExecutedAgainFollowsChangedIndexesAndColumns) {
  ASSERT_GE(RunOnce(u"CREATE INDEX ByPages ON Books (Pages)"), 0) << Text(services.LastErrorMsg());
  auto statement = LanguageServices().CreateStatement(catalog);
  statement->SetCursorType(tctLiveResult);
  ASSERT_EQ(statement->SetText(u"SELECT Title, Pages FROM Books WHERE Pages = :P").Number(), 0);
  ASSERT_TRUE(statement->AddParameter(u"P", ctLongInt, 0).Succeeded());
  ASSERT_EQ(statement->Prepare().Number(), 0) << Text(services.LastErrorMsg());
  statement->SetReleasable(true);
  struct Step {
    const char* what;
    std::vector<const char16_t*> changes;
    const char16_t* pages;
    SqlRows rows;
  };
  const Step steps[] = {
      {"nothing changed", {}, u"80", {{u"Odes", u"80"}}},
      {"another value", {}, u"60", {{u"Lyrics", u"60"}}},
      {"rows added",
       {u"INSERT INTO Books (Title, Pages, Genre) VALUES ('Dune', 600, 'Novel')",
        u"INSERT INTO Books (Title, Pages, Genre) VALUES ('Ilias', 600, 'Epic')"},
       u"600",
       {{u"Dune", u"600"}, {u"Ilias", u"600"}}},
      {"the index made over another column", {u"DROP INDEX Books.ByPages", u"CREATE INDEX ByPages ON Books (Genre)"},
       u"400", {{u"Emma", u"400"}}},
      {"the index made back", {u"DROP INDEX Books.ByPages", u"CREATE INDEX ByPages ON Books (Pages)"}, u"80",
       {{u"Odes", u"80"}}},
      {"a column added", {u"ALTER TABLE Books ADD Issued INTEGER"}, u"60", {{u"Lyrics", u"60"}}},
      {"a column before them dropped", {u"ALTER TABLE Books DROP Title", u"ALTER TABLE Books ADD Title VARCHAR(20)",
                                        u"UPDATE Books SET Title = Genre"},
       u"600", {{u"Novel", u"600"}, {u"Epic", u"600"}}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    for (const char16_t* change : step.changes) ASSERT_GE(RunOnce(change), 0) << Text(change) << Text(services.LastErrorMsg());
    ASSERT_EQ(SetParam(*statement, u"P", step.pages), 0);
    EXPECT_EQ(Results(*statement), step.rows);
  }
}

// Between its executions a prepared look-up (not releasable: it keeps its plan) leaves its
// accessor on the index it reads, to take up again at its next execution; the table is the
// session's all the same: rows deleted and changed meanwhile are found as they are, and the
// index can be dropped, after which the statement reads the table without it.
TEST_F(ReleasableStatementTest, ALookUpLeavesItsTableFreeBetweenExecutions) {
  ASSERT_GE(RunOnce(u"CREATE INDEX ByPages ON Books (Pages)"), 0) << Text(services.LastErrorMsg());
  auto statement = LanguageServices().CreateStatement(catalog);
  statement->SetCursorType(tctLiveResult);
  ASSERT_EQ(statement->SetText(u"SELECT Title, Pages FROM Books WHERE Pages = :P").Number(), 0);
  ASSERT_TRUE(statement->AddParameter(u"P", ctLongInt, 0).Succeeded());
  ASSERT_EQ(statement->Prepare().Number(), 0) << Text(services.LastErrorMsg());
  struct Step {
    const char* what;
    const char16_t* change;
    const char16_t* pages;
    SqlRows rows;
  };
  const Step steps[] = {
      {"nothing changed", nullptr, u"80", {{u"Odes", u"80"}}},
      {"the row it found deleted", u"DELETE FROM Books WHERE Pages = 80", u"80", {}},
      {"another row deleted", u"DELETE FROM Books WHERE Pages = 60", u"400", {{u"Emma", u"400"}}},
      {"the row it found changed", u"UPDATE Books SET Pages = 70 WHERE Title = 'Emma'", u"70", {{u"Emma", u"70"}}},
      {"its index dropped", u"DROP INDEX Books.ByPages", u"70", {{u"Emma", u"70"}}},
      {"a row added", u"INSERT INTO Books (Title, Pages, Genre) VALUES ('Dune', 600, 'Novel')", u"600",
       {{u"Dune", u"600"}}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    if (step.change != nullptr) {
      ASSERT_GE(RunOnce(step.change), 0) << Text(services.LastErrorMsg());
    }
    ASSERT_EQ(SetParam(*statement, u"P", step.pages), 0);
    EXPECT_EQ(Results(*statement), step.rows);
  }
}

// A prepared look-up by a unique key (its one row found, the finding ends there) gives the
// rows that a walk of a range of an index that is not unique gives for the same parameter:
// Copies holds the same rows under such an index. Each case is run on both tables, read as a
// live result and as a static one, with the parameter declared as a 32-bit whole number, as
// text and without a type (its type guessed from its first value), or typed by its value;
// rows changed and deleted between the executions are found as they are.
TEST_F(ReleasableStatementTest, ALookUpByAUniqueKeyFindsWhatTheRangeOfAnotherIndexFinds) {
  ASSERT_GE(RunOnce(u"CREATE TABLE Copies (Title VARCHAR(40), Pages INTEGER, Genre VARCHAR(40))"), 0)
      << Text(services.LastErrorMsg());
  ASSERT_GE(RunOnce(u"INSERT INTO Copies SELECT Title, Pages, Genre FROM Books"), 0) << Text(services.LastErrorMsg());
  ASSERT_GE(RunOnce(u"CREATE UNIQUE INDEX ByPages ON Books (Pages)"), 0) << Text(services.LastErrorMsg());
  ASSERT_GE(RunOnce(u"CREATE INDEX ByPages ON Copies (Pages)"), 0) << Text(services.LastErrorMsg());
  const TQdbDataType* real = TQdbDataType::GetDataType(ctFloat, true, 6);
  const TQdbDataType* wide = TQdbDataType::GetDataType(ctInt64, true, 6);
  struct Value {
    const char16_t* text = nullptr;  // set as the handle interface does (nullptr: null)
    const TQdbDataType* type = nullptr;  // else a value of this type
    double number = 0;
  };
  struct Step {
    const char* what;
    const char16_t* change;  // run on both tables
    Value value;
    SqlRows rows;
  };
  const Step steps[] = {
      {"a key", nullptr, {u"80"}, {{u"Odes", u"80"}}},
      {"another key", nullptr, {u"400"}, {{u"Emma", u"400"}}},
      {"a key no row has", nullptr, {u"81"}, {}},
      {"a null", nullptr, {}, {}},
      {"a key after the null", nullptr, {u"60"}, {{u"Lyrics", u"60"}}},
      {"a whole real number", nullptr, {nullptr, real, 80}, {{u"Odes", u"80"}}},
      {"a real number between keys", nullptr, {nullptr, real, 80.5}, {}},
      {"a 64-bit number", nullptr, {nullptr, wide, 60}, {{u"Lyrics", u"60"}}},
      {"a text of a real number", nullptr, {u"80.5"}, {}},
      {"a text of no number", nullptr, {u"Odes"}, {}},
      {"a text of a number with a sign", nullptr, {u"+80"}, {{u"Odes", u"80"}}},
      {"the row found deleted", u"DELETE FROM %s WHERE Pages = 80", {u"80"}, {}},
      {"the row found changed", u"UPDATE %s SET Title = 'Lyrics II' WHERE Pages = 60", {u"60"}, {{u"Lyrics II", u"60"}}},
      {"its key changed", u"UPDATE %s SET Pages = 61 WHERE Pages = 60", {u"61"}, {{u"Lyrics II", u"61"}}},
      {"its old key", nullptr, {u"60"}, {}},
      {"a row added", u"INSERT INTO %s (Title, Pages, Genre) VALUES ('Dune', 600, 'Novel')", {u"600"},
       {{u"Dune", u"600"}}},
  };
  struct Declared {
    const char* what;
    int16_t type;
    int32_t spec;
  };
  for (const Declared declared : {Declared{"an integer", ctLongInt, 0}, Declared{"a text", ctWideString, 20},
                                  Declared{"no type", 0, 0}}) {
    for (const TQdbCursorType cursor : {tctLiveResult, tctStatic}) {
      SCOPED_TRACE(std::string(declared.what) + (cursor == tctLiveResult ? ", live" : ", static"));
      // Each run starts from the same rows.
      for (const char16_t* table : {u"Books", u"Copies"}) {
        ASSERT_GE(RunOnce(u"DELETE FROM " + std::u16string(table)), 0) << Text(services.LastErrorMsg());
        for (const char16_t* row : {u"'Emma', 400, 'Novel'", u"'Odes', 80, 'Poetry'", u"'Lyrics', 60, 'Poetry'"}) {
          ASSERT_GE(RunOnce(u"INSERT INTO " + std::u16string(table) + u" (Title, Pages, Genre) VALUES (" + row + u")"), 0)
              << Text(services.LastErrorMsg());
        }
      }
      std::unique_ptr<TQdbStatement> statements[2];
      for (int i = 0; i < 2; ++i) {
        statements[i] = LanguageServices().CreateStatement(catalog);
        statements[i]->SetCursorType(cursor);
        ASSERT_EQ(statements[i]->SetText(i == 0 ? u"SELECT Title, Pages FROM Books WHERE Pages = :P"
                                                : u"SELECT Title, Pages FROM Copies WHERE Pages = :P")
                      .Number(),
                  0);
        ASSERT_TRUE(statements[i]->AddParameter(u"P", declared.type, declared.spec).Succeeded());
        ASSERT_EQ(statements[i]->Prepare().Number(), 0) << Text(services.LastErrorMsg());
      }
      for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.change != nullptr)
          for (const char16_t* table : {u"Books", u"Copies"}) {
            std::u16string change = step.change;
            change.replace(change.find(u"%s"), 2, table);
            ASSERT_GE(RunOnce(change), 0) << Text(change) << Text(services.LastErrorMsg());
          }
        SqlRows found[2];
        bool taken[2] = {false, false};
        for (int i = 0; i < 2; ++i) {
          TQdbStatement& statement = *statements[i];
          const Value& value = step.value;
          if (value.type != nullptr) {
            TQdbDataValue typed;
            if (value.type == real)
              value.type->SetDouble(typed, value.number);
            else
              value.type->SetInteger(typed, int64_t(value.number));
            // A value the declared type does not take is refused; the value before stays.
            try {
              taken[i] = static_cast<TQdbSqlStatement&>(statement).SetParamValue(u"P", typed, value.type).Succeeded();
            } catch (const Exception&) {
            }
            value.type->DoneValue(typed);
          } else if (value.text != nullptr) {
            taken[i] = SetParam(statement, u"P", value.text) == 0;
          } else {
            taken[i] = statement.SetParamValue(u"P", {}, -1).Number() == 0;
          }
          const int32_t executed = statement.Execute().Number();
          found[i] = executed >= 0 ? Rows(statement.GetResultRltnIdx(), statement.GetResultIndexNo()) : SqlRows{{u"failed"}};
          std::sort(found[i].begin(), found[i].end());
        }
        EXPECT_EQ(taken[0], taken[1]);
        EXPECT_EQ(found[0], found[1]);
        // A value taken finds its key's rows; a parameter of text compares its text with the
        // numbers as the general path does (checked above), whatever the value was.
        if (taken[0] && found[0] != SqlRows{{u"failed"}} && (declared.type != ctWideString || step.value.type == nullptr)) {
          EXPECT_EQ(found[0], step.rows);
        }
      }
    }
  }
}

// A prepared look-up by a unique key of two levels, each fixed by a parameter, follows every
// execution's values and the table as it is then: a key no row has, a null, rows changed,
// deleted and added between executions, columns added and dropped, the unique index made
// anew over its levels swapped, made not unique and dropped. Each step looks up several keys
// one execution after the other, so that the executions after a change (the statement
// prepared again where it gave way) run the plan kept from the one before; live and static.
TEST_F(ReleasableStatementTest, ALookUpByAUniqueKeyOfParametersFollowsEachExecution) {
  struct LookUp {
    const char16_t* row;  // nullptr: null
    const char16_t* place;
    SqlRows rows;
  };
  struct Step {
    const char* what;
    std::vector<const char16_t*> changes;
    std::vector<LookUp> lookUps;
  };
  const Step steps[] = {
      {"keys", {}, {{u"1", u"2", {{u"Odes", u"2"}}}, {u"2", u"1", {{u"Emma", u"1"}}}, {u"1", u"1", {{u"Lyrics", u"1"}}}}},
      {"no row has the key", {}, {{u"2", u"2", {}}, {u"3", u"1", {}}, {u"2", u"1", {{u"Emma", u"1"}}}}},
      {"a null", {}, {{nullptr, u"2", {}}, {u"1", u"2", {{u"Odes", u"2"}}}}},
      {"the row found changed", {u"UPDATE Shelf SET Title = 'Odes II' WHERE Row = 1 AND Place = 2"},
       {{u"1", u"2", {{u"Odes II", u"2"}}}, {u"1", u"2", {{u"Odes II", u"2"}}}}},
      {"its key changed", {u"UPDATE Shelf SET Place = 5 WHERE Row = 1 AND Place = 2"},
       {{u"1", u"2", {}}, {u"1", u"5", {{u"Odes II", u"5"}}}}},
      {"deleted", {u"DELETE FROM Shelf WHERE Row = 1 AND Place = 5"}, {{u"1", u"5", {}}, {u"1", u"1", {{u"Lyrics", u"1"}}}}},
      {"a row added at the deleted key", {u"INSERT INTO Shelf (Row, Place, Title) VALUES (1, 5, 'Ilias')"},
       {{u"1", u"5", {{u"Ilias", u"5"}}}, {u"2", u"1", {{u"Emma", u"1"}}}}},
      {"a column added", {u"ALTER TABLE Shelf ADD Note VARCHAR(10)"},
       {{u"1", u"5", {{u"Ilias", u"5"}}}, {u"1", u"1", {{u"Lyrics", u"1"}}}}},
      {"a column dropped and added back",
       {u"ALTER TABLE Shelf DROP Title", u"ALTER TABLE Shelf ADD Title VARCHAR(40)",
        u"UPDATE Shelf SET Title = 'Moved' WHERE Place = 5"},
       {{u"1", u"5", {{u"Moved", u"5"}}}, {u"1", u"1", {{N(), u"1"}}}}},
      {"the index made anew, its levels swapped",
       {u"DROP INDEX Shelf.ByPlace", u"CREATE UNIQUE INDEX ByPlace ON Shelf (Place, Row)"},
       {{u"2", u"1", {{N(), u"1"}}}, {u"1", u"5", {{u"Moved", u"5"}}}, {u"5", u"1", {}}}},
      {"the index made not unique",
       {u"DROP INDEX Shelf.ByPlace", u"CREATE INDEX ByPlace ON Shelf (Row, Place)",
        u"INSERT INTO Shelf (Row, Place, Title) VALUES (1, 5, 'Dune')"},
       {{u"1", u"5", {{u"Dune", u"5"}, {u"Moved", u"5"}}}, {u"2", u"1", {{N(), u"1"}}}}},
      {"the index dropped", {u"DROP INDEX Shelf.ByPlace"},
       {{u"1", u"5", {{u"Dune", u"5"}, {u"Moved", u"5"}}}, {u"1", u"2", {}}}},
  };
  for (const TQdbCursorType cursor : {tctLiveResult, tctStatic}) {
    SCOPED_TRACE(cursor == tctLiveResult ? "live" : "static");
    ASSERT_GE(RunOnce(u"CREATE TABLE Shelf (Row INTEGER, Place INTEGER, Title VARCHAR(40))"), 0)
        << Text(services.LastErrorMsg());
    for (const char16_t* row : {u"1, 1, 'Lyrics'", u"1, 2, 'Odes'", u"2, 1, 'Emma'"}) {
      ASSERT_GE(RunOnce(u"INSERT INTO Shelf (Row, Place, Title) VALUES (" + std::u16string(row) + u")"), 0)
          << Text(services.LastErrorMsg());
    }
    ASSERT_GE(RunOnce(u"CREATE UNIQUE INDEX ByPlace ON Shelf (Row, Place)"), 0) << Text(services.LastErrorMsg());
    auto statement = LanguageServices().CreateStatement(catalog);
    statement->SetCursorType(cursor);
    ASSERT_EQ(statement->SetText(u"SELECT Title, Place FROM Shelf WHERE Row = :R AND Place = :P").Number(), 0);
    ASSERT_TRUE(statement->AddParameter(u"R", ctLongInt, 0).Succeeded());
    ASSERT_TRUE(statement->AddParameter(u"P", ctLongInt, 0).Succeeded());
    ASSERT_EQ(statement->Prepare().Number(), 0) << Text(services.LastErrorMsg());
    statement->SetReleasable(true);
    for (const Step& step : steps) {
      SCOPED_TRACE(step.what);
      for (const char16_t* change : step.changes) {
        ASSERT_GE(RunOnce(change), 0) << Text(change) << Text(services.LastErrorMsg());
      }
      for (const LookUp& lookUp : step.lookUps) {
        SCOPED_TRACE(Text(std::u16string(lookUp.row != nullptr ? lookUp.row : u"NULL") + u", " + lookUp.place));
        ASSERT_EQ(lookUp.row != nullptr ? SetParam(*statement, u"R", lookUp.row) : statement->SetParamValue(u"R", {}, -1).Number(), 0);
        ASSERT_EQ(SetParam(*statement, u"P", lookUp.place), 0);
        SqlRows rows = Results(*statement);
        std::sort(rows.begin(), rows.end());
        EXPECT_EQ(rows, lookUp.rows);
      }
    }
    statement.reset();
    ASSERT_GE(RunOnce(u"DROP TABLE Shelf"), 0) << Text(services.LastErrorMsg());
  }
}

// Books (Title, Pages, Genre) indexed by pages and by genre, and a second session of the
// process, a database handle of its own on the same folder.
class TwoSessionStatementTest : public ::testing::Test, public SqlSessionFixture {
protected:
  TwoSessionStatementTest() {
    Define(u"Books", {{u"Title", 't'}, {u"Pages", 'i'}, {u"Genre", 't'}},
           {{u"Emma", u"400", u"Novel"}, {u"Odes", u"80", u"Poetry"}, {u"Lyrics", u"60", u"Poetry"},
            {u"Dune", u"600", u"Novel"}},
           {{u"ByPages", u"Pages"}, {u"ByGenre", u"Genre"}});
    EXPECT_EQ(other.Initialize(13), TQdbInterfaceResult::Success());
    other.Services().SetPrivateDir(dir.path16() + u"/private");
    other.Catalog().Location = dir.file16("db");
    EXPECT_EQ(other.OpenDb().Number(), 0) << Text(other.Services().LastErrorMsg());
  }
  ~TwoSessionStatementTest() override { other.Uninitialize(); }

  // RunOnce in the other session.
  int32_t RunElsewhere(const std::u16string& text) {
    std::unique_ptr<TQdbStatement> statement = LanguageServices().CreateStatement(other.Catalog());
    TQdbInterfaceResult result = statement->SetText(text);
    if (result.Succeeded()) result = InterfaceResultOf(statement->Prepare(), TQdbResultCode::SqlPrepare);
    if (result.Succeeded()) result = statement->Execute();
    return result.Number();
  }

  TQdbLocalSession other;
};

// Another session cannot change the indexes of a table this session holds open, so the
// plans of a prepared statement keep their indexes; once this session gave the table back,
// it may, and the statement executed again gives the rows it gave before (prepared again
// over the indexes as they are then) rather than reading another index by the number it
// chose.
TEST_F(TwoSessionStatementTest, AStatementGivesTheSameRowsAfterAnotherSessionChangedItsIndexes) {
  struct Case {
    const char16_t* sql;
    TQdbCursorType cursor;
  };
  const Case cases[] = {
      {u"SELECT Title FROM Books WHERE Pages > 100 ORDER BY Title", tctStatic},
      {u"SELECT Title, Pages FROM Books ORDER BY Pages", tctStatic},
      {u"SELECT Title, Pages FROM Books ORDER BY Pages", tctLiveResult},
      {u"SELECT Title FROM Books WHERE Genre = 'Poetry' ORDER BY Title", tctLiveResult},
      {u"TABLE Books ORDER BY Pages", tctLiveResult},
      {u"TABLE Books ORDER BY Genre, Title", tctLiveResult},
  };
  std::vector<std::unique_ptr<TQdbStatement>> prepared;
  std::vector<SqlRows> before;
  for (const Case& c : cases) {
    prepared.push_back(Prepared(c.sql, c.cursor));
    prepared.back()->SetReleasable(true);
    before.push_back(Results(*prepared.back()));
    ASSERT_EQ(before.back().size(), std::u16string_view(c.sql).find(u"WHERE") == std::u16string_view::npos ? 4u : 2u)
        << Text(c.sql);
  }
  EXPECT_EQ(RunElsewhere(u"DROP INDEX Books.ByPages"), -60);
  EXPECT_EQ(other.Services().LastErrorCode(), int16_t(TQdbEngineCode::TableStillInUse))
      << Text(other.Services().LastErrorMsg());
  const TQdbRltnIdx books = catalog.FindRltnIdx(u"Books");
  ASSERT_GT(books, 0);
  ASSERT_TRUE(catalog.TryCloseRelation(books, true, true).Succeeded()) << Text(services.LastErrorMsg());
  // The two indexes swap their definitions under their names.
  for (const char16_t* change : {u"DROP INDEX Books.ByPages", u"DROP INDEX Books.ByGenre",
                                 u"CREATE INDEX ByPages ON Books (Genre)", u"CREATE INDEX ByGenre ON Books (Pages)"}) {
    ASSERT_GE(RunElsewhere(change), 0) << Text(change) << Text(other.Services().LastErrorMsg());
  }
  for (size_t i = 0; i < prepared.size(); ++i) EXPECT_EQ(Results(*prepared[i]), before[i]) << Text(cases[i].sql);
}


// A prepared look-up by a unique key, executed again after another session changed, deleted
// or added rows of its table, finds the rows as they now are, whether it reads them as a live
// result or as a static one: between executions the session holds nothing that keeps the
// other one out, and at each execution it reads what the other session wrote.
TEST_F(TwoSessionStatementTest, APreparedLookUpByAUniqueKeyFindsWhatAnotherSessionWrote) {
  ASSERT_GE(RunOnce(u"CREATE TABLE Shelf (Place INTEGER, Title VARCHAR(40))"), 0) << Text(services.LastErrorMsg());
  ASSERT_GE(RunOnce(u"CREATE UNIQUE INDEX ByPlace ON Shelf (Place)"), 0) << Text(services.LastErrorMsg());
  struct Step {
    const char* what;
    const char16_t* change;  // in the other session
    const char16_t* place;
    SqlRows rows;
  };
  const Step steps[] = {
      {"a row", nullptr, u"2", {{u"Odes"}}},
      {"its title changed", u"UPDATE Shelf SET Title = 'Odes II' WHERE Place = 2", u"2", {{u"Odes II"}}},
      {"its place changed", u"UPDATE Shelf SET Place = 7 WHERE Place = 2", u"7", {{u"Odes II"}}},
      {"its old place", nullptr, u"2", {}},
      {"deleted", u"DELETE FROM Shelf WHERE Place = 7", u"7", {}},
      {"a row added at a place found empty", u"INSERT INTO Shelf (Place, Title) VALUES (9, 'Dune')", u"9",
       {{u"Dune"}}},
      {"a row added at the place of a deleted one", u"INSERT INTO Shelf (Place, Title) VALUES (7, 'Ilias')", u"7",
       {{u"Ilias"}}},
      {"a row nobody changed", nullptr, u"1", {{u"Emma"}}},
  };
  for (const TQdbCursorType cursor : {tctLiveResult, tctStatic}) {
    SCOPED_TRACE(cursor == tctLiveResult ? "live" : "static");
    ASSERT_GE(RunOnce(u"DELETE FROM Shelf"), 0) << Text(services.LastErrorMsg());
    ASSERT_GE(RunOnce(u"INSERT INTO Shelf (Place, Title) VALUES (1, 'Emma')"), 0) << Text(services.LastErrorMsg());
    ASSERT_GE(RunOnce(u"INSERT INTO Shelf (Place, Title) VALUES (2, 'Odes')"), 0) << Text(services.LastErrorMsg());
    auto statement = LanguageServices().CreateStatement(catalog);
    statement->SetCursorType(cursor);
    ASSERT_EQ(statement->SetText(u"SELECT Title FROM Shelf WHERE Place = :P").Number(), 0);
    ASSERT_TRUE(statement->AddParameter(u"P", ctLongInt, 0).Succeeded());
    ASSERT_EQ(statement->Prepare().Number(), 0) << Text(services.LastErrorMsg());
    for (const Step& step : steps) {
      SCOPED_TRACE(step.what);
      if (step.change != nullptr) {
        ASSERT_GE(RunElsewhere(step.change), 0) << Text(step.change) << Text(other.Services().LastErrorMsg());
      }
      ASSERT_EQ(SetParam(*statement, u"P", step.place), 0);
      EXPECT_EQ(Results(*statement), step.rows);
    }
  }
}

}  // namespace
