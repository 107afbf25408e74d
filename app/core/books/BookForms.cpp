/*
 * Ties the class name of each book window to its global form pointer, so that the application can
 * create and show the windows by name. Registration has to come before CreateForms, which fills
 * the pointers.
 */
#include "app/core/books/BookForms.h"

#include "app/core/books/BookSearches.h"
#include "app/core/books/Form10.h"
#include "app/core/books/Form109.h"
#include "app/core/books/Form11.h"
#include "app/core/books/Form114.h"
#include "app/core/books/Form12.h"
#include "app/core/books/Form13.h"
#include "app/core/books/Form14.h"
#include "app/core/books/Form26.h"
#include "app/core/books/Form54.h"
#include "app/core/books/Form61.h"
#include "app/core/books/Form8.h"
#include "app/core/shell/FormSeam.h"
#include "platform/widgets/Forms.h"

void RegisterBookForms() {
  // The text is the key that CreateForms, FormInstance and ExecuteForm look up, so it must match
  // the name used there letter for letter.
  formseam::RegisterModal(u"TForm8", Form8);
  formseam::RegisterModal(u"TForm10", Form10);
  formseam::RegisterModal(u"TForm109", Form109);
  formseam::RegisterModal(u"TForm11", Form11);
  formseam::RegisterModal(u"TForm12", Form12);
  formseam::RegisterModal(u"TForm13", Form13);
  formseam::RegisterModal(u"TForm14", Form14);
  formseam::RegisterModal(u"TForm114", Form114);
  formseam::RegisterModal(u"TForm26", Form26);
  formseam::RegisterModal(u"TForm33", Form33);
  formseam::RegisterModal(u"TForm34", Form34);
  formseam::RegisterModal(u"TForm54", Form54);
  formseam::RegisterModal(u"TForm61", Form61);
}
