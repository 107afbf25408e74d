/*
 * Edits the current book of tbl_K_data and manages its linked files in tbl_K_All. Changes to the
 * book stay pending until a post by the navigator or by the question on closing, and both go
 * through CheckBook first. Linked files take another path: they are added, deleted and marked
 * directly in their own table, so dropping the book's pending change does not go through them. The
 * member v_hiba carries a failed check from CheckBook to the post, and must be back at 0 once that
 * action is over.
 */
#include "app/core/books/Form8.h"

#include <optional>

#include "app/core/books/BookChecks.h"
#include "app/core/books/LinkedFiles.h"
#include "app/core/common/TextUtils.h"
#include "app/core/data/DataModule1.h"

TForm8* Form8 = nullptr;

namespace {

constexpr std::u16string_view kNoFiles = u"Nincs a könyvhöz társítva állomány !!!";

}  // namespace

TForm8::TForm8() {
  SetUpBookWindow(*this, u"Form8", u" Könyv adatok módosítása:");
  SetBorderIcons(biSystemMenu | biMinimize);

  PlaceCount(*this, captions_, Label2, u"Tárolva", 350);
  book.DBGrid1.SetPopupMenu(&PopupMenu2);
  PlaceCount(*this, captions_, Label26, u"Állományok", 540);
  llomnytrlse1.SetHint(u"Állomány törlése a könyv adatokból !");
  Indt1.SetHint(u"Állomány megjelölése indító állománnyá !");
  Indtvisszavons1.SetHint(u"Állomány indító állománnyá való megjelölésének visszavonása !");
  book.DBNavigator1.SetVisibleButtons(NavButtons({nbFirst, nbPrior, nbNext, nbLast, nbPost, nbCancel}));
  book.DBNavigator1.SetHints({u"Első rekord|Első rekord !", u"Előző rekord|Előző rekord !",
                         u"Következő rekord|Következő rekord !", u"Utolsó rekord|Utolsó rekord !",
                         u"Rekord tárolása|Rekord tárolása !", u"Elvetés|Elvetés !"});
  SetUpBookFileControls(OpenDialog1, false, BitBtn2, BitBtn1);
  masters.PlaceRow(505, 350, {&SpeedButton6});
  SpeedButton6.SetHint(u"Cím módosítása|Könyv címének módosítása !");

  OnShow = [this](TObject* sender) { FormShow(sender); };
  OnCloseQuery = [this](TObject* sender, bool& canClose) { FormCloseQuery(sender, canClose); };
  // The two handlers bracket a navigator action: the first runs the checks and may set v_hiba, the
  // second clears it.
  book.DBNavigator1.BeforeAction = [this](TObject* sender, TNavigateBtn button) { DBNavigator1BeforeAction(sender, button); };
  book.DBNavigator1.OnNavClick = [this](TObject* sender, TNavigateBtn button) { DBNavigator1Click(sender, button); };
  SpeedButton6.OnClick = [this](TObject* sender) { SpeedButton6Click(sender); };
  BitBtn1.OnClick = [this](TObject* sender) { BitBtn1Click(sender); };
  BitBtn2.OnClick = [this](TObject* sender) { BitBtn2Click(sender); };
  llomnytrlse1.OnClick = [this](TObject* sender) { llomnytrlse1Click(sender); };
  Indt1.OnClick = [this](TObject* sender) { Indt1Click(sender); };
  Indtvisszavons1.OnClick = [this](TObject* sender) { Indtvisszavons1Click(sender); };
}



void TForm8::FormShow(TObject*) {
  SetAutoScroll(true);
  v_hiba = 0;
  Label2.SetCaption(DecimalText(DataModule1->tbl_K_data.RecordCount()));
  Label26.SetCaption(DecimalText(DataModule1->tbl_K_All.RecordCount()));
}

// An empty message from CheckBookInputs means that the texts passed. It reads the controls, not
// the fields, so it judges what the user sees.
bool TForm8::CheckBook() {
  const std::u16string message =
      CheckBookInputs({book.DBEdit6.Text(), book.DBEdit11.Text(), book.DBEdit12.Text(), book.DBEdit13.Text(),
                       book.DBEdit14.Text(), book.DBEdit16.Text()},
                      TDateRule::StoredText);
  if (message.empty()) return true;
  Application->MessageBox(message, u"Módosítási hiba:", MB_OK);
  v_hiba = 1;
  return false;
}

void TForm8::DBNavigator1BeforeAction(TObject*, TNavigateBtn) { CheckBook(); }

// Leaving canClose untouched lets the window close; each path that must keep it open sets it to
// false.
void TForm8::FormCloseQuery(TObject*, bool& canClose) {
  TQdbTable& books = DataModule1->tbl_K_data;
  if (books.State() != dsEdit && books.State() != dsInsert) return;
  // A change still pending (a stray keystroke too) is stored only when the user says so.
  const int answer = Application->MessageBox(u"A könyv adatai megváltoztak.\nTárolja a változásokat ?",
                                             u"Módosítás:", MB_YESNOCANCEL | MB_ICONQUESTION);
  if (answer == IDNO) {
    books.Cancel();
    return;
  }
  // Any answer but Yes or No counts as Cancel: the window stays and the change is still pending.
  if (answer != IDYES) {
    canClose = false;
    return;
  }
  if (!CheckBook()) {
    // No navigator action follows here to clear the flag, and left at 1 it would cancel a later
    // post.
    v_hiba = 0;
    canClose = false;
    return;
  }
  try {
    books.Post();
  } catch (const std::exception& e) {
    // A failed post is shown and keeps the window open, so the typed data is not lost with it.
    Application->ShowException(e);
    canClose = false;
  }
}

void TForm8::SpeedButton6Click(TObject*) {
  if (Application->CanExecuteForm(u"TForm11")) Application->ExecuteForm(u"TForm11");
}

// Links each chosen file to the title in DBEdit2, then offers the media of the last one to the
// book. If no file is chosen, media stays empty and the book is not touched.
void TForm8::BitBtn2Click(TObject*) {
  TQdbTable& books = DataModule1->tbl_K_data;
  TQdbTable& files = DataModule1->tbl_K_All;
  try {
    // The media of the last file's drive; a "Média" the user typed stays unless they agree.
    std::optional<std::u16string> media;
    for (const std::u16string& path : ChooseLinkedFiles(OpenDialog1)) {
      const TLinkedFile file = ReadLinkedFile(path, DiskInfo1);
      AppendLinkedFile(files, file, book.DBEdit2.Text());
      media = file.media;
    }
    const std::u16string current = books.FieldByName(u"MEDIA")->AsString();
    // The order of the tests matters: the user can be asked only when the media really differ.
    // With "CD lemez" stored and "Fix (pl. HDD)" found, agreement puts the book in edit state, and
    // the new value still waits for a post.
    if (media && *media != Trim(current) && MediaMayBeReplaced(current, *media)) {
      books.Edit();
      books.FieldByName(u"MEDIA")->SetAsString(*media);
    }
  } catch (const std::exception& e) {
    Application->ShowException(e);
  }
  // Counted after the catch, so files added before a failure show up too.
  Label26.SetCaption(DecimalText(files.RecordCount()));
}

void TForm8::llomnytrlse1Click(TObject*) {
  TQdbTable& files = DataModule1->tbl_K_All;
  // Deleting needs a current row, so an empty list ends in a message.
  if (files.RecordCount() == 0) {
    Application->MessageBox(kNoFiles, u"Állományok törlése:", MB_OK);
    return;
  }
  files.Delete();
  Label26.SetCaption(DecimalText(files.RecordCount()));
}

// Shared by both menu items: true marks the current file row as starter, false withdraws the mark.
// With no files, both show the same message and caption.
void TForm8::MarkStarter(bool starter) {
  TQdbTable& files = DataModule1->tbl_K_All;
  if (files.RecordCount() == 0)
    Application->MessageBox(kNoFiles, u"Indító lelölés:", MB_OK);
  else
    SetStarterMark(files, starter);
}
