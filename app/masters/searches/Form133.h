#pragma once
// TForm133, the postal-code finder: browses the postal-code table by code or by settlement;
// every change of the search text moves to the nearest key of the chosen order. It writes
// nothing and hands nothing back.
#include "platform/widgets/Buttons.h"
#include "platform/widgets/DBGrids.h"
#include "platform/widgets/Forms.h"
#include "platform/widgets/StdCtrls.h"

class TForm133 : public TForm {
public:
  TForm133();

  TLabel Label1{*this, u"Label1", u"Ir. szám:"};
  TEdit Edit1{*this, u"Edit1"};
  TRadioButton RadioButton1{*this, u"RadioButton1", u"Ir. szám"};
  TRadioButton RadioButton2{*this, u"RadioButton2", u"Település"};
  TBitBtn BitBtn1{*this, u"BitBtn1", u"Befejezés"};
  TDBGrid DBGrid1{*this, u"DBGrid1"};

  void FormShow(TObject* sender);
  void Edit1Change(TObject* sender);
  void RadioButton1Click(TObject* sender) { ChooseOrder(true); }
  void RadioButton2Click(TObject* sender) { ChooseOrder(false); }
  void BitBtn1Click(TObject* sender) { Close(); }

  std::u16string ClassName() const override { return u"TForm133"; }

private:
  // Code order (true) or settlement order: the index, the label, the text emptied and its
  // limit.
  void ChooseOrder(bool byCode);
};
