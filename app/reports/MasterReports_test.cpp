/*
 * Prints the fifteen report templates through the application's forms and checks the text lines of
 * the previewed pages. Tests with data seed their rows first, call Start to open the data module,
 * register the reports and create their forms, then ask for the pages. Filters and label texts are
 * set after Start, when the tables and forms exist. The line helpers turn layout questions, such
 * as order, repetition and page breaks, into string searches. One last test guards the font whose
 * character widths the expected lines depend on.
 */
#include "app/reports/MasterReports.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QFontInfo>
#include <algorithm>

#include "app/core/common/ReportPreview.h"
#include "app/core/shell/FormSeam.h"
#include "testing/BookWindowFixture.h"
#include "testing/qt/PdfPreview.h"

namespace {

using testing_support::BookWindowFixture;
using testing_support::PdfPreview;
using Page = PdfPreview::Page;
using Row = std::vector<std::pair<std::u16string, Variant>>;

Variant V(std::u16string_view text) { return Variant(std::u16string(text)); }
Variant V(int number) { return Variant(static_cast<std::int32_t>(number)); }

bool Has(const Page& page, const std::string& text) {
  return std::any_of(page.begin(), page.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; });
}
// Counts lines, not occurrences: a line holding the text twice adds one.
int Count(const Page& page, const std::string& text) {
  return static_cast<int>(
      std::count_if(page.begin(), page.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; }));
}
// The index of the first line holding the text (the page's size when none does).
std::ptrdiff_t At(const Page& page, const std::string& text) {
  // A missing text counts as standing behind every line, so in a less-than check it fails on the
  // left side but not on the right. The invoice test therefore asserts first that its second
  // supplier was found.
  return std::find_if(page.begin(), page.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; }) -
         page.begin();
}
// Drops the page borders, so At can compare positions across pages and Count can total a whole
// report.
Page Joined(const std::vector<Page>& pages) {
  Page all;
  for (const Page& p : pages) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Start creates its forms from this list; a new template must be added here as well as to
// RegisterMasterReports to be covered.
const std::vector<std::u16string> kTemplates{u"TQuickReport42",  u"TQuickReport44",  u"TQuickReport47",
                                             u"TQuickReport151", u"TQuickReport50",  u"TQuickReport162",
                                             u"TQuickReport67",  u"TQuickReport178", u"TQuickReport179",
                                             u"TQuickReport180", u"TQuickReport149", u"TQuickReport27",
                                             u"TQuickReport160", u"TQuickReport65",  u"TQuickReport176"};

class MasterReportTest : public ::testing::Test {
protected:
  // The order matters: classes must be registered before CreateForms can look them up by name, and
  // with the module open first the reports can bind to its tables. Tests seed their rows before
  // calling this.
  void Start() {
    fixture.OpenModule();
    RegisterMasterReports();
    Application->CreateForms(kTemplates);
  }
  ~MasterReportTest() override {
    // Undoes Start backwards. The reports go first, because their destructor detaches them from
    // data sets that belong to the module.
    Application->DestroyForms();
    Application->ClearFormClasses();
    fixture.CloseModule();
  }
  // Gives what the preview recorded last, so tests finish with one result, or copy it with Joined,
  // before printing the next report.
  const std::vector<Page>& Preview(const std::u16string& report) {
    Application->ExecuteForm(report);
    return preview.Last();
  }

  BookWindowFixture fixture;
  PdfPreview preview;
};

// Every template on empty tables: one page with its title (and subtitle), its captions once
// with empty values, and the footer.
TEST_F(MasterReportTest, EveryTemplateOnEmptyTablesPrintsOnePage) {
  Start();
  struct Case {
    const char16_t* report;
    std::string title, subtitle, caption;
  };
  const Case cases[] = {
      {u"TQuickReport42", "Típus törzsadat lista", "", ""},
      {u"TQuickReport44", "Kategória törzsadat lista", "", "Kategória Típushoz társítva"},
      {u"TQuickReport47", "Szerző törzsadat lista", "/Egyszerűsített lista/", "Elhalálozott:"},
      {u"TQuickReport151", "Szerző törzsadat lista", "/Teljes lista/", "Életrajz:"},
      {u"TQuickReport50", "Kiadó törzsadat lista", "", "Ház szám:"},
      {u"TQuickReport162", "Szállító törzsadat lista", "", "Bankszámla szám:"},
      {u"TQuickReport67", "Címtár adat lista", "", "Település:"},
      {u"TQuickReport178", "Számla adatok listája", "/Egyszerűsített lista/", "Bruttó össz.:"},
      {u"TQuickReport179", "Számla adatok listája", "/Középszerű lista/", "Számla végösszege"},
      {u"TQuickReport180", "Számla adatok listája", "/Teljes lista/", "Számla tételekhez társított könyvek"},
      {u"TQuickReport149", "Tárolt szerző adatai", "", "Nemzetiség:"},
      {u"TQuickReport27", "Tárolt kiadó adatai", "", "Internet cím:"},
      {u"TQuickReport160", "Tárolt szállító adatai", "", "Adószám:"},
      {u"TQuickReport65", "Tárolt címtár adat", "", "Típus:"},
      {u"TQuickReport176", "Tárolt számla adatai", "", "Fizetési határidő"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.report));
    const std::vector<Page>& pages = Preview(c.report);
    ASSERT_EQ(pages.size(), 1u);
    const Page& page = pages[0];
    // Compares whole lines, which proves that the title comes first and the subtitle directly
    // below it; the caption may stand anywhere, but on one line only.
    EXPECT_EQ(page.front(), c.title);
    if (!c.subtitle.empty()) { EXPECT_EQ(page[1], c.subtitle); }
    if (!c.caption.empty()) { EXPECT_EQ(Count(page, c.caption), 1); }
    EXPECT_TRUE(Has(page, "2026.03.05 14:07:09"));
    EXPECT_TRUE(Has(page, "Volumica"));
    EXPECT_TRUE(Has(page, "1. oldal"));
  }
}

// A list over three pages repeats the title and the footer on each; it follows the table's
// order and filter.
TEST_F(MasterReportTest, ListOverThreePagesRepeatsHeaderAndFooter) {
  std::vector<Row> types;
  // Rows of 7 mm in the 255 mm between title and footer make 36 a page, so 90 rows give 36, 36 and
  // 18. Numbers from 1000 to 1089 all have four digits, so text order equals seeding order, and
  // all start with the 10 counted below.
  for (int i = 0; i < 90; ++i) types.push_back({{u"TIP", V(u"Típus" + Utf8ToUtf16(std::to_string(1000 + i)))}});
  fixture.folder.Seed(u"T_torzs", types);
  fixture.folder.Seed(u"K_torzs", {{{u"KAT", V(u"Vers")}, {u"THOZ", V(u"Könyv")}}, {{u"KAT", V(u"Dal")}}});
  Start();
  const std::vector<Page>& pages = Preview(u"TQuickReport42");
  ASSERT_EQ(pages.size(), 3u);
  for (std::size_t i = 0; i < pages.size(); ++i) {
    EXPECT_EQ(pages[i].front(), "Típus törzsadat lista");
    EXPECT_TRUE(Has(pages[i], std::to_string(i + 1) + ". oldal"));
    EXPECT_TRUE(Has(pages[i], "Volumica"));
  }
  const Page all = Joined(pages);
  EXPECT_LT(At(all, "Típus1000"), At(all, "Típus1089"));
  EXPECT_EQ(Count(all, "Típus10"), 90);

  // The filter is set after the report was created, so this shows that printing reads the table's
  // current state.
  fixture.Module().tbl_K_torzs.SetFilter(u"KAT = 'Vers'");
  fixture.Module().tbl_K_torzs.SetFiltered(true);
  const Page& categories = Preview(u"TQuickReport44")[0];
  EXPECT_TRUE(Has(categories, "Vers Könyv"));
  EXPECT_FALSE(Has(categories, "Dal"));
}

// The full author list: one author a page, a long biography cut at its box; the short list
// puts them one under the other.
TEST_F(MasterReportTest, AuthorsOneAPageWithTheBiographyCut) {
  std::u16string longLife = u"Első sor\r\nmásodik sor";
  // Together with the lines around it this makes 2 + 80 + 1 = 83 lines. At 10 points (3.5 mm) they
  // need about 290 mm even without line spacing, far more than the 220 mm box, so the last line
  // has to be cut.
  for (int i = 0; i < 80; ++i) longLife += u"\r\nsor " + Utf8ToUtf16(std::to_string(i));
  longLife += u"\r\nUTOLSÓ";
  fixture.folder.Seed(u"SZ_torzs", {{{u"SZERZ", V(u"Ady")}, {u"NEMZ", V(u"magyar")}, {u"SZEV", V(u"1877")},
                                     {u"ELHEV", V(u"1919")}, {u"ELETRAJZ", V(longLife)}},
                                    {{u"SZERZ", V(u"Babits")}},
                                    {{u"SZERZ", V(u"Csáth")}}});
  Start();
  const std::vector<Page>& full = Preview(u"TQuickReport151");
  // Each record's band takes 277 - 17 - 11 = 249 mm, all that title and footer leave, so three
  // authors make three pages. The short list needs only 18 mm each.
  ASSERT_EQ(full.size(), 3u);
  EXPECT_TRUE(Has(full[0], "Szerző: Ady"));
  EXPECT_TRUE(Has(full[0], "Született: 1877 Elhalálozott: 1919"));
  EXPECT_TRUE(Has(full[0], "Életrajz: Első sor"));
  EXPECT_TRUE(Has(full[0], "második sor"));
  EXPECT_FALSE(Has(full[0], "UTOLSÓ"));
  EXPECT_TRUE(Has(full[1], "Szerző: Babits"));
  EXPECT_TRUE(Has(full[2], "Szerző: Csáth"));
  EXPECT_TRUE(Has(full[2], "3. oldal"));

  const std::vector<Page>& simple = Preview(u"TQuickReport47");
  ASSERT_EQ(simple.size(), 1u);
  // The bold caption ends just before its value: the text reader joins them.
  EXPECT_TRUE(Has(simple[0], "Szerző: Ady Nemzetiség:magyar"));
  EXPECT_TRUE(Has(simple[0], "Született: 1877 Elhalálozott:1919"));
  EXPECT_LT(At(simple[0], "Ady"), At(simple[0], "Babits"));
}

// A postal code wider than its 19 mm cell (four characters of the widest kind, seeded
// directly) grows the cell downwards: what does not fit goes to a line of its own.
TEST_F(MasterReportTest, WidePostalCodeGrowsItsCell) {
  // The expected split needs a sign between 4.75 and 6.33 mm wide, so that three fit in 19 mm and
  // four do not.
  fixture.folder.Seed(u"KA_torzs", {{{u"KIADO", V(u"Móra")}, {u"IRSZ", V(u"‱‱‱‱")}, {u"TELEP", V(u"Pécs")},
                                     {u"WWW", V(u"mora.hu")}}});
  Start();
  const Page& page = Preview(u"TQuickReport50")[0];
  EXPECT_TRUE(Has(page, "Kiadó: Móra"));
  EXPECT_TRUE(Has(page, "Internet: mora.hu"));
  const auto first = At(page, "Ir. szám: ‱‱‱ Település: Pécs");
  ASSERT_LT(first + 1, static_cast<std::ptrdiff_t>(page.size()));
  EXPECT_EQ(page[first + 1], "‱");
  // The wrapped sign takes a line of its own before the street row; if the cell did not grow, the
  // street would follow at first + 1.
  EXPECT_EQ(At(page, "Utca:"), first + 2);
}

// The invoice lists under v_qr179: each invoice's own items and links, one empty row for none.
TEST_F(MasterReportTest, InvoiceListsPrintEachInvoicesOwnItems) {
  // The second invoice has no items or links, and only item 2 of the first has a linked book,
  // which covers filled and empty sub-details in one run.
  fixture.folder.Seed(u"Szamla", {{{u"SZALL", V(u"O'Hara")}, {u"SZLASZ", V(u"A-1")}, {u"SUMBR", V(1270)}},
                                  {{u"SZALL", V(u"Más")}, {u"SZLASZ", V(u"B-2")}}});
  fixture.folder.Seed(u"Szamla_Tet", {{{u"SZALL", V(u"O'Hara")}, {u"SZLASZ", V(u"A-1")}, {u"TETSZ", V(1)}, {u"MEGNEV", V(u"alma")}},
                                      {{u"SZALL", V(u"O'Hara")}, {u"SZLASZ", V(u"A-1")}, {u"TETSZ", V(2)}, {u"MEGNEV", V(u"körte")}}});
  fixture.folder.Seed(u"Szamla_Tet_Ktars",
                      {{{u"SZALL", V(u"O'Hara")}, {u"SZLASZ", V(u"A-1")}, {u"TETSZ", V(2)}, {u"TKONYV", V(u"Kertkönyv")}}});
  Start();
  fixture.Module().v_qr179 = 1;
  for (const char16_t* report : {u"TQuickReport179", u"TQuickReport180"}) {
    SCOPED_TRACE(Utf16ToUtf8(report));
    const Page all = Joined(Preview(report));
    const auto second = At(all, "Szállító: Más");
    ASSERT_LT(second, static_cast<std::ptrdiff_t>(all.size()));
    EXPECT_LT(At(all, "alma"), At(all, "körte"));
    EXPECT_LT(At(all, "körte"), second);
    EXPECT_EQ(Count(all, "alma"), 1);
    // Two invoices give two sets of totals and headings, although the second has no items: these
    // bands do not depend on item rows.
    EXPECT_EQ(Count(all, "Számla végösszege"), 2);
    EXPECT_EQ(Count(all, "T. sz. Cikkszám Megnevezés"), 2);
    EXPECT_TRUE(Has(all, "1270"));
    if (std::u16string_view(report) == u"TQuickReport180") {
      EXPECT_EQ(Count(all, "Kertkönyv"), 1);
      EXPECT_LT(At(all, "Kertkönyv"), second);
      EXPECT_EQ(Count(all, "T. sz. Társított könyv"), 2);
    }
  }
  fixture.Module().v_qr179 = 0;
}

// The invoice sheet prints the labels its caller filled by name, and keeps them; then the
// items and links its caller left filtered to the invoice, an empty link row for none.
TEST_F(MasterReportTest, InvoiceSheetPrintsItsFilledLabels) {
  // Items of two invoices are seeded, but the sheet has no data set to select by. The filter set
  // below does it, and the absence of the second item proves it.
  fixture.folder.Seed(u"Szamla_Tet", {{{u"SZALL", V(u"K")}, {u"SZLASZ", V(u"1")}, {u"TETSZ", V(1)}, {u"MEGNEV", V(u"alma")}},
                                      {{u"SZALL", V(u"M")}, {u"SZLASZ", V(u"2")}, {u"TETSZ", V(1)}, {u"MEGNEV", V(u"szilva")}}});
  Start();
  fixture.Module().tbl_SZLA_Tet.SetFilter(u"SZLASZ = '1'");
  fixture.Module().tbl_SZLA_Tet.SetFiltered(true);
  // These names come from the layout's Filled items, and the form must exist to be filled, so this
  // follows Start.
  formseam::SetLabel(u"TQuickReport176", u"QRLabel5", u"Könyvház Kft.");
  formseam::SetLabel(u"TQuickReport176", u"QRLabel11", u"7621. Pécs. Fő u. 2");
  formseam::SetLabel(u"TQuickReport176", u"QRLabel14", u"SZ-77");
  formseam::SetLabel(u"TQuickReport176", u"QRLabel51", u"1 270,00");
  // The second round shows that printing leaves the filled texts in place.
  for (int print = 0; print < 2; ++print) {
    const Page& page = Preview(u"TQuickReport176")[0];
    EXPECT_TRUE(Has(page, "Szállító: Könyvház Kft."));
    EXPECT_TRUE(Has(page, "Cím: 7621. Pécs. Fő u. 2"));
    EXPECT_TRUE(Has(page, "SZ-77"));
    EXPECT_TRUE(Has(page, "1 270,00"));
    EXPECT_TRUE(Has(page, "alma"));
    EXPECT_FALSE(Has(page, "szilva"));
    EXPECT_LT(At(page, "alma"), At(page, "T. sz. Társított könyv"));
    EXPECT_LT(At(page, "T. sz. Társított könyv"), At(page, "Számla végösszege"));
  }
}

// The record sheets print the staged record.
TEST_F(MasterReportTest, RecordSheetsPrintTheStagedRecord) {
  fixture.folder.Seed(u"SZA_tmp", {{{u"SZALL", V(u"Könyvház")}, {u"ADOSZ", V(u"12345676-1-02")}}});
  fixture.folder.Seed(u"Cimtar_Tmp", {{{u"NEV", V(u"Kiss Éva")}, {u"TIP", V(u"barát")}}});
  Start();
  const Page& supplier = Preview(u"TQuickReport160")[0];
  EXPECT_TRUE(Has(supplier, "Szállító: Könyvház"));
  EXPECT_TRUE(Has(supplier, "Adószám: 12345676-1-02"));
  const Page& address = Preview(u"TQuickReport65")[0];
  EXPECT_TRUE(Has(address, "Név: Kiss Éva"));
  EXPECT_TRUE(Has(address, "Típus: barát"));
}

// The print path of a record: the publisher staged, its sheet previewed with the title on the
// first page, the staging table empty afterwards, also when the preview fails.
TEST_F(MasterReportTest, PublisherSheetThroughThePrintPath) {
  fixture.folder.Seed(u"KA_torzs", {{{u"KIADO", V(u"O'Brien")}, {u"TELEP", V(u"Győr")}, {u"WWW", V(u"obrien.hu")}}});
  Start();
  TDataModule1& module = fixture.Module();
  StageCurrentRecord(module.tbl_KA_torzs, module.tbl_KA_tmp);
  PreviewStaged(u"TQuickReport27", module.tbl_KA_tmp);
  const Page& page = preview.Last()[0];
  EXPECT_EQ(page.front(), "Tárolt kiadó adatai");
  EXPECT_TRUE(Has(page, "Kiadó: O'Brien"));
  EXPECT_TRUE(Has(page, "Település: Győr"));
  EXPECT_TRUE(Has(page, "Internet cím: obrien.hu"));
  EXPECT_EQ(module.tbl_KA_tmp.RecordCount(), 0);

  // Staged anew because the first preview emptied the table; otherwise the final count of 0 would
  // prove nothing.
  StageCurrentRecord(module.tbl_KA_torzs, module.tbl_KA_tmp);
  // Makes the next preview fail, so the second round checks that the staging table is emptied
  // while EAbort still reaches the caller.
  preview.FailNext();
  EXPECT_THROW(PreviewStaged(u"TQuickReport27", module.tbl_KA_tmp), EAbort);
  EXPECT_EQ(module.tbl_KA_tmp.RecordCount(), 0);
}

// Reports name "Arial": it resolves to a metric-compatible face.
TEST(ReportFont, ArialResolvesToLiberationSans) {
  // With another font the character widths change, and with them the cuts, wraps and joined words
  // the tests above expect.
  EXPECT_EQ(QFontInfo(QFont(QStringLiteral("Arial"))).family(), QStringLiteral("Liberation Sans"));
}

}  // namespace
