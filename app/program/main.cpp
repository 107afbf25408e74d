// volumica: the catalogue program. It opens the catalogue in the current folder (scripts/run
// prepares one and starts the program there).
#include "app/core/BookForms.h"
#include "app/core/ImagingForms.h"
#include "app/core/Startup.h"
#include "app/core/ToolWindows.h"
#include "app/masters/InvoiceForms.h"
#include "app/masters/MasterForms.h"
#include "app/reports/BookReports.h"
#include "app/reports/MasterReports.h"
#include "app/statistics/StatisticsForms.h"
#include "platform/widgets/Forms.h"

int main(int argc, char** argv) {
  Application->Initialize(argc, argv);
  // Every layer registers its windows and report templates before the start-up creates them.
  RegisterCoreForms();
  RegisterToolWindows();
  RegisterBookForms();
  RegisterMasterForms();
  RegisterImagingForms();
  RegisterBookReports();
  RegisterMasterReports();
  RegisterStatisticsForms();
  RegisterInvoiceForms();
  StartProgram();
  Application->Run();
  Application->DestroyForms();
  return 0;
}
