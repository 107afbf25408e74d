/*
 * Turns the statistics work table into a titled bar chart. One constant table, searched by window
 * caption, gives the title prefix, the label suffix and whether invoice words apply; the other
 * gives the field and the words of a measure. DrawRangeChart joins an entry of the first with a
 * measure of the second and walks the data set once from its first row.
 */
#include "app/statistics/RangeChart.h"

#include <algorithm>
#include <array>

#include "platform/dataset/Field.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"

namespace {

// The captions are lookup keys compared exactly. Some end in a blank after the colon and some do
// not, so tidying them would break the lookup.
constexpr std::array<TRangeChartCaption, 10> kCaptions{{
    {u"E-Könyv adatok megoszlása /árkategóriák szerint/ - Diagram: ", u"Árkategória", u". árkategória", false},
    {u"E-Könyv adatok megoszlása /dátum kategóriák szerint/ - Diagram: ", u"Dátum kategória", u". dátum kat.", false},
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
}};

struct TRangeMeasure {
  std::u16string_view field;
  std::u16string_view bookWord;
  std::u16string_view invoiceWord;
};

// Indexed by measure - 1, so the order is fixed. AR comes before BAR here, unlike in the list of
// statistics fields that the range forms write.
constexpr std::array<TRangeMeasure, 4> kMeasures{{
    {u"TAR", u"Előfordulás", u"Előfordulás"},
    {u"AR", u"Ár", u"Áfa végösszeg"},
    {u"BAR", u"Besz.-i Ár", u"Nettó végösszeg"},
    {u"ERT", u"Érték", u"Bruttó végösszeg"},
}};

// Numbers outside 1 to 4 raise an exception instead of reading past the table.
const TRangeMeasure& Measure(int measure) {
  if (measure < 1 || measure > 4) throw EArgumentException(Format(u"No measure %d", {measure}));
  return kMeasures[static_cast<size_t>(measure - 1)];
}

}  // namespace

std::span<const TRangeChartCaption> RangeChartCaptions() { return kCaptions; }

// The pointer leads into the constant table, so it stays valid and must not be freed.
const TRangeChartCaption* FindRangeChartCaption(std::u16string_view caption) {
  const auto found = std::find_if(kCaptions.begin(), kCaptions.end(),
                                  [&](const TRangeChartCaption& entry) { return entry.caption == caption; });
  return found != kCaptions.end() ? &*found : nullptr;
}

std::u16string RangeChartTitle(const TRangeChartCaption& caption, int measure) {
  const TRangeMeasure& m = Measure(measure);
  return std::u16string(caption.titlePrefix) + u" szerinti megoszlás /" +
         std::u16string(caption.invoice ? m.invoiceWord : m.bookWord) + u"/";
}

void DrawRangeChart(TChart& chart, TBarSeries& series, const TRangeChartCaption& caption, int measure,
                    TDataSet& workTable) {
  // Looked up first, so a wrong measure raises before the old chart is cleared.
  const TRangeMeasure& m = Measure(measure);
  chart.Title().Text().Clear();
  chart.Title().Text().Add(RangeChartTitle(caption, measure));
  chart.Repaint();
  series.Clear();
  TField& field = *workTable.FieldByName(m.field);
  workTable.First();
  // Labels count rows from 1 and do not use the range's text: the third row of a price run is "3.
  // árkategória".
  for (int row = 1; !workTable.Eof(); ++row) {
    series.Add(static_cast<double>(field.AsLargeInt()), Format(u"%d", {row}) + std::u16string(caption.labelSuffix),
               clRed);
    workTable.Next();
  }
  chart.Repaint();
}
