/*
 * Runs the main window: the menu and the tool bar are generated from two command tables, and their
 * items hand a Command to Execute, which branches by action. ShowTarget opens windows and sets or
 * drops selections on the shared data module around them; the delete commands ask first and then
 * empty tables through EmptyAndReopen. The first FormShow stores the start folder in v_prdir and
 * opens the tables, so the commands that use that folder rely on it. Closing the window and the
 * exit command both ask through ConfirmExit.
 */
#include "app/core/shell/Form1.h"

#include <filesystem>
#include <functional>
#include <vector>

#include "app/core/data/CatalogueClosing.h"
#include "app/core/data/DataModule1.h"
#include "app/core/shell/HelpCommands.h"
#include "app/core/shell/Pictures.h"
#include "components/QdbTable.h"
#include "platform/os/ShellLauncher.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Unicode.h"

TForm1* Form1 = nullptr;

using mainwindow::Action;
using mainwindow::Command;

namespace {

constexpr std::u16string_view kExitHint = u"Program használatának befejezése !";

// Converts to UTF-8 first, so that accented folder names reach the file system in its narrow form.
std::filesystem::path PathOf(std::u16string_view text) { return std::filesystem::path(Utf16ToUtf8(text)); }

std::u16string Decimal(int value) { return Utf8ToUtf16(std::to_string(value)); }

// Runs `cleanup` when the scope ends, whatever way it ends.
class ScopeExit {
public:
  // The cleanup must not let an exception out: it runs in a destructor, which is noexcept by
  // default, so the program would be terminated.
  explicit ScopeExit(std::function<void()> cleanup) : cleanup_(std::move(cleanup)) {}
  ~ScopeExit() { cleanup_(); }
  // A copy would run the same cleanup a second time.
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;

private:
  std::function<void()> cleanup_;
};

// Tells which commands name a window that may be unavailable. UpdateCommands leaves all others as
// they are.
bool HasTarget(const Command& command) {
  return command.action == Action::Show || command.action == Action::BackupLog;
}

}  // namespace

// Scans the data module's tables for an exact match of the name. With no data module or no match
// it throws instead of returning, so callers can use the reference without a check.
TQdbTable& CatalogueTable(std::u16string_view tableName) {
  if (DataModule1 != nullptr)
    for (TQdbTable* table : DataModule1->Tables())
      if (table->TableName() == tableName) return *table;
  throw EInvalidOperation(u"No table component over " + std::u16string(tableName));
}

TForm1::TForm1() {
  SetName(u"Form1");
  SetCaption(u" Volumica V2.0.0.0");
  SetBorderStyle(TFormBorderStyle::bsSingle);
  SetBorderIcons(biSystemMenu | biMinimize);
  SetPosition(poScreenCenter);
  SetColor(clCream);
  SetShowHint(true);

  ToolBar1.SetBounds(0, 0, 714, 29);
  StatusBar1.SetSimplePanel(true);
  StatusBar1.SetAutoHint(true);
  StatusBar1.SetBounds(0, 453, 714, 19);
  Image1.SetBounds(328, 150, 57, 58);
  Image1.SetCenter(true);
  // Painted first, because the same picture is handed on as the icon just below.
  PaintEmblem(Image1.Picture());
  // The emblem is the program's icon on every window too.
  Application->SetIcon(Image1.Picture());
  Label1.SetBounds(270, 220, 174, 24);
  Label1.Font().SetName(u"Arial");
  Label1.Font().SetSize(14);
  Label1.Font().SetStyle(fsBold);
  Label1.Font().SetColor(clNavy);

  BuildMenu();
  BuildToolBar();
  SetMenu(&MainMenu1);
  SetClientWidth(714);
  SetClientHeight(472);
  OnShow = [this](TObject* sender) { FormShow(sender); };
  OnClose = [this](TObject* sender, TCloseAction& action) { FormClose(sender, action); };
  // Coming back to the program shows what another copy of it stored meanwhile.
  Application->OnActivate = [](TObject*) {
    // The program can be activated while there is no data module or the database is not connected,
    // hence both checks before the refresh.
    if (DataModule1 != nullptr && DataModule1->QdbDatabase1.Connected()) DataModule1->QdbDatabase1.RefreshDataSets();
  };
}

TForm1::~TForm1() {
  // The handler is taken off Application first. The items then go from last to first: a submenu
  // stands before its children in menuItems_, and these were built on a reference to it, so they
  // must be destroyed before it.
  Application->OnActivate = nullptr;
  while (!toolButtons_.empty()) toolButtons_.pop_back();
  while (!menuItems_.empty()) menuItems_.pop_back();
}

void TForm1::BuildMenu() {
  std::vector<TMenuItem*> parents;
  for (const mainwindow::MenuEntry& entry : mainwindow::MenuEntries()) {
    // parents holds the path from the top level to the latest item. Cutting it to the entry's
    // depth leaves the entry's parent at the end: depths 0, 1, 1, 0 give paths of 1, 2, 2 and 1
    // items after the push. An entry may be at most one level deeper than the one before it; a
    // bigger jump would pad the path with null pointers, and the parent is dereferenced below.
    parents.resize(static_cast<std::size_t>(entry.depth));
    TMenuItem* item = menuItems_
                          .emplace_back(entry.depth == 0
                                            ? std::make_unique<TMenuItem>(MainMenu1, entry.name, entry.caption)
                                            : std::make_unique<TMenuItem>(*parents.back(), entry.name, entry.caption))
                          .get();
    item->SetHint(std::u16string(entry.hint));
    if (entry.command.action != Action::Submenu) {
      // The click handler keeps this address, so the entries behind MenuEntries must stay in place
      // as long as the menu exists. The same holds for the tool bar's entries.
      const Command* command = &entry.command;
      item->OnClick = [this, command](TObject*) { Execute(*command); };
    }
    parents.push_back(item);
  }
}

void TForm1::BuildToolBar() {
  // Running left edge: a button takes 23 and a separator 8, so two buttons, a separator and a
  // third button start at 0, 23, 46 and 54.
  int left = 0;
  for (const mainwindow::ToolEntry& entry : mainwindow::ToolEntries()) {
    if (entry.command.action == Action::Separator) {
      // toolButtons_ stores a common base type, so the pointer is cast back to the type created in
      // this very expression.
      auto* separator = static_cast<TToolButton*>(
          toolButtons_.emplace_back(std::make_unique<TToolButton>(ToolBar1, entry.name, tbsSeparator)).get());
      separator->SetBounds(left, 2, 8, 22);
      left += 8;
      continue;
    }
    auto* button = static_cast<TSpeedButton*>(
        toolButtons_.emplace_back(std::make_unique<TSpeedButton>(ToolBar1, entry.name, entry.caption)).get());
    button->SetBounds(left, 2, 23, 22);
    button->SetFlat(true);
    PaintToolButton(entry.name, button->Glyph());
    button->SetHint(std::u16string(entry.hint));
    button->SetShowHint(true);
    const Command* command = &entry.command;
    button->OnClick = [this, command](TObject*) { Execute(*command); };
    left += 23;
  }
}

// Enables each window command according to whether its target can be opened now. The items are
// found by the entry names they were built with, so BuildMenu and BuildToolBar must have run
// before.
void TForm1::UpdateCommands() {
  for (const mainwindow::MenuEntry& entry : mainwindow::MenuEntries())
    if (HasTarget(entry.command))
      MainMenu1.FindItem(entry.name)->SetEnabled(Application->CanExecuteForm(entry.command.target));
  for (const mainwindow::ToolEntry& entry : mainwindow::ToolEntries())
    if (HasTarget(entry.command))
      dynamic_cast<TControl*>(FindControl(entry.name))->SetEnabled(Application->CanExecuteForm(entry.command.target));
}

void TForm1::FormShow(TObject* sender) {
  if (tablesOpened_) return;
  // Set before the work starts, so that a further show event, even one during the message box
  // below, does not open the tables again.
  tablesOpened_ = true;
  // The start folder first: the commands that use it must never see it empty.
  std::u16string folder = Utf8ToUtf16(std::filesystem::current_path().string());
  while (folder.size() > 1 && folder.back() == u'/') folder.pop_back();
  // Kept without a trailing slash, so that file names can be appended as "/M_Naplo.txt". The root
  // folder alone stays "/".
  v_prdir = folder;
  UpdateCommands();
  // Every table is opened whatever became of the one before: a damaged table is reported and
  // the others work.
  const std::u16string failures = OpenTables(DataModule1->Tables());
  if (!failures.empty()) Application->MessageBox(failures, u"Hiba történt !!!", MB_OK | MB_ICONERROR);
}

void TForm1::FormClose(TObject* sender, TCloseAction& action) {
  if (!ConfirmExit()) {
    // caNone cancels the closing; the tables stay open and the program goes on.
    action = caNone;
    return;
  }
  for (TQdbTable* table : DataModule1->Tables()) table->Close();
  Application->Terminate();
}

// Shows the exit hint while the question is open. A no clears it; after a yes it is left for the
// caller.
bool TForm1::ConfirmExit() {
  StatusBar1.SetSimpleText(kExitHint);
  const bool yes = Application->MessageBox(u"Biztosan be kívánja fejezni a program használatát ?", u"Program vége:",
                                           MB_YESNO | MB_ICONQUESTION) == IDYES;
  if (!yes) StatusBar1.SetSimpleText(u"");
  return yes;
}

void TForm1::AskExit() {
  if (ConfirmExit()) Application->Terminate();
  // Needed for the yes case; after a no ConfirmExit has already cleared the text.
  StatusBar1.SetSimpleText(u"");
}

void TForm1::Execute(const Command& command) {
  switch (command.action) {
    case Action::Show: ShowTarget(command); break;
    case Action::EmptyTable: EmptyTable(command); break;
    case Action::EmptyBooks: EmptyBooks(command); break;
    case Action::EmptyInvoices: EmptyInvoices(); break;
    case Action::BackupLog: ShowBackupLog(command); break;
    case Action::Printer: PrinterSetupDialog1.Execute(); break;
    case Action::Help: OpenHelp(); break;
    case Action::Update: HandOffUpdate(); break;
    case Action::Exit: AskExit(); break;
    // BuildMenu gives a submenu no handler and BuildToolBar gives a separator none; should one
    // arrive here, nothing happens.
    case Action::Submenu: case Action::Separator: break;
  }
}

void TForm1::ShowTarget(const Command& command) {
  // A command without a table name has no such condition. Otherwise an empty table brings up the
  // command's text in place of the window.
  if (!command.table.empty() && CatalogueTable(command.table).RecordCount() == 0) {
    Application->MessageBox(command.text, command.caption, MB_OK);
    return;
  }
  // Other windows' file dialogs may have moved the current folder; the statistics read there.
  if (command.extras & mainwindow::kStatistics) std::filesystem::current_path(PathOf(v_prdir));
  {
    // The invoice lists that print each invoice's items select them while they run; the
    // selection of linked books is dropped afterwards, however the run ended.
    if (command.extras & mainwindow::kPrintsInvoiceItems) DataModule1->v_qr179 = 1;
    // The guard sits in a block of its own so that it runs before the invoice filter is set below.
    // At function level it would run last, and for a command with both flags it would switch off
    // the filter just put on tbl_SZLA_Tet_Ktars.
    ScopeExit after([&] {
      if (command.extras & mainwindow::kPrintsInvoiceItems) DataModule1->v_qr179 = 0;
      if (command.extras & mainwindow::kUnfilterItemBooks) DataModule1->tbl_SZLA_Tet_Ktars.SetFiltered(false);
    });
    Application->ExecuteForm(command.target);
  }
  if (command.extras & mainwindow::kInvoiceKeyFilter) {
    TDataModule1& dm = *DataModule1;
    // Built after the window has returned, from the invoice record that is current then. The
    // values are fixed in the text, so moving to another invoice later does not change the filter.
    const std::u16string filter =
        InvoiceKeyFilter(dm.tbl_SZLA.FieldByName(u"SZALL")->AsString(), dm.tbl_SZLA.FieldByName(u"SZLASZ")->AsString());
    for (TQdbTable* items : {&dm.tbl_SZLA_Tet, &dm.tbl_SZLA_Tet_Ktars}) {
      // The text comes before the switch, so that switching on does not apply an older filter.
      items->SetFilter(filter);
      items->SetFiltered(true);
    }
  }
}

void TForm1::EmptyTable(const Command& command) {
  TQdbTable& table = CatalogueTable(command.table);
  // command.text is the beginning of the question here, and the record count is appended straight
  // to it.
  const std::u16string question = std::u16string(command.text) + Decimal(table.RecordCount()) +
                                  u" rekord van.  Biztosan törli az összes adatot (a törlés nem visszaállítható)?";
  // Any answer other than yes leaves the table untouched.
  if (Application->MessageBox(question, command.caption, MB_YESNO | MB_ICONQUESTION) != IDYES) return;
  EmptyAndReopen(table);
  Application->MessageBox(u"Összes rekord törölve !!!", command.caption, MB_OK);
}

void TForm1::EmptyBooks(const Command& command) {
  TDataModule1& dm = *DataModule1;
  // Here command.text is the message for an empty table, not the start of the question as in
  // EmptyTable; the question is built below.
  if (dm.tbl_K_data.RecordCount() == 0) {
    Application->MessageBox(command.text, command.caption, MB_OK);
    return;
  }
  const std::u16string question = u"A könyv adatbázisban " + Decimal(dm.tbl_K_data.RecordCount()) +
                                  u" rekord van.  Biztosan törli az összes adatot (a törlés nem visszaállítható)?";
  if (Application->MessageBox(question, command.caption, MB_YESNO | MB_ICONQUESTION) != IDYES) return;
  // The table of book files is emptied along with the books, although the question counts the
  // books only. If the first call throws, tbl_K_All is not touched.
  EmptyAndReopen(dm.tbl_K_data);
  EmptyAndReopen(dm.tbl_K_All);
  Application->MessageBox(u"Összes rekord törölve !!!", command.caption, MB_OK);
}

void TForm1::EmptyInvoices() {
  TDataModule1& dm = *DataModule1;
  TQdbTable* const tables[] = {&dm.tbl_SZLA, &dm.tbl_SZLA_Tet, &dm.tbl_SZLA_Tet_Ktars};
  bool filtered[3];
  for (int i = 0; i < 3; ++i) {
    // ShowTarget may have left the item tables filtered to one invoice, and the counts in the
    // question have to cover all of them. Each table's switch is remembered separately. The array
    // is declared before the guard, which still reads it when the function ends.
    filtered[i] = tables[i]->Filtered();
    tables[i]->SetFiltered(false);
  }
  // The switches come back whatever the answer, and after a failure too (the texts stay).
  ScopeExit restore([&] {
    for (int i = 0; i < 3; ++i) tables[i]->SetFiltered(filtered[i]);
  });
  constexpr std::u16string_view kCaption = u"Számla adatok törlése:";
  const std::u16string question =
      u"Számlák száma: " + Decimal(dm.tbl_SZLA.RecordCount()) + u". Számla tételek száma: " +
      Decimal(dm.tbl_SZLA_Tet.RecordCount()) + u". Számla tételekhez társított könyvek száma: " +
      Decimal(dm.tbl_SZLA_Tet_Ktars.RecordCount()) +
      u".  Biztosan törli a számla adatokat (a törlés nem visszaállítható) ?";
  if (Application->MessageBox(question, kCaption, MB_YESNO | MB_ICONQUESTION) != IDYES) return;
  // The filters are still off here; the guard puts them back only when the function is left.
  for (TQdbTable* table : tables) EmptyAndReopen(*table);
  Application->MessageBox(u"Összes számla adat törölve !!!", kCaption, MB_OK);
}

void TForm1::ShowBackupLog(const Command& command) {
  // Looked for in the start folder at each click, so a log written since the last one is found.
  if (std::filesystem::exists(PathOf(v_prdir + u"/M_Naplo.txt")))
    Application->ExecuteForm(command.target);
  else
    Application->MessageBox(command.text, command.caption, MB_OK);
}

void TForm1::OpenHelp() { OpenHelpDocument(v_prdir); }

void TForm1::HandOffUpdate() {
  // The program ends only when the call reports true, and without the exit question; otherwise it
  // keeps running.
  if (RunUpdateCommand(v_prdir)) Application->Terminate();
}
