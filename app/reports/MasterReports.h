#pragma once
// The report templates of the master tables, the address book and the purchase invoices: one
// report class laid out from a description (bands with their items, in mm), one description
// per template:
//   lists         TQuickReport42 (types), 44 (categories), 47 and 151 (authors, short and
//                 full), 50 (publishers), 162 (suppliers), 67 (address book), 178, 179, 180
//                 (invoices: short; with items; with items and linked books)
//   record sheets TQuickReport149 (author), 27 (publisher), 160 (supplier), 65 (address
//                 book) of the record staged for printing; TQuickReport176 (invoice), whose
//                 header labels its caller fills by name (QRLabel5 ... QRLabel51)
// A4 portrait, "Arial" 10 point; the page footer (date and time, "Volumica", "<n>. oldal")
// closes every page. A list follows its table's current order and filter; an empty table
// prints one page with the block once, empty.
#include <memory>
#include <string>
#include <vector>

#include "platform/reports/QRPrintable.h"
#include "platform/reports/QuickRep.h"
#include "platform/widgets/Graphics.h"

class TDataModule1;
class TQdbTable;

// An item of a band.
struct TReportItem {
  enum class TKind {
    Caption,  // a fixed text (cut at its width when it has one)
    Field,    // a field of the band's data set (growing its band downwards when `grows`)
    Box,      // a field in a fixed box of wrapped lines, cut at its lower edge
    Filled    // a fixed text its caller replaces, found by `name`
  };
  TKind kind = TKind::Caption;
  std::u16string text;  // the caption, the field name, or the placeholder
  double left = 0, top = 0, width = 0, height = 0;
  TFontStyles style = 0;
  int size = 10;
  TAlignment alignment = TAlignment::taLeftJustify;
  bool grows = false;
  std::u16string name;
};

// A band: a detail band prints per row of the report's data set; a sub-detail per row of its
// table (once, empty, for none) or once when it has no table.
struct TReportBandLayout {
  TQRBandType type = rbDetail;
  double height = 0;  // a detail band of none fills the page (a record sheet)
  std::vector<TReportItem> items;
  TQdbTable TDataModule1::*table = nullptr;
};

struct TReportLayout {
  std::u16string className;
  std::u16string title, subtitle;
  bool titleOnEveryPage = true;              // page header, or title band (first page only)
  TQdbTable TDataModule1::*data = nullptr;  // none: the detail band prints once
  std::vector<TReportBandLayout> bands;      // after the title, before the footer
  TFontStyles pageNumberStyle = fsBold | fsItalic;
};

class TMasterReport : public TCustomQuickRep {
public:
  explicit TMasterReport(const TReportLayout& layout);
  ~TMasterReport() override;
  std::u16string ClassName() const override { return layout_.className; }

private:
  bool BindData();
  void AddTitle();
  void AddBand(const TReportBandLayout& band);
  void AddPageFooter();
  TQRCustomLabel& AddItem(TQRBand& band, const TReportItem& item);

  const TReportLayout& layout_;
  std::vector<std::unique_ptr<TQRBand>> bands_;
  std::vector<std::unique_ptr<TComponent>> items_;
  // Data-bound items and sub-details with the table they are bound to (null: the report's).
  std::vector<std::pair<TQRDBText*, TQdbTable TDataModule1::*>> texts_;
  std::vector<std::pair<TQRSubDetail*, TQdbTable TDataModule1::*>> subDetails_;
  int names_ = 0;
  double titleHeight_ = 0;
};

// The description of a template by its number (42 for TQuickReport42).
const TReportLayout& MasterReportLayout(int number);

template <int N>
class TMasterReportOf : public TMasterReport {
public:
  TMasterReportOf() : TMasterReport(MasterReportLayout(N)) {}
};

using TQuickReport42 = TMasterReportOf<42>;
using TQuickReport44 = TMasterReportOf<44>;
using TQuickReport47 = TMasterReportOf<47>;
using TQuickReport151 = TMasterReportOf<151>;
using TQuickReport50 = TMasterReportOf<50>;
using TQuickReport162 = TMasterReportOf<162>;
using TQuickReport67 = TMasterReportOf<67>;
using TQuickReport178 = TMasterReportOf<178>;
using TQuickReport179 = TMasterReportOf<179>;
using TQuickReport180 = TMasterReportOf<180>;
using TQuickReport149 = TMasterReportOf<149>;
using TQuickReport27 = TMasterReportOf<27>;
using TQuickReport160 = TMasterReportOf<160>;
using TQuickReport65 = TMasterReportOf<65>;
using TQuickReport176 = TMasterReportOf<176>;

// Registers the fifteen templates with the class-name seam.
void RegisterMasterReports();
