#include "app/core/books/BookForms.h"

#include "app/core/books/BookSearches.h"
#include "app/core/books/Form10.h"
#include "app/core/books/Form109.h"
#include "app/core/books/Form11.h"
#include "app/core/books/Form12.h"
#include "app/core/books/Form13.h"
#include "app/core/books/Form14.h"
#include "app/core/books/Form114.h"
#include "app/core/books/Form26.h"
#include "app/core/books/Form8.h"
#include "app/core/books/Form54.h"
#include "app/core/books/Form61.h"
#include "platform/widgets/Forms.h"

namespace {

template <class T>
void RegisterModal(std::u16string className, T*& form) {
  Application->RegisterForm(std::move(className), form, [&form] { form->ShowModal(); });
}

}  // namespace

void RegisterBookForms() {
  RegisterModal(u"TForm8", Form8);
  RegisterModal(u"TForm10", Form10);
  RegisterModal(u"TForm109", Form109);
  RegisterModal(u"TForm11", Form11);
  RegisterModal(u"TForm12", Form12);
  RegisterModal(u"TForm13", Form13);
  RegisterModal(u"TForm14", Form14);
  RegisterModal(u"TForm114", Form114);
  RegisterModal(u"TForm26", Form26);
  RegisterModal(u"TForm33", Form33);
  RegisterModal(u"TForm34", Form34);
  RegisterModal(u"TForm54", Form54);
  RegisterModal(u"TForm61", Form61);
}
