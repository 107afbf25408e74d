/*
 * Drives one backup from the window: a name is asked for, the listed table files are packed while
 * the catalogue is closed, and the outcome is logged and reported. Pack returns an empty text on
 * success and a message otherwise, and that result decides whether a log block is written. The
 * count of packed files feeds both the progress bar and the log.
 */
#include "app/core/archive/Form79.h"

TForm79* Form79 = nullptr;

#include "app/core/archive/BackupLog.h"
#include "app/core/archive/CatalogueArchive.h"
#include "app/core/data/Catalogue.h"
#include "app/core/data/CatalogueClosing.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/ZipFile.h"
#include "platform/widgets/ErrorTexts.h"

TForm79::TForm79()
    : TArchiveWindow(u" Mentés készítése az adatállományokról:", u"Létrehozandó állomány nevének és típusának megadása !",
                     u"Mentési eljárás indítása !", 250) {
  GroupBox3.SetBounds(8, 96, 444, 100);
  Label7.SetBounds(12, 24, 100, 16);
  Label8.SetBounds(120, 24, 310, 16);
  Label9.SetBounds(12, 54, 100, 16);
  ProgressBar1.SetBounds(120, 54, 310, 18);
  ProgressBar1.SetSmooth(true);
  // One step per file, so the bar is full exactly when the last file has been added.
  ProgressBar1.SetMax(static_cast<int>(catalogue::Files().size()));
  SaveDialog1.SetFilter(u"ZIP állomány|*.zip");
  SaveDialog1.SetTitle(u"Létrehozandó archív állomány:");
}

void TForm79::BitBtn3Click(TObject* sender) {
  TArchiveWindow::BitBtn3Click(sender);
  Label8.SetCaption(u"0%");
  ProgressBar1.SetPosition(0);
}

std::optional<std::u16string> TForm79::AskName() {
  // Execute's result is not looked at; emptying the name first keeps a cancelled dialog from
  // handing back the previous choice.
  SaveDialog1.SetFileName(u"");
  SaveDialog1.Execute();
  return SaveDialog1.FileName();
}

std::u16string TForm79::Pack(const std::u16string& folder, int& packed) {
  const std::u16string archiveName = Label2.Caption();
  if (!CanCreateArchive(archiveName)) return u"Tömörítvény nem hozható létre !!!";
  TZipFile zip;
  try {
    zip.Open(archiveName, zmWrite);
  } catch (const EZipException& e) {
    return WithReason(u"Tömörítvény nem nyitható meg !!!", e);
  }
  try {
    for (const std::u16string& file : catalogue::Files()) {
      Label8.SetCaption(file);
      // Handles pending messages between files, so the window can show the new name during the
      // run.
      Application->ProcessMessages();
      zip.Add(folder + u"/" + file, file, zcDeflate);
      ProgressBar1.SetPosition(++packed);
    }
    // Inside the try block because finishing the archive can fail too and must give the same
    // message.
    zip.Close();
  } catch (const EZipException& e) {
    return WithReason(u"A tömörítvényhez nem adhatók az állományok !!!", e);
  }
  return {};
}

void TForm79::BitBtn2Click(TObject*) {
  RunWithCatalogueClosed([this](std::u16string& message, std::u16string& caption) {
    const std::u16string folder = DatabaseFolder(*DataModule1);
    int packed = 0;
    message = Pack(folder, packed);
    caption = u"Figyelem:";
    // A failed run leaves here with its message and "Figyelem:", before anything is logged.
    if (!message.empty()) return;
    Label8.SetCaption(u"");
    AppendBackupLog(folder, BackupLogBlock(Now(), Label2.Caption(), ArchiveSize(Label2.Caption()), packed));
    message = u"Adatmentés véget ért, az archív állomány elkészült !!!";
    caption = u"Eljárás:";
  });
}
