/*
 * Searches the linked files by name and opens the book that belongs to the chosen one. While the
 * window is open, tbl_K_All is unlinked and unfiltered and the books are ordered by CIM; FormShow
 * saves the earlier state and FormClose puts it back. Viewing a book restores the link for the
 * time the display is open, then returns to the full list.
 */
#include "app/core/books/Form13.h"

#include "platform/dataset/DatabaseError.h"
#include "platform/widgets/ErrorTexts.h"

TForm13* Form13 = nullptr;

TForm13::TForm13()
    : TSearchWindow({.className = u"TForm13",
                     .caption = u" Könyv keresése /társított állomány alapján/:",
                     .table = &TDataModule1::tbl_K_All,
                     .source = &TDataModule1::dsr_K_All,
                     .indexName = u"ANEV",
                     .maxLength = 30,
                     .columns = {{u"FNEV", u"Állomány név"},
                                 {u"CIM", u"Könyv címe"},
                                 {u"FHELY", u"Állomány helye"},
                                 {u"FTIP", u"Állomány típus"},
                                 {u"IND", u"Indító"}},
                     .viewCaption = u"Megtekint",
                     .display = u"TForm14",
                     .errorCaption = u"Állomány keresés:"}) {}

void TForm13::ListAllFiles() {
  TQdbTable& files = Table();
  files.SetMasterSource(nullptr);
  files.SetFiltered(false);
}

void TForm13::LinkToBook() {
  TQdbTable& files = Table();
  files.SetMasterSource(savedMaster_);
  files.SetMasterFields(savedMasterFields_);
}

void TForm13::FormShow(TObject* sender) {
  TQdbTable& files = Table();
  TQdbTable& books = DataModule1->tbl_K_data;
  // The state must be saved before ListAllFiles and the base class change the table, or FormClose
  // would restore the changed values.
  savedMaster_ = files.MasterSource();
  savedMasterFields_ = files.MasterFields();
  savedFilter_ = files.Filter();
  savedFiltered_ = files.Filtered();
  savedBookIndex_ = books.IndexName();
  // ViewBook searches the books by title alone, which needs the CIM index.
  books.SetIndexName(u"CIM");
  ListAllFiles();
  TSearchWindow::FormShow(sender);
  files.First();
}

void TForm13::FormClose(TObject* sender, TCloseAction& action) {
  TSearchWindow::FormClose(sender, action);
  TQdbTable& files = Table();
  LinkToBook();
  files.SetFilter(savedFilter_);
  files.SetFiltered(savedFiltered_);
  DataModule1->tbl_K_data.SetIndexName(savedBookIndex_);
}

void TForm13::ViewBook(bool fromFirst) {
  TQdbTable& files = Table();
  TQdbTable& books = DataModule1->tbl_K_data;
  if (files.RecordCount() == 0) return;
  // The title is read before the books move: moving them would move a linked file list.
  const std::u16string title = files.FieldByName(u"CIM")->AsString();
  const std::u16string name = files.FieldByName(u"FNEV")->AsString();
  bool found = false;
  try {
    if (fromFirst) books.First();
    // After a database error found stays false, so the display is not opened on whatever book
    // happens to be current.
    found = books.FindKey({Variant(title)});
  } catch (const EDatabaseError& e) {
    Application->MessageBox(WithReason(u"Hiba történt !!!", e), u"Könyv keresés:", MB_OK);
  }
  if (!found) {
    Application->MessageBox(u"Nem szerepel ilyen című könyv az adatbázisban !!!", u"Megjelenítési hiba:", MB_OK);
    return;
  }
  // The overview shows the book with its own files; the list comes back afterwards.
  LinkToBook();
  // The list is freed from the link on both ways out, so a display that fails does not leave the
  // window showing one book's files.
  try {
    OpenDisplay();
  } catch (...) {
    ListAllFiles();
    throw;
  }
  ListAllFiles();
  // Linking moved the file table, so the chosen row is looked up again. The key follows the ANEV
  // index, name and then title, because several books may have a file of the same name.
  files.FindKey({Variant(name), Variant(title)});
}
