#include "app/reports/BookReports.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/core/books/BookForms.h"
#include "app/core/books/Form14.h"
#include "app/core/books/Form54.h"
#include "testing/BookWindowFixture.h"
#include "testing/qt/PdfPreview.h"

namespace {

using testing_support::BookWindowFixture;
using testing_support::FormHarness;
using testing_support::PdfPreview;
using Page = PdfPreview::Page;

bool Has(const Page& page, const std::string& text) {
  return std::any_of(page.begin(), page.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; });
}
int Count(const Page& page, const std::string& text) {
  return static_cast<int>(std::count_if(page.begin(), page.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; }));
}

class BookReportTest : public ::testing::Test {
protected:
  BookReportTest() {
    fixture.folder.Seed(u"K_data", {{{u"CIM", u"Árvíztűrő tükör"}, {u"SZERZ", u"Őri Ödön"}, {u"KEV", 1999}, {u"BAR", 1},
                                     {u"AR", 2}, {u"ERT", 3}, {u"LEIR", u"Első sor\r\nmásodik sor"}},
                                    {{u"CIM", u"Kert"}, {u"SZERZ", u"Kiss"}, {u"BAR", 1}, {u"AR", 1}, {u"ERT", 1}},
                                    {{u"CIM", u"Zaj"}, {u"SZERZ", u"Kiss"}, {u"BAR", 1}, {u"AR", 1}, {u"ERT", 1}}});
    fixture.folder.Seed(u"K_All", {{{u"CIM", u"Kert"}, {u"FNEV", u"kert.pdf"}, {u"FHELY", u"/könyvek"}, {u"FSIZE", 5000000000}},
                                   {{u"CIM", u"Zaj"}, {u"FNEV", u"zaj.djvu"}, {u"FHELY", u"/zene"}}});
    fixture.OpenModule();
    RegisterBookForms();
    RegisterBookReports();
    Application->CreateForms({u"TForm14", u"TQuickReport15", u"TQuickReport16", u"TQuickReport17", u"TQuickReport18"});
  }
  ~BookReportTest() override {
    Application->DestroyForms();
    Application->ClearFormClasses();
    fixture.CloseModule();
  }
  TQdbTable& Books() { return fixture.Module().tbl_K_data; }

  BookWindowFixture fixture;
  PdfPreview preview;
};

// The lists follow the order and filter of the book table; headings, Hungarian letters,
// footer with date and page.
TEST_F(BookReportTest, ListsOnASortedFilteredTable) {
  Books().SetIndexName(u"SZERZ");
  Books().SetFilter(u"SZERZ = 'Kiss'");
  Books().SetFiltered(true);
  for (const char16_t* report : {u"TQuickReport15", u"TQuickReport16", u"TQuickReport18"}) Application->ExecuteForm(report);
  ASSERT_EQ(preview.Previews().size(), 3u);
  std::vector<Page> lists;
  for (const auto& pages : preview.Previews()) {
    // The pages of a list as one, each starting with the header.
    Page page;
    for (const Page& p : pages) {
      EXPECT_EQ(p.front(), "E-könyv adatok listája");
      page.insert(page.end(), p.begin(), p.end());
    }
    lists.push_back(page);
    EXPECT_TRUE(Has(page, "2026.03.05 14:07:09"));
    EXPECT_TRUE(Has(page, "1. oldal"));
    EXPECT_FALSE(Has(page, "Árvíztűrő"));
    EXPECT_EQ(Count(page, "Cím: "), 2);
    EXPECT_EQ(Count(page, "Kiss"), 2);
  }
  EXPECT_TRUE(Has(lists[0], "/Egyszerűsített lista/"));
  EXPECT_TRUE(Has(lists[1], "/Középszerű lista/"));
  const Page& full = lists[2];
  EXPECT_EQ(preview.Previews()[2].size(), 2u);
  EXPECT_TRUE(Has(full, "2. oldal"));
  EXPECT_TRUE(Has(full, "/Teljes lista/"));
  EXPECT_EQ(Count(full, "Állományok"), 2);
  EXPECT_TRUE(Has(full, "kert.pdf /könyvek"));
  EXPECT_TRUE(Has(full, "5000000000"));
  EXPECT_TRUE(Has(full, "zaj.djvu /zene"));
  // Kert's file under Kert, Zaj's under Zaj.
  const auto at = [&](const std::string& text) {
    return std::find_if(full.begin(), full.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; }) - full.begin();
  };
  EXPECT_LT(at("Cím: Kert"), at("kert.pdf"));
  EXPECT_LT(at("kert.pdf"), at("Cím: Zaj"));
  EXPECT_LT(at("Cím: Zaj"), at("zaj.djvu"));
}

TEST_F(BookReportTest, MediumListPrintsTheDescription) {
  Application->ExecuteForm(u"TQuickReport16");
  const Page& page = preview.Last()[0];
  EXPECT_TRUE(Has(page, "Leírás: Első sor"));
  EXPECT_TRUE(Has(page, "második sor"));
  EXPECT_TRUE(Has(page, "Őri Ödön"));
}

// An empty table prints one page of header and footer.
TEST_F(BookReportTest, AnEmptyTablePrintsOnePage) {
  Books().SetFilter(u"CIM = 'nincs'");
  Books().SetFiltered(true);
  Application->ExecuteForm(u"TQuickReport18");
  ASSERT_EQ(preview.Last().size(), 1u);
  const Page& page = preview.Last()[0];
  EXPECT_TRUE(Has(page, "/Teljes lista/"));
  EXPECT_TRUE(Has(page, "1. oldal"));
  EXPECT_FALSE(Has(page, "Cím:"));
}

// The record sheet of the overview: the shown book and its files, or the files heading
// alone; the staging table is empty afterwards, the failed preview too.
TEST_F(BookReportTest, RecordSheetFromTheOverview) {
  Form14->Show();
  FormHarness::Click(*Form14, u"SpeedButton2");
  const Page& first = preview.Last()[0];
  EXPECT_EQ(first.front(), "Tárolt e-könyv adatai");
  EXPECT_TRUE(Has(first, "Cím: Árvíztűrő tükör"));
  EXPECT_TRUE(Has(first, "Megjegyz.:"));
  EXPECT_TRUE(Has(first, "Állományok"));
  EXPECT_TRUE(Has(first, "File neve File helye Diszk neve"));
  EXPECT_FALSE(Has(first, ".pdf"));
  EXPECT_EQ(fixture.Module().tbl_K_data_tmp.RecordCount(), 0);

  Form14->book.DBNavigator1.BtnClick(nbNext);
  FormHarness::Click(*Form14, u"SpeedButton2");
  const Page& second = preview.Last()[0];
  EXPECT_TRUE(Has(second, "Cím: Kert"));
  EXPECT_TRUE(Has(second, "kert.pdf"));
  EXPECT_TRUE(Has(second, "-----"));

  preview.FailNext();
  EXPECT_THROW(Form14->SpeedButton2Click(nullptr), EAbort);
  EXPECT_EQ(fixture.Module().tbl_K_data_tmp.RecordCount(), 0);
}

}  // namespace
