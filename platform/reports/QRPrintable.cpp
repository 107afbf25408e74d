/*
 * Lays report items out into pieces that are painted later. Arrange reads the current text or
 * picture, measures it on the canvas's device and appends elements with their extent in
 * millimetres and a function that draws them in pixels from the band's origin. Those functions
 * hold their own copies or shared ownership of what they draw, so the data set may move to another
 * row before they run. Text items share one Arrange and differ in PrintText; data-bound items look
 * their field up through a binding that is cleared when the data set goes.
 */
#include "platform/reports/QRPrintable.h"

#include <QFontMetricsF>
#include <QTextLayout>
#include <algorithm>
#include <memory>

#include "platform/dataset/DataSet.h"
#include "platform/dataset/Field.h"
#include "platform/imaging/Bitmap.h"
#include "platform/reports/QRCanvas.h"
#include "platform/reports/QuickRep.h"
#include "platform/widgets/QtSeam.h"

namespace {

constexpr double kPicturePixelsPerInch = 96;
constexpr double kMmPerInch = 25.4;
constexpr double kLineWidthMm = 0.2;
// Slack in pixels for rounding, so that a text exactly as wide or high as its box is not cut.
constexpr double kEpsilon = 1e-6;

// Texts break into lines at CR LF, CR and LF.
std::vector<QString> Paragraphs(const QString& text) {
  // There is always at least one paragraph: an empty text gives one empty entry, and "a\r\nb\n"
  // gives "a", "b" and an empty last one.
  std::vector<QString> result;
  QString current;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c == u'\r' || c == u'\n') {
      result.push_back(current);
      current.clear();
      if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    } else {
      current += c;
    }
  }
  result.push_back(current);
  return result;
}

// A paragraph laid out in lines on the device: wrapped at `width` pixels, or on one line.
std::shared_ptr<QTextLayout> LayOut(const QString& paragraph, const QFont& font, QPaintDevice& device, bool wrap,
                                    double width) {
  // Shared, because the drawing functions of several lines keep the same layout alive and
  // std::function needs a copyable capture. The device is passed so that the font is measured at
  // its resolution.
  auto layout = std::make_shared<QTextLayout>(paragraph, font, &device);
  QTextOption option;
  option.setWrapMode(wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
  layout->setTextOption(option);
  layout->beginLayout();
  double y = 0;
  for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
    // Without wrapping the line gets a width no text reaches, so the whole paragraph stays on it
    // and its natural width can be compared with the box.
    line.setLineWidth(wrap ? width : 1e9);
    line.setPosition(QPointF(0, y));
    y += line.height();
  }
  layout->endLayout();
  return layout;
}

// The characters of a one-line paragraph that fit `width` pixels.
QString CutToWidth(const QString& paragraph, const QTextLayout& layout, double width) {
  const QTextLine line = layout.lineAt(0);
  // Counts characters while the right edge of the next one is still inside: with characters 10
  // pixels wide and a width of 35, three are kept. The layout must have a line.
  qsizetype fit = 0;
  while (fit < paragraph.size() && line.cursorToX(static_cast<int>(fit + 1)) <= width + kEpsilon) ++fit;
  return paragraph.left(fit);
}

}  // namespace

// ---- TQRPrintable ------------------------------------------------------------------------

TQRPrintable::TQRPrintable(TQRBand& band, std::u16string_view name) : TComponent(&band.Report()), band_(band) {
  if (!name.empty()) SetName(std::u16string(name));
  // The band keeps a plain pointer in order of construction, which the destructor takes out again.
  band_.items_.push_back(this);
}

TQRPrintable::~TQRPrintable() {
  // While the report destroys what it owns, its bands may already be gone.
  if (Owner() != nullptr && Owner()->Has(csDestroying)) return;
  auto& items = band_.items_;
  items.erase(std::remove(items.begin(), items.end(), this), items.end());
}

void TQRPrintable::SetBounds(double left, double top, double width, double height) {
  left_ = left;
  top_ = top;
  width_ = width;
  height_ = height;
}

// ---- text items --------------------------------------------------------------------------

TQRCustomLabel::TQRCustomLabel(TQRBand& band, std::u16string_view name) : TQRPrintable(band, name) {
  font_.SetName(u"Arial");
  font_.SetSize(10);
  font_.SetColor(clBlack);
}

// A Height of 0 becomes one line of the font as measured on the device, so the result can differ
// between canvases.
double TQRCustomLabel::DesignHeight(const TQRCanvas& canvas) const {
  if (Height() > 0) return Height();
  return canvas.ToMm(QFontMetricsF(ToQFont(font_), &canvas.device).height());
}

double TQRCustomLabel::Arrange(const TQRCanvas& canvas, std::vector<TQRElement>& out) const {
  const QFont font = ToQFont(font_);
  const double boxWidth = canvas.ToPixels(Width());
  const bool wrap = wordWrap_ && Width() > 0;
  const bool cut = !wrap && Width() > 0;
  const double designHeight = canvas.ToPixels(DesignHeight(canvas));
  // The share of the free room put left of the text: a 60 pixel line in a 100 pixel box starts at
  // 0, 20 or 40 for left, centre and right.
  const double place = alignment_ == TAlignment::taRightJustify ? 1 : alignment_ == TAlignment::taCenter ? 0.5 : 0;
  const QColor color = ToQColor(font_.Color());

  double y = 0;  // pixels below the item's top
  int printed = 0;
  // Ends the loop over paragraphs as well as the one over lines. With lines of 12 pixels and a box
  // of 30, two lines print; the third would reach 36, so it and all later text are dropped.
  bool full = false;
  for (const QString& paragraph : Paragraphs(ToQString(PrintText(canvas)))) {
    if (full) break;
    std::shared_ptr<QTextLayout> layout = LayOut(paragraph, font, canvas.device, wrap, boxWidth);
    // The first layout serves to measure; a line that is too wide is shortened and laid out again,
    // so alignment below uses the width of the cut text.
    if (cut && layout->lineCount() > 0 && layout->lineAt(0).naturalTextWidth() > boxWidth + kEpsilon)
      layout = LayOut(CutToWidth(paragraph, *layout, boxWidth), font, canvas.device, false, boxWidth);
    for (int i = 0; i < layout->lineCount(); ++i) {
      const QTextLine line = layout->lineAt(i);
      // A box that does not stretch keeps the whole lines it holds, the first always.
      if (!autoStretch_ && printed > 0 && y + line.height() > designHeight + kEpsilon) {
        full = true;
        break;
      }
      const double x = Width() > 0 ? (boxWidth - line.naturalTextWidth()) * place : 0;
      // Drawing a line adds its own position in its layout, while y runs on across paragraphs, so
      // line.y() is taken off. If a paragraph starts at 24, its second 12 pixel line has y 36 and
      // line.y() 12; the offset 24 puts it at 36.
      const QPointF at(canvas.ToPixels(Left()) + x, canvas.ToPixels(Top()) + y - line.y());
      out.push_back({Top() + canvas.ToMm(y), Top() + canvas.ToMm(y + line.height()),
                     [layout, i, at, color](TQRCanvas& c, QPointF origin) {
                       c.painter.setPen(color);
                       layout->lineAt(i).draw(&c.painter, origin + at);
                     }});
      y += line.height();
      ++printed;
    }
  }
  // Stretching never makes the item lower than its design height, and a fixed item reports that
  // height however much text it printed.
  return canvas.ToMm(autoStretch_ ? std::max(y, designHeight) : designHeight);
}

TQRLabel::TQRLabel(TQRBand& band, std::u16string_view name, std::u16string caption)
    : TQRCustomLabel(band, name), caption_(std::move(caption)) {}

// ---- data binding ------------------------------------------------------------------------

void TQRFieldBinding::SetDataSet(TComponent& item, TDataSet* value) {
  dataSet_ = value;
  // Asks the data set to notify the item when it is destroyed; the item's Notification then calls
  // Forget. Forget compares pointers, so a notice from a data set replaced earlier changes
  // nothing.
  if (value != nullptr) value->FreeNotification(&item);
}

// The field is looked up by name at each call, so no field pointer is kept that could outlive its
// field.
TField* TQRFieldBinding::Field() const {
  if (dataSet_ == nullptr || dataField_.empty()) return nullptr;
  return dataSet_->FieldByName(dataField_);
}

void TQRFieldBinding::Forget(TComponent* component) {
  if (component == dataSet_) dataSet_ = nullptr;
}

TQRDBText::TQRDBText(TQRBand& band, std::u16string_view name) : TQRCustomLabel(band, name) {}

std::u16string TQRDBText::PrintText(const TQRCanvas& canvas) const {
  const TField* field = binding_.Field();
  if (field == nullptr || field->DataSet()->IsEmpty()) return {};
  // A memo prints its text, where a grid shows only its kind.
  const TFieldType type = field->DataType();
  return type == ftMemo || type == ftWideMemo || type == ftFmtMemo ? field->AsString() : field->DisplayText();
}

void TQRDBText::Notification(TComponent* component, TOperation operation) {
  TQRCustomLabel::Notification(component, operation);
  if (operation == TOperation::opRemove) binding_.Forget(component);
}

TQRDBRichText::TQRDBRichText(TQRBand& band, std::u16string_view name) : TQRDBText(band, name) { SetWordWrap(true); }

TQRSysData::TQRSysData(TQRBand& band, std::u16string_view name, TQRSysDataType data)
    : TQRCustomLabel(band, name), data_(data) {}

std::u16string TQRSysData::PrintText(const TQRCanvas& canvas) const {
  // Both values come from the canvas, so one item prints a new number on each page but the same
  // moment throughout a rendering.
  const std::u16string data = data_ == qrsPageNumber ? FromQString(QString::number(canvas.pageNumber))
                                                     : FormatDateTime(u"ddddd tt", canvas.printedAt);
  return prefix_ + data + suffix_;
}

// ---- pictures and shapes -----------------------------------------------------------------

TQRDBImage::TQRDBImage(TQRBand& band, std::u16string_view name) : TQRPrintable(band, name) {}

double TQRDBImage::Arrange(const TQRCanvas& canvas, std::vector<TQRElement>& out) const {
  const TField* field = binding_.Field();
  // An item without a picture still reports its full Height, so it keeps its place in the band.
  if (field == nullptr || field->DataSet()->IsEmpty()) return Height();
  const Variant value = field->AsVariant();
  if (!value.IsByteArray() || value.Bytes().empty()) return Height();
  TBitmap bitmap;
  bitmap.LoadFromBytes(value.Bytes());
  TPicture picture;
  picture.SetGraphic(&bitmap);
  const QImage image = ToQImage(picture);
  if (image.isNull()) return Height();

  // Pixels become millimetres at 96 per inch: an image of 192 by 96 pixels measures 50.8 by 25.4
  // mm.
  double width = image.width() * kMmPerInch / kPicturePixelsPerInch;
  double height = image.height() * kMmPerInch / kPicturePixelsPerInch;
  if (stretch_) {
    width = Width();
    height = Height();
  } else if (Width() > 0 && Height() > 0) {
    // The smaller ratio keeps the proportions and the 1.0 prevents enlarging. In a box of 25.4 by
    // 25.4 mm that image gets scale 0.5 and prints at 25.4 by 12.7 mm.
    const double scale = std::min({1.0, Width() / width, Height() / height});
    width *= scale;
    height *= scale;
  }
  // Half of the room left over goes before the picture; the example above would sit 6.35 mm below
  // the box's top.
  const double left = Left() + (center_ ? (Width() - width) / 2 : 0);
  const double top = Top() + (center_ ? (Height() - height) / 2 : 0);
  const QRectF target(canvas.ToPixels(left), canvas.ToPixels(top), canvas.ToPixels(width), canvas.ToPixels(height));
  // The image is captured by value because the bitmap and picture it came from end with this call.
  out.push_back({top, top + height, [image, target](TQRCanvas& c, QPointF origin) {
                   c.painter.drawImage(target.translated(origin), image);
                 }});
  return Height();
}

void TQRDBImage::Notification(TComponent* component, TOperation operation) {
  TQRPrintable::Notification(component, operation);
  if (operation == TOperation::opRemove) binding_.Forget(component);
}

TQRShape::TQRShape(TQRBand& band, std::u16string_view name, TQRShapeType shape)
    : TQRPrintable(band, name), shape_(shape) {}

double TQRShape::Arrange(const TQRCanvas& canvas, std::vector<TQRElement>& out) const {
  const QRectF box(canvas.ToPixels(Left()), canvas.ToPixels(Top()), canvas.ToPixels(Width()), canvas.ToPixels(Height()));
  const TQRShapeType shape = shape_;
  // The whole box is one piece even for a line, so a page break cannot fall inside it.
  out.push_back({Top(), Top() + Height(), [box, shape](TQRCanvas& c, QPointF origin) {
                   // Pen and brush are set at each drawing because all pieces share one painter;
                   // without a brush the rectangle leaves its inside unpainted.
                   c.painter.setPen(QPen(Qt::black, c.ToPixels(kLineWidthMm)));
                   c.painter.setBrush(Qt::NoBrush);
                   const QRectF r = box.translated(origin);
                   if (shape == qrsRectangle)
                     c.painter.drawRect(r);
                   else if (shape == qrsHorLine)
                     c.painter.drawLine(QPointF(r.left(), r.center().y()), QPointF(r.right(), r.center().y()));
                   else
                     c.painter.drawLine(QPointF(r.center().x(), r.top()), QPointF(r.center().x(), r.bottom()));
                 }});
  return Height();
}
