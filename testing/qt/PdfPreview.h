#pragma once
// A preview service for report tests: every previewed report is laid out as a PDF file in a
// temporary folder at that moment and read back with pdftotext, page by page; the printed
// date and time come from a fixed clock (2026.03.05 14:07:09). The next preview may be made
// to fail. The real service and clock come back with the object. Not part of the product.
#include <string>
#include <vector>

#include "platform/reports/QuickRep.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Unicode.h"
#include "testing/TempDir.h"
#include "testing/qt/WindowPictures.h"

namespace testing_support {

class PdfPreview {
public:
  // A page: its lines as placed, blanks inside a line reduced to one, empty lines left out.
  using Page = std::vector<std::string>;

  PdfPreview() {
    TCustomQuickRep::SetClock([] { return EncodeDate(2026, 3, 5) + EncodeTime(14, 7, 9, 0); });
    TCustomQuickRep::SetPreviewService([this](TCustomQuickRep& report) {
      if (failNext_) {
        failNext_ = false;
        throw EAbort(u"the preview failed");
      }
      const std::string path = dir_.file("report" + std::to_string(previews_.size() + 1) + ".pdf");
      report.ExportToPdf(Utf8ToUtf16(path));
      previews_.push_back(PdfPages(path));
    });
  }
  ~PdfPreview() {
    TCustomQuickRep::SetPreviewService({});
    TCustomQuickRep::SetClock({});
  }
  PdfPreview(const PdfPreview&) = delete;
  PdfPreview& operator=(const PdfPreview&) = delete;

  void FailNext() { failNext_ = true; }
  // The pages of each preview, in order.
  const std::vector<std::vector<Page>>& Previews() const { return previews_; }
  const std::vector<Page>& Last() const { return previews_.back(); }

private:
  TempDir dir_;
  bool failNext_ = false;
  std::vector<std::vector<Page>> previews_;
};

}  // namespace testing_support
