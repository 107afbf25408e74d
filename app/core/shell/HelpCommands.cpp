/*
 * Opens documents through the desktop and starts the updater, telling the user in a message box
 * when a program cannot be started. OpenHelpDocument checks the file and leaves a failed start to
 * OpenDocumentForUser; RunUpdateCommand tells its caller by the result whether to end the program.
 */
#include "app/core/shell/HelpCommands.h"

#include <filesystem>
#include <string>

#include "app/core/shell/UpdateHandOff.h"
#include "platform/os/FileSystem.h"
#include "platform/os/ShellLauncher.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Unicode.h"
#include "platform/widgets/Forms.h"

bool OpenDocumentForUser(std::u16string_view path, os::ShowCommand show) {
  if (os::CurrentShellLauncher().OpenDocument(Utf16ToUtf8(path), show)) return true;
  Application->MessageBox(u"Nem nyitható meg az állomány:\n" + std::u16string(path) +
                              u"\nNem indítható program, amely megnyitná (az „xdg-open” hiányzik, vagy nem indult el).",
                          u"Megnyitási hiba:", MB_OK | MB_ICONERROR);
  return false;
}

void OpenHelpDocument(std::u16string_view folder) {
  const std::u16string path = std::u16string(folder) + u"/Leírás.pdf";
  // A folder with this name counts as missing too, since only a regular file passes.
  if (!std::filesystem::is_regular_file(Utf16ToUtf8(path))) {
    Application->MessageBox(u"Nem található a Leírás.pdf állomány !!!", u"Hiba:", MB_OK);
    return;
  }
  OpenDocumentForUser(path, os::SW_SHOWMAXIMIZED);
}

bool RunUpdateCommand(std::u16string_view folder) {
  // Comes before the hand-off, so a folder that cannot be entered starts no updater. The current
  // folder stays changed even when the updater then fails to start.
  if (!os::SetCurrentFolder(Utf16ToUtf8(folder)))
    throw EInOutError(u"Cannot change to the folder " + std::u16string(folder));
  if (HandOffUpdate(folder)) return true;
  Application->MessageBox(u"Nem indítható a frissítő program (Update.exe) !!!", u"Hiba:", MB_OK);
  return false;
}
