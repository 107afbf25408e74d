/*
 * Carries the common course of the backup and restore windows. A chosen name is normalised into
 * the labels and enables the start button; the run then locks the window, closes the catalogue,
 * does the work and reports. Derived windows supply the name dialog and the start action, while
 * running_ blocks closing in between.
 */
#include "app/core/archive/ArchiveWindow.h"

#include "app/core/data/CatalogueClosing.h"
#include "app/core/shell/Pictures.h"

// A dot counts as an extension only after the last slash. " mentes " becomes "mentes.zip", and so
// does "/a.b/mentes" become "/a.b/mentes.zip", because its dot at 2 lies before the slash at 4.
std::optional<TArchiveChoice> ArchiveChoiceOf(std::u16string_view chosen) {
  const size_t first = chosen.find_first_not_of(u" \t");
  if (first == std::u16string_view::npos) return std::nullopt;
  const std::u16string name(chosen.substr(first, chosen.find_last_not_of(u" \t") - first + 1));
  const size_t slash = name.rfind(u'/');
  const size_t dot = name.rfind(u'.');
  if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash))
    return TArchiveChoice{name + u".zip", u"ZIP állomány."};
  std::u16string extension = name.substr(dot + 1);
  // Capitalises only a to z; other characters stay as typed, and the name itself keeps its case.
  for (char16_t& c : extension)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  return TArchiveChoice{name, extension + u" állomány."};
}

TArchiveWindow::TArchiveWindow(std::u16string_view caption, std::u16string_view chooseHint,
                               std::u16string_view runHint, int height) {
  SetCaption(caption);
  SetBorderStyle(TFormBorderStyle::bsSingle);
  SetBorderIcons(biSystemMenu | biMinimize);
  SetPosition(poScreenCenter);
  SetShowHint(true);
  SetClientWidth(460);
  SetClientHeight(height);
  GroupBox1.SetBounds(8, 8, 444, 80);
  SpeedButton1.SetBounds(408, 20, 25, 25);
  SpeedButton1.SetHint(std::u16string(chooseHint));
  PaintFileChooser(SpeedButton1.Glyph());
  Label1.SetBounds(12, 24, 50, 16);
  Label2.SetBounds(70, 24, 330, 16);
  Label3.SetBounds(12, 50, 50, 16);
  Label4.SetBounds(70, 50, 330, 16);
  // With a height of 30, the button row leaves 12 below it whatever height the derived window
  // passes.
  BitBtn2.SetBounds(8, height - 42, 100, 30);
  BitBtn2.SetHint(std::u16string(runHint));
  BitBtn2.SetEnabled(false);
  BitBtn3.SetBounds(116, height - 42, 100, 30);
  BitBtn3.SetHint(u"Adatok és értékek alaphelyzetbe állítása !");
  BitBtn1.SetBounds(352, height - 42, 100, 30);
  BitBtn1.SetHint(u"Befejezés !");

  OnShow = [this](TObject* sender) { FormShow(sender); };
  OnCloseQuery = [this](TObject*, bool& canClose) { canClose = !running_; };
  BitBtn1.OnClick = [this](TObject* sender) { BitBtn1Click(sender); };
  BitBtn2.OnClick = [this](TObject* sender) { BitBtn2Click(sender); };
  BitBtn3.OnClick = [this](TObject* sender) { BitBtn3Click(sender); };
  SpeedButton1.OnClick = [this](TObject* sender) { SpeedButton1Click(sender); };
}

void TArchiveWindow::BitBtn3Click(TObject*) {
  Label2.SetCaption(kNotGiven);
  Label4.SetCaption(kNotGiven);
  BitBtn2.SetEnabled(false);
}

void TArchiveWindow::SpeedButton1Click(TObject*) {
  const std::optional<std::u16string> chosen = AskName();
  if (!chosen) return;
  // A blank or cancelled choice leaves the labels alone, so an earlier choice stays valid.
  if (const auto choice = ArchiveChoiceOf(*chosen)) {
    Label2.SetCaption(choice->name);
    Label4.SetCaption(choice->typeText);
  }
  // Tests the label rather than this call's result, so the button follows whatever name is
  // currently shown.
  if (Label2.Caption() != kNotGiven) BitBtn2.SetEnabled(true);
}

// `work` fills in the message and caption by reference. They are shown only after the catalogue is
// open again and the buttons are back. If anything throws, the window is unlocked first, no
// message is shown and the exception goes on to the caller.
void TArchiveWindow::RunWithCatalogueClosed(
    const std::function<void(std::u16string& message, std::u16string& caption)>& work) {
  std::u16string message, caption;
  SetRunning(true);
  try {
    WithCatalogueClosed(*DataModule1, [&] { work(message, caption); });
  } catch (...) {
    SetRunning(false);
    throw;
  }
  SetRunning(false);
  if (!message.empty()) Application->MessageBox(message, caption, MB_OK);
}

// Sets the flag and the buttons together, so the close query and the buttons agree on whether a
// run is under way.
void TArchiveWindow::SetRunning(bool running) {
  running_ = running;
  for (TControl* control : {static_cast<TControl*>(&SpeedButton1), static_cast<TControl*>(&BitBtn1),
                            static_cast<TControl*>(&BitBtn2), static_cast<TControl*>(&BitBtn3)})
    control->SetEnabled(!running);
}
