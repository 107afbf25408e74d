/*
 * Opens the grouped windows on test catalogues and checks their grids, row counts, totals and what
 * a double-click passes to the pie chart. DistributionTest runs the distributions on one generated
 * catalogue and takes its expectations from the seed's own grouping, while GroupedListFixture
 * seeds a few rows per test and compares with written values. In both, Show finds a window by
 * class name and activates it, which runs its opening code. Checks on the modal chart are
 * registered before the double-click that opens it.
 */
#include "app/statistics/GroupedListForm.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/statistics/Form84.h"
#include "app/statistics/StatisticsForms.h"
#include "platform/rtl/Unicode.h"
#include "testing/StatisticsWindows.h"

namespace {

using testing_support::FormHarness;
using testing_support::StatisticsSeed;
using testing_support::StatisticsWindows;
using Rows = std::vector<std::vector<std::u16string>>;

std::u16string Decimal(std::int64_t n) { return Utf8ToUtf16(std::to_string(n)); }

// Names the amounts as columns of the source tables, whereas the windows use the aliases of the
// sums. The order has to follow the grid's sum columns, because rows are compared cell by cell.
std::vector<std::u16string> SumColumns(TListKind kind) {
  if (kind == TListKind::Books) return {u"BAR", u"AR", u"ERT"};
  if (kind == TListKind::Invoices) return {u"SUMNETT", u"SUMAFA", u"SUMBR"};
  // Meant for files. Duplicates would get this answer too, but the test that uses it skips them.
  return {u"FSIZE"};
}

// The grid's rows, sorted (the statements ask for no order).
Rows GridRows(TDBGrid& grid) {
  Rows rows;
  // Cells are taken in grid column order: the grouped columns, the count, then any sums.
  for (int r = 0; r < grid.RowCount(); ++r) {
    std::vector<std::u16string> row;
    for (int c = 0; c < grid.ColumnCount(); ++c) row.push_back(grid.CellText(r, c));
    rows.push_back(std::move(row));
  }
  // This compares text, so "10" sorts before "9". That does no harm as long as the expected rows
  // are sorted the same way.
  std::sort(rows.begin(), rows.end());
  return rows;
}

// What the oracle expects in the grid of a distribution member, sorted.
Rows ExpectedRows(const StatisticsSeed& seed, const TGroupedListMember& member) {
  // The statements write K_all while the catalogue is seeded as K_All, so the name is changed to
  // the seed's spelling before asking it for groups.
  const std::u16string table = member.table == u"K_all" ? u"K_All" : std::u16string(member.table);
  const std::u16string column(member.groupBy);
  // True for filters that test only the count, as in TForm86 (CKEV > 0) and TForm118 (CIND > 0).
  // For these an empty key is kept if its count is above 0.
  const bool countOnly = member.filter.find(u"<>") == std::u16string_view::npos;
  Rows rows;
  for (const auto& [key, group] : seed.Distribution(table, {column}, SumColumns(member.kind))) {
    // Repeats the filter's two conditions on the expected side: no group with count 0, and no
    // empty key unless the filter tests the count alone.
    if (group.count == 0 || (!countOnly && key.empty())) continue;
    std::vector<std::u16string> row{key, Decimal(group.count)};
    // A sum with no amounts behind it is an empty cell in the grid, not "0"; it becomes 0 only
    // when the window adds it up.
    for (const auto& sum : group.sums) row.push_back(sum ? Decimal(*sum) : u"");
    rows.push_back(std::move(row));
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

class DistributionTest : public ::testing::Test {
protected:
  static StatisticsSeed& Seed() {
    // Built on first use and then shared by the tests of this fixture. The reference is not const,
    // so a test that changed the seed would affect the ones after it.
    static StatisticsSeed seed = [] {
      StatisticsSeed s(77);
      s.Generate(150, 2, 90);
      return s;
    }();
    return seed;
  }
  // Each test gets its own set of windows over the shared seed, so a window left open or moved to
  // another row does not carry over.
  DistributionTest() : windows(Seed()) {}
  TGroupedListForm& Show(std::u16string_view className) {
    auto& form = windows.Form<TGroupedListForm>(className);
    FormHarness::Activate(form);
    return form;
  }
  StatisticsWindows windows;
};

// Runs over the production list itself, so a distribution added there is checked here without a
// change to this test.
TEST_F(DistributionTest, EveryMemberListsTheOraclesGroupsUnderItsFilterAndCountsThem) {
  for (const TGroupedListMember& member : GroupedListMembers()) {
    // The duplicate filters ask for a count above 1, which ExpectedRows does not model;
    // DuplicateTest covers them.
    if (member.kind == TListKind::Duplicates) continue;
    SCOPED_TRACE(Utf16ToUtf8(std::u16string(member.className)));
    TGroupedListForm& form = Show(member.className);
    const Rows expected = ExpectedRows(Seed(), member);
    // Without this, an empty grid would match an empty expectation and the member would pass with
    // nothing compared.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(GridRows(form.DBGrid1), expected);
    EXPECT_EQ(form.Label2.Caption(), Decimal(static_cast<std::int64_t>(expected.size())));
    std::int64_t count = 0;
    // Cell 1 is the count because each distribution has exactly one grouped column before it.
    for (const auto& row : expected) count += std::stoll(Utf16ToUtf8(row[1]));
    EXPECT_EQ(form.Totals()[0], count);
    EXPECT_EQ(form.DBGrid1.Titles()[1], u"Tárolva");
    form.Close();
  }
}

}  // namespace

namespace {

// Small catalogues with written expectations.
class GroupedListFixture : public ::testing::Test {
protected:
  // Replaces the fixture's windows with a set over the given tables. The seed is created without
  // generating anything, so the numbers a test expects come from the rows it passes in.
  void Open(const std::vector<std::pair<std::u16string, std::vector<testing_support::CatalogueFolder::Row>>>& tables) {
    const StatisticsSeed empty(1);
    windows = std::make_unique<StatisticsWindows>(empty, [&](testing_support::CatalogueFolder& folder) {
      for (const auto& [table, rows] : tables) folder.Seed(table, rows);
    });
  }
  // Needs Open first: windows is a null pointer until then.
  TGroupedListForm& Show(std::u16string_view className) {
    auto& form = windows->Form<TGroupedListForm>(className);
    FormHarness::Activate(form);
    return form;
  }
  std::unique_ptr<StatisticsWindows> windows;
};

using Row = testing_support::CatalogueFolder::Row;

// Grouping gives "Vers" with 3 books and "Mese" with 1. The fifth book has no type, so its group
// is filtered out and its 999 must not appear in the whole.
TEST_F(GroupedListFixture, ADoubleClickHandsThePieChartTheRowAndTheWholeAndAnEmptySumIsZero) {
  // Three books of one type (one without amounts), one of another; one without a type.
  Open({{u"K_data",
         {Row{{u"CIM", u"A"}, {u"TIP", u"Vers"}, {u"BAR", 100}, {u"AR", 10}, {u"ERT", 1}},
          Row{{u"CIM", u"B"}, {u"TIP", u"Vers"}, {u"BAR", 300}, {u"AR", 30}, {u"ERT", 3}},
          Row{{u"CIM", u"C"}, {u"TIP", u"Vers"}},
          Row{{u"CIM", u"D"}, {u"TIP", u"Mese"}},
          Row{{u"CIM", u"E"}, {u"BAR", 999}}}}});
  TGroupedListForm& form = Show(u"TForm83");
  EXPECT_EQ(form.Label2.Caption(), u"2");
  // The row of "Mese": every amount is absent, so its sums are empty and read as 0.
  while (form.Query1.FieldByName(u"TIP")->AsString() != u"Mese") form.Query1.Next();
  // Set before the double-click because the chart is modal: the checks run while it is shown, and
  // closing it at their end lets the double-click return.
  windows->harness.OnModal([](TForm& shown) {
    auto& chart = dynamic_cast<TForm84&>(shown);
    EXPECT_EQ(chart.Label1.Caption(), u"Típus:");
    EXPECT_EQ(chart.Label4.Caption(), u"Mese");
    EXPECT_EQ(chart.Label5.Caption(), u"1");
    // The share in percent: 1 book of 4 is 25.
    EXPECT_EQ(chart.Label6.Caption(), u"25");
    EXPECT_EQ(chart.v_all_elof, 4);
    // 100 + 300 from the two "Vers" books with amounts; the third adds nothing.
    EXPECT_EQ(chart.v_all_bar, 400);
    EXPECT_EQ(chart.v_bar, 0);
    EXPECT_EQ(chart.v_t_ert, u"Típus szerinti megoszlás /Érték/");
    chart.Close();
  });
  FormHarness::DoubleClick(form, u"DBGrid1");
  // An empty message list shows that the call was not refused.
  EXPECT_TRUE(windows->harness.Messages().empty());
}

TEST_F(GroupedListFixture, AFolderDistributionIsALinkedFileCallerWithAWholeFolderName) {
  // Sixty characters in total, to show that a long folder name reaches the chart uncut.
  const std::u16string folder = u"/" + std::u16string(59, u'm');
  Open({{u"K_All",
         {Row{{u"CIM", u"A"}, {u"FHELY", folder}, {u"FSIZE", std::int64_t{3} << 30}},
          Row{{u"CIM", u"A"}, {u"FHELY", folder}, {u"FSIZE", std::int64_t{2} << 30}},
          Row{{u"CIM", u"B"}, {u"FHELY", u"/x"}, {u"FSIZE", std::int64_t{1} << 30}}}}});
  // The first folder holds 3 + 2 = 5 GiB, more than 32 bits can express, and the second 1 GiB, so
  // the whole is 6 GiB.
  TGroupedListForm& form = Show(u"TForm116");
  while (form.Query1.FieldByName(u"FHELY")->AsString() != folder) form.Query1.Next();
  // 5 GiB in one folder, counted without wrapping.
  EXPECT_EQ(form.Totals()[1], std::int64_t{6} << 30);
  windows->harness.OnModal([&](TForm& shown) {
    auto& chart = dynamic_cast<TForm84&>(shown);
    EXPECT_EQ(chart.Label4.Caption(), folder);
    EXPECT_EQ(chart.v_bar, std::int64_t{5} << 30);
    EXPECT_EQ(chart.v_t_bar, u"File helye szerinti megoszlás /File méret/");
    EXPECT_EQ(chart.Button2.Caption(), u"File méret");
    // Linked files have one amount, so the button for a further sum is disabled.
    EXPECT_FALSE(chart.Button3.Enabled());
    // Switches the chart from record counts to file sizes; the share checked next is that of the
    // sizes.
    FormHarness::Click(chart, u"Button2");
    EXPECT_EQ(chart.Label13.Caption(), u"83");  // 5 of 6 GiB
    chart.Close();
  });
  FormHarness::DoubleClick(form, u"DBGrid1");
  // After the chart closes, its button must carry the book caption again, so a call for files
  // leaves no text behind for the next caller.
  EXPECT_EQ(PieChartWindow().Button2.Caption(), u"Besz.-i Ár");
}

// The only book has an empty type, so the group exists in the result but "TIP <> ''" removes it.
TEST_F(GroupedListFixture, NoRowsShowZeroAndADoubleClickIsRefused) {
  Open({{u"K_data", {Row{{u"CIM", u"A"}, {u"TIP", u""}}}}});
  TGroupedListForm& form = Show(u"TForm83");
  EXPECT_EQ(form.Label2.Caption(), u"0");
  // The answer is queued first because the message box appears during the double-click and needs a
  // reply before it returns.
  windows->harness.AnswerMessage(IDOK);
  FormHarness::DoubleClick(form, u"DBGrid1");
  ASSERT_EQ(windows->harness.Messages().size(), 1u);
  EXPECT_EQ(windows->harness.Messages()[0].text, u"Az eljárás nem hajtható végre !!!");
  EXPECT_EQ(windows->harness.Messages()[0].caption, u"Egészhez viszonyítás:");
}

TEST_F(GroupedListFixture, ReopeningShowsANewBook) {
  Open({{u"K_data", {Row{{u"CIM", u"A"}, {u"NYELV", u"magyar"}}}}});
  TGroupedListForm& form = Show(u"TForm87");
  EXPECT_EQ(form.Label2.Caption(), u"1");
  // Closing the window closes its query, so the next showing has to run the statement again to
  // find the new book.
  form.Close();
  TQdbTable& books = windows->catalogue.module->tbl_K_data;
  books.Append();
  books.FieldByName(u"CIM")->SetAsString(u"B");
  books.FieldByName(u"NYELV")->SetAsString(u"angol");
  books.Post();
  Show(u"TForm87");
  // Read through the reference from the first Show, so this also relies on the second Show giving
  // back the same form.
  EXPECT_EQ(form.Label2.Caption(), u"2");
}

// Each folder occurs once and each type twice, which gives 10001 rows passing "> 0" in one window
// and 10001 passing "> 1" in the other.
TEST_F(GroupedListFixture, TenThousandAndOneFilteredRowsAreCountedOneByOne) {
  std::vector<Row> files, types;
  for (int i = 0; i < 10001; ++i) {
    files.push_back(Row{{u"CIM", u"A"}, {u"FHELY", u"/f/" + Decimal(i)}, {u"FSIZE", std::int64_t{1}}});
    types.push_back(Row{{u"TIP", u"T" + Decimal(i)}});
    types.push_back(Row{{u"TIP", u"T" + Decimal(i)}});
  }
  // One extra record per table that the filter must drop: an empty folder here and a type stored
  // once below. Counting unfiltered groups would give 10002.
  files.push_back(Row{{u"CIM", u"A"}, {u"FHELY", u""}});
  types.push_back(Row{{u"TIP", u"egyszeri"}});
  Open({{u"K_All", files}, {u"T_torzs", types}});
  EXPECT_EQ(Show(u"TForm116").Label2.Caption(), u"10001");
  EXPECT_EQ(Show(u"TForm77").Label2.Caption(), u"10001");
}

struct DuplicateCase {
  const char* name;
  // Also decides which table the rows are seeded into.
  const char16_t* className;
  std::vector<Row> rows;
  Rows expected;  // sorted grid rows
};

class DuplicateTest : public GroupedListFixture, public ::testing::WithParamInterface<DuplicateCase> {};

TEST_P(DuplicateTest, ListsTheNamesStoredMoreThanOnce) {
  // Making one side a string view compares the characters; two plain char16_t pointers would be
  // compared by address.
  const std::u16string table = GetParam().className == std::u16string_view(u"TForm77") ? u"T_torzs" : u"K_torzs";
  Open({{table, GetParam().rows}});
  TGroupedListForm& form = Show(GetParam().className);
  // A row has two cells for TForm77 (name, count) and three for TForm78 (category, type, count).
  EXPECT_EQ(GridRows(form.DBGrid1), GetParam().expected);
  EXPECT_EQ(form.Label2.Caption(), Decimal(static_cast<std::int64_t>(GetParam().expected.size())));
}

// "Kiss" and "KISS" fall into one group with a count of 2 and pass "> 1", while "Nagy" is stored
// once and drops out.
TEST_F(GroupedListFixture, LetterCaseVariantsAreOneNameUnderTheEnginesCollation) {
  Open({{u"T_torzs", {Row{{u"TIP", u"Kiss"}}, Row{{u"TIP", u"KISS"}}, Row{{u"TIP", u"Nagy"}}}}});
  TGroupedListForm& form = Show(u"TForm77");
  ASSERT_EQ(form.DBGrid1.RowCount(), 1);
  // The group shows one of its spellings.
  EXPECT_TRUE(form.DBGrid1.CellText(0, 0) == u"Kiss" || form.DBGrid1.CellText(0, 0) == u"KISS");
  EXPECT_EQ(form.DBGrid1.CellText(0, 1), u"2");
}

Row Type(const char16_t* name) { return Row{{u"TIP", name}}; }
Row Category(const char16_t* name, const char16_t* type) { return Row{{u"KAT", name}, {u"THOZ", type}}; }

// In EmptyNamesFormNoRow the two empty names do reach a count of 2 and are dropped by "<> ''",
// while the two rows without a name count 0. In CategoryUnderTwoTypes the statement groups by
// category and type together, so "Líra" makes two groups of 1 and neither is a duplicate.
INSTANTIATE_TEST_SUITE_P(
    Cases, DuplicateTest,
    ::testing::Values(
        DuplicateCase{"TwiceAndOnce", u"TForm77", {Type(u"Vers"), Type(u"Vers"), Type(u"Mese")}, {{u"Vers", u"2"}}},
        DuplicateCase{"ThreeTimes", u"TForm77", {Type(u"Vers"), Type(u"Vers"), Type(u"Vers")}, {{u"Vers", u"3"}}},
        DuplicateCase{"EmptyNamesFormNoRow", u"TForm77", {Type(u""), Type(u""), Row{}, Row{}}, {}},
        DuplicateCase{"NothingRepeated", u"TForm77", {Type(u"Vers"), Type(u"Mese")}, {}},
        DuplicateCase{"CategoryTwiceUnderOneType", u"TForm78",
                      {Category(u"Líra", u"Vers"), Category(u"Líra", u"Vers"), Category(u"Epika", u"Vers")},
                      {{u"Líra", u"Vers", u"2"}}},
        DuplicateCase{"CategoryUnderTwoTypes", u"TForm78", {Category(u"Líra", u"Vers"), Category(u"Líra", u"Mese")},
                      {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

struct PieHandOff {
  const char16_t* className;
  const char16_t* kindCaption;  // Form84's Label1
  const char16_t* sliceLabel;   // v_dcsz
  // Made of the entry's distribution text and the heading of its first sum, so it checks both:
  // "Diszk neve" and "File méret" give "Diszk neve szerinti megoszlás /File méret/".
  const char16_t* secondTitle;  // v_t_bar
  TPieCaller caller;
};

// Covers the fourteen distributions. The texts are written out instead of read from
// GroupedListMembers(), so a wrong text in an entry shows up as a difference.
const PieHandOff kHandOffs[] = {
    {u"TForm83", u"Típus:", u"Típus", u"Típus szerinti megoszlás /Besz.-i Ár/", TPieCaller::BookLike},
    {u"TForm85", u"Szerző:", u"Szerző", u"Szerző szerinti megoszlás /Besz.-i Ár/", TPieCaller::BookLike},
    {u"TForm86", u"Kiadás éve:", u"Kiadás éve", u"Kiadás éve szerinti megoszlás /Besz.-i Ár/", TPieCaller::BookLike},
    {u"TForm87", u"Nyelv:", u"Nyelv", u"Nyelv szerinti megoszlás /Besz.-i Ár/", TPieCaller::BookLike},
    {u"TForm119", u"Megjegyzés típus:", u"Megjegyzés típus", u"Megjegyzés szerinti megoszlás /Besz.-i Ár/",
     TPieCaller::BookLike},
    {u"TForm88", u"Kiadó:", u"Kiadó", u"Kiadó szerinti megoszlás /Besz.-i Ár/", TPieCaller::BookLike},
    {u"TForm90", u"Megtalálható:", u"Megtalálható", u"Megtalálhatóság szerinti megoszlás /Besz.-i Ár/",
     TPieCaller::BookLike},
    {u"TForm89", u"File típus:", u"F. típus", u"File típus szerinti megoszlás /File méret/", TPieCaller::LinkedFile},
    {u"TForm116", u"File helye:", u"F. hely", u"File helye szerinti megoszlás /File méret/", TPieCaller::LinkedFile},
    {u"TForm117", u"Diszk neve:", u"D. név", u"Diszk neve szerinti megoszlás /File méret/", TPieCaller::LinkedFile},
    {u"TForm118", u"Indító:", u"Indító", u"Indító jelleg szerinti megoszlás /File méret/", TPieCaller::LinkedFile},
    {u"TForm184", u"Szállító:", u"Szállító", u"Szállító szerinti megoszlás /Nettó összesen/", TPieCaller::Invoice},
    {u"TForm185", u"Fizetés módja:", u"Fiz. mód.", u"Fizetés módja szerinti megoszlás /Nettó összesen/",
     TPieCaller::Invoice},
    {u"TForm186", u"Kereskedő azonosító:", u"Keresk. az.",
     u"Kereskedő azonosító szerinti megoszlás /Nettó összesen/", TPieCaller::Invoice},
};

TEST_F(DistributionTest, EveryMemberHandsItsFirstRowToThePieChartAsItsKindOfCaller) {
  for (const PieHandOff& expected : kHandOffs) {
    SCOPED_TRACE(Utf16ToUtf8(expected.className));
    TGroupedListForm& form = Show(expected.className);
    // Read before the double-click, from the row the window stands on after opening. The chart
    // must show this same group and count.
    const std::u16string group = form.DBGrid1.CellText(form.DBGrid1.CurrentRow(), 0);
    const std::u16string count = form.DBGrid1.CellText(form.DBGrid1.CurrentRow(), 1);
    windows.harness.OnModal([&](TForm& shown) {
      auto& pie = dynamic_cast<TForm84&>(shown);
      EXPECT_EQ(pie.Label1.Caption(), expected.kindCaption);
      EXPECT_EQ(pie.v_dcsz, expected.sliceLabel);
      EXPECT_EQ(pie.Label4.Caption(), group);
      EXPECT_EQ(pie.Label5.Caption(), count);
      EXPECT_EQ(pie.v_all_elof, form.Totals()[0]);
      EXPECT_EQ(pie.v_all_bar, form.Totals()[1]);
      EXPECT_EQ(pie.v_t_bar, expected.secondTitle);
      EXPECT_EQ(pie.v_szamla, expected.caller == TPieCaller::Invoice);
      // Books and invoices have three sums and keep the third button; linked files have one and
      // lose it.
      EXPECT_EQ(pie.Button3.Enabled(), expected.caller != TPieCaller::LinkedFile);
      pie.Close();
    });
    FormHarness::DoubleClick(form, u"DBGrid1");
    // Closes this window and its query before the next member is shown.
    form.Close();
  }
}

}  // namespace
