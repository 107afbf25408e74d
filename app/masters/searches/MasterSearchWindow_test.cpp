#include "app/masters/searches/MasterSearchWindow.h"

#include <gtest/gtest.h>

#include "app/masters/invoices/Form182.h"
#include "platform/dataset/Field.h"
#include "platform/rtl/Unicode.h"
#include "testing/InvoiceTesting.h"

namespace {

using invoice_testing::InvoiceWindowsTest;
using testing_support::CatalogueFolder;
using testing_support::FormHarness;

Variant V(std::u16string_view text) { return Variant(std::u16string(text)); }

struct Member {
  std::u16string className, caption, errorCaption;
  TQdbTable TDataModule1::*table;
  std::u16string key, display;
  bool deletes;  // Ctrl+Delete deletes after the grid's question
  int confirmations;  // questions of the data module besides
};

const std::vector<Member> kMembers{
    {u"TForm25", u" Szerző keresése:", u"Szerző keresés:", &TDataModule1::tbl_SZ_torzs, u"SZERZ", u"TForm46", false, 0},
    {u"TForm29", u" Kiadó keresése:", u"Kiadó keresés:", &TDataModule1::tbl_KA_torzs, u"KIADO", u"TForm49", true, 1},
    {u"TForm158", u" Szállító keresése:", u"Szállító keresés:", &TDataModule1::tbl_Szall_torzs, u"SZALL", u"TForm159",
     false, 0},
    {u"TForm66", u" Címtár adat keresés:", u"Címtár keresés:", &TDataModule1::tbl_Cimtar, u"NEV", u"TForm64", true, 1},
    {u"TForm171", u" Számla keresése /szállító alapján/:", u"Számla keresés:", &TDataModule1::tbl_SZLA, u"SZALL",
     u"TForm175", false, 0},
    {u"TForm172", u" Számla keresése /számla szám alapján/:", u"Számla keresés:", &TDataModule1::tbl_SZLA, u"SZLASZ",
     u"TForm175", false, 0},
    {u"TForm173", u" Számla keresése /rendelés szám alapján/:", u"Számla keresés:", &TDataModule1::tbl_SZLA,
     u"RENDSZAM", u"TForm175", false, 0},
    {u"TForm174", u" Számla keresése /szállítólevél szám alapján/:", u"Számla keresés:", &TDataModule1::tbl_SZLA,
     u"SZLEVSZ", u"TForm175", false, 0},
    {u"TForm181", u" Számla keresése /társított könyv alapján/:", u"Számla keresés:", &TDataModule1::tbl_SZLA_Tet_Ktars,
     u"TKONYV", u"TForm175", true, 0},
};

class SearchWindowsTest : public InvoiceWindowsTest {
protected:
  void SetUp() override {
    const std::u16string_view keys[] = {u"Alma", u"Barack", u"Citrom"};
    for (const auto& [table, fields] : std::vector<std::pair<std::u16string, std::vector<std::u16string>>>{
             {u"SZ_torzs", {u"SZERZ"}},
             {u"KA_torzs", {u"KIADO"}},
             {u"SZA_torzs", {u"SZALL"}},
             {u"Cimtar", {u"NEV"}},
             {u"Szamla", {u"SZALL", u"SZLASZ", u"RENDSZAM", u"SZLEVSZ"}},
             {u"Szamla_Tet_Ktars", {u"SZALL", u"SZLASZ", u"TKONYV"}}}) {
      std::vector<CatalogueFolder::Row> rows;
      for (std::u16string_view key : keys) {
        CatalogueFolder::Row row;
        for (const std::u16string& field : fields) row.emplace_back(field, V(key));
        rows.push_back(row);
      }
      folder.Seed(table, rows);
    }
    Start();
  }
  TQdbTable& TableOf(const Member& m) { return DataModule1->*m.table; }
  std::u16string Current(const Member& m) { return TableOf(m).FieldByName(m.key)->AsString(); }
};

TEST_F(SearchWindowsTest, EveryKeystrokeMovesToTheNearestKey) {
  for (const Member& m : kMembers) {
    SCOPED_TRACE(Utf16ToUtf8(m.className));
    TForm& window = Window(m.className);
    FormHarness::Activate(window);
    EXPECT_EQ(window.Caption(), m.caption);
    auto& edit = FormHarness::Find<TEdit>(window, u"Edit1");
    const std::pair<std::u16string_view, std::u16string_view> cases[] = {
        {u"B", u"Barack"}, {u"", u"Alma"}, {u"Z", u"Citrom"}, {u" C", u"Alma"}, {u"C", u"Citrom"}};
    for (const auto& [typed, current] : cases) {
      edit.Clear();
      FormHarness::Type(window, u"Edit1", typed);
      EXPECT_EQ(Current(m), current) << Utf16ToUtf8(typed);
    }
    window.Close();
  }
}

TEST_F(SearchWindowsTest, ADatabaseErrorIsShownWithTheMembersCaption) {
  for (const Member& m : kMembers) {
    SCOPED_TRACE(Utf16ToUtf8(m.className));
    TForm& window = Window(m.className);
    FormHarness::Activate(window);
    TableOf(m).Close();
    FormHarness h;
    h.AnswerMessage(IDOK);
    FormHarness::Type(window, u"Edit1", u"x");
    ASSERT_EQ(h.Messages().size(), 1u);
    // The program's message, then what failed and the engine's words.
    const std::u16string& text = h.Messages()[0].text;
    EXPECT_EQ(text.substr(0, text.find(u'\n')), u"Hiba történt !!!");
    EXPECT_NE(text.find(u"\nHiba történt az adatbázis használata közben.\n"), std::u16string::npos);
    EXPECT_EQ(h.Messages()[0].caption, m.errorCaption);
    TableOf(m).Open();
    window.Close();
  }
}

TEST_F(SearchWindowsTest, EnterTwiceOpensTheDisplayWindow) {
  for (const Member& m : kMembers) {
    SCOPED_TRACE(Utf16ToUtf8(m.className));
    TForm& window = Window(m.className);
    FormHarness::Activate(window);
    FormHarness h;
    std::u16string shown;
    if (m.display == u"TForm175")  // the invoice display is this folder's own window
      h.OnModal([&](TForm& display) {
        shown = display.ClassName();
        display.Close();
      });
    FormHarness::Focus(window, u"Edit1");
    FormHarness::PressEnter(window);
    EXPECT_EQ(FormHarness::FocusedName(window), u"BitBtn2");
    FormHarness::PressEnter(window);
    if (shown.empty() && !doubles->shown.empty()) shown = doubles->shown.back();
    EXPECT_EQ(shown, m.display);
    window.Close();
  }
}

TEST_F(SearchWindowsTest, CtrlDeleteDeletesOnlyInThePublisherAddressAndLinkSearches) {
  for (const Member& m : kMembers) {
    SCOPED_TRACE(Utf16ToUtf8(m.className));
    TForm& window = Window(m.className);
    FormHarness::Activate(window);
    TableOf(m).First();
    const int before = TableOf(m).RecordCount();
    FormHarness h;
    if (m.deletes)
      for (int n = 0; n <= m.confirmations; ++n) h.AnswerMessage(IDYES);
    FormHarness::Focus(window, u"DBGrid1");
    FormHarness::PressKey(window, FormHarness::Key::Delete, true);
    EXPECT_EQ(TableOf(m).RecordCount(), before - (m.deletes ? 1 : 0));
    if (m.deletes) { EXPECT_EQ(h.Messages().at(0).text, u"Delete record?"); }
    window.Close();
  }
}

TEST_F(SearchWindowsTest, TheLinkedBookViewShowsItsInvoiceOrSaysItIsGone) {
  TForm& window = Window(u"TForm181");
  FormHarness::Activate(window);
  FormHarness::Type(window, u"Edit1", u"B");
  std::u16string shownWith;
  {
    FormHarness shows;
    shows.OnModal([&](TForm& display) {
      shownWith = DataModule1->tbl_SZLA.FieldByName(u"SZLASZ")->AsString() + u"/" +
                  DataModule1->tbl_SZLA_Tet_Ktars.IndexName();
      display.Close();
    });
    FormHarness::Click(window, u"BitBtn2");
  }
  EXPECT_EQ(shownWith, u"Barack/TETSZ");
  EXPECT_EQ(DataModule1->tbl_SZLA_Tet_Ktars.IndexName(), u"TKONYV");

  // An orphan link: its invoice is gone.
  DataModule1->tbl_SZLA.SetIndexName(u"SZLASZ");
  ASSERT_TRUE(DataModule1->tbl_SZLA.FindKey({V(u"Citrom")}));
  DataModule1->tbl_SZLA.Delete();
  FormHarness h;
  h.AnswerMessage(IDOK);
  FormHarness::Find<TEdit>(window, u"Edit1").Clear();
  FormHarness::Type(window, u"Edit1", u"C");
  FormHarness::Click(window, u"BitBtn2");
  EXPECT_EQ(h.Messages().at(0).text, u"Nem található a számla !!!");
  EXPECT_EQ(h.Messages().at(0).caption, u"Számla keresés:");
  EXPECT_TRUE(h.ModalCaptions().empty());
  window.Close();
  EXPECT_EQ(DataModule1->tbl_SZLA_Tet_Ktars.IndexName(), u"TETSZ");
}

TEST_F(SearchWindowsTest, TheChosenSortOrderSurvivesTheInvoiceSearches) {
  auto& order = dynamic_cast<TForm182&>(Window(u"TForm182"));
  FormHarness::Activate(order);
  EXPECT_TRUE(order.RadioButton2.Checked());
  EXPECT_EQ(order.Label1.Caption(), u"Számla szám");
  FormHarness::Click(order, u"RadioButton3");
  FormHarness::Click(order, u"BitBtn2");
  EXPECT_EQ(DataModule1->tbl_SZLA.IndexName(), u"RENDSZAM");
  order.Close();
  TForm& search = Window(u"TForm171");
  FormHarness::Activate(search);
  EXPECT_EQ(DataModule1->tbl_SZLA.IndexName(), u"SZALL");
  search.Close();
  EXPECT_EQ(DataModule1->tbl_SZLA.IndexName(), u"RENDSZAM");
  FormHarness::Activate(order);
  EXPECT_TRUE(order.RadioButton3.Checked());
  EXPECT_EQ(order.Label1.Caption(), u"Rendelés szám");
}

TEST_F(SearchWindowsTest, EveryInvoiceWindowOpensModallyWithItsCaption) {
  for (const std::u16string& className : invoice_testing::kInvoiceWindows) {
    SCOPED_TRACE(Utf16ToUtf8(className));
    FormHarness h;
    std::u16string caption;
    h.OnModal([&](TForm& window) {
      caption = window.Caption();
      window.Close();
    });
    Application->ExecuteForm(className);
    EXPECT_EQ(caption, Window(className).Caption());
    EXPECT_EQ(caption.front(), u' ');
    EXPECT_EQ(caption.back(), u':');
  }
}

}  // namespace
