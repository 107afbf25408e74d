#include "app/core/books/Form8.h"

#include <gtest/gtest.h>

#include <fstream>

#include "app/core/books/BookChecks.h"
#include "app/core/books/BookForms.h"
#include "app/core/books/Form11.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Unicode.h"
#include "testing/BookWindowFixture.h"
#include "testing/TempDir.h"

namespace {

using testing_support::BookWindowFixture;
using testing_support::FormHarness;
using testing_support::TempDir;

using Strings = std::vector<std::u16string>;

class Form8Test : public ::testing::Test {
protected:
  Form8Test() {
    fixture.folder.Seed(u"K_torzs", {{{u"KAT", u"Regény"}}, {{u"KAT", u"Vers"}}});
    fixture.folder.Seed(u"K_data", {{{u"CIM", u"Alma"}, {u"BAR", 1}, {u"AR", 2}, {u"ERT", 3}},
                                    {{u"CIM", u"Kert"}, {u"BAR", 1}, {u"AR", 2}, {u"ERT", 3}, {u"MEDIA", u"CD lemez"}}});
    fixture.folder.Seed(u"K_All", {{{u"CIM", u"Kert"}, {u"FNEV", u"k1.pdf"}}, {{u"CIM", u"Kert"}, {u"FNEV", u"k2.pdf"}},
                                   {{u"CIM", u"Alma"}, {u"FNEV", u"a1.pdf"}}});
    fixture.folder.Seed(u"Szamla_Tet_Ktars", {{{u"TETSZ", 1}, {u"TKONYV", u"Kert"}}, {{u"TETSZ", 2}, {u"TKONYV", u"Alma"}}});
    fixture.OpenModule();
    RegisterBookForms();
    Application->CreateForms({u"TForm8", u"TForm11"});
    Books().First();
    Form8->Show();
  }
  ~Form8Test() override {
    Application->DestroyForms();
    Application->ClearFormClasses();
    fixture.CloseModule();
  }

  TQdbTable& Books() { return fixture.Module().tbl_K_data; }
  TForm8& Window() { return *Form8; }
  void ClearValue() {
    Books().Edit();
    Books().FieldByName(u"ERT")->Clear();
  }

  BookWindowFixture fixture;
};

TEST_F(Form8Test, ShowingCountsBooksAndFiles) {
  EXPECT_EQ(Window().Caption(), u" Könyv adatok módosítása:");
  EXPECT_EQ(Window().Label2.Caption(), u"2");
  EXPECT_EQ(Window().Label26.Caption(), u"1");
  EXPECT_EQ(Window().book.DBEdit2.Text(), u"Alma");
  EXPECT_TRUE(Window().book.DBEdit2.ReadOnly());
  EXPECT_EQ(Window().v_hiba, 0);
}

// Each check stops the post under "Módosítási hiba:", the change stays pending, and a
// corrected record posts.
TEST_F(Form8Test, ChecksBeforeAPostKeepTheChanges) {
  struct Case {
    const char16_t* field;
    Variant value;
    const char16_t* message;
  };
  const Case cases[] = {
      {u"ISBN", Variant(u"0-306-40615-3"), kIsbnMessage.data()},
      {u"BAR", Variant(), u"A Besz.-i Ár, az Ár, és az Érték megadása kötelező !!!"},
      {u"ALLAPOT", Variant(12), u"A könyv állapota csak 0 - 9 közé eső érték lehet !!!"},
      {u"TARDAT", Variant(u"2026.3.5"), u"Hibás a tárolás dátuma (Helyes formátum: ÉÉÉÉ.HH.NN) !!!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.message));
    Books().Edit();
    Books().FieldByName(u"MEGJ")->SetAsString(u"változott");
    Books().FieldByName(c.field)->AssignValue(c.value);
    fixture.harness.AnswerMessage(IDOK);
    // The post is stopped silently (the framework shows nothing for the abort).
    EXPECT_THROW(Window().book.DBNavigator1.BtnClick(nbPost), EAbort);
    EXPECT_EQ(fixture.harness.Messages().back().text, c.message);
    EXPECT_EQ(fixture.harness.Messages().back().caption, u"Módosítási hiba:");
    EXPECT_EQ(Books().State(), dsEdit);
    EXPECT_EQ(Books().FieldByName(u"MEGJ")->AsString(), u"változott");
    EXPECT_EQ(Window().v_hiba, 0);
    Books().Cancel();
  }
  Books().Edit();
  Books().FieldByName(u"MEGJ")->SetAsString(u"javítva");
  Window().book.DBNavigator1.BtnClick(nbPost);
  EXPECT_EQ(Books().State(), dsBrowse);
  EXPECT_EQ(Books().FieldByName(u"MEGJ")->AsString(), u"javítva");
}

// Selecting the whole price and typing a new one stores the new one: the first keystroke
// starts edit state and still replaces the selection. A character a price cannot hold is
// refused naming the field.
TEST_F(Form8Test, TypingOverTheSelectedPriceStoresTheTypedValue) {
  Books().Edit();
  Books().FieldByName(u"AR")->SetAsInteger(3490);
  Books().Post();
  FormHarness::Focus(Window(), u"DBEdit12");
  FormHarness::SelectAll(Window());
  fixture.harness.AnswerMessage(IDOK);
  FormHarness::Type(Window(), u"DBEdit12", u"39,90");
  Window().book.DBNavigator1.BtnClick(nbPost);
  EXPECT_EQ(Books().FieldByName(u"AR")->AsInteger(), 3990);
  ASSERT_EQ(fixture.harness.Messages().size(), 1u);
  EXPECT_EQ(fixture.harness.Messages()[0].text, u"Ár: csak egész szám írható be !");
}

// A failed check before a move that posts nothing leaves no flag behind: the next post of
// a book, wherever it comes from, goes through.
TEST_F(Form8Test, AFailedCheckBeforeAMoveDoesNotCancelTheNextPost) {
  Books().Edit();
  Books().FieldByName(u"ERT")->Clear();
  Books().Post();
  fixture.harness.AnswerMessage(IDOK);
  Window().book.DBNavigator1.BtnClick(nbNext);
  EXPECT_EQ(fixture.harness.Messages().back().text, u"A Besz.-i Ár, az Ár, és az Érték megadása kötelező !!!");
  EXPECT_EQ(Books().FieldByName(u"CIM")->AsString(), u"Kert");
  EXPECT_EQ(Window().v_hiba, 0);
  Books().Edit();
  Books().FieldByName(u"MEGJ")->SetAsString(u"máshonnan");
  Books().Post();
  EXPECT_EQ(Books().FieldByName(u"MEGJ")->AsString(), u"máshonnan");
  EXPECT_EQ(Window().Label26.Caption(), u"2");
}

// Closing with a pending change asks whether to store it: Yes posts a change that passes the
// checks (a failing one keeps the window open), No drops it, Cancel keeps the window open.
TEST_F(Form8Test, ClosingWithAPendingChangeAsksWhetherToStoreIt) {
  ClearValue();
  fixture.harness.AnswerMessage(IDYES);
  fixture.harness.AnswerMessage(IDOK);
  bool canClose = true;
  Window().FormCloseQuery(&Window(), canClose);
  EXPECT_EQ(fixture.harness.Messages()[0].text, u"A könyv adatai megváltoztak.\nTárolja a változásokat ?");
  EXPECT_EQ(fixture.harness.Messages()[0].flags, MB_YESNOCANCEL | MB_ICONQUESTION);
  EXPECT_FALSE(canClose);
  EXPECT_EQ(Books().State(), dsEdit);
  EXPECT_EQ(Window().v_hiba, 0);
  Books().FieldByName(u"ERT")->SetAsInteger(9);
  fixture.harness.AnswerMessage(IDCANCEL);
  canClose = true;
  Window().FormCloseQuery(&Window(), canClose);
  EXPECT_FALSE(canClose);
  EXPECT_EQ(Books().State(), dsEdit);
  fixture.harness.AnswerMessage(IDYES);
  canClose = true;
  Window().FormCloseQuery(&Window(), canClose);
  EXPECT_TRUE(canClose);
  EXPECT_EQ(Books().State(), dsBrowse);
  EXPECT_EQ(Books().FieldByName(u"ERT")->AsInteger(), 9);

  // A stray keystroke is dropped by No.
  FormHarness::Type(Window(), u"DBEdit10", u"x");
  fixture.harness.AnswerMessage(IDNO);
  canClose = true;
  Window().FormCloseQuery(&Window(), canClose);
  EXPECT_TRUE(canClose);
  EXPECT_EQ(Books().State(), dsBrowse);
  EXPECT_EQ(Books().FieldByName(u"MEGJ")->AsString(), u"");
  // Nothing pending: no question.
  const size_t shown = fixture.harness.Messages().size();
  Window().FormCloseQuery(&Window(), canClose);
  EXPECT_EQ(fixture.harness.Messages().size(), shown);
}

// Files chosen in the window join K_All at once and set the book's media; the DjVu file is
// typed as in the entry window.
TEST_F(Form8Test, FilesAreLinkedAtOnceAndSetTheMedia) {
  TempDir dir;
  Books().Last();  // "Kert", media "CD lemez"
  Strings paths;
  for (const char* name : {"z.djvu", "y.pdf"}) {
    std::ofstream(dir.file(name)) << "abc";
    paths.push_back(Utf8ToUtf16(dir.file(name)));
  }
  fixture.harness.AnswerDialog([&](TCommonDialog& d) {
    static_cast<TOpenDialog&>(d).Files() = paths;
    return true;
  });
  // The book's own media is replaced only when the user agrees.
  fixture.harness.AnswerMessage(IDYES);
  FormHarness::Click(Window(), u"BitBtn2");
  EXPECT_EQ(fixture.harness.Messages().back().caption, u"Felülírás:");
  EXPECT_EQ(Window().Label26.Caption(), u"4");
  EXPECT_EQ(Books().State(), dsEdit);
  EXPECT_EQ(Books().FieldByName(u"MEDIA")->AsString(), u"Fix (pl. HDD)");
  TQdbTable& files = fixture.Module().tbl_K_All;
  ASSERT_TRUE(files.Locate(u"FNEV", Variant(u"z.djvu"), {}));
  EXPECT_EQ(files.FieldByName(u"FTIP")->AsString(), u"Djvu Dokumentum");
  EXPECT_EQ(files.FieldByName(u"CIM")->AsString(), u"Kert");

  FormHarness::ClickMenuItem(Window(), u"Indt1", u"DBGrid1");
  EXPECT_EQ(files.FieldByName(u"IND")->AsString(), u"X");
  FormHarness::ClickMenuItem(Window(), u"llomnytrlse1", u"DBGrid1");
  EXPECT_EQ(Window().Label26.Caption(), u"3");
}

TEST_F(Form8Test, FileMenuOfABookWithoutFiles) {
  fixture.Module().tbl_K_All.First();
  FormHarness::ClickMenuItem(Window(), u"llomnytrlse1", u"DBGrid1");  // "a1.pdf" goes
  for (const char16_t* item : {u"llomnytrlse1", u"Indt1", u"Indtvisszavons1"}) {
    fixture.harness.AnswerMessage(IDOK);
    FormHarness::ClickMenuItem(Window(), item, u"DBGrid1");
  }
  ASSERT_EQ(fixture.harness.Messages().size(), 3u);
  EXPECT_EQ(fixture.harness.Messages()[0].text, u"Nincs a könyvhöz társítva állomány !!!");
  EXPECT_EQ(fixture.harness.Messages()[0].caption, u"Állományok törlése:");
  EXPECT_EQ(fixture.harness.Messages()[1].caption, u"Indító lelölés:");
  EXPECT_EQ(fixture.harness.Messages()[2].caption, u"Indító lelölés:");
}

TEST_F(Form8Test, TheCategoryListObeysTheFilterOfItsTable) {
  TQdbTable& categories = fixture.Module().tbl_K_torzs;
  EXPECT_EQ(Window().book.DBLookupComboBox2.ListItems(), (Strings{u"Regény", u"Vers"}));
  categories.SetFilter(u"KAT = 'Vers'");
  categories.SetFiltered(true);
  EXPECT_EQ(Window().book.DBLookupComboBox2.ListItems(), (Strings{u"Vers"}));
}

// The title dialog: an empty title and a taken one (the book's own too) change nothing.
TEST_F(Form8Test, TitleChangeRefusesEmptyAndTakenTitles) {
  struct Case {
    const char16_t* title;
    const char16_t* message;
  };
  const Case cases[] = {{u"  ", u"Könyv címének megadása kötelező !!!"},
                        {u"Kert", u"Már szerepel ilyen című könyv az adatbázisban !!!"},
                        {u"alma", u"Már szerepel ilyen című könyv az adatbázisban !!!"}};
  Form11->Show();
  EXPECT_EQ(Form11->Edit1.Text(), u"Alma");
  for (const Case& c : cases) {
    Form11->Edit1.SetText(c.title);
    fixture.harness.AnswerMessage(IDOK);
    FormHarness::Click(*Form11, u"BitBtn2");
    EXPECT_EQ(fixture.harness.Messages().back().text, c.message);
    EXPECT_EQ(fixture.harness.Messages().back().caption, u"Módosítási hiba:");
    EXPECT_EQ(Books().FieldByName(u"CIM")->AsString(), u"Alma");
  }
  FormHarness::Click(*Form11, u"BitBtn3");
  EXPECT_EQ(Form11->Edit1.Text(), u"Alma");
  EXPECT_EQ(BookWindowFixture::Column(Books(), u"CIM"), (Strings{u"Alma", u"Kert"}));
}

// A new title renames the book, its files and its invoice links together, whatever filter
// the invoice-link table of the data module has.
TEST_F(Form8Test, TitleChangeRenamesFilesAndInvoiceLinks) {
  TQdbTable& links = fixture.Module().tbl_SZLA_Tet_Ktars;
  links.SetFilter(u"TETSZ = 2");
  links.SetFiltered(true);
  Books().Last();
  Form11->Show();
  Form11->Edit1.SetText(u"Kertek");
  FormHarness::Click(*Form11, u"BitBtn2");
  EXPECT_TRUE(fixture.harness.Messages().empty());
  EXPECT_EQ(Form11->SavedTitle(), u"Kertek");
  EXPECT_EQ(Books().FieldByName(u"CIM")->AsString(), u"Kertek");
  EXPECT_EQ(BookWindowFixture::Column(fixture.Module().tbl_K_All, u"FNEV"), (Strings{u"k1.pdf", u"k2.pdf"}));
  links.SetFiltered(false);
  EXPECT_EQ(BookWindowFixture::Column(links, u"TKONYV"), (Strings{u"Kertek", u"Alma"}));
}

}  // namespace

namespace {

// A lookup that fails does not tell whether the title is free: nothing is renamed.
TEST_F(Form8Test, AFailedTitleLookupRenamesNothing) {
  Form11->Show();
  Form11->Edit1.SetText(u"Új cím");
  Books().Close();
  fixture.harness.AnswerMessage(IDOK);
  FormHarness::Click(*Form11, u"BitBtn2");
  ASSERT_EQ(fixture.harness.Messages().size(), 1u);
  EXPECT_EQ(fixture.harness.Messages()[0].text,
            u"Hiba történt !!!\nHiba történt az adatbázis használata közben.\ntbl_K_data: Cannot perform this operation on a closed dataset");
  EXPECT_EQ(fixture.harness.Messages()[0].caption, u"Könyv adat módosítás:");
  Books().Open();
  EXPECT_EQ(BookWindowFixture::Column(Books(), u"CIM"), (Strings{u"Alma", u"Kert"}));
  EXPECT_EQ(Form11->SavedTitle(), u"Alma");
}

}  // namespace
