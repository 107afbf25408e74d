#pragma once
// What the backup and restore windows share: the archive's name and type labels, the button
// that asks for the name, "Befejezés", "Indul" (enabled once a name is chosen) and
// "Alaphelyzet", and the run with the catalogue closed, during which the buttons are
// disabled and the window cannot be closed.
//
// The chosen name is shown without surrounding blanks, ".zip" added when it has no
// extension; the type text is the extension in capitals followed by " állomány."
// ("ZIP állomány.", "BAK állomány."). A cancelled dialog chooses nothing.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/widgets/Buttons.h"
#include "platform/widgets/Forms.h"
#include "platform/widgets/StdCtrls.h"

// What the name and type labels show while no archive is chosen.
inline constexpr std::u16string_view kNotGiven = u"Nem megadott.";

struct TArchiveChoice {
  std::u16string name;
  std::u16string typeText;
};
// Nothing for an empty (or blank) name.
std::optional<TArchiveChoice> ArchiveChoiceOf(std::u16string_view chosen);

class TArchiveWindow : public TForm {
public:
  TGroupBox GroupBox1{*this, u"GroupBox1", u" Létrehozandó állomány "};
  TSpeedButton SpeedButton1{GroupBox1, u"SpeedButton1"};
  TLabel Label1{GroupBox1, u"Label1", u"Név:"};
  TLabel Label2{GroupBox1, u"Label2", kNotGiven};
  TLabel Label3{GroupBox1, u"Label3", u"Típus:"};
  TLabel Label4{GroupBox1, u"Label4", kNotGiven};
  TBitBtn BitBtn1{*this, u"BitBtn1", u"Befejezés"};
  TBitBtn BitBtn2{*this, u"BitBtn2", u"Indul"};
  TBitBtn BitBtn3{*this, u"BitBtn3", u"Alaphelyzet"};

  void FormShow(TObject* sender) { BitBtn3Click(sender); }
  // The labels back to "Nem megadott.", "Indul" disabled.
  virtual void BitBtn3Click(TObject* sender);
  void SpeedButton1Click(TObject* sender);
  virtual void BitBtn2Click(TObject* sender) = 0;
  void BitBtn1Click(TObject* sender) { Close(); }

protected:
  // `height`: the client height; the buttons sit at its foot.
  TArchiveWindow(std::u16string_view caption, std::u16string_view chooseHint, std::u16string_view runHint, int height);
  // Runs the name dialog; the name chosen ("" when cancelled) or nothing when the window
  // has already told why no name can be taken.
  virtual std::optional<std::u16string> AskName() = 0;
  // Runs `work` with the catalogue closed (app/core/data/CatalogueClosing.h) and the buttons
  // disabled, then shows `message` under `caption` when the work set one.
  void RunWithCatalogueClosed(const std::function<void(std::u16string& message, std::u16string& caption)>& work);

private:
  void SetRunning(bool running);
  bool running_ = false;
};
