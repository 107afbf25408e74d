#pragma once
// Charts: a control with title lines and one series of points (value, label, colour), drawn
// as bars or as a pie over Qt Charts.
//
//   TChart Chart1{Panel1, u"Chart1"};
//   TPieSeries Series1{Chart1, u"Series1"};
//   ...
//   Chart1.Title().Text().Clear();
//   Chart1.Title().Text().Add(u"Típus szerinti megoszlás /Előfordulás/");
//   Chart1.Repaint();
//   Series1.Clear();
//   Series1.Add(38, u"Típus", clBlue);
//
// Every chart looks alike: its title lines in bold underlined type at the top, no legend, no
// zooming or panning, and behind everything a vertical gradient from bright green at the top
// to pale green at the bottom (a 554 x 415 picture the layer paints once and stretches over
// the chart). Every point carries a mark: a text in a rounded box joined to the point by a
// callout line with an arrow. Bars stand on a value axis at the left, each mark reads the
// point's label; a pie has no axes and its marks read the label and the point's percentage
// of the whole pie. Each change of the title or of the points shows at once.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/StringList.h"
#include "platform/widgets/Controls.h"

class TChartSeries;

// The title of a chart: its lines, shown one under the other.
class TChartTitle {
public:
  TStrings& Text() { return text_; }
  const TStrings& Text() const { return text_; }

private:
  friend class TChart;
  TStringList text_;
};

class TChart : public TControl {
public:
  // A chart of 554 x 415 pixels until its bounds are set.
  TChart(TWinControl& parent, std::u16string_view name);
  ~TChart() override;

  TChartTitle& Title() { return title_; }
  const TChartTitle& Title() const { return title_; }
  // The chart's series; nullptr before one was made on it.
  TChartSeries* Series() const { return series_; }

private:
  friend class TChartSeries;
  class View;
  void Attach(TChartSeries* series);
  void Detach(TChartSeries* series);
  // Builds the Qt series, axes and title from the layer's data again.
  void Rebuild();
  void ApplyTitle();
  TChartTitle title_;
  TChartSeries* series_ = nullptr;
  View* view_;  // the control's widget, which owns it
};

// The points of a chart. A chart holds one series: making a second one on the same chart
// raises EInvalidOperation.
class TChartSeries : public TComponent {
public:
  ~TChartSeries() override;
  TChartSeries(const TChartSeries&) = delete;
  TChartSeries& operator=(const TChartSeries&) = delete;

  // Removes every point.
  void Clear();
  // Adds a point and returns its index.
  int Add(double value, std::u16string_view label, TColor color);

  int Count() const { return static_cast<int>(points_.size()); }
  // The point's value, label and colour; EListError for an index out of range.
  double YValue(int index) const { return Point(index).value; }
  const std::u16string& XLabel(int index) const { return Point(index).label; }
  TColor ValueColor(int index) const { return Point(index).color; }
  // The text of the point's mark.
  virtual std::u16string MarkText(int index) const = 0;

protected:
  enum class TKind { Bar, Pie };
  TChartSeries(TChart& chart, std::u16string_view name, TKind kind);

private:
  friend class TChart;
  struct TPoint {
    double value;
    std::u16string label;
    TColor color;
  };
  const TPoint& Point(int index) const;
  TChart* chart_;  // nullptr once the chart is gone
  TKind kind_;
  std::vector<TPoint> points_;
};

// Bars side by side, one per point in the order added; the mark reads the label.
class TBarSeries : public TChartSeries {
public:
  TBarSeries(TChart& chart, std::u16string_view name) : TChartSeries(chart, name, TKind::Bar) {}
  std::u16string MarkText(int index) const override { return XLabel(index); }
};

// A pie of the points' values, clockwise from the top; the mark reads the label and the
// point's share of the sum of all values as a percentage ("Egyéb 62 %").
class TPieSeries : public TChartSeries {
public:
  TPieSeries(TChart& chart, std::u16string_view name) : TChartSeries(chart, name, TKind::Pie) {}
  std::u16string MarkText(int index) const override;
};
