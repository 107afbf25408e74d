/*
 * Drives a chart and its one series through small forms and checks the outcome at three levels.
 * Points and mark texts are read straight back from the series, colours and bar heights come from
 * a grabbed picture of the chart, and titles and labels are searched for in the text of a rendered
 * PDF. The two form types differ only in the kind of series they hold, and the tests that look at
 * the drawing show the form first.
 */
#include "platform/charts/Chart.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/rtl/Exceptions.h"
#include "platform/widgets/Forms.h"
#include "testing/TempDir.h"
#include "testing/qt/WindowPictures.h"

using testing_support::GrabImage;
using testing_support::PdfText;
using testing_support::RenderPdf;
using testing_support::WindowImage;

namespace {

constexpr std::uint32_t kRed = 0xFF0000;

// The series takes the chart in its constructor, so it is declared after it and destroyed before
// it. The client area has the chart's exact size, so the chart fills it.
class TBarForm : public TForm {
public:
  TChart Chart1{*this, u"Chart1"};
  TBarSeries Series1{Chart1, u"Series1"};
  TBarForm() {
    SetClientWidth(554);
    SetClientHeight(415);
    Chart1.SetBounds(0, 0, 554, 415);
  }
};

class TPieForm : public TForm {
public:
  TChart Chart1{*this, u"Chart1"};
  TPieSeries Series1{Chart1, u"Series1"};
  TPieForm() {
    SetClientWidth(554);
    SetClientHeight(415);
    Chart1.SetBounds(0, 0, 554, 415);
  }
};

void SetTitle(TChart& chart, std::u16string line) {
  chart.Title().Text().Clear();
  chart.Title().Text().Add(line);
  chart.Repaint();
}

// The red bars of a picture, left to right: the largest number of red pixels in a column of
// each run of columns holding red.
std::vector<int> RedBarHeights(const WindowImage& image) {
  // Red counts of 0, 4, 5, 0, 3 in successive columns give {5, 3}. A column without red closes the
  // current bar, so bars that touch would count as one.
  std::vector<int> heights;
  bool inBar = false;
  for (int x = 0; x < image.width; ++x) {
    const int red = image.Count(kRed, x, 0, x + 1, image.height);
    if (red == 0) {
      inBar = false;
      continue;
    }
    if (!inBar) heights.push_back(0);
    inBar = true;
    heights.back() = std::max(heights.back(), red);
  }
  return heights;
}

TEST(ChartTest, SeriesKeepsItsPointsUntilCleared) {
  TBarForm form;
  EXPECT_EQ(form.Chart1.Series(), &form.Series1);
  EXPECT_EQ(form.FindControl(u"Series1"), &form.Series1);
  EXPECT_EQ(form.Series1.Add(7, u"1. árkategória", clRed), 0);
  EXPECT_EQ(form.Series1.Add(0, u"2. árkategória", clBlue), 1);
  EXPECT_EQ(form.Series1.Count(), 2);
  EXPECT_EQ(form.Series1.YValue(0), 7);
  EXPECT_EQ(form.Series1.XLabel(1), u"2. árkategória");
  EXPECT_EQ(form.Series1.ValueColor(1), clBlue);
  EXPECT_EQ(form.Series1.MarkText(0), u"1. árkategória");
  EXPECT_THROW(form.Series1.YValue(2), EListError);
  EXPECT_THROW(form.Series1.XLabel(-1), EListError);
  form.Series1.Clear();
  EXPECT_EQ(form.Series1.Count(), 0);
}

TEST(ChartTest, AChartHoldsOneSeries) {
  TBarForm form;
  // The constructor itself throws; the chart must keep its first series, and the form must not
  // find the rejected one by name.
  EXPECT_THROW(TPieSeries(form.Chart1, u"Series2"), EInvalidOperation);
  EXPECT_EQ(form.Chart1.Series(), &form.Series1);
  EXPECT_EQ(form.FindControl(u"Series2"), nullptr);
}

TEST(ChartTest, PieMarksReadTheLabelAndTheShareOfTheWholePie) {
  TPieForm form;
  form.Series1.Add(38, u"Típus", clBlue);
  form.Series1.Add(62, u"Egyéb", clRed);
  EXPECT_EQ(form.Series1.MarkText(0), u"Típus 38 %");
  EXPECT_EQ(form.Series1.MarkText(1), u"Egyéb 62 %");
  form.Series1.Clear();
  // The sum is 1 + 7 = 8, so A has 1/8 = 12,5 %. Counting the -5 would make the sum 3 and change
  // both shares.
  form.Series1.Add(1, u"A", clBlue);
  form.Series1.Add(7, u"B", clRed);
  form.Series1.Add(-5, u"C", clRed);  // a negative value has no share
  EXPECT_EQ(form.Series1.MarkText(0), u"A 12,5 %");
  EXPECT_EQ(form.Series1.MarkText(1), u"B 87,5 %");
  EXPECT_EQ(form.Series1.MarkText(2), u"C 0 %");
  form.Series1.Clear();
  // With a sum of 0 there is nothing to divide by; the mark still has to read 0 %.
  form.Series1.Add(0, u"Üres", clBlue);
  EXPECT_EQ(form.Series1.MarkText(0), u"Üres 0 %");
}

TEST(ChartTest, RedBarHeightsFollowTheValuesOverTheGreenGradient) {
  TBarForm form;
  form.Show();
  SetTitle(form.Chart1, u"Árkategória szerinti megoszlás /Előfordulás/");
  const std::vector<double> values{5, 0, 10, 3};
  for (size_t i = 0; i < values.size(); ++i)
    form.Series1.Add(values[i], std::u16string(1, char16_t(u'1' + i)) + u". árkategória", clRed);
  const WindowImage image = GrabImage(form.Chart1);
  ASSERT_EQ(image.width, 554);

  const std::vector<int> heights = RedBarHeights(image);  // the 0 bar has no red
  ASSERT_EQ(heights.size(), 3u);
  // The list holds the bars of 5, 10 and 3, so index 1 is the value 10 and the others must reach
  // 5/10 and 3/10 of its height, give or take two pixels.
  const int tallest = heights[1];
  EXPECT_GT(tallest, 100);
  EXPECT_NEAR(heights[0], tallest * 5 / 10.0, 2);
  EXPECT_NEAR(heights[2], tallest * 3 / 10.0, 2);

  // Behind the chart: bright green at the top, paler green lower down.
  const std::uint32_t top = image.Pixel(2, 2), bottom = image.Pixel(2, image.height - 3);
  EXPECT_LT(WindowImage::Red(top), 10);
  EXPECT_GT(WindowImage::Green(top), 240);
  EXPECT_LT(WindowImage::Blue(top), 10);
  EXPECT_GT(WindowImage::Green(bottom), 240);
  EXPECT_GT(WindowImage::Red(bottom), 150);
  EXPECT_GT(WindowImage::Blue(bottom), 150);

  // No Repaint follows: clearing the points alone must take the bars off the next picture.
  form.Series1.Clear();
  EXPECT_EQ(GrabImage(form.Chart1).Count(kRed), 0);
}

TEST(ChartTest, TitleAndMarksAreTextOfTheRenderedChart) {
  testing_support::TempDir dir;
  TBarForm form;
  form.Show();
  SetTitle(form.Chart1, u"Számla kelte dátum kategória szerinti megoszlás /Előfordulás/");
  form.Series1.Add(4, u"1. dátum kat.", clRed);
  // A value of 0 draws no bar, yet its mark must still appear.
  form.Series1.Add(0, u"2. dátum kat.", clRed);
  const std::string pdf = dir.file("bars.pdf");
  RenderPdf(form, pdf);
  const std::string text = PdfText(pdf);
  EXPECT_NE(text.find("Számla kelte dátum kategória szerinti megoszlás /Előfordulás/"), std::string::npos) << text;
  EXPECT_NE(text.find("1. dátum kat."), std::string::npos) << text;
  EXPECT_NE(text.find("2. dátum kat."), std::string::npos) << text;

  // A title of two lines shows both; an emptied title none.
  form.Chart1.Title().Text().Clear();
  form.Chart1.Title().Text().Add(u"Első sor");
  // The angle brackets and the ampersand must come out as typed, not be taken as markup.
  form.Chart1.Title().Text().Add(u"Második <sor> & vége");
  RenderPdf(form, pdf);
  const std::string twoLines = PdfText(pdf);
  EXPECT_NE(twoLines.find("Első sor"), std::string::npos) << twoLines;
  EXPECT_NE(twoLines.find("Második <sor> & vége"), std::string::npos) << twoLines;
  form.Chart1.Title().Text().Clear();
  RenderPdf(form, pdf);
  // Both title lines contained "sor" and the point labels do not, so one search covers them.
  EXPECT_EQ(PdfText(pdf).find("sor"), std::string::npos);
}

}  // namespace
