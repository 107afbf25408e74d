#include "engine/query/sql/results/QdbResultSet.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/catalog/accessors/QdbAccessor.h"
#include "engine/query/sql/results/QdbGroupedResult.h"
#include "engine/query/sql/plans/QdbQueryExecPlan.h"
#include "engine/storage/definitions/QdbSortDef.h"
#include "platform/rtl/Unicode.h"
#include "testing/QdbSqlCatalogFixture.h"

namespace {

using testing_support::N;
using testing_support::SqlCell;
using testing_support::SqlCatalogFixture;
using testing_support::SqlRow;
using testing_support::SqlRows;

// Books (Id, Title, Published, Price): 100 rows, "Book 1" to "Book 100", published 1901 to
// 2000, priced 10 times their number; every tenth has no price.
class ResultSetTest : public ::testing::Test, public SqlCatalogFixture {
protected:
  ResultSetTest() {
    SqlRows rows;
    for (int i = 1; i <= 100; ++i)
      rows.push_back({u"Book " + Utf8ToUtf16(std::to_string(i)), Utf8ToUtf16(std::to_string(1900 + i)),
                      i % 10 == 0 ? N() : testing_support::SqlCell(Utf8ToUtf16(std::to_string(10 * i)))});
    Define(u"Books", {{u"Title", 't'}, {u"Published", 'i'}, {u"Price", 'i'}}, rows, {{u"ByPrice", u"Price"}});
  }

  // The result set of a prepared and executed statement.
  TQdbResultSet& Result(const std::u16string& text) {
    statements_.push_back(Prepared(text));
    EXPECT_GE(statements_.back()->Execute().Number(), 0) << Text(services.LastErrorMsg());
    auto* result = dynamic_cast<TQdbResultSet*>(catalog.GetRelation(statements_.back()->GetResultRltnIdx()));
    if (result == nullptr) throw EQdbEngine(88, text);
    return *result;
  }
  int32_t BookCount() { return catalog.FindRelation(u"Books")->GetRecordCount(); }

  std::vector<std::unique_ptr<TQdbStatement>> statements_;
};

TEST_F(ResultSetTest, AnEmptyResultHasNoRecordNumbers) {
  TQdbResultSet& result = Result(u"SELECT Title FROM Books WHERE Price < 0");
  EXPECT_EQ(result.GetRecordCount(), 0);
  EXPECT_EQ(result.GetFirstRecordNo(), -19);
  EXPECT_EQ(result.GetLastRecordNo(), -19);
  std::vector<uint8_t> item(8, 0), found(8, 0);
  EXPECT_TRUE(result.FindSortInfo(TQdbRelation::kNativeOrder, item, found).None());
}

TEST_F(ResultSetTest, TopWithoutOrderStopsTheWalkAtTheLimit) {
  TQdbResultSet& result = Result(u"SELECT TOP 5 Title FROM Books");
  EXPECT_EQ(result.GetRecordCount(), 5);
  EXPECT_EQ(result.Plan()->RowAccessCount(), 5);
  TQdbResultSet& sorted = Result(u"SELECT TOP 3 Title, Price FROM Books WHERE Price IS NOT NULL ORDER BY Price DESC");
  EXPECT_EQ(Rows(sorted.RltnIdx()), (SqlRows{{u"Book 99", u"990"}, {u"Book 98", u"980"}, {u"Book 97", u"970"}}));
}

TEST_F(ResultSetTest, SortItemsNameColumnsInTheirForms) {
  TQdbResultSet& result = Result(u"SELECT Title, Published AS Year FROM Books WHERE Published < 1904");
  struct Case {
    const char16_t* order;
    std::vector<const char16_t*> titles;
  };
  const Case cases[] = {{u"-$Title", {u"Book 3", u"Book 2", u"Book 1"}},
                        {u"-{Year}", {u"Book 3", u"Book 2", u"Book 1"}},
                        {u"Published", {u"Book 1", u"Book 2", u"Book 3"}},
                        {u" -2 , 1", {u"Book 3", u"Book 2", u"Book 1"}}};
  for (const Case& c : cases) {
    ASSERT_EQ(result.SetSortOrder(c.order), TQdbEngineResult::Success()) << Text(c.order);
    ASSERT_EQ(result.Recalc(), TQdbEngineResult::Success());
    SqlRows expected;
    for (const char16_t* title : c.titles) expected.push_back(SqlRow{title});
    SqlRows titles;
    for (SqlRow& row : Rows(result.RltnIdx())) titles.push_back(SqlRow{row[0]});
    EXPECT_EQ(titles, expected) << Text(c.order);
  }
  EXPECT_EQ(result.SetSortOrder(u"-Title, Missing"), TQdbEngineResult(TQdbEngineCode::UnknownIdentifier));
  EXPECT_EQ(result.GetNativeSortDef()->LevelCount(), 1);
}

TEST_F(ResultSetTest, ACalculatedLongColumnIsRefused) {
  TQdbResultSet result(catalog, u"Work");
  auto columns = std::make_unique<TQdbColumnDefs>();
  columns->Add(u"Notes", TQdbDataType::GetStringType(ctMemo, true, 0, u"", 6), kColumnNullable);
  TQdbColumnOrigins origins;
  origins.push_back(std::make_unique<TQdbColumnOrigin>());
  origins.back()->Kind = qckCalculated;
  try {
    result.SetSchema(std::move(columns), std::move(origins));
    ADD_FAILURE();
  } catch (const EQdbEngine& e) {
    EXPECT_EQ(e.Code(), 117);
  }
}

TEST_F(ResultSetTest, ColumnsAreFoundByNameQualifiedOrNotAndByNumber) {
  TQdbResultSet& result = Result(u"SELECT B.Title, Price * 2 AS Twice FROM Books B");
  struct Case {
    const char16_t* name;
    int16_t column;
  };
  // None answers 0, what every relation answers, not a code of the interface.
  const Case cases[] = {{u"Title", 1},      {u"$title", 1},       {u"Books.Title", 1}, {u"Books.qdbt.Title", 0},
                        {u"Other.Title", 0}, {u"Any.Twice", 2},   {u"2", 2},           {u"3", 0},
                        {u"", 0}};
  for (const Case& c : cases) EXPECT_EQ(result.FindColumn(c.name, false), c.column) << Text(c.name);
  // The base column is the table's, also through the relation the query reads it under.
  const std::u16string alias = catalog.GetRelation(result.GetColumnDef(1)->BaseRltnIdx)->StdName();
  EXPECT_EQ(result.FindColumn(alias + u".Title", false), 1);
  std::u16string table, column;
  EXPECT_EQ(result.GetBaseField(2, table, column), TQdbEngineResult::Success());
  EXPECT_TRUE(table.empty());
  EXPECT_EQ(result.GetBaseField(3, table, column), TQdbEngineResult(TQdbEngineCode::NotADataField));
  EXPECT_EQ(services.LastErrorMsg(), u"\"#3\" is not a data field");
  std::vector<uint8_t> record(size_t(result.GetRecordSize()), 0);
  EXPECT_EQ(result.WriteMemoString(record, 3, "x"), TQdbEngineResult(TQdbEngineCode::NotADataField));
  EXPECT_EQ(result.GetPhysicalColumnName(1), alias + u".Title");
  EXPECT_EQ(result.GetPhysicalColumnName(2), u"");
}

TEST_F(ResultSetTest, ALiveResultWritesThroughToItsTable) {
  TQdbResultSet& result = Result(u"SELECT Title, Price FROM Books WHERE Published > 1995 ORDER BY Title");
  ASSERT_TRUE(result.IsLive());
  TQdbAccessor accessor(result, u"Cursor");
  // Append.
  ASSERT_EQ(accessor.Append(), TQdbEngineResult::Success());
  ASSERT_EQ(accessor.SetAsStringW(1, u"New", false), TQdbEngineResult::Success());
  ASSERT_EQ(accessor.SetAsStringW(2, u"7", false), TQdbEngineResult::Success());
  ASSERT_EQ(accessor.Post(), TQdbEngineResult::Success()) << Text(services.LastErrorMsg());
  EXPECT_EQ(BookCount(), 101);
  EXPECT_EQ(result.GetRecordCount(), 6);
  // Edit the first row (Book 100).
  ASSERT_EQ(accessor.First(), TQdbEngineResult::Success());
  ASSERT_EQ(accessor.Edit(), TQdbEngineResult::Success());
  ASSERT_EQ(accessor.SetAsStringW(2, u"1", false), TQdbEngineResult::Success());
  ASSERT_EQ(accessor.Post(), TQdbEngineResult::Success()) << Text(services.LastErrorMsg());
  EXPECT_EQ(Query(u"SELECT Title, Price FROM Books WHERE Price < 10 ORDER BY 1"),
            (SqlRows{{u"Book 100", u"1"}, {u"New", u"7"}}));
  // Delete the second row (Book 96): the row goes, the record too.
  ASSERT_EQ(accessor.GotoRecord(2), TQdbEngineResult::Success());
  ASSERT_EQ(accessor.DeleteRecord(), TQdbEngineResult::Success()) << Text(services.LastErrorMsg());
  EXPECT_EQ(BookCount(), 100);
  EXPECT_EQ(result.GetRecordCount(), 5);
  EXPECT_EQ(Query(u"SELECT Title FROM Books WHERE Title = 'Book 96'"), SqlRows{});
}

TEST_F(ResultSetTest, AResultReadAfterItsStatementWasUnpreparedStillRecalculates) {
  auto statement = Prepared(u"SELECT Title FROM Books WHERE Price > 950");
  ASSERT_GE(statement->Execute().Number(), 0);
  auto& result = dynamic_cast<TQdbResultSet&>(*catalog.GetRelation(statement->GetResultRltnIdx()));
  const TQdbRltnIdx index = result.RltnIdx();
  TQdbAccessor cursor(result, u"Cursor");
  statement->Unprepare();
  statement.reset();
  ASSERT_EQ(catalog.GetRelation(index), &result);
  ASSERT_EQ(result.Recalc(), TQdbEngineResult::Success());
  EXPECT_EQ(Rows(index), (SqlRows{{u"Book 96"}, {u"Book 97"}, {u"Book 98"}, {u"Book 99"}}));
}

TEST_F(ResultSetTest, AJoinIsReadOnly) {
  Define(u"Shelves", {{u"Label", 't'}}, {{u"A"}});
  TQdbResultSet& result = Result(u"SELECT Title, Label FROM Books, Shelves WHERE Price = 10");
  EXPECT_FALSE(result.IsLive());
  EXPECT_TRUE(result.GetReadOnly());
  TQdbAccessor accessor(result, u"Cursor");
  EXPECT_TRUE(accessor.Append().Failed());
}

TEST_F(ResultSetTest, ClearDatDeletesTheRowsRecordsFromTheHighestDown) {
  TQdbResultSet& result = Result(u"SELECT Title FROM Books WHERE Price IS NULL");
  EXPECT_EQ(result.GetRecordCount(), 10);
  EXPECT_EQ(result.ClearDat(), TQdbEngineResult::Success(10));
  EXPECT_EQ(result.GetRecordCount(), 0);
  EXPECT_EQ(BookCount(), 90);
  EXPECT_EQ(Query(u"SELECT Title FROM Books WHERE Price IS NULL"), SqlRows{});
  EXPECT_EQ(Query(u"SELECT Title FROM Books WHERE Title = 'Book 99'"), (SqlRows{{u"Book 99"}}));
}

TEST_F(ResultSetTest, RowsFollowRecordsDeletedElsewhere) {
  // In record order the moved record's row comes after the deleted one's, in title order
  // ("Book 100" first) before it.
  TQdbResultSet& byRecord = Result(u"SELECT Title FROM Books WHERE Published > 1997");
  TQdbResultSet& byTitle = Result(u"SELECT Title FROM Books WHERE Published > 1997 ORDER BY Title");
  ASSERT_EQ(byRecord.GetRecordCount(), 3);
  ASSERT_EQ(byTitle.GetRecordCount(), 3);
  // Book 98 is deleted through the table: the table moves its last record (Book 100) into
  // the freed place, and the rows follow.
  TQdbAccessor& books = *catalog.GetAccessor(catalog.FindRltnIdx(u"Books"));
  ASSERT_EQ(books.GotoRecord(98), TQdbEngineResult::Success());
  ASSERT_EQ(books.DeleteRecord(), TQdbEngineResult::Success());
  EXPECT_EQ(Rows(byRecord.RltnIdx()), (SqlRows{{u"Book 99"}, {u"Book 100"}}));
  EXPECT_EQ(Rows(byTitle.RltnIdx()), (SqlRows{{u"Book 100"}, {u"Book 99"}}));
}

TEST_F(ResultSetTest, SortedRowsAreSearchedByKey) {
  TQdbResultSet& result = Result(u"SELECT Price FROM Books WHERE Price BETWEEN 100 AND 200 ORDER BY Price");
  ASSERT_EQ(result.GetRecordCount(), 9);  // 110 to 190: books 10 and 20 have no price
  std::vector<uint8_t> record(size_t(result.GetRecordSize()), 0), item(size_t(result.GetNativeSortDef()->FSize)),
      found(item.size());
  // As an index search answers: the first row of the key, or the row after it (before, a key
  // between two rows found the row before it).
  for (const auto& [price, row] : {std::tuple{150, 5}, std::tuple{155, 6}, std::tuple{110, 1}, std::tuple{90, 1},
                                   std::tuple{190, 9}, std::tuple{195, 0}}) {
    result.SetInt32(record, 1, price, false);
    result.CalcIndexInfo(record, *result.GetNativeSortDef(), 1, item);
    const TQdbIndexSearch search = result.FindSortInfo(TQdbRelation::kNativeOrder, item, found);
    ASSERT_FALSE(search.Failed()) << price;
    EXPECT_EQ(search.Found() ? DateiVerweis(found) : 0, row) << price;
  }
}

// A row's key field bytes are what CurrentItem composes the key from, taken where the base
// record holds them: equal bytes give equal items. A calculated column has none to give.
TEST_F(ResultSetTest, KeyFieldBytesAreTheBaseFieldsACopiedKeyComposesFrom) {
  TQdbResultSet& result = Result(u"SELECT B2.Title, B1.Price, B1.Price * 2 FROM Books B1, Books B2 "
                                 u"WHERE B1.Published < 1904 AND B2.Published < 1905");
  const std::unique_ptr<TQdbSortDef> byPrice = TQdbGroupedResult::GroupDef(result, {2});
  const std::unique_ptr<TQdbSortDef> byDouble = TQdbGroupedResult::GroupDef(result, {3});
  const TQdbColumnDef& price = *result.GetColumnDef(2);
  const std::optional<TQdbResultSet::TKeyFields> priceFields = result.KeyFields(*byPrice);
  ASSERT_TRUE(priceFields);
  EXPECT_FALSE(result.KeyFields(*byDouble));
  std::vector<uint8_t> record(size_t(result.GetRecordSize()), 0), item(size_t(byPrice->FSize), 0);
  std::map<std::string, std::vector<uint8_t>> itemsByBytes;
  int rows = 0;
  ASSERT_EQ(result.Stream([&] {
    ++rows;
    std::string bytes;
    EXPECT_TRUE(TQdbResultSet::AppendKeyFieldBytes(*priceFields, bytes));
    const TQdbEngineResult keyBytes = result.CurrentItem(*byPrice, record, item);
    EXPECT_TRUE(keyBytes.Succeeded() && keyBytes.Value() > 0);
    EXPECT_EQ(bytes, std::string(reinterpret_cast<const char*>(record.data()) + price.Position, size_t(price.Size)));
    if (const auto [at, added] = itemsByBytes.emplace(bytes, item); !added) {
      EXPECT_EQ(at->second, item);
    }
    return TQdbEngineResult::Success();
  }), TQdbEngineResult::Success()) << Text(services.LastErrorMsg());
  // Three prices, each on the rows of four titles.
  EXPECT_EQ(rows, 12);
  EXPECT_EQ(itemsByBytes.size(), 3u);
}

TEST_F(ResultSetTest, AStreamVisitsThePlansRowsAndKeepsTheRowsItIsGiven) {
  TQdbResultSet& result = Result(u"SELECT Title, Price FROM Books WHERE Published < 1906");
  ASSERT_EQ(result.SetSortOrder(u"Price"), TQdbEngineResult::Success());
  const TQdbSortDef& def = *result.GetNativeSortDef();
  const size_t itemSize = size_t(def.FSize);
  std::vector<uint8_t> record(size_t(result.GetRecordSize()), 0), item(itemSize, 0);
  std::vector<std::vector<uint8_t>> items;
  std::vector<int32_t> kept;
  ASSERT_EQ(result.Stream([&] {
    const TQdbEngineResult keyBytes = result.CurrentItem(def, record, item);
    EXPECT_TRUE(keyBytes.Succeeded() && keyBytes.Value() > 0);
    items.push_back(item);
    result.AppendCurrentRow(kept);
    return TQdbEngineResult::Success();
  }), TQdbEngineResult::Success()) << Text(services.LastErrorMsg());
  EXPECT_EQ(result.GetRecordCount(), 0);
  // The rows given back, the last first, read as the rows visited; each row's item is the
  // one its record gives.
  ASSERT_EQ(items.size(), 5u);
  const auto width = std::ptrdiff_t(kept.size() / items.size());
  std::vector<int32_t> reversed;
  for (auto row = kept.end(); row != kept.begin(); row -= width) reversed.insert(reversed.end(), row - width, row);
  result.SetRows(reversed);
  EXPECT_EQ(Rows(result.RltnIdx()), (SqlRows{{u"Book 5", u"50"}, {u"Book 4", u"40"}, {u"Book 3", u"30"},
                                             {u"Book 2", u"20"}, {u"Book 1", u"10"}}));
  std::vector<uint8_t> expected(itemSize, 0);
  for (int32_t row = 1; row <= 5; ++row) {
    ASSERT_TRUE(result.ReadRecord(row, record).Succeeded());
    result.CalcIndexInfo(record, def, 0, expected);
    EXPECT_EQ(items[size_t(5 - row)], expected) << row;
  }
  // A visit's failure ends the pass with it.
  int visits = 0;
  const TQdbEngineResult stop = TQdbEngineCode::OperationCanceled;
  EXPECT_EQ(result.Stream([&] { return ++visits == 2 ? stop : TQdbEngineResult::Success(); }), stop);
  EXPECT_EQ(visits, 2);
}

// Joined rows are composed from the base records as they are when the row is read: the
// fixture's files belong to books 1 (two), 3 and 4; book 2 has none.
class JoinedResultTest : public ResultSetTest {
protected:
  JoinedResultTest() {
    Define(u"Files", {{u"BookId", 'i'}, {u"Name", 't'}},
           {{u"1", u"a.epub"}, {u"1", u"a.pdf"}, {u"3", u"c.epub"}, {u"4", u"d.epub"}}, {{u"ByBook", u"BookId"}});
  }
  static constexpr const char16_t* kJoin =
      u"SELECT B.Title, F.Name FROM Books B INNER JOIN Files F ON F.BookId = B.Id WHERE B.Id <= 4";
  // Row `row` of the result read through Cursor: its cells as texts.
  static SqlRow Read(TQdbAccessor& Cursor, int32_t Row) {
    EXPECT_EQ(Cursor.GotoRecord(Row), TQdbEngineResult::Success()) << Row;
    return Cells(Cursor);
  }
  // The cells of the row Cursor stands on, as texts.
  static SqlRow Cells(TQdbAccessor& Cursor) {
    SqlRow cells;
    for (int16_t n = 1; n <= Cursor.Relation().GetColumnCount(); ++n) {
      const TQdbDataValue* field = Cursor.GetField(n);
      std::u16string text;
      Cursor.GetAsString(n, text);
      const bool null = field != nullptr && Cursor.Relation().GetColumnDef(n)->DataType->IsNull(*field);
      cells.push_back(null ? SqlCell() : SqlCell(text));
    }
    return cells;
  }
  TQdbAccessor& Table(const char16_t* Name) { return *catalog.GetAccessor(catalog.FindRltnIdx(Name)); }
  // Field of record RecNo of the table := Value, posted.
  void Change(const char16_t* Name, int32_t RecNo, int16_t Field, const std::u16string& Value) {
    TQdbAccessor& table = Table(Name);
    ASSERT_EQ(table.GotoRecord(RecNo), TQdbEngineResult::Success());
    ASSERT_EQ(table.Edit(), TQdbEngineResult::Success());
    ASSERT_EQ(table.SetAsStringW(Field, Value, false), TQdbEngineResult::Success());
    ASSERT_EQ(table.Post(), TQdbEngineResult::Success()) << Text(services.LastErrorMsg());
  }
};

TEST_F(JoinedResultTest, ARowReadAfterItsBaseRecordChangedShowsTheChange) {
  TQdbResultSet& result = Result(kJoin);
  ASSERT_EQ(result.GetRecordCount(), 4);
  TQdbAccessor cursor(result, u"Cursor");
  EXPECT_EQ(Read(cursor, 1), (SqlRow{u"Book 1", u"a.epub"}));
  // Rows 1 and 2 share book 1: the second is read after the book was changed elsewhere.
  Change(u"Books", 1, 2, u"Renamed");
  EXPECT_EQ(Read(cursor, 2), (SqlRow{u"Renamed", u"a.pdf"}));
  // Read again after another row, and its file changed too.
  Change(u"Files", 1, 3, u"a.txt");
  EXPECT_EQ(Read(cursor, 3), (SqlRow{u"Book 3", u"c.epub"}));
  EXPECT_EQ(Read(cursor, 1), (SqlRow{u"Renamed", u"a.txt"}));
}

TEST_F(JoinedResultTest, RowsWhoseInnerRecordWasDeletedGoAndTheOthersFollowTheirRecords) {
  TQdbResultSet& result = Result(kJoin);
  TQdbAccessor cursor(result, u"Cursor");
  EXPECT_EQ(Read(cursor, 2), (SqlRow{u"Book 1", u"a.pdf"}));
  // Deleting file 2 (the row just read) moves the last file (d.epub) into its place.
  TQdbAccessor& files = Table(u"Files");
  ASSERT_EQ(files.GotoRecord(2), TQdbEngineResult::Success());
  ASSERT_EQ(files.DeleteRecord(), TQdbEngineResult::Success()) << Text(services.LastErrorMsg());
  EXPECT_EQ(Rows(result.RltnIdx()), (SqlRows{{u"Book 1", u"a.epub"}, {u"Book 3", u"c.epub"}, {u"Book 4", u"d.epub"}}));
}

TEST_F(JoinedResultTest, OuterRowsWithoutAPartnerReadNullsAndTheNextRowItsOwnRecord) {
  TQdbResultSet& result =
      Result(u"SELECT B.Title, F.Name FROM Books B LEFT OUTER JOIN Files F ON F.BookId = B.Id WHERE B.Id <= 4");
  const SqlRows expected{{u"Book 1", u"a.epub"}, {u"Book 1", u"a.pdf"}, {u"Book 2", N()},
                         {u"Book 3", u"c.epub"}, {u"Book 4", u"d.epub"}};
  EXPECT_EQ(Rows(result.RltnIdx()), expected);
  // Out of order: each row reads its own records, whatever the one before left.
  TQdbAccessor cursor(result, u"Cursor");
  for (const int32_t row : {3, 2, 3, 5, 3, 1})
    EXPECT_EQ(Read(cursor, row), expected[size_t(row - 1)]) << row;
}

TEST_F(JoinedResultTest, ReExecutionSeesRecordsInsertedSince) {
  auto statement = Prepared(kJoin);
  EXPECT_EQ(Results(*statement).size(), 4u);
  ASSERT_GE(Prepared(u"INSERT INTO Files (BookId, Name) VALUES (2, 'b.epub')")->Execute().Number(), 0)
      << Text(services.LastErrorMsg());
  ASSERT_GE(Prepared(u"INSERT INTO Files (BookId, Name) VALUES (4, 'd.pdf')")->Execute().Number(), 0)
      << Text(services.LastErrorMsg());
  EXPECT_EQ(Results(*statement), (SqlRows{{u"Book 1", u"a.epub"},
                                          {u"Book 1", u"a.pdf"},
                                          {u"Book 2", u"b.epub"},
                                          {u"Book 3", u"c.epub"},
                                          {u"Book 4", u"d.epub"},
                                          {u"Book 4", u"d.pdf"}}));
}

// A live cursor's result finds its rows as they are read forwards, a step of rows at a time.
TEST_F(ResultSetTest, ALiveResultFindsItsRowsAsTheyAreRead) {
  auto statement = Prepared(u"SELECT Title FROM Books", tctLiveResult);
  ASSERT_GE(statement->Execute().Number(), 0) << Text(services.LastErrorMsg());
  auto& result = dynamic_cast<TQdbResultSet&>(*catalog.GetRelation(statement->GetResultRltnIdx()));
  EXPECT_LT(result.Plan()->RowAccessCount(), 100);
  TQdbAccessor cursor(result, u"Cursor");
  int32_t read = 0;
  for (TQdbEngineResult r = cursor.First(); r.Succeeded(); r = cursor.Next()) {
    ++read;
    std::u16string title;
    cursor.GetAsString(1, title);
    EXPECT_EQ(title, u"Book " + Utf8ToUtf16(std::to_string(read)));
  }
  EXPECT_EQ(read, 100);
  EXPECT_EQ(result.GetRecordCount(), 100);
  // Asked for the count at once, it finds every row.
  ASSERT_GE(statement->Execute().Number(), 0);
  EXPECT_EQ(result.GetRecordCount(), 100);
  EXPECT_EQ(result.Plan()->RowAccessCount(), 100);
}

// The steps of a forward read grow: 64 rows, then twice as many as the step before, so
// that a long read takes the read levels (and starts its index walks anew) seldom.
TEST_F(ResultSetTest, ALiveResultsStepsGrowAsItIsReadForwards) {
  SqlRows rows;
  for (int i = 1; i <= 300; ++i) rows.push_back({Utf8ToUtf16(std::to_string(i))});
  Define(u"Shelf", {{u"Place", 'i'}}, rows, {});
  auto statement = Prepared(u"SELECT Place FROM Shelf", tctLiveResult);
  ASSERT_GE(statement->Execute().Number(), 0) << Text(services.LastErrorMsg());
  auto& result = dynamic_cast<TQdbResultSet&>(*catalog.GetRelation(statement->GetResultRltnIdx()));
  TQdbAccessor cursor(result, u"Cursor");
  // The rows found once the row is read: the execution's step of 64 rows, then steps of 128
  // and 256 rows (the last one cut by the end).
  const std::map<int32_t, int32_t> foundAfter{{1, 64}, {64, 64}, {65, 192}, {192, 192}, {193, 300}};
  int32_t read = 0;
  for (TQdbEngineResult r = cursor.First(); r.Succeeded(); r = cursor.Next()) {
    ++read;
    std::u16string place;
    cursor.GetAsString(1, place);
    EXPECT_EQ(place, Utf8ToUtf16(std::to_string(read)));
    if (const auto at = foundAfter.find(read); at != foundAfter.end()) {
      EXPECT_EQ(result.Plan()->RowAccessCount(), at->second) << "after row " << read;
    }
  }
  EXPECT_EQ(read, 300);
}

TEST_F(ResultSetTest, ALiveResultsCountFailsWhenTheRestCannotBeFound) {
  auto statement = Prepared(u"SELECT Title FROM Books", tctLiveResult);
  ASSERT_GE(statement->Execute().Number(), 0) << Text(services.LastErrorMsg());
  auto& result = dynamic_cast<TQdbResultSet&>(*catalog.GetRelation(statement->GetResultRltnIdx()));
  ASSERT_LT(result.Plan()->RowAccessCount(), 100);
  {
    testing_support::CatalogBench::OtherSessionLock other(*this, u"Books");  // another session writes it
    EXPECT_EQ(result.GetRecordCount(), -104);
  }
  EXPECT_EQ(result.GetRecordCount(), 100);
}

TEST_F(ResultSetTest, RecordsDeletedWhileALiveResultIsReadLeaveTheRowsReadAndTheDataAsItNowIs) {
  auto statement = Prepared(u"SELECT Title FROM Books", tctLiveResult);
  ASSERT_GE(statement->Execute().Number(), 0) << Text(services.LastErrorMsg());
  TQdbRelation& result = *catalog.GetRelation(statement->GetResultRltnIdx());
  TQdbAccessor cursor(result, u"Cursor");
  ASSERT_EQ(cursor.First(), TQdbEngineResult::Success());
  // Book 100 goes before its row was found; deleting Book 2 moves Book 99 into its place.
  TQdbAccessor& books = *catalog.GetAccessor(catalog.FindRltnIdx(u"Books"));
  for (const int32_t recordNo : {100, 2}) {
    ASSERT_EQ(books.GotoRecord(recordNo), TQdbEngineResult::Success());
    ASSERT_EQ(books.DeleteRecord(), TQdbEngineResult::Success()) << Text(services.LastErrorMsg());
  }
  std::vector<std::u16string> titles;
  for (TQdbEngineResult r = TQdbEngineResult::Success(); r.Succeeded(); r = cursor.Next()) {
    std::u16string title;
    cursor.GetAsString(1, title);
    titles.push_back(title);
  }
  // The rows found before stay first (without Book 2); every other book follows once.
  std::vector<std::u16string> expected{u"Book 1"};
  for (int i = 3; i <= 64; ++i) expected.push_back(u"Book " + Utf8ToUtf16(std::to_string(i)));
  expected.push_back(u"Book 99");
  for (int i = 65; i <= 98; ++i) expected.push_back(u"Book " + Utf8ToUtf16(std::to_string(i)));
  EXPECT_EQ(titles, expected);
}

// Deletions told to a result before its rows are read again: a result of a few rows takes
// each at once, a larger one settles them together when read. Either way each row follows
// its records wherever they moved, and a row whose record went goes.
class DeletionsToldTest : public ResultSetTest {
protected:
  void ExpectRowsFollowDeletions(const std::u16string& text) {
    TQdbResultSet& result = Result(text);
    const SqlRows before = Rows(result.RltnIdx());
    ASSERT_GE(before.size(), 100u);
    // Each deletion moves the last book into the freed place: Book 100 goes to 2 and is
    // deleted there, Book 99 takes its place; deleting the last place (97) moves nothing;
    // Book 98 moves to 5 and goes there, Book 96 taking its place.
    TQdbAccessor& books = *catalog.GetAccessor(catalog.FindRltnIdx(u"Books"));
    for (const int32_t recordNo : {2, 2, 5, 97, 5}) {
      ASSERT_EQ(books.GotoRecord(recordNo), TQdbEngineResult::Success());
      ASSERT_EQ(books.DeleteRecord(), TQdbEngineResult::Success()) << Text(services.LastErrorMsg());
    }
    const std::set<std::u16string> gone{u"Book 2", u"Book 5", u"Book 97", u"Book 98", u"Book 100"};
    SqlRows expected;
    for (const SqlRow& row : before)
      if (std::none_of(row.begin(), row.end(), [&](const SqlCell& cell) { return cell && gone.contains(*cell); }))
        expected.push_back(row);
    EXPECT_EQ(Rows(result.RltnIdx()), expected);
  }
};

TEST_F(DeletionsToldTest, AResultOfAFewRowsTakesEachAtOnce) { ExpectRowsFollowDeletions(u"SELECT Title FROM Books"); }

// 500 rows of a join whose two relations are both the books: each deletion is told for both.
TEST_F(DeletionsToldTest, ALargerResultSettlesThemWhenRead) {
  ExpectRowsFollowDeletions(u"SELECT X.Title, Y.Title FROM Books X, Books Y WHERE Y.Published <= 1905");
}

TEST_F(JoinedResultTest, RowsOfALiveResultReadForwardsShowChangesMadeSinceTheyWereFound) {
  auto statement = Prepared(kJoin, tctLiveResult);
  ASSERT_GE(statement->Execute().Number(), 0) << Text(services.LastErrorMsg());
  TQdbAccessor cursor(*catalog.GetRelation(statement->GetResultRltnIdx()), u"Cursor");
  ASSERT_EQ(cursor.First(), TQdbEngineResult::Success());
  EXPECT_EQ(Cells(cursor), (SqlRow{u"Book 1", u"a.epub"}));
  // Found with the first row, the others read the change of book 1 and the deletion of file
  // 3 (file 4 moving into its place).
  Change(u"Books", 1, 2, u"Renamed");
  TQdbAccessor& files = Table(u"Files");
  ASSERT_EQ(files.GotoRecord(3), TQdbEngineResult::Success());
  ASSERT_EQ(files.DeleteRecord(), TQdbEngineResult::Success()) << Text(services.LastErrorMsg());
  SqlRows rest;
  for (TQdbEngineResult r = cursor.Next(); r.Succeeded(); r = cursor.Next()) rest.push_back(Cells(cursor));
  EXPECT_EQ(rest, (SqlRows{{u"Renamed", u"a.pdf"}, {u"Book 4", u"d.epub"}}));
}

}  // namespace
