#pragma once
// Every layer's registration of its windows and report templates, in the order the program
// makes them; the start-up then creates what was registered.
#include "app/core/books/BookForms.h"
#include "app/core/imaging/ImagingForms.h"
#include "app/core/shell/Startup.h"
#include "app/core/shell/ToolWindows.h"
#include "app/masters/invoices/InvoiceForms.h"
#include "app/masters/masterdata/MasterForms.h"
#include "app/reports/BookReports.h"
#include "app/reports/MasterReports.h"
#include "app/statistics/StatisticsForms.h"

inline void RegisterProgramForms() {
  RegisterCoreForms();
  RegisterToolWindows();
  RegisterBookForms();
  RegisterMasterForms();
  RegisterImagingForms();
  RegisterBookReports();
  RegisterMasterReports();
  RegisterStatisticsForms();
  RegisterInvoiceForms();
}
