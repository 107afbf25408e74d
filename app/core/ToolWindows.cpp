/*
 * Registers the tool windows and the about box, each to be shown modally.
 */
#include "app/core/ToolWindows.h"

#include "app/core/AboutBox.h"
#include "app/core/Form23.h"
#include "app/core/Form24.h"
#include "app/core/Form79.h"
#include "app/core/Form80.h"
#include "app/core/Form81.h"

namespace {

// The action captures the pointer variable itself, not its current value, so it sees a window
// created later. Pass only variables that outlive the registration.
template <class T>
void RegisterModal(std::u16string className, T*& reference) {
  Application->RegisterForm(std::move(className), reference, [&reference] { reference->ShowModal(); });
}

}  // namespace

void RegisterToolWindows() {
  RegisterModal(u"TForm23", Form23);
  RegisterModal(u"TForm24", Form24);
  RegisterModal(u"TForm79", Form79);
  RegisterModal(u"TForm80", Form80);
  RegisterModal(u"TForm81", Form81);
  RegisterModal(u"TAboutBox", AboutBox);
}
