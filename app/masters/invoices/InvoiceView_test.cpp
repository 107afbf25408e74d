/*
 * Checks the invoice windows against a seeded catalogue of two invoices, three items and one book
 * link. The tests drive the windows through a harness and then read the item and link tables of
 * DataModule1, so what they compare is the filter a window has left on those shared tables. Moving
 * the header table, by navigator or directly, is expected to change both lists. Windows opened
 * from a tested window are doubles whose onShow hooks run in their place.
 */
#include "app/masters/invoices/InvoiceView.h"

#include <gtest/gtest.h>

#include "testing/InvoiceTesting.h"
#include "platform/dataset/Field.h"
#include "testing/OpenCatalogue.h"
#include "platform/rtl/Unicode.h"
#include "testing/qt/WindowLayout.h"

namespace {

using invoice_testing::InvoiceWindowsTest;
using testing_support::FormHarness;
using testing_support::OpenCatalogue;
using Texts = std::vector<std::u16string>;

// These two overloads keep the seed rows short; a number becomes a 32-bit integer Variant and a
// text becomes an owned string.
Variant V(std::u16string_view text) { return Variant(std::u16string(text)); }
Variant V(int number) { return Variant(static_cast<std::int32_t>(number)); }

class InvoiceViewTest : public InvoiceWindowsTest {
protected:
  // Seeds the tables before Start, then puts the header on its first row. The invoice is
  // identified by SZALL and SZLASZ together, and items add TETSZ. O'Hara's invoice 1 has items a
  // and b and no link, while Más's invoice 2 has item c with the link Könyv, so a wrong filter
  // shows up in either list.
  void SetUp() override {
    folder.Seed(u"Szamla", {{{u"SZALL", V(u"O'Hara")}, {u"SZLASZ", V(u"1")}, {u"TELEP", V(u"Pécs")},
                             {u"UTCA", V(u"Fő u.")}, {u"HAZSZ", V(u"2")}, {u"SUMNETT", V(300)}},
                            {{u"SZALL", V(u"Más")}, {u"SZLASZ", V(u"2")}}});
    folder.Seed(u"Szamla_Tet", {{{u"SZALL", V(u"O'Hara")}, {u"SZLASZ", V(u"1")}, {u"TETSZ", V(1)}, {u"MEGNEV", V(u"a")}},
                                {{u"SZALL", V(u"O'Hara")}, {u"SZLASZ", V(u"1")}, {u"TETSZ", V(2)}, {u"MEGNEV", V(u"b")}},
                                {{u"SZALL", V(u"Más")}, {u"SZLASZ", V(u"2")}, {u"TETSZ", V(1)}, {u"MEGNEV", V(u"c")}}});
    folder.Seed(u"Szamla_Tet_Ktars",
                {{{u"SZALL", V(u"Más")}, {u"SZLASZ", V(u"2")}, {u"TETSZ", V(1)}, {u"TKONYV", V(u"Könyv")}}});
    Start();
    DataModule1->tbl_SZLA.First();
  }
  // Reads the column through whatever filter is active, so the result tells which invoice the
  // window has selected.
  Texts Items() { return OpenCatalogue::Column(DataModule1->tbl_SZLA_Tet, u"MEGNEV"); }
  Texts Links() { return OpenCatalogue::Column(DataModule1->tbl_SZLA_Tet_Ktars, u"TKONYV"); }
};

// The display, the table view, the deletion, book-linking and sort windows lay their groups
// out one under the other: nothing covers anything or leaves the window, every button shows
// its caption or picture.
TEST_F(InvoiceViewTest, TheWindowsLayTheirControlsOutWithoutOverlaps) {
  for (const char16_t* className : {u"TForm175", u"TForm177", u"TForm169", u"TForm165", u"TForm182"}) {
    SCOPED_TRACE(Utf16ToUtf8(className));
    for (const std::string& fault : testing_support::LayoutFaults(Window(className))) ADD_FAILURE() << fault;
  }
}

// Closing must release the filter on the links but keep the one on the items; the two expectations
// at the end pin down that difference.
TEST_F(InvoiceViewTest, TheDisplayFollowsTheNavigatorAndLeavesOnlyTheItemsFiltered) {
  auto& form = dynamic_cast<TForm175&>(Window(u"TForm175"));
  FormHarness::Activate(form);
  EXPECT_EQ(form.Label2.Caption(), u"2");
  EXPECT_EQ(Items(), (Texts{u"a", u"b"}));  // an apostrophe in the supplier selects its own rows
  EXPECT_EQ(Links(), Texts{});
  form.DBNavigator1.BtnClick(nbNext);
  EXPECT_EQ(Items(), Texts{u"c"});
  EXPECT_EQ(Links(), Texts{u"Könyv"});
  form.Close();
  EXPECT_FALSE(DataModule1->tbl_SZLA_Tet_Ktars.Filtered());
  EXPECT_TRUE(DataModule1->tbl_SZLA_Tet.Filtered());
}

TEST_F(InvoiceViewTest, PrintFillsTheSheetsLabelsAndShowsItWithThatInvoicesItems) {
  auto& form = dynamic_cast<TForm175&>(Window(u"TForm175"));
  FormHarness::Activate(form);
  Texts itemsPrinted;
  // The items are captured while the sheet is being shown, because the filter at that moment
  // decides what gets printed.
  doubles->onShow[u"TQuickReport176"] = [&] { itemsPrinted = Items(); };
  FormHarness::Click(form, u"SpeedButton2");
  EXPECT_EQ(doubles->shown.back(), u"TQuickReport176");
  EXPECT_EQ(itemsPrinted, (Texts{u"a", u"b"}));
  const auto labels = InvoiceSheetLabels(DataModule1->tbl_SZLA);
  ASSERT_EQ(labels.size(), 15u);
  // The address label joins TELEP, UTCA and HAZSZ of the current invoice, here Pécs, Fő u. and 2.
  EXPECT_EQ(labels[3], (std::pair<std::u16string, std::u16string>{u"QRLabel11", u". Pécs. Fő u. 2"}));
  EXPECT_EQ(labels[12], (std::pair<std::u16string, std::u16string>{u"QRLabel46", u"300"}));
}

TEST_F(InvoiceViewTest, TheTableViewFollowsTheHeaderRowAndItsMenusHideColumns) {
  auto& form = dynamic_cast<TForm177&>(Window(u"TForm177"));
  FormHarness::Activate(form);
  EXPECT_EQ(Items(), (Texts{u"a", u"b"}));
  DataModule1->tbl_SZLA.Next();
  EXPECT_EQ(Items(), Texts{u"c"});
  EXPECT_EQ(Links(), Texts{u"Könyv"});
  FormHarness::ClickMenuItem(form, u"FA1", u"DBGrid2");
  // After the first click the AFASZ column is hidden and the others stay visible; the same menu
  // item clicked again has to bring column 6 back.
  for (int i = 0; i < form.DBGrid2.ColumnCount(); ++i)
    EXPECT_EQ(form.DBGrid2.Columns(i).Visible(), form.DBGrid2.Columns(i).FieldName() != u"AFASZ");
  FormHarness::ClickMenuItem(form, u"FA1", u"DBGrid2");
  EXPECT_TRUE(form.DBGrid2.Columns(6).Visible());
  // The filter builder: afterwards the count and the selected invoice.
  doubles->onShow[u"TForm183"] = [] {
    // Acts as the filter builder by leaving a filter on the header table. The header stands on
    // O'Hara's invoice before the click, so the window must both recount to 1 and move its items
    // to Más's c.
    DataModule1->tbl_SZLA.SetFilter(u"SZALL='Más'");
    DataModule1->tbl_SZLA.SetFiltered(true);
  };
  DataModule1->tbl_SZLA.First();
  FormHarness::Click(form, u"SpeedButton1");
  EXPECT_EQ(form.Label2.Caption(), u"1");
  EXPECT_EQ(Items(), Texts{u"c"});
}

}  // namespace
