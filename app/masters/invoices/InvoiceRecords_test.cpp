/*
 * Checks the invoice procedures at two levels. The pure functions run on literal values, covering
 * rounding, edit widths, division by zero and date or number texts. The table procedures run
 * against a catalogue that each test opens for itself. Those tests stage rows through the
 * fixture's helpers, call one procedure or a chain of them, and then read the staging and live
 * tables back. Rows can be seeded into the catalogue folder only before it is opened, which is why
 * one fixture opens it at once and its base leaves that to the test.
 */
#include "app/masters/invoices/InvoiceRecords.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/dataset/Field.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Unicode.h"
#include "testing/OpenCatalogue.h"

namespace {

using invoices::AmountOutcome;
using invoices::ItemAmounts;
using testing_support::CatalogueFolder;
using testing_support::OpenCatalogue;
using O = std::optional<std::int64_t>;

TEST(ComputeItemAmounts, CompletesWhatIsMissing) {
  struct Case {
    const char* what;
    ItemAmounts given, expected;
  };
  // An empty optional standing for an edit left blank. The six positions are quantity, unit price,
  // net, rate, VAT and gross.
  const O _;
  // The two extended precision rows show why the order of operations matters. Exactly, 650 × 0.09
  // is 58.5 and would go to the even 58, but 9 ÷ 100 has no exact binary form and the product
  // lands just above the half, giving 59. In the same way 750 at 27 % gives 203, not 202.
  // Computing net × rate ÷ 100 in whole numbers would break both.
  const Case cases[] = {
      {"net 50 at 25 %: 12.5 to even", {_, _, 50, 25, _, _}, {_, _, 50, 25, 12, 62}},
      {"net 30 at 25 %: 7.5 to even", {_, _, 30, 25, _, _}, {_, _, 30, 25, 8, 38}},
      {"net 50 at 27 %", {_, _, 50, 27, _, _}, {_, _, 50, 27, 14, 64}},
      {"net 10 at 5 %", {_, _, 10, 5, _, _}, {_, _, 10, 5, 0, 10}},
      {"650 at 9 % in extended precision", {_, _, 650, 9, _, _}, {_, _, 650, 9, 59, 709}},
      {"750 at 27 % in extended precision", {_, _, 750, 27, _, _}, {_, _, 750, 27, 203, 953}},
      {"rate from VAT: 12.5 to even", {_, _, 8, _, 1, _}, {_, _, 8, 12, 1, 9}},
      {"rate and VAT from gross", {_, _, 40, _, _, 41}, {_, _, 40, 2, 1, 41}},
      {"quantity and price replace a typed net", {3, 1000, 2500, _, _, _}, {3, 1000, 3000, _, _, _}},
      {"the rate replaces a typed VAT", {2, 100, _, 27, 99, 1}, {2, 100, 200, 27, 54, 254}},
      {"gross below net derives nothing", {_, _, 40, _, _, 30}, {_, _, 40, _, _, 30}},
      {"nothing to derive", {_, 5, _, _, _, _}, {_, 5, _, _, _, _}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ItemAmounts a = c.given;
    EXPECT_EQ(invoices::ComputeItemAmounts(a), AmountOutcome::Done);
    // All six fields are compared, so a value that should have stayed blank or untouched fails the
    // case too.
    EXPECT_EQ(std::tie(a.quantity, a.unitPrice, a.net, a.rate, a.vat, a.gross),
              std::tie(c.expected.quantity, c.expected.unitPrice, c.expected.net, c.expected.rate,
                       c.expected.vat, c.expected.gross));
  }
}

TEST(ComputeItemAmounts, AResultWiderThanItsEditIsNotWritten) {
  const O _;
  // 999 × 999,999,999 needs 12 digits: no product wraps, and nothing is written.
  ItemAmounts wide{999, 999'999'999, 5, 10, _, _};
  EXPECT_EQ(invoices::ComputeItemAmounts(wide), AmountOutcome::TooWide);
  EXPECT_EQ(wide.net, O(5));
  // The blank VAT shows that the failed first step ends the work: net 5 and rate 10 were both
  // there for step 2.
  EXPECT_EQ(wide.vat, _);
  // Net plus VAT past nine digits: neither VAT nor gross.
  ItemAmounts gross{_, _, 999'999'999, 27, _, _};
  // The VAT alone would fit, at 270,000,000, but the gross of 1,269,999,999 has ten digits. The
  // two are written together or not at all.
  EXPECT_EQ(invoices::ComputeItemAmounts(gross), AmountOutcome::TooWide);
  EXPECT_EQ(gross.vat, _);
  // A rate of three digits.
  ItemAmounts rate{_, _, 1, _, 5, _};
  // 5 × 100 ÷ 1 is 500, one digit more than the rate edit takes.
  EXPECT_EQ(invoices::ComputeItemAmounts(rate), AmountOutcome::TooWide);
  EXPECT_EQ(rate.rate, _);
}

TEST(ComputeItemAmounts, NetZeroRaisesTheDivisionErrorAndKeepsStepOnesNet) {
  const O _;
  // Step 1 replaces the typed 55 with 0 × 700 = 0. The blank rate rules out step 2, so step 3
  // divides 10 × 100 by that 0.
  ItemAmounts a{0, 700, 55, _, 10, _};
  EXPECT_THROW(invoices::ComputeItemAmounts(a), EZeroDivide);
  EXPECT_EQ(a.net, O(0));
  EXPECT_EQ(a.rate, _);
  EXPECT_EQ(a.gross, _);
  // A gross of 0 is not below a net of 0, so step 4 runs and divides 0 by 0, which raises a
  // different exception class from a nonzero value over 0.
  ItemAmounts none{_, _, 0, _, _, 0};
  EXPECT_THROW(invoices::ComputeItemAmounts(none), EInvalidOp);
}

TEST(CheckDateText, BlankOrFullyTypedOnly) {
  // Only the shape is checked, not the calendar: month 13 and day 45 pass, while a single blank
  // among the digits fails.
  const std::pair<std::u16string_view, bool> cases[] = {
      {u"    .  .  ", true}, {u"2024.03.15", true}, {u"2024.13.45", true},
      {u"2024.0 .15", false}, {u"    .03.15", false}, {u"", false}, {u"2024.03.1", false}};
  for (const auto& [text, accepted] : cases) EXPECT_EQ(invoices::CheckDateText(text), accepted) << Utf16ToUtf8(text);
}

TEST(NumberOf, TrimmedDigitsOrNothing) {
  EXPECT_EQ(invoices::NumberOf(u"  "), std::nullopt);
  EXPECT_EQ(invoices::NumberOf(u" 042 "), O(42));
  // Trimming reaches the ends only, so a blank between digits is left in and the conversion
  // throws.
  EXPECT_THROW(invoices::NumberOf(u"4 2"), EConvertError);
}

// A catalogue with the invoice tables at hand.
class InvoiceTablesTest : public ::testing::Test {
protected:
  // The tests reach the module through this only after catalogue.Open().
  TDataModule1& Data() { return *catalogue.module; }
  TQdbTable& Items() { return Data().tbl_SZLA_Tet_Tmp; }
  TQdbTable& Links() { return Data().tbl_SZLA_Tet_Ktars_Tmp; }
  // VAT is a quarter of the net in whole-number division, so a net of 100 gives 25 and 125, and a
  // net of 10 gives 2 and 12. Quantity, unit price and rate are just 1 and do not agree with the
  // net.
  void StageItem(std::int64_t number, std::int64_t net) {
    Items().Append();
    Items().FieldByName(u"TETSZ")->SetAsLargeInt(number);
    Items().FieldByName(u"MEGNEV")->SetAsString(u"Tétel " + invoices::Decimal(number));
    for (const char16_t* field : {u"MENNY", u"EGYSAR", u"AFASZ"}) Items().FieldByName(field)->SetAsLargeInt(1);
    Items().FieldByName(u"NETTAR")->SetAsLargeInt(net);
    Items().FieldByName(u"AFA")->SetAsLargeInt(net / 4);
    Items().FieldByName(u"BRAR")->SetAsLargeInt(net + net / 4);
    Items().Post();
  }
  void StageLink(std::int64_t number, const std::u16string& title) {
    Links().Append();
    Links().FieldByName(u"TETSZ")->SetAsLargeInt(number);
    Links().FieldByName(u"TKONYV")->SetAsString(title);
    Links().Post();
  }
  // Walks the table with its own cursor, so the current row is lost, and a filter that is on
  // limits what is returned.
  std::vector<std::pair<std::u16string, std::u16string>> LinkRows(TQdbTable& links) {
    std::vector<std::pair<std::u16string, std::u16string>> rows;
    for (links.First(); !links.Eof(); links.Next())
      rows.emplace_back(links.FieldByName(u"TETSZ")->AsString(), links.FieldByName(u"TKONYV")->AsString());
    return rows;
  }
  // Positions 0 and 7 are SZALL and SZLASZ in kHeaderTexts, the pair that identifies an invoice.
  // The other texts stay empty and the sums 0.
  static invoices::InvoiceHeader Header(std::u16string supplier, std::u16string number) {
    invoices::InvoiceHeader header;
    header.texts[0] = std::move(supplier);
    header.texts[7] = std::move(number);
    return header;
  }

  OpenCatalogue catalogue;
};

// Opens the catalogue before the test body runs, for tests that start from empty tables.
class StagingTest : public InvoiceTablesTest {
protected:
  StagingTest() { catalogue.Open(); }
};

TEST_F(StagingTest, DeletingItemTwoRenumbersItemsAndTheirLinks) {
  for (int n = 1; n <= 3; ++n) StageItem(n, 100 * n);
  // Links are staged out of item order, and two belong to item 3, so renumbering has to find them
  // by number and not by position.
  StageLink(2, u"Gone");
  StageLink(3, u"First of three");
  StageLink(1, u"Of one");
  StageLink(3, u"Second of three");
  // The procedure deletes the current item, so the cursor is put on item 2 first.
  Items().First();
  Items().Next();
  invoices::RenumberStagedItems(Data());
  EXPECT_EQ(OpenCatalogue::Column(Items(), u"TETSZ"), (std::vector<std::u16string>{u"1", u"2"}));
  EXPECT_EQ(OpenCatalogue::Column(Items(), u"NETTAR"), (std::vector<std::u16string>{u"100", u"300"}));
  auto links = LinkRows(Links());
  // Sorted because the test makes no demand on the order of the link rows.
  std::sort(links.begin(), links.end());
  EXPECT_EQ(links, (decltype(links){{u"1", u"Of one"}, {u"2", u"First of three"}, {u"2", u"Second of three"}}));
  EXPECT_FALSE(Links().Filtered());
  // Items 1 and 3 remain: 100 + 300 net, 25 + 75 VAT, 125 + 375 gross.
  EXPECT_EQ(invoices::SumStagedItems(Data()), (std::array<std::int64_t, 3>{400, 100, 500}));
}

TEST_F(StagingTest, ThreeHundredItemsAndLinksAreWrittenAndLoadedBack) {
  for (int n = 1; n <= 300; ++n) {
    StageItem(n, n);
    StageLink(n, u"Könyv " + invoices::Decimal(n));
  }
  invoices::InTransaction(Data(), [&] { invoices::WriteInvoice(Data(), Header(u"O'Brien Kft.", u"A/1")); });
  // With staging emptied, the rows found there after loading can only come from the live tables.
  invoices::EmptyStagingTables(Data());
  EXPECT_EQ(Items().RecordCount(), 0);
  EXPECT_EQ(Links().RecordCount(), 0);
  EXPECT_EQ(Data().tbl_SZLA_Tet.RecordCount(), 300);
  EXPECT_EQ(Data().tbl_SZLA_Tet_Ktars.RecordCount(), 300);

  // Loading works from the current header row, here the only one.
  Data().tbl_SZLA.First();
  invoices::LoadInvoiceToStaging(Data());
  EXPECT_EQ(Items().RecordCount(), 300);
  EXPECT_EQ(LinkRows(Links()).back(), (std::pair<std::u16string, std::u16string>{u"300", u"Könyv 300"}));
  Items().First();
  EXPECT_EQ(Items().FieldByName(u"SZALL")->AsString(), u"O'Brien Kft.");
  EXPECT_TRUE(Data().tbl_SZLA_Tet.Filtered());
}

TEST_F(StagingTest, TheKeyLookupFindsExactlyItsPairWithApostrophes) {
  StageItem(1, 10);
  invoices::InTransaction(Data(), [&] { invoices::WriteInvoice(Data(), Header(u"D'Arc", u"1'2")); });
  // The two refusals below use a number and a supplier that are only the beginnings of the stored
  // ones, so a prefix match or a text cut at the apostrophe would show up.
  EXPECT_TRUE(invoices::InvoiceExists(Data(), u"D'Arc", u"1'2"));
  EXPECT_FALSE(invoices::InvoiceExists(Data(), u"D'Arc", u"1"));
  EXPECT_FALSE(invoices::InvoiceExists(Data(), u"D", u"1'2"));
}

TEST_F(StagingTest, AFailedWriteLeavesNoHalfInvoiceAndKeepsTheStagedRows) {
  for (int n = 1; n <= 4; ++n) StageItem(n, 10);
  StageLink(1, u"Egy");
  int posts = 0;
  // Throws while the third live item is being posted, after two have gone through, so the rollback
  // has real rows to undo.
  Data().tbl_SZLA_Tet.BeforePost = [&posts](TDataSet*) {
    if (++posts == 3) throw EAbort(u"third item refused");
  };
  EXPECT_THROW(invoices::InTransaction(Data(), [&] { invoices::WriteInvoice(Data(), Header(u"Sz", u"1")); }),
               EAbort);
  // The hook goes before the checks, so it cannot interfere with the moves below.
  Data().tbl_SZLA_Tet.BeforePost = nullptr;
  EXPECT_EQ(Data().tbl_SZLA.RecordCount(), 0);
  EXPECT_EQ(Data().tbl_SZLA_Tet.RecordCount(), 0);
  EXPECT_EQ(Data().tbl_SZLA_Tet_Ktars.RecordCount(), 0);
  EXPECT_EQ(Items().RecordCount(), 4);
  EXPECT_EQ(Links().RecordCount(), 1);
  // Nothing is left pending: the next move posts nothing.
  Data().tbl_SZLA_Tet.First();
  EXPECT_EQ(Data().tbl_SZLA_Tet.RecordCount(), 0);
  EXPECT_EQ(Data().tbl_SZLA.State(), dsBrowse);
}

TEST_F(StagingTest, FiltersArePutBackTextBeforeFlag) {
  Data().tbl_SZLA_Tet.SetFilter(u"TETSZ=1");
  Data().tbl_SZLA_Tet.SetFiltered(true);
  // This table has a text but its flag is off, the other has both, so text and flag must be
  // restored separately.
  Data().tbl_SZLA.SetFilter(u"SZALL='x'");
  invoices::InvoiceFilterState saved({&Data().tbl_SZLA, &Data().tbl_SZLA_Tet});
  Data().tbl_SZLA.SetFilter(u"SZALL='y'");
  Data().tbl_SZLA.SetFiltered(true);
  Data().tbl_SZLA_Tet.SetFiltered(false);
  saved.Restore();
  EXPECT_EQ(Data().tbl_SZLA.Filter(), u"SZALL='x'");
  EXPECT_FALSE(Data().tbl_SZLA.Filtered());
  EXPECT_EQ(Data().tbl_SZLA_Tet.Filter(), u"TETSZ=1");
  EXPECT_TRUE(Data().tbl_SZLA_Tet.Filtered());
}

// Among 10000 items (where a filtered count may be unknown, -1) the visible rows are counted
// and deleted one by one.
TEST_F(InvoiceTablesTest, VisibleRowsAreCountedAndDeletedAmongTenThousandItems) {
  std::vector<CatalogueFolder::Row> rows;
  // Items 1 to 3 belong to the supplier filtered for below, the other 9997 to another one.
  for (int n = 1; n <= 10000; ++n)
    rows.push_back({{u"SZALL", Variant(std::u16string(n <= 3 ? u"Egy" : u"Más"))},
                    {u"SZLASZ", Variant(std::u16string(u"1"))},
                    {u"TETSZ", Variant(static_cast<std::int32_t>(n))}});
  // Seeding comes before Open, so the module finds the rows when it opens its tables.
  catalogue.folder.Seed(u"Szamla_Tet", rows);
  catalogue.Open();
  TQdbTable& items = Data().tbl_SZLA_Tet;
  items.SetFilter(InvoiceKeyFilter(u"Egy", u"1"));
  items.SetFiltered(true);
  EXPECT_EQ(invoices::VisibleCount(items), 3);
  invoices::DeleteVisible(items);
  EXPECT_EQ(invoices::VisibleCount(items), 0);
  // With the filter off the count covers the whole table: 10000 less the 3 deleted, so no row
  // outside the filter was touched.
  items.SetFiltered(false);
  EXPECT_EQ(items.RecordCount(), 9997);
}

}  // namespace
