#pragma once
// TForm1: the main window. Its first showing opens the 21 tables of the data module and
// records the start folder; its menu and tool bar (Form1Commands.h) are the only way to every
// other window, report preview and maintenance run. A command that needs data first checks
// that its table is not empty; the windows and report templates behind the commands are
// reached through the entry points their layers register (a missing one disables its
// command).
#include <memory>
#include <string>
#include <vector>

#include "app/core/shell/Form1Commands.h"
#include "platform/widgets/Buttons.h"
#include "platform/widgets/ComCtrls.h"
#include "platform/widgets/Dialogs.h"
#include "platform/widgets/ExtCtrls.h"
#include "platform/widgets/Forms.h"
#include "platform/widgets/Menus.h"
#include "platform/widgets/StdCtrls.h"

class TQdbTable;

class TForm1 : public TForm {
public:
  TForm1();
  ~TForm1() override;

  TMainMenu MainMenu1{*this, u"MainMenu1"};
  TToolBar ToolBar1{*this, u"ToolBar1"};
  TStatusBar StatusBar1{*this, u"StatusBar1"};
  TImage Image1{*this, u"Image1"};
  TLabel Label1{*this, u"Label1", u"Volumica V2.0.0.0"};
  TPrinterSetupDialog PrinterSetupDialog1{*this, u"PrinterSetupDialog1"};

  // The start folder, without a trailing "/".
  std::u16string v_prdir;

  void FormShow(TObject* sender);
  void FormClose(TObject* sender, TCloseAction& action);
  // Runs a command of the menu or the tool bar.
  void Execute(const mainwindow::Command& command);

  std::u16string ClassName() const override { return u"TForm1"; }

private:
  void BuildMenu();
  void BuildToolBar();
  // Enables each command whose target is registered and created.
  void UpdateCommands();
  void ShowTarget(const mainwindow::Command& command);
  void EmptyTable(const mainwindow::Command& command);
  void EmptyBooks(const mainwindow::Command& command);
  void EmptyInvoices();
  void ShowBackupLog(const mainwindow::Command& command);
  void OpenHelp();
  void HandOffUpdate();
  void AskExit();
  bool ConfirmExit();

  bool tablesOpened_ = false;
  // The menu items and tool buttons made from the command tables, in creation order (a
  // submenu before its items); they go, last first, before the menu and the tool bar.
  std::vector<std::unique_ptr<TMenuItem>> menuItems_;
  std::vector<std::unique_ptr<TControl>> toolButtons_;
};

extern TForm1* Form1;

// The data module's table component over that table (by its name in the database).
TQdbTable& CatalogueTable(std::u16string_view tableName);
