#pragma once
// The bar chart of a range run: one bar per row of the statistics work table, in the
// table's order, for one of four measures read from the work table's fields:
//   1 TAR  records          "Előfordulás"
//   2 AR   price            "Ár"          / invoices: VAT total    "Áfa végösszeg"
//   3 BAR  purchase price   "Besz.-i Ár"  / invoices: net total    "Nettó végösszeg"
//   4 ERT  value            "Érték"       / invoices: gross total  "Bruttó végösszeg"
// (the numbers are those of the bar chart window's buttons). The ten range result windows
// tell the bar chart window whose texts to use by its caption: this is their one table.
#include <span>
#include <string>
#include <string_view>

#include "platform/charts/Chart.h"
#include "platform/dataset/DataSet.h"

struct TRangeChartCaption {
  std::u16string_view caption;      // the bar chart window's caption, character for character
  std::u16string_view titlePrefix;  // "Árkategória": "Árkategória szerinti megoszlás /Ár/"
  std::u16string_view labelSuffix;  // after a bar's number: "1. árkategória"
  bool invoice;                     // invoice ranges name their sums after the invoice totals
};

// The ten captions: the four book ranges, then the six invoice ranges.
std::span<const TRangeChartCaption> RangeChartCaptions();
// The entry whose caption equals the text exactly (letter case and blanks included);
// nullptr when none does.
const TRangeChartCaption* FindRangeChartCaption(std::u16string_view caption);
// The chart title of a measure (1 to 4).
std::u16string RangeChartTitle(const TRangeChartCaption& caption, int measure);

// Draws the chart of a measure: the title as its only line, then from the first row of the
// work table to its end one red bar per row with the measure's value as a whole number and
// the row's number followed by the label suffix. The table is left at its last row.
void DrawRangeChart(TChart& chart, TBarSeries& series, const TRangeChartCaption& caption, int measure,
                    TDataSet& workTable);
