/*
 * Drives the deletion window through its navigator against a seeded catalogue of two books and
 * three linked files. The test refuses one deletion, then accepts two, checking the books, the
 * files and the count label along the way.
 */
#include "app/core/books/Form12.h"

#include <gtest/gtest.h>

#include "app/core/books/BookForms.h"
#include "platform/rtl/Exceptions.h"
#include "testing/BookWindowFixture.h"

namespace {

using testing_support::BookWindowFixture;

using Strings = std::vector<std::u16string>;

class Form12Test : public ::testing::Test {
protected:
  Form12Test() {
    // The tables are seeded before the module opens them, and the form class is registered before
    // the form is created from its name.
    fixture.folder.Seed(u"K_data", {{{u"CIM", u"Alma"}, {u"BAR", 1}, {u"AR", 1}, {u"ERT", 1}},
                                    {{u"CIM", u"Kert"}, {u"BAR", 1}, {u"AR", 1}, {u"ERT", 1}}});
    fixture.folder.Seed(u"K_All", {{{u"CIM", u"Kert"}, {u"FNEV", u"k1.pdf"}}, {{u"CIM", u"Kert"}, {u"FNEV", u"k2.pdf"}},
                                   {{u"CIM", u"Alma"}, {u"FNEV", u"a1.pdf"}}});
    fixture.OpenModule();
    RegisterBookForms();
    Application->CreateForms({u"TForm12"});
    Form12->Show();
  }
  ~Form12Test() override {
    Application->DestroyForms();
    Application->ClearFormClasses();
    fixture.CloseModule();
  }
  TQdbTable& Books() { return fixture.Module().tbl_K_data; }
  // While linked to the books, the file table shows the current book's files. Dropping the master
  // source for the reading makes the files of both books visible, and setting it again restores
  // the link for the window.
  Strings AllFiles() {
    TQdbTable& files = fixture.Module().tbl_K_All;
    files.SetMasterSource(nullptr);
    Strings names = BookWindowFixture::Column(files, u"FNEV");
    files.SetMasterSource(&fixture.Module().dsr_K_data);
    return names;
  }

  BookWindowFixture fixture;
};

// One question per deletion: No keeps book and files, Yes removes both; after the last book
// the count reads 0 and the window stays.
TEST_F(Form12Test, DeletingBooksWithTheirFiles) {
  EXPECT_EQ(Form12->Caption(), u" Könyv adatok törlése:");
  EXPECT_EQ(Form12->Label2.Caption(), u"2");
  EXPECT_TRUE(Form12->book.DBEdit1.ReadOnly());
  Books().Last();
  // The answer is queued before the click, since the question comes up inside the click. A No ends
  // the deletion with EAbort, which reaches the test as an exception.
  fixture.harness.AnswerMessage(IDNO);
  EXPECT_THROW(Form12->book.DBNavigator1.BtnClick(nbDelete), EAbort);
  EXPECT_EQ(Books().RecordCount(), 2);
  EXPECT_EQ(AllFiles().size(), 3u);

  fixture.harness.AnswerMessage(IDYES);
  Form12->book.DBNavigator1.BtnClick(nbDelete);
  // Two messages after two attempts show that neither attempt asked twice.
  EXPECT_EQ(fixture.harness.Messages().size(), 2u);
  EXPECT_EQ(fixture.harness.Messages()[1].text, u"Biztosan törölhető ?");
  EXPECT_EQ(BookWindowFixture::Column(Books(), u"CIM"), Strings{u"Alma"});
  // Kert took k1.pdf and k2.pdf with it, so Alma's single file is left.
  EXPECT_EQ(AllFiles(), Strings{u"a1.pdf"});
  EXPECT_EQ(Form12->Label2.Caption(), u"1");

  fixture.harness.AnswerMessage(IDYES);
  Form12->book.DBNavigator1.BtnClick(nbDelete);
  EXPECT_EQ(Form12->Label2.Caption(), u"0");
  EXPECT_TRUE(AllFiles().empty());
  EXPECT_EQ(Form12->book.DBEdit2.Text(), u"");
  EXPECT_TRUE(Form12->Visible());
}

}  // namespace
