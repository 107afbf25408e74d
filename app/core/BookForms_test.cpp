/*
 * Takes one window through its whole life: registered, created, run modally, destroyed. It also
 * checks that the global pointer and the application's instance agree.
 */
#include "app/core/BookForms.h"

#include <gtest/gtest.h>

#include "app/core/Form54.h"
#include "testing/qt/FormHarness.h"

namespace {

using testing_support::FormHarness;

TEST(BookForms, RegisteredWindowsAreCreatedAndShownModally) {
  FormHarness harness;
  RegisterBookForms();
  Application->CreateForms({u"TForm54"});
  ASSERT_NE(Form54, nullptr);
  EXPECT_EQ(Application->FormInstance(u"TForm54"), Form54);
  // Set before ExecuteForm, because the handler closes the form during its modal run.
  harness.OnModal([](TForm& form) { form.Close(); });
  Application->ExecuteForm(u"TForm54");
  EXPECT_EQ(harness.ModalCaptions(), std::vector<std::u16string>{u" E-Könyv adatok szűrése:"});
  Application->DestroyForms();
  Application->ClearFormClasses();
}

}  // namespace
