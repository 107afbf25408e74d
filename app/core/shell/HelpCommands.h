#pragma once
// The main window's help and update commands, which leave the program's own windows.
//
// Help opens the user guide "Leírás.pdf" of the start folder with the desktop's PDF viewer
// (maximised), or tells that it is missing. Update makes the start folder the current one,
// hands the update information to "Update.exe" (app/core/shell/UpdateHandOff.h) and asks the
// program to end, so that the updater can replace its files; when the updater cannot be
// started the program says so and goes on instead of ending with nothing to replace it.
#include <string_view>

#include "platform/os/ShellLauncher.h"

// Opens a file with the program the desktop gives it; when no opener could be started (no
// "xdg-open", or it would not start) says so in Hungarian ("Megnyitási hiba:"), naming the
// file. True when the opener started.
bool OpenDocumentForUser(std::u16string_view path, os::ShowCommand show);

// Opens `folder` + "/Leírás.pdf", or shows "Nem található a Leírás.pdf állomány !!!"
// ("Hiba:") when the file is missing.
void OpenHelpDocument(std::u16string_view folder);

// The update command. True when the updater started and the program must terminate. A
// file that cannot be written raises EInOutError (the caller's error box) and starts
// nothing; an updater that cannot be started shows
// "Nem indítható a frissítő program (Update.exe) !!!" ("Hiba:") and gives false.
bool RunUpdateCommand(std::u16string_view folder);
