#include "app/core/BookForms.h"

#include "app/core/Form54.h"
#include "platform/widgets/Forms.h"

void RegisterBookForms() {
  Application->RegisterForm(u"TForm54", Form54, [] { Form54->ShowModal(); });
}
