/*
 * Registers the book windows with the application under their class names, each with its global
 * pointer and a modal show. The show actions read that pointer when they run, so registration can
 * come before creation.
 */
#include "app/core/BookForms.h"

#include "app/core/Form10.h"
#include "app/core/Form11.h"
#include "app/core/Form12.h"
#include "app/core/Form26.h"
#include "app/core/Form8.h"
#include "app/core/Form54.h"
#include "platform/widgets/Forms.h"

void RegisterBookForms() {
  Application->RegisterForm(u"TForm8", Form8, [] { Form8->ShowModal(); });
  Application->RegisterForm(u"TForm10", Form10, [] { Form10->ShowModal(); });
  Application->RegisterForm(u"TForm11", Form11, [] { Form11->ShowModal(); });
  Application->RegisterForm(u"TForm12", Form12, [] { Form12->ShowModal(); });
  Application->RegisterForm(u"TForm26", Form26, [] { Form26->ShowModal(); });
  Application->RegisterForm(u"TForm54", Form54, [] { Form54->ShowModal(); });
}
