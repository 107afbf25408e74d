#pragma once
// The table view windows of the masters and the address book: a read-only grid of the table
// as currently filtered and ordered, a pop-up menu with one tick item per column (unticking
// hides just that column, ticking shows it in its place again) and "Normál", which shows the
// record display window of the current row. One piece configured per window:
//   TForm150 authors (Form46), TForm137 publishers (Form49), TForm161 suppliers (Form159),
//   TForm132 address book (Form64).
#include <memory>
#include <vector>

#include "app/core/data/DataModule1.h"
#include "app/masters/invoices/ColumnMenu.h"
#include "platform/widgets/Buttons.h"
#include "platform/widgets/DBGrids.h"
#include "platform/widgets/Forms.h"
#include "platform/widgets/Menus.h"
#include "platform/widgets/StdCtrls.h"

class TTableViewWindow : public TForm {
public:
  using Item = ColumnMenuItem;
  struct Setup {
    std::u16string_view className, caption;
    TQdbTable TDataModule1::*table;
    TDataSource TDataModule1::*source;
    std::u16string_view display;
    std::vector<Item> items;
  };
  explicit TTableViewWindow(Setup setup);

  TLabel Label1{*this, u"Label1", u"Tárolt rekordok száma"};
  TLabel Label2{*this, u"Label2", u"0"};
  TBitBtn BitBtn1{*this, u"BitBtn1", u"Befejezés"};
  TButton Button1{*this, u"Button1", u"Normál"};
  TDBGrid DBGrid1{*this, u"DBGrid1"};
  TPopupMenu PopupMenu1{*this, u"PopupMenu1"};

  void FormShow(TObject* sender);
  void Button1Click(TObject* sender) { Application->ExecuteForm(setup_.display); }
  void BitBtn1Click(TObject* sender) { Close(); }

  std::u16string ClassName() const override { return std::u16string(setup_.className); }

private:
  Setup setup_;
  std::vector<std::unique_ptr<TMenuItem>> items_;
};

#define VOLUMICA_TABLE_VIEW(N) \
  class TForm##N : public TTableViewWindow { \
  public: \
    TForm##N(); \
  }; \
  extern TForm##N* Form##N;
VOLUMICA_TABLE_VIEW(150)
VOLUMICA_TABLE_VIEW(137)
VOLUMICA_TABLE_VIEW(161)
VOLUMICA_TABLE_VIEW(132)
#undef VOLUMICA_TABLE_VIEW
