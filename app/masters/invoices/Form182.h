#pragma once
// The invoice sort order window: chooses which of the four indexes of the invoice headers
// orders the data module's tbl_SZLA (and so every window, list and export using it).
#include "app/core/data/DataModule1.h"
#include "platform/widgets/Buttons.h"
#include "platform/widgets/Forms.h"
#include "platform/widgets/StdCtrls.h"

class TForm182 : public TForm {
public:
  TForm182();

  TBitBtn BitBtn1{*this, u"BitBtn1", u"Befejezés"};
  TBitBtn BitBtn2{*this, u"BitBtn2", u"Beállít"};
  TGroupBox GroupBox1{*this, u"GroupBox1", u" Jelenlegi index "};
  TLabel Label1{GroupBox1, u"Label1"};
  TGroupBox GroupBox2{*this, u"GroupBox2", u" Kívánt rendezettség "};
  TRadioButton RadioButton1{GroupBox2, u"RadioButton1"}, RadioButton2{GroupBox2, u"RadioButton2"},
      RadioButton3{GroupBox2, u"RadioButton3"}, RadioButton4{GroupBox2, u"RadioButton4"};

  // The index in force checked and named.
  void FormShow(TObject* sender);
  // The checked index set; the window stays open.
  void BitBtn2Click(TObject* sender);
  void BitBtn1Click(TObject* sender) { Close(); }

  std::u16string ClassName() const override { return u"TForm182"; }

private:
  std::array<TRadioButton*, 4> Buttons() { return {&RadioButton1, &RadioButton2, &RadioButton3, &RadioButton4}; }
};

extern TForm182* Form182;
