#pragma once
// The invoice deletion window: shows the current invoice read-only (header, items, totals,
// linked books) and "Törlés" deletes its header, items and links in one transaction, without
// a question. The filters of the live item and link tables are put back on closing.
#include <memory>
#include <optional>
#include <vector>

#include "app/masters/invoices/InvoiceRecords.h"
#include "platform/widgets/Buttons.h"
#include "platform/widgets/DBGrids.h"
#include "platform/widgets/Forms.h"
#include "platform/widgets/StdCtrls.h"

class TForm169 : public TForm {
public:
  TForm169();

  TLabel Label1{*this, u"Label1", u"Tárolt számla adatok száma"};
  TLabel Label2{*this, u"Label2", u"0"};
  TBitBtn BitBtn1{*this, u"BitBtn1", u"Befejezés"};
  TBitBtn BitBtn2{*this, u"BitBtn2", u"Törlés"};
  TGroupBox GroupBox1{*this, u"GroupBox1", u" Szállító adatok "};
  TEdit Edit1{GroupBox1, u"Edit1"}, Edit2{GroupBox1, u"Edit2"}, Edit3{GroupBox1, u"Edit3"}, Edit4{GroupBox1, u"Edit4"},
      Edit5{GroupBox1, u"Edit5"}, Edit6{GroupBox1, u"Edit6"}, Edit7{GroupBox1, u"Edit7"};
  TGroupBox GroupBox2{*this, u"GroupBox2", u" Számla adatok "};
  TEdit Edit8{GroupBox2, u"Edit8"}, Edit9{GroupBox2, u"Edit9"}, Edit10{GroupBox2, u"Edit10"},
      Edit11{GroupBox2, u"Edit11"}, Edit12{GroupBox2, u"Edit12"}, Edit13{GroupBox2, u"Edit13"},
      Edit14{GroupBox2, u"Edit14"}, Edit15{GroupBox2, u"Edit15"};
  TGroupBox GroupBox3{*this, u"GroupBox3", u" Számla tételek "};
  TDBGrid DBGrid1{GroupBox3, u"DBGrid1"};
  TGroupBox GroupBox4{*this, u"GroupBox4", u" Számla végösszege "};
  TLabel Label18{GroupBox4, u"Label18"}, Label19{GroupBox4, u"Label19"}, Label20{GroupBox4, u"Label20"};
  TGroupBox GroupBox5{*this, u"GroupBox5", u" Számla tételekhez társított könyvek "};
  TDBGrid DBGrid2{GroupBox5, u"DBGrid2"};

  void FormShow(TObject* sender);
  void FormClose(TObject* sender, TCloseAction& action);
  void BitBtn2Click(TObject* sender);
  void BitBtn1Click(TObject* sender) { Close(); }

  std::u16string ClassName() const override { return u"TForm169"; }

private:
  std::array<TEdit*, 15> Edits();
  std::optional<invoices::InvoiceFilterState> filters_;
  // The captions of the edits and of the totals.
  std::vector<std::unique_ptr<TControl>> owned_;
};

extern TForm169* Form169;
