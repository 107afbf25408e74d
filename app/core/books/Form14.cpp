/*
 * Shows one book with its counts and passes it on to the filter window, the reader and the printed
 * sheet. FormShow fills both counts, and a navigator click renews the file count, since tbl_K_All
 * follows the current book. Printing goes through tbl_K_data_tmp: StageShownBook adds the book as
 * a record there and the report preview is then opened on that table.
 */
#include "app/core/books/Form14.h"

#include "app/core/shell/Pictures.h"
#include "app/core/data/DataModule1.h"
#include "app/core/books/Form26.h"
#include "app/core/books/LinkedFiles.h"
#include "app/core/common/ReportPreview.h"
#include "app/core/common/TextUtils.h"

TForm14* Form14 = nullptr;

TForm14::TForm14() {
  SetUpBookWindow(*this, u"Form14", u" Könyv adatok áttekintése:");
  PlaceCount(*this, captions_, Label2, u"Tárolt rekordok száma", 350);
  PlaceCount(*this, captions_, Label26, u"Állományok:", 540);
  // A TLabel of this name must already exist here, as the result of the lookup is used at once.
  dynamic_cast<TLabel*>(FindControl(u"LabelOfDBEdit11"))->SetCaption(u"Besz.-i ár");
  book.DBNavigator1.SetVisibleButtons(NavButtons({nbFirst, nbPrior, nbNext, nbLast}));
  book.DBNavigator1.SetHints({u"Első rekord|Első rekord !", u"Előző rekord|Előző rekord !",
                         u"Következő rekord|Következő rekord !", u"Utolsó rekord|Utolsó rekord !"});
  SpeedButton1.SetHint(u"Szűrés|Adatok szűrése !");
  SpeedButton2.SetHint(u"Nyomtatás|Adatok nyomtatása !");
  SpeedButton3.SetHint(u"Olvasás|Könyv állományainak meghívása külső olvasó programba !");
  PaintButtonFace(ButtonFace::Filter, SpeedButton1.Glyph());
  PaintButtonFace(ButtonFace::Print, SpeedButton2.Glyph());
  PaintButtonFace(ButtonFace::Read, SpeedButton3.Glyph());
  int left = 505;
  // The buttons are 26 wide with a gap of 2, which puts them at 505, 533 and 561.
  for (TSpeedButton* button : {&SpeedButton1, &SpeedButton2, &SpeedButton3}) {
    button->SetBounds(left, 350, 26, 22);
    left += 28;
  }
  BitBtn1.SetBounds(690, 540, 80, 28);
  BitBtn1.SetHint(u"Befejezés !");

  OnShow = [this](TObject* sender) { FormShow(sender); };
  book.DBNavigator1.OnNavClick = [this](TObject* sender, TNavigateBtn button) { DBNavigator1Click(sender, button); };
  SpeedButton1.OnClick = [this](TObject* sender) { SpeedButton1Click(sender); };
  SpeedButton2.OnClick = [this](TObject* sender) { SpeedButton2Click(sender); };
  SpeedButton3.OnClick = [this](TObject* sender) { SpeedButton3Click(sender); };
  BitBtn1.OnClick = [this](TObject*) { Close(); };
}



void TForm14::FormShow(TObject*) {
  SetAutoScroll(true);
  Label2.SetCaption(DecimalText(DataModule1->tbl_K_data.RecordCount()));
  Label26.SetCaption(DecimalText(DataModule1->tbl_K_All.RecordCount()));
}

void TForm14::DBNavigator1Click(TObject*, TNavigateBtn) {
  Label26.SetCaption(DecimalText(DataModule1->tbl_K_All.RecordCount()));
}

void TForm14::SpeedButton1Click(TObject*) {
  if (Application->CanExecuteForm(u"TForm54")) Application->ExecuteForm(u"TForm54");
}

// Builds the record from the texts in the window's controls rather than from the fields of
// tbl_K_data, so the sheet carries what the user sees. The photo is the exception, having no text
// to take over.
void TForm14::StageShownBook() {
  TQdbTable& staging = DataModule1->tbl_K_data_tmp;
  staging.Append();
  try {
    const auto text = [&](const char16_t* field, const std::u16string& value) {
      staging.FieldByName(field)->SetAsString(value);
    };
    text(u"TIP", book.DBLookupComboBox1.Text());
    text(u"KAT", book.DBLookupComboBox2.Text());
    text(u"SZERZ", book.DBLookupComboBox3.Text());
    text(u"KIADO", book.DBLookupComboBox4.Text());
    // These fields are written even when the control is empty, unlike the group further down.
    for (auto [field, edit] : std::initializer_list<std::pair<const char16_t*, TDBEdit*>>{
             {u"KSZO", &book.DBEdit1}, {u"CIM", &book.DBEdit2}, {u"ISBN", &book.DBEdit6}, {u"NYELV", &book.DBEdit7},
             {u"MEDIA", &book.DBEdit9}, {u"MEGJ", &book.DBEdit10}, {u"MEGT", &book.DBEdit15},
             {u"TARDAT", &book.DBEdit16}, {u"FELVEV", &book.DBEdit17}})
      text(field, edit->Text());
    text(u"LEIR", book.DBMemo1.Text());
    // A blank control leaves its field unset instead of assigning an empty string, and other
    // values lose their surrounding spaces. A book without a year therefore reaches the sheet with
    // KEV empty.
    for (auto [field, edit] : std::initializer_list<std::pair<const char16_t*, TDBEdit*>>{
             {u"KIADAS", &book.DBEdit3}, {u"KEV", &book.DBEdit4}, {u"KOTSZ", &book.DBEdit5}, {u"OLDSZ", &book.DBEdit8},
             {u"BAR", &book.DBEdit11}, {u"AR", &book.DBEdit12}, {u"ERT", &book.DBEdit13}, {u"ALLAPOT", &book.DBEdit14}})
      if (!Trim(edit->Text()).empty()) text(field, Trim(edit->Text()));
    // Copied as a variant straight from the current book, so tbl_K_data must still stand on the
    // book being shown.
    staging.FieldByName(u"FOTO")->AssignValue(DataModule1->tbl_K_data.FieldByName(u"FOTO")->AsVariant());
    staging.Post();
  } catch (...) {
    // Takes back the half-filled record, so the staging table is not left in insert state, and
    // lets the caller see the error.
    staging.Cancel();
    throw;
  }
}

void TForm14::SpeedButton2Click(TObject*) {
  // Staging comes first because the preview reads the table; if it throws, no preview is opened.
  StageShownBook();
  PreviewStaged(u"TQuickReport17", DataModule1->tbl_K_data_tmp);
}

void TForm14::SpeedButton3Click(TObject*) { ShowBookReader(); }
