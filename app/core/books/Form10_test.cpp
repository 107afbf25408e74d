/*
 * Drives the book entry window through its controls and checks the result in the tables. The
 * fixture seeds the master lists and one book, "Kert"; FillBook enters a valid book and StageFiles
 * puts files into K_All_tmp, after which a click on BitBtn1 stores both or neither. The failure
 * tests break one step at a time and check that the book count, the staged files and the inputs
 * are unchanged. Dialog and message answers are queued before the click that raises them.
 */
#include "app/core/books/Form10.h"

#include <gtest/gtest.h>

#include <fstream>

#include "app/core/books/BookChecks.h"
#include "platform/imaging/Bitmap.h"
#include "platform/rtl/Unicode.h"
#include "testing/BookWindowFixture.h"
#include "testing/CatalogueWindowDoubles.h"
#include "testing/PictureFiles.h"
#include "testing/TempDir.h"

namespace {

using testing_support::BookWindowFixture;
using testing_support::CatalogueWindowDoubles;
using testing_support::FormHarness;
using testing_support::TempDir;

using Strings = std::vector<std::u16string>;

class Form10Test : public ::testing::Test {
protected:
  Form10Test() {
    // Two types are seeded so that choosing index 1 gives "Vers" and shows that the choice, not
    // merely the first row, is stored.
    fixture.folder.Seed(u"T_torzs", {{{u"TIP", u"Regény"}}, {{u"TIP", u"Vers"}}});
    fixture.folder.Seed(u"K_torzs", {{{u"KAT", u"Szépirodalom"}}});
    fixture.folder.Seed(u"SZ_torzs", {{{u"SZERZ", u"Író Ödön"}}});
    fixture.folder.Seed(u"KA_torzs", {{{u"KIADO", u"Móra"}}});
    fixture.folder.Seed(u"K_data", {{{u"CIM", u"Kert"}, {u"BAR", 1}, {u"AR", 1}, {u"ERT", 1}}});
    fixture.OpenModule();
    // Set before the form is shown: showing switches the table to CIM, and the closing test
    // expects SZERZ back.
    Module().tbl_K_data.SetIndexName(u"SZERZ");
    form = std::make_unique<TForm10>();
    form->Show();
  }
  ~Form10Test() override {
    // The form works on the module's tables, so it is destroyed before they are closed.
    form.reset();
    fixture.CloseModule();
  }

  TDataModule1& Module() { return fixture.Module(); }
  // Fills the inputs of a valid book.
  void FillBook(std::u16string_view title) {
    // The indexes are zero-based positions in the lists seeded above.
    form->DBLookupComboBox1.Choose(1);
    form->DBLookupComboBox2.Choose(0);
    form->DBLookupComboBox3.Choose(0);
    form->DBLookupComboBox4.Choose(0);
    FormHarness::Type(*form, u"Edit3", u"kert");
    FormHarness::Type(*form, u"Edit4", title);
    form->MaskEdit1.SetText(u"2");
    form->MaskEdit2.SetText(u"1998");
    // A valid ten-digit ISBN: with weights 10 down to 1 the digits sum to 27 + 42 + 24 + 24 + 3 +
    // 10 + 2 = 132, which is 12 times 11.
    form->Edit6.SetText(u"0-306-40615-2");
    form->MaskEdit7.SetText(u"1500");
    form->MaskEdit4.SetText(u"2000");
    // A price of 0 is accepted; only a missing one is refused.
    form->MaskEdit8.SetText(u"0");
    form->ComboBox1.SetText(u"7");
    form->Memo1.SetText(u"Első sor\r\nmásodik sor");
    form->MaskEdit6.SetText(u"2026.03.05");
    form->Edit9.SetText(u"Olvasó Olga");
  }
  void StageFiles(const Strings& paths) {
    // The expectations run at each opening of the dialog, so a second call also proves that the
    // previous selection was cleared. The paths are captured by value because the lambda runs at
    // the click below.
    fixture.harness.AnswerDialog([paths](TCommonDialog& dialog) {
      auto& open = static_cast<TOpenDialog&>(dialog);
      EXPECT_EQ(open.FilterIndex(), 16);
      EXPECT_TRUE(open.Files().empty());
      open.Files() = paths;
      return true;
    });
    FormHarness::Click(*form, u"BitBtn3");
  }
  std::u16string File(const std::string& name, size_t size = 3) {
    // Writes the given number of bytes, so a test can recognise a file by its size. The temporary
    // stream closes at the end of the statement, and the file is complete before it is staged.
    std::ofstream(dir.file(name), std::ios::binary) << std::string(size, 'x');
    return Utf8ToUtf16(dir.file(name));
  }

  BookWindowFixture fixture;
  TempDir dir;
  std::unique_ptr<TForm10> form;
};

TEST_F(Form10Test, WindowTextsAndShowing) {
  EXPECT_EQ(form->Caption(), u" Könyv adatok felvétele:");
  EXPECT_EQ(form->BitBtn1.Caption(), u"Tárol");
  EXPECT_EQ(form->DBLookupComboBox1.ListItems(), (Strings{u"Regény", u"Vers"}));
  // An empty date still shows the dots of its mask, so a blank field is not an empty string.
  EXPECT_EQ(form->MaskEdit6.Text(), u"    .  .  ");
  EXPECT_EQ(form->MaskEdit8.Text(), u"0      ");
  EXPECT_EQ(form->Label20.Caption(), u"1");
  // The fixture had set SZERZ; showing the form changed the order to CIM.
  EXPECT_EQ(Module().tbl_K_data.IndexName(), u"CIM");
  EXPECT_EQ(form->OpenDialog1.Options() & ofAllowMultiSelect, ofAllowMultiSelect);
}

// A whole book: lists, photo, three files at once with one starter, then "Tárol".
TEST_F(Form10Test, StoringABookWithPhotoAndFiles) {
  FillBook(u"Új könyv");
  // Twice the size expected in the table: 210 by 140 is stored as 105 by 70, with the proportions
  // kept.
  testing_support::WriteJpegFile(dir.file("cover.jpg"), 210, 140);
  fixture.harness.AnswerDialog([&](TCommonDialog& d) {
    static_cast<TOpenDialog&>(d).SetFileName(Utf8ToUtf16(dir.file("cover.jpg")));
    return true;
  });
  FormHarness::ClickMenuItem(*form, u"Betltsfjlbl1", u"DBImage1");
  // Staged out of name order and with different sizes, so the checks below can tell sorting from
  // staging order and see that each size stays with its file. The capitals in "DJVU" test that the
  // type is found whatever the case, and "xyz" has no known type.
  StageFiles({File("b.pdf", 10), File("a.DJVU", 20), File("c.xyz", 30)});
  EXPECT_EQ(form->Label25.Caption(), u"3");
  EXPECT_EQ(form->Edit1.Text(), u"Fix (pl. HDD)");
  Module().tbl_K_All_tmp.First();  // "a.DJVU" in the FNEV order
  // Marks the row the cursor is on, which is why the table was moved to its first row.
  FormHarness::ClickMenuItem(*form, u"Indt1", u"DBGrid1");

  FormHarness::Click(*form, u"BitBtn1");
  EXPECT_TRUE(fixture.harness.Messages().empty());
  TQdbTable& books = Module().tbl_K_data;
  // The key is a title because the form keeps the table in CIM order. It must be found before the
  // reads below, since they take their values from the current record.
  ASSERT_TRUE(books.FindKey({Variant(u"Új könyv")}));
  EXPECT_EQ(books.FieldByName(u"TIP")->AsString(), u"Vers");
  EXPECT_EQ(books.FieldByName(u"KAT")->AsString(), u"Szépirodalom");
  EXPECT_EQ(books.FieldByName(u"SZERZ")->AsString(), u"Író Ödön");
  EXPECT_EQ(books.FieldByName(u"KIADO")->AsString(), u"Móra");
  EXPECT_EQ(books.FieldByName(u"KSZO")->AsString(), u"kert");
  EXPECT_EQ(books.FieldByName(u"KIADAS")->AsInteger(), 2);
  EXPECT_EQ(books.FieldByName(u"KEV")->AsInteger(), 1998);
  // The volume number was left blank and is stored as null, while the 0 typed for ERT is stored as
  // 0.
  EXPECT_TRUE(books.FieldByName(u"KOTSZ")->IsNull());
  EXPECT_EQ(books.FieldByName(u"ERT")->AsInteger(), 0);
  EXPECT_EQ(books.FieldByName(u"ALLAPOT")->AsInteger(), 7);
  EXPECT_EQ(books.FieldByName(u"LEIR")->AsString(), u"Első sor\r\nmásodik sor");
  EXPECT_EQ(books.FieldByName(u"TARDAT")->AsString(), u"2026.03.05");
  EXPECT_EQ(books.FieldByName(u"MEDIA")->AsString(), u"Fix (pl. HDD)");
  // The photo was loaded from a JPEG file but is read back from the table as a bitmap, whose size
  // shows the scaling.
  const std::string photo = ReadPictureBytes(*books.FieldByName(u"FOTO"));
  TBitmap stored;
  stored.LoadFromBytes(std::span(reinterpret_cast<const std::uint8_t*>(photo.data()), photo.size()));
  EXPECT_EQ(stored.Width(), 105);
  EXPECT_EQ(stored.Height(), 70);

  TQdbTable& files = Module().tbl_K_All;
  // Listed by file name, not in the order of staging; the three lists below follow the same row
  // order.
  EXPECT_EQ(BookWindowFixture::Column(files, u"FNEV"), (Strings{u"a.DJVU", u"b.pdf", u"c.xyz"}));
  EXPECT_EQ(BookWindowFixture::Column(files, u"FTIP"), (Strings{u"Djvu Dokumentum", u"Adobe Acrobat", u"Ismeretlen"}));
  EXPECT_EQ(BookWindowFixture::Column(files, u"IND"), (Strings{u"X", u"", u""}));
  EXPECT_EQ(BookWindowFixture::Column(files, u"FSIZE"), (Strings{u"20", u"10", u"30"}));
  EXPECT_EQ(Module().tbl_K_All_tmp.RecordCount(), 0);
  // The seeded book and the new one.
  EXPECT_EQ(form->Label20.Caption(), u"2");
  EXPECT_EQ(form->Label25.Caption(), u"0");
  // Inputs reset for the next book.
  EXPECT_EQ(form->Edit4.Text(), u"");
  EXPECT_EQ(form->DBLookupComboBox1.Text(), u"");
  // Prices go back to their preset 0, not to blank, so the next book passes the price check
  // without typing.
  EXPECT_EQ(form->MaskEdit7.Text(), u"0      ");
  EXPECT_TRUE(form->DBImage1.Picture().Empty());
}

// Prices typed key by key: focusing selects the preset price, typing replaces it, a character
// a price cannot take is refused naming the field. A 13-digit ISBN with its check digit is
// taken.
TEST_F(Form10Test, TypedPricesAndAThirteenDigitIsbnAreStoredAsTyped) {
  FillBook(u"Gépelt");
  // The check digit is right: with weights 1 and 3 in turn the first twelve digits give 125, and
  // the final 5 makes 130, a multiple of ten.
  form->Edit6.SetText(u"9789631234565");
  fixture.harness.AnswerMessage(IDOK);
  // The comma is refused with a message, the digits around it are kept, and 39 replaces the 2000
  // set by FillBook.
  FormHarness::Type(*form, u"MaskEdit4", u"3,9");
  FormHarness::Type(*form, u"MaskEdit7", u"3490");
  FormHarness::Click(*form, u"BitBtn1");
  // Exactly one message means that the comma was the only thing refused and the store itself
  // raised none.
  ASSERT_EQ(fixture.harness.Messages().size(), 1u);
  EXPECT_EQ(fixture.harness.Messages()[0].text, u"Ár: csak számjegy írható be !");
  TQdbTable& books = Module().tbl_K_data;
  ASSERT_TRUE(books.FindKey({Variant(u"Gépelt")}));
  EXPECT_EQ(books.FieldByName(u"AR")->AsInteger(), 39);
  EXPECT_EQ(books.FieldByName(u"BAR")->AsInteger(), 3490);
  EXPECT_EQ(books.FieldByName(u"ISBN")->AsString(), u"9789631234565");
}

// Files fill an empty "Média" from their drive; a media the user typed is replaced only when
// they agree.
TEST_F(Form10Test, ATypedMediaIsReplacedOnlyWhenTheUserAgrees) {
  // The typed text is what makes the window ask; an empty field would be filled without a
  // question.
  FormHarness::Type(*form, u"Edit1", u"Polc 3");
  fixture.harness.AnswerMessage(IDNO);
  StageFiles({File("a.pdf")});
  EXPECT_EQ(form->Edit1.Text(), u"Polc 3");
  fixture.harness.AnswerMessage(IDYES);
  StageFiles({File("b.pdf")});
  EXPECT_EQ(form->Edit1.Text(), u"Fix (pl. HDD)");
  EXPECT_EQ(fixture.harness.Messages().size(), 2u);
  EXPECT_EQ(fixture.harness.Messages()[0].caption, u"Felülírás:");
  // The answer decides only about the media text: the file staged under No is there as well.
  EXPECT_EQ(Module().tbl_K_All_tmp.RecordCount(), 2);
}

// Every check: its message under "Tárolási hiba:", nothing written, inputs kept.
TEST_F(Form10Test, FailedChecksWriteNothing) {
  // One way to spoil a valid book and the message it must raise.
  struct Case {
    std::function<void(TForm10&)> change;
    const char16_t* message;
  };
  // Each change breaks a single input, so the message can come from one check only. In the ISBN
  // the final x would count as 10, giving 140, not a multiple of 11. An unfinished date and a
  // complete but impossible one get different texts, and "KERT" collides with the seeded "Kert"
  // because titles are compared without regard to case.
  const Case cases[] = {
      {[](TForm10& f) { f.Edit4.SetText(u"   "); }, u"A könyv címének megadása kötelező !!!"},
      {[](TForm10& f) { f.Edit6.SetText(u"0-306-40615-x"); }, kIsbnMessage.data()},
      {[](TForm10& f) { f.MaskEdit8.SetText(u""); }, u"A Besz.-i Ár, az Ár, és az Érték megadása kötelező !!!"},
      {[](TForm10& f) { f.ComboBox1.SetText(u"x"); }, u"A könyv állapota csak 0 - 9 közé eső érték lehet !!!"},
      {[](TForm10& f) { f.MaskEdit6.SetText(u"2026.03."); }, u"Hibás a tárolás dátuma !!!"},
      {[](TForm10& f) { f.MaskEdit6.SetText(u"2026.13.45"); }, u"Hibás a tárolás dátuma !!!\nNincs ilyen nap: 2026.13.45"},
      {[](TForm10& f) { f.MaskEdit2.SetText(u"19 8"); }, u"Hibás számérték: Kiad. éve !!!"},
      {[](TForm10& f) { f.Edit4.SetText(u"KERT"); }, u"Már szerepel ilyen című könyv az adatbázisban !!!"},
  };
  // Staged once for the whole loop, so each case also shows that the earlier failures left the
  // file alone.
  StageFiles({File("a.pdf")});
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.message));
    FillBook(u"Új");
    c.change(*form);
    // Read after the change, because two of the cases alter the title itself.
    const std::u16string title = form->Edit4.Text();
    fixture.harness.AnswerMessage(IDOK);
    FormHarness::Click(*form, u"BitBtn1");
    ASSERT_FALSE(fixture.harness.Messages().empty());
    // Messages pile up over the loop, so the latest one belongs to this case.
    EXPECT_EQ(fixture.harness.Messages().back().text, c.message);
    EXPECT_EQ(fixture.harness.Messages().back().caption, u"Tárolási hiba:");
    EXPECT_EQ(Module().tbl_K_data.RecordCount(), 1);
    EXPECT_EQ(Module().tbl_K_All_tmp.RecordCount(), 1);
    EXPECT_EQ(form->Edit4.Text(), title);
    // Shows the form again before the next case; the staged file survives this, as the count above
    // is checked on every pass.
    form->FormShow(form.get());
  }
}

// A store that fails after the book was posted takes the book back; inputs and staged files
// stay for another try, which then goes through.
TEST_F(Form10Test, AFailedStoreKeepsInputsAndStagedFiles) {
  FillBook(u"Új");
  StageFiles({File("a.pdf"), File("b.pdf")});
  // With K_All closed the book itself can be posted, but its files cannot be written, so the
  // failure comes in the middle of the transaction.
  Module().tbl_K_All.Close();
  fixture.harness.AnswerMessage(IDOK);
  FormHarness::Click(*form, u"BitBtn1");
  ASSERT_EQ(fixture.harness.Messages().size(), 1u);
  EXPECT_EQ(Module().tbl_K_data.RecordCount(), 1);
  // The table must not be left in insert or edit state, or the next try would start on a
  // half-finished record.
  EXPECT_EQ(Module().tbl_K_data.State(), dsBrowse);
  EXPECT_EQ(Module().tbl_K_All_tmp.RecordCount(), 2);
  EXPECT_EQ(form->Edit4.Text(), u"Új");

  Module().tbl_K_All.Open();
  // Nothing is typed or staged again: the second try works from what the first one kept.
  FormHarness::Click(*form, u"BitBtn1");
  // Still the one message from the first try, so this store raised none.
  EXPECT_EQ(fixture.harness.Messages().size(), 1u);
  EXPECT_EQ(Module().tbl_K_data.RecordCount(), 2);
  EXPECT_EQ(BookWindowFixture::Column(Module().tbl_K_All, u"CIM"), (Strings{u"Új", u"Új"}));
}

// The title is taken between the check and the post (another writer): the unique title
// index refuses the book, the error box says so, nothing stays and the inputs are kept.
TEST_F(Form10Test, AKeyViolationShowsTheErrorBoxAndKeepsTheInputs) {
  FillBook(u"Új");
  StageFiles({File("a.pdf")});
  TQdbTable& books = Module().tbl_K_data;
  const auto beforePost = books.BeforePost;
  // Runs after the title check has passed and just before the record is written, which is the only
  // moment when the index rather than the check can refuse the title. The original handler is
  // still called at the end.
  books.BeforePost = [&](TDataSet* dataSet) {
    TQdbTable other(nullptr);
    other.SetDatabaseName(u"QdbDatabase1");
    other.SetTableName(u"K_data");
    other.Open();
    // Values are given by position; CIM is the fourth field, so three empty ones precede it.
    other.AppendRecord({Variant(), Variant(), Variant(), Variant(u"Új")});
    other.Close();
    if (beforePost) beforePost(dataSet);
  };
  fixture.harness.AnswerMessage(IDOK);
  FormHarness::Click(*form, u"BitBtn1");
  // The replacement refers to local variables of this test, so the original handler is put back
  // before they go out of scope.
  books.BeforePost = beforePost;
  ASSERT_EQ(fixture.harness.Messages().size(), 1u);
  // Only "Kert" is left: the row added inside the hook is gone as well.
  EXPECT_EQ(books.RecordCount(), 1);
  EXPECT_EQ(Module().tbl_K_All_tmp.RecordCount(), 1);
  EXPECT_EQ(form->Edit4.Text(), u"Új");
}

// A lookup that fails does not tell whether the title is taken: the store stops there.
TEST_F(Form10Test, AFailedTitleLookupStoresNothing) {
  FillBook(u"Új");
  // A closed table makes the lookup raise an error instead of answering yes or no.
  Module().tbl_K_data.Close();
  fixture.harness.AnswerMessage(IDOK);
  FormHarness::Click(*form, u"BitBtn1");
  // A single message shows that the store did not go on to report a second failure.
  ASSERT_EQ(fixture.harness.Messages().size(), 1u);
  EXPECT_EQ(fixture.harness.Messages()[0].text,
            u"Hiba történt !!!\nHiba történt az adatbázis használata közben.\ntbl_K_data: Cannot perform this operation on a closed dataset");
  EXPECT_EQ(fixture.harness.Messages()[0].caption, u"Könyv adatok felvétele:");
  // Opened again so that the records can be counted.
  Module().tbl_K_data.Open();
  EXPECT_EQ(Module().tbl_K_data.RecordCount(), 1);
  EXPECT_EQ(form->Edit4.Text(), u"Új");
}

TEST_F(Form10Test, GridMenuOnAnEmptyAndAFilledStaging) {
  // With nothing staged, each menu item must answer with a message instead of touching a row;
  // deleting and marking differ in the caption.
  for (const char16_t* item : {u"rls2", u"Indt1", u"Indtvisszavons1"}) {
    fixture.harness.AnswerMessage(IDOK);
    FormHarness::ClickMenuItem(*form, item, u"DBGrid1");
  }
  ASSERT_EQ(fixture.harness.Messages().size(), 3u);
  EXPECT_EQ(fixture.harness.Messages()[0].text, u"Nincsenek a könyvhöz társított állományok !!!");
  EXPECT_EQ(fixture.harness.Messages()[0].caption, u"Törlési hiba:");
  EXPECT_EQ(fixture.harness.Messages()[1].caption, u"Jelölési hiba:");
  EXPECT_EQ(fixture.harness.Messages()[2].caption, u"Jelölési hiba:");

  StageFiles({File("a.pdf"), File("b.pdf")});
  // Marking, unmarking and deleting act on the current row; two files are staged so that one
  // remains after the deletion.
  FormHarness::ClickMenuItem(*form, u"Indt1", u"DBGrid1");
  EXPECT_EQ(Module().tbl_K_All_tmp.FieldByName(u"IND")->AsString(), u"X");
  FormHarness::ClickMenuItem(*form, u"Indtvisszavons1", u"DBGrid1");
  EXPECT_EQ(Module().tbl_K_All_tmp.FieldByName(u"IND")->AsString(), u"");
  FormHarness::ClickMenuItem(*form, u"rls2", u"DBGrid1");
  EXPECT_EQ(form->Label25.Caption(), u"1");
}

// Closing after staging discards the files and gives the book table its order back.
TEST_F(Form10Test, ClosingDiscardsStagedFilesAndRestoresTheOrder) {
  StageFiles({File("a.pdf")});
  // The handler is called directly, without closing the window, and takes the action by reference,
  // so it needs a variable.
  TCloseAction action = caHide;
  form->FormClose(form.get(), action);
  EXPECT_EQ(Module().tbl_K_All_tmp.RecordCount(), 0);
  // The staging table is emptied but stays open.
  EXPECT_TRUE(Module().tbl_K_All_tmp.Active());
  EXPECT_EQ(Module().tbl_K_data.IndexName(), u"SZERZ");
  // Discarding must not let a staged file reach the permanent table.
  EXPECT_EQ(Module().tbl_K_All.RecordCount(), 0);
}

TEST_F(Form10Test, MasterDataButtonsShowTheirWindows) {
  CatalogueWindowDoubles doubles({u"TForm4", u"TForm5", u"TForm9", u"TForm7", u"TForm152"});
  // The doubles must exist before the clicks, as each button shows its window. The expected list
  // pairs buttons with windows by position, for example SpeedButton4 with TForm7.
  doubles.Create({u"TForm4", u"TForm5", u"TForm9", u"TForm7", u"TForm152"});
  for (const char16_t* button : {u"SpeedButton1", u"SpeedButton2", u"SpeedButton3", u"SpeedButton4", u"SpeedButton5"})
    FormHarness::Click(*form, button);
  EXPECT_EQ(doubles.shown, (Strings{u"TForm4", u"TForm5", u"TForm9", u"TForm7", u"TForm152"}));
  EXPECT_EQ(form->masters.SpeedButton3.Caption(), u"SZ");
}

}  // namespace
