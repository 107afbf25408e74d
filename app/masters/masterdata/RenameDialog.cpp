/*
 * Stores a new key name for the current record once it has passed a blank check and a search of
 * the key index. Showing the form takes the name and a bookmark from the table, so the table must
 * already stand on the record to rename, and FormShow must run before the buttons are used. The
 * apply button then checks, searches and posts in that order; a hit or a failed search leads back
 * through the bookmark. The constructors at the end supply only the texts, the length limit and
 * the record description.
 */
#include "app/masters/masterdata/RenameDialog.h"

#include "app/core/common/TextUtils.h"
#include "platform/dataset/DatabaseError.h"
#include "platform/widgets/ErrorTexts.h"

// The copied setup still holds string views and a reference, so the texts and the record
// description must outlive the dialog; the string literals passed by the constructors below do.
TRenameDialog::TRenameDialog(const Setup& setup) : setup_(setup) {
  masters::SetUpWindow(*this, setup.className, setup.caption);
  SetClientWidth(400);
  SetClientHeight(100);

  Label1.SetCaption(setup.label);
  Label1.SetBounds(8, 12, 80, 16);
  Edit1.SetBounds(90, 8, 300, 21);
  Edit1.SetMaxLength(setup.maxLength);
  if (setup.mandatoryColour) Edit1.SetColor(clInfoBk);
  Edit1.SetTabOrder(0);
  // Enter only moves the focus on; storing takes a click on BitBtn2.
  Edit1.OnKeyPress = [this](TObject*, char16_t& key) {
    if (key == u'\r') SelectNext(&Edit1);
  };
  BitBtn2.SetBounds(8, 60, 100, 28);
  BitBtn2.SetHint(std::u16string(setup.applyHint));
  BitBtn3.SetBounds(116, 60, 100, 28);
  BitBtn3.SetHint(std::u16string(setup.discardHint));
  BitBtn1.SetBounds(290, 60, 100, 28);
  BitBtn1.SetHint(u"Befejezés !");
  BitBtn2.OnClick = [this](TObject* sender) { BitBtn2Click(sender); };
  BitBtn3.OnClick = [this](TObject* sender) { BitBtn3Click(sender); };
  BitBtn1.OnClick = [this](TObject* sender) { BitBtn1Click(sender); };
  OnShow = [this](TObject* sender) { FormShow(sender); };
}

void TRenameDialog::FormShow(TObject* sender) {
  TQdbTable& table = setup_.record.Table();
  // The index name serves as the field name too, so this works only where the key index is named
  // after its field.
  remembered_ = table.FieldByName(std::u16string(setup_.record.indexName))->AsString();
  // Taken before any search can move the table; ReturnToRecord depends on it.
  bookmark_ = table.GetBookmark();
  Edit1.SetText(remembered_);
}

// The search covers the whole index, the dialog's own record included, so applying an unchanged
// name counts as taken. It also leaves the table switched to the key index.
bool TRenameDialog::NameTaken(const std::u16string& name) {
  TQdbTable& table = setup_.record.Table();
  table.SetIndexName(std::u16string(setup_.record.indexName));
  return table.FindKey({Variant(name)});
}

void TRenameDialog::ReturnToRecord() { setup_.record.Table().GotoBookmark(bookmark_); }

void TRenameDialog::BitBtn2Click(TObject* sender) {
  const std::u16string name = Edit1.Text();
  // Trimming serves this check alone. The name is searched and stored as typed, so " Babits "
  // keeps its outer spaces. No search has run yet, so there is no position to restore.
  if (Trim(name).empty()) {
    Application->MessageBox(setup_.emptyMessage, u"Tárolási hiba:", MB_OK);
    return;
  }
  bool taken = false;
  try {
    taken = NameTaken(name);
  } catch (const EDatabaseError& e) {
    // Not knowing whether the name is free, nothing is stored.
    Application->MessageBox(WithReason(u"Hiba történt !!!", e), setup_.searchErrorCaption, MB_OK);
    ReturnToRecord();
    return;
  }
  // A hit has moved the table to the record that holds the name, so without the return the next
  // attempt would edit that record.
  if (taken) {
    Application->MessageBox(setup_.duplicateMessage, u"Tárolási hiba:", MB_OK);
    ReturnToRecord();
    return;
  }
  TQdbTable& table = setup_.record.Table();
  // There is no return to the bookmark on this path: the edit relies on a search without a hit
  // leaving the table on the dialog's record.
  table.Edit();
  try {
    table.FieldByName(std::u16string(setup_.record.indexName))->SetAsString(name);
    table.Post();
  } catch (...) {
    // Ends the edit state so that the refused name does not stay pending on the shared table; the
    // rethrow leaves the reporting to the caller. After a successful post remembered_ stays as it
    // was, so BitBtn3 still offers the name from the showing.
    table.Cancel();
    throw;
  }
}

TForm147::TForm147()
    : TRenameDialog({.className = u"TForm147",
                     .caption = u" Szerző nevének módosítása:",
                     .record = masters::Authors(),
                     .label = u"Szerző",
                     .maxLength = 30,
                     .mandatoryColour = true,
                     .applyHint = u"Szerzői név módosításának végrehajtása !",
                     .discardHint = u"Módosított szerzői névadat elvetése !",
                     .emptyMessage = u"Szerző nevének megadása kötelező !!!",
                     .duplicateMessage = u"Már szerepel ilyen nevű szerző az adatbázisban !!!",
                     .searchErrorCaption = u"Szerző adat módosítás:"}) {}
TForm135::TForm135()
    : TRenameDialog({.className = u"TForm135",
                     .caption = u" Kiadó nevének módosítása:",
                     .record = masters::Publishers(),
                     .label = u"Kiadó",
                     .maxLength = 40,
                     .mandatoryColour = true,
                     .applyHint = u"Kiadói név módosításának végrehajtása !",
                     .discardHint = u"Módosított kiadói névadat elvetése !",
                     .emptyMessage = u"Kiadó nevének megadása kötelező !!!",
                     .duplicateMessage = u"Már szerepel ilyen nevű kiadó az adatbázisban !!!",
                     .searchErrorCaption = u"Kiadó adat módosítás:"}) {}
TForm156::TForm156()
    : TRenameDialog({.className = u"TForm156",
                     .caption = u" Szállító nevének módosítása:",
                     .record = masters::Suppliers(),
                     .label = u"Szállító",
                     .maxLength = 40,
                     .mandatoryColour = true,
                     .applyHint = u"Szállítói név módosításának végrehajtása !",
                     .discardHint = u"Módosított szállítói névadat elvetése !",
                     .emptyMessage = u"Szállító nevének megadása kötelező !!!",
                     .duplicateMessage = u"Már szerepel ilyen nevű szállító az adatbázisban !!!",
                     .searchErrorCaption = u"Szállító adat módosítás:"}) {}
// mandatoryColour is left at its default of false, which affects only the colour of Edit1: an
// empty name is refused here as in the other dialogs.
TForm129::TForm129()
    : TRenameDialog({.className = u"TForm129",
                     .caption = u" Címtár adat nevének módosítása:",
                     .record = masters::AddressBook(),
                     .label = u"Név",
                     .maxLength = 40,
                     .applyHint = u"Név módosításának végrehajtása !",
                     .discardHint = u"Módosított névadat elvetése !",
                     .emptyMessage = u"Cimadat nevének megadása kötelező !!!",
                     .duplicateMessage = u"Már szerepel ilyen nevű címadat az adatbázisban !!!",
                     .searchErrorCaption = u"Címtár adat módosítás:"}) {}
