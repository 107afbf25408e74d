#include "app/core/books/BookForms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "app/core/books/Form54.h"
#include "app/core/imaging/ImagingForms.h"
#include "platform/rtl/Unicode.h"
#include "testing/qt/WindowLayout.h"
#include "testing/qt/FormHarness.h"

namespace {

using testing_support::FormHarness;

TEST(BookForms, RegisteredWindowsAreCreatedAndShownModally) {
  FormHarness harness;
  RegisterBookForms();
  Application->CreateForms({u"TForm54"});
  ASSERT_NE(Form54, nullptr);
  EXPECT_EQ(Application->FormInstance(u"TForm54"), Form54);
  harness.OnModal([](TForm& form) { form.Close(); });
  Application->ExecuteForm(u"TForm54");
  EXPECT_EQ(harness.ModalCaptions(), std::vector<std::u16string>{u" E-Könyv adatok szűrése:"});
  Application->DestroyForms();
  Application->ClearFormClasses();
}

// What a user sees of the book windows: the inputs in one order everywhere (so a field is
// where the user typed it last time), the counts with their captions, every button with a
// caption or a picture, and no control covering another or cut off by the window.
TEST(BookForms, TheBookWindowsShareTheirOrderAndHideNothing) {
  RegisterBookForms();
  RegisterImagingForms();
  const std::vector<std::u16string_view> classes{u"TForm10", u"TForm8", u"TForm12", u"TForm14", u"TForm114",
                                                  u"TForm120"};
  Application->CreateForms({classes.begin(), classes.end()});
  const std::vector<std::u16string> order{
      u"Típus",  u"Kategória", u"Keresőszó",  u"Cím",    u"Szerző",  u"Kiadás",       u"Kiad. éve",   u"Köt. sz.",
      u"ISBN",   u"Nyelv",     u"Old. száma", u"Média",  u"Megjegyzés", u"Besz.-i Ár", u"Ár",          u"Érték",
      u"Állapot", u"Leírás",   u"Kiadó",      u"Megtalálható", u"Tár. dátuma", u"Felvevő"};
  const std::map<std::u16string_view, std::vector<std::u16string>> counts{
      {u"TForm10", {u"Tárolt rekordok száma", u"Állományok"}},
      {u"TForm8", {u"Tárolva", u"Állományok"}},
      {u"TForm12", {u"Tárolt rekordok száma"}},
      {u"TForm14", {u"Tárolt rekordok száma", u"Állományok:"}}};
  for (std::u16string_view className : classes) {
    SCOPED_TRACE(Utf16ToUtf8(className));
    TForm& form = *dynamic_cast<TForm*>(Application->FormInstance(className));
    for (const std::string& fault : testing_support::LayoutFaults(form)) ADD_FAILURE() << fault;
    if (!counts.contains(className)) continue;
    // The captions of the inputs column by column, top down; then those of the counts.
    std::vector<std::pair<std::pair<int, int>, std::u16string>> inputs, countCaptions;
    for (int i = 0; i < form.ComponentCount(); ++i) {
      auto* label = dynamic_cast<TLabel*>(form.Components(i));
      if (label == nullptr || !label->Name().starts_with(u"LabelOf")) continue;
      const bool ofCount = label->Name().starts_with(u"LabelOfLabel");
      (ofCount ? countCaptions : inputs).push_back({{label->Left(), label->Top()}, label->Caption()});
    }
    std::sort(inputs.begin(), inputs.end());
    std::sort(countCaptions.begin(), countCaptions.end(),
              [](const auto& a, const auto& b) { return a.first.second < b.first.second; });
    std::vector<std::u16string> shown, shownCounts;
    for (const auto& [place, caption] : inputs) shown.push_back(caption == u"Besz.-i ár" ? u"Besz.-i Ár" : caption);
    for (const auto& [place, caption] : countCaptions) shownCounts.push_back(caption);
    EXPECT_EQ(shown, order);
    EXPECT_EQ(shownCounts, counts.at(className));
  }
  Application->DestroyForms();
  Application->ClearFormClasses();
}

}  // namespace
