#include "app/core/BookForms.h"

#include "app/core/Form10.h"
#include "app/core/Form54.h"
#include "platform/widgets/Forms.h"

void RegisterBookForms() {
  Application->RegisterForm(u"TForm10", Form10, [] { Form10->ShowModal(); });
  Application->RegisterForm(u"TForm54", Form54, [] { Form54->ShowModal(); });
}
