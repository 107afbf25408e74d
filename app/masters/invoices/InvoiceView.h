#pragma once
// The invoice display (TForm175: one header with its items and links) and the invoice table
// view (TForm177: every header in a grid, the selected invoice's items and links below, column
// menus). Both show the current row of tbl_SZLA, select its items and links by the invoice
// key filter, open the invoice filter builder (Form183) and print the invoice sheet
// (TQuickReport176) after filling its fifteen header labels.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/core/data/DataModule1.h"
#include "platform/widgets/Buttons.h"
#include "platform/widgets/DBCtrls.h"
#include "platform/widgets/DBGrids.h"
#include "platform/widgets/Forms.h"
#include "platform/widgets/Menus.h"
#include "platform/widgets/StdCtrls.h"

// The header labels of the invoice sheet and their texts for the current invoice; the
// address is IRSZ + ". " + TELEP + ". " + UTCA + " " + HAZSZ.
std::vector<std::pair<std::u16string, std::u16string>> InvoiceSheetLabels(TQdbTable& headers);

class TInvoiceViewWindow : public TForm {
public:
  TInvoiceViewWindow(std::u16string_view className, std::u16string_view caption);

  TSpeedButton SpeedButton1{*this, u"SpeedButton1"};
  TSpeedButton SpeedButton2{*this, u"SpeedButton2"};
  TLabel Label1{*this, u"Label1", u"Tárolt rekordok száma"};
  TLabel Label2{*this, u"Label2", u"0"};
  TBitBtn BitBtn1{*this, u"BitBtn1", u"Befejezés"};
  TDBNavigator DBNavigator1{*this, u"DBNavigator1"};

  void FormShow(TObject* sender);
  // The invoice filter builder; afterwards the count and the selected invoice's rows.
  void SpeedButton1Click(TObject* sender);
  // Prints the current invoice's sheet.
  void SpeedButton2Click(TObject* sender);
  void BitBtn1Click(TObject* sender) { Close(); }

  std::u16string ClassName() const override { return className_; }

protected:
  // The item and link tables filtered to the current invoice.
  static void SelectCurrentInvoice();

private:
  std::u16string className_;
};

class TForm175 : public TInvoiceViewWindow {
public:
  TForm175();

  TGroupBox GroupBox1{*this, u"GroupBox1", u" Szállító adatok "};
  TGroupBox GroupBox2{*this, u"GroupBox2", u" Számla adatok "};
  TGroupBox GroupBox3{*this, u"GroupBox3", u" Számla tételek "};
  TDBGrid DBGrid1{GroupBox3, u"DBGrid1"};
  TGroupBox GroupBox4{*this, u"GroupBox4", u" Számla tételekhez társított könyvek "};
  TDBGrid DBGrid2{GroupBox4, u"DBGrid2"};
  TGroupBox GroupBox5{*this, u"GroupBox5", u" Számla végösszege "};

  void DBNavigator1Click(TObject* sender) { SelectCurrentInvoice(); }
  // The link table's filtering goes off; the item table's stays.
  void FormClose(TObject* sender, TCloseAction& action);

private:
  std::vector<std::unique_ptr<TControl>> owned_;
};

class TForm177 : public TInvoiceViewWindow {
public:
  TForm177();

  TGroupBox GroupBox1{*this, u"GroupBox1", u" Számla adatok "};
  TDBGrid DBGrid1{GroupBox1, u"DBGrid1"};
  TGroupBox GroupBox2{*this, u"GroupBox2", u" Számla tételek "};
  TDBGrid DBGrid2{GroupBox2, u"DBGrid2"};
  TGroupBox GroupBox3{*this, u"GroupBox3", u" Számla tételekhez társított könyvek "};
  TDBGrid DBGrid3{GroupBox3, u"DBGrid3"};
  TPopupMenu PopupMenu1{*this, u"PopupMenu1"};
  TPopupMenu PopupMenu2{*this, u"PopupMenu2"};

private:
  std::vector<std::unique_ptr<TMenuItem>> items_;
};

extern TForm175* Form175;
extern TForm177* Form177;
