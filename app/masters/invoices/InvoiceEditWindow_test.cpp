/*
 * Drives the invoice entry window through its controls and checks the labels, edits, messages and
 * the three invoice tables behind it; the modification window is opened just for the layout check.
 * A typical run chooses a supplier, types the header, stages items in tbl_SZLA_Tet_Tmp and stores
 * the invoice, which moves them to tbl_SZLA and tbl_SZLA_Tet. Amounts are computed when an edit
 * loses focus, so the helpers move focus deliberately. Message boxes take their answers from a
 * queue that a test must fill before the click that raises them.
 */
#include "app/masters/invoices/InvoiceEditWindow.h"

#include <gtest/gtest.h>

#include "testing/InvoiceTesting.h"
#include "platform/dataset/Field.h"
#include "platform/rtl/Exceptions.h"
#include "testing/OpenCatalogue.h"
#include "platform/rtl/Unicode.h"
#include "testing/qt/WindowLayout.h"

namespace {

using invoice_testing::InvoiceWindowsTest;
using testing_support::FormHarness;
using testing_support::OpenCatalogue;

// Caption of the window's message boxes. The form's own caption has the same words with a leading
// space, so the two can't share one constant.
constexpr std::u16string_view kCaption = u"Számla adatok felvétele:";

// Fixture with one supplier and an activated entry window. The helpers act through focus, typing
// and clicks rather than by setting fields, so the window's exit and click handlers take part in
// each scenario.
class EntryWindowTest : public InvoiceWindowsTest {
protected:
  void SetUp() override {
    // Seeded before Start and Activate, so the supplier is already there when the window is first
    // shown. It is the sole row, which is why ChooseSupplier can pick index 0. The apostrophe in
    // the name would end a quoted literal early if it went into a filter or query unescaped.
    folder.Seed(u"SZA_torzs", {{{u"SZALL", Variant(std::u16string(u"O'Hara Kft."))},
                                {u"ADOSZ", Variant(std::u16string(u"12345678-1-42"))},
                                {u"BANKSZLA", Variant(std::u16string(u"11111111-22222222"))},
                                {u"IRSZ", Variant(std::u16string(u"1011"))},
                                {u"TELEP", Variant(std::u16string(u"Budapest"))},
                                {u"UTCA", Variant(std::u16string(u"Fő utca"))},
                                {u"HAZSZ", Variant(std::u16string(u"1"))}}});
    Start();
    FormHarness::Activate(form());
  }
  TForm& form() { return Window(u"TForm164"); }
  // The cast to a reference throws std::bad_cast if the form is not an editing window, so a wrong
  // class fails the test at once instead of yielding a null pointer.
  TInvoiceEditWindow& window() { return dynamic_cast<TInvoiceEditWindow&>(form()); }
  TDataModule1& data() { return *DataModule1; }

  void ChooseSupplier() {
    // The list gets focus first so that moving on to Edit8 really leaves it; the supplier's edits
    // are filled by the exit handler, not by the choice itself.
    FormHarness::Focus(form(), u"DBLookupComboBox1");
    FormHarness::Find<TDBLookupComboBox>(form(), u"DBLookupComboBox1").Choose(0);
    FormHarness::Focus(form(), u"Edit8");
  }
  // Leaves the three date edits blank, which a store accepts. Pass another number when a test
  // needs a second, distinct invoice.
  void TypeHeader(std::u16string_view number = u"A-1", std::u16string_view method = u"Készpénz") {
    ChooseSupplier();
    FormHarness::Type(form(), u"Edit8", number);
    FormHarness::Type(form(), u"ComboBox1", method);
  }
  // Types an item: description, quantity, unit price and rate; the rest is derived.
  void TypeItem(std::u16string_view name, std::u16string_view quantity, std::u16string_view price,
                std::u16string_view rate) {
    FormHarness::Type(form(), u"Edit15", name);
    FormHarness::Type(form(), u"MaskEdit4", quantity);
    FormHarness::Type(form(), u"MaskEdit5", price);
    FormHarness::Type(form(), u"MaskEdit7", rate);
    // Leaves the rate edit, the last one typed. Without this move its exit handler would not run,
    // and tax and gross would still lack the rate.
    FormHarness::Focus(form(), u"Edit22");
  }
  // The same button adds a new item or, in item-edit mode, writes the edits back to the item being
  // modified.
  void StoreItem() { FormHarness::Click(form(), u"BitBtn2"); }
  std::vector<std::u16string> Messages(const FormHarness& h) {
    std::vector<std::u16string> texts;
    for (const auto& m : h.Messages()) {
      // Checks every caption as well as collecting texts, so it doesn't suit a test that raises
      // the reset question, whose caption differs.
      EXPECT_EQ(m.caption, kCaption);
      texts.push_back(m.text);
    }
    return texts;
  }
};

// Both editing windows lay their groups out one under the other, every input beside its
// caption; nothing covers anything or leaves the window, and Tab goes through the header in
// the order of its captions.
TEST_F(EntryWindowTest, TheWindowsLayTheirControlsOutWithoutOverlaps) {
  for (const char16_t* className : {u"TForm164", u"TForm167"}) {
    SCOPED_TRACE(Utf16ToUtf8(className));
    // Each fault becomes its own failure and the loop goes on, so one run lists the faults of both
    // windows; the trace tells which window they belong to.
    for (const std::string& fault : testing_support::LayoutFaults(Window(className))) ADD_FAILURE() << fault;
  }
  EXPECT_EQ(FormHarness::Find<TLabel>(form(), u"LabelOfEdit8").Caption(), u"Számla száma");
  EXPECT_EQ(FormHarness::Find<TLabel>(form(), u"LabelOfMaskEdit9").Caption(), u"Bruttó ár");
  FormHarness::Focus(form(), u"Edit8");
  std::vector<std::u16string> order;
  // Focus starts on Edit8 and is recorded after each Tab, so the list begins with the control
  // following the invoice number.
  for (int i = 0; i < 7; ++i) {
    FormHarness::PressKey(form(), FormHarness::Key::Tab);
    order.push_back(FormHarness::FocusedName(form()));
  }
  EXPECT_EQ(order, (std::vector<std::u16string>{u"MaskEdit1", u"MaskEdit2", u"MaskEdit3", u"ComboBox1", u"Edit11",
                                                u"Edit12", u"Edit13"}));
}

TEST_F(EntryWindowTest, OpensEmptyWithNumberOneAndZeroTotals) {
  EXPECT_EQ(form().Caption(), u" Számla adatok felvétele:");
  // Label26 holds the number the next item will get, Label36 the count of staged items and Label34
  // the count of stored invoices.
  EXPECT_EQ(Caption(form(), u"Label26"), u"1");
  EXPECT_EQ(Caption(form(), u"Label36"), u"0");
  EXPECT_EQ(Caption(form(), u"Label34"), u"0");
  for (const char16_t* total : {u"Label30", u"Label31", u"Label32"}) EXPECT_EQ(Caption(form(), total), u"0");
  // An untouched date edit returns its mask's blanks and dots, not an empty string; code testing
  // for "no date" has to compare with this text.
  EXPECT_EQ(Text(form(), u"MaskEdit1"), u"    .  .  ");
}

TEST_F(EntryWindowTest, TheSupplierFillsItsSixEdits) {
  ChooseSupplier();
  const std::pair<const char16_t*, const char16_t*> expected[] = {
      {u"Edit2", u"12345678-1-42"}, {u"Edit3", u"11111111-22222222"}, {u"Edit4", u"1011"},
      {u"Edit5", u"Budapest"},      {u"Edit6", u"Fő utca"},           {u"Edit7", u"1"}};
  for (const auto& [edit, text] : expected) EXPECT_EQ(Text(form(), edit), text);
}

TEST_F(EntryWindowTest, ItemAmountsAreDerivedAsTheEditsAreLeft) {
  TypeItem(u"Könyv", u"2", u"325", u"9");
  EXPECT_EQ(invoices::Trim(Text(form(), u"MaskEdit6")), u"650");
  // Net is 2 × 325 = 650. Nine percent of it is 58.5, rounded up to 59, and gross is the sum of
  // the rounded figures, 709.
  EXPECT_EQ(invoices::Trim(Text(form(), u"MaskEdit8")), u"59");
  EXPECT_EQ(invoices::Trim(Text(form(), u"MaskEdit9")), u"709");
}

TEST_F(EntryWindowTest, ItemsAreStoredModifiedAndDeleted) {
  TypeHeader();
  TypeItem(u"Első", u"1", u"100", u"27");
  StoreItem();
  TypeItem(u"Második", u"2", u"100", u"27");
  StoreItem();
  TypeItem(u"Harmadik", u"3", u"100", u"5");
  StoreItem();
  TQdbTable& items = data().tbl_SZLA_Tet_Tmp;
  EXPECT_EQ(OpenCatalogue::Column(items, u"TETSZ"), (std::vector<std::u16string>{u"1", u"2", u"3"}));
  EXPECT_EQ(Caption(form(), u"Label26"), u"4");
  EXPECT_EQ(Caption(form(), u"Label30"), u"600");
  // Tax is summed per item: 27 + 54 + 15 = 96, from nets of 100, 200 and 300.
  EXPECT_EQ(Caption(form(), u"Label31"), u"96");

  // Item 2 modified keeps its number; the grid is enabled again.
  items.First();
  items.Next();
  FormHarness::ClickMenuItem(form(), u"Mdosts1", u"DBGrid1");
  EXPECT_TRUE(window().ItemEditMode());
  EXPECT_FALSE(window().DBGrid1.Enabled());
  // During a modification the label shows the edited item's own number, 2, instead of the next
  // free one, 4.
  EXPECT_EQ(Caption(form(), u"Label26"), u"2");
  // Type adds to the text already in the edit, so the expected "Második új" also proves that the
  // menu item loaded the staged description.
  FormHarness::Type(form(), u"Edit15", u" új");
  StoreItem();
  EXPECT_FALSE(window().ItemEditMode());
  EXPECT_TRUE(window().DBGrid1.Enabled());
  EXPECT_EQ(OpenCatalogue::Column(items, u"MEGNEV"), (std::vector<std::u16string>{u"Első", u"Második új", u"Harmadik"}));
  EXPECT_EQ(OpenCatalogue::Column(items, u"TETSZ"), (std::vector<std::u16string>{u"1", u"2", u"3"}));

  // Item 1 deleted after the question: the rest renumbered.
  FormHarness h;
  // Answers are used in order: the first deletion is declined and leaves three rows, the second is
  // confirmed.
  h.AnswerMessage(IDNO);
  h.AnswerMessage(IDYES);
  items.First();
  FormHarness::ClickMenuItem(form(), u"rls1", u"DBGrid1");
  EXPECT_EQ(items.RecordCount(), 3);
  items.First();
  FormHarness::ClickMenuItem(form(), u"rls1", u"DBGrid1");
  EXPECT_EQ(h.Messages().at(0).text,
            u"Biztosan törli a kijelölt tételt és a hozzá társított könyv adatokat(tétel szám: 1) ?");
  EXPECT_EQ(OpenCatalogue::Column(items, u"TETSZ"), (std::vector<std::u16string>{u"1", u"2"}));
  EXPECT_EQ(Caption(form(), u"Label26"), u"3");
  EXPECT_EQ(Caption(form(), u"Label36"), u"2");
  // The sums follow the deletion: 600 less the first item's 100.
  EXPECT_EQ(Caption(form(), u"Label30"), u"500");
}

TEST_F(EntryWindowTest, RefusalsWriteNothing) {
  FormHarness h;
  // One answer for each of the seven messages expected below.
  for (int n = 0; n < 7; ++n) h.AnswerMessage(IDOK);
  // Supplier and number but no payment method.
  ChooseSupplier();
  FormHarness::Type(form(), u"Edit8", u"A-1");
  TypeItem(u"Első", u"1", u"100", u"27");
  // The header is checked when an item is stored, not just when the invoice is. The refused item
  // stays in the edits, so the later steps change the description alone and the amounts typed here
  // are the ones finally staged.
  StoreItem();
  // No description.
  FormHarness::Type(form(), u"ComboBox1", u"Készpénz");
  // Cleared explicitly because Type would append to the old text.
  FormHarness::Find<TEdit>(form(), u"Edit15").Clear();
  StoreItem();
  // No items.
  FormHarness::Click(form(), u"BitBtn5");
  FormHarness::Type(form(), u"Edit15", u"Első");
  StoreItem();
  // A partly typed date.
  FormHarness::Type(form(), u"MaskEdit2", u"2024");
  FormHarness::Click(form(), u"BitBtn5");
  FormHarness::Find<TMaskEdit>(form(), u"MaskEdit2").Clear();
  // A net of twelve digits is not written (each edit left says so).
  TypeItem(u"Sok", u"999", u"999999999", u"");
  // 999 × 999999999 is 998999999001. The message comes twice, on leaving the price and again on
  // leaving the rate; leaving the quantity raises none, as there is no price yet.
  EXPECT_EQ(invoices::Trim(Text(form(), u"MaskEdit6")), u"");
  // Discards the oversized item; otherwise the next TypeItem would append to its leftovers.
  FormHarness::Click(form(), u"BitBtn4");
  // The third item of 999,999,999 would take the net total past the stored range.
  for (int n = 0; n < 3; ++n) {
    TypeItem(u"Drága", u"1", u"999999999", u"0");
    StoreItem();
  }
  EXPECT_EQ(Messages(h), (std::vector<std::u16string>{
                             u"A szállító, a számla szám és a fizetés módja kötelezően megadandó !!!",
                             u"Nincsenek megadva a számla tétel szükséges adatai !!!",
                             u"Nincs tétel rögzítve a számla adatokhoz !!!", u"Hibás a teljesítés kelte !!!",
                             u"A számított érték túl nagy !!!", u"A számított érték túl nagy !!!",
                             u"A számla végösszege túl nagy !!!"}));
  EXPECT_EQ(data().tbl_SZLA.RecordCount(), 0);
  EXPECT_EQ(data().tbl_SZLA_Tet.RecordCount(), 0);
  EXPECT_EQ(OpenCatalogue::Column(data().tbl_SZLA_Tet_Tmp, u"NETTAR"),
            (std::vector<std::u16string>{u"100", u"999999999", u"999999999"}));
  // 100 + 999999999 + 999999999 = 2000000098. The third large item would have made 3000000097, so
  // it was refused and the sum stayed as it was.
  EXPECT_EQ(Caption(form(), u"Label30"), u"2000000098");
}

TEST_F(EntryWindowTest, StoringWritesOneHeaderWhoseSumsEqualItsItems) {
  // The apostrophe in the number tests the same quoting as the supplier's name, here in the key
  // that joins header and items.
  TypeHeader(u"1'2");
  TypeItem(u"Első", u"2", u"325", u"9");
  StoreItem();
  TypeItem(u"Második", u"1", u"750", u"27");
  StoreItem();
  FormHarness::Click(form(), u"BitBtn5");
  TQdbTable& headers = data().tbl_SZLA;
  ASSERT_EQ(headers.RecordCount(), 1);
  headers.First();
  EXPECT_EQ(headers.FieldByName(u"SZALL")->AsString(), u"O'Hara Kft.");
  EXPECT_EQ(headers.FieldByName(u"SZLASZ")->AsString(), u"1'2");
  EXPECT_EQ(headers.FieldByName(u"IRSZ")->AsString(), u"1011");
  EXPECT_EQ(headers.FieldByName(u"FIZMOD")->AsString(), u"Készpénz");
  for (const char16_t* date : {u"SZLAKELET", u"TKELET", u"FIZHI"})
    EXPECT_EQ(headers.FieldByName(date)->AsString(), u"    .  .  ");
  EXPECT_EQ(headers.FieldByName(u"SUMNETT")->AsString(), u"1400");
  // Rounding is per item: 58.5 becomes 59 and 202.5 becomes 203, giving 262. Rounding the total
  // once would give 261 and the header would no longer match its items.
  EXPECT_EQ(headers.FieldByName(u"SUMAFA")->AsString(), u"262");
  EXPECT_EQ(headers.FieldByName(u"SUMBR")->AsString(), u"1662");
  EXPECT_EQ(OpenCatalogue::Column(data().tbl_SZLA_Tet, u"SZLASZ"), (std::vector<std::u16string>{u"1'2", u"1'2"}));
  EXPECT_EQ(data().tbl_SZLA_Tet_Tmp.RecordCount(), 0);
  EXPECT_EQ(Caption(form(), u"Label34"), u"1");
  EXPECT_EQ(Caption(form(), u"Label26"), u"1");
  EXPECT_EQ(Caption(form(), u"Label30"), u"0");
  EXPECT_EQ(Text(form(), u"Edit8"), u"");

  // The same pair again is refused.
  FormHarness h;
  h.AnswerMessage(IDOK);
  TypeHeader(u"1'2");
  TypeItem(u"Harmadik", u"1", u"10", u"0");
  StoreItem();
  FormHarness::Click(form(), u"BitBtn5");
  // The pair is checked when the invoice is stored, so staging the item raised no message. The
  // refusal leaves that row staged, as the last count shows.
  EXPECT_EQ(Messages(h), std::vector<std::u16string>{u"Ez a számla már tárolva van !!!"});
  EXPECT_EQ(headers.RecordCount(), 1);
  EXPECT_EQ(data().tbl_SZLA_Tet.RecordCount(), 2);
  EXPECT_EQ(data().tbl_SZLA_Tet_Tmp.RecordCount(), 1);
}

TEST_F(EntryWindowTest, AFailedStoreWritesNothingAndKeepsInputsAndItems) {
  TypeHeader();
  for (const char16_t* name : {u"Egy", u"Kettő", u"Három"}) {
    TypeItem(name, u"1", u"10", u"0");
    StoreItem();
  }
  int posts = 0;
  data().tbl_SZLA_Tet.BeforePost = [&posts](TDataSet*) {
    // Fails on the third item, when two have already been posted, so the zero counts below show
    // that those rows were rolled back too.
    if (++posts == 3) throw EAbort(u"third item refused");
  };
  FormHarness h;
  // Calls the handler directly so that the exception reaches the assertion.
  EXPECT_THROW(window().StoreClick(nullptr), EAbort);
  // The handler refers to the local counter, so it must be removed before the test ends; the table
  // belongs to the data module, not to this function.
  data().tbl_SZLA_Tet.BeforePost = nullptr;
  EXPECT_EQ(data().tbl_SZLA.RecordCount(), 0);
  EXPECT_EQ(data().tbl_SZLA_Tet.RecordCount(), 0);
  EXPECT_EQ(data().tbl_SZLA_Tet_Tmp.RecordCount(), 3);
  EXPECT_EQ(Text(form(), u"Edit8"), u"A-1");
  // The next try stores the whole invoice once.
  FormHarness::Click(form(), u"BitBtn5");
  EXPECT_EQ(data().tbl_SZLA.RecordCount(), 1);
  EXPECT_EQ(data().tbl_SZLA_Tet.RecordCount(), 3);
}

TEST_F(EntryWindowTest, ResetAnsweredNoChangesNothingAndYesLeavesItemEditMode) {
  TypeHeader();
  TypeItem(u"Egy", u"1", u"10", u"0");
  StoreItem();
  data().tbl_SZLA_Tet_Tmp.First();
  // Enters item-edit mode first, so that both answers can be checked against it: No must keep the
  // mode, Yes must leave it with the grid enabled again.
  FormHarness::ClickMenuItem(form(), u"Mdosts1", u"DBGrid1");
  FormHarness h;
  h.AnswerMessage(IDNO);
  FormHarness::Click(form(), u"BitBtn6");
  EXPECT_EQ(h.Messages().at(0).caption, u"Adatok elvetése:");
  EXPECT_EQ(data().tbl_SZLA_Tet_Tmp.RecordCount(), 1);
  EXPECT_EQ(Text(form(), u"Edit8"), u"A-1");
  EXPECT_TRUE(window().ItemEditMode());
  h.AnswerMessage(IDYES);
  FormHarness::Click(form(), u"BitBtn6");
  EXPECT_EQ(data().tbl_SZLA_Tet_Tmp.RecordCount(), 0);
  EXPECT_FALSE(window().ItemEditMode());
  EXPECT_TRUE(window().DBGrid1.Enabled());
  EXPECT_EQ(Text(form(), u"Edit15"), u"");
  EXPECT_EQ(Caption(form(), u"Label26"), u"1");
}

TEST_F(EntryWindowTest, ClosingLeavesNoStagedRowAndOpeningClearsLeftovers) {
  TypeHeader();
  TypeItem(u"Egy", u"1", u"10", u"0");
  StoreItem();
  // Changes a live table's filter while the window is open, to show that closing restores the
  // state saved on opening.
  data().tbl_SZLA_Tet.SetFilter(u"TETSZ=7");
  form().Close();
  EXPECT_EQ(data().tbl_SZLA_Tet_Tmp.RecordCount(), 0);
  EXPECT_EQ(data().tbl_SZLA.RecordCount(), 0);
  EXPECT_EQ(data().tbl_SZLA_Tet.Filter(), u"");  // put back as found on opening
  // A row an interrupted run left in staging joins no invoice.
  data().tbl_SZLA_Tet_Tmp.AppendRecord({});
  FormHarness::Activate(form());
  EXPECT_EQ(data().tbl_SZLA_Tet_Tmp.RecordCount(), 0);
  EXPECT_EQ(Caption(form(), u"Label26"), u"1");
}

}  // namespace
