#pragma once
// TForm130, the address book's kind change: stores the typed kind (any text, the empty
// text too) into the current address-book record; "Elvet" brings back the kind the record
// had when the dialog was shown.
#include "platform/widgets/Buttons.h"
#include "platform/widgets/Forms.h"
#include "platform/widgets/StdCtrls.h"

class TForm130 : public TForm {
public:
  TForm130();

  TLabel Label1{*this, u"Label1", u"Típus"};
  TComboBox ComboBox1{*this, u"ComboBox1"};
  TBitBtn BitBtn2{*this, u"BitBtn2", u"Beállít"};
  TBitBtn BitBtn3{*this, u"BitBtn3", u"Elvet"};
  TBitBtn BitBtn1{*this, u"BitBtn1", u"Befejezés"};

  void FormShow(TObject* sender);
  void BitBtn2Click(TObject* sender);
  void BitBtn3Click(TObject* sender) { ComboBox1.SetText(remembered_); }
  void BitBtn1Click(TObject* sender) { Close(); }

  std::u16string ClassName() const override { return u"TForm130"; }

private:
  std::u16string remembered_;
};
