/*
 * Tests the single-book view and the table view on a catalogue of two books, one of which has
 * linked files. The real report window is replaced by a double that notes the contents of the
 * staging table at the moment it is shown, so the tests can check the printed sheet without
 * printing. The first test covers the counts, the sheet and the windows opened by the buttons; the
 * second covers column hiding and the order label.
 */
#include "app/core/books/Form14.h"

#include <gtest/gtest.h>

#include "app/core/books/BookForms.h"
#include "app/core/books/Form114.h"
#include "testing/BookWindowFixture.h"
#include "testing/CatalogueWindowDoubles.h"

namespace {

using testing_support::BookWindowFixture;
using testing_support::CatalogueWindowDoubles;
using testing_support::FormHarness;

using Strings = std::vector<std::u16string>;

class BookViewTest : public ::testing::Test {
protected:
  BookViewTest() {
    fixture.folder.Seed(u"K_data", {{{u"CIM", u"Alma"}, {u"TIP", u"Vers"}, {u"KEV", 1999}, {u"BAR", 1}, {u"AR", 2}, {u"ERT", 3}},
                                    {{u"CIM", u"Kert"}, {u"LEIR", u"Egy\r\nkettő"}, {u"BAR", 1}, {u"AR", 1}, {u"ERT", 1}}});
    fixture.folder.Seed(u"K_All", {{{u"CIM", u"Kert"}, {u"FNEV", u"k1.pdf"}}, {{u"CIM", u"Kert"}, {u"FNEV", u"k2.pdf"}}});
    fixture.folder.Seed(u"T_torzs", {{{u"TIP", u"Vers"}}});
    fixture.OpenModule();
    RegisterBookForms();
    // Runs while the report is being shown, when the staged record is still there. The fields are
    // joined with bars, and the record count comes last as one character, which works for counts
    // up to 9.
    doubles.onShow[u"TQuickReport17"] = [this] {
      TQdbTable& staging = fixture.Module().tbl_K_data_tmp;
      sheets.push_back(staging.FieldByName(u"CIM")->AsString() + u"|" + staging.FieldByName(u"TIP")->AsString() + u"|" +
                       staging.FieldByName(u"KEV")->AsString() + u"|" + staging.FieldByName(u"LEIR")->AsString() + u"|" +
                       staging.FieldByName(u"ERT")->AsString() + u"|" +
                       std::u16string(1, char16_t(u'0' + staging.RecordCount())));
    };
    doubles.Create({u"TQuickReport17"});
    Application->CreateForms({u"TForm14", u"TForm114", u"TForm26", u"TForm54"});
  }
  // The forms go before the module, since they are attached to its data sources.
  ~BookViewTest() override {
    Application->DestroyForms();
    Application->ClearFormClasses();
    fixture.CloseModule();
  }
  TQdbTable& Books() { return fixture.Module().tbl_K_data; }

  BookWindowFixture fixture;
  CatalogueWindowDoubles doubles{{u"TQuickReport17"}};
  Strings sheets;
};

// The record sheet: the shown book staged alone, twice the same sheet, the staging table
// empty afterwards.
TEST_F(BookViewTest, OverviewCountsPrintsAndReads) {
  Form14->Show();
  EXPECT_EQ(Form14->Label2.Caption(), u"2");
  EXPECT_EQ(Form14->Label26.Caption(), u"0");
  // Printing twice shows that the staging table is emptied in between; a leftover record would
  // make the second sheet end in 2.
  FormHarness::Click(*Form14, u"SpeedButton2");
  FormHarness::Click(*Form14, u"SpeedButton2");
  // Alma has type Vers, year 1999, no description and ERT 3, and stands alone in the table, hence
  // the empty part before the 3 and the final 1.
  EXPECT_EQ(sheets, (Strings{u"Alma|Vers|1999||3|1", u"Alma|Vers|1999||3|1"}));
  EXPECT_EQ(fixture.Module().tbl_K_data_tmp.RecordCount(), 0);

  // Alma has no files, so the reader button brings up a message, whose answer must be waiting
  // beforehand.
  fixture.harness.AnswerMessage(IDOK);
  FormHarness::Click(*Form14, u"SpeedButton3");
  ASSERT_EQ(fixture.harness.Messages().size(), 1u);
  EXPECT_EQ(fixture.harness.Messages()[0].text, u"Nincs állomány társítva a könyv adatokhoz !!!");
  EXPECT_EQ(fixture.harness.Messages()[0].caption, u"Hiba:");

  Form14->book.DBNavigator1.BtnClick(nbNext);
  EXPECT_EQ(Form14->Label26.Caption(), u"2");
  FormHarness::Click(*Form14, u"SpeedButton2");
  // Kert has neither type nor year, so two empty parts follow the title; the line break in the
  // description survives the staging.
  EXPECT_EQ(sheets.back(), u"Kert|||Egy\r\nkettő|1|1");
  // One closing action is queued for each of the two modal windows opened next, the reader and the
  // filter.
  for (int i = 0; i < 2; ++i) fixture.harness.OnModal([](TForm& f) { f.Close(); });
  FormHarness::Click(*Form14, u"SpeedButton3");
  FormHarness::Click(*Form14, u"SpeedButton1");
  EXPECT_EQ(doubles.shown, (Strings{u"TQuickReport17", u"TQuickReport17", u"TQuickReport17"}));
  EXPECT_EQ(fixture.harness.ModalCaptions(), (Strings{u" Könyv állomány olvasása:", u" E-Könyv adatok szűrése:"}));
}

// A hidden column comes back in its place; the order label names the current index.
TEST_F(BookViewTest, TableViewColumnsAndOrder) {
  Books().SetIndexName(u"SZERZ");
  Form114->Show();
  EXPECT_EQ(Form114->Label2.Caption(), u"2");
  EXPECT_EQ(Form114->Label4.Caption(), u"Szerző");
  const Strings all = Form114->DBGrid1.Titles();
  ASSERT_EQ(all.size(), 21u);
  EXPECT_EQ(all[3], u"Cím");
  EXPECT_EQ(all[8], u"ISBN");
  EXPECT_EQ(Form114->ColumnItem(6).Caption(), u"Kiadás éve");
  // Item 3 is CIM. Hiding it should remove that title alone, and the second click should put it
  // back between its old neighbours.
  Form114->ColumnItem(3).Click();
  EXPECT_FALSE(Form114->ColumnItem(3).Checked());
  Strings hidden = all;
  hidden.erase(hidden.begin() + 3);
  EXPECT_EQ(Form114->DBGrid1.Titles(), hidden);
  Form114->ColumnItem(3).Click();
  EXPECT_EQ(Form114->DBGrid1.Titles(), all);

  Books().SetIndexName(u"ALLAPOT");
  // The order label is written on show, so the window has to be hidden and shown again to pick up
  // the new index.
  Form114->Hide();
  Form114->Show();
  EXPECT_EQ(Form114->Label4.Caption(), u"Állapot");
  Books().SetIndexName(u"KSZO");
  // KIADAS is a column of the table view but has no order name.
  EXPECT_EQ(BookOrderName(u"KIADAS"), u"");
}

}  // namespace
