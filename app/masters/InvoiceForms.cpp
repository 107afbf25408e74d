/*
 * Registers two invoice windows by class name; the entry point captures the global pointer by
 * reference, so it sees the form created after registration.
 */
#include "app/masters/InvoiceForms.h"

#include "app/masters/Form165.h"
#include "app/masters/InvoiceEditWindow.h"

namespace {

template <class T>
void RegisterModal(std::u16string className, T*& form) {
  Application->RegisterForm(std::move(className), form, [&form] { form->ShowModal(); });
}

}  // namespace

void RegisterInvoiceForms() {
  RegisterModal(u"TForm164", Form164);
  RegisterModal(u"TForm165", Form165);
}
