#pragma once
// Reports: a report template is a class derived from TCustomQuickRep holding its bands and
// their items as named members, in the order they print:
//
//   class TQuickReport42 : public TCustomQuickRep {
//   public:
//     TQRBand PageHeaderBand1{*this, u"PageHeaderBand1", rbPageHeader, 17};
//     TQRLabel QRLabel1{PageHeaderBand1, u"QRLabel1", u"Típus törzsadat lista"};
//     TQRBand DetailBand1{*this, u"DetailBand1", rbDetail, 7};
//     TQRDBText QRDBText1{DetailBand1, u"QRDBText1"};
//     ...
//   };
//
// Page: A4 portrait (210 x 297 mm) with margins of 10 mm on every side, so bands are 190 mm
// wide. Every length is in millimetres (bands from the top margin down, items from the band's
// top left corner); fonts are in points.
//
// How a rendering runs:
// - Every page starts with the page header bands, then (first page only) the title bands, then
//   the column header bands; it ends with the page footer bands at the foot of the page (at
//   the bottom margin). So header and footer are on every page, the first and last included,
//   and a report always has at least one page.
// - Body: the report moves its data set itself, First then Next until Eof, with the data set's
//   data links and events active, so AfterScroll runs for every row and whatever follows the
//   data set (linked tables, filters set in its events) is in place before the row prints. Per
//   row: the detail bands, then every sub-detail in the order they were made. Without a data
//   set the row prints once. An empty data set prints no row, unless the detail band's
//   PrintIfEmpty asks for it once with empty values (sub-details then print as for a row).
// - A sub-detail prints its heading band (if it has one) once per row of the report, then one
//   band per visible row of its own data set, moved from First to Eof; for no row it prints
//   nothing, or once with empty values when its PrintIfEmpty is set. A sub-detail without a
//   data set prints once.
// - Then the summary bands.
// - A band that does not fit on the rest of the page goes to the next page. A band taller than
//   a whole page is split between lines of its texts (or, failing that, at the page's end) and
//   continues on the following pages, so every report ends.
//
// Preview() hands the report to the preview service: by default a modal preview window with
// printing; tests install one that saves the report as PDF.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/reports/QRPrintable.h"
#include "platform/rtl/Component.h"
#include "platform/rtl/DateTime.h"

class QPagedPaintDevice;
class TCustomQuickRep;
class TDataSet;
struct TQRBandLayout;

enum TQRBandType {
  rbTitle,
  rbPageHeader,
  rbColumnHeader,
  rbDetail,
  rbSubDetail,
  rbGroupHeader,  // the heading of a sub-detail, printed by the sub-detail
  rbSummary,
  rbPageFooter
};

class TQRBand : public TComponent {
public:
  TQRBand(TCustomQuickRep& report, std::u16string_view name, TQRBandType type, double height = 0);
  ~TQRBand() override;

  TCustomQuickRep& Report() const { return report_; }
  TQRBandType BandType() const { return type_; }
  double Height() const { return height_; }
  void SetHeight(double mm) { height_ = mm; }
  // Detail and sub-detail bands: print once with empty values when their data set has no row.
  bool PrintIfEmpty() const { return printIfEmpty_; }
  void SetPrintIfEmpty(bool value) { printIfEmpty_ = value; }
  const std::vector<TQRPrintable*>& Items() const { return items_; }

  // Lays the band out for the current row (the layer's own use).
  TQRBandLayout Arrange(const TQRCanvas& canvas) const;
  std::u16string ClassName() const override { return u"TQRBand"; }

private:
  friend class TQRPrintable;
  TCustomQuickRep& report_;
  TQRBandType type_;
  double height_;
  bool printIfEmpty_ = false;
  std::vector<TQRPrintable*> items_;
};

class TQRSubDetail : public TQRBand {
public:
  TQRSubDetail(TCustomQuickRep& report, std::u16string_view name, double height = 0);
  TDataSet* DataSet() const { return dataSet_; }
  void SetDataSet(TDataSet* value);
  // A band of type rbGroupHeader printed before the sub-detail's rows, once per report row.
  TQRBand* HeaderBand() const { return headerBand_; }
  void SetHeaderBand(TQRBand* value);
  std::u16string ClassName() const override { return u"TQRSubDetail"; }

protected:
  void Notification(TComponent* component, TOperation operation) override;

private:
  TDataSet* dataSet_ = nullptr;
  TQRBand* headerBand_ = nullptr;
};

class TCustomQuickRep : public TComponent {
public:
  explicit TCustomQuickRep(TComponent* owner = nullptr);
  ~TCustomQuickRep() override;

  TDataSet* DataSet() const { return dataSet_; }
  void SetDataSet(TDataSet* value);
  const std::vector<TQRBand*>& Bands() const { return bands_; }

  // Shows the report through the preview service; returns when the preview is closed. What
  // the service raises reaches the caller.
  void Preview();
  // Lays the report out as a PDF file (raises EFCreateError when it cannot be written).
  void ExportToPdf(const std::u16string& fileName);
  // Lays the report out on a paged device (a printer, a PDF writer): the layer's Qt part.
  void Render(QPagedPaintDevice& device);
  // The pages of the last rendering.
  int PageCount() const { return pageCount_; }

  // The preview service; an empty one restores the default (the modal preview window).
  using TPreviewService = std::function<void(TCustomQuickRep& report)>;
  static void SetPreviewService(TPreviewService service);
  // Where the printed date and time come from; an empty one restores Now.
  using TClock = std::function<TDateTime()>;
  static void SetClock(TClock clock);

  std::u16string ClassName() const override { return u"TCustomQuickRep"; }

protected:
  void Notification(TComponent* component, TOperation operation) override;

private:
  friend class TQRBand;
  TDataSet* dataSet_ = nullptr;
  std::vector<TQRBand*> bands_;
  int pageCount_ = 0;
};
