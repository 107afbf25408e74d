/*
 * Builds the category filter window and applies its setting to the shared tbl_K_torzs component.
 * The constructor lays out the controls, binds the type list to the data module and wires the
 * events. Pressing BitBtn2 turns the choice into a filter text, switches filtering and then
 * refreshes the state label, which showing the window does too.
 */
#include "app/masters/masterdata/Form6.h"

#include "app/core/data/DataModule1.h"
#include "app/masters/masterdata/MasterRecords.h"
#include "app/core/common/TextUtils.h"
#include "platform/widgets/ErrorTexts.h"

TForm6::TForm6() {
  masters::SetUpWindow(*this, u"TForm6", u" Kategória törzs szűrése:");
  SetClientWidth(380);
  SetClientHeight(150);

  Label1.SetBounds(8, 12, 130, 16);
  DBLookupComboBox1.SetBounds(140, 8, 232, 21);
  DBLookupComboBox1.SetHint(u"Szűrési feltétel megadása !");
  DBLookupComboBox1.SetShowHint(true);
  DBLookupComboBox1.SetListField(u"TIP");
  DBLookupComboBox1.SetKeyField(u"TIP");
  DBLookupComboBox1.SetTabOrder(0);
  RadioButton1.SetBounds(8, 44, 110, 18);
  RadioButton1.SetChecked(true);
  RadioButton2.SetBounds(8, 66, 110, 18);
  Label2.SetBounds(200, 44, 100, 16);
  Label3.SetBounds(200, 64, 100, 16);
  BitBtn2.SetBounds(8, 112, 100, 28);
  BitBtn2.SetHint(u"Megadott szűrési feltétel beállítása !");
  BitBtn1.SetBounds(272, 112, 100, 28);
  BitBtn1.SetHint(u"Befejezés !");
  for (TBitBtn* button : {&BitBtn2, &BitBtn1}) button->SetShowHint(true);
  BitBtn2.OnClick = [this](TObject* sender) { BitBtn2Click(sender); };
  BitBtn1.OnClick = [this](TObject* sender) { BitBtn1Click(sender); };
  OnShow = [this](TObject* sender) { FormShow(sender); };

  // The list source is a member of the data module, so it is attached by callback instead of
  // assuming the module exists during construction.
  WhenDataModuleReady([this](TDataModule1& data) {
    DBLookupComboBox1.SetListSource(&data.dsr_T_torzs);
  });
}

void TForm6::BitBtn2Click(TObject* sender) {
  TQdbTable& categories = DataModule1->tbl_K_torzs;
  try {
    // Filtering goes off before the text changes, so a refused text leaves all categories visible.
    categories.SetFiltered(false);
    // The text is stored even when RadioButton1 is chosen; only the switch differs. For O'Brien it
    // becomes THOZ = 'O''Brien'.
    categories.SetFilter(u"THOZ = " + QuotedValue(Trim(DBLookupComboBox1.Text())));
    if (RadioButton2.Checked()) categories.SetFiltered(true);
  } catch (const std::exception& e) {
    Application->MessageBox(WithReason(u"Hibás a szűrési feltétel !!!", e), u"Szűrő beállítása:", MB_OK);
  }
  ShowState();
}

// Reads the table and not the radio buttons, so the label stays right after a refused text.
void TForm6::ShowState() { Label3.SetCaption(DataModule1->tbl_K_torzs.Filtered() ? u"Bekapcsolva" : u"Kikapcsolva"); }
