/*
 * Fills the work table Stat_tmp by hand, shows result windows over it and checks what they display
 * and what they pass to the bar and pie chart windows. Rows must run before Show, because the
 * totals are computed when a window is shown. The handler for a modal window or message is set
 * before the click that opens it, as the click returns only once that window has closed.
 */
#include "app/statistics/ResultForm.h"

#include <gtest/gtest.h>

#include "app/statistics/Form84.h"
#include "app/statistics/Form93.h"
#include "app/statistics/RangeChart.h"
#include "app/statistics/StatisticsForms.h"
#include "platform/rtl/Unicode.h"
#include "testing/StatisticsWindows.h"

namespace {

using testing_support::FormHarness;
using testing_support::StatisticsSeed;
using testing_support::StatisticsWindows;

class ResultFormTest : public ::testing::Test {
protected:
  ResultFormTest() : windows(StatisticsSeed(1)) {}

  // Work table rows as a range run writes them: SZOV, TAR, BAR, AR, ERT (ERT absent when 0
  // is given as -1, as the linked-file forms leave AR and ERT).
  void Rows(const std::vector<std::array<std::int64_t, 4>>& rows) {
    TQdbTable& table = windows.catalogue.module->tbl_Stat_tmp;
    int n = 0;
    for (const auto& row : rows) {
      table.Append();
      // Names count from 1 in each call, so the first row is "tartomány 1", the text the pie chart
      // is later expected to show.
      table.FieldByName(u"SZOV")->SetAsString(u"tartomány " + Utf8ToUtf16(std::to_string(++n)));
      const char16_t* fields[] = {u"TAR", u"BAR", u"AR", u"ERT"};
      // Only negative entries leave their field unset; a 0 is really stored, which the zero-total
      // test relies on.
      for (int i = 0; i < 4; ++i)
        if (row[static_cast<size_t>(i)] >= 0) table.FieldByName(fields[i])->SetAsLargeInt(row[static_cast<size_t>(i)]);
      table.Post();
    }
  }
  TRangeResultForm& Show(std::u16string_view className) {
    auto& form = windows.Form<TRangeResultForm>(className);
    FormHarness::Activate(form);
    return form;
  }

  StatisticsWindows windows;
};

TEST_F(ResultFormTest, EveryChartedMemberDrawsItsBarsAndHandsItsRowToThePieChart) {
  // Count total 1 + 7 = 8 and ERT total 1000 + 7000 = 8000, the figures expected below.
  Rows({{1, 100, 10, 1000}, {7, 700, 70, 7000}});
  for (const TResultFormMember& member : ResultFormMembers()) {
    // Linked-file windows keep Button1 hidden, so there is no chart to open from them.
    if (member.kind == TResultKind::LinkedFile) continue;
    SCOPED_TRACE(Utf16ToUtf8(std::u16string(member.className)));
    const bool invoice = member.kind == TResultKind::Invoice;
    TRangeResultForm& form = Show(member.className);
    EXPECT_EQ(form.Caption(), member.caption);
    EXPECT_EQ(form.Label2.Caption(), u"8");

    windows.harness.OnModal([&](TForm& shown) {
      auto& chart = dynamic_cast<TForm93&>(shown);
      EXPECT_EQ(chart.Caption(), member.barCaption);
      EXPECT_EQ(chart.Chart1.Title().Text()[0], RangeChartTitle(*FindRangeChartCaption(member.barCaption), 1));
      ASSERT_EQ(chart.Series1.Count(), 2);
      EXPECT_EQ(chart.Series1.YValue(1), 7);
      EXPECT_EQ(chart.Series1.XLabel(0).substr(0, 2), u"1.");
      EXPECT_FALSE(chart.Button1.Enabled());
      EXPECT_EQ(chart.Button3.Caption(), invoice ? u"Nettó összesen" : u"Besz.-i Ár");
      EXPECT_EQ(chart.Button3.Hint(), invoice ? u"Nettó végösszeg szerint !" : u"Besz.-i ár szerint !");
      chart.Close();
    });
    FormHarness::Click(form, u"Button1");
    // All members share one bar chart window. After an invoice member has used it, the book
    // wording must be back, or the next book member would open with invoice texts.
    EXPECT_EQ(BarChartWindow().Button3.Caption(), u"Besz.-i Ár");
    EXPECT_EQ(BarChartWindow().Button3.Hint(), u"Besz.-i ár szerint !");
    EXPECT_EQ(BarChartWindow().Button2.Caption(), u"Ár");
    EXPECT_EQ(windows.catalogue.module->tbl_Stat_tmp.FieldByName(u"TAR")->AsString(), u"7");  // the last row

    // The bar chart left the table on its last row and the pie chart takes the current one;
    // without this step it would show 7 of 8 instead of 1 of 8.
    windows.catalogue.module->tbl_Stat_tmp.First();
    windows.harness.OnModal([&](TForm& shown) {
      auto& pie = dynamic_cast<TForm84&>(shown);
      EXPECT_EQ(pie.Label1.Caption(), member.pieGroup);
      EXPECT_EQ(pie.v_dcsz, member.sliceLabel);
      EXPECT_EQ(pie.Label4.Caption(), u"tartomány 1");
      // 1 * 100 / 8 is 12.5, expected as the whole number 12.
      EXPECT_EQ(pie.Label6.Caption(), u"12");  // 1 of 8
      EXPECT_EQ(pie.v_all_ert, 8000);
      EXPECT_EQ(pie.v_szamla, invoice);
      EXPECT_EQ(pie.Button2.Caption(), invoice ? u"Nettó összesen" : u"Besz.-i Ár");
      EXPECT_EQ(pie.v_t_elof, std::u16string(member.pieTitle) + u" szerinti megoszlás /Előfordulás/");
      pie.Close();
    });
    FormHarness::DoubleClick(form, u"DBGrid1");
    // The pie window is shared as well, so its invoice flag has to be cleared once it closes.
    EXPECT_FALSE(PieChartWindow().v_szamla);
    EXPECT_EQ(PieChartWindow().Button4.Caption(), u"Érték");
    form.Close();
  }
}

TEST_F(ResultFormTest, ACountTotalOfZeroRefusesThePieChart) {
  // One row with count 0 makes the whole 0, and a share of it would mean dividing by zero.
  Rows({{0, -1, -1, -1}});
  TRangeResultForm& form = Show(u"TForm188");
  EXPECT_EQ(form.Label2.Caption(), u"0");
  windows.harness.AnswerMessage(IDOK);
  FormHarness::DoubleClick(form, u"DBGrid1");
  ASSERT_EQ(windows.harness.Messages().size(), 1u);
  EXPECT_EQ(windows.harness.Messages()[0].text, u"Az eljárás nem hajtható végre !!!");
}

TEST_F(ResultFormTest, FileResultWindowsTotalTheCountAndEndOnTheLastRow) {
  // The sizes, 3221225472 and 2147483648, both exceed the signed 32-bit maximum of 2147483647; the
  // 64-bit operand keeps the shift itself from overflowing.
  Rows({{2, std::int64_t{3} << 30, -1, -1}, {3, std::int64_t{2} << 30, -1, -1}});
  for (const char16_t* name : {u"TForm20", u"TForm22"}) {
    TRangeResultForm& form = Show(name);
    EXPECT_EQ(form.Label2.Caption(), u"5");
    EXPECT_FALSE(form.Button1.Visible());
    EXPECT_EQ(form.DBGrid1.Titles()[2], u"File méret");
    EXPECT_EQ(form.DBGrid1.CellText(0, 2), u"3221225472");
    EXPECT_EQ(windows.catalogue.module->tbl_Stat_tmp.FieldByName(u"TAR")->AsString(), u"3");
    form.Close();
  }
}

}  // namespace
