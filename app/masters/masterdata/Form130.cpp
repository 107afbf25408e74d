/*
 * Lays out the kind dialog and writes the combo box's text into TIP of the current Cimtar record.
 * Nothing here moves the table's cursor, so the position at the time of the call decides which
 * record changes.
 */
#include "app/masters/masterdata/Form130.h"

#include "app/core/data/DataModule1.h"
#include "app/masters/masterdata/MasterRecords.h"

TForm130::TForm130() {
  masters::SetUpWindow(*this, u"TForm130", u" Címtár adat típusának módosítása:");
  SetClientWidth(340);
  SetClientHeight(90);

  Label1.SetBounds(8, 12, 60, 16);
  ComboBox1.SetBounds(70, 8, 260, 21);
  ComboBox1.SetMaxLength(15);
  for (const char16_t* kind : {u"Antikvárium", u"Könyvtár", u"Könyvesbolt", u"Csomagküldő", u"Utcai árus", u"Egyéb"})
    ComboBox1.Items().Add(kind);
  ComboBox1.SetTabOrder(0);
  ComboBox1.OnKeyPress = [this](TObject*, char16_t& key) {
    if (key == u'\r') SelectNext(&ComboBox1);
  };
  BitBtn2.SetBounds(8, 52, 100, 28);
  BitBtn2.SetHint(u"Típus módosításának végrehajtása !");
  BitBtn3.SetBounds(116, 52, 100, 28);
  BitBtn3.SetHint(u"Módosított típus adat elvetése !");
  BitBtn1.SetBounds(230, 52, 100, 28);
  BitBtn1.SetHint(u"Befejezés !");
  BitBtn2.OnClick = [this](TObject* sender) { BitBtn2Click(sender); };
  BitBtn3.OnClick = [this](TObject* sender) { BitBtn3Click(sender); };
  BitBtn1.OnClick = [this](TObject* sender) { BitBtn1Click(sender); };
  OnShow = [this](TObject* sender) { FormShow(sender); };
}

// Runs at each showing, so the remembered kind belongs to the record current at that moment.
// Storing does not renew it: after a store, BitBtn3 still brings back the earlier kind.
void TForm130::FormShow(TObject* sender) {
  remembered_ = DataModule1->tbl_Cimtar.FieldByName(u"TIP")->AsString();
  ComboBox1.SetText(remembered_);
}

void TForm130::BitBtn2Click(TObject* sender) {
  TQdbTable& addresses = DataModule1->tbl_Cimtar;
  addresses.Edit();
  try {
    addresses.FieldByName(u"TIP")->SetAsString(ComboBox1.Text());
    addresses.Post();
  } catch (...) {
    // Takes the table out of edit state before the error goes on to the caller; the combo box
    // keeps its text for another try.
    addresses.Cancel();
    throw;
  }
}
