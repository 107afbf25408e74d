/*
 * Changes the title of the current book in tbl_K_data and carries it into the rows that refer to
 * the book by title. Showing the window copies the current title into savedTitle_, which serves
 * both as the search key for the rename and as the text the reset button brings back. A successful
 * rename moves savedTitle_ on, so another change can follow without reopening the window.
 */
#include "app/core/books/Form11.h"

#include "app/core/common/TextUtils.h"
#include "app/core/data/DataModule1.h"
#include "platform/dataset/DatabaseError.h"
#include "platform/widgets/ErrorTexts.h"

TForm11* Form11 = nullptr;

namespace {

// Renames every row whose key column holds the old title, through a table of its own on
// the key's index (no link, no filter).
void RenameRows(const std::u16string& tableName, const std::u16string& column, const std::u16string& from,
                const std::u16string& to) {
  TQdbTable rows(nullptr);
  rows.SetDatabaseName(DataModule1->QdbDatabase1.DatabaseName());
  rows.SetTableName(tableName);
  rows.SetIndexName(column);
  rows.Open();
  // Posting the new title takes the row out of the old key, so each search finds the next
  // remaining row and the loop ends when none is left. The two titles must differ, or the same row
  // would be found without end.
  while (rows.FindKey({Variant(from)})) {
    rows.Edit();
    rows.FieldByName(column)->SetAsString(to);
    rows.Post();
  }
}

}  // namespace

TForm11::TForm11() {
  SetName(u"Form11");
  SetCaption(u" Könyv címének módosítása:");
  SetBorderStyle(TFormBorderStyle::bsDialog);
  SetPosition(poScreenCenter);
  SetShowHint(true);
  SetClientWidth(520);
  SetClientHeight(110);
  Label1.SetBounds(12, 16, 40, 16);
  Edit1.SetBounds(60, 12, 440, 22);
  Edit1.SetMaxLength(60);
  BitBtn2.SetBounds(60, 60, 100, 28);
  BitBtn2.SetHint(u"Cím módosítása a megadottra !");
  BitBtn3.SetBounds(170, 60, 100, 28);
  BitBtn3.SetHint(u"Megadott cím elvetése !");
  BitBtn1.SetBounds(400, 60, 100, 28);
  BitBtn1.SetHint(u"Befejezés !");
  OnShow = [this](TObject* sender) { FormShow(sender); };
  BitBtn2.OnClick = [this](TObject* sender) { BitBtn2Click(sender); };
  BitBtn3.OnClick = [this](TObject* sender) { BitBtn3Click(sender); };
  BitBtn1.OnClick = [this](TObject* sender) { BitBtn1Click(sender); };
}

void TForm11::FormShow(TObject*) {
  savedTitle_ = DataModule1->tbl_K_data.FieldByName(u"CIM")->AsString();
  Edit1.SetText(savedTitle_);
}

// The search leaves tbl_K_data ordered by CIM and, on a hit, standing on the book found.
std::optional<bool> TForm11::TitleTaken(const std::u16string& title) {
  TQdbTable& books = DataModule1->tbl_K_data;
  try {
    books.SetIndexName(u"CIM");
    return books.FindKey({Variant(title)});
  } catch (const EDatabaseError& e) {
    Application->MessageBox(WithReason(u"Hiba történt !!!", e), u"Könyv adat módosítás:", MB_OK);
    return std::nullopt;
  }
}

void TForm11::BitBtn2Click(TObject*) {
  const std::u16string title = Edit1.Text();
  if (Trim(title).empty()) {
    Application->MessageBox(u"Könyv címének megadása kötelező !!!", u"Módosítási hiba:", MB_OK);
    return;
  }
  const std::optional<bool> taken = TitleTaken(title);
  // Whether the title is free is not known after an error: nothing changes.
  if (!taken) return;
  if (*taken) {
    Application->MessageBox(u"Már szerepel ilyen című könyv az adatbázisban !!!", u"Módosítási hiba:", MB_OK);
    // The search may have moved the table to another book; looking up the saved title brings it
    // back to the one being changed.
    TitleTaken(savedTitle_);
    return;
  }
  Rename(title);
}

void TForm11::Rename(const std::u16string& title) {
  TQdbDatabase& database = DataModule1->QdbDatabase1;
  TQdbTable& books = DataModule1->tbl_K_data;
  // The book's files are looked at under the old title while the book is renamed.
  const bool ownTransaction = !database.InTransaction();
  // A transaction that is already open belongs to whoever started it, so neither commit nor
  // rollback happens here in that case.
  if (ownTransaction) database.StartTransaction();
  try {
    RenameRows(u"K_All", u"CIM", savedTitle_, title);
    RenameRows(u"Szamla_Tet_Ktars", u"TKONYV", savedTitle_, title);
    books.Edit();
    books.FieldByName(u"CIM")->SetAsString(title);
    books.Post();
    if (ownTransaction) database.Commit();
  } catch (const std::exception& e) {
    // An unfinished edit is dropped before the rollback, and the refreshes then reread both
    // tables. savedTitle_ keeps the old title, because the return comes before its update.
    if (books.State() != dsBrowse) books.Cancel();
    if (ownTransaction) database.Rollback();
    books.Refresh();
    DataModule1->tbl_K_All.Refresh();
    Application->ShowException(e);
    return;
  }
  DataModule1->tbl_K_All.Refresh();
  savedTitle_ = title;
}
