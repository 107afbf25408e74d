/*
 * Checks the filter builder in two layers: the text functions alone, then a TForm54 working on a
 * seeded table of three books. The window tests drive the controls by name through FormHarness and
 * read the results from the memo, the table, the messages and the count label on the double of
 * TForm14. Each test gets a new fixture and form, so no filter or typed text carries over.
 */
#include "app/core/common/FilterBuilder.h"

#include <gtest/gtest.h>

#include "app/core/books/Form54.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Unicode.h"
#include "testing/BookWindowFixture.h"
#include "testing/CatalogueWindowDoubles.h"

namespace {

using testing_support::BookWindowFixture;
using testing_support::CatalogueWindowDoubles;
using testing_support::FormHarness;

// The expected lines spell out their blanks, since three separators are written even around empty
// parts: a connector alone gives three blanks and then "And", and a missing connector leaves a
// blank at the end.
TEST(FilterConditionLine, RowsBecomeMemoLines) {
  struct Case {
    TFilterRowTexts row;
    const char16_t* line;
  };
  const Case cases[] = {
      {{u"Cím", u"=", u"Kert", u"And"}, u"CIM = 'Kert' And"},
      {{u"Kiadás éve", u">=", u"1990", u""}, u"KEV >= 1990 "},
      {{u"Szerző", u"<>", u"", u""}, u"SZERZ <> '' "},
      {{u"  Cím ", u" = ", u"  Kert  ", u" Or "}, u"CIM = 'Kert' Or"},
      // Apostrophes inside a value are doubled, so the value stays one text.
      {{u"Cím", u"=", u"O'Brien kertje", u""}, u"CIM = 'O''Brien kertje' "},
      // Unknown field and connector texts are quoted; unknown operators stay as typed.
      {{u"cím", u"like", u"Kert", u"and"}, u"'cím' like 'Kert' 'and'"},
      // Bare values are not checked as numbers.
      {{u"Ár", u"<", u"abc", u""}, u"AR < abc "},
      {{u"Állapot", u"=", u"", u""}, u"ALLAPOT =  "},
      // Without field or operator an empty value stays what the edit holds.
      {{u"", u"=", u"   ", u""}, u" =     "},
      {{u"", u"", u"", u""}, u""},
      {{u"", u"", u"", u"And"}, u"   And"},
  };
  // The connectors are left at their default, And and Or, which are compared with case; that is
  // why "and" in the table above comes out quoted.
  for (const Case& c : cases) EXPECT_EQ(FilterConditionLine(c.row, BookFilterFields()), c.line) << Utf16ToUtf8(c.line);
}

// Pins the number of bare columns as well as the size, because a wrong bare flag would put quotes
// around numbers or leave them off texts.
TEST(FilterConditionLine, BookFieldsAreTheTwentyOneCaptions) {
  ASSERT_EQ(BookFilterFields().size(), 21u);
  int bare = 0;
  for (const TFilterField& field : BookFilterFields()) bare += field.bare ? 1 : 0;
  EXPECT_EQ(bare, 8);
  EXPECT_EQ(BookFilterFields()[19].caption, u"Tárolás dátuma");
  EXPECT_EQ(BookFilterFields()[19].column, u"TARDAT");
}

// No lines give an empty text. The empty middle line adds its own blank, which is why two blanks
// follow And in the expected result.
TEST(FilterTextOfLines, LinesTrimmedAndJoinedByOneBlank) {
  TStringList lines;
  EXPECT_EQ(FilterTextOfLines(lines), u"");
  lines.Add(u"  CIM = 'Kert' And ");
  lines.Add(u"");
  lines.Add(u"SZERZ = 'Kiss' ");
  EXPECT_EQ(FilterTextOfLines(lines), u"CIM = 'Kert' And  SZERZ = 'Kiss'");
}

class Form54Test : public ::testing::Test {
protected:
  // Two books share the author Kiss but differ in year, so each half of a joined author and year
  // filter can be seen to remove a record.
  Form54Test() {
    fixture.folder.Seed(u"K_data", {{{u"CIM", u"Kert"}, {u"SZERZ", u"Kiss"}, {u"KEV", 1990}, {u"BAR", 1}, {u"AR", 1}, {u"ERT", 1}},
                                    {{u"CIM", u"Ház"}, {u"SZERZ", u"Kiss"}, {u"KEV", 1985}, {u"BAR", 1}, {u"AR", 1}, {u"ERT", 1}},
                                    {{u"CIM", u"O'Brien"}, {u"SZERZ", u"Nagy"}, {u"KEV", 2001}, {u"BAR", 1}, {u"AR", 1}, {u"ERT", 1}}});
    fixture.OpenModule();
    doubles.Create({u"TForm14"});
  }
  // The body runs before the members are destroyed, so the module is closed while the form and the
  // doubles still exist.
  ~Form54Test() override { fixture.CloseModule(); }

  TQdbTable& Books() { return fixture.Module().tbl_K_data; }
  // Rows count from 0 and control names from 1: row 2 means ComboBox7, ComboBox8, Edit3 and
  // ComboBox9.
  void FillRow(int row, std::u16string_view field, std::u16string_view op, std::u16string_view value,
               std::u16string_view connector = {}) {
    FormHarness::Type(form, u"ComboBox" + Utf8ToUtf16(std::to_string(3 * row + 1)), field);
    FormHarness::Type(form, u"ComboBox" + Utf8ToUtf16(std::to_string(3 * row + 2)), op);
    FormHarness::Type(form, u"Edit" + Utf8ToUtf16(std::to_string(row + 1)), value);
    FormHarness::Type(form, u"ComboBox" + Utf8ToUtf16(std::to_string(3 * row + 3)), connector);
  }
  void ShowAndClose() {
    form.Hide();  // the clicks showed it
    // Has to be in place before ShowModal, which returns only once the window is closed.
    fixture.harness.OnModal([](TForm& f) { f.Close(); });
    form.ShowModal();
  }

  BookWindowFixture fixture;
  CatalogueWindowDoubles doubles{{u"TForm14"}};
  TForm54 form;
};

// ComboBox15 is the connector of the last row (3 * 4 + 3) and Label7 its number (4 + 3), so these
// names pin the numbering of all five rows.
TEST_F(Form54Test, WindowTexts) {
  EXPECT_EQ(form.Caption(), u" E-Könyv adatok szűrése:");
  EXPECT_EQ(form.FieldBox(2).Items().Count(), 21);
  EXPECT_EQ(form.OperatorBox(4).Items().CommaText(), u"<,>,=,<=,>=,<>");
  EXPECT_EQ(form.ConnectorBox(0).Items().CommaText(), u"And,Or");
  EXPECT_EQ(FormHarness::Find<TComboBox>(form, u"ComboBox15").Items().Count(), 2);
  EXPECT_EQ(FormHarness::Find<TLabel>(form, u"Label7").Caption(), u"5.");
  EXPECT_TRUE(form.RadioButton2.Checked());
  EXPECT_EQ(form.BitBtn2.Hint(), u"Szűrés|Megadott szűrési feltétel beállítása !");
}

// Rows 1 and 3 filled: two lines, joined into one filter that the real table applies; the
// overview's count follows.
TEST_F(Form54Test, SettingFiltersTheBookTable) {
  FillRow(0, u"Szerző", u"=", u"Kiss", u"And");
  FillRow(2, u"Kiadás éve", u">=", u"1990");
  FormHarness::Click(form, u"RadioButton1");
  FormHarness::Click(form, u"BitBtn2");
  ASSERT_EQ(form.Memo1.Lines().Count(), 2);
  EXPECT_EQ(form.Memo1.Lines()[0], u"SZERZ = 'Kiss' And");
  EXPECT_EQ(Books().Filter(), u"SZERZ = 'Kiss' And KEV >= 1990");
  EXPECT_TRUE(Books().Filtered());
  // The author condition keeps Kert (1990) and Ház (1985); the year condition then drops Ház,
  // which leaves the count of 1 checked below.
  EXPECT_EQ(BookWindowFixture::Column(Books(), u"CIM"), std::vector<std::u16string>{u"Kert"});
  EXPECT_EQ(form.Label2.Caption(), u"Bekapcsolva");
  EXPECT_EQ(CatalogueWindowDoubles::Window(u"TForm14").Label2.Caption(), u"1");
  EXPECT_TRUE(fixture.harness.Messages().empty());

  // "Kikapcsolva": the text stays the table's filter, not applied.
  FormHarness::Click(form, u"RadioButton2");
  FormHarness::Click(form, u"BitBtn2");
  EXPECT_FALSE(Books().Filtered());
  EXPECT_EQ(Books().Filter(), u"SZERZ = 'Kiss' And KEV >= 1990");
  EXPECT_EQ(form.Label2.Caption(), u"Kikapcsolva");
  // The count is refreshed with the filter off too, so all three seeded books are counted again.
  EXPECT_EQ(CatalogueWindowDoubles::Window(u"TForm14").Label2.Caption(), u"3");
}

// The value enters the filter as 'O''Brien'; with a single apostrophe the quoted text would end
// after the O.
TEST_F(Form54Test, AnApostropheInAValueFindsThatBook) {
  FillRow(0, u"Cím", u"=", u"O'Brien");
  FormHarness::Click(form, u"RadioButton1");
  FormHarness::Click(form, u"BitBtn2");
  EXPECT_EQ(BookWindowFixture::Column(Books(), u"CIM"), std::vector<std::u16string>{u"O'Brien"});
}

// A refused text: one message, the table unfiltered and the label saying so.
TEST_F(Form54Test, ARefusedFilterIsReportedAndLeavesTheTableUnfiltered) {
  // A valid filter goes on first, so the later "Kikapcsolva" is a real change and not just the
  // label's starting text.
  FillRow(0, u"Szerző", u"=", u"Kiss");
  FormHarness::Click(form, u"RadioButton1");
  FormHarness::Click(form, u"BitBtn2");
  ASSERT_EQ(form.Label2.Caption(), u"Bekapcsolva");
  // Set after the rows were filled, so the broken text is what BitBtn2 reads from the memo.
  form.Memo1.SetText(u"SZERZ === ((");
  fixture.harness.AnswerMessage(IDOK);
  FormHarness::Click(form, u"BitBtn2");
  ASSERT_EQ(fixture.harness.Messages().size(), 1u);
  EXPECT_EQ(fixture.harness.Messages()[0].text, u"Hibás a szűrési feltétel !!!");
  EXPECT_EQ(fixture.harness.Messages()[0].caption, u"Szűrő beállítása:");
  EXPECT_FALSE(Books().Filtered());
  EXPECT_EQ(form.Label2.Caption(), u"Kikapcsolva");
  EXPECT_EQ(CatalogueWindowDoubles::Window(u"TForm14").Label2.Caption(), u"3");
  EXPECT_EQ(Screen->Cursor(), crDefault);
}

// Rows, memo and radio buttons keep their contents between showings; the label shows the
// table's state; "Alaphelyzet" clears the inputs only.
TEST_F(Form54Test, StateIsKeptBetweenShowingsAndResetClearsInputsOnly) {
  FillRow(1, u"Cím", u"<>", u"Kert");
  FormHarness::Click(form, u"RadioButton1");
  FormHarness::Click(form, u"BitBtn2");
  ShowAndClose();
  EXPECT_EQ(form.RowTexts(1).value, u"Kert");
  EXPECT_EQ(form.Memo1.Lines()[0], u"CIM <> 'Kert' ");
  EXPECT_TRUE(form.RadioButton1.Checked());

  // Changed without the window's buttons, so only FormShow at the next showing can bring the label
  // up to date.
  Books().SetFiltered(false);
  ShowAndClose();
  EXPECT_EQ(form.Label2.Caption(), u"Kikapcsolva");

  // On again, so that a reset which touched the table would show in the last two checks.
  Books().SetFiltered(true);
  FormHarness::Click(form, u"BitBtn3");
  EXPECT_EQ(form.RowTexts(1).field, u"");
  EXPECT_EQ(form.RowTexts(1).value, u"");
  EXPECT_EQ(form.Memo1.Lines().Count(), 0);
  EXPECT_TRUE(form.RadioButton2.Checked());
  EXPECT_TRUE(Books().Filtered());
  EXPECT_EQ(Books().Filter(), u"CIM <> 'Kert'");
}

}  // namespace
