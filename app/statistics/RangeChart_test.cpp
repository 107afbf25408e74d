/*
 * Checks the caption table, the titles built from it and the bars drawn from a work table held in
 * memory. The expected texts are written out again here instead of being taken from the code under
 * test, so an accidental edit of either table fails a test. The drawing test redraws the same
 * chart for the four measures in turn, which also shows that the title and bars of the previous
 * measure are removed.
 */
#include "app/statistics/RangeChart.h"

#include <gtest/gtest.h>

#include <array>

#include "platform/widgets/Forms.h"
#include "testing/MemDataSet.h"

namespace {

// The statistics work table's fields the bar chart reads, with some ranges.
class WorkTable {
public:
  // TAR, BAR, AR and ERT are 64-bit, so sums beyond 32 bits can be stored; SZOV is not drawn and
  // serves to tell which row the table stands on.
  TMemDataSet data{nullptr, {{u"SZOV", ftString, 40},
                             {u"TAR", ftLargeint},
                             {u"BAR", ftLargeint},
                             {u"AR", ftLargeint},
                             {u"ERT", ftLargeint}}};
  // The amounts are given in the order tar, bar, ar, ert, which is not the order of the measure
  // numbers.
  struct Range {
    const char16_t* text;
    std::int64_t tar, bar, ar, ert;
  };
  // The data set must be open before rows are appended, and a row counts only once it is posted.
  explicit WorkTable(std::initializer_list<Range> ranges) {
    data.Open();
    for (const Range& r : ranges) {
      data.Append();
      data.FieldByName(u"SZOV")->SetAsString(r.text);
      data.FieldByName(u"TAR")->SetAsLargeInt(r.tar);
      data.FieldByName(u"BAR")->SetAsLargeInt(r.bar);
      data.FieldByName(u"AR")->SetAsLargeInt(r.ar);
      data.FieldByName(u"ERT")->SetAsLargeInt(r.ert);
      data.Post();
    }
  }
};

// Chart1 is declared before Series1 because the series is constructed with a reference to it.
class TChartForm : public TForm {
public:
  TChart Chart1{*this, u"Chart1"};
  TBarSeries Series1{Chart1, u"Series1"};
};

TEST(RangeChartTest, TheTenCaptionsWithTheirTitlesAndLabels) {
  struct Row {
    const char16_t* caption;
    const char16_t* prefix;
    const char16_t* suffix;
    bool invoice;
  };
  const Row rows[] = {
      {u"E-Könyv adatok megoszlása /árkategóriák szerint/ - Diagram: ", u"Árkategória", u". árkategória", false},
      {u"E-Könyv adatok megoszlása /dátum kategóriák szerint/ - Diagram: ", u"Dátum kategória", u". dátum kat.",
       false},
      {u"E-Könyv adatok megoszlása /besz.-i árkategóriák szerint/ - Diagram:", u"Beszerzési árkategória",
       u". besz.-i árkat.", false},
      {u"E-Könyv adatok megoszlása /érték kategóriák szerint/ - Diagram:", u"Érték kategória", u". ért. kat.", false},
      {u"Számla adatok megoszlása /dátum kategóriák szerint/ - Diagram: ", u"Számla kelte dátum kategória",
       u". dátum kat.", true},
      {u"Számla adatok megoszlása /dátum kategóriák szerint-TK/ - Diagram: ", u"Teljesítés kelte dátum kategória",
       u". dátum kat.", true},
      {u"Számla adatok megoszlása /dátum kategóriák szerint-FHI/ - Diagram: ", u"Fizetési határidő dátum kategória",
       u". dátum kat.", true},
      {u"Számla adatok megoszlása /összeg kategóriák szerint-NVÖ/ - Diagram: ", u"Nettó végösszeg kategória",
       u". össz. kat.", true},
      {u"Számla adatok megoszlása /összeg kategóriák szerint-ÁVÖ/ - Diagram: ", u"Áfa végösszeg kategória",
       u". össz. kat.", true},
      {u"Számla adatok megoszlása /összeg kategóriák szerint-BVÖ/ - Diagram: ", u"Bruttó végösszeg kategória",
       u". össz. kat.", true},
  };
  // Both lists are in measure order, so measure 2 is at index 1: "Ár" for books and "Áfa
  // végösszeg" for invoices.
  const std::array<const char16_t*, 4> bookWords{u"Előfordulás", u"Ár", u"Besz.-i Ár", u"Érték"};
  const std::array<const char16_t*, 4> invoiceWords{u"Előfordulás", u"Áfa végösszeg", u"Nettó végösszeg",
                                                    u"Bruttó végösszeg"};
  // Comparing the sizes catches an entry added to the table without a row here; the loop alone
  // would miss it.
  ASSERT_EQ(RangeChartCaptions().size(), std::size(rows));
  for (const Row& row : rows) {
    const TRangeChartCaption* found = FindRangeChartCaption(row.caption);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->labelSuffix, row.suffix);
    for (int measure = 1; measure <= 4; ++measure)
      EXPECT_EQ(RangeChartTitle(*found, measure), std::u16string(row.prefix) + u" szerinti megoszlás /" +
                                                      (row.invoice ? invoiceWords : bookWords)[measure - 1] + u"/");
  }
  // One title spelled out in full, so the check does not rest wholly on joining the parts as the
  // code does: entry 5 is an invoice range and measure 3 its net total.
  EXPECT_EQ(RangeChartTitle(RangeChartCaptions()[5], 3),
            u"Teljesítés kelte dátum kategória szerinti megoszlás /Nettó végösszeg/");
}

TEST(RangeChartTest, CaptionsMatchCharacterForCharacter) {
  // Near misses that differ by a final blank or by letter case, besides an unrelated caption and
  // the empty text; none may fall back to a similar entry.
  for (const char16_t* caption : {
           u"E-Könyv adatok megoszlása /besz.-i árkategóriák szerint/ - Diagram: ",  // no blank in the table
           u"E-Könyv adatok megoszlása /érték kategóriák szerint/ - Diagram: ",
           u"E-Könyv adatok megoszlása /árkategóriák szerint/ - Diagram:",  // the table's ends in a blank
           u"Számla adatok megoszlása /összeg kategóriák szerint-BVÖ/ - Diagram:",
           u"e-könyv adatok megoszlása /árkategóriák szerint/ - Diagram: ",
           u" Megoszlás:",
           u"",
       })
    EXPECT_EQ(FindRangeChartCaption(caption), nullptr);
}

TEST(RangeChartTest, OneRedBarPerRowFromTheMeasuresField) {
  // The row of zeros must still get a bar, or the numbers of later rows would shift. The 6 GiB
  // amount does not fit 32 bits.
  WorkTable table{{u"0100 - 500", 4, 1000, 2000, 3000},
                  {u"501 - 900", 0, 0, 0, 0},
                  {u"901 - 1000", 7, std::int64_t{6} << 30, 20, 30}};
  TChartForm form;
  const TRangeChartCaption& caption = RangeChartCaptions()[0];
  // Rows follow the measure numbers, so AR stands before BAR: for the first range, measure 2
  // expects 2000 and measure 3 expects 1000.
  const std::array<std::array<double, 3>, 4> expected{{
      {4, 0, 7},                                     // TAR
      {2000, 0, 20},                                 // AR
      {1000, 0, static_cast<double>(6LL << 30)},     // BAR
      {3000, 0, 30},                                 // ERT
  }};
  for (int measure = 1; measure <= 4; ++measure) {
    DrawRangeChart(form.Chart1, form.Series1, caption, measure, table.data);
    ASSERT_EQ(form.Chart1.Title().Text().Count(), 1);
    EXPECT_EQ(form.Chart1.Title().Text()[0], RangeChartTitle(caption, measure));
    // Still three on the second and later passes, which shows that the bars of the earlier measure
    // were cleared.
    ASSERT_EQ(form.Series1.Count(), 3);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(form.Series1.YValue(i), expected[measure - 1][i]) << measure << " " << i;
      // Widget colours keep red in the lowest byte, so clRed is 255.
      EXPECT_EQ(form.Series1.ValueColor(i), 255);
    }
    EXPECT_EQ(form.Series1.XLabel(0), u"1. árkategória");
    EXPECT_EQ(form.Series1.XLabel(2), u"3. árkategória");
    // The table is left at its last row.
    EXPECT_TRUE(table.data.Eof());
    // Even past the end the fields still give the last row's values.
    EXPECT_EQ(table.data.FieldByName(u"SZOV")->AsString(), u"901 - 1000");
  }
}

}  // namespace
