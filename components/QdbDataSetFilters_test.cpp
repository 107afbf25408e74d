/*
 * Exercises filtering, searching, record selections, bulk replacement and expression evaluation of
 * a table component with googletest. The fixture opens a books table and fills it with five rows
 * before each test, and the tests rely on the record numbers 1 to 5 that follow from the insertion
 * order. The filter text and the OnFilterRecord handler decide which rows are visible, while the
 * selection is a separate set of records that other calls must leave alone. Errors are examined
 * through the message MessageOf returns, in many places by prefix only.
 */
#include <gtest/gtest.h>

#include "components/QdbDataSet.h"
#include "components/QdbEngineApi.h"
#include "components/QdbErrors.h"
#include "components/QdbTable.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Unicode.h"
#include "testing/QdbComponentTesting.h"

using namespace QdbDataSet;
using testing_support::MessageOf;
using testing_support::QdbComponentTest;

namespace {


// Expected values throughout the tests hang on these five rows. Beloved has no KSZO, which
// supplies a null to compare against, and O'Brien carries an apostrophe, the sign that quotes
// literals in conditions. Changing a row or the order shifts record numbers and counts in many
// tests.
class QdbDataSetFiltersTest : public QdbComponentTest {
protected:
  void SetUp() override {
    QdbComponentTest::SetUp();
    books = &OpenBooks();
    AppendRows(*books, {{{u"CIM", Variant(u"Dune")}, {u"KEV", Variant(1965)}, {u"KSZO", Variant(u"sf")}},
                        {{u"CIM", Variant(u"Emma")}, {u"KEV", Variant(1815)}, {u"KSZO", Variant(u"novel")}},
                        {{u"CIM", Variant(u"Kim")}, {u"KEV", Variant(1901)}, {u"KSZO", Variant(u"novel")}},
                        {{u"CIM", Variant(u"Beloved")}, {u"KEV", Variant(1987)}},
                        {{u"CIM", Variant(u"O'Brien")}, {u"KEV", Variant(1984)}, {u"KSZO", Variant(u"sf")}}});
    // Gives each test a defined start on Dune, whatever position the appends left behind.
    books->First();
  }
  // Borrowed from OpenBooks, which returns a reference; the fixture does not delete it.
  TQdbTable* books = nullptr;
};

TEST_F(QdbDataSetFiltersTest, AFilterIsKeptWhileOffAndCheckedWhenSwitchedOn) {
  books->SetFilter(u"$KEV >");  // not a condition
  EXPECT_FALSE(books->Filtered());
  EXPECT_EQ(books->RecordCount(), 5);
  // A position of 0 from find means the message begins with this text, so the wording after it may
  // vary.
  EXPECT_EQ(MessageOf([&] { books->SetFiltered(true); }).find(u"Setting filter"), 0u);
  EXPECT_FALSE(books->Filtered());
  books->SetFilter(u"KSZO = 'novel'");
  books->SetFiltered(true);
  EXPECT_EQ(Column(*books, u"CIM"), (std::vector<std::u16string>{u"Emma", u"Kim"}));
  EXPECT_EQ(books->RecordCount(), 2);
  // A new text while filtered applies at once.
  books->SetFilter(u"KEV > 1950");
  // Dune (1965), Beloved (1987) and O'Brien (1984) pass.
  EXPECT_EQ(books->RecordCount(), 3);
  // With the filter on, a bad text is refused at once and the former one stays in force.
  EXPECT_EQ(MessageOf([&] { books->SetFilter(u"$KEV >"); }).find(u"Setting filter"), 0u);
  EXPECT_EQ(books->Filter(), u"KEV > 1950");
  // The value it already has changes nothing; switching moves to the first row.
  books->Last();
  books->SetFiltered(true);
  // O'Brien is the last visible row. Had the redundant switch applied the filter again, the cursor
  // would stand on Dune.
  EXPECT_EQ(books->FieldByName(u"CIM")->AsString(), u"O'Brien");
  books->SetFiltered(false);
  EXPECT_EQ(books->FieldByName(u"CIM")->AsString(), u"Dune");
  EXPECT_EQ(books->RecordCount(), 5);
}

TEST_F(QdbDataSetFiltersTest, DeletingAsOftenAsRowsAreVisibleEmptiesTheVisibleSet) {
  books->SetFilter(u"KSZO = 'sf'");
  books->SetFiltered(true);
  books->Last();
  // Read before the loop because the count shrinks with each deletion. The cursor starts on
  // O'Brien, the last visible row, so the first Delete has to fall back to Dune for the second one
  // to find a row.
  const int visible = books->RecordCount();
  ASSERT_EQ(visible, 2);
  for (int i = 0; i < visible; ++i) books->Delete();
  EXPECT_TRUE(books->IsEmpty());
  books->SetFiltered(false);
  // Five rows less the two deleted; Emma, Kim and Beloved were merely hidden.
  EXPECT_EQ(books->RecordCount(), 3);
}

TEST_F(QdbDataSetFiltersTest, FindNextVisitsTheFiltersSelectionOnly) {
  // SetFiltered is not called here: FindFirst and FindNext use the filter text even while
  // filtering is off.
  books->SetFilter(u"KSZO = 'novel'");
  std::vector<std::u16string> found;
  for (bool ok = books->FindFirst(); ok; ok = books->FindNext()) found.push_back(books->FieldByName(u"CIM")->AsString());
  EXPECT_EQ(found, (std::vector<std::u16string>{u"Emma", u"Kim"}));
}

TEST_F(QdbDataSetFiltersTest, LocateAndLookup) {
  EXPECT_TRUE(books->Locate(u"CIM", Variant(u"Kim"), 0));
  EXPECT_EQ(books->FieldByName(u"KEV")->AsInteger(), 1901);
  // The key "bel" needs both options: it is shorter than "Beloved" and differs in case.
  EXPECT_TRUE(books->Locate(u"CIM", Variant(u"bel"), loPartialKey | loCaseInsensitive));
  EXPECT_EQ(books->FieldByName(u"CIM")->AsString(), u"Beloved");
  // A search without a hit returns false and leaves the cursor where it was.
  EXPECT_FALSE(books->Locate(u"CIM", Variant(u"Zed"), loPartialKey));
  EXPECT_EQ(books->FieldByName(u"CIM")->AsString(), u"Beloved");
  // A null key matches a field without a value. The cursor is already on Beloved, so the return
  // value is what tells here.
  EXPECT_TRUE(books->Locate(u"KSZO", Variant::Null(), 0));
  EXPECT_EQ(books->FieldByName(u"CIM")->AsString(), u"Beloved");
  EXPECT_TRUE(books->Locate(u"CIM;KSZO", VarArrayOf({Variant(u"O'Brien"), Variant(u"sf")}), 0));
  // One value given for two fields is compared with each of them. No row has "sf" in both until
  // the next step appends one as record 6.
  EXPECT_FALSE(books->Locate(u"CIM;KSZO", Variant(u"sf"), 0));
  AppendRows(*books, {{{u"CIM", Variant(u"sf")}, {u"KSZO", Variant(u"sf")}}});
  EXPECT_TRUE(books->Locate(u"CIM;KSZO", Variant(u"sf"), 0));
  EXPECT_EQ(books->RecordNo(), 6);
  books->First();
  EXPECT_EQ(books->Lookup(u"CIM", Variant(u"Emma"), u"KEV").AsInteger(), 1815);
  // Lookup answers a miss with null, and neither call moves the cursor away from Dune.
  EXPECT_TRUE(books->Lookup(u"CIM", Variant(u"Nobody"), u"KEV").IsNull());
  EXPECT_EQ(books->FieldByName(u"CIM")->AsString(), u"Dune");
}

TEST_F(QdbDataSetFiltersTest, LocateFindsVisibleRecordsOnly) {
  books->SetFilter(u"KSZO = 'novel'");
  books->SetFiltered(true);
  books->Last();  // Kim
  // Dune exists in the table but the filter hides it, so the search fails and Kim stays current.
  EXPECT_FALSE(books->Locate(u"CIM", Variant(u"Dune"), 0));
  EXPECT_EQ(books->FieldByName(u"CIM")->AsString(), u"Kim");
  EXPECT_TRUE(books->Locate(u"CIM", Variant(u"emma"), loCaseInsensitive));
  EXPECT_EQ(books->FieldByName(u"CIM")->AsString(), u"Emma");
  // Stepping on from the found row still follows the filter: from Emma, record 2, to Kim, record
  // 3.
  books->Next();
  EXPECT_EQ(books->FieldByName(u"CIM")->AsString(), u"Kim");
}

TEST_F(QdbDataSetFiltersTest, LocateThroughOnFilterRecordKeepsTheUsersSelection) {
  // The handler rejects Emma (1815) and accepts the other four rows, Kim (1901) just barely.
  books->SetOnFilterRecord([](TDataSet* dataSet, bool& accept) {
    accept = dataSet->FieldByName(u"KEV")->AsInteger() > 1900;
  });
  books->SetFiltered(true);
  books->ClearSelection();
  books->AddToSelection(u"KSZO = 'sf'");
  // Emma is the first novel in the table, but the handler refuses her, so the search must go on to
  // Kim.
  EXPECT_TRUE(books->Locate(u"KSZO", Variant(u"novel"), 0));
  EXPECT_EQ(books->FieldByName(u"CIM")->AsString(), u"Kim");
  books->SetOnFilterRecord(nullptr);
  // Shows the rows selected before Locate ran. If the search had used the selection for its own
  // work, the two sf books would not come back.
  books->ActivateSelection();
  EXPECT_EQ(Column(*books, u"CIM"), (std::vector<std::u16string>{u"Dune", u"O'Brien"}));
}

TEST_F(QdbDataSetFiltersTest, SelectionsGrowShrinkAndIntersect) {
  books->ClearSelection();
  // The selection goes through these sets of record numbers: {1,4,5}, then {1,2,4,5} with Emma,
  // {2,4} without the sf books, {2} after the intersection, and finally the empty set.
  books->AddToSelection(u"KEV > 1950");
  books->AddToSelection(2);  // Emma
  books->RemoveFromSelection(u"KSZO = 'sf'");
  EXPECT_TRUE(books->IsSelected(2));
  EXPECT_FALSE(books->IsSelected(1));
  books->IntersectSelection(u"KEV < 1900");
  EXPECT_TRUE(books->IsSelected(2));
  EXPECT_FALSE(books->IsSelected(4));
  books->RemoveFromSelection(2);
  EXPECT_FALSE(books->IsSelected(2));
}

TEST_F(QdbDataSetFiltersTest, ReplaceRefusesUnequalListsBeforeTheEngine) {
  // Two fields stand against one expression. The whole message is compared here, not just its
  // beginning.
  EXPECT_EQ(MessageOf([&] { books->Replace(u"", u"$KSZO,$TIP", u"'x'"); }),
            u"Number of fields differs from number of expressions");
  EXPECT_EQ(MessageOf([&] { books->Replace(u"$KEV >", u"$KSZO", u"'x'"); }).find(u"Checking filter expression $KEV >"),
            0u);
}

TEST_F(QdbDataSetFiltersTest, ReplaceChangesTheSelectedRecordsAndShowsThem) {
  // Makes a record that Replace will change the current one, so that stale field buffers would
  // show up below.
  books->SetRecordNo(2);  // Emma
  // Fields and expressions pair up by position: TIP takes KSZO and KAT takes CIM, each from the
  // record being changed.
  EXPECT_GT(books->Replace(u"KSZO = 'novel'", u"$TIP,$KAT", u"$KSZO, $CIM"), 0);
  // The buffers show the new values.
  EXPECT_EQ(books->FieldByName(u"TIP")->AsString(), u"novel");
  EXPECT_EQ(books->FieldByName(u"KAT")->AsString(), u"Emma");
  EXPECT_EQ(Column(*books, u"TIP"), (std::vector<std::u16string>{u"", u"novel", u"novel", u"", u""}));
  EXPECT_EQ(Column(*books, u"KAT"), (std::vector<std::u16string>{u"", u"Emma", u"Kim", u"", u""}));
}

// Texts of literals and functions go into text columns; the result counts the records
// changed, not those walked.
TEST_F(QdbDataSetFiltersTest, ReplaceAssignsLiteralsAndCountsTheChangedRecords) {
  // The comma inside the quoted literal must not split the list, or three expressions would face
  // two fields. Dune and O'Brien match, hence 2.
  EXPECT_EQ(books->Replace(u"KSZO = 'sf'", u"TIP,KAT", u"'novel, sf', Upper(CIM) + '!'"), 2);
  EXPECT_EQ(Column(*books, u"TIP"), (std::vector<std::u16string>{u"novel, sf", u"", u"", u"", u"novel, sf"}));
  EXPECT_EQ(Column(*books, u"KAT"), (std::vector<std::u16string>{u"DUNE!", u"", u"", u"", u"O'BRIEN!"}));
  EXPECT_EQ(books->Replace(u"KSZO = 'none'", u"TIP", u"'x'"), 0);
  // An empty condition takes in all five records, and the three whose TIP already read as empty
  // are counted too.
  EXPECT_EQ(books->Replace(u"", u"TIP", u"''"), 5);
  EXPECT_EQ(Column(*books, u"TIP"), (std::vector<std::u16string>{u"", u"", u"", u"", u""}));
}

TEST_F(QdbDataSetFiltersTest, AConditionIsTestedOnTheCurrentRecordAlone) {
  books->ClearSelection();
  // Selects a record other than the current one, so that an evaluation which borrows the selection
  // and fails to restore it is noticed.
  books->AddToSelection(5);  // O'Brien
  books->SetRecordNo(2);     // Emma
  const struct {
    const char16_t* Condition;
    bool Holds;
  } cases[] = {
      {u"KSZO = 'novel'", true},
      {u"(KEV < 1900) and (CIM = 'Emma')", true},
      {u"$KEV > 1900", false},
      {u"KSZO = 'sf'", false},
      {u"", true},
  };
  for (const auto& c : cases) EXPECT_EQ(books->IsConditionValid(c.Condition), c.Holds) << Utf16ToUtf8(c.Condition);
  // Not conditions, and a condition that fails on this record.
  for (const char16_t* wrong : {u"KEV >", u"KEV", u"KEV / 0 > 1"})
    EXPECT_EQ(MessageOf([&] { books->IsConditionValid(wrong); }).find(u"Evaluating condition '" + std::u16string(wrong) + u"'"),
              0u);
  // Position and selection are the component's own still.
  EXPECT_EQ(books->FieldByName(u"CIM")->AsString(), u"Emma");
  EXPECT_TRUE(books->IsSelected(5));
  EXPECT_FALSE(books->IsSelected(2));
  books->SetRecordNo(4);  // Beloved, no keyword
  // A comparison with a missing value is false rather than an error.
  EXPECT_FALSE(books->IsConditionValid(u"KSZO = 'novel'"));
  EXPECT_TRUE(books->IsConditionValid(u"CIM = 'Beloved'"));
  // On an empty data set no condition holds but the empty one.
  books->SetFilter(u"KEV > 3000");
  books->SetFiltered(true);
  // Each stored row would satisfy this condition; it is false because the filter leaves no current
  // record.
  EXPECT_FALSE(books->IsConditionValid(u"KEV > 0"));
  EXPECT_TRUE(books->IsConditionValid(u""));
}

TEST_F(QdbDataSetFiltersTest, AnExpressionIsCalculatedOverTheCurrentRecord) {
  books->SetRecordNo(2);  // Emma, 1815
  // Type is compared apart from the value because the result type follows the expression: 1815 + 1
  // stays a 64-bit integer, while 1815 * 1.5 = 2722.5 becomes a double and a comparison becomes a
  // boolean.
  const struct {
    const char16_t* Expression;
    Variant Value;
    TVarType Type;
  } cases[] = {
      {u"KEV + 1", Variant(std::int64_t{1816}), varInt64},
      {u"KEV * 1.5", Variant(2722.5), varDouble},
      {u"CIM", Variant(u"Emma"), varUString},
      {u"CIM + '!'", Variant(u"Emma!"), varUString},
      {u"Upper(CIM)", Variant(u"EMMA"), varUString},
      {u"KEV > 1800", Variant(true), varBoolean},
      {u"KEV < 1800", Variant(false), varBoolean},
  };
  for (const auto& c : cases) {
    const Variant value = books->CalcExpression(c.Expression);
    EXPECT_EQ(value.VarType(), c.Type) << Utf16ToUtf8(c.Expression);
    EXPECT_EQ(value, c.Value) << Utf16ToUtf8(c.Expression);
  }
  books->SetRecordNo(4);  // Beloved, no keyword
  EXPECT_TRUE(books->CalcExpression(u"KSZO").IsNull());
  // An expression that does not compile, one that fails when evaluated, and values no
  // variant holds.
  for (const char16_t* wrong : {u"KEV >", u"KEV / 0", u"LEIR"}) {
    // Caught by hand instead of through MessageOf, since the exception also carries the expression
    // and a negative engine error code to check.
    try {
      books->CalcExpression(wrong);
      ADD_FAILURE() << Utf16ToUtf8(wrong);
    } catch (const EQarnuDBExpressionError& e) {
      EXPECT_EQ(e.Expression(), wrong);
      EXPECT_LT(e.QdbError(), 0);
    }
  }
  EXPECT_NE(MessageOf([&] { books->CalcExpression(u"FOTO"); }).find(u"cannot be read"), std::u16string::npos);
}

TEST_F(QdbDataSetFiltersTest, DatesAndTimesAreCalculatedAsTheFrameworksDateTime) {
  CreateMixed();
  TQdbTable& mixed = Table(u"Mixed");
  mixed.Open();
  // A date is a whole number of days and a time a fraction of one, so their sum is the combined
  // moment. 13:45:30 is 49530 of 86400 seconds, about 0.57326.
  const TDateTime day = EncodeDate(2024, 2, 29), time = EncodeTime(13, 45, 30, 0);
  AppendRows(mixed, {{{u"D", Variant::FromDateTime(day)},
                      {u"T3", Variant::FromDateTime(time)},
                      {u"DT", Variant::FromDateTime(day + time)},
                      {u"Bo", Variant(true)}}});
  const struct {
    const char16_t* Expression;
    double Value;
  } cases[] = {{u"D", day}, {u"T3", time}, {u"DT", day + time}};
  for (const auto& c : cases) {
    const Variant value = mixed.CalcExpression(c.Expression);
    EXPECT_EQ(value.VarType(), varDate) << Utf16ToUtf8(c.Expression);
    // The tolerance of 1e-8 days is just under a millisecond, which absorbs rounding between the
    // stored form and the double.
    EXPECT_NEAR(value.AsDateTime(), c.Value, 1e-8) << Utf16ToUtf8(c.Expression);
  }
  EXPECT_EQ(mixed.CalcExpression(u"Bo").VarType(), varBoolean);
  EXPECT_TRUE(mixed.CalcExpression(u"Bo").AsBoolean());
  // T2 was not set in the appended row.
  EXPECT_TRUE(mixed.CalcExpression(u"T2").IsNull());
}

TEST_F(QdbDataSetFiltersTest, RecordsAppendedUnderAFilterAreCounted) {
  books->SetFilter(u"KSZO = 'sf'");
  books->SetFiltered(true);
  ASSERT_EQ(books->RecordCount(), 2);
  AppendRows(*books, {{{u"CIM", Variant(u"Solaris")}, {u"KSZO", Variant(u"sf")}},
                      {{u"CIM", Variant(u"Ubik")}, {u"KSZO", Variant(u"sf")}},
                      {{u"CIM", Variant(u"Walden")}, {u"KSZO", Variant(u"essay")}}});
  // Solaris and Ubik join the two earlier sf books, while Walden fails the filter and is left out.
  EXPECT_EQ(books->RecordCount(), 4);
  // Rows another component appends count once this one is refreshed.
  TQdbTable& other = Table(u"K_data");
  other.Open();
  AppendRows(other, {{{u"CIM", Variant(u"Neuromancer")}, {u"KSZO", Variant(u"sf")}}});
  books->Refresh();
  EXPECT_EQ(books->RecordCount(), 5);
}

TEST_F(QdbDataSetFiltersTest, ACountOverTenThousandFilteredRecordsIsUnknown) {
  // With the five rows from SetUp the table now holds 10005 records.
  for (int i = 0; i < 10000; ++i) books->AppendRecord({Variant(), Variant(), Variant(u"many"), Variant(IntToText(i))});
  books->FilterMethod = tfeIncremental;
  books->SetFilter(u"KSZO = 'many'");
  books->SetFiltered(true);
  // A count of -1 means unknown, so callers must not take it for an empty set or use it as a loop
  // bound.
  EXPECT_EQ(books->RecordCount(), -1);
}

}  // namespace
