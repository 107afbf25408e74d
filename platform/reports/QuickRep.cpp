/*
 * Prints a report's bands on the pages of a Qt paged device. Preview hands the report to the
 * installed service or to a modal window; that window and ExportToPdf both end in Render, which
 * opens the painter and runs a TPageWriter over the data set. The writer keeps its position on the
 * page in millimetres and turns it into pixels when it draws. The preview service and the clock
 * are shared by all reports.
 */
#include "platform/reports/QuickRep.h"

#include <QApplication>
#include <QFile>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <algorithm>
#include <exception>

#include "platform/dataset/DataSet.h"
#include "platform/reports/QRCanvas.h"
#include "platform/rtl/Exceptions.h"
#include "platform/widgets/QtSeam.h"

namespace {

constexpr double kPageWidth = 210;
constexpr double kPageHeight = 297;
constexpr double kMargin = 10;
// Slack in millimetres for positions that are sums of doubles, so a band that fills the page
// exactly is not pushed on by rounding.
constexpr double kEpsilon = 1e-6;

// The modal preview window: it renders the report when it is shown (not before) and offers
// printing. A failure while rendering closes it and reaches the caller.
void ShowPreviewWindow(TCustomQuickRep& report) {
  QPrinter printer(QPrinter::HighResolution);
  printer.setPageSize(QPageSize(QPageSize::A4));
  printer.setPageOrientation(QPageLayout::Portrait);
  // The painter's origin must be the corner of the paper, because the page writer adds the margins
  // itself.
  printer.setFullPage(true);
  QPrintPreviewDialog dialog(&printer, QApplication::activeWindow());
  // Qt does not support exceptions passing through its event loop, so a failure is kept here and
  // thrown again once exec has returned.
  std::exception_ptr failure;
  QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog, [&](QPrinter* target) {
    if (failure) return;
    try {
      report.Render(*target);
    } catch (...) {
      failure = std::current_exception();
      // Queued, so the window is closed after this paint request has returned.
      QMetaObject::invokeMethod(&dialog, &QDialog::reject, Qt::QueuedConnection);
    }
  });
  dialog.exec();
  if (failure) std::rethrow_exception(failure);
}

TCustomQuickRep::TPreviewService& PreviewService() {
  static TCustomQuickRep::TPreviewService service;
  return service;
}

TCustomQuickRep::TClock& Clock() {
  static TCustomQuickRep::TClock clock;
  return clock;
}

// Lays the bands of one report out on the pages of a device (see QuickRep.h for the order).
class TPageWriter {
public:
  TPageWriter(const TCustomQuickRep& report, QPagedPaintDevice& device, TQRCanvas& canvas)
      : report_(report), device_(device), canvas_(canvas) {
    // Footers get their design heights: 11 mm in all puts the end of the body at 297 - 10 - 11 =
    // 276 mm.
    double footer = 0;
    for (const TQRBand* band : report_.Bands())
      if (band->BandType() == rbPageFooter) footer += band->Height();
    bodyBottom_ = kPageHeight - kMargin - footer;
  }

  void Run() {
    StartPage();
    TDataSet* data = report_.DataSet();
    if (data == nullptr) {
      PrintRow();
    } else {
      data->First();
      if (data->Eof()) {
        // One detail band with the switch is enough to print the whole row, other detail bands and
        // sub-details included.
        if (std::any_of(report_.Bands().begin(), report_.Bands().end(),
                        [](const TQRBand* b) { return b->BandType() == rbDetail && b->PrintIfEmpty(); }))
          PrintRow();
      }
      for (; !data->Eof(); data->Next()) PrintRow();
    }
    PrintBands(rbSummary);
    EndPage();
  }

private:
  double Room() const { return bodyBottom_ - y_; }

  void StartPage() {
    // Beginning the painter has already opened the first page. The number goes up before the
    // headers are laid out, so they see their own page's number.
    if (canvas_.pageNumber > 0) device_.newPage();
    ++canvas_.pageNumber;
    y_ = kMargin;
    PlaceFrame(rbPageHeader);
    if (canvas_.pageNumber == 1) PlaceFrame(rbTitle);
    PlaceFrame(rbColumnHeader);
    fresh_ = true;
  }

  void EndPage() {
    y_ = bodyBottom_;
    PlaceFrame(rbPageFooter);
  }

  // The bands that frame a page print where they fall, without moving to another page.
  void PlaceFrame(TQRBandType type) {
    for (const TQRBand* band : report_.Bands()) {
      if (band->BandType() != type) continue;
      const TQRBandLayout layout = band->Arrange(canvas_);
      Draw(layout, 0, layout.height);
      y_ += layout.height;
    }
  }

  void PrintBands(TQRBandType type) {
    for (const TQRBand* band : report_.Bands())
      if (band->BandType() == type) Place(*band);
  }

  void PrintRow() {
    PrintBands(rbDetail);
    // The cast relies on bands of type rbSubDetail being TQRSubDetail objects; a plain TQRBand
    // must not be made with that type.
    for (TQRBand* band : report_.Bands())
      if (band->BandType() == rbSubDetail) PrintSubDetail(static_cast<const TQRSubDetail&>(*band));
  }

  void PrintSubDetail(const TQRSubDetail& sub) {
    if (sub.HeaderBand() != nullptr) Place(*sub.HeaderBand());
    TDataSet* data = sub.DataSet();
    if (data == nullptr) {
      Place(sub);
      return;
    }
    data->First();
    if (data->Eof()) {
      if (sub.PrintIfEmpty()) Place(sub);
      return;
    }
    for (; !data->Eof(); data->Next()) Place(sub);
  }

  // A band goes to the next page when it does not fit the rest of this one; a band taller
  // than a fresh page is printed in slices over as many pages as it needs.
  void Place(const TQRBand& band) {
    TQRBandLayout layout = band.Arrange(canvas_);
    // Without the fresh_ test a band taller than a page would move on for ever. The layout is made
    // again because the canvas now holds another page number.
    if (layout.height > Room() + kEpsilon && !fresh_) {
      EndPage();
      StartPage();
      layout = band.Arrange(canvas_);
    }
    // With 247 mm of room on each page and no piece in the way, a 600 mm band prints as 0-247,
    // 247-494 and 494-600.
    for (double from = 0;;) {
      if (layout.height - from <= Room() + kEpsilon) {
        Draw(layout, from, layout.height);
        y_ += layout.height - from;
        fresh_ = false;
        return;
      }
      // Headers and footers that fill the page would give slices of no height and a loop without
      // end.
      if (Room() <= kEpsilon)
        throw EInvalidOperation(u"The page of report " + report_.Name() + u" has no room below its headers");
      const double to = BreakPoint(layout, from, from + Room());
      Draw(layout, from, to);
      EndPage();
      StartPage();
      from = to;
    }
  }

  // Where to end a slice that may reach `limit`: the lowest point up to it that cuts through no
  // piece, else `limit` itself.
  static double BreakPoint(const TQRBandLayout& layout, double from, double limit) {
    // Touching a piece's edge is not cutting it. For lines at 0-5, 5-10 and 10-15 a limit of 12
    // cuts the third, so the slice ends at 10.
    const auto cutsNothing = [&](double at) {
      return std::none_of(layout.elements.begin(), layout.elements.end(), [at](const TQRElement& e) {
        return e.top < at - kEpsilon && at < e.bottom - kEpsilon;
      });
    };
    if (cutsNothing(limit)) return limit;
    double best = from;
    for (const TQRElement& e : layout.elements)
      if (e.top > best + kEpsilon && e.top <= limit + kEpsilon && cutsNothing(e.top)) best = e.top;
    // When no such point lies beyond `from`, falling back to the limit keeps the slices advancing.
    return best > from + kEpsilon ? best : limit;
  }

  // Draws the pieces of the layout that start between `from` and `to` (the end included for
  // the last slice) with `from` at the current position.
  void Draw(const TQRBandLayout& layout, double from, double to) {
    // A piece that starts right at a cut belongs to the next slice. The last slice has no
    // successor, so it also takes pieces that start at its lower edge.
    const bool last = to >= layout.height - kEpsilon;
    const bool slice = from > kEpsilon || !last;
    if (slice) canvas_.painter.setClipRect(QRectF(0, canvas_.ToPixels(y_), canvas_.ToPixels(kPageWidth), canvas_.ToPixels(to - from)));
    // The origin is that of the whole band and may lie above the page: with `from` 247 and the
    // position at 29 mm it is -218, and a piece at 250 lands at 32.
    const QPointF origin(canvas_.ToPixels(kMargin), canvas_.ToPixels(y_ - from));
    for (const TQRElement& e : layout.elements)
      if (e.top >= from - kEpsilon && (e.top < to - kEpsilon || (last && e.top <= to + kEpsilon))) e.draw(canvas_, origin);
    if (slice) canvas_.painter.setClipping(false);
  }

  const TCustomQuickRep& report_;
  QPagedPaintDevice& device_;
  TQRCanvas& canvas_;
  double bodyBottom_ = 0;
  double y_ = 0;       // mm from the top of the page
  bool fresh_ = true;  // nothing but the page's frame printed on it yet
};

}  // namespace

// ---- bands -------------------------------------------------------------------------------

TQRBand::TQRBand(TCustomQuickRep& report, std::u16string_view name, TQRBandType type, double height)
    : TComponent(&report), report_(report), type_(type), height_(height) {
  if (!name.empty()) SetName(std::u16string(name));
  report_.bands_.push_back(this);
}

TQRBand::~TQRBand() {
  // While the report destroys what it owns, its band list may already be gone.
  if (report_.Has(csDestroying)) return;
  // Bands that are members of a derived report are destroyed before the report's own destructor
  // runs, so they take this path.
  auto& bands = report_.bands_;
  bands.erase(std::remove(bands.begin(), bands.end(), this), bands.end());
}

TQRBandLayout TQRBand::Arrange(const TQRCanvas& canvas) const {
  TQRBandLayout layout;
  layout.height = height_;
  for (const TQRPrintable* item : items_) {
    // Growths are not added up: in a 12 mm band, items growing by 5 and 8 mm give 20 mm. An item
    // lower than designed does not shrink the band.
    const double grown = item->Arrange(canvas, layout.elements) - item->DesignHeight(canvas);
    if (grown > 0) layout.height = std::max(layout.height, height_ + grown);
  }
  return layout;
}

TQRSubDetail::TQRSubDetail(TCustomQuickRep& report, std::u16string_view name, double height)
    : TQRBand(report, name, rbSubDetail, height) {}

void TQRSubDetail::SetDataSet(TDataSet* value) {
  dataSet_ = value;
  if (value != nullptr) value->FreeNotification(this);
}

void TQRSubDetail::SetHeaderBand(TQRBand* value) {
  // Checked before anything is stored, so a refused band leaves the earlier heading in place.
  if (value != nullptr && value->BandType() != rbGroupHeader)
    throw EInvalidOperation(u"The heading of sub-detail " + Name() + u" must be a group header band");
  headerBand_ = value;
  if (value != nullptr) value->FreeNotification(this);
}

void TQRSubDetail::Notification(TComponent* component, TOperation operation) {
  TQRBand::Notification(component, operation);
  if (operation != TOperation::opRemove) return;
  if (component == dataSet_) dataSet_ = nullptr;
  if (component == headerBand_) headerBand_ = nullptr;
}

// ---- the report --------------------------------------------------------------------------

TCustomQuickRep::TCustomQuickRep(TComponent* owner) : TComponent(owner) {}

// Marks the report while bands_ still exists. The list goes before the TComponent base does, and a
// band freed by that base must not touch it.
TCustomQuickRep::~TCustomQuickRep() { Destroying(); }

void TCustomQuickRep::SetDataSet(TDataSet* value) {
  dataSet_ = value;
  if (value != nullptr) value->FreeNotification(this);
}

void TCustomQuickRep::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation == TOperation::opRemove && component == dataSet_) dataSet_ = nullptr;
}

void TCustomQuickRep::Preview() {
  if (PreviewService())
    PreviewService()(*this);
  else
    ShowPreviewWindow(*this);
}

void TCustomQuickRep::Render(QPagedPaintDevice& device) {
  QPainter painter;
  if (!painter.begin(&device)) throw EInvalidOperation(u"Report " + Name() + u" cannot draw on its device");
  // The scale is pixels per millimetre: 1200 dpi gives about 47.2. The clock is read once per
  // rendering, so the pages cannot differ in time.
  TQRCanvas canvas{device, painter, device.logicalDpiY() / 25.4, 0, Clock() ? Clock()() : Now()};
  // Stays 0 when the rendering fails, since the count is taken after the last page.
  pageCount_ = 0;
  TPageWriter writer(*this, device, canvas);
  writer.Run();
  painter.end();
  pageCount_ = canvas.pageNumber;
}

void TCustomQuickRep::ExportToPdf(const std::u16string& fileName) {
  // Opened here so that the error can name the file and the reason. Opening empties an existing
  // file before the layout starts.
  QFile file(ToQString(fileName));
  if (!file.open(QIODevice::WriteOnly)) throw EFCreateError(u"Cannot create file \"" + fileName + u"\". " + FromQString(file.errorString()));
  QPdfWriter writer(&file);
  writer.setPageSize(QPageSize(QPageSize::A4));
  writer.setPageOrientation(QPageLayout::Portrait);
  writer.setPageMargins(QMarginsF(0, 0, 0, 0));
  writer.setCreator(QStringLiteral("Volumica"));
  Render(writer);
}

void TCustomQuickRep::SetPreviewService(TPreviewService service) { PreviewService() = std::move(service); }

void TCustomQuickRep::SetClock(TClock clock) { Clock() = std::move(clock); }
