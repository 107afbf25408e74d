#include "app/core/imaging/Form120.h"

#include <gtest/gtest.h>

#include "app/core/books/BookForms.h"
#include "app/core/books/Form14.h"
#include "app/core/common/TextUtils.h"
#include "app/core/imaging/ImagingForms.h"
#include "platform/imaging/Bitmap.h"
#include "platform/widgets/DBCtrls.h"
#include "testing/BookWindowFixture.h"
#include "testing/qt/WindowLayout.h"

namespace {

using testing_support::BookWindowFixture;
using testing_support::FormHarness;
using Strings = std::vector<std::u16string>;

std::u16string Two(int n) { return std::u16string(1, char16_t(u'0' + n / 10)) + char16_t(u'0' + n % 10); }

// 60 books "B01" … "B60" (KEV their number); every third has no photo, so 40 have one. The
// author runs the other way ("Sz60" for B01), and B59 has none; B05's photo is no picture.
class Form120Test : public ::testing::Test {
protected:
  Form120Test() {
    std::vector<testing_support::CatalogueFolder::Row> rows;
    for (int i = 1; i <= 60; ++i) {
      testing_support::CatalogueFolder::Row row{{u"CIM", u"B" + Two(i)}, {u"KEV", i}, {u"BAR", 1}, {u"AR", 1}, {u"ERT", 1}};
      if (i != 59) row.push_back({u"SZERZ", u"Sz" + Two(61 - i)});
      rows.push_back(row);
    }
    fixture.folder.Seed(u"K_data", rows);
    fixture.OpenModule();
    TQdbTable& books = Books();
    books.SetIndexName(u"CIM");
    TBitmap photo(4, 3);
    const std::vector<std::uint8_t> bytes = photo.SaveToBytes();
    for (books.First(); !books.Eof(); books.Next()) {
      const int i = books.FieldByName(u"KEV")->AsInteger();
      if (i % 3 == 0) continue;
      books.Edit();
      WritePictureBytes(*books.FieldByName(u"FOTO"),
                        i == 5 ? std::string_view("not a picture") : std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
      books.Post();
    }
    RegisterBookForms();
    RegisterImagingForms();
    Application->CreateForms({u"TForm14", u"TForm120"});
  }
  ~Form120Test() override {
    Application->DestroyForms();
    Application->ClearFormClasses();
    fixture.CloseModule();
  }
  TQdbTable& Books() { return fixture.Module().tbl_K_data; }
  TForm120& W() { return *Form120; }
  // The titles of the photo books in the table's current order.
  Strings PhotoTitles() {
    Strings titles;
    Books().DisableControls();  // the overview's photo field would complain about B05
    for (Books().First(); !Books().Eof(); Books().Next())
      if (!ReadPictureBytes(*Books().FieldByName(u"FOTO")).empty()) titles.push_back(Books().FieldByName(u"CIM")->AsString());
    Books().EnableControls();
    return titles;
  }
  // The title part of each tile's hint ("" for an empty tile).
  Strings Tiles() {
    Strings titles;
    for (int n = 1; n <= TForm120::kTiles; ++n) {
      const std::u16string hint = W().Image(n).Hint();
      const std::u16string tip = hint.substr(0, hint.find(u'|'));
      titles.push_back(tip.substr(tip.find(u'\n') == std::u16string::npos ? 0 : tip.find(u'\n') + 1));
    }
    return titles;
  }
  // Photo numbers first … last of the given order, padded with empty tiles.
  static Strings Page(const Strings& all, int first, int last) {
    Strings page(all.begin() + first - 1, all.begin() + last);
    page.resize(TForm120::kTiles);
    return page;
  }
  std::u16string Buttons() {
    std::u16string on;
    for (int n = 1; n <= 4; ++n) on += FormHarness::Find<TSpeedButton>(W(), u"SpeedButton" + DecimalText(n)).Enabled() ? u'1' : u'0';
    return on;
  }
  void Show() { W().Show(); }

  BookWindowFixture fixture;
};

// Shown with its counts filled in: the paging buttons show arrows, "Össz.:" and the other
// counts are beside their numbers, nothing covers anything, and the tiles fit the window.
TEST_F(Form120Test, TheStripAboveTheTilesHidesNothing) {
  Show();
  for (const std::string& fault : testing_support::LayoutFaults(W())) ADD_FAILURE() << fault;
  W().Close();
}

TEST_F(Form120Test, PagesOfFortyPhotos) {
  const Strings all = PhotoTitles();
  ASSERT_EQ(all.size(), 40u);
  Show();
  EXPECT_EQ(W().Caption(), u" Könyvadat megjelenítés - Fotók:");
  EXPECT_EQ(W().Label4.Caption(), u"40");
  EXPECT_EQ(W().Label2.Caption(), u"60");
  EXPECT_EQ(W().Label7.Caption(), u"Kikapcsolva");
  struct Step {
    const char16_t* button;
    const char16_t* label;
    int first, last;
    const char16_t* buttons;
  };
  const Step steps[] = {{nullptr, u"1 - 15", 1, 15, u"0011"},          {u"SpeedButton3", u"16 - 30", 16, 30, u"1111"},
                        {u"SpeedButton3", u"26 - 40", 26, 40, u"1100"}, {u"SpeedButton2", u"11 - 25", 11, 25, u"1111"},
                        {u"SpeedButton2", u"1 - 15", 1, 15, u"0011"},   {u"SpeedButton4", u"26 - 40", 26, 40, u"1100"},
                        {u"SpeedButton1", u"1 - 15", 1, 15, u"0011"}};
  for (const Step& s : steps) {
    if (s.button != nullptr) FormHarness::Click(W(), s.button);
    EXPECT_EQ(W().Label8.Caption(), s.label);
    EXPECT_EQ(Tiles(), Page(all, s.first, s.last));
    EXPECT_EQ(Buttons(), s.buttons);
  }
  // Hints with and without the author; the unreadable photo is blank but counted.
  EXPECT_EQ(W().Image(1).Hint(), u"Sz60:\r\nB01|Dupla click: Részletes adatok !");
  EXPECT_TRUE(W().Image(4).Picture().Empty());
  EXPECT_EQ(W().Image(4).Hint(), u"Sz56:\r\nB05|Dupla click: Részletes adatok !");
  EXPECT_FALSE(W().Image(3).Picture().Empty());
  // ... and opens its book like any other tile.
  std::u16string shown;
  fixture.harness.OnModal([&](TForm& f) {
    shown = Form14->book.DBEdit2.Text();
    f.Close();
  });
  fixture.harness.AnswerMessage(IDOK);  // the overview's own box for the picture
  FormHarness::DoubleClick(W(), u"Image4");
  EXPECT_EQ(shown, u"B05");
  EXPECT_EQ(fixture.harness.Messages().size(), 1u);
  FormHarness::Click(W(), u"SpeedButton4");
  EXPECT_EQ(W().Image(15).Hint(), u"B59|Dupla click: Részletes adatok !");
}

// Fifteen photos or fewer under a filter, and none.
TEST_F(Form120Test, FilteredFewAndNone) {
  Books().SetFilter(u"KEV <= 21");
  Books().SetFiltered(true);
  Show();
  EXPECT_EQ(W().Label7.Caption(), u"Bekapcsolva");
  EXPECT_EQ(W().Label4.Caption(), u"14");
  EXPECT_EQ(W().Label8.Caption(), u"1 - 14");
  EXPECT_EQ(Buttons(), u"0000");
  EXPECT_EQ(Tiles(), Page(PhotoTitles(), 1, 14));
  // An empty tile does nothing.
  FormHarness::DoubleClick(W(), u"Image15");
  EXPECT_TRUE(fixture.harness.ModalCaptions().empty());
  W().Close();

  Books().SetFilter(u"KEV = 3");
  Show();
  EXPECT_EQ(W().Label4.Caption(), u"0");
  EXPECT_EQ(W().Label8.Caption(), u"0 - 0");
  EXPECT_EQ(Buttons(), u"1100");
  FormHarness::Click(W(), u"SpeedButton1");
  EXPECT_EQ(W().Label8.Caption(), u"0 - 0");
  EXPECT_EQ(Tiles(), Strings(15));
}

// Under the author order: a double click shows the book with navigator and filter button
// off; paging then goes on in the author order; closing restores the index.
TEST_F(Form120Test, OverviewKeepsTheTablesOrder) {
  Books().SetIndexName(u"SZERZ");
  const Strings all = PhotoTitles();
  Show();
  EXPECT_EQ(Tiles(), Page(all, 1, 15));
  fixture.harness.OnModal([&](TForm& f) {
    EXPECT_EQ(&f, static_cast<TForm*>(Form14));
    EXPECT_EQ(Form14->book.DBEdit2.Text(), all[6]);
    EXPECT_FALSE(Form14->book.DBNavigator1.Enabled());
    EXPECT_FALSE(Form14->SpeedButton1.Enabled());
    f.Close();
  });
  FormHarness::DoubleClick(W(), u"Image7");
  EXPECT_TRUE(Form14->book.DBNavigator1.Enabled());
  EXPECT_TRUE(Form14->SpeedButton1.Enabled());
  EXPECT_EQ(Books().IndexName(), u"SZERZ");
  FormHarness::Click(W(), u"SpeedButton3");
  EXPECT_EQ(W().Label8.Caption(), u"16 - 30");
  EXPECT_EQ(Tiles(), Page(all, 16, 30));
  FormHarness::Click(W(), u"SpeedButton2");
  EXPECT_EQ(Tiles(), Page(all, 1, 15));

  // A book deleted meanwhile is not found.
  ASSERT_TRUE(Books().Locate(u"CIM", Variant(all[2]), {}));
  fixture.harness.AnswerMessage(IDYES);
  Books().Delete();
  fixture.harness.AnswerMessage(IDOK);
  FormHarness::DoubleClick(W(), u"Image3");
  ASSERT_EQ(fixture.harness.Messages().size(), 2u);
  EXPECT_EQ(fixture.harness.Messages()[1].text, u"Nincs meg a keresett adat !!!");
  EXPECT_EQ(fixture.harness.Messages()[1].caption, u"Könyv megjelenítés:");
  EXPECT_EQ(Books().IndexName(), u"SZERZ");

  // Closing sets back the index the gallery was opened under.
  Books().SetIndexName(u"CIM");
  W().Close();
  EXPECT_EQ(Books().IndexName(), u"SZERZ");
}

// Centring and stretching belong to the tile under the pointer and stay over pages.
TEST_F(Form120Test, TileDisplayOptions) {
  Show();
  FormHarness::ClickMenuItem(W(), u"Kitlts1", u"Image3");
  FormHarness::ClickMenuItem(W(), u"Igaztskzpre1", u"Image3");
  EXPECT_TRUE(W().Image(3).Stretch());
  EXPECT_FALSE(W().Image(3).Center());
  EXPECT_FALSE(W().Image(4).Stretch());
  EXPECT_TRUE(W().Image(4).Center());
  FormHarness::Click(W(), u"SpeedButton3");
  FormHarness::MoveMouse(W(), u"Image3");
  W().PopupMenu1Popup(nullptr);
  EXPECT_TRUE(W().Kitlts1.Checked());
  EXPECT_FALSE(W().Igaztskzpre1.Checked());
  FormHarness::MoveMouse(W(), u"Image4");
  W().PopupMenu1Popup(nullptr);
  EXPECT_FALSE(W().Kitlts1.Checked());
  EXPECT_TRUE(W().Igaztskzpre1.Checked());
}

}  // namespace
