#include "app/core/shell/ToolWindows.h"

#include "app/core/archive/Form79.h"
#include "app/core/archive/Form80.h"
#include "app/core/archive/Form81.h"
#include "app/core/maintenance/Form23.h"
#include "app/core/maintenance/Form24.h"
#include "app/core/shell/AboutBox.h"

namespace {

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
