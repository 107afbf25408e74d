/*
 * Lists the files linked to the current book and hands the chosen one to an external program.
 * ShowBookReader is the way in for other windows and refuses to open the list when it would be
 * empty. Inside the window, typing seeks a file by name on the FN index, and the button or a
 * double click joins folder and name into a path, checks it and opens it.
 */
#include "app/core/books/Form26.h"

#include <filesystem>

#include "app/core/common/TextUtils.h"
#include "app/core/data/DataModule1.h"
#include "app/core/shell/HelpCommands.h"
#include "platform/os/ShellLauncher.h"
#include "platform/rtl/Unicode.h"

TForm26* Form26 = nullptr;

// Adds a slash unless the folder already ends in one: "/a" and "/a/" both give "/a/x.pdf" for
// "x.pdf". An empty folder gives "/x.pdf".
std::u16string LinkedFilePath(const std::u16string& folder, const std::u16string& name) {
  return folder.ends_with(u'/') ? folder + name : folder + u"/" + name;
}

// The count covers the current book's files as long as tbl_K_All is linked to the books, so the
// message speaks of that book.
void ShowBookReader() {
  if (DataModule1->tbl_K_All.RecordCount() == 0) {
    Application->MessageBox(u"Nincs állomány társítva a könyv adatokhoz !!!", u"Hiba:", MB_OK);
    return;
  }
  if (Application->CanExecuteForm(u"TForm26")) Application->ExecuteForm(u"TForm26");
}

TForm26::TForm26() {
  SetName(u"Form26");
  SetCaption(u" Könyv állomány olvasása:");
  SetBorderStyle(TFormBorderStyle::bsSingle);
  SetPosition(poScreenCenter);
  SetShowHint(true);
  SetClientWidth(640);
  SetClientHeight(330);
  Label1.SetBounds(12, 12, 280, 16);
  Label2.SetBounds(300, 12, 60, 16);
  DBGrid1.SetBounds(12, 40, 616, 200);
  DBGrid1.SetReadOnly(true);
  DBGrid1.SetHint(u"Olvasás|Kiválasztott állomány hívása a külső olvasó programba !");
  for (auto [field, title] : std::initializer_list<std::pair<const char16_t*, const char16_t*>>{
           {u"IND", u"Indító"}, {u"FNEV", u"File neve"}, {u"FTIP", u"File típusa"}, {u"DNAME", u"Diszk neve"},
           {u"FHELY", u"File helye"}})
    DBGrid1.AddColumn(field, title);
  Label3.SetBounds(12, 256, 60, 16);
  Edit1.SetBounds(80, 252, 250, 22);
  Edit1.SetMaxLength(30);
  Edit1.SetHint(u"Keresendő file nevének megadása !");
  BitBtn2.SetBounds(420, 290, 100, 28);
  BitBtn2.SetHint(u"Kiválasztott állomány hívása a külső olvasó programba !");
  BitBtn1.SetBounds(528, 290, 100, 28);
  BitBtn1.SetHint(u"Befejezés !");

  OnShow = [this](TObject* sender) { FormShow(sender); };
  OnClose = [this](TObject* sender, TCloseAction& action) { FormClose(sender, action); };
  Edit1.OnChange = [this](TObject* sender) { Edit1Change(sender); };
  BitBtn2.OnClick = [this](TObject* sender) { BitBtn2Click(sender); };
  // A double click in the grid takes the same path as the button, including the check that the
  // file exists.
  DBGrid1.OnDblClick = [this](TObject* sender) { BitBtn2Click(sender); };
  BitBtn1.OnClick = [this](TObject*) { Close(); };
  WhenDataModuleReady([this](TDataModule1& data) { DBGrid1.SetDataSource(&data.dsr_K_All); });
}

TForm26::~TForm26() { DBGrid1.SetDataSource(nullptr); }

void TForm26::FormShow(TObject*) {
  Edit1.SetText(u"");
  TQdbTable& files = DataModule1->tbl_K_All;
  Label2.SetCaption(DecimalText(files.RecordCount()));
  // Typing seeks on this same FN index, so the list is put in that order before the user starts.
  index_.Begin(files, u"FN");
}

void TForm26::Edit1Change(TObject*) {
  // Runs on each change of the text, so the selection follows the typing.
  SeekNearest(DataModule1->tbl_K_All, u"FN", Edit1.Text(), u"Szerző keresés:");
}

void TForm26::BitBtn2Click(TObject*) {
  TQdbTable& files = DataModule1->tbl_K_All;
  const std::u16string path =
      LinkedFilePath(files.FieldByName(u"FHELY")->AsString(), files.FieldByName(u"FNEV")->AsString());
  std::error_code error;
  // An empty list has no chosen file. With the error code argument, a missing or unreachable path
  // gives false instead of an exception, so it ends in the same message; a directory is refused
  // too.
  if (files.RecordCount() == 0 || !std::filesystem::is_regular_file(Utf16ToUtf8(path), error)) {
    Application->MessageBox(u"Nem elérhető a kiválasztott állomány !!!", u"Megnyitási hiba:", MB_OK);
    return;
  }
  OpenDocumentForUser(path, os::SW_SHOWNORMAL);
}
