#pragma once
// The incremental search windows: with every change of the search text the table moves to
// the nearest key of one index (the text as typed, leading blanks and all; empty: the first
// record; beyond the last key: the last record) and "Megtekint"/a double click shows the
// display window of the current record. One piece configured per window:
//
//   TForm25  authors        SZERZ      TForm171  invoices by supplier        SZALL
//   TForm29  publishers     KIADO      TForm172  invoices by number          SZLASZ
//   TForm158 suppliers      SZALL      TForm173  invoices by order number    RENDSZAM
//   TForm66  address book   NEV        TForm174  invoices by delivery note   SZLEVSZ
//   TForm181 invoices through the books linked to their items (TKONYV of the links)
//
// The invoice-header searches put back the index they found on closing. The grids of
// TForm29, TForm66 and TForm181 delete the current row on Ctrl+Delete after the grid's own
// question; the others are read-only.
#include <vector>

#include "app/core/DataModule1.h"
#include "platform/widgets/Buttons.h"
#include "platform/widgets/DBGrids.h"
#include "platform/widgets/Forms.h"
#include "platform/widgets/StdCtrls.h"

class TMasterSearchWindow : public TForm {
public:
  struct Column {
    std::u16string_view field, title;
    bool centred = false;
  };
  struct Setup {
    std::u16string_view className, caption;
    TQdbTable TDataModule1::*table;
    TDataSource TDataModule1::*source;
    std::u16string_view index;
    int limit;
    std::u16string_view viewCaption, display, errorCaption;
    bool readOnly;
    bool keepsIndex;   // the invoice-header searches
    bool shortHints;   // "Keresési feltétel megadása !" and "Kiválasztott rekord megtekintése !"
    bool shortClose;   // "Befejezés !"
    std::vector<Column> columns;
  };
  explicit TMasterSearchWindow(Setup setup);

  TBitBtn BitBtn1{*this, u"BitBtn1", u"Befejezés"};
  TEdit Edit1{*this, u"Edit1"};
  TBitBtn BitBtn2{*this, u"BitBtn2"};
  TDBGrid DBGrid1{*this, u"DBGrid1"};

  virtual void FormShow(TObject* sender);
  virtual void FormClose(TObject* sender, TCloseAction& action);
  void Edit1Change(TObject* sender);
  virtual void BitBtn2Click(TObject* sender);
  void BitBtn1Click(TObject* sender) { Close(); }

  std::u16string ClassName() const override { return std::u16string(setup_.className); }

protected:
  TQdbTable& Table() const { return DataModule1->*setup_.table; }
  Setup setup_;

private:
  std::u16string savedIndex_;
};

// The search by linked book: the view locates the link's invoice and shows it; a link whose
// invoice is gone says so ("Nem található a számla !!!") and shows nothing.
class TForm181 : public TMasterSearchWindow {
public:
  TForm181();
  void FormShow(TObject* sender) override;
  void FormClose(TObject* sender, TCloseAction& action) override;
  void BitBtn2Click(TObject* sender) override;
};

#define VOLUMICA_SEARCH_WINDOW(N) \
  class TForm##N : public TMasterSearchWindow { \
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
