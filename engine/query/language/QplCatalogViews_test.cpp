/*
 * Runs the language over the tables of a real catalogue, from checks and calculated columns up to
 * cursor and database objects. The fixture supplies a session with the table Books, in which
 * column 2 is Pages and column 3 a value calculated from it, and tests add rows with Append and
 * read the current row with Column. Some tests go through the table functions alone, others
 * compile text with the session's compiler and run it with its interpreter on the catalogue's
 * accessors. An accessor has to be placed on a record before code reads or writes a column through
 * it.
 */
#include "engine/query/language/QplCatalogViews.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "engine/catalog/accessors/QdbAccessor.h"
#include "engine/catalog/accessors/QdbAccessorSet.h"
#include "engine/catalog/database/QdbCatalog.h"
#include "engine/query/language/QplCompiler.h"
#include "engine/query/language/QplContext.h"
#include "engine/query/language/QplDatabase.h"
#include "engine/query/language/QplInterpreter.h"
#include "engine/query/language/QplLibrary.h"
#include "engine/query/language/QplSystem.h"
#include "engine/storage/sessions/QdbServices.h"
#include "testing/QplDatabaseFixture.h"
#include "testing/QplShelf.h"
#include "testing/QdbIndexSlot.h"

namespace {

using QplCatalogViews = testing_support::QplDatabaseFixture;

// Column 3 is twice Pages, so 412 gives 824 and 7 gives 14. The check refuses 0 and -3 with the
// code -25, and the message names the condition that failed. A refused append leaves no row: three
// attempts end in a row count of 2.
TEST_F(QplCatalogViews, ChecksAndCalculatedColumnsOfARealTableRunInTheLanguage) {
  // The table's check and calculated column came from the session's language kind 0.
  TQdbRelation& relation = Relation();
  ASSERT_NE(relation.GetColumnDef(3)->Calculation(), nullptr);
  EXPECT_EQ(relation.GetColumnDef(3)->Calculation()->GetKind(), tesQarnuPL);

  ASSERT_EQ(Append(u"Dune", 412), 0) << LastError();
  EXPECT_EQ(Column(3), 824);
  ASSERT_EQ(Append(u"Emma", 0), -25);
  EXPECT_NE(LastError().find("Pages > 0"), std::string::npos) << LastError();
  ASSERT_EQ(Append(u"Kim", 50), 0) << LastError();
  EXPECT_EQ(QdbTableGetRowCount(table), 2);
  ASSERT_EQ(QdbTableFirst(table), 1);
  EXPECT_EQ(Column(3), 824);

  // Closed and opened again: the stored definitions compile again in the language.
  ASSERT_EQ(QdbTableDelete(table), 0);
  // Only a reopened database proves that the definitions were stored in a form the language can
  // compile again. The old table handle is deleted before the close, and new relation and table
  // handles are fetched after it.
  ASSERT_EQ(QdbSessCloseDb(session), 0);
  ASSERT_EQ(QdbSessOpenDb(session, dir.file16("books"), u"", u"", 40960, 0), 0) << LastError();
  books = QdbSessOpenTable(session, u"Books", u"", 15, 1, 0);
  table = QdbTableCreate(books, u"grid");
  ASSERT_GT(table, 0) << LastError();
  EXPECT_EQ(Append(u"Emma", -3), -25);
  ASSERT_EQ(Append(u"Walden", 7), 0) << LastError();
  EXPECT_EQ(Column(3), 14);
}

// The index sorts ascending by the computed key, so negating Pages gives a descending order: 412,
// 250 and 90 become -412, -250 and -90. The key is written as 0 - Pages because the language takes
// a sign only in front of a number literal.
TEST_F(QplCatalogViews, ACalculatedIndexKeyOrdersByTheValueOfTheLanguage) {
  for (const auto& [title, pages] : {std::pair{u"Dune", 412}, std::pair{u"Emma", 90}, std::pair{u"Kim", 250}})
    ASSERT_EQ(Append(title, pages), 0) << LastError();
  ASSERT_EQ(QdbRltnCreateIndex(books, u"Thickest", u"(0 - Pages)", 0, 0, nullptr), 0) << LastError();
  const TQdbIndexNo indexNo = SlotOf(Relation().GetIndexNo(u"Thickest"));
  ASSERT_GE(indexNo, 0);
  ASSERT_TRUE(Relation().CheckIndexOpen(indexNo, true));
  EXPECT_EQ(Relation().GetIndexFile(indexNo)->IndexDef()->Calculation()->GetKind(), tesQarnuPL);
  ASSERT_EQ(QdbTableSetIndex(table, u"Thickest", 0), 0) << LastError();
  std::vector<int32_t> order;
  // A negative answer of First or MoveBy ends the walk, so an empty table would yield an empty
  // list.
  for (int32_t moved = QdbTableFirst(table); moved >= 0; moved = QdbTableMoveBy(table, 1)) order.push_back(Column(2));
  EXPECT_EQ(order, (std::vector<int32_t>{412, 250, 90}));
  // A new record takes its place by the key the language computes for it.
  ASSERT_EQ(Append(u"Walden", 300), 0) << LastError();
  order.clear();
  for (int32_t moved = QdbTableFirst(table); moved >= 0; moved = QdbTableMoveBy(table, 1)) order.push_back(Column(2));
  EXPECT_EQ(order, (std::vector<int32_t>{412, 300, 250, 90}));
}

// The stored text carries the @ in front, as the definition read back shows, while the expression
// behind it calculates as before: 412 gives 824. The refused -1 leaves the row count at 1.
TEST_F(QplCatalogViews, FromLevelFiveTheLanguageIsMarkedByAnAt) {
  MakeBooks(u"Notes", 6, u"@");
  TQdbRelation& relation = Relation();
  EXPECT_EQ(relation.GetColumnDef(3)->Calculation()->GetKind(), tesQarnuPL);
  EXPECT_EQ(Local().Services().GetCalculationDef(relation.GetColumnDef(3)->Calculation(), 6), u"@Pages * 2");
  ASSERT_EQ(Append(u"Dune", 412), 0) << LastError();
  EXPECT_EQ(Column(3), 824);
  EXPECT_EQ(Append(u"Emma", -1), -25);
  EXPECT_EQ(QdbTableGetRowCount(table), 1);
}

// Reads one condition from three sources in turn: a record image handed in, the accessor's stored
// record, and the record access of a context. The row has 412 pages, so it meets Pages > 400.
TEST_F(QplCatalogViews, ConditionsOfTheSessionReadTheRecordsOfItsCatalogue) {
  ASSERT_EQ(Append(u"Dune", 412), 0) << LastError();
  TQdbLocalSession& local = Local();
  TQdbLanguageServices& services = LanguageServices();
  const TQdbRltnIdx rltnIdx = Relation().RltnIdx();
  auto condition = services.CreateQplCondition(u"(Pages > 400) and (Title = 'Dune')", local.Interpreter(),
                                               local.Compiler(), local.Context(), local.DbEnvironment());
  condition->Prepare(RltnIdxSetOf(rltnIdx), rltnIdx, {});
  std::array<uint8_t, 8> lower{}, upper{};
  // The answer -1 says that no index was chosen for this condition; the bounds are not looked at.
  EXPECT_EQ(condition->FindBestIndexAndBounds(rltnIdx, lower, upper), -1);

  // A record image lent to the catalogue's accessor, given back afterwards.
  std::vector<uint8_t> image(size_t(Relation().GetRecordSize()), 0);
  Relation().InitRecord(image, true);
  Relation().SetAsStringW(image, 1, u"Dune", false);
  // The title matches in both images, so Pages alone decides: 500 is above 400 and the condition
  // holds, 100 is not and it fails.
  Relation().SetInt32(image, 2, 500, false);
  EXPECT_TRUE(condition->Evaluate(rltnIdx, image));
  Relation().SetInt32(image, 2, 100, false);
  EXPECT_FALSE(condition->Evaluate(rltnIdx, image));
  TQdbAccessor& accessor = *local.Catalog().AccessorSet().GetAccessor(rltnIdx);
  // The image was only lent for the evaluation. Were the accessor still reading from it, later
  // reads would depend on a vector that belongs to the test.
  EXPECT_NE(accessor.RecordPtr().data(), image.data());

  // The catalogue's accessor on the stored record.
  ASSERT_EQ(accessor.First(), TQdbEngineResult::Success());
  TQdbRltnIdxSet used{};
  EXPECT_TRUE(condition->Evaluate(used));

  // A column number outside the relation, or a relation the set has no accessor for.
  TQplRecordAccess& records = *views.RecordAccess(&local.Catalog().AccessorSet());
  // Books has three columns, so column 4 lies outside the relation, and the next relation number
  // has no accessor in the set. After both refusals the same record access still reads 412 from
  // column 2.
  TQdbDataValue value;
  EXPECT_THROW(records.GetColumnValue(rltnIdx, 4, value), EQdbEngine);
  EXPECT_THROW(records.GetColumnValue(rltnIdx + 1, 1, value), EQdbEngine);
  EXPECT_EQ(records.GetColumnValue(rltnIdx, 2, value)->GetInteger(value), 412);

  // Every context has records of its own, which go with it.
  auto first = services.CreateContext(services.GetQplLibrary(), &local.Catalog().AccessorSet());
  auto second = services.CreateContext(services.GetQplLibrary(), &local.Catalog().AccessorSet());
  TQplRecordAccess* kept = dynamic_cast<TQplEvalContext&>(*second).RecordAccess();
  EXPECT_NE(dynamic_cast<TQplEvalContext&>(*first).RecordAccess(), kept);
  first.reset();
  EXPECT_EQ(kept->GetColumnValue(rltnIdx, 2, value)->GetInteger(value), 412);

  // A context made without relations reads the records of the set it takes later.
  auto context = services.CreateContext(services.GetQplLibrary(), nullptr);
  // The context is created without an accessor set and gets it in Prepare, so the calculation can
  // be compiled first and bound to records afterwards. The record holds 412, hence 413.
  auto computed = services.CreateQplCalculation(u"Pages + 1", local.Interpreter(), local.Compiler(), *context,
                                                local.DbEnvironment());
  local.DbEnvironment().FAvailableRltnIdxs = RltnIdxSetOf(rltnIdx);
  dynamic_cast<TQdbContextCalculation&>(*computed).Prepare(&local.Catalog().AccessorSet(), {}, nullptr);
  TQdbDataValue result;
  computed->Calculate(result);
  EXPECT_EQ(computed->ResultType()->GetInteger(result), 413);
}

// The session's break flag (Ctrl+U) stops a long compile and a long run of its compiler and
// interpreter as the process-wide user-break check does; cleared, both go through.
TEST_F(QplCatalogViews, TheSessionsBreakFlagStopsItsLongCompilesAndRuns) {
  ASSERT_EQ(Append(u"Dune", 1), 0) << LastError();
  TQdbLocalSession& local = Local();
  const TQdbRltnIdx rltnIdx = Relation().RltnIdx();
  ASSERT_EQ(local.Catalog().AccessorSet().GetAccessor(rltnIdx)->First(), TQdbEngineResult::Success());
  local.DbEnvironment().FAvailableRltnIdxs = RltnIdxSetOf(rltnIdx);
  // The chain has 3001 comparisons of three tokens each and 3000 times "or", 12003 tokens in all.
  // That is well past the 4096 tokens the compiler reads between two asks for a break, so the flag
  // is met during the compile.
  std::u16string chain = u"Pages = 1";
  for (int i = 0; i < 3000; ++i) chain += u" or Pages = 1";
  const auto compile = [&] {
    TQdbRltnIdxSet used{};
    TQplTokens tokens;
    local.Compiler().CompileBooleanExpression(0, chain, tokens, used, {}, &local.DbEnvironment());
  };
  // Some 20,000 instructions on the current record.
  const auto run = [&] {
    TQdbRltnIdxSet used{};
    TQplTokens tokens;
    // The block itself has only a few dozen tokens, fewer than the compiler reads before it first
    // asks for a break. The 114 therefore comes from the interpreter, whose loop makes 1999 passes
    // from 1 up to 2000.
    local.Compiler().CompileBlock(0, u"Pages := 1;\nwhile Pages < 2000 do\n  Pages := Pages + 1;\nend;", used,
                                  tokens, nullptr, &local.DbEnvironment());
    local.Interpreter().EvaluateStatements(tokens, local.Context());
  };
  // Turns the outcome into a number that can be compared: the code of the engine error, or 0 when
  // the work went through. Exceptions of another kind pass on and fail the test.
  const auto codeOf = [](const std::function<void()>& work) -> int {
    try {
      work();
    } catch (const EQdbEngine& e) {
      return e.Code();
    }
    return 0;
  };
  local.SetCtrlU(true);
  EXPECT_EQ(codeOf(compile), 114);
  EXPECT_EQ(codeOf(run), 114);
  local.SetCtrlU(false);
  EXPECT_EQ(codeOf(compile), 0);
  EXPECT_EQ(codeOf(run), 0);
}

TEST_F(QplCatalogViews, TheCompileEnvironmentFindsTablesColumnsAndTheirTypes) {
  TQplCatalogLink& link = views.CatalogLink(Local().Catalog());
  // Asking twice for the same catalogue must give the same link, since the views keep one per
  // catalogue.
  EXPECT_EQ(&views.CatalogLink(Local().Catalog()), &link);
  EXPECT_EQ(TQplCatalogViews::CatalogOf(&link), &Local().Catalog());
  const TQdbRltnIdx rltnIdx = link.FindRltnIdx(u"Books");
  ASSERT_GT(rltnIdx, 0);
  EXPECT_EQ(link.FindRltnIdx(u"Nothing"), 0);
  // The braces around a name do not belong to it, so {Pages} finds column 2. A name that is not
  // there answers a number below 1, and a column number outside the relation a null type, not an
  // exception.
  EXPECT_EQ(link.FindColumn(rltnIdx, u"{Pages}", false), 2);
  EXPECT_LT(link.FindColumn(rltnIdx, u"Leaves", false), 1);
  EXPECT_EQ(link.GetColumnDataType(rltnIdx, 2), Relation().GetColumnDef(2)->DataType);
  EXPECT_EQ(link.GetColumnDataType(rltnIdx, 9), nullptr);
  TQdbRltnIdx found = 0;
  int column = 0;
  ASSERT_TRUE(link.FindField(u"Books.Twice", link.LegalRltnIdxs(), false, found, column));
  EXPECT_EQ(found, rltnIdx);
  EXPECT_EQ(column, 3);

  // A session's compiled block writes the catalogue's current record.
  ASSERT_EQ(Append(u"Dune", 412), 0) << LastError();
  TQdbLocalSession& local = Local();
  TQdbAccessor& accessor = *local.Catalog().AccessorSet().GetAccessor(rltnIdx);
  ASSERT_EQ(accessor.First(), TQdbEngineResult::Success());
  TQplTokens tokens;
  TQdbRltnIdxSet used{};
  local.DbEnvironment().FAvailableRltnIdxs = RltnIdxSetOf(rltnIdx);
  // The compiled block reads and writes through the catalogue's accessor, which First has placed
  // on the record. The 412 becomes 413 in the accessor's buffer, where the test looks for it.
  local.Compiler().CompileBlock(0, u"Pages := Pages + 1;", used, tokens, nullptr, &local.DbEnvironment());
  local.Interpreter().EvaluateStatements(tokens, local.Context());
  int32_t pages = 0;
  Relation().GetInt32(accessor.RecordPtr(), 2, pages);
  EXPECT_EQ(pages, 413);
  // The 64-bit result must fit the 32-bit column when it is stored.
  tokens.clear();
  // 413 times 100000000 is 41300000000, far above the 2147483647 a 32-bit column can hold. The
  // text compiles, because only the store knows the value, and the refused store leaves 413 in the
  // record.
  local.Compiler().CompileBlock(0, u"Pages := Pages * 100000000;", used, tokens, nullptr, &local.DbEnvironment());
  EXPECT_THROW(local.Interpreter().EvaluateStatements(tokens, local.Context()), EQdbEngine);
  Relation().GetInt32(accessor.RecordPtr(), 2, pages);
  EXPECT_EQ(pages, 413);
  // A real number is no integer.
  EXPECT_THROW(local.Compiler().CompileBlock(0, u"Pages := 1.5;", used, tokens, nullptr, &local.DbEnvironment()),
               EQdbEngine);
}

// The cursor works on an accessor made here, not on the one of the catalogue's set. Begin stands
// before the first record, so the first Next reaches Dune and the loop visits both rows: 412
// becomes 417 and 90 becomes 95.
TEST_F(QplCatalogViews, CursorObjectsWalkAndChangeTheRecordsOfATable) {
  ASSERT_EQ(Append(u"Dune", 412), 0) << LastError();
  ASSERT_EQ(Append(u"Emma", 90), 0) << LastError();
  TQdbAccessor accessor(Relation(), u"Language");
  TQplAccessorCursor link(accessor);
  testing_support::TestShelf shelf(TQplAccessorCursor::Columns(Relation()), link);
  shelf.Run(uR"(
Books.Begin;
while Books.Next = true
  Books.Pages := Books.Pages + 5;
end;
)");
  // The Next that ends the loop has also written the last edited row, so no record is left in edit
  // state.
  EXPECT_FALSE(link.IsEditing());
  ASSERT_EQ(QdbTableFirst(table), 1);
  EXPECT_EQ(Column(2), 417);
  ASSERT_EQ(QdbTableLast(table), 1);
  EXPECT_EQ(Column(2), 95);

  // A write the table's check refuses raises and keeps the record in edit state.
  EXPECT_THROW(shelf.Run(u"Books.Begin;\nif Books.Next = true then Books.Pages := 0; end;\nBooks.Next;"), EQdbEngine);
  EXPECT_TRUE(link.IsEditing());
  TQdbDataValue value;
  EXPECT_EQ(link.GetFieldValue(2, value)->GetInteger(value), 0);
  EXPECT_THROW(link.GetFieldValue(4, value), EQdbEngine);
  EXPECT_EQ(accessor.Cancel(), TQdbEngineResult::Success());
  ASSERT_EQ(QdbTableFirst(table), 1);
  EXPECT_EQ(Column(2), 417);
}

TEST_F(QplCatalogViews, ADatabaseClassOfTheCatalogueAnswersACursorPerRelation) {
  ASSERT_EQ(Append(u"Dune", 412), 0) << LastError();
  MakeBooks(u"Essays", 5, u"@");
  ASSERT_EQ(Append(u"Walden", 90), 0) << LastError();
  TQdbCatalog& catalog = Local().Catalog();
  TQplBuiltInLibrary library;
  RegisterSystemProcedures(library);
  auto made = std::make_unique<TQplDatabaseClass>(u"Catalogue", catalog, library);
  // The reference is taken before the library becomes the owner. Moving the unique_ptr does not
  // move the object, so the reference stays valid as long as the library lives.
  const TQplDatabaseClass& database = *made;
  const int databaseId = library.AddClass(std::move(made));

  // One member per relation in slot order, numbered from 101 and named by the relation,
  // typed by a cursor class over the relation's columns.
  const std::vector<TQdbRltnIdx>& relations = database.RltnIdxs();
  ASSERT_EQ(database.GetMemberCount(), int(relations.size()));
  EXPECT_TRUE(std::is_sorted(relations.begin(), relations.end()));
  std::vector<std::u16string> names;
  for (int i = 0; i < database.GetMemberCount(); ++i) {
    const TQplProcedure& member = *database.GetMember(i);
    TQdbRelation& relation = *catalog.GetRelation(relations[size_t(i)]);
    EXPECT_EQ(member.Id(), 101 + i);
    EXPECT_EQ(member.Name(), relation.StdName());
    const auto* cursor = dynamic_cast<const TQplCursorClass*>(member.ResultType());
    ASSERT_NE(cursor, nullptr);
    EXPECT_GT(cursor->Id(), 0);
    // The comparison works both ways: a relation without a Pages column must not show such a
    // member either.
    EXPECT_EQ(cursor->FindMember(u"Pages") >= 0, relation.FindColumn(u"Pages", false) > 0);
    names.push_back(member.Name());
  }
  const auto books = std::find(names.begin(), names.end(), u"Books");
  ASSERT_NE(books, names.end());
  EXPECT_NE(std::find(books, names.end(), u"Essays"), names.end());

  // A host binds a cursor object of each relation in member order; code written for the
  // class walks the tables through them.
  std::vector<std::unique_ptr<TQdbAccessor>> accessors;
  std::vector<std::unique_ptr<TQplAccessorCursor>> links;
  std::vector<std::unique_ptr<TQplCursorObject>> cursors;
  TQplDatabaseObject object(&database);
  for (int i = 0; i < database.GetMemberCount(); ++i) {
    accessors.push_back(std::make_unique<TQdbAccessor>(*catalog.GetRelation(relations[size_t(i)]), u"Language"));
    links.push_back(std::make_unique<TQplAccessorCursor>(*accessors.back()));
    const auto* cursorClass = static_cast<const TQplLanguageClass*>(database.GetMember(i)->ResultType());
    cursors.push_back(std::make_unique<TQplCursorObject>(cursorClass, *links.back()));
    // The position in the object stands for the member number, so the cursor objects must be added
    // in the order of the members.
    object.AddCursorObject(*cursors.back());
  }
  TQplEvalContext context{library, nullptr};
  context.SetActiveObject(&object);
  TQplCompileEnvironment environment{library, nullptr};
  TQplSourceCompiler compiler{&environment};
  TQplCodeInterpreter interpreter;
  TQdbRltnIdxSet used{};
  TQplTokens tokens;
  // Each cursor has to be moved onto its first row before its columns can be read; the expressions
  // below only read.
  compiler.CompileBlock(databaseId, u"Books.Begin; Books.Next; Essays.Begin; Essays.Next;", used, tokens, nullptr,
                        &environment);
  interpreter.EvaluateStatements(0, tokens, context);
  // The database class is the active class of the compile, so Books and Essays are found as its
  // members at the start of the expression. The result is read before DoneValue releases it.
  const auto pages = [&](std::u16string_view expression) {
    compiler.CompileScalarExpression(databaseId, expression, used, tokens, nullptr, &environment);
    TQdbDataValue result;
    const TQdbDataType* type = interpreter.EvaluateScalarExpression(0, tokens, nullptr, result, context);
    const int64_t value = type->GetInteger(result);
    type->DoneValue(result);
    return value;
  };
  EXPECT_EQ(pages(u"Books.Pages"), 412);
  EXPECT_EQ(pages(u"Essays.Pages"), 90);
}

}  // namespace
