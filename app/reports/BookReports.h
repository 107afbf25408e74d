#pragma once
// The book report templates, A4 portrait, each with the page header on every page and the
// page footer (date and time at the left, "<n>. oldal" at the right):
//   TQuickReport15  the simple list of tbl_K_data: one block of labelled lines per book
//   TQuickReport16  the medium list: the block with the description and the photo
//   TQuickReport18  the full list: the medium block and the book's linked files (tbl_K_All)
//   TQuickReport17  the record sheet of the book staged in tbl_K_data_tmp, with its files
// They follow the table's current order and filter; an empty table prints a page of header
// and footer. The data sets are bound once the data module exists.
#include <memory>
#include <string>
#include <vector>

#include "platform/reports/QRPrintable.h"
#include "platform/reports/QuickRep.h"

class TDataSet;

// A report of books: page header and footer, the block of each book in detail bands, and
// (when asked) the book's linked files as a sub-detail with its heading.
class TBookReport : public TCustomQuickRep {
public:
  enum class TKind { Simple, Medium, Full, RecordSheet };
  explicit TBookReport(TKind kind);
  ~TBookReport() override;

private:
  bool BindData();
  void AddPageHeader(const std::u16string& subtitle);
  void AddTitle();
  void AddBookBlock();
  void AddFiles();
  void AddPageFooter();
  // An item of a band, owned by the report.
  template <class T, class... Args>
  T& Add(Args&&... args);

  TKind kind_;
  std::vector<std::unique_ptr<TQRBand>> bands_;
  std::vector<std::unique_ptr<TComponent>> items_;
  std::vector<TQRDBText*> bookTexts_;  // bound to the books (or the staged book)
  TQRDBImage* photo_ = nullptr;
  std::vector<TQRDBText*> fileTexts_;  // bound to the linked files
  int names_ = 0;
  TQRSubDetail* files_ = nullptr;
};

class TQuickReport15 : public TBookReport {
public:
  TQuickReport15() : TBookReport(TKind::Simple) {}
};
class TQuickReport16 : public TBookReport {
public:
  TQuickReport16() : TBookReport(TKind::Medium) {}
};
class TQuickReport17 : public TBookReport {
public:
  TQuickReport17() : TBookReport(TKind::RecordSheet) {}
};
class TQuickReport18 : public TBookReport {
public:
  TQuickReport18() : TBookReport(TKind::Full) {}
};

extern TQuickReport15* QuickReport15;
extern TQuickReport16* QuickReport16;
extern TQuickReport17* QuickReport17;
extern TQuickReport18* QuickReport18;

// Registers the four templates with the class-name seam.
void RegisterBookReports();
