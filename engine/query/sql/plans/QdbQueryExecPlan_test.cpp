#include "engine/query/sql/plans/QdbQueryExecPlan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <optional>

#include "engine/catalog/accessors/QdbAccessorSet.h"
#include "engine/catalog/cursors/QdbCursor.h"
#include "engine/catalog/links/QdbAdlModel.h"
#include "engine/query/language/QplContext.h"
#include "engine/query/sql/plans/QdbCatalogBinding.h"
#include "engine/query/sql/commands/QdbStatement.h"
#include "testing/QdbCursorDoubles.h"
#include "testing/QdbSqlCatalogFixture.h"
#include "testing/QdbSqlParsing.h"
#include "testing/QdbSqlSessionFixture.h"

namespace {

using testing_support::N;
using testing_support::SqlCatalogFixture;
using testing_support::TestCondition;

using Pairs = std::vector<std::pair<int32_t, int32_t>>;

// Authors (Id, Name) and Books (Id, Title, AuthorId): author 1 wrote books 1 and 3, author 2
// book 2, book 4 has no author, author 3 no book.
class QueryExecPlanTest : public ::testing::Test, public SqlCatalogFixture {
protected:
  QueryExecPlanTest() {
    Define(u"Authors", {{u"Name", 't'}}, {{u"Jókai"}, {u"Austen"}, {u"Joyce"}});
    Define(u"Books", {{u"Title", 't'}, {u"AuthorId", 'i'}},
           {{u"Kőszívű", u"1"}, {u"Emma", u"2"}, {u"Aranyember", u"1"}, {u"Orphan", N()}}, {{u"ByAuthor", u"AuthorId"}});
    authors_ = TQdbRltnIdx(catalog.OpenTable(u"Authors", u"", 0x0F, false, false, false).Number());
    books_ = TQdbRltnIdx(catalog.OpenTable(u"Books", u"", 0x0F, false, false, false).Number());
    accessors_.AddAccessor(std::make_unique<TQdbAccessor>(*catalog.GetRelation(authors_), u"Plan"));
    accessors_.AddAccessor(std::make_unique<TQdbAccessor>(*catalog.GetRelation(books_), u"Plan"));
    environment_.reset(static_cast<TQplCompileEnvironment*>(
        LanguageServices().CreateDbEnvironment(LanguageServices().GetQplLibrary(), catalog).release()));
    context_.reset(static_cast<TQplEvalContext*>(
        LanguageServices().CreateContext(LanguageServices().GetQplLibrary(), &accessors_).release()));
  }

  // A join of authors (left) and books (right) on the ON condition text.
  void BuildJoin(TQdbQueryExecPlan& plan, TQdbJoinType type, const std::u16string& on = {}) {
    condition_ = on.empty() ? nullptr : Prepared(on);
    plan.BeginBuild(accessors_);
    plan.AddRelation(authors_);
    plan.AddRelation(books_);
    plan.AddOperator(type, condition_.get());
    plan.EndBuild();
  }
  std::unique_ptr<TQdbSearchCondition> Prepared(const std::u16string& text) {
    auto condition = testing_support::ParseSqlCondition(text);
    condition->Prepare(binding.SqlEnvironment(*context_, *environment_).Context(), {});
    return condition;
  }
  // Author and book record numbers of every combination (0 for a missing side).
  Pairs Walk(TQdbQueryExecPlan& plan) {
    Pairs pairs;
    plan.Reset();
    while (plan.FindNext())
      pairs.emplace_back(std::max(plan.GetAccessor(authors_)->RecordNo(), 0),
                         std::max(plan.GetAccessor(books_)->RecordNo(), 0));
    return pairs;
  }

  TQdbRltnIdx authors_ = 0;
  TQdbRltnIdx books_ = 0;
  TQdbAccessorSet accessors_{catalog, false};
  std::unique_ptr<TQplCompileEnvironment> environment_;
  std::unique_ptr<TQplEvalContext> context_;
  std::unique_ptr<TQdbSearchCondition> condition_;
};

TEST_F(QueryExecPlanTest, OneRelationDeliversEveryRecordOnce) {
  TQdbQueryExecPlan plan(catalog);
  plan.InitFromRelation(accessors_, books_);
  std::vector<int32_t> seen;
  plan.Reset();
  while (plan.FindNext()) seen.push_back(plan.GetAccessor(books_)->RecordNo());
  EXPECT_EQ(seen, (std::vector<int32_t>{1, 2, 3, 4}));
  EXPECT_FALSE(plan.FindNext());
  EXPECT_EQ(plan.GetAccessor(authors_), nullptr);
}

TEST_F(QueryExecPlanTest, JoinTypesDeliverPartnersAndTheRowsWithoutOne) {
  struct Case {
    TQdbJoinType type;
    Pairs pairs;
  };
  const Case cases[] = {
      {tjtInnerJoin, {{1, 1}, {1, 3}, {2, 2}}},
      {tjtLeftOuterJoin, {{1, 1}, {1, 3}, {2, 2}, {3, 0}}},
      // Every pair first, then each right row that had none.
      {tjtRightOuterJoin, {{1, 1}, {1, 3}, {2, 2}, {0, 4}}},
      {tjtFullOuterJoin, {{1, 1}, {1, 3}, {2, 2}, {3, 0}, {0, 4}}},
      {tjtCrossJoin, {{1, 1}, {1, 2}, {1, 3}, {1, 4}, {2, 1}, {2, 2}, {2, 3}, {2, 4}, {3, 1}, {3, 2}, {3, 3}, {3, 4}}},
  };
  for (const Case& c : cases) {
    TQdbQueryExecPlan plan(catalog);
    BuildJoin(plan, c.type, c.type == tjtCrossJoin ? u"" : u"Books.AuthorId = Authors.Id");
    EXPECT_EQ(Walk(plan), c.pairs) << int(c.type);
    // A second run from a reset starts anew: nothing of the first run's rows is kept.
    EXPECT_EQ(Walk(plan), c.pairs) << int(c.type);
  }
}

TEST_F(QueryExecPlanTest, AResetInTheMiddleOfARunStartsAnew) {
  // Row numbers kept from before the reset would pair books with no author.
  TQdbQueryExecPlan plan(catalog);
  BuildJoin(plan, tjtCrossJoin);
  plan.Reset();
  ASSERT_TRUE(plan.FindNext());
  ASSERT_TRUE(plan.FindNext());
  const Pairs pairs = Walk(plan);
  ASSERT_EQ(pairs.size(), 12u);
  EXPECT_EQ(pairs.front(), std::make_pair(1, 1));
}

TEST_F(QueryExecPlanTest, AFailingTestOfTheOuterRelationSkipsItsInnerRows) {
  TQdbQueryExecPlan plan(catalog);
  BuildJoin(plan, tjtCrossJoin);
  const auto where = Prepared(u"Authors.Name = 'Joyce'");
  plan.SetSearchCondition(where.get());
  EXPECT_EQ(Walk(plan), (Pairs{{3, 1}, {3, 2}, {3, 3}, {3, 4}}));
  // Authors 1 and 2 fail once each; their other books are not read: 2 + 4 combinations.
  EXPECT_EQ(plan.RowAccessCount(), 6);
}

TEST_F(QueryExecPlanTest, APinnedRecordIsDeliveredOncePerReset) {
  TQdbQueryExecPlan plan(catalog);
  plan.InitFromRelation(accessors_, books_);
  plan.SetFixedRecord(books_, 3);
  for (int run = 0; run < 2; ++run) {
    plan.Reset();
    ASSERT_TRUE(plan.FindNext());
    EXPECT_EQ(plan.GetAccessor(books_)->RecordNo(), 3);
    EXPECT_FALSE(plan.FindNext());
  }
}

TEST_F(QueryExecPlanTest, LinksFromTheLinkModelReadTheChildThroughItsIndex) {
  TQdbAdlModel& model = catalog.AdlModel();
  ASSERT_EQ(model.SetStaticLink(u"$Books[$AuthorId]=$Authors[$Id]", false), TQdbEngineResult::Success()) << Text(services.LastErrorMsg());
  model.SetPrimaryRltnIdx(authors_);
  TQdbQueryExecPlan plan(catalog);
  plan.InitFromAdlModel(model, *context_, RltnIdxSetOf(books_));
  EXPECT_EQ(accessors_.RltnIdxVector()[0], authors_);
  EXPECT_EQ(accessors_.RltnIdxVector()[1], books_);
  EXPECT_EQ(Walk(plan), (Pairs{{1, 1}, {1, 3}, {2, 2}}));
  plan.SetFixedRecord(authors_, 2);
  EXPECT_EQ(Walk(plan), (Pairs{{2, 2}}));
  EXPECT_NE(plan.GetExpressionText().find(u"\r\nIJ "), std::u16string::npos);
}

TEST_F(QueryExecPlanTest, LinksNeedTheirRelationsInTheOperands) {
  TQdbQueryExecPlan plan(catalog);
  plan.BeginBuild(accessors_);
  plan.AddRelation(authors_);
  plan.AddRelation(authors_);
  const TQdbSortDef def(u"");
  try {
    plan.AddOperator(tjtInnerJoin, books_, authors_, &def, &def);
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"Invalid link");
  }
}

TEST_F(QueryExecPlanTest, ARelationThatFailsToAdvanceRaisesItsError) {
  // The books' accessor cannot test its filter: its Next fails with error 7.
  TQdbAccessor& books = *accessors_.GetAccessor(books_);
  books.SetFilter(std::make_unique<TestCondition>(tesQarnuSQL, u"$Title='x'", layout));
  TQdbQueryExecPlan plan(catalog);
  plan.InitFromRelation(accessors_, books_);
  plan.Reset();
  try {
    plan.FindNext();
    ADD_FAILURE() << "an error ended the search like the end of the data";
  } catch (const EQdbEngine& e) {
    EXPECT_EQ(e.Code(), 7);
  }
}

// Rows read as a set come from an index range in record order where a row reads a column
// the index items lack; otherwise, and for rows read in order, in the index's order.
TEST_F(QueryExecPlanTest, ARangeReadAsASetComesInRecordOrderWhereRowsReadTheRecords) {
  const TQdbEngineResult byAuthor = catalog.GetRelation(books_)->GetIndexNo(u"ByAuthor");
  ASSERT_TRUE(byAuthor.Succeeded());
  const int16_t index = int16_t(byAuthor.Value());
  // The range of authors 1 and 2: books 1 and 3, then 2, by the index.
  std::vector<uint8_t> first, last;
  TQdbAccessor& books = *accessors_.GetAccessor(books_);
  books.SetAccess(index, false);
  const std::u16string low = u"1", high = u"2";
  ASSERT_TRUE(books.SetRange(index, &low, &high, u';').Succeeded());
  books.GetRange(first, last);
  books.ClearRange();
  struct Case {
    const char16_t* where;
    bool asSet;
    std::vector<int32_t> records;
  };
  const Case cases[] = {
      {u"Books.Title <> ''", false, {1, 3, 2}},
      {u"Books.Title <> ''", true, {1, 2, 3}},
      // The items hold every column the rows read: the index's order costs nothing.
      {u"Books.AuthorId > 0", true, {1, 3, 2}},
      {u"Books.Title <> ''", false, {1, 3, 2}},
  };
  TQdbQueryExecPlan plan(catalog);
  plan.InitFromRelation(accessors_, books_);
  ASSERT_TRUE(plan.SetFilter(books_, index, first, last));
  for (const Case& c : cases) {
    const auto where = Prepared(c.where);
    plan.SetSearchCondition(where.get());
    if (c.asSet)
      plan.ReadRowsAsSet({});
    else
      plan.ReadRowsInOrder();
    for (int run = 0; run < 2; ++run) {
      std::vector<int32_t> seen;
      plan.Reset();
      while (plan.FindNext()) seen.push_back(plan.GetAccessor(books_)->RecordNo());
      EXPECT_EQ(seen, c.records) << Text(c.where) << " as set " << c.asSet << " run " << run;
    }
    plan.SetSearchCondition(nullptr);
  }
}

// A plan that reads an index by its number is refused once that index is gone or another
// definition took its number, rather than read it with the order it chose.
TEST_F(QueryExecPlanTest, APlanWhoseIndexChangedIsRefusedAtItsReset) {
  TQdbRelation& books = *catalog.GetRelation(books_);
  const TQdbEngineResult byAuthor = books.GetIndexNo(u"ByAuthor");
  ASSERT_TRUE(byAuthor.Succeeded());
  TQdbQueryExecPlan plan(catalog);
  plan.InitFromRelation(accessors_, books_);
  ASSERT_TRUE(plan.SetIndexOrder(books_, int16_t(byAuthor.Value()), false));
  std::vector<int32_t> seen;
  plan.Reset();
  while (plan.FindNext()) seen.push_back(plan.GetAccessor(books_)->RecordNo());
  EXPECT_EQ(seen, (std::vector<int32_t>{4, 1, 3, 2}));
  EXPECT_TRUE(plan.IndexesHold());
  // An index an accessor reads is in use: the drop needs the plan's accessor off it.
  accessors_.GetAccessor(books_)->SetAccess(TQdbAccessor::kRecordNoAccess, false);
  for (const char16_t* change : {u"DROP INDEX Books.ByAuthor", u"CREATE INDEX ByAuthor ON Books (Title)"}) {
    ASSERT_GE(RunOnce(change), 0) << Text(change) << Text(services.LastErrorMsg());
    EXPECT_FALSE(plan.IndexesHold()) << Text(change);
    try {
      plan.Reset();
      ADD_FAILURE() << "a plan read an index it did not choose after " << Text(change);
    } catch (const EQdbEngine& e) {
      EXPECT_EQ(e.Code(), int16_t(TQdbEngineCode::IndexNotFoundOrInvalid)) << Text(change);
    }
  }
}

}  // namespace

// ----- the plan under a cursor's search over linked tables -----

namespace {

using testing_support::CursorBench;

// The cursor bench with the SQL engine's services: a detail cursor collects its records
// through a real plan.
class CursorPlanTest : public ::testing::Test, public CursorBench {
protected:
  CursorPlanTest() {
    InstallLanguageServices(&sqlServices_);
    session = std::make_unique<testing_support::TestCursorSession>(services, catalog);
    AddAuthors({u"Austen", u"Joyce"});
    AddBooks({{u"Emma", 1815, 1}, {u"Ulysses", 1922, 2}, {u"Persuasion", 1817, 1}});
  }
  ~CursorPlanTest() override {
    CursorTable().Clear();
    session.reset();
    InstallLanguageServices(&cursorLanguage);
  }

  TQdbCatalogBinding binding_;
  TQdbSqlLanguageServices sqlServices_{binding_, binding_};
};

TEST_F(CursorPlanTest, ADetailCursorCollectsItsRecordsThroughThePlan) {
  const int16_t master = NewCursor(authors);
  const int16_t detail = NewCursor(books);
  ASSERT_EQ(Cursor(detail).SetLink(master, 1, u"Books[AuthorId]=Authors[Id]", u""), TQdbEngineResult::Success());
  EXPECT_EQ(Walk(Cursor(detail)), (std::vector<int32_t>{1, 3}));
  ASSERT_EQ(Cursor(detail).SetLink(master, 2, u"Books[AuthorId]=Authors[Id]", u""), TQdbEngineResult::Success());
  EXPECT_EQ(Walk(Cursor(detail)), (std::vector<int32_t>{2}));
  EXPECT_EQ(cursorLanguage.Plans, 0);
}

}  // namespace

// ----- the plan under a linked cursor over real tables of a local session -----

namespace {

using testing_support::SqlSessionFixture;
using Titles = std::vector<std::u16string>;

// Authors (Id, Name, Code) and Books (Id, Title, AuthorCode) with an index on the link
// column. The link runs over the codes, which differ from the record numbers: Austen (code
// 20) wrote books 1 and 3, Joyce (code 10) book 2, Woolf (code 30) none; Anon has no code and
// book 4 no author, which links neither to the other.
class LinkedCursorTest : public ::testing::Test, public SqlSessionFixture {
protected:
  static constexpr const char16_t* kLink = u"Books[AuthorCode]=Authors[Code]";

  LinkedCursorTest() {
    Define(u"Authors", {{u"Name", 't'}, {u"Code", 'i'}}, {{u"Austen", u"20"}, {u"Joyce", u"10"}, {u"Woolf", u"30"}, {u"Anon", N()}});
    Define(u"Books", {{u"Title", 't'}, {u"AuthorCode", 'i'}},
           {{u"Persuasion", u"20"}, {u"Ulysses", u"10"}, {u"Emma", u"20"}, {u"Orphan", N()}},
           {{u"ByAuthor", u"AuthorCode"}});
    master_ = OpenCursor(u"Authors");
    detail_ = OpenCursor(u"Books");
  }
  ~LinkedCursorTest() override { CursorTable().RemoveSession(session); }

  int16_t OpenCursor(const std::u16string& table) {
    const int16_t index = catalog.TryOpenTable(table, u"", TQdbCatalog::kAccessRights, true, false).Number();
    EXPECT_GT(index, 0) << Text(services.LastErrorMsg());
    return CursorTable().Add([&](int16_t handle) {
      auto cursor = std::make_unique<TQdbCursor>(handle, session, TQdbRltnIdx(index), table);
      cursor->Open();
      return cursor;
    });
  }
  TQdbCursor& Master() { return *CursorTable().Get(master_); }
  TQdbCursor& Detail() { return *CursorTable().Get(detail_); }

  // Links the detail cursor to the master's current record, as a table handle's link call does.
  TQdbEngineResult Follow(const std::u16string& link = kLink, const std::u16string& sortBy = u"") {
    return Detail().SetLink(master_, Master().RecordNo(), link, sortBy);
  }
  static std::u16string Column(TQdbCursor& cursor, int16_t field) {
    std::u16string text;
    cursor.Accessor().GetAsString(field, text);
    return text;
  }
  // The titles the detail cursor shows, in its order.
  Titles Shown() {
    Titles titles;
    for (bool more = Detail().First().Succeeded(); more; more = Detail().Next().Succeeded())
      titles.push_back(Column(Detail(), 2));
    return titles;
  }
  // Walks the master from its first record, linking the detail at each: the titles per author.
  std::vector<std::pair<std::u16string, Titles>> WalkMaster() {
    std::vector<std::pair<std::u16string, Titles>> seen;
    for (bool more = Master().First().Succeeded(); more; more = Master().Next().Succeeded()) {
      EXPECT_EQ(Follow(), TQdbEngineResult::Success()) << Text(services.LastErrorMsg());
      seen.emplace_back(Column(Master(), 2), Shown());
    }
    return seen;
  }

  int16_t master_ = 0;
  int16_t detail_ = 0;
};

TEST_F(LinkedCursorTest, ADetailCursorFollowsItsMasterThroughThePlan) {
  // Woolf has no books: the detail shows nothing; Anon's missing code finds no book either,
  // not the orphan's missing author.
  EXPECT_EQ(WalkMaster(), (std::vector<std::pair<std::u16string, Titles>>{{u"Austen", {u"Persuasion", u"Emma"}},
                                                                          {u"Joyce", {u"Ulysses"}},
                                                                          {u"Woolf", {}},
                                                                          {u"Anon", {}}}));
  EXPECT_EQ(Detail().First().Number(), -11);
  EXPECT_EQ(Detail().PrimHdl(), master_);
  // Back to the first author, ordered by title.
  ASSERT_EQ(Master().First().Number(), 1);
  ASSERT_EQ(Follow(kLink, u"Title"), TQdbEngineResult::Success()) << Text(services.LastErrorMsg());
  EXPECT_EQ(Shown(), (Titles{u"Emma", u"Persuasion"}));
}

TEST_F(LinkedCursorTest, ADetailCursorKeepsItsFilterAsTheMasterMoves) {
  for (const int32_t mode : {1, 15}) {  // static, incremental
    SCOPED_TRACE(mode);
    if (std::unique_ptr<TQdbCursor> old = CursorTable().Remove(detail_)) old->Close();
    detail_ = OpenCursor(u"Books");
    ASSERT_EQ(Master().First().Number(), 1);
    ASSERT_EQ(Follow(), TQdbEngineResult::Success()) << Text(services.LastErrorMsg());
    Detail().SetUserSqlFilter(u"Title <> 'Emma'", tesQarnuSQL, mode, false);
    EXPECT_EQ(WalkMaster(), (std::vector<std::pair<std::u16string, Titles>>{
                                {u"Austen", {u"Persuasion"}}, {u"Joyce", {u"Ulysses"}}, {u"Woolf", {}}, {u"Anon", {}}}));
  }
}

TEST_F(LinkedCursorTest, ALinkNamingAMissingColumnFailsAndKeepsTheFormerLink) {
  ASSERT_EQ(Master().First().Number(), 1);
  // Unlinked, then linked to Austen: a failing link leaves what the cursor showed.
  for (const bool linked : {false, true}) {
    if (linked) { ASSERT_EQ(Follow(), TQdbEngineResult::Success()) << Text(services.LastErrorMsg()); }
    const Titles before = Shown();
    for (const char16_t* link : {u"Books[Missing]=Authors[Code]", u"Books[AuthorCode]=Authors[Missing]"}) {
      SCOPED_TRACE(Text(link));
      EXPECT_TRUE(Follow(link).Failed());
      EXPECT_EQ(services.LastErrorCode(), 98);
      EXPECT_NE(services.LastErrorMsg().find(u"Missing"), std::u16string::npos) << Text(services.LastErrorMsg());
      EXPECT_EQ(catalog.AdlModel().LinkCount(), 0);
      EXPECT_EQ(Shown(), before);
    }
  }
  // The kept link rebuilds as ever under a filter.
  Detail().SetUserSqlFilter(u"Title <> 'Emma'", tesQarnuSQL, 1, false);
  EXPECT_EQ(Shown(), (Titles{u"Persuasion"}));
}

}  // namespace

// ----- joins read through an index range of the inner table -----

namespace {

using testing_support::SqlCell;
using testing_support::SqlRows;
using testing_support::SqlSessionFixture;

// Books (Id, Title) and their files (BookId 32-bit, Part 16-bit, both indexed): book 3 has
// no file, one file has no book; Numbers (Id, Value) holds values the 16-bit column cannot.
class JoinRangeTest : public ::testing::Test, public SqlSessionFixture {
protected:
  JoinRangeTest() {
    Define(u"Books", {{u"Title", 't'}}, {{u"Emma"}, {u"Ulysses"}, {u"Orphan"}});
    Define(u"Files", {{u"BookId", 'i'}, {u"Part", 's'}, {u"Name", 't'}},
           {{u"1", u"1", u"emma.epub"},
            {u"2", u"2", u"ulysses.pdf"},
            {u"1", u"4464", u"emma.pdf"},
            {N(), N(), u"stray.txt"},
            {u"2", u"-1", u"ulysses.epub"}},
           {{u"ByBook", u"BookId"}, {u"ByPart", u"Part"}});
    Define(u"Numbers", {{u"Value", 'i'}}, {{u"70000"}, {u"4464"}, {u"-1"}, {N()}, {u"2"}});
  }

  // The books joined with their files, prepared once and executed again by the tests.
  std::unique_ptr<TQdbStatement> PreparedBooksJoin() {
    return Prepared(u"SELECT B.Title, F.Name FROM Books B INNER JOIN Files F ON F.BookId = B.Id");
  }
  // The rows of an execution in sorted order (the join's own order is the plan's).
  SqlRows SortedResults(TQdbStatement& Statement) {
    SqlRows rows = Results(Statement);
    std::sort(rows.begin(), rows.end());
    return rows;
  }
  // The fixture's books joined with their files.
  static SqlRows BooksWithFiles() {
    return {{u"Emma", u"emma.epub"}, {u"Emma", u"emma.pdf"}, {u"Ulysses", u"ulysses.epub"}, {u"Ulysses", u"ulysses.pdf"}};
  }
};

TEST_F(JoinRangeTest, TheRangeOfTheInnerTableGivesExactlyTheRowsTheOnConditionHolds) {
  struct Case {
    const char16_t* sql;
    SqlRows rows;
  };
  const Case cases[] = {
      // The range of equal whole numbers holds the condition: a book without files keeps its
      // row in an outer join, a file without a book (a null key) joins no book.
      {u"SELECT B.Title, F.Name FROM Books B INNER JOIN Files F ON F.BookId = B.Id ORDER BY 2",
       {{u"Emma", u"emma.epub"}, {u"Emma", u"emma.pdf"}, {u"Ulysses", u"ulysses.epub"}, {u"Ulysses", u"ulysses.pdf"}}},
      {u"SELECT B.Title, F.Name FROM Books B LEFT OUTER JOIN Files F ON F.BookId = B.Id ORDER BY 2, 1",
       {{u"Orphan", N()}, {u"Emma", u"emma.epub"}, {u"Emma", u"emma.pdf"}, {u"Ulysses", u"ulysses.epub"},
        {u"Ulysses", u"ulysses.pdf"}}},
      // A further comparison the range does not hold is still tested.
      {u"SELECT B.Title, F.Name FROM Books B INNER JOIN Files F ON F.BookId = B.Id AND F.Part > 1 ORDER BY 2",
       {{u"Emma", u"emma.pdf"}, {u"Ulysses", u"ulysses.pdf"}}},
      // The range from a literal of WHERE on the same column: the ON condition is tested.
      {u"SELECT B.Title, F.Name FROM Books B INNER JOIN Files F ON F.BookId = B.Id WHERE F.BookId = 2 ORDER BY 2",
       {{u"Ulysses", u"ulysses.epub"}, {u"Ulysses", u"ulysses.pdf"}}},
      // 70000 does not fit the 16-bit column: its key must not stand for 4464 or the largest
      // 16-bit value.
      {u"SELECT N.Value, F.Name FROM Numbers N INNER JOIN Files F ON F.Part = N.Value ORDER BY 1",
       {{u"-1", u"ulysses.epub"}, {u"2", u"ulysses.pdf"}, {u"4464", u"emma.pdf"}}},
      {u"SELECT N.Value, F.Name FROM Numbers N LEFT OUTER JOIN Files F ON F.Part = N.Value ORDER BY 1",
       {{N(), N()}, {u"-1", u"ulysses.epub"}, {u"2", u"ulysses.pdf"}, {u"4464", u"emma.pdf"}, {u"70000", N()}}},
      // Keys of 32-bit columns go into the range straight from the outer record (the record
      // id on either side): the files outside, a null key joins no book and the outer join
      // keeps its file.
      {u"SELECT F.Name, B.Title FROM Files F LEFT OUTER JOIN Books B ON B.Id = F.BookId ORDER BY 1",
       {{u"emma.epub", u"Emma"}, {u"emma.pdf", u"Emma"}, {u"stray.txt", N()}, {u"ulysses.epub", u"Ulysses"},
        {u"ulysses.pdf", u"Ulysses"}}},
      {u"SELECT F.Name, B.Title FROM Files F INNER JOIN Books B ON B.Id = F.BookId ORDER BY 1",
       {{u"emma.epub", u"Emma"}, {u"emma.pdf", u"Emma"}, {u"ulysses.epub", u"Ulysses"}, {u"ulysses.pdf", u"Ulysses"}}},
      // Numbers no record id has (negative, beyond the last) find no book.
      {u"SELECT N.Value, B.Title FROM Numbers N LEFT OUTER JOIN Books B ON B.Id = N.Value ORDER BY 1",
       {{N(), N()}, {u"-1", N()}, {u"2", u"Ulysses"}, {u"4464", N()}, {u"70000", N()}}},
      // Two 32-bit columns: the null value and values without files find nothing.
      {u"SELECT N.Value, F.Name FROM Numbers N LEFT OUTER JOIN Files F ON F.BookId = N.Value ORDER BY 1, 2",
       {{N(), N()}, {u"-1", N()}, {u"2", u"ulysses.epub"}, {u"2", u"ulysses.pdf"}, {u"4464", N()}, {u"70000", N()}}},
  };
  for (const Case& c : cases) EXPECT_EQ(Query(c.sql), c.rows) << Text(c.sql);
}

// A join whose inner side is the range of one whole number copied from the outer row reads
// that key's items straight from the index, the item after its last one kept for the next
// outer row. Its rows must be those of the range walked as ever, which a key computed by an
// expression ("+ 0") still gets: outer keys ascending, descending, repeated, null, negative
// and without partners; inner keys repeated beyond a leaf page, null, and of deleted rows.
TEST_F(JoinRangeTest, AKeyCopiedFromTheOuterRowFindsTheRowsOfTheRangeWalked) {
  std::vector<std::optional<int32_t>> outerKeys = {5, 3, 3, std::nullopt, 7, 1, 5, -4, 2147483647, 0};
  for (int32_t k = 1; k <= 80; ++k) outerKeys.push_back(k);
  for (int32_t k = 80; k >= 1; k -= 7) outerKeys.push_back(k);
  SqlRows outer;
  for (size_t i = 0; i < outerKeys.size(); ++i)
    outer.push_back({outerKeys[i] ? SqlCell(Utf8ToUtf16(std::to_string(*outerKeys[i]))) : N(),
                     SqlCell(Utf8ToUtf16("o" + std::to_string(i)))});
  // Inner rows: 260 of key 5 (more than a leaf page holds), 1 to 4 of each key up to 80 that
  // 3 does not divide, keys -4 and null; every fifth row deleted afterwards.
  std::vector<std::optional<int32_t>> innerKeys(260, 5);
  for (int32_t k = 1; k <= 80; ++k)
    if (k % 3 != 0) innerKeys.insert(innerKeys.end(), size_t(k % 4 + 1), k);
  innerKeys.insert(innerKeys.end(), {-4, std::nullopt, -4, std::nullopt});
  SqlRows inner;
  for (size_t i = 0; i < innerKeys.size(); ++i)
    inner.push_back({innerKeys[i] ? SqlCell(Utf8ToUtf16(std::to_string(*innerKeys[i]))) : N(),
                     SqlCell(Utf8ToUtf16((i % 5 == 4 ? "d" : "n") + std::to_string(i)))});
  Define(u"Leads", {{u"K", 'i'}, {u"Tag", 't'}}, outer);
  Define(u"Items", {{u"K", 'i'}, {u"Name", 't'}}, inner, {{u"ByK", u"K"}});
  ASSERT_GT(RunOnce(u"DELETE FROM Items WHERE Name LIKE 'd%'"), 0) << Text(services.LastErrorMsg());
  // The pairs of equal non-null keys, counted from the rows as written.
  size_t pairs = 0;
  for (const std::optional<int32_t>& o : outerKeys)
    for (size_t i = 0; i < innerKeys.size(); ++i) pairs += o && innerKeys[i] == o && i % 5 != 4;

  const std::u16string kKey = u"{K}";
  struct Case {
    std::u16string sql;
    size_t rows;  // 0: not counted here
  };
  const Case cases[] = {
      {u"SELECT O.Tag, I.Name FROM Leads O INNER JOIN Items I ON I.K = {K}", pairs},
      {u"SELECT O.Tag, I.Name FROM Leads O LEFT OUTER JOIN Items I ON I.K = {K}", 0},
      {u"SELECT O.Tag, I.Name FROM Leads O INNER JOIN Items I ON I.K = {K} AND I.Name > 'n5'", 0},
      {u"SELECT O.Tag, I.Name FROM Leads O INNER JOIN Items I ON I.K = {K} WHERE O.K > 3", 0},
      {u"SELECT O.K, COUNT(*) FROM Leads O INNER JOIN Items I ON I.K = {K} GROUP BY O.K", 0},
      {u"SELECT COUNT(*) FROM Leads O INNER JOIN Items I ON I.K = {K} INNER JOIN Items J ON J.K = I.K", 0},
  };
  for (const Case& c : cases) {
    auto text = [&](const std::u16string& key) {
      std::u16string sql = c.sql;
      sql.replace(sql.find(kKey), kKey.size(), key);
      return sql;
    };
    SCOPED_TRACE(Text(c.sql));
    for (const TQdbCursorType cursor : {tctStatic, tctLiveResult}) {
      SqlRows copied = Query(text(u"O.K"), cursor), computed = Query(text(u"O.K + 0"), cursor);
      std::sort(copied.begin(), copied.end());
      std::sort(computed.begin(), computed.end());
      EXPECT_FALSE(copied.empty());
      EXPECT_EQ(copied, computed);
      if (c.rows > 0) {
        EXPECT_EQ(copied.size(), c.rows);
      }
    }
  }
}

// A prepared join executed again reads the inner table's index as it is then: rows added,
// keys changed and rows deleted in between all count.
TEST_F(JoinRangeTest, AJoinExecutedAgainSeesTheInnerTableChanged) {
  const std::unique_ptr<TQdbStatement> join = PreparedBooksJoin();
  EXPECT_EQ(SortedResults(*join), BooksWithFiles());
  for (const char16_t* change : {u"INSERT INTO Files (BookId, Name) VALUES (3, 'orphan.txt')",
                                 u"UPDATE Files SET BookId = 3 WHERE Name = 'emma.pdf'",
                                 u"UPDATE Files SET BookId = 1 WHERE Name = 'stray.txt'",
                                 u"DELETE FROM Files WHERE Name = 'ulysses.pdf'"}) {
    const std::unique_ptr<TQdbStatement> statement = Prepared(change);
    EXPECT_EQ(statement->Execute().Number(), 1) << Text(change) << Text(services.LastErrorMsg());
  }
  EXPECT_EQ(SortedResults(*join), SqlRows({{u"Emma", u"emma.epub"},
                                            {u"Emma", u"stray.txt"},
                                            {u"Orphan", u"emma.pdf"},
                                            {u"Orphan", u"orphan.txt"},
                                            {u"Ulysses", u"ulysses.epub"}}));
}

// An index of two whole-number levels, both keyed by the outer row's columns: each probe finds
// the pairs of both its numbers (a negative one too), a probe with a null finds none; in a
// table of the current level and in one of a level whose keys are not field images, probed
// from tables of both levels (their null indicators lie on either side of the number).
TEST_F(JoinRangeTest, AKeyOfTwoLevelsTakesBothNumbersOfTheOuterRow) {
  for (const int16_t level : {int16_t(6), int16_t(4)}) {
    SCOPED_TRACE(level);
    const std::u16string pairs = level == 6 ? u"Pairs" : u"OldPairs";
    Define(pairs, {{u"A", 'i'}, {u"B", 'i'}},
           {{u"1", u"2"}, {u"1", u"3"}, {u"2", u"2"}, {u"1", u"2"}, {N(), u"2"}, {u"-1", u"2"}, {u"2", u"1"}}, {}, u"",
           level);
    ASSERT_EQ(RunOnce(u"CREATE INDEX ByAB ON " + pairs + u" (A, B)"), 0) << Text(services.LastErrorMsg());
    Define(level == 6 ? u"Probes" : u"OldProbes", {{u"A", 'i'}, {u"B", 'i'}, {u"Name", 't'}},
           {{u"1", u"2", u"p12"}, {u"2", u"2", u"p22"}, {u"1", N(), u"p1n"}, {u"-1", u"2", u"pm12"}, {u"3", u"3", u"p33"}},
           {}, u"", level);
  }
  for (const std::u16string probes : {u"Probes", u"OldProbes"})
    for (const std::u16string pairs : {u"Pairs", u"OldPairs"}) {
      SCOPED_TRACE(Text(probes + u" " + pairs));
      EXPECT_EQ(Query(u"SELECT P.Name, Q.Id FROM " + probes + u" P INNER JOIN " + pairs +
                      u" Q ON Q.A = P.A AND Q.B = P.B ORDER BY 1, 2"),
                SqlRows({{u"p12", u"1"}, {u"p12", u"4"}, {u"p22", u"3"}, {u"pm12", u"6"}}));
      const std::unique_ptr<TQdbStatement> join = Prepared(u"SELECT P.Name, Q.Id FROM " + probes + u" P LEFT OUTER JOIN " +
                                                           pairs + u" Q ON Q.B = P.B AND Q.A = P.A ORDER BY 1, 2");
      for (int run = 0; run < 2; ++run)
        EXPECT_EQ(Results(*join), SqlRows({{u"p12", u"1"}, {u"p12", u"4"}, {u"p1n", N()}, {u"p22", u"3"},
                                           {u"p33", N()}, {u"pm12", u"6"}}));
    }
}

// A prepared join executed again after the inner table's index was dropped and made anew
// reads the new index file, and sees the rows changed while it was gone.
TEST_F(JoinRangeTest, AJoinExecutedAgainReadsTheInnerIndexMadeAnew) {
  const std::unique_ptr<TQdbStatement> join = PreparedBooksJoin();
  EXPECT_EQ(SortedResults(*join), BooksWithFiles());
  for (const char16_t* change : {u"DROP INDEX Files.ByBook", u"UPDATE Files SET BookId = 3 WHERE Name = 'emma.pdf'",
                                 u"CREATE INDEX ByBook ON Files (BookId)"})
    EXPECT_GE(RunOnce(change), 0) << Text(change) << Text(services.LastErrorMsg());
  EXPECT_EQ(SortedResults(*join), SqlRows({{u"Emma", u"emma.epub"},
                                            {u"Orphan", u"emma.pdf"},
                                            {u"Ulysses", u"ulysses.epub"},
                                            {u"Ulysses", u"ulysses.pdf"}}));
}

// Prepared statements whose plans read an index (a join's inner range, a range or look-up of
// one table, an order walked along it) give the rows they gave before, executed again after
// the indexes were dropped, made anew over other columns or more levels, or swapped: the
// rows do not change, only the indexes that could serve them.
TEST_F(JoinRangeTest, AStatementExecutedAgainAfterItsIndexesChangedGivesTheSameRows) {
  const char16_t* const statements[] = {
      u"SELECT B.Title, F.Name FROM Books B INNER JOIN Files F ON F.BookId = B.Id",
      u"SELECT B.Title, F.Name FROM Books B LEFT OUTER JOIN Files F ON F.BookId = B.Id ORDER BY 2, 1",
      u"SELECT N.Value, F.Name FROM Numbers N INNER JOIN Files F ON F.Part = N.Value",
      u"SELECT Name FROM Files WHERE BookId = 2",
      u"SELECT Name FROM Files WHERE BookId = :Book",
      u"SELECT Name FROM Files WHERE Part > 1",
      u"SELECT Part, Name FROM Files ORDER BY Part",
      u"SELECT TOP 2 Part, Name FROM Files ORDER BY Part DESC",
      u"SELECT TOP 3 BookId, Part, Name FROM Files ORDER BY BookId, Part",
      u"TABLE Files ORDER BY Part",
      u"TABLE Files ORDER BY BookId, Part",
      u"TABLE Files ORDER BY Name",
  };
  const std::vector<std::vector<const char16_t*>> changes = {
      {u"DROP INDEX Files.ByBook", u"CREATE INDEX ByBook ON Files (Name)", u"DROP INDEX Files.ByPart",
       u"CREATE INDEX ByPart ON Files (Name)"},
      {u"DROP INDEX Files.ByBook", u"DROP INDEX Files.ByPart"},
      {u"DROP INDEX Files.ByBook", u"CREATE INDEX ByBook ON Files (BookId, Part)", u"DROP INDEX Files.ByPart",
       u"CREATE INDEX ByPart ON Files (Part, Name)"},
      {u"DROP INDEX Files.ByBook", u"DROP INDEX Files.ByPart", u"CREATE INDEX ByPart ON Files (BookId)",
       u"CREATE INDEX ByBook ON Files (Part)"},
  };
  auto sorted = [](SqlRows rows) {
    std::sort(rows.begin(), rows.end());
    return rows;
  };
  for (const TQdbCursorType cursor : {tctStatic, tctLiveResult})
    for (const std::vector<const char16_t*>& change : changes) {
      SCOPED_TRACE(Text(change[1]) + (cursor == tctLiveResult ? " (live)" : ""));
      std::vector<std::unique_ptr<TQdbStatement>> prepared;
      std::vector<SqlRows> before;
      for (const char16_t* sql : statements) {
        auto statement = LanguageServices().CreateStatement(catalog);
        statement->SetCursorType(cursor);
        ASSERT_EQ(statement->SetText(sql).Number(), 0) << Text(sql);
        if (std::u16string_view(sql).find(u":Book") != std::u16string_view::npos) {
          ASSERT_EQ(statement->AddParameter(u"Book", ctLongInt, 0).Number(), 0);
        }
        ASSERT_EQ(statement->Prepare().Number(), 0) << Text(sql) << Text(services.LastErrorMsg());
        if (std::u16string_view(sql).find(u":Book") != std::u16string_view::npos) {
          ASSERT_EQ(SetParam(*statement, u"Book", u"1"), 0);
        }
        before.push_back(Results(*statement));
        EXPECT_FALSE(before.back().empty()) << Text(sql);
        prepared.push_back(std::move(statement));
      }
      for (const char16_t* step : change) ASSERT_GE(RunOnce(step), 0) << Text(step) << Text(services.LastErrorMsg());
      for (size_t i = 0; i < prepared.size(); ++i) {
        const bool ordered = std::u16string_view(statements[i]).find(u"ORDER BY") != std::u16string_view::npos;
        const SqlRows after = Results(*prepared[i]);
        EXPECT_EQ(ordered ? after : sorted(after), ordered ? before[i] : sorted(before[i])) << Text(statements[i]);
      }
      prepared.clear();
      // The indexes as the fixture made them, for the next change.
      for (const char16_t* step : {u"DROP INDEX Files.ByBook", u"DROP INDEX Files.ByPart"}) RunOnce(step);
      for (const char16_t* step : {u"CREATE INDEX ByBook ON Files (BookId)", u"CREATE INDEX ByPart ON Files (Part)"})
        ASSERT_GE(RunOnce(step), 0) << Text(step) << Text(services.LastErrorMsg());
    }
}

}  // namespace

namespace {

// The same titles twice: Indexed with an index on Title, Plain without one.
class LikeRangeTest : public ::testing::Test, public SqlSessionFixture {
protected:
  LikeRangeTest() {
    const SqlRows titles = {{u"Csendes erdő"}, {u"csendes tó"}, {u"CSENDES ÉJ"},  {u"Cukros hó"},
                            {u"Ciklon"},       {u"Dzsungel"},   {u"Dühös"},       {N()},
                            {u"Ábel"},         {u"abc"},        {u"Zúzmara"},     {u"Csendés kert"},
                            {u"Csendes_út"},   {u"Csendes%"},   {u"Csendes"},     {u""},
                            {u"Maßtab"},       {u"Masse"},      {u"CSENDESEBB"},  {u"Csendesen, Eger"}};
    Define(u"Indexed", {{u"Title", 't'}}, titles, {{u"ByTitle", u"Title"}});
    Define(u"Plain", {{u"Title", 't'}}, titles);
  }
};

TEST_F(LikeRangeTest, APatternFindsTheSameTitlesThroughTheIndexRangeAsWithout) {
  for (const char16_t* pattern : {u"Csendes%", u"csendes%", u"CSENDES%", u"C%", u"c%", u"Cs%", u"cu%", u"D%",
                                  u"Dz%", u"á%", u"Á%", u"a%", u"%endes%", u"_sendes%", u"Csendés%", u"csendÉs%",
                                  u"Csendes_%", u"Csendes%e%", u"Csendes_t%", u"Csendes %", u"Csendes", u"csendes",
                                  u"", u"%", u"Mass%", u"Maß%", u"Ma_tab", u"Csendes!%' ESCAPE '!",
                                  u"Csendes!_%' ESCAPE '!", u"C!%' ESCAPE '!", u"Csendes%, E%"}) {
    const std::u16string where = std::u16string(u" WHERE Title LIKE '") + pattern + u"' ORDER BY Title";
    EXPECT_EQ(Query(u"SELECT Title FROM Indexed" + where), Query(u"SELECT Title FROM Plain" + where))
        << Text(pattern);
  }
  // The prefix in any case (the title that is only the prefix too), not with an accent.
  EXPECT_EQ(Query(u"SELECT Title FROM Indexed WHERE Title LIKE 'Csendes%' ORDER BY Title").size(), 8u);
}

}  // namespace

namespace {

// Both operands of a LIKE from the item of one index walk (an index over both columns, its
// range from the first condition): each keeps its own value.
class LikeBetweenKeyColumnsTest : public ::testing::Test, public SqlSessionFixture {
protected:
  LikeBetweenKeyColumnsTest() {
    const SqlRows rows = {{u"Csendes erdő", u"Cs%"}, {u"Csendes tó", u"X%"}, {u"Cukros", u"cukros"},
                          {u"Ciklon", N()},         {u"Cseresznye", u"%e"}, {u"Cél", u"C_l"},
                          {u"Dél", u"D%"}};
    Define(u"Indexed", {{u"Title", 't'}, {u"Pattern", 't'}}, rows, {{u"ByTitlePattern", u"Title, Pattern"}});
    Define(u"Plain", {{u"Title", 't'}, {u"Pattern", 't'}}, rows);
  }
};

TEST_F(LikeBetweenKeyColumnsTest, TheTextAndThePatternAreTheirOwnColumns) {
  const std::u16string where = u" WHERE Title LIKE 'C%' AND Title LIKE Pattern ORDER BY Title";
  const SqlRows indexed = Query(u"SELECT Title, Pattern FROM Indexed" + where);
  EXPECT_EQ(indexed, Query(u"SELECT Title, Pattern FROM Plain" + where));
  EXPECT_EQ(indexed, (SqlRows{{u"Cél", u"C_l"}, {u"Csendes erdő", u"Cs%"}, {u"Cseresznye", u"%e"}, {u"Cukros", u"cukros"}}));
}

}  // namespace

// ----- equalities on every level of a unique index -----

namespace {

using testing_support::SqlRows;
using testing_support::SqlSessionFixture;

// Codes (Id, Code, Part, Name) with a unique index on (Code, Part) and Uses (Id, Code,
// Label) pointing at them: code 4 has no entry, one use has no code.
class UniqueKeyTest : public ::testing::Test, public SqlSessionFixture {
protected:
  UniqueKeyTest() {
    Define(u"Codes", {{u"Code", 'i'}, {u"Part", 'i'}, {u"Name", 't'}},
           {{u"1", u"2", u"one.two"}, {u"2", u"1", u"two.one"}, {u"1", u"1", u"one.one"}, {u"3", N(), u"three"}});
    const int16_t codes = catalog.TryOpenTable(u"Codes", u"", TQdbCatalog::kAccessRights, true, false).Number();
    EXPECT_GT(codes, 0);
    if (codes > 0) {
      EXPECT_TRUE(catalog.GetRelation(codes)->CreateIndex(u"ByCodePart", u"Code, Part", true, 0, nullptr).Succeeded())
          << Text(services.LastErrorMsg());
      EXPECT_EQ(catalog.TryCloseRelation(codes, true, true).Number(), 0);
    }
    Define(u"Uses", {{u"Code", 'i'}, {u"Label", 't'}}, {{u"2", u"b"}, {u"1", u"a"}, {u"4", u"d"}, {N(), u"e"}});
  }
};

// The range of such an equality holds one item at most: the plan takes no step after it, and
// gives the same rows as the walk that does.
TEST_F(UniqueKeyTest, AnEqualityOnEveryLevelGivesItsOneRowAloneAndInJoins) {
  struct Case {
    const char16_t* sql;
    SqlRows rows;
  };
  const Case cases[] = {
      {u"SELECT Name FROM Codes WHERE Code = 1 AND Part = 2", {{u"one.two"}}},
      {u"SELECT Name FROM Codes WHERE Code = 9 AND Part = 1", {}},
      // One level fixed: every item of the code.
      {u"SELECT Name FROM Codes WHERE Code = 1 ORDER BY Name", {{u"one.one"}, {u"one.two"}}},
      // A null key is no key: the comparison holds for no row.
      {u"SELECT Name FROM Codes WHERE Code = 3 AND Part = NULL", {}},
      {u"SELECT U.Label, C.Name FROM Uses U INNER JOIN Codes C ON C.Code = U.Code AND C.Part = 1 ORDER BY 1",
       {{u"a", u"one.one"}, {u"b", u"two.one"}}},
      {u"SELECT U.Label, C.Name FROM Uses U LEFT OUTER JOIN Codes C ON C.Code = U.Code AND C.Part = 1 ORDER BY 1",
       {{u"a", u"one.one"}, {u"b", u"two.one"}, {u"d", N()}, {u"e", N()}}},
      // The same table on both sides: every code's entry of part 1 for each entry of the code.
      {u"SELECT A.Name, B.Name FROM Codes A INNER JOIN Codes B ON B.Code = A.Code AND B.Part = 1 ORDER BY 1",
       {{u"one.one", u"one.one"}, {u"one.two", u"one.one"}, {u"two.one", u"two.one"}}},
  };
  for (const Case& c : cases)
    for (TQdbCursorType cursor : {tctStatic, tctLiveResult}) EXPECT_EQ(Query(c.sql, cursor), c.rows) << Text(c.sql);
}

TEST_F(UniqueKeyTest, APreparedLookUpFindsEachValuesRowOrNone) {
  // The key from a literal and a parameter, from parameters alone (copied into the key as
  // they are), and from a parameter whose sign is turned (computed).
  struct Form {
    const char16_t* sql;
    const char16_t* part;  // the value of :Part, nullptr when the text has none
    bool negated;          // :Code holds the code negated
  };
  const Form forms[] = {{u"SELECT Name FROM Codes WHERE Code = :Code AND Part = 1", nullptr, false},
                        {u"SELECT Name FROM Codes WHERE Part = :Part AND Code = :Code", u"1", false},
                        {u"SELECT Name FROM Codes WHERE Code = -:Code AND Part = :Part", u"1", true}};
  struct Run {
    const char16_t* code;  // nullptr: null
    SqlRows rows;
  };
  const Run runs[] = {{u"2", {{u"two.one"}}}, {u"4", {}}, {u"1", {{u"one.one"}}}, {nullptr, {}}, {u"2", {{u"two.one"}}}};
  for (const Form& form : forms) {
    auto statement = LanguageServices().CreateStatement(catalog);
    statement->SetCursorType(tctLiveResult);
    ASSERT_EQ(statement->SetText(form.sql).Number(), 0);
    ASSERT_EQ(statement->AddParameter(u"Code", ctLongInt, 0).Number(), 0);
    if (form.part != nullptr) {
      ASSERT_EQ(statement->AddParameter(u"Part", ctLongInt, 0).Number(), 0);
    }
    ASSERT_EQ(statement->Prepare().Number(), 0) << Text(services.LastErrorMsg());
    if (form.part != nullptr) {
      ASSERT_EQ(SetParam(*statement, u"Part", form.part), 0);
    }
    for (const Run& run : runs) {
      if (run.code == nullptr) ASSERT_EQ(statement->SetParamValue(u"Code", {}, -1).Number(), 0);
      else ASSERT_EQ(SetParam(*statement, u"Code", (form.negated ? u"-" : u"") + std::u16string(run.code)), 0);
      EXPECT_EQ(Results(*statement), run.rows) << Text(form.sql) << " " << Text(run.code == nullptr ? u"null" : run.code);
    }
    // A null part: no row for any code.
    if (form.part != nullptr) {
      ASSERT_EQ(statement->SetParamValue(u"Part", {}, -1).Number(), 0);
      ASSERT_EQ(SetParam(*statement, u"Code", form.negated ? u"-2" : u"2"), 0);
      EXPECT_EQ(Results(*statement), SqlRows{}) << Text(form.sql);
    }
  }
}

}  // namespace

// ----- full scans of one table by conditions and orders no index serves -----

namespace {

using testing_support::SqlCell;
using testing_support::SqlRows;
using testing_support::SqlSessionFixture;

std::u16string Number(int64_t Value) { return Utf8ToUtf16(std::to_string(Value)); }

// Prices (Id, Price, Published, Label): rows over many pages of the data file, so that a scan
// goes through many runs of records of one page; Price 0 to 49 with many ties and a NULL in
// every 13th row, Published 1950 to 2049, no index but the Id's.
class ScanTest : public ::testing::Test, public SqlSessionFixture {
protected:
  static constexpr int kRows = 1500;
  static std::optional<int> PriceOf(int R) { return R % 13 == 0 ? std::nullopt : std::optional<int>(R * 37 % 50); }
  static int PublishedOf(int R) { return 1950 + R * 7 % 100; }

  ScanTest() {
    SqlRows rows;
    for (int r = 0; r < kRows; ++r)
      rows.push_back({PriceOf(r) ? SqlCell(Number(*PriceOf(r))) : N(), Number(PublishedOf(r)), u"cim" + Number(r % 97)});
    Define(u"Prices", {{u"Price", 'i'}, {u"Published", 'i'}, {u"Label", 't'}}, rows);
  }

  // Id and Price of the rows Holds lets pass, in the table's order.
  static SqlRows Passing(const std::function<bool(int R)>& Holds) {
    SqlRows rows;
    for (int r = 0; r < kRows; ++r)
      if (Holds(r)) rows.push_back({Number(r + 1), PriceOf(r) ? SqlCell(Number(*PriceOf(r))) : N()});
    return rows;
  }
};

TEST_F(ScanTest, AConditionNoIndexServesPassesExactlyTheRowsItHolds) {
  struct Case {
    const char16_t* where;
    std::function<bool(int)> holds;
  };
  const Case cases[] = {
      {u"Price MOD 10 = 7", [](int r) { return PriceOf(r) && *PriceOf(r) % 10 == 7; }},
      {u"Published = 1999", [](int r) { return PublishedOf(r) == 1999; }},
      {u"Price IS NULL", [](int r) { return !PriceOf(r); }},
      {u"Price <> 3", [](int r) { return PriceOf(r) && *PriceOf(r) != 3; }},
      {u"Price > 1000", [](int) { return false; }},
      {u"Published = 1999 AND Price < 25", [](int r) { return PublishedOf(r) == 1999 && PriceOf(r) && *PriceOf(r) < 25; }},
      {u"Published < 1960 OR Price = 3", [](int r) { return PublishedOf(r) < 1960 || PriceOf(r) == 3; }},
      {u"NOT (Price MOD 10 = 7)", [](int r) { return PriceOf(r) && *PriceOf(r) % 10 != 7; }},
  };
  for (const Case& c : cases)
    for (TQdbCursorType cursor : {tctStatic, tctLiveResult})
      EXPECT_EQ(Query(u"SELECT Id, Price FROM Prices WHERE " + std::u16string(c.where), cursor), Passing(c.holds))
          << Text(c.where) << " cursor " << int(cursor);
}

TEST_F(ScanTest, AStatementExecutedAgainCountsTheRowsOfTheChangedTable) {
  // A deletion moves the last record into the deleted one's place and appends change the
  // count: the records of the scan before are not taken for the table's.
  auto statement = Prepared(u"SELECT COUNT(*), SUM(Price) FROM Prices WHERE Published = 1999");
  int64_t count = 0, sum = 0;
  for (int r = 0; r < kRows; ++r)
    if (PublishedOf(r) == 1999) {
      ++count;
      sum += PriceOf(r).value_or(0);
    }
  EXPECT_EQ(Results(*statement), (SqlRows{{Number(count), Number(sum)}}));
  // Row 8 (r 7) is published in 1999 and priced 9.
  ASSERT_EQ(PublishedOf(7), 1999);
  ASSERT_EQ(RunOnce(u"DELETE FROM Prices WHERE Id = 8"), 1) << Text(services.LastErrorMsg());
  ASSERT_EQ(RunOnce(u"INSERT INTO Prices (Price, Published, Label) VALUES (40, 1999, 'uj')"), 1);
  ASSERT_EQ(RunOnce(u"INSERT INTO Prices (Price, Published, Label) VALUES (NULL, 1999, 'uj')"), 1);
  EXPECT_EQ(Results(*statement), (SqlRows{{Number(count + 1), Number(sum - 9 + 40)}}));
  ASSERT_EQ(RunOnce(u"DELETE FROM Prices WHERE Published = 1999"), count + 1);
  EXPECT_EQ(Results(*statement), (SqlRows{{u"0", N()}}));
}

TEST_F(ScanTest, ARowLimitKeepsTheFirstRowsOfTheWholeSort) {
  // Orders no index serves, on a number with NULLs and many ties, either way (equal keys keep
  // the table's order in both), under conditions that pass some rows or none; limits of one
  // row up to more than the table holds (0: no limit).
  const char16_t* orders[] = {u"Price, Id", u"Price DESC, Id", u"Price", u"Price DESC", u"Published DESC, Price"};
  const char16_t* wheres[] = {u"", u" WHERE Published = 1999", u" WHERE Price > 1000", u" WHERE Price IS NULL"};
  for (const char16_t* order : orders)
    for (const char16_t* where : wheres) {
      const std::u16string tail = u" Id, Price, Published FROM Prices" + std::u16string(where) + u" ORDER BY " + order;
      const SqlRows all = Query(u"SELECT" + tail);
      for (int top : {0, 1, 7, 100, kRows - 1, kRows, 5000}) {
        SCOPED_TRACE(Text(tail) + " TOP " + std::to_string(top));
        SqlRows first = all;
        if (top > 0) first.resize(std::min(first.size(), size_t(top)));
        EXPECT_EQ(Query(u"SELECT TOP " + Number(top) + tail), first);
      }
    }
  // The whole sort itself: NULLs first upwards, last downwards, equal prices by Id.
  for (const bool descending : {false, true}) {
    std::vector<int> rows(kRows);
    std::iota(rows.begin(), rows.end(), 0);
    std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) {
      const int x = PriceOf(a).value_or(-1), y = PriceOf(b).value_or(-1);
      return descending ? x > y : x < y;
    });
    SqlRows expected;
    for (int r : rows) expected.push_back({Number(r + 1), PriceOf(r) ? SqlCell(Number(*PriceOf(r))) : N()});
    expected.resize(10);
    EXPECT_EQ(Query(descending ? u"SELECT TOP 10 Id, Price FROM Prices ORDER BY Price DESC, Id"
                               : u"SELECT TOP 10 Id, Price FROM Prices ORDER BY Price, Id"),
              expected);
  }
}

// The outer table of a join tests its own comparisons on its records' images as its scan
// passes them (the rows the comparisons surely fail never become current): each join gives
// the rows of the same statement whose WHERE, made an OR, is tested whole on every pair.
// Years holds a year twice, a NULL year and years no price has.
TEST_F(ScanTest, AJoinPassesOverTheOuterRowsItsComparisonsFail) {
  SqlRows years;
  for (int year = 1950; year < 2060; year += 3) years.push_back({Number(year), u"ev" + Number(year)});
  years.push_back({u"1999", u"egyetlen"});
  years.push_back({u"1956", u"masodik"});
  years.push_back({N(), u"nincs"});
  Define(u"Years", {{u"Year", 'i'}, {u"Name", 't'}}, years);
  const char16_t* const cases[] = {
      u"SELECT P.Id, Y.Name FROM Prices P, Years Y WHERE P.Published = 1999 AND Y.Year = P.Published",
      u"SELECT P.Id, Y.Name FROM Prices P, Years Y WHERE P.Price IS NULL AND Y.Year = P.Published",
      u"SELECT P.Id, Y.Name FROM Prices P, Years Y WHERE P.Price < 10 AND P.Published > 2030 AND Y.Year = P.Published",
      u"SELECT P.Id, Y.Name FROM Prices P, Years Y WHERE NOT (P.Price MOD 10 = 7) AND P.Price <> 3 AND Y.Year = P.Published",
      // A comparison the images do not serve, first or after one they serve.
      u"SELECT P.Id, Y.Name FROM Prices P, Years Y WHERE P.Label LIKE 'cim1%' AND P.Published < 1960 AND Y.Year = P.Published",
      u"SELECT P.Id, Y.Name FROM Prices P, Years Y WHERE P.Published < 1960 AND P.Label LIKE 'cim1%' AND Y.Year = P.Published",
      // The left side of an outer join keeps its rows without a partner.
      u"SELECT P.Id, Y.Name FROM Prices P LEFT OUTER JOIN Years Y ON Y.Year = P.Published WHERE P.Price = 3",
      u"SELECT P.Id, Y.Name FROM Prices P, Years Y WHERE P.Price = 3 AND Y.Year > P.Published",
  };
  auto sorted = [](SqlRows rows) {
    std::sort(rows.begin(), rows.end());
    return rows;
  };
  for (const char16_t* sql : cases) {
    SCOPED_TRACE(Text(sql));
    const SqlRows rows = sorted(Query(sql));
    EXPECT_FALSE(rows.empty());
    EXPECT_EQ(rows, sorted(Query(sql + std::u16string(u" OR 1 = 0"))));
  }
  // Executed again, the join reads the outer table as it is then.
  const std::unique_ptr<TQdbStatement> join =
      Prepared(u"SELECT P.Id, Y.Name FROM Prices P, Years Y WHERE P.Published = 2049 AND Y.Year = P.Published");
  const SqlRows before = sorted(Results(*join));
  ASSERT_FALSE(before.empty());
  ASSERT_EQ(RunOnce(u"INSERT INTO Prices (Price, Published, Label) VALUES (5, 2049, 'uj')"), 1);
  ASSERT_EQ(RunOnce(u"UPDATE Prices SET Published = 2049 WHERE Id = 1"), 1);
  SqlRows after = before;
  after.push_back({u"1", u"ev2049"});
  after.push_back({Number(kRows + 1), u"ev2049"});
  EXPECT_EQ(sorted(Results(*join)), sorted(after));
  ASSERT_GT(RunOnce(u"DELETE FROM Prices WHERE Published = 2049"), 0);
  EXPECT_EQ(Results(*join), SqlRows{});
}

}  // namespace

// ----- aggregates over index ranges -----

namespace {

using testing_support::SqlCell;
using testing_support::SqlRows;
using testing_support::SqlSessionFixture;

std::u16string Count(int64_t Value) { return Utf8ToUtf16(std::to_string(Value)); }

// The same rows twice, over many pages of the data file: Indexed with an index on Published,
// Plain without one; Published repeats with a stride, so that the index walks the records
// out of their order, Price has NULLs and negative numbers.
class RangeAggregateTest : public ::testing::Test, public SqlSessionFixture {
protected:
  RangeAggregateTest() {
    SqlRows rows;
    for (int r = 0; r < 1500; ++r)
      rows.push_back({r % 11 == 0 ? N() : SqlCell(Count(r * 37 % 200 - 50)), Count(1950 + r * 31 % 100),
                      u"cim" + Count(r % 97)});
    const std::vector<testing_support::SqlColumn> columns = {{u"Price", 'i'}, {u"Published", 'i'}, {u"Label", 't'}};
    Define(u"Indexed", columns, rows, {{u"ByPublished", u"Published"}});
    Define(u"Plain", columns, rows);
  }
  void ExpectSame(const std::u16string& Select, const std::u16string& Where) {
    EXPECT_EQ(Query(Select + u" FROM Indexed WHERE " + Where), Query(Select + u" FROM Plain WHERE " + Where))
        << Text(Select) << Text(Where);
  }
};

TEST_F(RangeAggregateTest, AggregatesOverARangeGiveWhatTheWholeTableGives) {
  const char16_t* selects[] = {u"SELECT COUNT(*), SUM(Price), MIN(Price), MAX(Price)", u"SELECT SUM(Published), COUNT(Price)",
                               u"SELECT AVG(Price), MIN(Label), MAX(Label)", u"SELECT COUNT(*) + 1, SUM(Price) * 2"};
  const char16_t* wheres[] = {u"Published BETWEEN 1960 AND 1969", u"Published BETWEEN 1960 AND 1969 AND Price > 0",
                              u"Published >= 2040", u"Published = 1977", u"Published BETWEEN 2100 AND 2200",
                              u"Published < 1990 AND Label = 'cim5'", u"Published BETWEEN 1950 AND 2049"};
  for (const char16_t* select : selects)
    for (const char16_t* where : wheres) ExpectSame(select, where);
}

// Aggregates of a join that take its rows in any order read the records of its inner table
// in their order, pairing them with the outer rows whose ranges hold them
// (TQdbQueryOperatorNode::SetRecordOrder): they give what the same join gives over Plain,
// whose rows the nested loop reads through a key table, and what it gives read in its own
// order, where an aggregate that depends on the order (AVG) stands beside them; executed
// again after a change, what the changed tables give.
TEST_F(RangeAggregateTest, AggregatesOfAJoinGiveWhatTheNestedLoopGives) {
  SqlRows years;
  for (int year = 1940; year < 2060; year += 7) years.push_back({Count(year), u"ev" + Count(year)});
  years.push_back({N(), u"nincs"});
  years.push_back({u"1961", u"ujra"});
  Define(u"Years", {{u"Year", 'i'}, {u"Name", 't'}}, years);
  const char16_t* const joins[] = {
      u"FROM Years Y INNER JOIN {} I ON I.Published = Y.Year",
      u"FROM Years Y INNER JOIN {} I ON I.Published = Y.Year WHERE Y.Name <> 'ev1982' AND I.Price <> 5",
      u"FROM Years Y INNER JOIN {} I ON I.Published = Y.Year AND I.Label <> 'cim84'",
      u"FROM Years Y, {} I WHERE I.Published = Y.Year AND I.Price IS NULL",
      u"FROM Years Y, {} I WHERE I.Published BETWEEN 1960 AND 1962 AND Y.Year = 1961",
  };
  // The text with the table's name for "{}".
  const auto on = [](std::u16string Text, const char16_t* Table) { return Text.replace(Text.find(u"{}"), 2, Table); };
  const std::u16string anyOrder = u"SELECT COUNT(*), SUM(I.Price), MAX(I.Price), MIN(I.Id) ";
  for (const char16_t* join : joins) {
    SCOPED_TRACE(Text(join));
    const SqlRows rows = Query(on(anyOrder + join, u"Indexed"));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_NE(rows[0][0], SqlCell(u"0"));
    EXPECT_EQ(rows, Query(on(anyOrder + join, u"Plain")));
    SqlRows ordered = Query(on(u"SELECT COUNT(*), SUM(I.Price), MAX(I.Price), MIN(I.Id), AVG(I.Price) " + std::u16string(join), u"Indexed"));
    ASSERT_EQ(ordered.size(), 1u);
    ordered[0].pop_back();
    EXPECT_EQ(rows, ordered);
  }
  auto indexed = Prepared(on(anyOrder + joins[1], u"Indexed"));
  auto plain = Prepared(on(anyOrder + joins[1], u"Plain"));
  EXPECT_EQ(Results(*indexed), Results(*plain));
  for (const char16_t* change : {u"DELETE FROM {} WHERE Published = 1961 AND Price > 20",
                                 u"UPDATE {} SET Published = 1982 WHERE Published = 1975"}) {
    for (const char16_t* table : {u"Indexed", u"Plain"})
      ASSERT_GE(RunOnce(on(change, table)), 1) << Text(change) << Text(services.LastErrorMsg());
    EXPECT_EQ(Results(*indexed), Results(*plain)) << Text(change);
  }
}

TEST_F(RangeAggregateTest, AStatementExecutedAgainReadsTheChangedRange) {
  const std::u16string tail = u" WHERE Published BETWEEN 1960 AND 1969";
  auto indexed = Prepared(u"SELECT COUNT(*), SUM(Price), MAX(Price) FROM Indexed" + tail);
  auto plain = Prepared(u"SELECT COUNT(*), SUM(Price), MAX(Price) FROM Plain" + tail);
  // A deletion moves the last record into the deleted one's place; an insert adds one.
  for (const char16_t* change : {u"DELETE FROM {} WHERE Id = 12", u"INSERT INTO {} (Price, Published) VALUES (500, 1965)",
                                 u"DELETE FROM {} WHERE Price > 100 AND Published = 1961"}) {
    for (const char16_t* table : {u"Indexed", u"Plain"}) {
      std::u16string text = change;
      text.replace(text.find(u"{}"), 2, table);
      ASSERT_GE(RunOnce(text), 1) << Text(text) << Text(services.LastErrorMsg());
    }
    const SqlRows rows = Results(*indexed);
    EXPECT_EQ(rows, Results(*plain)) << Text(change);
    EXPECT_EQ(rows, Results(*indexed)) << Text(change);
  }
}

}  // namespace
