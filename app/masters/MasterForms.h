#pragma once
// The windows of the master data and the address book, registered with the application by
// class name: the main window's commands and the book windows reach them through the
// class-name seam, and the start-up creates them in the program's order.
class TForm148;
class TForm136;
class TForm157;
class TForm131;

extern TForm148* Form148;
extern TForm136* Form136;
extern TForm157* Form157;
extern TForm131* Form131;

// Registers every window of this folder: creation and the entry point (shown modally).
void RegisterMasterForms();
