#pragma once
// The linking window: links the caller's current staged invoice item to the books it
// delivered. Links are staged rows (Szamla_Tet_Ktars_Tmp) written with the invoice. A title
// is linked at most once over the stored invoices and the invoice being edited; the bottom
// line compares the item's gross price with the sum of the linked books' purchase prices.
// Shown by the entry and modification windows for the grid's current staged item; the
// staged links stay filtered to that item after it closes.
#include <memory>
#include <vector>

#include "app/core/data/DataModule1.h"
#include "platform/widgets/Buttons.h"
#include "platform/widgets/DBCtrls.h"
#include "platform/widgets/DBGrids.h"
#include "platform/widgets/Forms.h"
#include "platform/widgets/StdCtrls.h"

class TForm165 : public TForm {
public:
  TForm165();

  TLabel Label1{*this, u"Label1", u"Számla tételhez társított könyvek száma"};
  TLabel Label2{*this, u"Label2", u"0"};
  TBitBtn BitBtn3{*this, u"BitBtn3", u"Befejezés"};
  TBitBtn BitBtn1{*this, u"BitBtn1", u"Társít"};
  TBitBtn BitBtn2{*this, u"BitBtn2", u"Alaphelyzet"};
  TGroupBox GroupBox1{*this, u"GroupBox1", u" Számla tétel adatai "};
  TEdit Edit1{GroupBox1, u"Edit1"}, Edit2{GroupBox1, u"Edit2"}, Edit3{GroupBox1, u"Edit3"}, Edit4{GroupBox1, u"Edit4"},
      Edit5{GroupBox1, u"Edit5"}, Edit6{GroupBox1, u"Edit6"}, Edit7{GroupBox1, u"Edit7"}, Edit8{GroupBox1, u"Edit8"},
      Edit9{GroupBox1, u"Edit9"};
  TGroupBox GroupBox2{*this, u"GroupBox2", u" Számla tétel könyv (ek)-hez társítása "};
  TDBLookupComboBox DBLookupComboBox1{GroupBox2, u"DBLookupComboBox1"};
  TGroupBox GroupBox3{*this, u"GroupBox3", u" Számla tételhez társított könyvek "};
  TDBGrid DBGrid1{GroupBox3, u"DBGrid1"};
  TLabel Label12{*this, u"Label12", u"Számla tétel bruttó ára: "};
  TStaticText StaticText3{*this, u"StaticText3", u"0"};
  TStaticText StaticText5{*this, u"StaticText5", u"="};
  TLabel Label13{*this, u"Label13", u"Társított könyvek beszerzési ára: "};
  TStaticText StaticText4{*this, u"StaticText4", u"0"};

  // Opening: the item shown, the staged links filtered to it, the purchase-price sum.
  void FormShow(TObject* sender);
  void BitBtn1Click(TObject* sender);
  void BitBtn2Click(TObject* sender);
  void BitBtn3Click(TObject* sender) { Close(); }

  std::u16string ClassName() const override { return u"TForm165"; }

private:
  TDataModule1& Data() const { return *DataModule1; }
  // The captions of the item's edits and of the book choice.
  std::vector<std::unique_ptr<TControl>> owned_;
  void ShowItem();
  // The purchase price of a book; 0 when there is no such book.
  std::int64_t PurchasePrice(const std::u16string& title);
  void SetSign();
  void ShowLinkCount();
};

extern TForm165* Form165;
