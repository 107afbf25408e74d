/*
 * Checks the filter builder windows from their configuration through to the filtered table. Rows
 * typed with FillRow become lines of Memo1, BitBtn2 sets that text as the table's filter or
 * switches it off according to the radio buttons, and the results are read from the table, the
 * window's Label2 and the author display. Actions on a shown window run inside OnModal callbacks,
 * which are registered before ExecuteForm and end by closing the window with BitBtn1.
 */
#include "app/masters/searches/FilterForms.h"

#include <gtest/gtest.h>

#include "app/masters/masterdata/DisplayForm.h"
#include "platform/rtl/Unicode.h"
#include "testing/MastersTesting.h"

namespace {

using masters_testing::MasterWindowsTest;
using testing_support::FormHarness;

class FilterFormsTest : public MasterWindowsTest {
protected:
  void SetUp() override {
    // O'Brien brings an apostrophe into the filter text, and the two Hungarian authors give a
    // filter on NEMZ more than one match.
    folder.Seed(u"SZ_torzs", {{{u"SZERZ", Variant(u"O'Brien")}, {u"NEMZ", Variant(u"ír")}},
                              {{u"SZERZ", Variant(u"Kiss")}, {u"NEMZ", Variant(u"magyar")}},
                              {{u"SZERZ", Variant(u"Nagy")}, {u"NEMZ", Variant(u"magyar")}}});
    Start();
  }
  TFilterBuilder& Builder(std::u16string_view className) { return dynamic_cast<TFilterBuilder&>(Window(className)); }
  // Sets the four boxes of one row, then has the memo built anew from the rows, so the tests do
  // not rely on the boxes raising change events. Without a connector the line ends in a blank, as
  // in IRSZ = '1111' followed by a space.
  static void FillRow(TFilterBuilder& form, int row, std::u16string field, std::u16string op, std::u16string value,
                     std::u16string connector = {}) {
    form.FieldBox(row).SetText(field);
    form.OperatorBox(row).SetText(op);
    form.ValueEdit(row).SetText(value);
    form.ConnectorBox(row).SetText(connector);
    form.BuildConditionLines();
  }
  TQdbTable& Authors() { return DataModule1->tbl_SZ_torzs; }
  // Walks the table as filtered and leaves it at its end, so the caller loses the current row.
  std::vector<std::u16string> Shown() {
    std::vector<std::u16string> names;
    for (Authors().First(); !Authors().Eof(); Authors().Next()) names.push_back(Authors().FieldByName(u"SZERZ")->AsString());
    return names;
  }
  std::u16string AuthorCount() { return dynamic_cast<TMasterDisplayForm&>(Window(u"TForm46")).Label2.Caption(); }
};

TEST_F(FilterFormsTest, MembersOfTheFamily) {
  struct Case {
    std::u16string className, caption, fields, applyHint, resetHint;
  };
  const Case cases[] = {
      {u"TForm45", u" Szerző törzs szűrése:", u"Szerző,Nemzetiség,Született,Elhalálozott",
       u"Megadott szűrési feltétel beállítása !", u"Alaphelyzet|Szűrési beállítások elvetése !"},
      {u"TForm48", u" Kiadó törzs szűrése:",
       u"Kiadó,\"Ir. szám\",Település,Utca,\"Ház szám\",Telefon,Fax,E-mail,Internet",
       u"Szűrés|Megadott szűrési feltétel beállítása !", u"Alaphelyzet|Szűrési beállítások elvetése !"},
      {u"TForm163", u" Szállító törzs szűrése:",
       u"Szállító,Adószám,\"Bankszámla szám\",\"Ir. szám\",Település,Utca,\"Ház szám\",Telefon,Fax,E-mail,Internet",
       u"Megadott szűrési feltétel beállítása !", u"Szűrési beállítások elvetése !"},
      {u"TForm63", u" Címtár szűrése:",
       u"Név,Típus,\"Ir. szám\",Település,Utca,\"Ház szám\",Telefon,Fax,E-mail,Internet",
       u"Szűrés|Megadott szűrési feltétel beállítása !", u"Alaphelyzet|Szűrési beállítások elvetése !"},
      {u"TForm183", u" Számla adatok szűrése:",
       u"Szállító,Adószám,\"Bankszámla szám\",\"Ir. sz.\",Település,Utca,\"Ház szám\",\"Számla szám\",\"Számla kelte\","
       u"\"Teljesítés kelte\",\"Fizetési határidő\",\"Fizetés módja\",\"Rendelés szám\",\"Szállítólevél szám\","
       u"\"Kereskedő azonosító\",\"Nettó összesen\",\"Áfa összesen\",\"Bruttó összesen\"",
       u"Megadott szűrési feltétel beállítása !", u"Szűrési beállítások elvetése !"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.className));
    TFilterBuilder& form = Builder(c.className);
    EXPECT_EQ(form.Caption(), c.caption);
    EXPECT_EQ(form.RowCount(), 3);
    // Row 2 is the last of the three, so this shows that the list reaches the last row too.
    // CommaText puts quotes round an item that contains a blank, hence the quoted "Ir. szám" among
    // the expected names.
    EXPECT_EQ(form.FieldBox(2).Items().CommaText(), c.fields);
    EXPECT_EQ(form.ConnectorBox(1).Items().CommaText(), u"And,Or,Xor");
    // Three rows of three combo boxes and one edit give ComboBox1 to ComboBox9 and Edit1 to Edit3;
    // the next number must not exist.
    EXPECT_NE(form.FindControl(u"ComboBox9"), nullptr);
    EXPECT_EQ(form.FindControl(u"ComboBox10"), nullptr);
    EXPECT_EQ(form.FindControl(u"Edit4"), nullptr);
    EXPECT_EQ(form.BitBtn2.Hint(), c.applyHint);
    EXPECT_EQ(form.BitBtn3.Hint(), c.resetHint);
  }
}

// Rows become memo lines: "Xor" is kept, a typed connector and an unknown field are quoted,
// apostrophes are doubled, an empty value of a complete row is ''.
TEST_F(FilterFormsTest, RowsBecomeMemoLines) {
  TFilterBuilder& form = Builder(u"TForm163");
  FillRow(form, 0, u"Szállító", u"=", u"O'Brien", u"Xor");
  // An empty row gives no line, so row 2 becomes the second line of the memo.
  FillRow(form, 1, u"", u"", u"");
  // Blanks round the field name are ignored, yet letter case counts: "and" is not the connector
  // "And" and ends up quoted, just as szállító does below.
  FillRow(form, 2, u" Adószám ", u"<>", u"", u"and");
  ASSERT_EQ(form.Memo1.Lines().Count(), 2);
  EXPECT_EQ(form.Memo1.Lines()[0], u"SZALL = 'O''Brien' Xor");
  EXPECT_EQ(form.Memo1.Lines()[1], u"ADOSZ <> '' 'and'");
  FillRow(form, 1, u"szállító", u"=", u"x");
  EXPECT_EQ(form.Memo1.Lines()[1], u"'szállító' = 'x' ");
}

// The invoice member filters the invoice headers and writes no count anywhere.
TEST_F(FilterFormsTest, TheInvoiceMemberFiltersTheInvoiceHeaders) {
  TQdbTable& invoices = DataModule1->tbl_SZLA;
  for (const char16_t* supplier : {u"ABC", u"O'Hara", u"ABC"}) {
    invoices.Append();
    invoices.FieldByName(u"SZALL")->SetAsString(supplier);
    invoices.FieldByName(u"SZLASZ")->SetAsString(supplier + std::u16string(u"-") + IntToText(invoices.RecordCount()));
    invoices.Post();
  }
  TFilterBuilder& form = Builder(u"TForm183");
  const std::u16string authorCount = AuthorCount();
  FormHarness h;
  h.OnModal([&](TForm&) {
    FillRow(form, 0, u"Szállító", u"=", u"O'Hara", u"Or");
    FillRow(form, 1, u"Ir. sz.", u"=", u"1111");
    EXPECT_EQ(form.Memo1.Lines()[1], u"IRSZ = '1111' ");
    FormHarness::Click(form, u"RadioButton1");
    FormHarness::Click(form, u"BitBtn2");
    EXPECT_EQ(invoices.Filter(), u"SZALL = 'O''Hara' Or IRSZ = '1111'");
    EXPECT_TRUE(invoices.Filtered());
    // IRSZ was not filled in on these invoices, so the second condition matches nothing and O'Hara
    // is the single row left.
    invoices.First();
    EXPECT_EQ(invoices.FieldByName(u"SZALL")->AsString(), u"O'Hara");
    invoices.Next();
    EXPECT_TRUE(invoices.Eof());
    FormHarness::Click(form, u"BitBtn1");
  });
  Application->ExecuteForm(u"TForm183");
  EXPECT_EQ(AuthorCount(), authorCount);  // no display's count is touched
}

// "Beállít" filters the author table on and off and the author display shows the count; a
// refused text is reported and the label shows the table unfiltered; "Alaphelyzet" leaves
// the filter; the rows survive showings.
TEST_F(FilterFormsTest, BeallitFiltersTheTable) {
  TFilterBuilder& form = Builder(u"TForm45");
  FormHarness h;
  h.AnswerMessage(IDOK);
  h.OnModal([&](TForm&) {
    FillRow(form, 0, u"Szerző", u"=", u"O'Brien", u"Or");
    FillRow(form, 1, u"Nemzetiség", u"=", u"ír");
    FormHarness::Click(form, u"RadioButton1");
    FormHarness::Click(form, u"BitBtn2");
    EXPECT_EQ(Authors().Filter(), u"SZERZ = 'O''Brien' Or NEMZ = 'ír'");
    EXPECT_TRUE(Authors().Filtered());
    EXPECT_EQ(Shown(), std::vector<std::u16string>{u"O'Brien"});
    EXPECT_EQ(form.Label2.Caption(), u"Bekapcsolva");
    EXPECT_EQ(AuthorCount(), u"1");

    FormHarness::Click(form, u"RadioButton2");
    FormHarness::Click(form, u"BitBtn2");
    EXPECT_FALSE(Authors().Filtered());
    EXPECT_EQ(form.Label2.Caption(), u"Kikapcsolva");
    EXPECT_EQ(AuthorCount(), u"3");

    // The filter is switched on again first, so the Filtered() check below shows that a refused
    // text switches it off, not that it was off already.
    FormHarness::Click(form, u"RadioButton1");
    FormHarness::Click(form, u"BitBtn2");
    // The text goes straight into the memo and ends in a connector with no condition after it; the
    // rows keep their values, as the next showing confirms.
    form.Memo1.SetText(u"SZERZ = 'Kiss' And");
    FormHarness::Click(form, u"BitBtn2");
    EXPECT_FALSE(Authors().Filtered());
    EXPECT_EQ(form.Label2.Caption(), u"Kikapcsolva");

    FormHarness::Click(form, u"BitBtn1");
  });
  Application->ExecuteForm(u"TForm45");
  ASSERT_EQ(h.Messages().size(), 1u);
  EXPECT_EQ(h.Messages()[0].text, u"Hibás a szűrési feltétel !!!");
  EXPECT_EQ(h.Messages()[0].caption, u"Szűrő beállítása:");

  // Set on the table directly, without the window: its label last read "Kikapcsolva", so on
  // showing the new text has to come from the table's own state.
  Authors().SetFilter(u"NEMZ = 'magyar'");
  Authors().SetFiltered(true);
  h.OnModal([&](TForm&) {
    EXPECT_EQ(form.RowTexts(0).value, u"O'Brien");
    EXPECT_EQ(form.Label2.Caption(), u"Bekapcsolva");
    // Reset empties the rows and the memo; the table keeps the filter set above, which still gives
    // Kiss and Nagy after closing.
    FormHarness::Click(form, u"BitBtn3");
    EXPECT_EQ(form.RowTexts(0).value, u"");
    EXPECT_EQ(form.Memo1.Lines().Count(), 0);
    FormHarness::Click(form, u"BitBtn1");
  });
  Application->ExecuteForm(u"TForm45");
  EXPECT_TRUE(Authors().Filtered());
  EXPECT_EQ(Shown(), (std::vector<std::u16string>{u"Kiss", u"Nagy"}));
}

}  // namespace
