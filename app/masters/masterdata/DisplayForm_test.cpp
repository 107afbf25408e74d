/*
 * Tests the record display windows: how a web field's text turns into an address, the layout of
 * the four windows, the mail and web links, and the printing of a record. Links are checked
 * through a recording launcher that notes each call instead of opening anything. Printing is
 * checked through a substitute report that records what the staging table holds during the
 * preview.
 */
#include "app/masters/masterdata/DisplayForm.h"

#include <gtest/gtest.h>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Unicode.h"
#include "testing/MastersTesting.h"
#include "testing/RecordingShellLauncher.h"
#include "testing/qt/WindowLayout.h"

namespace {

using masters_testing::MasterWindowsTest;
using testing_support::FormHarness;
using testing_support::RecordingShellLauncher;

TEST(WebAddressTest, WhatAWebFieldOpens) {
  const std::pair<const char16_t*, const char16_t*> cases[] = {
      {u"  www.konyv.hu ", u"http://www.konyv.hu"},
      {u"https://a.hu/x y", u"https://a.hu/x y"},
      {u"FTP://a.hu", u"FTP://a.hu"},
      {u"-rf", u"http://-rf"},
      {u"file:///etc/passwd", u""},
      {u"javascript://x", u""},
      {u"   ", u""},
  };
  for (const auto& [text, address] : cases) EXPECT_EQ(WebAddressOf(text), address) << Utf16ToUtf8(text);
}

class DisplayFormTest : public MasterWindowsTest {
protected:
  // The mail and web values are seeded with spaces around them, so the link test also proves the
  // trimming; the biography holds a line break for the print test.
  void SetUp() override {
    folder.Seed(u"KA_torzs", {{{u"KIADO", Variant(u"Európa")},
                               {u"EMAIL", Variant(u" info@europa.hu ")},
                               {u"WWW", Variant(u" www.europa.hu/a b ")}}});
    folder.Seed(u"SZ_torzs", {{{u"SZERZ", Variant(u"Jókai")}, {u"ELETRAJZ", Variant(u"Első\r\nMásodik")}}});
    Start();
  }
  TMasterDisplayForm& Form(std::u16string_view className) {
    return dynamic_cast<TMasterDisplayForm&>(Window(className));
  }
};

// Mail and web links go through the launcher as one argument each; no opener: no hint and
// nothing opened.
// Every button shows its caption or its picture (the filter and print buttons the main
// window's), and no control covers another.
TEST_F(DisplayFormTest, EveryButtonShowsWhatItDoes) {
  for (const char16_t* className : {u"TForm46", u"TForm49", u"TForm159", u"TForm64"}) {
    SCOPED_TRACE(Utf16ToUtf8(className));
    for (const std::string& fault : testing_support::LayoutFaults(Window(className))) ADD_FAILURE() << fault;
  }
}

TEST_F(DisplayFormTest, MailAndWebLinks) {
  // The window is not handed this object but reaches it through os::CurrentShellLauncher, so it
  // has to stay alive for both showings.
  RecordingShellLauncher launcher;
  TMasterDisplayForm& form = Form(u"TForm49");
  FormHarness h;
  h.OnModal([&](TForm&) {
    EXPECT_EQ(form.Caption(), u" Kiadó törzsadat megjelenítés:");
    EXPECT_EQ(form.Label2.Caption(), u"1");
    EXPECT_EQ(form.DBEdit(9).Hint(), u"Dupla click: Cím behívása böngészőbe|Dupla click: Cím behívása böngészőbe !");
    FormHarness::DoubleClick(form, u"DBEdit8");
    FormHarness::DoubleClick(form, u"DBEdit9");
    form.Close();
  });
  Application->ExecuteForm(u"TForm49");
  ASSERT_EQ(launcher.calls.size(), 2u);
  EXPECT_EQ(launcher.calls[0].target, "mailto:info@europa.hu");
  // The outer spaces are gone while the inner one survives, which shows that the address is passed
  // as one target and not split.
  EXPECT_EQ(launcher.calls[1].target, "http://www.europa.hu/a b");
  EXPECT_FALSE(launcher.calls[1].isProgram);

  // The same window is shown a second time. FormShow has to pick up the changed ability and drop
  // the hint, and the double click must leave the number of calls at 2.
  launcher.canOpenAddresses = false;
  h.OnModal([&](TForm&) {
    EXPECT_EQ(form.DBEdit(9).Hint(), u"");
    FormHarness::DoubleClick(form, u"DBEdit9");
    form.Close();
  });
  Application->ExecuteForm(u"TForm49");
  EXPECT_EQ(launcher.calls.size(), 2u);
}

// Printing stages one record while previewing and none afterwards, also when the preview
// raises; the biography keeps its line breaks.
TEST_F(DisplayFormTest, PrintStagesTheRecordWhilePreviewing) {
  TMasterDisplayForm& form = Form(u"TForm46");
  TQdbTable& staging = DataModule1->tbl_SZ_tmp;
  std::vector<std::u16string> seen;
  // Captured by reference in the substitute report, so setting it to true later makes the second
  // preview fail.
  bool raise = false;
  // A stand-in of the record sheet template: what it sees of the staging table.
  Application->RegisterFormClass(u"TQuickReport149", [] {
    TForm* stand_in = nullptr;
    Application->CreateForm(stand_in);
  }, [&] {
    // Notes the record count and two fields at preview time; reading them afterwards would find
    // the table emptied.
    staging.First();
    seen.push_back(Utf8ToUtf16(std::to_string(staging.RecordCount())) + u" " +
                   staging.FieldByName(u"SZERZ")->AsString() + u" " + staging.FieldByName(u"ELETRAJZ")->AsString());
    if (raise) throw EAbort(u"");
  });
  Application->CreateForms({u"TQuickReport149"});
  ASSERT_TRUE(Application->CanExecuteForm(u"TQuickReport149"));
  FormHarness h;
  h.OnModal([&](TForm&) {
    FormHarness::Click(form, u"SpeedButton2");
    EXPECT_EQ(staging.RecordCount(), 0);
    raise = true;
    // Calls the handler directly, so that the exception from the preview can be observed here; the
    // staging table must be empty even though the preview did not finish.
    EXPECT_THROW(form.SpeedButton2Click(&form.SpeedButton2), EAbort);
    EXPECT_EQ(staging.RecordCount(), 0);
    form.Close();
  });
  Application->ExecuteForm(u"TForm46");
  // Both previews saw exactly one record, so nothing was left over from the first when the second
  // was staged.
  EXPECT_EQ(seen, (std::vector<std::u16string>{u"1 Jókai Első\r\nMásodik", u"1 Jókai Első\r\nMásodik"}));
}

}  // namespace
