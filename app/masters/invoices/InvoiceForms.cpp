/*
 * Connects window class names with the form variables declared in the included headers, so that a
 * window can be created and run modally from its name alone. It is one flat list of registrations
 * with no conditions and no results to check. The windows come from three folders: invoices,
 * masterdata and searches.
 */
#include "app/masters/invoices/InvoiceForms.h"

#include "app/core/shell/FormSeam.h"
#include "app/masters/invoices/Form165.h"
#include "app/masters/invoices/Form169.h"
#include "app/masters/invoices/Form182.h"
#include "app/masters/invoices/InvoiceEditWindow.h"
#include "app/masters/invoices/InvoiceExport.h"
#include "app/masters/invoices/InvoiceView.h"
#include "app/masters/masterdata/MasterDataExports.h"
#include "app/masters/masterdata/TableView.h"
#include "app/masters/searches/InvoiceFinder.h"
#include "app/masters/searches/MasterSearchWindow.h"

// The name is plain text that the compiler does not compare with the variable beside it, so both
// have to be changed together. The numbers are not in order; search the list before adding a
// window.
void RegisterInvoiceForms() {
  formseam::RegisterModal(u"TForm164", Form164);
  formseam::RegisterModal(u"TForm165", Form165);
  formseam::RegisterModal(u"TForm166", Form166);
  formseam::RegisterModal(u"TForm167", Form167);
  formseam::RegisterModal(u"TForm168", Form168);
  formseam::RegisterModal(u"TForm169", Form169);
  formseam::RegisterModal(u"TForm25", Form25);
  formseam::RegisterModal(u"TForm29", Form29);
  formseam::RegisterModal(u"TForm158", Form158);
  formseam::RegisterModal(u"TForm66", Form66);
  formseam::RegisterModal(u"TForm171", Form171);
  formseam::RegisterModal(u"TForm172", Form172);
  formseam::RegisterModal(u"TForm173", Form173);
  formseam::RegisterModal(u"TForm174", Form174);
  formseam::RegisterModal(u"TForm181", Form181);
  formseam::RegisterModal(u"TForm182", Form182);
  formseam::RegisterModal(u"TForm150", Form150);
  formseam::RegisterModal(u"TForm137", Form137);
  formseam::RegisterModal(u"TForm161", Form161);
  formseam::RegisterModal(u"TForm132", Form132);
  formseam::RegisterModal(u"TForm175", Form175);
  formseam::RegisterModal(u"TForm177", Form177);
  formseam::RegisterModal(u"TForm103", Form103);
  formseam::RegisterModal(u"TForm104", Form104);
  formseam::RegisterModal(u"TForm154", Form154);
  formseam::RegisterModal(u"TForm170", Form170);
}
