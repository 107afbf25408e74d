/*
 * Drives the book searches, the file search and the sort window over a small seeded catalogue. The
 * fixture opens the data module, creates the real windows and puts a double in place of the
 * overview TForm14, which logs the current title and its number of linked files. Each test runs a
 * script inside a modal window, then checks the log and the order the tables are left in.
 */
#include "app/core/books/BookSearches.h"

#include <gtest/gtest.h>

#include "app/core/books/BookForms.h"
#include "app/core/books/Form13.h"
#include "app/core/books/Form61.h"
#include "platform/rtl/Unicode.h"
#include "testing/BookWindowFixture.h"
#include "testing/CatalogueWindowDoubles.h"

namespace {

using testing_support::BookWindowFixture;
using testing_support::CatalogueWindowDoubles;
using testing_support::FormHarness;

using Strings = std::vector<std::u16string>;

class BookSearchTest : public ::testing::Test {
protected:
  // The order matters: the tables are seeded before the module opens them, and the form classes
  // are registered before CreateForms asks for them by name.
  BookSearchTest() {
    // By title the order is Alma, Kert, Kertek, but by author it is Kert, Alma, Kertek, so the
    // first record tells the two orders apart.
    fixture.folder.Seed(u"K_data", {{{u"CIM", u"Alma"}, {u"KSZO", u"gyümölcs"}, {u"SZERZ", u"B"}, {u"BAR", 1}, {u"AR", 1}, {u"ERT", 1}},
                                    {{u"CIM", u"Kert"}, {u"KSZO", u"ház"}, {u"SZERZ", u"A"}, {u"BAR", 1}, {u"AR", 1}, {u"ERT", 1}},
                                    {{u"CIM", u"Kertek"}, {u"KSZO", u"növény"}, {u"SZERZ", u"C"}, {u"BAR", 1}, {u"AR", 1}, {u"ERT", 1}}});
    // Kert has two files, Alma and Kertek one each, and e.pdf belongs to a title without a book.
    fixture.folder.Seed(u"K_All", {{{u"CIM", u"Kert"}, {u"FNEV", u"c.pdf"}}, {{u"CIM", u"Alma"}, {u"FNEV", u"b.pdf"}},
                                   {{u"CIM", u"Kertek"}, {u"FNEV", u"a.pdf"}}, {{u"CIM", u"Kert"}, {u"FNEV", u"d.pdf"}},
                                   {{u"CIM", u"Régi"}, {u"FNEV", u"e.pdf"}}});
    fixture.OpenModule();
    RegisterBookForms();
    Application->CreateForms({u"TForm13", u"TForm33", u"TForm34", u"TForm61"});
    // Neither search uses this index, so a search that failed to restore the order would be
    // noticed.
    Books().SetIndexName(u"SZERZ");
    // The overview is a stand-in here.
    doubles = std::make_unique<CatalogueWindowDoubles>(Strings{u"TForm14"});
    // The count covers the current book only, because tbl_K_All is linked to it: for Kertek the
    // log reads "Kertek: 1" and not 5.
    doubles->onShow[u"TForm14"] = [this] {
      overview.push_back(Books().FieldByName(u"CIM")->AsString() + u": " +
                         Utf8ToUtf16(std::to_string(fixture.Module().tbl_K_All.RecordCount())));
    };
    doubles->Create({u"TForm14"});
  }
  // Undoes the set-up in reverse; the windows go before the module whose tables they use.
  ~BookSearchTest() override {
    doubles.reset();
    Application->DestroyForms();
    Application->ClearFormClasses();
    fixture.CloseModule();
  }
  TQdbTable& Books() { return fixture.Module().tbl_K_data; }
  // The harness calls the script while the window is modal; the Close after it lets ShowModal
  // return to the test.
  void ShowModal(TForm& form, const std::function<void(TForm&)>& act) {
    fixture.harness.OnModal([act](TForm& f) {
      act(f);
      f.Close();
    });
    form.ShowModal();
  }

  BookWindowFixture fixture;
  std::unique_ptr<CatalogueWindowDoubles> doubles;
  Strings overview;
};

// Each keystroke moves to the nearest title; the view shows the overview; closing gives the
// order chosen before back.
TEST_F(BookSearchTest, TitleSearchPerKeystroke) {
  Strings seen;
  ShowModal(*Form33, [&](TForm& f) {
    FormHarness::Focus(f, u"Edit1");
    // "k" to "kert" all stay on Kert. "kertz" lies beyond every title, so the search rests on the
    // last one, Kertek. The backspaces lead back to Kert, and the empty input gives the first
    // title, Alma.
    for (char16_t key : std::u16string(u"kertz\b\b\b\b\b")) {
      FormHarness::Press(f, key);
      seen.push_back(Books().FieldByName(u"CIM")->AsString());
    }
    EXPECT_EQ(Books().IndexName(), u"CIM");
    // "kerte" sorts after Kert, so the view must open on Kertek.
    FormHarness::Type(f, u"Edit1", u"kerte");
    FormHarness::Click(f, u"BitBtn2");
  });
  EXPECT_EQ(seen, (Strings{u"Kert", u"Kert", u"Kert", u"Kert", u"Kertek", u"Kert", u"Kert", u"Kert", u"Kert", u"Alma"}));
  EXPECT_EQ(overview, Strings{u"Kertek: 1"});
  EXPECT_EQ(Books().IndexName(), u"SZERZ");
}

TEST_F(BookSearchTest, KeywordSearchRestoresTheOrder) {
  ShowModal(*Form34, [&](TForm& f) {
    // "n" leads to the keyword "növény" of Kertek. Here the overview is opened by a double click
    // on the grid instead of the button.
    FormHarness::Type(f, u"Edit1", u"n");
    EXPECT_EQ(Books().FieldByName(u"CIM")->AsString(), u"Kertek");
    FormHarness::DoubleClick(f, u"DBGrid1");
  });
  EXPECT_EQ(overview, Strings{u"Kertek: 1"});
  EXPECT_EQ(Books().IndexName(), u"SZERZ");
  EXPECT_EQ(Form34->Caption(), u" Könyv keresése /keresőszó alapján/:");
}

// Every file of the catalogue in name order; the view shows the file's own book with its
// own files; a file of a book that is gone says so; tbl_K_All is left as it was found.
TEST_F(BookSearchTest, FileSearchShowsTheFilesBook) {
  TQdbTable& files = fixture.Module().tbl_K_All;
  // The filter would hide d.pdf, yet the window has to list all five files and put filter, index
  // and master source back at the end.
  files.SetFilter(u"FNEV <> 'd.pdf'");
  files.SetFiltered(true);
  files.SetIndexName(u"FN");
  ShowModal(*Form13, [&](TForm& f) {
    EXPECT_EQ(BookWindowFixture::Column(files, u"FNEV"), (Strings{u"a.pdf", u"b.pdf", u"c.pdf", u"d.pdf", u"e.pdf"}));
    FormHarness::Type(f, u"Edit1", u"c");
    EXPECT_EQ(files.FieldByName(u"CIM")->AsString(), u"Kert");
    FormHarness::Click(f, u"BitBtn2");
    EXPECT_EQ(files.FieldByName(u"FNEV")->AsString(), u"c.pdf");
    Form13->Edit1.SetText(u"e");
    EXPECT_EQ(files.FieldByName(u"CIM")->AsString(), u"Régi");
    // The answer is set before the double click, since the message box opens within that call.
    fixture.harness.AnswerMessage(IDOK);
    FormHarness::DoubleClick(f, u"DBGrid1");
  });
  // Two files are counted for Kert, so the filter was still off when the overview opened. The file
  // of "Régi" adds no entry.
  EXPECT_EQ(overview, Strings{u"Kert: 2"});
  ASSERT_EQ(fixture.harness.Messages().size(), 1u);
  EXPECT_EQ(fixture.harness.Messages()[0].text, u"Nem szerepel ilyen című könyv az adatbázisban !!!");
  EXPECT_EQ(fixture.harness.Messages()[0].caption, u"Megjelenítési hiba:");
  EXPECT_EQ(files.MasterSource(), &fixture.Module().dsr_K_data);
  EXPECT_EQ(files.IndexName(), u"FN");
  EXPECT_TRUE(files.Filtered());
  EXPECT_EQ(files.Filter(), u"FNEV <> 'd.pdf'");
  EXPECT_EQ(Books().IndexName(), u"SZERZ");
  // By author Kert comes first again, and with the filter back only c.pdf of its two files is
  // seen.
  Books().First();
  EXPECT_EQ(Books().FieldByName(u"CIM")->AsString(), u"Kert");
  EXPECT_EQ(BookWindowFixture::Column(files, u"FNEV"), Strings{u"c.pdf"});
}

// Button 5 is checked at the start because the fixture chose SZERZ. Unlike the searches, this
// window keeps the chosen order after closing.
TEST_F(BookSearchTest, SortWindowSetsEveryOrder) {
  ASSERT_EQ(BookOrders().size(), 15u);
  ShowModal(*Form61, [&](TForm& f) {
    EXPECT_TRUE(Form61->RadioButton(5).Checked());
    EXPECT_EQ(Form61->Label1.Caption(), u"Szerző");
    for (const TBookOrder& order : BookOrders()) {
      FormHarness::Click(f, u"RadioButton" + Utf8ToUtf16(std::to_string(order.button)));
      FormHarness::Click(f, u"BitBtn2");
      EXPECT_EQ(Books().IndexName(), order.index);
      EXPECT_EQ(Form61->Label1.Caption(), order.caption);
    }
  });
  EXPECT_EQ(Books().IndexName(), u"ALLAPOT");
}

}  // namespace
