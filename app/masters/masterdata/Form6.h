#pragma once
// TForm6, the category filter: restricts the shared category table component to the
// categories tied to one type (THOZ = the chosen type), for every window that uses it,
// until it is switched off here. The filter lives on tbl_K_torzs, not in the window; the
// radio buttons act only through "Beállít" and keep their state between showings.
#include "platform/widgets/Buttons.h"
#include "platform/widgets/DBCtrls.h"
#include "platform/widgets/Forms.h"
#include "platform/widgets/StdCtrls.h"

class TForm6 : public TForm {
public:
  TForm6();

  TLabel Label1{*this, u"Label1", u"Típushoz társítva = "};
  TDBLookupComboBox DBLookupComboBox1{*this, u"DBLookupComboBox1"};
  TRadioButton RadioButton1{*this, u"RadioButton1", u"Kikapcsolva"};
  TRadioButton RadioButton2{*this, u"RadioButton2", u"Bekapcsolva"};
  TLabel Label2{*this, u"Label2", u"Szűrés"};
  TLabel Label3{*this, u"Label3"};
  TBitBtn BitBtn2{*this, u"BitBtn2", u"Beállít"};
  TBitBtn BitBtn1{*this, u"BitBtn1", u"Befejezés"};

  void FormShow(TObject* sender) { ShowState(); }
  // Sets the filter text from the chosen type (its apostrophes doubled) and switches the
  // filter as the radio buttons say; a refused text leaves it off with a message.
  void BitBtn2Click(TObject* sender);
  void BitBtn1Click(TObject* sender) { Close(); }

  std::u16string ClassName() const override { return u"TForm6"; }

private:
  void ShowState();
};
