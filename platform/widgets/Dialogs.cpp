/*
 * Runs the common dialogs on Qt. Execute passes the dialog object to the application's dialog
 * service, while ExecuteReal builds the Qt dialog, blocks in exec and returns false unless the
 * user accepted. The open and colour dialogs start from the object's fields and write the choice
 * back only on acceptance, so one run's choice is the next run's starting point.
 */
#include "platform/widgets/Dialogs.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QPrintDialog>
#include <QPrinter>

#include "platform/widgets/Forms.h"
#include "platform/widgets/WidgetsPrivate.h"

namespace {
// Only blanks are cut, not tabs; a text of blanks alone gives an empty string.
std::u16string Trim(std::u16string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && s[b] == u' ') ++b;
  while (e > b && s[e - 1] == u' ') --e;
  return std::u16string(s.substr(b, e - b));
}

// Empty parts are kept, so "a||b" gives "a", "" and "b". ParseFilter relies on this to keep texts
// and patterns paired.
std::vector<std::u16string> Split(std::u16string_view s, char16_t separator) {
  std::vector<std::u16string> parts;
  size_t start = 0;
  while (true) {
    const size_t at = s.find(separator, start);
    parts.emplace_back(s.substr(start, at == std::u16string_view::npos ? std::u16string_view::npos : at - start));
    if (at == std::u16string_view::npos) break;
    start = at + 1;
  }
  return parts;
}

// Null when no form is active; the Qt dialog then opens without a parent.
QWidget* DialogParent() {
  TForm* form = Screen->ActiveForm();
  return form != nullptr ? form->Widget() : nullptr;
}
}  // namespace

std::vector<TFilterEntry> ParseFilter(std::u16string_view filter) {
  std::vector<TFilterEntry> entries;
  if (filter.empty()) return entries;
  const std::vector<std::u16string> parts = Split(filter, u'|');
  // Takes the parts in pairs: "A|*.a|B" has three, so i = 0 makes an entry and i = 2 stops the
  // loop.
  for (size_t i = 0; i + 1 < parts.size(); i += 2) {
    TFilterEntry entry{parts[i], {}};
    for (const auto& pattern : Split(parts[i + 1], u';')) {
      std::u16string p = Trim(pattern);
      if (!p.empty()) entry.patterns.push_back(std::move(p));
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

TCommonDialog::TCommonDialog(TComponent& owner, std::u16string_view name) : TComponent(&owner) {
  if (!name.empty()) SetName(std::u16string(name));
}

bool TCommonDialog::Execute() { return Application->ExecuteDialog(*this); }

TOpenDialog::TOpenDialog(TComponent& owner, std::u16string_view name) : TCommonDialog(owner, name) {}

bool TOpenDialog::Execute() {
  // Emptied before the service runs, so a cancelled run leaves no files, though FileName keeps its
  // value.
  files_.clear();
  return TCommonDialog::Execute();
}

bool TOpenDialog::ExecuteReal() {
  QFileDialog dialog(DialogParent(), ToQString(title_));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(IsSaveDialog() ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  // Saving takes precedence over ofAllowMultiSelect, and AnyFile admits a name that does not exist
  // yet.
  dialog.setFileMode(IsSaveDialog()                          ? QFileDialog::AnyFile
                     : (options_ & ofAllowMultiSelect) != 0 ? QFileDialog::ExistingFiles
                                                            : QFileDialog::ExistingFile);
  if (IsSaveDialog()) dialog.setOption(QFileDialog::DontConfirmOverwrite);
  if (!defaultExt_.empty()) dialog.setDefaultSuffix(ToQString(defaultExt_));
  QStringList filters;
  for (const auto& entry : ParseFilter(filter_)) {
    QStringList patterns;
    for (const auto& p : entry.patterns) patterns << ToQString(p);
    // Qt reads the patterns from the parentheses, separated by blanks: "Bitmap" with "*.bmp"
    // becomes "Bitmap (*.bmp)".
    filters << ToQString(entry.text) + QStringLiteral(" (") + patterns.join(u' ') + QStringLiteral(")");
  }
  if (!filters.isEmpty()) {
    dialog.setNameFilters(filters);
    // An index outside 1 to the entry count is ignored.
    if (filterIndex_ >= 1 && filterIndex_ <= filters.size()) dialog.selectNameFilter(filters[filterIndex_ - 1]);
  }
  if (!initialDir_.empty()) dialog.setDirectory(ToQString(initialDir_));
  if (!fileName_.empty()) dialog.selectFile(ToQString(fileName_));
  // The check for an empty selection also keeps files_.front() below valid.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  files_.clear();
  for (const QString& file : dialog.selectedFiles()) files_.push_back(FromQString(file));
  fileName_ = files_.front();
  // indexOf gives -1 when nothing matches, as without filters, and FilterIndex then stays
  // unchanged.
  const int chosen = static_cast<int>(filters.indexOf(dialog.selectedNameFilter()));
  if (chosen >= 0) filterIndex_ = chosen + 1;
  return true;
}

TOpenPictureDialog::TOpenPictureDialog(TComponent& owner, std::u16string_view name) : TOpenDialog(owner, name) {
  SetFilter(u"Minden ismert fotó állomány|*.bmp; *.jpg; *.jpeg|Bitmap|*.bmp|Jpeg|*.jpg; *.jpeg");
}

TColorDialog::TColorDialog(TComponent& owner, std::u16string_view name) : TCommonDialog(owner, name) {}

bool TColorDialog::ExecuteReal() {
  QColorDialog dialog(ToQColor(color_), DialogParent());
  dialog.setOption(QColorDialog::DontUseNativeDialog);
  if (dialog.exec() != QDialog::Accepted) return false;
  const QColor c = dialog.selectedColor();
  color_ = RGB(c.red(), c.green(), c.blue());
  return true;
}

TPrinterSetupDialog::TPrinterSetupDialog(TComponent& owner, std::u16string_view name) : TCommonDialog(owner, name) {}

bool TPrinterSetupDialog::ExecuteReal() {
  // Static, so all printer setup dialogs share one printer and its settings last between runs. It
  // is created at the first run because QPrinter needs the Qt application to exist.
  static QPrinter printer;
  QPrintDialog dialog(&printer, DialogParent());
  return dialog.exec() == QDialog::Accepted;
}

void ShowMessage(std::u16string_view text) { Application->MessageBox(text, Application->Title(), MB_OK); }
