#include "app/masters/invoices/InvoiceForms.h"

#include "app/masters/invoices/Form165.h"
#include "app/masters/invoices/Form169.h"
#include "app/masters/invoices/Form182.h"
#include "app/masters/searches/MasterSearchWindow.h"
#include "app/masters/masterdata/TableView.h"
#include "app/masters/searches/InvoiceFinder.h"
#include "app/masters/invoices/InvoiceView.h"
#include "app/masters/invoices/InvoiceEditWindow.h"
#include "app/masters/invoices/InvoiceExport.h"
#include "app/masters/masterdata/MasterDataExports.h"

namespace {

template <class T>
void RegisterModal(std::u16string className, T*& form) {
  Application->RegisterForm(std::move(className), form, [&form] { form->ShowModal(); });
}

}  // namespace

void RegisterInvoiceForms() {
  RegisterModal(u"TForm164", Form164);
  RegisterModal(u"TForm165", Form165);
  RegisterModal(u"TForm166", Form166);
  RegisterModal(u"TForm167", Form167);
  RegisterModal(u"TForm168", Form168);
  RegisterModal(u"TForm169", Form169);
  RegisterModal(u"TForm25", Form25);
  RegisterModal(u"TForm29", Form29);
  RegisterModal(u"TForm158", Form158);
  RegisterModal(u"TForm66", Form66);
  RegisterModal(u"TForm171", Form171);
  RegisterModal(u"TForm172", Form172);
  RegisterModal(u"TForm173", Form173);
  RegisterModal(u"TForm174", Form174);
  RegisterModal(u"TForm181", Form181);
  RegisterModal(u"TForm182", Form182);
  RegisterModal(u"TForm150", Form150);
  RegisterModal(u"TForm137", Form137);
  RegisterModal(u"TForm161", Form161);
  RegisterModal(u"TForm132", Form132);
  RegisterModal(u"TForm175", Form175);
  RegisterModal(u"TForm177", Form177);
  RegisterModal(u"TForm103", Form103);
  RegisterModal(u"TForm104", Form104);
  RegisterModal(u"TForm154", Form154);
  RegisterModal(u"TForm170", Form170);
}
