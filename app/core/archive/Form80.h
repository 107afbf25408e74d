#pragma once
// The restore window: after the user confirmed that the catalogue's files are overwritten
// (Igen/Nem, "Felülírás:"), brings back the catalogue's table files from an archive the backup
// window made, with the catalogue closed meanwhile (app/core/archive/CatalogueArchive.h: the
// archive is checked and extracted into a staging folder first; a failure changes no table
// file), and appends a block to the backup log whatever the outcome. Messages, shown once
// the catalogue is open again:
//   "A megadott állomány nem található !!!" ("Hiba:")   the chosen file does not exist
//   "Nem elérhető, vagy hibás a megadott fájl !!!"       not a backup of the catalogue (the
//                                                        check's reason on a second line)
//   "Hiba az állományok kicsomagolásakor !!!"            extracting or replacing failed, or
//                                                        another program holds a table file
//   (both "Figyelem:"), "Adatállományok visszaállítása megtörtént !" ("Eljárás").
#include "app/core/archive/ArchiveWindow.h"
#include "platform/widgets/Dialogs.h"

class TForm80 : public TArchiveWindow {
public:
  TForm80();

  TOpenDialog OpenDialog1{*this, u"OpenDialog1"};

  void BitBtn2Click(TObject* sender) override;

  std::u16string ClassName() const override { return u"TForm80"; }

private:
  std::optional<std::u16string> AskName() override;
};

extern TForm80* Form80;
