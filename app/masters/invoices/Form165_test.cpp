/*
 * Drives the linking window through its controls against a seeded catalogue and compares captions,
 * messages and staged rows. The fixture stages two items of equal gross price, and a test picks
 * one with Open and links books with Link. Link goes through the book choice and the button as a
 * user would, so the window's refusals apply. Staged links outlast the window, which lets a test
 * close it and open it for another item.
 */
#include "app/masters/invoices/Form165.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/dataset/Field.h"
#include "testing/InvoiceTesting.h"
#include "testing/OpenCatalogue.h"

namespace {

using invoice_testing::InvoiceWindowsTest;
using testing_support::FormHarness;
using testing_support::OpenCatalogue;

constexpr std::u16string_view kCaption = u"Számla tétel könyv (ek)-hez társítása:";

class LinkWindowTest : public InvoiceWindowsTest {
protected:
  void SetUp() override {
    std::vector<testing_support::CatalogueFolder::Row> books;
    for (const auto& [title, price] : std::vector<std::pair<std::u16string, int>>{
             {u"Első", 2000}, {u"Második", 2000}, {u"Harmadik", 1000}, {u"Tárolt", 500}, {u"Hosszú cím", 700},
             {u"Hosszú", 300}}) {
      books.push_back({{u"CIM", Variant(title)}, {u"BAR", Variant(static_cast<std::int32_t>(price))}});
    }
    folder.Seed(u"K_data", books);
    // This link belongs to another supplier's stored invoice, so "Tárolt" is taken before any test
    // begins.
    folder.Seed(u"Szamla_Tet_Ktars", {{{u"SZALL", Variant(std::u16string(u"Más"))},
                                       {u"SZLASZ", Variant(std::u16string(u"9"))},
                                       {u"TETSZ", Variant(std::int32_t{1})},
                                       {u"TKONYV", Variant(std::u16string(u"Tárolt"))}}});
    // The catalogue is seeded before the start, while the staged items need the data module and so
    // follow it.
    Start();
    for (int item = 1; item <= 2; ++item) {
      TQdbTable& items = DataModule1->tbl_SZLA_Tet_Tmp;
      items.Append();
      items.FieldByName(u"TETSZ")->SetAsInteger(item);
      items.FieldByName(u"MEGNEV")->SetAsString(u"Tétel");
      items.FieldByName(u"BRAR")->SetAsInteger(5000);
      items.Post();
    }
  }
  TForm165& form() { return dynamic_cast<TForm165&>(Window(u"TForm165")); }
  // Opens the window for staged item `item`.
  void Open(int item) {
    // The window reads the current row of the staged items, so the cursor must be on the item
    // before activation.
    TQdbTable& items = DataModule1->tbl_SZLA_Tet_Tmp;
    items.Locate(u"TETSZ", Variant(static_cast<std::int32_t>(item)), {});
    FormHarness::Activate(form());
  }
  void Link(const std::u16string& title) {
    auto& choice = form().DBLookupComboBox1;
    const auto list = choice.ListItems();
    const auto at = std::find(list.begin(), list.end(), title);
    // A failed assertion leaves only this helper; the calling test runs on.
    ASSERT_NE(at, list.end());
    choice.Choose(static_cast<int>(at - list.begin()));
    FormHarness::Click(form(), u"BitBtn1");
  }
  // In the order of the comparison: gross price, sign, sum of the purchase prices.
  std::vector<std::u16string> Shown() {
    return {form().StaticText3.Caption(), form().StaticText5.Caption(), form().StaticText4.Caption()};
  }
};

// The sum climbs from 0 to 4000 and then meets the gross price of 5000, which turns the sign from
// ">" to "=".
TEST_F(LinkWindowTest, ComparesTheGrossPriceWithThePurchasePrices) {
  Open(1);
  EXPECT_EQ(form().Label2.Caption(), u"0");
  EXPECT_EQ(Shown(), (std::vector<std::u16string>{u"5000", u">", u"0"}));
  Link(u"Első");
  Link(u"Második");
  EXPECT_EQ(Shown(), (std::vector<std::u16string>{u"5000", u">", u"4000"}));
  Link(u"Harmadik");
  EXPECT_EQ(Shown(), (std::vector<std::u16string>{u"5000", u"=", u"5000"}));
  EXPECT_EQ(form().Label2.Caption(), u"3");
  // Opened again, the sum is read from the books.
  form().Close();
  Open(1);
  EXPECT_EQ(Shown(), (std::vector<std::u16string>{u"5000", u"=", u"5000"}));
}

TEST_F(LinkWindowTest, ATitleLinkedElsewhereOrNotChosenIsRefused) {
  FormHarness h;
  // One answer for each expected message: two refused titles and one click without a choice.
  for (int n = 0; n < 3; ++n) h.AnswerMessage(IDOK);
  Open(1);
  Link(u"Hosszú cím");
  form().Close();
  Open(2);
  Link(u"Tárolt");      // in a stored invoice
  Link(u"Hosszú cím");  // staged for item 1
  Link(u"Hosszú");      // the beginning of a linked title: another book
  form().DBLookupComboBox1.ClearValue();
  FormHarness::Click(form(), u"BitBtn1");
  std::vector<std::u16string> texts;
  for (const auto& m : h.Messages()) {
    EXPECT_EQ(m.caption, kCaption);
    texts.push_back(m.text);
  }
  EXPECT_EQ(texts, (std::vector<std::u16string>{u"Ez a könyv már lett társítva számlához !!!",
                                                u"Ez a könyv már lett társítva számlához !!!",
                                                u"Nincs kiválasztva könyv !!!"}));
  // The window still filters to item 2, so the link staged for item 1 does not appear here.
  EXPECT_EQ(OpenCatalogue::Column(DataModule1->tbl_SZLA_Tet_Ktars_Tmp, u"TKONYV"), std::vector<std::u16string>{u"Hosszú"});
  DataModule1->tbl_SZLA_Tet_Ktars_Tmp.SetFiltered(false);
  // Without the filter there are two rows: "Hosszú cím" of item 1 and "Hosszú" of item 2.
  EXPECT_EQ(DataModule1->tbl_SZLA_Tet_Ktars_Tmp.RecordCount(), 2);
}

TEST_F(LinkWindowTest, AMissingBookAddsNothingAndResetRemovesTheItemsLinks) {
  TQdbTable& links = DataModule1->tbl_SZLA_Tet_Ktars_Tmp;
  // "Eltűnt" is not among the seeded books. The rows are written directly because the window's
  // choice could not offer it. It counts as a link but adds nothing to the 2000 of "Első".
  for (const char16_t* title : {u"Első", u"Eltűnt"}) {
    links.Append();
    links.FieldByName(u"TETSZ")->SetAsInteger(1);
    links.FieldByName(u"TKONYV")->SetAsString(title);
    links.Post();
  }
  Open(1);
  EXPECT_EQ(Shown(), (std::vector<std::u16string>{u"5000", u">", u"2000"}));
  EXPECT_EQ(form().Label2.Caption(), u"2");
  FormHarness h;
  // The first click is answered No and must keep both links; the second is answered Yes and
  // removes them.
  h.AnswerMessage(IDNO);
  h.AnswerMessage(IDYES);
  FormHarness::Click(form(), u"BitBtn2");
  EXPECT_EQ(form().Label2.Caption(), u"2");
  FormHarness::Click(form(), u"BitBtn2");
  EXPECT_EQ(h.Messages().at(0).caption, u"Adatok elvetése:");
  EXPECT_EQ(form().Label2.Caption(), u"0");
  EXPECT_EQ(Shown(), (std::vector<std::u16string>{u"5000", u">", u"0"}));
  // Lifting the filter shows that the rows are really gone and not just hidden.
  links.SetFiltered(false);
  EXPECT_EQ(links.RecordCount(), 0);
}

}  // namespace
