/*
 * Browses the postal-code table by typing, in code or settlement order. Showing the window and
 * clicking a radio button both go through ChooseOrder, which prepares the index and the edit; each
 * change of the text then runs Edit1Change, which moves the table and with it the grid. The index
 * is set on the shared table and this window does not put it back on closing.
 */
#include "app/masters/searches/Form133.h"

#include "app/core/data/DataModule1.h"
#include "app/masters/masterdata/MasterRecords.h"
#include "platform/dataset/DatabaseError.h"
#include "platform/widgets/ErrorTexts.h"

TForm133::TForm133() {
  masters::SetUpWindow(*this, u"TForm133", u" Irányítószám kereső:");
  SetClientWidth(460);
  SetClientHeight(360);

  Label1.SetBounds(8, 12, 80, 16);
  Edit1.SetBounds(90, 8, 200, 21);
  Edit1.SetHint(u"Keresendő azonosító !");
  Edit1.SetTabOrder(0);
  Edit1.OnKeyPress = [this](TObject*, char16_t& key) {
    if (key == u'\r') SelectNext(&Edit1);
  };
  Edit1.OnChange = [this](TObject* sender) { Edit1Change(sender); };
  RadioButton1.SetBounds(300, 4, 100, 18);
  RadioButton2.SetBounds(300, 24, 100, 18);
  // Checked before OnClick is assigned, so this cannot reach ChooseOrder, which needs DataModule1.
  RadioButton1.SetChecked(true);
  for (TRadioButton* button : {&RadioButton1, &RadioButton2}) button->SetHint(u"Rendezettség !");
  RadioButton1.OnClick = [this](TObject* sender) { RadioButton1Click(sender); };
  RadioButton2.OnClick = [this](TObject* sender) { RadioButton2Click(sender); };
  DBGrid1.SetBounds(8, 50, 444, 260);
  DBGrid1.AddColumn(u"IRSZ", u"Ir. szám").SetAlignment(TAlignment::taCenter);
  DBGrid1.AddColumn(u"TELEP", u"Település");
  DBGrid1.AddColumn(u"TELK", u"Tel. körz.").SetAlignment(TAlignment::taCenter);
  BitBtn1.SetBounds(352, 322, 100, 28);
  BitBtn1.SetHint(u"Befejezés !");
  BitBtn1.OnClick = [this](TObject* sender) { BitBtn1Click(sender); };
  OnShow = [this](TObject* sender) { FormShow(sender); };

  WhenDataModuleReady([this](TDataModule1& data) {
    DBGrid1.SetDataSource(&data.dsr_Irszam);
  });
}

// ChooseOrder is called directly, so the code order and the empty text come back even if
// RadioButton1 was checked already.
void TForm133::FormShow(TObject* sender) {
  RadioButton1.SetChecked(true);
  ChooseOrder(true);
}

void TForm133::ChooseOrder(bool byCode) {
  DataModule1->tbl_Irszam.SetIndexName(byCode ? u"IRSZ" : u"TELEP");
  Label1.SetCaption(byCode ? u"Ir. szám:" : u"Település:");
  Edit1.SetText(u"");
  Edit1.SetMaxLength(byCode ? 4 : 40);
}

void TForm133::Edit1Change(TObject* sender) {
  TQdbTable& codes = DataModule1->tbl_Irszam;
  try {
    // FindNearest compares with the key of the current index, so the index must match the chosen
    // order first. With codes 1011, 2000 and 7600, typing "25" moves to 7600.
    codes.SetIndexName(RadioButton1.Checked() ? u"IRSZ" : u"TELEP");
    codes.FindNearest({Variant(Edit1.Text())});
  } catch (const EDatabaseError& e) {
    Application->MessageBox(WithReason(u"Hiba történt !!!", e), u"Irányítószám keresés:", MB_OK);
  }
}
