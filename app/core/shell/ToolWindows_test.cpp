/*
 * Checks registration by class name: all six classes become known, a class that was registered but
 * not created cannot be executed, and executing a created one shows its window modally.
 */
#include "app/core/shell/ToolWindows.h"

#include <gtest/gtest.h>

#include "app/core/archive/Form79.h"
#include "app/core/maintenance/Form23.h"
#include "app/core/shell/AboutBox.h"
#include "platform/rtl/Unicode.h"
#include "testing/qt/FormHarness.h"

namespace {

using testing_support::FormHarness;

TEST(ToolWindows, EachIsCreatedByItsClassAndShownModallyByItsEntryPoint) {
  FormHarness harness;
  // Registrations live in the shared Application, so they are cleared before the test and again at
  // its end.
  Application->ClearFormClasses();
  RegisterToolWindows();
  const std::vector<std::u16string> classes{u"TForm23", u"TForm24", u"TForm79", u"TForm80", u"TForm81", u"TAboutBox"};
  Application->CreateForms({u"TForm23", u"TForm79", u"TAboutBox"});
  ASSERT_NE(Form23, nullptr);
  for (const std::u16string& name : classes) EXPECT_TRUE(Application->IsFormClassRegistered(name)) << Utf16ToUtf8(name);
  EXPECT_FALSE(Application->CanExecuteForm(u"TForm24"));  // registered, not created
  // The handler ends the modal window with mrOk, so that ExecuteForm can return.
  harness.OnModal([](TForm& form) { form.SetModalResult(mrOk); });
  Application->ExecuteForm(u"TForm79");
  EXPECT_EQ(harness.ModalCaptions(), std::vector<std::u16string>{u" Mentés készítése az adatállományokról:"});
  Application->DestroyForms();
  Application->ClearFormClasses();
}

}  // namespace
