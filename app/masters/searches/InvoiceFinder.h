#pragma once
// The invoice finders: members of the search window family (app/core/common/SearchWindow.h) over the
// stored invoices, positioned by typing an invoice number (nearest number per keystroke),
// whose command or double click opens the modification (TForm166 -> TForm167) or the deletion
// window (TForm168 -> TForm169) for the current invoice, or says the invoices are empty.
#include "app/core/common/SearchWindow.h"

class TInvoiceFinder : public TSearchWindow {
public:
  struct Setup {
    std::u16string className, caption, buttonCaption, buttonHint, target, emptyCaption, gridHint;
    bool keepsIndex = false;  // the index of tbl_SZLA is put back on closing
  };
  explicit TInvoiceFinder(Setup setup);

  // The target window when there are invoices, else "Üres a számla adatbázis !!!".
  void BitBtn2Click(TObject* sender) override;

private:
  std::u16string emptyCaption_;
};

class TForm166 : public TInvoiceFinder {
public:
  TForm166();
};
class TForm168 : public TInvoiceFinder {
public:
  TForm168();
};

extern TForm166* Form166;
extern TForm168* Form168;
