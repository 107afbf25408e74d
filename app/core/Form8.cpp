/*
 * The window for changing a book's data and its linked files. The navigator and the close query
 * both pass through CheckBook, which reports bad input and records it in v_hiba. Linked files are
 * added from a dialog, deleted, or marked as the starting file, all on the data module's tables.
 * The controls are bound once the data module exists and detached in the destructor.
 */
#include "app/core/Form8.h"

#include "app/core/BookChecks.h"
#include "app/core/DataModule1.h"
#include "app/core/LinkedFiles.h"
#include "app/core/TextUtils.h"

TForm8* Form8 = nullptr;

namespace {

constexpr std::u16string_view kNoFiles = u"Nincs a könyvhöz társítva állomány !!!";

}  // namespace

TForm8::TForm8() {
  SetName(u"Form8");
  SetCaption(u" Könyv adatok módosítása:");
  SetBorderStyle(TFormBorderStyle::bsSingle);
  SetBorderIcons(biSystemMenu | biMinimize);
  SetPosition(poScreenCenter);
  SetShowHint(true);
  SetClientWidth(790);
  SetClientHeight(600);

  Label2.SetBounds(12, 330, 60, 16);
  DBGrid1.SetBounds(12, 380, 480, 150);
  DBGrid1.SetReadOnly(true);
  DBGrid1.SetPopupMenu(&PopupMenu2);
  AddLinkedFileColumns(DBGrid1);
  Label26.SetBounds(12, 540, 60, 16);
  llomnytrlse1.SetHint(u"Állomány törlése a könyv adatokból !");
  Indt1.SetHint(u"Állomány megjelölése indító állománnyá !");
  Indtvisszavons1.SetHint(u"Állomány indító állománnyá való megjelölésének visszavonása !");
  DBNavigator1.SetBounds(505, 470, 240, 25);
  // Insert and delete are left out, so the navigator only moves, stores or discards changes to
  // existing books. The six hints follow the order of the buttons.
  DBNavigator1.SetVisibleButtons(NavButtons({nbFirst, nbPrior, nbNext, nbLast, nbPost, nbCancel}));
  DBNavigator1.SetHints({u"Első rekord|Első rekord !", u"Előző rekord|Előző rekord !",
                         u"Következő rekord|Következő rekord !", u"Utolsó rekord|Utolsó rekord !",
                         u"Rekord tárolása|Rekord tárolása !", u"Elvetés|Elvetés !"});
  OpenDialog1.SetTitle(u"Állományok kiválasztása:");
  OpenDialog1.SetOptions(ofAllowMultiSelect);
  OpenDialog1.SetFilter(LinkedFileDialogFilter(false));
  BitBtn1.SetBounds(690, 540, 80, 28);
  BitBtn1.SetHint(u"Befejezés !");
  BitBtn2.SetBounds(390, 540, 100, 28);
  BitBtn2.SetHint(u"Könyv állományok megadása !");
  // Lines the buttons up 28 apart, from x = 505 to x = 645. The first five belong to `masters`,
  // the sixth to this form.
  int left = 505;
  for (TSpeedButton* button : {&masters.SpeedButton1, &masters.SpeedButton2, &masters.SpeedButton3,
                               &masters.SpeedButton4, &masters.SpeedButton5, &SpeedButton6}) {
    button->SetBounds(left, 330, 26, 22);
    left += 28;
  }
  SpeedButton6.SetHint(u"Cím módosítása|Könyv címének módosítása !");

  OnShow = [this](TObject* sender) { FormShow(sender); };
  OnCloseQuery = [this](TObject* sender, bool& canClose) { FormCloseQuery(sender, canClose); };
  // BeforeAction comes ahead of the navigator's own action and OnNavClick after it, so the input
  // check always precedes the click handler.
  DBNavigator1.BeforeAction = [this](TObject* sender, TNavigateBtn button) { DBNavigator1BeforeAction(sender, button); };
  DBNavigator1.OnNavClick = [this](TObject* sender, TNavigateBtn button) { DBNavigator1Click(sender, button); };
  SpeedButton6.OnClick = [this](TObject* sender) { SpeedButton6Click(sender); };
  BitBtn1.OnClick = [this](TObject* sender) { BitBtn1Click(sender); };
  BitBtn2.OnClick = [this](TObject* sender) { BitBtn2Click(sender); };
  llomnytrlse1.OnClick = [this](TObject* sender) { llomnytrlse1Click(sender); };
  Indt1.OnClick = [this](TObject* sender) { Indt1Click(sender); };
  Indtvisszavons1.OnClick = [this](TObject* sender) { Indtvisszavons1Click(sender); };
  // Tried through a fixup because the data module may not exist yet; BindData returns false until
  // it does.
  Application->AddFixup([this] { return BindData(); });
}

TForm8::~TForm8() {
  DBGrid1.SetDataSource(nullptr);
  DBNavigator1.SetDataSource(nullptr);
}

bool TForm8::BindData() {
  if (DataModule1 == nullptr) return false;
  DBGrid1.SetDataSource(&DataModule1->dsr_K_All);
  DBNavigator1.SetDataSource(&DataModule1->dsr_K_data);
  return true;
}

// Starts each showing with no recorded error and fresh counts: Label2 shows the books, Label26 the
// linked files.
void TForm8::FormShow(TObject*) {
  SetAutoScroll(true);
  v_hiba = 0;
  Label2.SetCaption(DecimalText(DataModule1->tbl_K_data.RecordCount()));
  Label26.SetCaption(DecimalText(DataModule1->tbl_K_All.RecordCount()));
}

// Checks the texts as they stand in the edits (ISBN, three amounts, state and storage date), so
// typed input counts before it is stored. An empty message means all is well. A failure shows the
// message and sets v_hiba to 1; a later success does not clear the flag, so whoever acts on it
// must reset it.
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

// Runs for every navigator button, nbCancel included. The result is dropped here; a failure
// remains visible only in v_hiba.
void TForm8::DBNavigator1BeforeAction(TObject*, TNavigateBtn) { CheckBook(); }

void TForm8::FormCloseQuery(TObject*, bool& canClose) {
  TQdbTable& books = DataModule1->tbl_K_data;
  // With no edit or insert under way there is nothing to store, and the window may close
  // unchecked.
  if (books.State() != dsEdit && books.State() != dsInsert) return;
  if (!CheckBook()) {
    // The refusal is complete here, so the flag is reset and does not linger into later navigator
    // use.
    v_hiba = 0;
    canClose = false;
    return;
  }
  // A failed post keeps the window open with the record still to be corrected, instead of losing
  // the changes on closing.
  try {
    books.Post();
  } catch (const std::exception& e) {
    Application->ShowException(e);
    canClose = false;
  }
}

void TForm8::SpeedButton6Click(TObject*) {
  if (Application->CanExecuteForm(u"TForm11")) Application->ExecuteForm(u"TForm11");
}

// Adds each chosen file to the linked files and keeps the book's MEDIA field in step with it. If
// several files carry different media, the last one read decides the field.
void TForm8::BitBtn2Click(TObject*) {
  TQdbTable& books = DataModule1->tbl_K_data;
  TQdbTable& files = DataModule1->tbl_K_All;
  // One try covers the whole loop. If the third file fails, the first two are not taken back, and
  // the files after it are not read.
  try {
    for (const std::u16string& path : ChooseLinkedFiles(OpenDialog1)) {
      const TLinkedFile file = ReadLinkedFile(path, DiskInfo1);
      // The stored value is trimmed for the comparison, so padding alone does not put the book
      // into edit state. A real change is left unposted here; FormCloseQuery posts it if it is
      // still pending on closing.
      if (file.media != Trim(books.FieldByName(u"MEDIA")->AsString())) {
        books.Edit();
        books.FieldByName(u"MEDIA")->SetAsString(file.media);
      }
      AppendLinkedFile(files, file, book.DBEdit2.Text());
    }
  } catch (const std::exception& e) {
    Application->ShowException(e);
  }
  // Also reached after an error, so the label counts the files that were added before it.
  Label26.SetCaption(DecimalText(files.RecordCount()));
}

// Deletes the current linked file row. An empty table gets a message instead of a delete.
void TForm8::llomnytrlse1Click(TObject*) {
  TQdbTable& files = DataModule1->tbl_K_All;
  if (files.RecordCount() == 0) {
    Application->MessageBox(kNoFiles, u"Állományok törlése:", MB_OK);
    return;
  }
  files.Delete();
  Label26.SetCaption(DecimalText(files.RecordCount()));
}

// Serves both marking (true) and unmarking (false) of the current file, with the same message when
// there are no files.
void TForm8::MarkStarter(bool starter) {
  TQdbTable& files = DataModule1->tbl_K_All;
  if (files.RecordCount() == 0)
    Application->MessageBox(kNoFiles, u"Indító lelölés:", MB_OK);
  else
    SetStarterMark(files, starter);
}
