/*
 * Registers two windows that are shown modally through their global pointers when executed.
 */
#include "app/core/ImagingForms.h"

#include "app/core/Form120.h"
#include "app/core/Form900.h"

void RegisterImagingForms() {
  Application->RegisterForm(u"TForm900", Form900, [] { Form900->ShowModal(); });
  Application->RegisterForm(u"TForm120", Form120, [] { Form120->ShowModal(); });
}
