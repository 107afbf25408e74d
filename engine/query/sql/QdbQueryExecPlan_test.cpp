/*
 * Runs the query execution plan over two tiny tables and checks which records it combines, in
 * which order, and how errors and resets behave. The first fixture opens Authors and Books, puts
 * an accessor for each into one set, and builds an evaluation context over that set. A plan is
 * then built in one of three ways: from one relation, from operators added by hand, or from the
 * link model. A reset followed by repeated finding moves the accessors, and the tests read record
 * numbers from them. The second fixture reaches a plan indirectly, by walking a linked detail
 * cursor.
 */
#include "engine/query/sql/QdbQueryExecPlan.h"

#include <gtest/gtest.h>

#include "engine/catalog/accessors/QdbAccessorSet.h"
#include "engine/catalog/cursors/QdbCursor.h"
#include "engine/catalog/links/QdbAdlModel.h"
#include "engine/query/language/QplContext.h"
#include "engine/query/sql/QdbCatalogBinding.h"
#include "testing/QdbCursorDoubles.h"
#include "testing/QdbSqlCatalogFixture.h"
#include "testing/QdbSqlParsing.h"

namespace {

using testing_support::N;
using testing_support::SqlCatalogFixture;
using testing_support::TestCondition;

using Pairs = std::vector<std::pair<int32_t, int32_t>>;

// Authors (Id, Name) and Books (Id, Title, AuthorId): author 1 wrote books 1 and 3, author 2
// book 2, book 4 has no author, author 3 no book.
class QueryExecPlanTest : public ::testing::Test, public SqlCatalogFixture {
protected:
  // Record numbers follow the order of the rows given here, and AuthorId refers to them: book 3
  // (Aranyember) holds 1 and so belongs to author 1 (Jókai). The pairs expected in the tests
  // depend on this order, so a new row belongs at the end, and even there it changes the expected
  // results.
  QueryExecPlanTest() {
    Define(u"Authors", {{u"Name", 't'}}, {{u"Jókai"}, {u"Austen"}, {u"Joyce"}});
    Define(u"Books", {{u"Title", 't'}, {u"AuthorId", 'i'}},
           {{u"Kőszívű", u"1"}, {u"Emma", u"2"}, {u"Aranyember", u"1"}, {u"Orphan", N()}}, {{u"ByAuthor", u"AuthorId"}});
    authors_ = TQdbRltnIdx(catalog.OpenTable(u"Authors", u"", 0x0F, false, false, false));
    books_ = TQdbRltnIdx(catalog.OpenTable(u"Books", u"", 0x0F, false, false, false));
    accessors_.AddAccessor(std::make_unique<TQdbAccessor>(*catalog.GetRelation(authors_), u"Plan"));
    accessors_.AddAccessor(std::make_unique<TQdbAccessor>(*catalog.GetRelation(books_), u"Plan"));
    environment_.reset(static_cast<TQplCompileEnvironment*>(
        LanguageServices().CreateDbEnvironment(LanguageServices().GetQplLibrary(), catalog).release()));
    context_.reset(static_cast<TQplEvalContext*>(
        LanguageServices().CreateContext(LanguageServices().GetQplLibrary(), &accessors_).release()));
  }

  // A join of authors (left) and books (right) on the ON condition text.
  void BuildJoin(TQdbQueryExecPlan& plan, TQdbJoinType type, const std::u16string& on = {}) {
    // The plan is handed a bare pointer, so the condition is kept in a member that lives on after
    // this call. The next call replaces it, so a plan built earlier must not be walked again after
    // that.
    condition_ = on.empty() ? nullptr : Prepared(on);
    plan.BeginBuild(accessors_);
    // The operator comes after its two operands. Authors is added first and becomes the left side,
    // which is the slower-moving one in the pairs the tests expect.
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
    // Each walk begins with its own reset, so a test can walk the same plan again, or after a
    // half-finished run, without preparing it.
    plan.Reset();
    while (plan.FindNext())
      pairs.emplace_back(std::max(plan.GetAccessor(authors_)->RecordNo(), 0),
                         std::max(plan.GetAccessor(books_)->RecordNo(), 0));
    return pairs;
  }

  TQdbRltnIdx authors_ = 0;
  TQdbRltnIdx books_ = 0;
  // Declared before the context, which is created with its address: members are destroyed in
  // reverse order, so the set outlives the context.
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
  // The authors' accessor is in the set, yet the plan answers null because that relation is no
  // part of it.
  EXPECT_EQ(plan.GetAccessor(authors_), nullptr);
}

TEST_F(QueryExecPlanTest, JoinTypesDeliverPartnersAndTheRowsWithoutOne) {
  struct Case {
    TQdbJoinType type;
    Pairs pairs;
  };
  // The vectors are compared in sequence, so the order of delivery is tested too. Author 3 has no
  // book and gives {3, 0} where left rows are kept; book 4 has no author and gives {0, 4} where
  // right rows are kept.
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
    // The empty text makes BuildJoin pass a null condition, so all 3 * 4 = 12 combinations are
    // delivered.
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
  // Two combinations, (1, 1) and (1, 2), have been delivered by now. Walk resets first, so all 12
  // must come again; a run that merely went on would give 10.
  const Pairs pairs = Walk(plan);
  ASSERT_EQ(pairs.size(), 12u);
  EXPECT_EQ(pairs.front(), std::make_pair(1, 1));
}

TEST_F(QueryExecPlanTest, AFailingTestOfTheOuterRelationSkipsItsInnerRows) {
  TQdbQueryExecPlan plan(catalog);
  BuildJoin(plan, tjtCrossJoin);
  const auto where = Prepared(u"Authors.Name = 'Joyce'");
  // The condition names only Authors, so it can be decided before any book is combined with the
  // author.
  plan.SetSearchCondition(where.get());
  EXPECT_EQ(Walk(plan), (Pairs{{3, 1}, {3, 2}, {3, 3}, {3, 4}}));
  // Authors 1 and 2 fail once each; their other books are not read: 2 + 4 combinations.
  EXPECT_EQ(plan.RowAccessCount(), 6);
}

TEST_F(QueryExecPlanTest, APinnedRecordIsDeliveredOncePerReset) {
  TQdbQueryExecPlan plan(catalog);
  plan.InitFromRelation(accessors_, books_);
  plan.SetFixedRecord(books_, 3);
  // The second round shows that the pin survives a reset and that the reset makes the record
  // available again.
  for (int run = 0; run < 2; ++run) {
    plan.Reset();
    ASSERT_TRUE(plan.FindNext());
    EXPECT_EQ(plan.GetAccessor(books_)->RecordNo(), 3);
    EXPECT_FALSE(plan.FindNext());
  }
}

TEST_F(QueryExecPlanTest, LinksFromTheLinkModelReadTheChildThroughItsIndex) {
  TQdbAdlModel& model = catalog.AdlModel();
  ASSERT_EQ(model.SetStaticLink(u"$Books[$AuthorId]=$Authors[$Id]", false), 0) << Text(services.LastErrorMsg());
  ASSERT_EQ(model.SetPrimaryRltnIdx(authors_), 0);
  TQdbQueryExecPlan plan(catalog);
  // The accessor set is not passed here; the plan gets the context, which was created over it.
  // Only Books is named as used, while Authors comes in as the model's primary relation.
  plan.InitFromAdlModel(model, *context_, RltnIdxSetOf(books_));
  EXPECT_EQ(accessors_.RltnIdxVector()[0], authors_);
  EXPECT_EQ(accessors_.RltnIdxVector()[1], books_);
  EXPECT_EQ(Walk(plan), (Pairs{{1, 1}, {1, 3}, {2, 2}}));
  // Pinning the author needs no new build: the next walk follows the link from author 2 alone and
  // finds book 2.
  plan.SetFixedRecord(authors_, 2);
  EXPECT_EQ(Walk(plan), (Pairs{{2, 2}}));
  EXPECT_NE(plan.GetExpressionText().find(u"\r\nIJ "), std::u16string::npos);
}

TEST_F(QueryExecPlanTest, LinksNeedTheirRelationsInTheOperands) {
  TQdbQueryExecPlan plan(catalog);
  plan.BeginBuild(accessors_);
  plan.AddRelation(authors_);
  // Authors stands on both sides, so the link below names Books, which neither operand contains.
  // The operator must be refused with an exception; reaching the line after it fails the test.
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
    // A plain false would look like the end of the data, so the accessor's error has to arrive as
    // an exception carrying its code.
    plan.FindNext();
    ADD_FAILURE() << "an error ended the search like the end of the data";
  } catch (const EQdbEngine& e) {
    EXPECT_EQ(e.Code(), 7);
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
    // The SQL services are installed before the session and the cursors are created, so that the
    // work done by these finds them in place. The members are already constructed when this body
    // runs.
    InstallLanguageServices(&sqlServices_);
    session = std::make_unique<testing_support::TestCursorSession>(services, catalog);
    AddAuthors({u"Austen", u"Joyce"});
    AddBooks({{u"Emma", 1815, 1}, {u"Ulysses", 1922, 2}, {u"Persuasion", 1817, 1}});
  }
  // Cursors go first, then the session, and last the bench's own language services are put back.
  // This body runs before the members are destroyed, so the installed pointer does not outlast
  // sqlServices_.
  ~CursorPlanTest() override {
    CursorTable().Clear();
    session.reset();
    InstallLanguageServices(&cursorLanguage);
  }

  // Must stay declared before the services, which are constructed with references to it.
  TQdbCatalogBinding binding_;
  TQdbSqlLanguageServices sqlServices_{binding_, binding_};
};

TEST_F(CursorPlanTest, ADetailCursorCollectsItsRecordsThroughThePlan) {
  const int16_t master = NewCursor(authors);
  const int16_t detail = NewCursor(books);
  ASSERT_EQ(Cursor(detail).SetLink(master, 1, u"Books[AuthorId]=Authors[Id]", u""), 0);
  // Books 1 and 3 carry AuthorId 1. Setting the link again with 2 must replace this result with
  // book 2, not add to it.
  EXPECT_EQ(Walk(Cursor(detail)), (std::vector<int32_t>{1, 3}));
  ASSERT_EQ(Cursor(detail).SetLink(master, 2, u"Books[AuthorId]=Authors[Id]", u""), 0);
  EXPECT_EQ(Walk(Cursor(detail)), (std::vector<int32_t>{2}));
  // The count belongs to the bench's own language services; zero shows that they made no plan for
  // these walks.
  EXPECT_EQ(cursorLanguage.Plans, 0);
}

}  // namespace
