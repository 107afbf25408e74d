/*
 * Drives the category range forms the way a user does: bounds go into the mask edits, "Elkészít"
 * is pressed, and the rows left in Stat_tmp are compared with totals that the seed works out by
 * itself. The handler for the result window or the message box is registered before the press,
 * because both open while the press is still running. Refused input must leave the earlier rows in
 * place. The last fixture fills its own catalogue folder, so that a total beyond 32 bits meets
 * first the current work table and then one with 32-bit columns.
 */
#include "app/statistics/RangeForm.h"

#include <gtest/gtest.h>

#include "app/statistics/StatText.h"
#include "platform/rtl/Unicode.h"
#include "testing/StatisticsWindows.h"

namespace {

using testing_support::FormHarness;
using testing_support::StatisticsSeed;
using testing_support::StatisticsWindows;
using Rows = std::vector<std::vector<std::u16string>>;

// Built at the first call and then shared by the tests of this process, so a test that changed it
// would change the expected rows of the tests after it.
StatisticsSeed& Seed() {
  static StatisticsSeed seed = [] {
    StatisticsSeed s(2025);
    s.Generate(120, 2, 80);
    return s;
  }();
  return seed;
}

// The sums each family adds up, in the order of BAR, AR, ERT.
std::vector<std::u16string> Sums(const TRangeFormMember& member) {
  // The order must match BAR, AR, ERT, as Expected() appends the sums straight after the count. A
  // table that is neither of these two gets the single sum of the linked files.
  if (member.table == u"K_data") return {u"BAR", u"AR", u"ERT"};
  if (member.table == u"Szamla") return {u"SUMNETT", u"SUMAFA", u"SUMBR"};
  return {u"FSIZE"};
}

std::u16string Decimal(std::int64_t n) { return Utf8ToUtf16(std::to_string(n)); }

class RangeFormTest : public ::testing::Test {
protected:
  // The test framework makes a new fixture object for each test, so each test starts with windows
  // of its own over the shared seed.
  RangeFormTest() : windows(Seed()) {}

  TCategoryRangeForm& Open(std::u16string_view className) {
    auto& form = windows.Form<TCategoryRangeForm>(className);
    FormHarness::Activate(form);
    return form;
  }
  // Types the bounds (10 texts, "" leaves an edit untouched; a text with blanks or points is
  // set whole, as the mask shows it) and presses "Elkészít".
  void Make(TCategoryRangeForm& form, const std::vector<std::u16string>& bounds) {
    // Index 0 is MaskEdit1, so an even index is a lower bound and the odd one after it its upper:
    // index 2 is MaskEdit3, the lower bound of range 2. A list shorter than ten leaves the
    // remaining edits alone.
    for (std::size_t i = 0; i < bounds.size(); ++i) {
      const std::u16string name = u"MaskEdit" + Decimal(static_cast<int>(i) + 1);
      // Plain digits go through the keyboard and the mask adds the points, so 20100101 ends up as
      // 2010.01.01. A text such as "    .05.  " already has the mask's shape and is set directly.
      if (bounds[i].find_first_of(u". ") != std::u16string::npos)
        FormHarness::Find<TMaskEdit>(form, name).SetText(bounds[i]);
      else if (!bounds[i].empty())
        FormHarness::Type(form, name, bounds[i]);
    }
    // The member decides which button runs the statistics; the other one is "Befejezés".
    FormHarness::Click(form, form.Member().makeIsBitBtn1 ? u"BitBtn1" : u"BitBtn2");
  }
  // The rows the oracle expects for filled ranges (lower, upper as typed and as trimmed).
  Rows Expected(const TRangeFormMember& member, const std::vector<std::pair<std::u16string, std::u16string>>& ranges) {
    Rows rows;
    const std::vector<std::u16string> sums = Sums(member);
    for (const auto& [lower, upper] : ranges) {
      // The member's statement writes K_all while the seed is asked for K_All, hence the
      // replacement. Date members are flagged, since their bounds compare as texts and those of
      // the amount forms as numbers.
      const auto totals =
          Seed().Range(member.table == u"K_all" ? u"K_All" : member.table, member.column, lower, upper,
                       member.kind == TRangeKind::Date, sums);
      // The range text keeps the bounds as typed, so a leading zero stays: "0100 - 500".
      std::vector<std::u16string> row{lower + u" - " + upper, Decimal(totals.count)};
      // With a single sum the row has three cells; the padding below brings it to the five that
      // StatRows() returns, with AR and ERT empty.
      for (std::int64_t sum : totals.sums) row.push_back(Decimal(sum));
      while (row.size() < 5) row.push_back(u"");
      rows.push_back(std::move(row));
    }
    return rows;
  }
  // Answers the result window: checks its caption and count, then closes it.
  void ExpectResult(const TRangeFormMember& member, const Rows& expected) {
    // The handler runs later, when Make() presses the button, so the rows are copied into it. Call
    // this before Make().
    windows.harness.OnModal([&, expected](TForm& form) {
      std::int64_t count = 0;
      // The window's count adds up the rows, so a record lying in two overlapping ranges counts
      // twice.
      for (const auto& row : expected) count += std::stoll(Utf16ToUtf8(row[1]));
      EXPECT_EQ(FormHarness::Find<TLabel>(form, u"Label2").Caption(), Decimal(count));
      EXPECT_EQ(form.ClassName(), member.resultClass);
      FormHarness::Click(form, u"BitBtn1");
    });
  }

  StatisticsWindows windows;
};

TEST_F(RangeFormTest, EveryMemberWritesTheOraclesRowsInRangeOrderAndShowsItsResultWindow) {
  for (const TRangeFormMember& member : RangeFormMembers()) {
    SCOPED_TRACE(Utf16ToUtf8(std::u16string(member.className)));
    TCategoryRangeForm& form = Open(member.className);
    const bool date = member.kind == TRangeKind::Date;
    // Ranges 1, 3 (overlapping 1), 4 (no record) and 5 (lower = upper); range 2 empty.
    const std::vector<std::u16string> typed =
        date ? std::vector<std::u16string>{u"20100101", u"20110630", u"", u"", u"20110101", u"20121231",
                                           u"19000101", u"19001231", u"20100315", u"20100315"}
             : std::vector<std::u16string>{u"0100", u"500", u"", u"", u"300", u"4000", u"9999990", u"9999999",
                                           u"0", u"0"};
    // Four pairs for five ranges: the empty range 2 must leave no row and no gap between its
    // neighbours.
    const Rows expected = Expected(
        member, date ? std::vector<std::pair<std::u16string, std::u16string>>{{u"2010.01.01", u"2011.06.30"},
                                                                             {u"2011.01.01", u"2012.12.31"},
                                                                             {u"1900.01.01", u"1900.12.31"},
                                                                             {u"2010.03.15", u"2010.03.15"}}
                     : std::vector<std::pair<std::u16string, std::u16string>>{
                           {u"0100", u"500"}, {u"300", u"4000"}, {u"9999990", u"9999999"}, {u"0", u"0"}});
    // Without this check a run that found nothing could agree with an oracle full of zeros.
    ASSERT_NE(expected[0][1], u"0");  // the generated rows fill the first range
    ExpectResult(member, expected);
    Make(form, typed);
    EXPECT_EQ(windows.StatRows(), expected);
    EXPECT_TRUE(windows.harness.Messages().empty());
    form.Close();
  }
}

}  // namespace

namespace {

struct RefusedCase {
  // Becomes the suffix of the test's name, so it must be unique and made of letters, digits or
  // underscores.
  const char* name;
  const char16_t* className;
  std::vector<std::u16string> typed;  // MaskEdit1 ... as typed, "" untouched
  const char16_t* message;            // shown with the caption "Hiba:"
};

// Takes the helpers and windows from RangeFormTest and adds the case as a parameter, so each case
// runs as a separate test.
class RangeFormRefusalTest : public RangeFormTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RangeFormRefusalTest, ShowsTheFirstFailingChecksMessageAndKeepsThePreviousRows) {
  // A row written directly into the work table stands for an earlier run; it must still be there
  // after the refusal.
  TQdbTable& stat = windows.catalogue.module->tbl_Stat_tmp;
  stat.Insert();
  stat.FieldByName(u"SZOV")->SetAsString(u"korábbi");
  stat.FieldByName(u"TAR")->SetAsInteger(7);
  stat.Post();
  const Rows before = windows.StatRows();

  TCategoryRangeForm& form = Open(GetParam().className);
  // The answer is queued first, because the box opens during the press in Make().
  windows.harness.AnswerMessage(IDOK);
  Make(form, GetParam().typed);
  ASSERT_EQ(windows.harness.Messages().size(), 1u);
  const bool errorBox = windows.harness.Messages()[0].caption != u"Hiba:";
  EXPECT_EQ(windows.harness.Messages()[0].text, GetParam().message);
  // Ties the caption to the kind of refusal: the failed number conversion comes under another
  // caption, every other case under "Hiba:".
  EXPECT_EQ(errorBox, std::u16string(GetParam().message).find(u"valid integer") != std::u16string::npos);
  EXPECT_EQ(windows.StatRows(), before);
  // The AllEmpty case has no texts, so typed[0] may be read only behind this condition.
  if (!GetParam().typed.empty()) {  // the bounds stay as typed
    EXPECT_EQ(form.MaskEdit1.Text().substr(0, GetParam().typed[0].size()).empty(), GetParam().typed[0].empty());
  }
}

// Ranges are checked one after the other: with range 2 reversed and range 4 half filled, the
// message is the one about order. The pair 1000 and 900 shows the number comparison, since as
// texts "1000" sorts before "900" and would pass. "    .05.  " trims to the four characters
// ".05.", which count as empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, RangeFormRefusalTest,
    ::testing::Values(
        RefusedCase{"AllEmpty", u"TForm94", {}, u"Nincs megadva dátum kategória !!!"},
        RefusedCase{"MonthOnlyBoundsAreEmpty", u"TForm94", {u"    .05.  ", u"    .06.  "}, u"Nincs megadva dátum kategória !!!"},
        RefusedCase{"SecondRangeHalfFilled",
                    u"TForm94",
                    {u"20100101", u"20101231", u"20110101"},
                    u"A dátum kategória alsó és felső értékét is meg kell adni !!!"},
        RefusedCase{"UpperOnly", u"TForm110", {u"", u"500"},
                    u"A beszerzési árkategória alsó és felső öszzegét is meg kell adni !!!"},
        RefusedCase{"ReversedDatesBeforeAHalfRange",
                    u"TForm94",
                    {u"20100101", u"20101231", u"20121231", u"20120101", u"", u"", u"20130101"},
                    u"A dátum kategória alsó értéke nem lehet nagyobb mint a felső érték !!!"},
        RefusedCase{"ReversedAmountsAsNumbers", u"TForm91", {u"500", u"100"},
                    u"Az árkategória alsó összege nem lehet nagyobb mint a felső öszzeg !!!"},
        RefusedCase{"ReversedInvoiceAmounts", u"TForm193", {u"1000", u"900"},
                    u"Az összeg kategória alsó értéke nem lehet nagyobb mint a felső érték !!!"},
        RefusedCase{"NoneOnFileSizes", u"TForm21", {}, u"Nincs megadva kategória !!!"},
        RefusedCase{"BlankInsideAnAmount", u"TForm21", {u"12 34", u"500"}, u"A megadott érték nem értelmezhető.\n'12 34' is not a valid integer value."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RangeFormTest, AmountsCompareAsNumbersAndAYearOnlyDateIsAFilledBound) {
  // "900" - "1000" is in order as numbers (as texts it would not be).
  TCategoryRangeForm& invoices = Open(u"TForm193");
  const Rows amounts = Expected(invoices.Member(), {{u"900", u"1000"}});
  ExpectResult(invoices.Member(), amounts);
  Make(invoices, {u"900", u"1000"});
  EXPECT_EQ(windows.StatRows(), amounts);
  invoices.Close();

  // A year alone trims to "2011.  ." and is compared as that text.
  TCategoryRangeForm& books = Open(u"TForm94");
  // The trimmed text has eight characters, so it counts as filled. A blank sorts before a digit,
  // so "2011.  ." lies below "2011.01.01" and the range takes in the whole of 2011.
  const Rows dates = Expected(books.Member(), {{u"2011.  .", u"2012.06.30"}});
  ASSERT_NE(dates[0][1], u"0");
  ExpectResult(books.Member(), dates);
  Make(books, {u"2011", u"20120630"});
  EXPECT_EQ(windows.StatRows(), dates);
}

TEST_F(RangeFormTest, ARerunReplacesTheRowsAndShowingAgainEmptiesTheBounds) {
  TCategoryRangeForm& form = Open(u"TForm110");
  ExpectResult(form.Member(), Expected(form.Member(), {{u"1", u"200"}, {u"0", u"5000"}}));
  Make(form, {u"1", u"200", u"0", u"5000"});
  ASSERT_EQ(windows.StatRows().size(), 2u);
  // The bounds stay in the edits after a run; left there, ranges 1 and 2 would be computed again
  // beside range 3.
  for (int i = 0; i < 4; ++i) FormHarness::Find<TMaskEdit>(form, u"MaskEdit" + Decimal(i + 1)).SetText(u"");
  const Rows second = Expected(form.Member(), {{u"300", u"300"}});
  ExpectResult(form.Member(), second);
  Make(form, {u"", u"", u"", u"", u"300", u"300"});
  EXPECT_EQ(windows.StatRows(), second);
  form.Close();
  // The second showing must clear the edits; MaskEdit5 still held 300 when the form was closed.
  FormHarness::Activate(form);
  EXPECT_EQ(TrimText(form.MaskEdit5.Text()), u"");
}

TEST_F(RangeFormTest, EnterMovesThroughTheBoundsAndWrapsFromTheLastToBefejezes) {
  TCategoryRangeForm& form = Open(u"TForm187");
  FormHarness::Focus(form, u"MaskEdit9");
  FormHarness::PressEnter(form);
  EXPECT_EQ(FormHarness::FocusedName(form), u"MaskEdit10");
  FormHarness::PressEnter(form);
  // For this member BitBtn1 is the finishing button, which the caption below confirms.
  EXPECT_EQ(FormHarness::FocusedName(form), u"BitBtn1");
  EXPECT_EQ(form.BitBtn1.Caption(), u"Befejezés");
}

}  // namespace

namespace {

// Stands apart from RangeFormTest because its windows are opened over files it seeds itself, not
// over the shared generated records.
class RangeFormSizeTest : public ::testing::Test {
protected:
  // Six files of 900,000,000 bytes (under the largest nine-digit bound) in one folder: 5.4 GB.
  static void BigFiles(testing_support::CatalogueFolder& folder) {
    // Each size fits 32 bits, but the sum, 5,400,000,000, is above 2,147,483,647. The sizes are
    // equal, so the statement yields one group with a count of 6.
    std::vector<testing_support::CatalogueFolder::Row> rows;
    for (int i = 0; i < 6; ++i)
      rows.push_back({{u"CIM", u"Nagy"}, {u"FHELY", u"/nagy"}, {u"FSIZE", std::int64_t{900000000}}});
    folder.Seed(u"K_All", rows);
  }
  static void Make(StatisticsWindows& windows) {
    auto& form = windows.Form<TCategoryRangeForm>(u"TForm21");
    FormHarness::Activate(form);
    FormHarness::Type(form, u"MaskEdit1", u"0");
    FormHarness::Type(form, u"MaskEdit2", u"999999999");
    FormHarness::Click(form, u"BitBtn2");
  }
};

TEST_F(RangeFormSizeTest, SizesBeyondThirtyTwoBitsAddUpInTheRowAndTheResultWindow) {
  StatisticsWindows windows(StatisticsSeed(1), BigFiles);
  windows.harness.OnModal([](TForm& result) {
    EXPECT_EQ(FormHarness::Find<TLabel>(result, u"Label2").Caption(), u"6");
    FormHarness::Click(result, u"BitBtn1");
  });
  Make(windows);
  EXPECT_EQ(windows.StatRows(), (Rows{{u"0 - 999999999", u"6", u"5400000000", u"", u""}}));
}

TEST_F(RangeFormSizeTest, AWorkTableWithThirtyTwoBitColumnsRefusesATotalItCannotHoldAndKeepsItsRows) {
  StatisticsWindows windows(StatisticsSeed(1), [](testing_support::CatalogueFolder& folder) {
    BigFiles(folder);
    // The work table as an older catalogue made it, with 32-bit counts and sums.
    TQdbDatabase database(nullptr);
    database.SetDatabaseName(u"Older");
    database.SetLocation(folder.path16());
    database.SetConnected(true);
    QdbQuery::TQdbQuery sql(nullptr);
    // The query finds the connection above by this name, so both must use the same one.
    sql.SetDatabaseName(u"Older");
    for (const char16_t* text :
         {u"DROP TABLE Stat_tmp", u"CREATE TABLE Stat_tmp (SZOV VARCHAR(40), TAR INTEGER, BAR INTEGER, "
                                  u"AR INTEGER, ERT INTEGER, SZ INTEGER)",
          u"CREATE INDEX SZ ON Stat_tmp (SZ)"}) {
      // One query object runs all three statements, so the previous text has to go before the next
      // is added.
      sql.SQL().Clear();
      sql.SQL().Add(text);
      sql.ExecSQL();
    }
    folder.Seed(u"Stat_tmp", {{{u"SZOV", u"korábbi"}, {u"TAR", 1}}});
  });
  windows.harness.AnswerMessage(IDOK);
  Make(windows);
  ASSERT_EQ(windows.harness.Messages().size(), 1u);
  // The message has to name the total that did not fit.
  EXPECT_NE(windows.harness.Messages()[0].text.find(u"5400000000"), std::u16string::npos);
  EXPECT_EQ(windows.StatRows(), (Rows{{u"korábbi", u"1", u"", u"", u""}}));
  // The refusal must leave the table open, as the windows go on using it.
  EXPECT_TRUE(windows.catalogue.module->tbl_Stat_tmp.Active());
}

}  // namespace
