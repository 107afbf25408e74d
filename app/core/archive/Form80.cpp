/*
 * Lets the user pick a ZIP archive and, after a confirmation, restores the catalogue's table files
 * from it. AskName vets the choice, and BitBtn2Click later reads the archive's name from Label2.
 * The restore itself runs in a callback while the catalogue is closed, so it shows no box of its
 * own but hands its outcome back through message and caption.
 */
#include "app/core/archive/Form80.h"

TForm80* Form80 = nullptr;

#include <filesystem>

#include "app/core/archive/BackupLog.h"
#include "app/core/archive/CatalogueArchive.h"
#include "app/core/data/Catalogue.h"
#include "app/core/data/CatalogueClosing.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Unicode.h"
#include "platform/widgets/ErrorTexts.h"

TForm80::TForm80()
    : TArchiveWindow(u" Mentett adatállományok visszaállítása:",
                     u"Visszaállítandó állományokat tartalmazó tömörítvény nevének és típusának megadása !",
                     u"Visszaállítási eljárás indítása !", 150) {
  OpenDialog1.SetFilter(u"ZIP állomány|*.zip");
  OpenDialog1.SetTitle(u"Tömörítvény kiválasztása:");
}

std::optional<std::u16string> TForm80::AskName() {
  // The name is emptied first and the result of Execute is not looked at: a cancelled dialog
  // leaves no file name, which fails the test below and is reported like a missing file. A folder
  // fails it too.
  OpenDialog1.SetFileName(u"");
  OpenDialog1.Execute();
  if (!std::filesystem::is_regular_file(Utf16ToUtf8(OpenDialog1.FileName()))) {
    Application->MessageBox(u"A megadott állomány nem található !!!", u"Hiba:", MB_OK);
    return std::nullopt;
  }
  return OpenDialog1.FileName();
}

void TForm80::BitBtn2Click(TObject*) {
  // The restore replaces every table file: what was entered since the backup is lost, so the
  // user is asked once.
  if (Application->MessageBox(u"A visszaállítás felülírja a katalógus adatállományait: ami a mentés óta került "
                              u"beléjük, elvész.\nBiztosan visszaállítja a mentett adatállományokat ?",
                              u"Felülírás:", MB_YESNO | MB_ICONQUESTION) != IDYES)
    return;
  RunWithCatalogueClosed([this](std::u16string& message, std::u16string& caption) {
    const std::u16string folder = DatabaseFolder(*DataModule1);
    const std::u16string archiveName = Label2.Caption();
    try {
      TCatalogueRestore(folder, catalogue::Files()).Run(archiveName);
    } catch (const ENotCatalogueBackup& e) {
      message = u"Nem elérhető, vagy hibás a megadott fájl !!!\n" + e.Message();
    } catch (const std::exception& e) {
      message = WithReason(u"Hiba az állományok kicsomagolásakor !!!", e);
    }
    caption = message.empty() ? u"Eljárás" : u"Figyelem:";
    // Up to this line an empty message means success, and both the caption and the log block
    // depend on that, so the success text may be set only afterwards. If writing the log throws,
    // the files already restored stay restored.
    AppendBackupLog(folder, RestoreLogBlock(Now(), archiveName, ArchiveSize(archiveName), message.empty()));
    if (message.empty()) message = u"Adatállományok visszaállítása megtörtént !";
  });
}
