#include "platform/charts/Chart.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QFontMetricsF>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPieSeries>
#include <QPieSlice>
#include <QStackedBarSeries>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/widgets/Forms.h"
#include "platform/widgets/QtSeam.h"

namespace {

constexpr int kPictureWidth = 554;
constexpr int kPictureHeight = 415;
// The share of the plot area's smaller side the pie's diameter takes: room for the marks.
constexpr qreal kPieSize = 0.6;
// How far a mark's box stands off its point.
constexpr qreal kBarMarkDistance = 14;
constexpr qreal kPieMarkDistance = 22;

// The background picture: bright green at the top to pale green at the bottom.
const QImage& GreenGradient() {
  static const QImage picture = [] {
    QImage image(kPictureWidth, kPictureHeight, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 0, kPictureHeight);
    gradient.setColorAt(0, QColor(0, 255, 0));
    gradient.setColorAt(1, QColor(210, 255, 210));
    painter.fillRect(image.rect(), gradient);
    return image;
  }();
  return picture;
}

// A mark: the text in a rounded box that stands `distance` off the anchor in the unit
// direction, joined to the anchor by a line ending in an arrow head. The box is kept
// inside `bounds`.
void DrawMark(QPainter& painter, const QString& text, QPointF anchor, QPointF direction, qreal distance,
              const QRectF& bounds) {
  const QFontMetricsF metrics(painter.font());
  const QSizeF size(metrics.horizontalAdvance(text) + 8, metrics.height() + 4);
  const QPointF foot = anchor + direction * distance;
  QRectF box(foot.x() - size.width() / 2 + direction.x() * size.width() / 2,
             foot.y() - size.height() / 2 + direction.y() * size.height() / 2, size.width(), size.height());
  box.moveLeft(std::clamp(box.left(), bounds.left(), std::max(bounds.left(), bounds.right() - box.width())));
  box.moveTop(std::clamp(box.top(), bounds.top(), std::max(bounds.top(), bounds.bottom() - box.height())));

  painter.setPen(QPen(Qt::black, 1));
  painter.drawLine(foot, anchor);
  const qreal head = 5;
  const QPointF back = anchor + direction * head;
  const QPointF side(-direction.y() * head / 2, direction.x() * head / 2);
  QPainterPath arrow;
  arrow.moveTo(anchor);
  arrow.lineTo(back + side);
  arrow.lineTo(back - side);
  arrow.closeSubpath();
  painter.fillPath(arrow, Qt::black);

  painter.setBrush(QColor(255, 255, 225));
  painter.drawRoundedRect(box, 4, 4);
  painter.drawText(box, Qt::AlignCenter, text);
}

// A share written with up to two decimals and the format settings' separator: "38 %",
// "12,5 %".
std::u16string PercentText(double percent) {
  const long long hundredths = std::llround(percent * 100);
  std::u16string text = QString::number(hundredths / 100).toStdU16String();
  if (long long fraction = std::llabs(hundredths % 100); fraction != 0) {
    text += FormatSettings().DecimalSeparator;
    text += char16_t(u'0' + fraction / 10);
    if (fraction % 10 != 0) text += char16_t(u'0' + fraction % 10);
  }
  return text + u" %";
}

}  // namespace

// The chart's widget: a Qt chart view that paints the background picture behind the chart
// and the marks in front of it.
class TChart::View : public QChartView {
public:
  explicit View(TChart* owner) : owner_(owner) {
    QChart* c = chart();
    c->legend()->hide();
    c->setBackgroundVisible(false);
    c->setPlotAreaBackgroundVisible(false);
    c->setDropShadowEnabled(false);
    c->setAnimationOptions(QChart::NoAnimation);
    TFont titleFont;
    titleFont.SetStyle(fsBold | fsUnderline);
    c->setTitleFont(ToQFont(titleFont));
    c->setTitleBrush(Qt::black);
    setRubberBand(QChartView::NoRubberBand);
    setFrameShape(QFrame::NoFrame);
    resize(kPictureWidth, kPictureHeight);
  }

  // The Qt series drawn for the layer's series; nullptr when nothing is drawn.
  QAbstractSeries* drawn = nullptr;

protected:
  void drawBackground(QPainter* painter, const QRectF&) override {
    painter->drawImage(sceneRect(), GreenGradient());
  }

  void drawForeground(QPainter* painter, const QRectF&) override {
    const TChartSeries* series = owner_->series_;
    if (drawn == nullptr || series == nullptr) return;
    painter->save();
    painter->setFont(ToQFont(TFont()));
    if (auto* bars = dynamic_cast<QAbstractBarSeries*>(drawn)) {
      for (int i = 0; i < series->Count(); ++i) {
        const QPointF top = chart()->mapToPosition(QPointF(i, std::max(series->YValue(i), 0.0)), bars);
        DrawMark(*painter, ToQString(series->MarkText(i)), top, QPointF(0, -1), kBarMarkDistance, sceneRect());
      }
    } else if (auto* pie = dynamic_cast<QPieSeries*>(drawn)) {
      // The pie's place as the chart lays it out: centred in the plot area, its diameter
      // the pie size times the area's smaller side.
      const QRectF area = chart()->plotArea();
      const QPointF centre(area.left() + area.width() * pie->horizontalPosition(),
                           area.top() + area.height() * pie->verticalPosition());
      const qreal radius = std::min(area.width(), area.height()) / 2 * pie->pieSize();
      const QList<QPieSlice*> slices = pie->slices();
      for (int i = 0; i < series->Count() && i < slices.size(); ++i) {
        // Slice angles run clockwise from the top, in degrees.
        const qreal middle = (slices[i]->startAngle() + slices[i]->angleSpan() / 2) * M_PI / 180;
        const QPointF direction(std::sin(middle), -std::cos(middle));
        DrawMark(*painter, ToQString(series->MarkText(i)), centre + direction * radius, direction, kPieMarkDistance,
                 sceneRect());
      }
    }
    painter->restore();
  }

private:
  TChart* owner_;
};

// ---- TChart ------------------------------------------------------------------------------

TChart::TChart(TWinControl& parent, std::u16string_view name) : TControl(&parent, name, new View(this)) {
  view_ = static_cast<View*>(Widget());
  title_.text_.OnChange = [this](TObject*) { ApplyTitle(); };
}

TChart::~TChart() {
  if (series_ != nullptr) series_->chart_ = nullptr;
}

void TChart::Attach(TChartSeries* series) {
  if (series_ != nullptr)
    throw EInvalidOperation(u"Chart " + Name() + u" holds one series: " + series_->Name());
  series_ = series;
  Rebuild();
}

void TChart::Detach(TChartSeries* series) {
  if (series_ == series) series_ = nullptr;
  Rebuild();
}

void TChart::ApplyTitle() {
  QStringList lines;
  for (int i = 0; i < title_.text_.Count(); ++i) lines << ToQString(title_.text_.Get(i)).toHtmlEscaped();
  view_->chart()->setTitle(lines.join(QStringLiteral("<br>")));
}

void TChart::Rebuild() {
  QChart* c = view_->chart();
  c->removeAllSeries();
  for (QAbstractAxis* axis : c->axes()) {
    c->removeAxis(axis);
    delete axis;
  }
  view_->drawn = nullptr;
  if (series_ == nullptr || series_->points_.empty()) {
    view_->viewport()->update();
    return;
  }
  const auto& points = series_->points_;
  if (series_->kind_ == TChartSeries::TKind::Pie) {
    auto* pie = new QPieSeries();
    pie->setPieSize(kPieSize);
    for (const auto& point : points) {
      // A negative value has no slice.
      QPieSlice* slice = pie->append(ToQString(point.label), std::max(point.value, 0.0));
      slice->setColor(ToQColor(point.color));
      slice->setPen(Qt::NoPen);
      slice->setLabelVisible(false);
    }
    c->addSeries(pie);
    view_->drawn = pie;
  } else {
    // Qt colours bars by set: one set per colour, holding that colour's values and zeros
    // at the other bars, stacked so that every bar keeps its full width.
    auto* bars = new QStackedBarSeries();
    std::vector<TColor> colours;
    for (const auto& point : points)
      if (std::find(colours.begin(), colours.end(), point.color) == colours.end()) colours.push_back(point.color);
    for (TColor colour : colours) {
      auto* set = new QBarSet(QString());
      set->setColor(ToQColor(colour));
      set->setPen(Qt::NoPen);
      for (const auto& point : points) set->append(point.color == colour ? point.value : 0.0);
      bars->append(set);
    }
    c->addSeries(bars);
    auto* x = new QBarCategoryAxis();
    for (size_t i = 0; i < points.size(); ++i) x->append(QString::number(i + 1));
    x->setLabelsVisible(false);  // the marks carry the labels
    x->setGridLineVisible(false);
    auto* y = new QValueAxis();
    double low = 0, high = 0;
    bool whole = true;
    for (const auto& point : points) {
      low = std::min(low, point.value);
      high = std::max(high, point.value);
      whole = whole && point.value == std::floor(point.value);
    }
    if (low == high) high = 1;
    // Head room above the highest bar for its mark.
    y->setRange(low, high + (high - low) * 0.15);
    y->applyNiceNumbers();
    y->setLabelFormat(whole ? QStringLiteral("%.0f") : QStringLiteral("%g"));
    c->addAxis(x, Qt::AlignBottom);
    c->addAxis(y, Qt::AlignLeft);
    bars->attachAxis(x);
    bars->attachAxis(y);
    view_->drawn = bars;
  }
  view_->viewport()->update();
}

// ---- series ------------------------------------------------------------------------------

TChartSeries::TChartSeries(TChart& chart, std::u16string_view name, TKind kind)
    : TComponent(chart.ParentForm()), chart_(&chart), kind_(kind) {
  if (!name.empty()) SetName(std::u16string(name));
  chart.Attach(this);
}

TChartSeries::~TChartSeries() {
  if (chart_ != nullptr) chart_->Detach(this);
}

void TChartSeries::Clear() {
  points_.clear();
  if (chart_ != nullptr) chart_->Rebuild();
}

int TChartSeries::Add(double value, std::u16string_view label, TColor color) {
  points_.push_back({value, std::u16string(label), color});
  if (chart_ != nullptr) chart_->Rebuild();
  return Count() - 1;
}

const TChartSeries::TPoint& TChartSeries::Point(int index) const {
  if (index < 0 || index >= Count())
    throw EListError(u"Chart point index out of bounds (" + QString::number(index).toStdU16String() + u")");
  return points_[static_cast<size_t>(index)];
}

std::u16string TPieSeries::MarkText(int index) const {
  double sum = 0;
  for (int i = 0; i < Count(); ++i) sum += std::max(YValue(i), 0.0);
  const double share = sum > 0 ? std::max(YValue(index), 0.0) / sum * 100 : 0;
  return XLabel(index) + u" " + PercentText(share);
}
