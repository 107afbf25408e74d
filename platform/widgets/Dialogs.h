#pragma once
// The common dialogs: open, save, picture, colour and printer setup. Execute shows the
// dialog through the application's dialog service (tests answer it from a script) and
// says whether the user confirmed it.
//
// A filter is "text|patterns|text|patterns...", the patterns of one entry separated by
// ";" (blanks around them do not count); FilterIndex counts the entries from 1.
//
// The open dialog lets the user choose several files with ofAllowMultiSelect: Files lists
// them in order (FileName is the first); the list is emptied before each run. The save
// dialog asks no question of its own about an existing file: the windows ask theirs.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/rtl/Component.h"
#include "platform/widgets/Graphics.h"

class TCommonDialog : public TComponent {
public:
  virtual bool Execute();
  // Runs the platform's own dialog (what the default service does).
  virtual bool ExecuteReal() = 0;

protected:
  TCommonDialog(TComponent& owner, std::u16string_view name);
};

struct TFilterEntry {
  std::u16string text;
  std::vector<std::u16string> patterns;
};
// Splits a filter into its entries; a trailing text without patterns is left out.
std::vector<TFilterEntry> ParseFilter(std::u16string_view filter);

enum TOpenOption : unsigned { ofAllowMultiSelect = 1 };
using TOpenOptions = unsigned;

class TOpenDialog : public TCommonDialog {
public:
  TOpenDialog(TComponent& owner, std::u16string_view name);
  bool Execute() override;
  TOpenOptions Options() const { return options_; }
  void SetOptions(TOpenOptions value) { options_ = value; }
  // The chosen files, in order (the dialog service fills it).
  std::vector<std::u16string>& Files() { return files_; }
  const std::u16string& FileName() const { return fileName_; }
  void SetFileName(std::u16string value) { fileName_ = std::move(value); }
  const std::u16string& Filter() const { return filter_; }
  void SetFilter(std::u16string value) { filter_ = std::move(value); }
  int FilterIndex() const { return filterIndex_; }
  void SetFilterIndex(int value) { filterIndex_ = value; }
  const std::u16string& Title() const { return title_; }
  void SetTitle(std::u16string value) { title_ = std::move(value); }
  const std::u16string& InitialDir() const { return initialDir_; }
  void SetInitialDir(std::u16string value) { initialDir_ = std::move(value); }
  const std::u16string& DefaultExt() const { return defaultExt_; }
  void SetDefaultExt(std::u16string value) { defaultExt_ = std::move(value); }
  virtual bool IsSaveDialog() const { return false; }
  bool ExecuteReal() override;

private:
  std::u16string fileName_, filter_, title_, initialDir_, defaultExt_;
  std::vector<std::u16string> files_;
  int filterIndex_ = 1;
  TOpenOptions options_ = 0;
};

class TSaveDialog : public TOpenDialog {
public:
  using TOpenDialog::TOpenDialog;
  bool IsSaveDialog() const override { return true; }
};

// An open dialog for pictures; its filter starts as the picture kinds the layer reads.
class TOpenPictureDialog : public TOpenDialog {
public:
  TOpenPictureDialog(TComponent& owner, std::u16string_view name);
};

class TColorDialog : public TCommonDialog {
public:
  TColorDialog(TComponent& owner, std::u16string_view name);
  TColor Color() const { return color_; }
  void SetColor(TColor value) { color_ = value; }
  bool ExecuteReal() override;

private:
  TColor color_ = clBlack;
};

class TPrinterSetupDialog : public TCommonDialog {
public:
  TPrinterSetupDialog(TComponent& owner, std::u16string_view name);
  bool ExecuteReal() override;
};

// A message box with the application's title and an OK button.
void ShowMessage(std::u16string_view text);
