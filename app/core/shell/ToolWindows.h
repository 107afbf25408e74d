#pragma once
// Registers the core's tool windows with the application, each shown modally by its entry
// point: re-index TForm23, repair TForm24, backup TForm79, restore TForm80, backup log
// TForm81 and the about box TAboutBox (held in Form23 ... AboutBox).
void RegisterToolWindows();
