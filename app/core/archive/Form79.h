#pragma once
// The backup window: packs the catalogue's table files (the backup list, each under its bare
// name, Deflate) into a ZIP archive the user names, with the catalogue closed meanwhile,
// and appends a block to the backup log. Messages (caption "Figyelem:" for failures,
// "Eljárás:" for success), shown once the catalogue is open again:
//   "Tömörítvény nem hozható létre !!!"               the archive's file cannot be made
//   "Tömörítvény nem nyitható meg !!!"                the archive cannot be started
//   "A tömörítvényhez nem adhatók az állományok !!!"  a table file cannot be read or the
//                                                     archive written
//   "Adatmentés véget ért, az archív állomány elkészült !!!"
// An older archive of the same name stays whole until the new one is complete.
#include "app/core/archive/ArchiveWindow.h"
#include "platform/widgets/ComCtrls.h"
#include "platform/widgets/Dialogs.h"

class TForm79 : public TArchiveWindow {
public:
  TForm79();

  TGroupBox GroupBox3{*this, u"GroupBox3", u" Eljárás "};
  TLabel Label7{GroupBox3, u"Label7", u"Akt. állomány:"};
  TLabel Label8{GroupBox3, u"Label8", u"-"};
  TLabel Label9{GroupBox3, u"Label9", u"Teljes eljárás:"};
  TProgressBar ProgressBar1{GroupBox3, u"ProgressBar1"};
  TSaveDialog SaveDialog1{*this, u"SaveDialog1"};

  // Also "0%" and the progress bar back to 0.
  void BitBtn3Click(TObject* sender) override;
  void BitBtn2Click(TObject* sender) override;

  std::u16string ClassName() const override { return u"TForm79"; }

private:
  std::optional<std::u16string> AskName() override;
  // Packs the table files; the message of the step that failed, or "" after success.
  std::u16string Pack(const std::u16string& folder, int& packed);
};

extern TForm79* Form79;
