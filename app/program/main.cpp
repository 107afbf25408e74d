// volumica: the catalogue program. It opens the catalogue in the current folder (scripts/run
// prepares one and starts the program there).
#include "app/program/Registrations.h"
#include "engine/storage/sessions/QdbServices.h"
#include "platform/rtl/CommandLine.h"
#include "platform/widgets/Forms.h"
#include "platform/widgets/UserBreak.h"

int main(int argc, char** argv) {
  // The window system's own options pass on to it.
  static constexpr TKnownOption kWindowSystemOptions[] = {
      {"-platform", true}, {"-display", true}, {"-geometry", true}, {"-style", true},
      {"-stylesheet", true}, {"-qwindowtitle", true}, {"-qwindowgeometry", true}, {"-reverse", false}};
  static constexpr TProgramInfo kInfo{
      "volumica", kVolumicaVersion, "volumica",
      "The e-book catalogue program: opens the catalogue in the current folder.\n"
      "A new, empty catalogue is made by 'volumica_catalogue FOLDER'.",
      0, 0};
  if (const auto status = FinishCommandLine(ParseCommandLine(argc, argv, kInfo, kWindowSystemOptions))) return *status;
  Application->Initialize(argc, argv);
  // Ctrl+U breaks off long engine work.
  TQdbServices::SetUserBreakCheck(&UserBreakKeyPressed);
  if (!CheckCatalogueFolder()) return 1;
  // Every layer registers its windows and report templates before the start-up creates them.
  RegisterProgramForms();
  StartProgram();
  Application->Run();
  Application->DestroyForms();
  return 0;
}
