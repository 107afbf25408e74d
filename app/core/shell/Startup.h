#pragma once
// The program's start-up: the application's title, the splash window until its timer closes
// it (no form exists meanwhile), then every registered form in the fixed creation order with
// one progress step each (the first, TForm1, becomes the main window; the data module comes
// 13th, and links of earlier windows to it resolve then), and the splash freed.
#include <memory>
#include <string>
#include <vector>

// The 143 classes of the program in the order they are created; a class no layer
// registered is left out.
const std::vector<std::u16string>& CreationOrder();

// Registers the core's forms with the application: the main window TForm1 and the data
// module TDataModule1 (held in Form1 and DataModule1).
void RegisterCoreForms();

class TForm246;

// Sets the application's title and shows the splash window modally until its timer closes
// it, then again without modality.
std::unique_ptr<TForm246> ShowSplash();
// Creates the registered forms in the creation order, one progress step of the splash each.
void CreateProgramForms(TForm246& splash);
// Runs the start-up up to the message loop (the splash is freed at its end).
void StartProgram();

// Whether the current folder holds a catalogue (a data file of any of its tables). When it
// does not, a message says so in Hungarian, naming the folder and how a catalogue is made,
// and the answer is false: the program ends without creating anything there. A catalogue the
// program may not write (its folder, where the lock files go, or a table's data file) is named
// in a Hungarian message too, and the answer is false: nothing is opened or changed.
bool CheckCatalogueFolder();
