/*
 * Builds a modify window from its Setup and reacts to what the user does in it. The constructor
 * creates the record's edits first, then hangs the events on them by number, so the numbers in a
 * Setup have to match the field order in MasterRecords.cpp. Two flags carry the supplier checks
 * from a click to the next navigator action. Data reaches the table through the bound edits;
 * CompleteAddress posts by itself, and closing hands a pending row to StorePendingRecord.
 */
#include "app/masters/masterdata/ModifyForm.h"

#include "app/masters/masterdata/PendingRecord.h"
#include "app/masters/masterdata/SupplierNumbers.h"
#include "platform/dataset/DatabaseError.h"
#include "platform/widgets/ErrorTexts.h"

namespace {

constexpr int kEditLeft = TRecordControls::kEditLeft, kEditWidth = TRecordControls::kEditWidth;
constexpr char16_t kSupplierCaption[] = u"Szállító adatok módosítása:";

}  // namespace

// The Setup is copied, but its record member is a reference, so the description must outlive the
// window, as the static ones do.
TMasterModifyForm::TMasterModifyForm(const Setup& setup) : setup_(setup) {
  masters::SetUpWindow(*this, setup.className, setup.caption);

  int top = 8;
  record_ = std::make_unique<TRecordControls>(*this, setup.record, true, top);
  // Edits count from 1: a value of 1 locks the name, 2 the address book's kind as well. DBEdit()
  // goes through record_, which therefore has to exist already.
  for (int n = 1; n <= setup.readOnlyEdits; ++n) DBEdit(n).SetReadOnly(true);
  // Zero switches completion off. Only postalEdit is tested, so a Setup that gives it must give
  // settlementEdit too.
  if (setup.postalEdit > 0) {
    DBEdit(setup.postalEdit).OnExit = [this](TObject*) { CompleteAddress(true); };
    DBEdit(setup.settlementEdit).OnExit = [this](TObject*) { CompleteAddress(false); };
  }
  // Edits 2 and 3 are ADOSZ and BANKSZLA in Suppliers(). The click just sets a flag; the text is
  // examined later, at the navigator action.
  if (setup.supplierChecks) {
    DBEdit(2).OnClick = [this](TObject*) { taxArmed_ = true; };
    DBEdit(3).OnClick = [this](TObject*) { accountArmed_ = true; };
    DBNavigator1.BeforeAction = [this](TObject* sender, TNavigateBtn button) { DBNavigator1BeforeAction(sender, button); };
  }

  SpeedButton1.SetCaption(setup.renameCaption);
  SpeedButton1.SetHint(std::u16string(setup.renameHint));
  SpeedButton1.SetBounds(kEditLeft + kEditWidth + 4, 8, 28, 22);
  SpeedButton1.OnClick = [this](TObject* sender) { SpeedButton1Click(sender); };
  if (setup.typeButton) {
    typeButton_ = std::make_unique<TSpeedButton>(*this, u"SpeedButton2", u"T");
    typeButton_->SetHint(u"Típus módosítása|Címtár adat típusának módosítása !");
    typeButton_->SetBounds(kEditLeft + kEditWidth + 4, 34, 28, 22);
    typeButton_->OnClick = [this](TObject* sender) { SpeedButton2Click(sender); };
  }

  DBNavigator1.SetBounds(kEditLeft, top + 4, 150, 25);
  DBNavigator1.SetVisibleButtons(NavButtons({nbFirst, nbPrior, nbNext, nbLast, nbPost, nbCancel}));
  DBNavigator1.SetHints({u"Első rekord|Első rekord !", u"Előző rekord|Előző rekord !",
                         u"Következő rekord|Következő rekord !", u"Utolsó rekord|Utolsó rekord !",
                         u"Rekord tárolása|Rekord tárolása !", u"Elvetés|Elvetés !"});
  Label1.SetBounds(kEditLeft + kEditWidth - 150, top + 4, 150, 16);
  Label2.SetBounds(kEditLeft + kEditWidth - 150, top + 22, 150, 16);
  top += 44;
  BitBtn1.SetBounds(kEditLeft + kEditWidth - 100, top, 100, 28);
  BitBtn1.SetHint(u"Befejezés !");
  BitBtn1.OnClick = [this](TObject* sender) { BitBtn1Click(sender); };
  SetClientWidth(kEditLeft + kEditWidth + 40);
  SetClientHeight(top + 36);
  OnShow = [this](TObject* sender) { FormShow(sender); };
  OnCloseQuery = [this](TObject* sender, bool& canClose) { FormCloseQuery(sender, canClose); };

  record_->BindWhenReady(&DBNavigator1);
}

void TMasterModifyForm::FormShow(TObject* sender) {
  // The window object can be shown again, so a click from the last showing must not raise a
  // warning in this one.
  taxArmed_ = accountArmed_ = false;
  Label2.SetCaption(masters::CountText(setup_.record.Table()));
}

void TMasterModifyForm::FormCloseQuery(TObject* sender, bool& canClose) {
  masters::StorePendingRecord(setup_.record.Table(), canClose);
}

void TMasterModifyForm::DBNavigator1BeforeAction(TObject* sender, TNavigateBtn button) {
  // Clearing the flag before the box gives one warning per click, and nothing here holds the
  // action back. 12345675-1-23 has the right form but a wrong check digit and gets the short text;
  // 1234567-1-23 lacks a digit and gets the format hint.
  if (taxArmed_) {
    taxArmed_ = false;
    switch (masters::CheckTaxNumberAsTyped(DBEdit(2).Text())) {
      case masters::TaxNumberFault::Format:
        Application->MessageBox(u"Hibás adószám !!! (helyes formátum: 99999999-9-99)", kSupplierCaption, MB_OK);
        break;
      case masters::TaxNumberFault::CheckDigit:
        Application->MessageBox(u"Hibás adószám !!!", kSupplierCaption, MB_OK);
        break;
      case masters::TaxNumberFault::None: break;
    }
  }
  if (accountArmed_) {
    accountArmed_ = false;
    if (!masters::BankAccountAsTypedValid(DBEdit(3).Text()))
      Application->MessageBox(u"Hibás bankszámla szám !!!", kSupplierCaption, MB_OK);
  }
}

// Looks up the text of the edit just left in the postal-code table and copies both fields of the
// row found: leaving 1011 stores 1011 and Budapest, replacing a typed budapest. An unknown key
// changes nothing. The post takes the record's other pending changes with it.
void TMasterModifyForm::CompleteAddress(bool byPostalCode) {
  TQdbTable& codes = DataModule1->tbl_Irszam;
  const std::u16string key = DBEdit(byPostalCode ? setup_.postalEdit : setup_.settlementEdit).Text();
  bool found = false;
  try {
    // FindKey searches the current index, so this has to come first; the two callers need
    // different ones and the table keeps the last one set.
    codes.SetIndexName(byPostalCode ? u"IRSZ" : u"TELEP");
    found = codes.FindKey({Variant(key)});
  } catch (const EDatabaseError& e) {
    Application->MessageBox(WithReason(u"Hiba történt !!!", e), u"Irányítószám keresés:", MB_OK);
  }
  if (!found) return;
  TQdbTable& table = setup_.record.Table();
  // Fields accept values in an edit state only, and the record is still in dsBrowse when the user
  // merely passed through the edit.
  table.Edit();
  table.FieldByName(u"IRSZ")->SetAsString(codes.FieldByName(u"IRSZ")->AsString());
  table.FieldByName(u"TELEP")->SetAsString(codes.FieldByName(u"TELEP")->AsString());
  table.Post();
}

// Authors have no address, so postalEdit stays 0 and no exit handler is attached.
TForm146::TForm146()
    : TMasterModifyForm({.className = u"TForm146",
                         .caption = u" Szerző adatok módosítása:",
                         .record = masters::Authors(),
                         .readOnlyEdits = 1,
                         .renameCaption = u"SZ",
                         .renameHint = u"Szerző nevének módosítása|Szerző nevének módosítása !",
                         .renameDialog = u"TForm147"}) {}
TForm134::TForm134()
    : TMasterModifyForm({.className = u"TForm134",
                         .caption = u" Kiadó adatok módosítása:",
                         .record = masters::Publishers(),
                         .readOnlyEdits = 1,
                         .renameCaption = u"K",
                         .renameHint = u"Kiadó nevének módosítása|Kiadó nevének módosítása !",
                         .renameDialog = u"TForm135",
                         .postalEdit = 2,
                         .settlementEdit = 3}) {}
TForm155::TForm155()
    : TMasterModifyForm({.className = u"TForm155",
                         .caption = u" Szállító adatok módosítása:",
                         .record = masters::Suppliers(),
                         .readOnlyEdits = 1,
                         .renameCaption = u"SL",
                         .renameHint = u"Szállító nevének módosítása|Szállító nevének módosítása !",
                         .renameDialog = u"TForm156",
                         .postalEdit = 4,
                         .settlementEdit = 5,
                         .supplierChecks = true}) {}
TForm128::TForm128()
    : TMasterModifyForm({.className = u"TForm128",
                         .caption = u" Címtár adatok módosítása:",
                         .record = masters::AddressBook(),
                         .readOnlyEdits = 2,
                         .renameCaption = u"N",
                         .renameHint = u"Név módosítása|Címtár adat nevének módosítása !",
                         .renameDialog = u"TForm129",
                         .postalEdit = 3,
                         .settlementEdit = 4,
                         .typeButton = true}) {}
