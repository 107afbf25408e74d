// The finders, the modification window and the deletion window over stored invoices.
#include <gtest/gtest.h>

#include "app/masters/invoices/Form169.h"
#include "app/masters/invoices/InvoiceEditWindow.h"
#include "app/masters/searches/InvoiceFinder.h"
#include "platform/dataset/Field.h"
#include "platform/rtl/Exceptions.h"
#include "testing/InvoiceTesting.h"
#include "testing/OpenCatalogue.h"

namespace {

using invoice_testing::InvoiceWindowsTest;
using testing_support::CatalogueFolder;
using testing_support::FormHarness;
using testing_support::OpenCatalogue;
using Texts = std::vector<std::u16string>;

Variant V(std::u16string_view text) { return Variant(std::u16string(text)); }
Variant V(int number) { return Variant(static_cast<std::int32_t>(number)); }

// Holds three invoices of two suppliers in a seeded catalogue; each test drives the windows on
// them and then compares the live tables as sorted row texts.
class StoredInvoicesTest : public InvoiceWindowsTest {
protected:
  void SetUp() override {
    folder.Seed(u"SZA_torzs", {{{u"SZALL", V(u"Sz")}}, {{u"SZALL", V(u"Más")}}});
    // Sz/A: three items, two links; Sz/B: one item and link; Más/C: one item.
    SeedInvoice(u"Sz", u"A", 3, {{3, u"Könyv 1"}, {3, u"Könyv 2"}});
    SeedInvoice(u"Sz", u"B", 1, {{1, u"Könyv 3"}});
    SeedInvoice(u"Más", u"C", 1, {});
    Start();
  }
  // Every item is 100 net without VAT, so the header sums are 100 times the item count: 300 for
  // Sz/A. A link is an item number with a book title. The performance date and the payment
  // deadline are blank date texts, dots included, as the masked date edits give them.
  void SeedInvoice(std::u16string_view supplier, std::u16string_view number, int items,
                   const std::vector<std::pair<int, std::u16string_view>>& links) {
    folder.Seed(u"Szamla", {{{u"SZALL", V(supplier)}, {u"SZLASZ", V(number)}, {u"FIZMOD", V(u"Készpénz")},
                             {u"SZLAKELET", V(u"2024.01.02")}, {u"TKELET", V(u"    .  .  ")},
                             {u"FIZHI", V(u"    .  .  ")}, {u"SUMNETT", V(100 * items)}, {u"SUMAFA", V(0)},
                             {u"SUMBR", V(100 * items)}}});
    std::vector<CatalogueFolder::Row> rows;
    for (int n = 1; n <= items; ++n)
      rows.push_back({{u"SZALL", V(supplier)}, {u"SZLASZ", V(number)}, {u"TETSZ", V(n)}, {u"MEGNEV", V(u"Tétel")},
                      {u"MENNY", V(1)}, {u"EGYSAR", V(100)}, {u"NETTAR", V(100)}, {u"AFASZ", V(0)},
                      {u"AFA", V(0)}, {u"BRAR", V(100)}});
    folder.Seed(u"Szamla_Tet", rows);
    rows.clear();
    for (const auto& [item, title] : links)
      rows.push_back({{u"SZALL", V(supplier)}, {u"SZLASZ", V(number)}, {u"TETSZ", V(item)}, {u"TKONYV", V(title)}});
    folder.Seed(u"Szamla_Tet_Ktars", rows);
  }
  TDataModule1& data() { return *DataModule1; }
  // Sets the index on the number alone, because FindKey is given only the number. The cursor stays
  // on that header, which is the invoice the windows then open.
  void Select(std::u16string_view number) {
    data().tbl_SZLA.SetIndexName(u"SZLASZ");
    ASSERT_TRUE(data().tbl_SZLA.FindKey({V(number)}));
  }
  // Rows of a live table of one invoice: "supplier/number/item[/title]".
  Texts RowsOf(TQdbTable& table) {
    // The filter is switched off for the walk, so rows hidden by an open window's filter are
    // compared too, and put back afterwards. The cursor does not return to its old row.
    const bool wasFiltered = table.Filtered();
    table.SetFiltered(false);
    Texts rows;
    for (table.First(); !table.Eof(); table.Next()) {
      std::u16string row = table.FieldByName(u"SZALL")->AsString() + u"/" + table.FieldByName(u"SZLASZ")->AsString();
      // Only item and link rows have these fields, so one helper serves all three tables: "Sz/A"
      // for a header, "Sz/A/3" for an item, "Sz/A/3/Könyv 1" for a link.
      if (table.FindField(u"TETSZ")) row += u"/" + table.FieldByName(u"TETSZ")->AsString();
      if (table.FindField(u"TKONYV")) row += u"/" + table.FieldByName(u"TKONYV")->AsString();
      rows.push_back(row);
    }
    // Sorted, so that the comparison does not depend on the index in force.
    std::sort(rows.begin(), rows.end());
    table.SetFiltered(wasFiltered);
    return rows;
  }
  TForm& modification() { return Window(u"TForm167"); }
};

TEST_F(StoredInvoicesTest, TheFinderMovesToTheNearestNumberPerKeystrokeAndPutsTheIndexBack) {
  TForm& finder = Window(u"TForm166");
  // Starts from an index other than the finder's own, so that putting it back on closing can be
  // seen.
  data().tbl_SZLA.SetIndexName(u"SZALL");
  FormHarness::Activate(finder);
  EXPECT_EQ(data().tbl_SZLA.IndexName(), u"SZLASZ");
  // The numbers are A, B and C: "B" is found exactly, while "Z" lies past the end and stays on the
  // last one, C.
  const std::pair<std::u16string_view, std::u16string_view> cases[] = {{u"B", u"B"}, {u"Z", u"C"}};
  for (const auto& [typed, current] : cases) {
    FormHarness::Find<TEdit>(finder, u"Edit1").Clear();
    FormHarness::Type(finder, u"Edit1", typed);
    EXPECT_EQ(data().tbl_SZLA.FieldByName(u"SZLASZ")->AsString(), current);
  }
  FormHarness::Find<TEdit>(finder, u"Edit1").Clear();
  EXPECT_EQ(data().tbl_SZLA.FieldByName(u"SZLASZ")->AsString(), u"A");  // empty: the first
  finder.Close();
  EXPECT_EQ(data().tbl_SZLA.IndexName(), u"SZALL");
}

TEST_F(StoredInvoicesTest, StoringUnchangedKeepsHeaderItemsAndLinks) {
  const Texts items = RowsOf(data().tbl_SZLA_Tet), links = RowsOf(data().tbl_SZLA_Tet_Ktars);
  FormHarness h;
  h.AnswerMessage(IDOK);
  // Set up before the finder's button is clicked, because that click opens the modification window
  // modally and the checks and the storing run inside it. Label30 is the item count, Label31 the
  // net total.
  h.OnModal([&](TForm& window) {
    EXPECT_EQ(window.Caption(), u" Számla adatok módosítása:");
    EXPECT_EQ(Caption(window, u"Label30"), u"3");
    EXPECT_EQ(Caption(window, u"Label28"), u"0");
    EXPECT_EQ(Caption(window, u"Label31"), u"300");
    EXPECT_EQ(Text(window, u"Edit7"), u"A");
    FormHarness::Click(window, u"BitBtn2");
  });
  TForm& finder = Window(u"TForm166");
  FormHarness::Activate(finder);
  FormHarness::Type(finder, u"Edit1", u"A");
  FormHarness::Click(finder, u"BitBtn2");
  EXPECT_EQ(h.Messages().at(0).text, u"A számla adatainak módosítása megtörtént !!!");
  EXPECT_EQ(RowsOf(data().tbl_SZLA), (Texts{u"Más/C", u"Sz/A", u"Sz/B"}));
  EXPECT_EQ(RowsOf(data().tbl_SZLA_Tet), items);
  EXPECT_EQ(RowsOf(data().tbl_SZLA_Tet_Ktars), links);
  EXPECT_FALSE(data().tbl_SZLA.Filtered());
  // Closing has emptied the staging table and put the header table's filter back.
  EXPECT_EQ(data().tbl_SZLA_Tet_Tmp.RecordCount(), 0);
}

TEST_F(StoredInvoicesTest, ANewNumberMovesTheWholeInvoiceAndAStoredPairIsRefused) {
  Select(u"A");
  FormHarness::Activate(modification());
  FormHarness h;
  h.AnswerMessage(IDOK);
  // Sz/B is another stored invoice, so the store is refused before anything is deleted.
  FormHarness::Find<TEdit>(modification(), u"Edit7").SetText(u"B");
  FormHarness::Click(modification(), u"BitBtn2");
  EXPECT_EQ(h.Messages().at(0).text, u"Ez a számla már tárolva van !!!");
  EXPECT_EQ(RowsOf(data().tbl_SZLA), (Texts{u"Más/C", u"Sz/A", u"Sz/B"}));
  h.AnswerMessage(IDOK);
  // The refusal left the window and its staged items as they were, so a free number can be stored
  // right away. Items and links must follow the header to Sz/D with their item numbers unchanged.
  FormHarness::Find<TEdit>(modification(), u"Edit7").SetText(u"D");
  FormHarness::Click(modification(), u"BitBtn2");
  EXPECT_EQ(RowsOf(data().tbl_SZLA), (Texts{u"Más/C", u"Sz/B", u"Sz/D"}));
  EXPECT_EQ(RowsOf(data().tbl_SZLA_Tet), (Texts{u"Más/C/1", u"Sz/B/1", u"Sz/D/1", u"Sz/D/2", u"Sz/D/3"}));
  EXPECT_EQ(RowsOf(data().tbl_SZLA_Tet_Ktars), (Texts{u"Sz/B/1/Könyv 3", u"Sz/D/3/Könyv 1", u"Sz/D/3/Könyv 2"}));
}

TEST_F(StoredInvoicesTest, WithoutItemsNothingIsStoredAndClosingChangesNothing) {
  Select(u"B");
  FormHarness::Activate(modification());
  FormHarness h;
  // Answers the question about deleting the only item of Sz/B; this question is message 0, so the
  // two refusals below are messages 1 and 2.
  h.AnswerMessage(IDYES);
  data().tbl_SZLA_Tet_Tmp.First();
  FormHarness::ClickMenuItem(modification(), u"rls1", u"DBGrid1");
  h.AnswerMessage(IDOK);
  h.AnswerMessage(IDOK);
  FormHarness::Click(modification(), u"BitBtn2");
  // An item modification with every item gone inserts nothing.
  FormHarness::Type(modification(), u"Edit12", u"Új");
  for (const char16_t* edit : {u"MaskEdit4", u"MaskEdit5", u"MaskEdit7"}) FormHarness::Type(modification(), edit, u"1");
  // Moving the focus on makes MaskEdit7 run its exit handler, which fills the amounts not typed
  // here. With these blank, BitBtn4 would refuse for missing data before it reached the check for
  // an empty item set.
  FormHarness::Focus(modification(), u"Edit13");
  FormHarness::Click(modification(), u"BitBtn4");
  EXPECT_EQ(h.Messages().at(1).text, u"Nincs tétel rögzítve a számla adatokhoz !!!");
  EXPECT_EQ(h.Messages().at(2).text, u"Nincs tétel rögzítve a számla adatokhoz !!!");
  EXPECT_EQ(data().tbl_SZLA_Tet_Tmp.RecordCount(), 0);
  modification().Close();
  // The item was removed from staging only; the live tables still hold all five items and three
  // links.
  EXPECT_EQ(RowsOf(data().tbl_SZLA_Tet), (Texts{u"Más/C/1", u"Sz/A/1", u"Sz/A/2", u"Sz/A/3", u"Sz/B/1"}));
  EXPECT_EQ(RowsOf(data().tbl_SZLA_Tet_Ktars).size(), 3u);
  EXPECT_FALSE(data().tbl_SZLA.Filtered());
  // Opened again: empty item edits, item-edit mode off.
  Select(u"A");
  FormHarness::Activate(modification());
  EXPECT_EQ(Text(modification(), u"Edit12"), u"");
  EXPECT_EQ(Caption(modification(), u"Label30"), u"3");
}

TEST_F(StoredInvoicesTest, AFailedReplacementKeepsTheStoredInvoice) {
  Select(u"A");
  FormHarness::Activate(modification());
  int posts = 0;
  // Fails the third item of Sz/A, when the old invoice is already deleted and two new items are
  // posted, so only a rollback can bring the stored rows back.
  data().tbl_SZLA_Tet.BeforePost = [&posts](TDataSet*) {
    if (++posts == 3) throw EAbort(u"third item refused");
  };
  // Calls the handler directly so that the exception reaches EXPECT_THROW.
  EXPECT_THROW(dynamic_cast<TInvoiceEditWindow&>(modification()).StoreClick(nullptr), EAbort);
  data().tbl_SZLA_Tet.BeforePost = nullptr;
  EXPECT_EQ(RowsOf(data().tbl_SZLA), (Texts{u"Más/C", u"Sz/A", u"Sz/B"}));
  EXPECT_EQ(RowsOf(data().tbl_SZLA_Tet), (Texts{u"Más/C/1", u"Sz/A/1", u"Sz/A/2", u"Sz/A/3", u"Sz/B/1"}));
  // Staging is emptied only after a successful store, so the three items are still there for the
  // next try.
  EXPECT_EQ(data().tbl_SZLA_Tet_Tmp.RecordCount(), 3);
  // The next try replaces it once.
  FormHarness h;
  h.AnswerMessage(IDOK);
  FormHarness::Click(modification(), u"BitBtn2");
  EXPECT_EQ(RowsOf(data().tbl_SZLA), (Texts{u"Más/C", u"Sz/A", u"Sz/B"}));
  // One, three and one items again: the second try left no duplicates of the first.
  EXPECT_EQ(RowsOf(data().tbl_SZLA_Tet).size(), 5u);
  EXPECT_EQ(RowsOf(data().tbl_SZLA_Tet_Ktars).size(), 3u);
}

TEST_F(StoredInvoicesTest, DeletionRemovesOneInvoiceWithItsItemsAndLinks) {
  // A filter that would show only one of the three items. The count of 3 below proves that the
  // window replaces it, and the last two checks that it comes back on closing or deletion with
  // text and state unchanged.
  data().tbl_SZLA_Tet.SetFilter(u"TETSZ=1");
  data().tbl_SZLA_Tet.SetFiltered(true);
  Select(u"A");
  TForm& window = Window(u"TForm169");
  FormHarness::Activate(window);
  EXPECT_EQ(Caption(window, u"Label2"), u"3");
  EXPECT_EQ(Text(window, u"Edit8"), u"A");
  EXPECT_EQ(Text(window, u"Edit9"), u"2024.01.02");
  EXPECT_EQ(Caption(window, u"Label18"), u"300");
  EXPECT_EQ(data().tbl_SZLA_Tet.RecordCount(), 3);
  FormHarness h;
  h.AnswerMessage(IDOK);
  FormHarness::Click(window, u"BitBtn2");
  EXPECT_EQ(h.Messages().at(0).caption, u"Számla adatok törlése:");
  EXPECT_EQ(RowsOf(data().tbl_SZLA), (Texts{u"Más/C", u"Sz/B"}));
  EXPECT_EQ(RowsOf(data().tbl_SZLA_Tet), (Texts{u"Más/C/1", u"Sz/B/1"}));
  EXPECT_EQ(RowsOf(data().tbl_SZLA_Tet_Ktars), (Texts{u"Sz/B/1/Könyv 3"}));
  EXPECT_EQ(data().tbl_SZLA_Tet.Filter(), u"TETSZ=1");
  EXPECT_TRUE(data().tbl_SZLA_Tet.Filtered());
}

}  // namespace
