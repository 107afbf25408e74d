/*
 * Holds the pointers to the four deletion windows and registers each by class name with a modal
 * entry point.
 */
#include "app/masters/MasterForms.h"

#include "app/masters/DeleteForm.h"

TForm148* Form148 = nullptr;
TForm136* Form136 = nullptr;
TForm157* Form157 = nullptr;
TForm131* Form131 = nullptr;

namespace {

template <class T>
void RegisterModal(std::u16string className, T*& form) {
  // `form` is captured by reference because the pointer is still null when registration precedes
  // creation.
  Application->RegisterForm(std::move(className), form, [&form] { form->ShowModal(); });
}

}  // namespace

void RegisterMasterForms() {
  RegisterModal(u"TForm148", Form148);
  RegisterModal(u"TForm136", Form136);
  RegisterModal(u"TForm157", Form157);
  RegisterModal(u"TForm131", Form131);
}
