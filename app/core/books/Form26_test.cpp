/*
 * Drives the reader window over two seeded books and a real temporary folder, with a recording
 * launcher standing in for the shell. The fixture seeds the tables, opens the module, moves to the
 * last book and only then shows the form, which works on the current book. The window test runs
 * search, opening, a missing file and closing in that order, and opening uses the row the search
 * left.
 */
#include "app/core/books/Form26.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/rtl/Unicode.h"
#include "testing/BookWindowFixture.h"
#include "testing/RecordingShellLauncher.h"
#include "testing/TempDir.h"

namespace {

using testing_support::BookWindowFixture;
using testing_support::FormHarness;
using testing_support::RecordingShellLauncher;
using testing_support::TempDir;

TEST(LinkedFilePath, FolderAndName) {
  EXPECT_EQ(LinkedFilePath(u"/", u"a.pdf"), u"/a.pdf");
  EXPECT_EQ(LinkedFilePath(u"/home/k", u"a.pdf"), u"/home/k/a.pdf");
}

class Form26Test : public ::testing::Test {
protected:
  Form26Test() {
    // Of the seeded files just bb.pdf is created on disk; cc.pdf has a row but no file, which the
    // missing-file step relies on.
    std::ofstream(dir.file("bb.pdf")) << "x";
    const std::u16string folder = Utf8ToUtf16(dir.path());
    fixture.folder.Seed(u"K_data", {{{u"CIM", u"Alma"}, {u"BAR", 1}, {u"AR", 1}, {u"ERT", 1}},
                                    {{u"CIM", u"Kert"}, {u"BAR", 1}, {u"AR", 1}, {u"ERT", 1}}});
    // Three files across two books: the search keeps to the current book's.
    fixture.folder.Seed(u"K_All", {{{u"CIM", u"Kert"}, {u"FNEV", u"cc.pdf"}, {u"FHELY", folder}},
                                   {{u"CIM", u"Alma"}, {u"FNEV", u"ba.pdf"}, {u"FHELY", folder}},
                                   {{u"CIM", u"Kert"}, {u"FNEV", u"bb.pdf"}, {u"FHELY", folder}}});
    fixture.OpenModule();
    fixture.Module().tbl_K_data.Last();
    form = std::make_unique<TForm26>();
    form->Show();
  }
  // The form goes first because it works on the tables of the module closed next.
  ~Form26Test() override {
    form.reset();
    fixture.CloseModule();
  }

  TempDir dir;
  BookWindowFixture fixture;
  RecordingShellLauncher launcher;
  std::unique_ptr<TForm26> form;
};

TEST_F(Form26Test, TypingSeeksTheBooksFilesAndOpeningGoesToTheShell) {
  TQdbTable& files = fixture.Module().tbl_K_All;
  EXPECT_EQ(form->Label2.Caption(), u"2");
  EXPECT_EQ(files.IndexName(), u"FN");
  EXPECT_EQ(BookWindowFixture::Column(files, u"FNEV"), (std::vector<std::u16string>{u"bb.pdf", u"cc.pdf"}));
  // Keys add up in the edit box: "c" finds cc.pdf, backspace empties the text and returns to
  // bb.pdf, then "b" and "a" make "ba". That would match ba.pdf, but it belongs to Alma, so the
  // row stays on bb.pdf.
  const std::pair<const char16_t*, const char16_t*> steps[] = {{u"c", u"cc.pdf"}, {u"\b", u"bb.pdf"}, {u"b", u"bb.pdf"},
                                                               {u"a", u"bb.pdf"}};
  FormHarness::Focus(*form, u"Edit1");
  for (const auto& [key, name] : steps) {
    FormHarness::Press(*form, key[0]);
    EXPECT_EQ(files.FieldByName(u"FNEV")->AsString(), name) << Utf16ToUtf8(form->Edit1.Text());
  }
  FormHarness::Click(*form, u"BitBtn2");
  ASSERT_EQ(launcher.calls.size(), 1u);
  EXPECT_EQ(launcher.calls[0].target, dir.file("bb.pdf"));

  // A file that is not there.
  files.Last();
  // The last row in FN order is cc.pdf. The answer is queued beforehand because the message comes
  // up during the double click.
  fixture.harness.AnswerMessage(IDOK);
  FormHarness::DoubleClick(*form, u"DBGrid1");
  ASSERT_EQ(fixture.harness.Messages().size(), 1u);
  EXPECT_EQ(fixture.harness.Messages()[0].text, u"Nem elérhető a kiválasztott állomány !!!");
  EXPECT_EQ(fixture.harness.Messages()[0].caption, u"Megnyitási hiba:");
  EXPECT_EQ(launcher.calls.size(), 1u);

  TCloseAction action = caHide;
  form->FormClose(form.get(), action);
  EXPECT_EQ(files.IndexName(), u"CIM");
}

}  // namespace
