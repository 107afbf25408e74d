#pragma once
// The master data and invoice members of the search window family (app/core/common/SearchWindow.h):
//
//   TForm25  authors        SZERZ      TForm171  invoices by supplier        SZALL
//   TForm29  publishers     KIADO      TForm172  invoices by number          SZLASZ
//   TForm158 suppliers      SZALL      TForm173  invoices by order number    RENDSZAM
//   TForm66  address book   NEV        TForm174  invoices by delivery note   SZLEVSZ
//   TForm181 invoices through the books linked to their items (TKONYV of the links)
//
// The view shows the display window of the current record. The invoice-header searches put
// back the index they found on closing. The grids of TForm29, TForm66 and TForm181 delete
// the current row on Ctrl+Delete after the grid's own question; the others are read-only.
#include "app/core/common/SearchWindow.h"

// The search by linked book: the view locates the link's invoice and shows it; a link whose
// invoice is gone says so ("Nem található a számla !!!") and shows nothing.
class TForm181 : public TSearchWindow {
public:
  TForm181();
  void FormShow(TObject* sender) override;
  void FormClose(TObject* sender, TCloseAction& action) override;
  void BitBtn2Click(TObject* sender) override;
};

#define VOLUMICA_SEARCH_WINDOW(N) \
  class TForm##N : public TSearchWindow { \
  public: \
    TForm##N(); \
  }; \
  extern TForm##N* Form##N;
VOLUMICA_SEARCH_WINDOW(25)
VOLUMICA_SEARCH_WINDOW(29)
VOLUMICA_SEARCH_WINDOW(158)
VOLUMICA_SEARCH_WINDOW(66)
VOLUMICA_SEARCH_WINDOW(171)
VOLUMICA_SEARCH_WINDOW(172)
VOLUMICA_SEARCH_WINDOW(173)
VOLUMICA_SEARCH_WINDOW(174)
#undef VOLUMICA_SEARCH_WINDOW
extern TForm181* Form181;
