#include "app/core/imaging/ImagingForms.h"

#include "app/core/imaging/Form120.h"
#include "app/core/imaging/Form900.h"

void RegisterImagingForms() {
  Application->RegisterForm(u"TForm900", Form900, [] { Form900->ShowModal(); });
  Application->RegisterForm(u"TForm120", Form120, [] { Form120->ShowModal(); });
}
