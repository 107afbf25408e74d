// Data-aware controls on a window, over an in-memory table.
#include "platform/widgets/DBCtrls.h"

#include <gtest/gtest.h>

#include <QFrame>
#include <QImage>

#include "platform/dataset/DataSet.h"
#include "platform/imaging/Bitmap.h"
#include "platform/imaging/JPEGImage.h"
#include "platform/rtl/Unicode.h"
#include "platform/widgets/Buttons.h"
#include "platform/widgets/DBGrids.h"
#include "platform/widgets/Forms.h"
#include "testing/MemDataSet.h"
#include "testing/TempDir.h"
#include "testing/qt/FormHarness.h"

using testing_support::FormHarness;

namespace {

// Gives the picture a bitmap of one colour, as a program draws one.
void SetBitmap(TPicture& picture, int width, int height, TColor colour) {
  TBitmap bitmap(width, height);
  bitmap.Canvas().Brush.Color = colour;
  bitmap.Canvas().FillRect(Rect(0, 0, width, height));
  // Setting the graphic fires the picture's OnChange, so on a bound image this counts as a user's
  // change.
  picture.SetGraphic(&bitmap);
}

// A form with three books and two authors, and the controls bound to them. The data sets and
// sources are declared before the controls, so the controls are destroyed first and detach from
// sources that still exist. The order of the controls also decides where Enter leads.
class TBookForm : public TForm {
public:
  TMemDataSet Books{this, {{u"ID", ftInteger}, {u"CIM", ftWideString, 30}, {u"LEIR", ftWideString, 200},
                           {u"SZERZ", ftWideString, 30}, {u"FOTO", ftVarBytes, 8000}}};
  TMemDataSet Authors{this, {{u"SZERZ", ftWideString, 30}}};
  TDataSource dsr_Books{this};
  TDataSource dsr_Authors{this};
  TDBEdit DBEdit1{*this, u"DBEdit1"};
  TDBMemo DBMemo1{*this, u"DBMemo1"};
  TDBEdit DBEdit2{*this, u"DBEdit2"};
  TDBLookupComboBox DBLookupComboBox1{*this, u"DBLookupComboBox1"};
  TDBLookupComboBox DBLookupComboBox2{*this, u"DBLookupComboBox2"};
  TDBImage DBImage1{*this, u"DBImage1"};
  TDBGrid DBGrid1{*this, u"DBGrid1"};
  TDBNavigator DBNavigator1{*this, u"DBNavigator1"};
  TBitBtn BitBtn1{*this, u"BitBtn1", u"Befejezés"};
  std::vector<std::u16string> log;

  TBookForm() {
    SetClientWidth(600);
    SetClientHeight(400);
    Books.Open();
    // Makes the titles Könyv 1 to Könyv 3 by adding i to the digit 0. The picture is null, so each
    // image starts empty.
    for (int i = 1; i <= 3; ++i)
      Books.AppendRecord({Variant(i), Variant(u"Könyv " + std::u16string(1, char16_t(u'0' + i))), Variant(u"leírás"),
                          Variant(u"Ady Endre"), Variant::Null()});
    // The tests count on starting at Könyv 1, with Bof set.
    Books.First();
    Authors.Open();
    Authors.AppendRecord({Variant(u"Ady Endre")});
    Authors.AppendRecord({Variant(u"Jókai Mór")});
    Authors.First();
    dsr_Books.SetDataSet(&Books);
    dsr_Authors.SetDataSet(&Authors);
    DBEdit1.SetBounds(8, 8, 150, 21);
    DBEdit1.SetDataSource(&dsr_Books);
    DBEdit1.SetDataField(u"CIM");
    DBMemo1.SetBounds(8, 36, 200, 60);
    DBMemo1.SetDataSource(&dsr_Books);
    DBMemo1.SetDataField(u"LEIR");
    DBEdit2.SetBounds(220, 120, 60, 21);
    DBEdit2.SetDataSource(&dsr_Books);
    DBEdit2.SetDataField(u"ID");
    DBLookupComboBox1.SetBounds(8, 100, 150, 21);
    // This box gets a list but no DataSource, so it is the unbound case; the second one is bound
    // to the book's SZERZ.
    DBLookupComboBox1.SetListSource(&dsr_Authors);
    DBLookupComboBox1.SetListField(u"SZERZ");
    DBLookupComboBox1.SetKeyField(u"SZERZ");
    DBLookupComboBox2.SetBounds(8, 126, 150, 21);
    DBLookupComboBox2.SetListSource(&dsr_Authors);
    DBLookupComboBox2.SetListField(u"SZERZ");
    DBLookupComboBox2.SetKeyField(u"SZERZ");
    DBLookupComboBox2.SetDataSource(&dsr_Books);
    DBLookupComboBox2.SetDataField(u"SZERZ");
    DBImage1.SetBounds(220, 8, 105, 105);
    DBImage1.SetDataSource(&dsr_Books);
    DBImage1.SetDataField(u"FOTO");
    DBGrid1.SetBounds(8, 160, 400, 150);
    DBGrid1.SetDataSource(&dsr_Books);
    DBGrid1.AddColumn(u"CIM", u"Cím");
    DBGrid1.AddColumn(u"SZERZ", u"Szerző");
    DBGrid1.AddColumn(u"ID").SetAlignment(TAlignment::taCenter);
    // Logs the title of the data set's current record, which shows that grid and data set agree at
    // the time of the event.
    DBGrid1.OnDblClick = [this](TObject*) { log.push_back(u"DBGrid1DblClick:" + Books.FieldByName(u"CIM")->AsString()); };
    DBNavigator1.SetBounds(8, 320, 240, 25);
    DBNavigator1.SetDataSource(&dsr_Books);
    // Insert, edit and refresh stay hidden. This must come before SetHints, which deals its seven
    // texts out to the seven visible buttons.
    DBNavigator1.SetVisibleButtons(NavButtons({nbFirst, nbPrior, nbNext, nbLast, nbDelete, nbPost, nbCancel}));
    DBNavigator1.SetHints({u"Első rekord|Első rekord !", u"Előző rekord|Előző rekord !",
                           u"Következő rekord|Következő rekord !", u"Utolsó rekord|Utolsó rekord !",
                           u"Rekord törlése|Rekord törlése !", u"Rekord tárolása|Rekord tárolása !",
                           u"Elvetés|Elvetés !"});
    DBNavigator1.BeforeAction = [this](TObject*, TNavigateBtn b) { log.push_back(u"Before:" + Name(b)); };
    DBNavigator1.OnNavClick = [this](TObject*, TNavigateBtn b) { log.push_back(u"Click:" + Name(b)); };
    BitBtn1.SetBounds(420, 8, 90, 25);
  }
  // Gives the button's number as one digit, so nbPost logs as 7; it works because the numbers end
  // at 9.
  static std::u16string Name(TNavigateBtn b) { return std::u16string(1, char16_t(u'0' + b)); }
  // Reads the data set and not the edit, so a test sees what was really written.
  std::u16string Title() { return Books.FieldByName(u"CIM")->AsString(); }
};

class DBCtrlsTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Static, so that the argument count and list stay valid after SetUp returns.
    static int argc = 1;
    static char name[] = "tests";
    static char* argv[] = {name, nullptr};
    Application->Initialize(argc, argv);
  }
  // Declared before the form, so the harness is built before it and outlives it.
  FormHarness harness;
  TBookForm form;
};

TEST_F(DBCtrlsTest, TypingEditsTheRecordAndPostingWritesTheControls) {
  EXPECT_EQ(form.DBEdit1.Text(), u"Könyv 1");
  EXPECT_EQ(form.DBMemo1.Text(), u"leírás");
  EXPECT_EQ(form.Books.State(), dsBrowse);
  FormHarness::Type(form, u"DBEdit1", u"!");
  EXPECT_EQ(form.Books.State(), dsEdit);
  // The memo keeps the focus afterwards, so its text can reach the field only through the post.
  FormHarness::Type(form, u"DBMemo1", u"még\r");  // at the start of the text
  form.DBNavigator1.BtnClick(nbPost);
  EXPECT_EQ(form.Books.State(), dsBrowse);
  EXPECT_EQ(form.Title(), u"Könyv 1!");
  // The single Enter key is stored as a CR LF pair.
  EXPECT_EQ(form.Books.FieldByName(u"LEIR")->AsString(), u"még\r\nleírás");
  // One click on nbPost, button 7, logs the event before the action and the one after it.
  EXPECT_EQ(form.log, (std::vector<std::u16string>{u"Before:7", u"Click:7"}));
}

// The first keystroke puts the record into edit state; it still replaces the text the user
// selected, in every data-aware text control.
TEST_F(DBCtrlsTest, TypingOverTheWholeSelectedTextReplacesIt) {
  struct Case {
    const char16_t* control;
    const char16_t* field;
    const char16_t* typed;
  };
  const Case cases[] = {{u"DBEdit1", u"CIM", u"Új cím"}, {u"DBEdit2", u"ID", u"42"}, {u"DBMemo1", u"LEIR", u"más"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.control));
    // Each round has to start outside edit state, or its first key would not be the one that
    // begins it; the post at the end of the round before sees to that.
    ASSERT_EQ(form.Books.State(), dsBrowse);
    FormHarness::Focus(form, c.control);
    FormHarness::SelectAll(form);
    // For the number field, 4 must replace the selected 1 and 2 must follow it; a lost selection
    // would leave the old digit in the result.
    FormHarness::Type(form, c.control, c.typed);
    form.DBNavigator1.BtnClick(nbPost);
    EXPECT_EQ(form.Books.FieldByName(c.field)->AsString(), c.typed);
  }
}

TEST_F(DBCtrlsTest, LeavingAnEditWritesItsValueAndMovingPostsIt) {
  FormHarness::Type(form, u"DBEdit1", u"?");
  FormHarness::Focus(form, u"DBMemo1");  // the exit writes the value into the record
  EXPECT_EQ(form.Title(), u"Könyv 1?");
  // Leaving the edit writes the field but does not post the record.
  EXPECT_EQ(form.Books.State(), dsEdit);
  form.DBNavigator1.BtnClick(nbNext);  // moving posts the edited record
  EXPECT_EQ(form.DBEdit1.Text(), u"Könyv 2");
  form.Books.First();
  // Coming back to the first record shows that the move stored the change and did not drop it.
  EXPECT_EQ(form.DBEdit1.Text(), u"Könyv 1?");
  // Enter in a data-aware edit moves on; in a data-aware memo it starts a new line.
  FormHarness::Type(form, u"DBEdit1", u"\r");
  EXPECT_EQ(FormHarness::FocusedName(form), u"DBMemo1");
}

// A character a number field cannot hold is refused as it is typed; a number the field
// cannot hold is refused on leaving, in Hungarian naming the field, the field's reason after
// it, and the focus returns.
TEST_F(DBCtrlsTest, AValueTheFieldRefusesIsReportedAndTheFocusReturns) {
  // The answer is queued beforehand, because the message box opens while Type is still running.
  harness.AnswerMessage(IDOK);
  FormHarness::Type(form, u"DBEdit2", u"x");
  // The letter was swallowed before it reached the text, so only the old 1 is there.
  EXPECT_EQ(form.DBEdit2.Text(), u"1");
  ASSERT_EQ(harness.Messages().size(), 1u);
  EXPECT_EQ(harness.Messages()[0].text, u"ID: csak egész szám írható be !");
  EXPECT_EQ(harness.Messages()[0].caption, u"Beviteli hiba:");

  harness.AnswerMessage(IDOK);
  // Each digit is valid alone and passes KeyPress. Joined to the 1 already there, the number
  // exceeds what an integer field holds, which shows only when the exit writes it.
  FormHarness::Type(form, u"DBEdit2", u"9999999999999");
  FormHarness::Focus(form, u"DBMemo1");
  ASSERT_EQ(harness.Messages().size(), 2u);
  // Compares the first line only; the field's own reason follows the line break and is merely
  // required to be there.
  EXPECT_EQ(harness.Messages()[1].text.substr(0, harness.Messages()[1].text.find(u'\n')),
            u"ID: a beírt érték („19999999999999”) nem tárolható !");
  EXPECT_NE(harness.Messages()[1].text.find(u'\n'), std::u16string::npos);
  // Lets the zero timer of UpdateOnExit run, which is what brings the focus back.
  Application->ProcessMessages();
  EXPECT_EQ(FormHarness::FocusedName(form), u"DBEdit2");
  // The refused number did not reach the field.
  EXPECT_EQ(form.Books.FieldByName(u"ID")->AsInteger(), 1);
}

TEST_F(DBCtrlsTest, ReadOnlyControlsRefuseTyping) {
  form.DBEdit1.SetReadOnly(true);
  FormHarness::Type(form, u"DBEdit1", u"x");
  EXPECT_EQ(form.DBEdit1.Text(), u"Könyv 1");
  // The link refuses before asking for edit state, so the data set does not leave browsing.
  EXPECT_EQ(form.Books.State(), dsBrowse);
}

TEST_F(DBCtrlsTest, NavigatorButtonsFollowTheDataSetAndDeleteAsksUnlessSwitchedOff) {
  // The data set stands at Bof, so the backward buttons are off and the forward ones on.
  EXPECT_FALSE(form.DBNavigator1.ButtonEnabled(nbFirst));
  EXPECT_TRUE(form.DBNavigator1.ButtonEnabled(nbNext));
  EXPECT_FALSE(form.DBNavigator1.ButtonEnabled(nbPost));
  EXPECT_FALSE(form.DBNavigator1.ButtonEnabled(nbInsert));  // not among the visible buttons
  EXPECT_EQ(GetShortHint(form.DBNavigator1.ButtonHint(nbDelete)), u"Rekord törlése");
  form.DBNavigator1.BtnClick(nbLast);
  // Last sets Eof, which switches nbNext and nbLast off.
  EXPECT_FALSE(form.DBNavigator1.ButtonEnabled(nbNext));
  // Only one answer is queued, for the delete that asks. The single message counted below shows
  // that the second delete asked nothing.
  harness.AnswerMessage(IDCANCEL);
  form.DBNavigator1.BtnClick(nbDelete);
  EXPECT_EQ(form.Books.RecordCount(), 3);
  form.DBNavigator1.SetConfirmDelete(false);
  form.DBNavigator1.BtnClick(nbDelete);
  EXPECT_EQ(form.Books.RecordCount(), 2);
  ASSERT_EQ(harness.Messages().size(), 1u);
  EXPECT_EQ(harness.Messages()[0].text, u"Delete record?");
  EXPECT_EQ(harness.Messages()[0].caption, u"Confirm");
  EXPECT_EQ(harness.Messages()[0].flags, MB_OKCANCEL | MB_ICONQUESTION);
  // BeforeAction runs before every action; the last delete ran without a question.
  EXPECT_EQ(form.log.front(), u"Before:3");
  // nbDelete is button 5; its click event follows the delete.
  EXPECT_EQ(form.log.back(), u"Click:5");
}

TEST_F(DBCtrlsTest, ImageStoresBitmapsOnlyAndWorksUnbound) {
  EXPECT_TRUE(form.DBImage1.Picture().Empty());
  EXPECT_FALSE(form.DBImage1.TabStop());
  SetBitmap(form.DBImage1.Picture(), 3, 2, clRed);
  // Setting the picture from code is enough to start edit state, without any key or click.
  EXPECT_EQ(form.Books.State(), dsEdit);
  form.Books.Post();
  const std::string stored = ReadPictureBytes(*form.Books.FieldByName(u"FOTO"));
  ASSERT_GE(stored.size(), 2u);
  // A BMP file begins with the letters BM, so the field holds a whole file image.
  EXPECT_EQ(stored.substr(0, 2), "BM");
  // Moving away and back makes the image load from the field, so the size and colour checked below
  // come from the stored bytes.
  form.Books.Next();
  EXPECT_TRUE(form.DBImage1.Picture().Empty());
  form.Books.Prior();
  EXPECT_EQ(form.DBImage1.Picture().Width(), 3);
  EXPECT_EQ(form.DBImage1.Picture().Bitmap().Pixel(0, 0), clRed);

  // A picture that is not a bitmap (here a JPEG) clears the field when posted.
  testing_support::TempDir dir;
  QImage jpeg(4, 4, QImage::Format_RGB32);
  jpeg.fill(Qt::blue);
  ASSERT_TRUE(jpeg.save(QString::fromStdString(dir.file("kep.jpg")), "JPEG"));
  form.DBImage1.Picture().LoadFromFile(dir.file16("kep.jpg"));
  // Makes sure the file was loaded as a JPEG, otherwise the null field below would prove nothing.
  EXPECT_NE(dynamic_cast<TJPEGImage*>(form.DBImage1.Picture().Graphic()), nullptr);
  form.Books.Post();
  EXPECT_TRUE(form.Books.FieldByName(u"FOTO")->IsNull());

  // With no field bound, a new picture only repaints the control, so the books stay in browse
  // state to the end.
  TDBImage loose(form, u"DBImage2");
  SetBitmap(loose.Picture(), 5, 5, clBlue);
  EXPECT_EQ(loose.Picture().Width(), 5);
  loose.SetStretch(true);
  EXPECT_EQ(form.Books.State(), dsBrowse);
}

TEST_F(DBCtrlsTest, ImageShowsABmpBlobAndWritesBackItsExactBytes) {
  // A palettised bitmap with padded rows: a layout the window layer's own image writer
  // would not produce, so identical bytes show the imaging layer read and wrote them.
  TBitmap source(5, 3, pf8bit);
  source.Canvas().Brush.Color = clRed;
  source.Canvas().FillRect(Rect(0, 0, 5, 3));
  source.SetPixel(0, 0, clBlue);
  // At 8 bits per pixel a row of 5 pixels takes 5 bytes and is padded to 8, as BMP rows fill
  // multiples of 4.
  const std::vector<std::uint8_t> bmp = source.SaveToBytes();
  const std::string blob(bmp.begin(), bmp.end());
  form.Books.Next();
  form.Books.Edit();
  // Writes the field directly and bypasses the image, so that what the image shows later was read
  // from the record.
  WritePictureBytes(*form.Books.FieldByName(u"FOTO"), blob);
  form.Books.Post();
  form.Books.First();
  EXPECT_TRUE(form.DBImage1.Picture().Empty());
  form.Books.Next();

  // Shown: the picture holds the bitmap as stored and the control paints its pixels.
  auto* shown = dynamic_cast<TBitmap*>(form.DBImage1.Picture().Graphic());
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->BitsPerPixel(), 8);
  EXPECT_EQ(shown->Pixel(0, 0), clBlue);
  FormHarness::Activate(form);
  const QImage painted = form.DBImage1.Widget()->grab().toImage();
  const QRect frame = static_cast<QFrame*>(form.DBImage1.Widget())->contentsRect();
  // Works out where a centred 5 by 3 picture starts: in an area 103 pixels wide, (103 - 5) / 2
  // puts its left edge 49 pixels in.
  const QPoint origin = frame.topLeft() + QPoint((frame.width() - 5) / 2, (frame.height() - 3) / 2);
  EXPECT_EQ(painted.pixelColor(origin), QColor(Qt::blue));
  // Offset (4, 2) is the last pixel of the last row, so size and position are checked as well as
  // the colour.
  EXPECT_EQ(painted.pixelColor(origin + QPoint(4, 2)), QColor(Qt::red));

  // Taking the picture again puts the record in edit state; posting stores the same bytes.
  TPicture again;
  // A detour through a second picture, so that the assignment back is a real change that fires
  // OnChange.
  again.Assign(form.DBImage1.Picture());
  form.DBImage1.Picture().Assign(again);
  EXPECT_EQ(form.Books.State(), dsEdit);
  form.Books.Post();
  EXPECT_EQ(ReadPictureBytes(*form.Books.FieldByName(u"FOTO")), blob);

  // Bytes that are not a bitmap show an empty picture and an error box; the record stays.
  // Posting shows the record again twice (edit state ends, the data set changed); each
  // showing reports the picture it cannot read.
  harness.AnswerMessage(IDOK);
  harness.AnswerMessage(IDOK);
  form.Books.Edit();
  WritePictureBytes(*form.Books.FieldByName(u"FOTO"), "BM not a bitmap");
  form.Books.Post();
  EXPECT_TRUE(form.DBImage1.Picture().Empty());
  ASSERT_FALSE(harness.Messages().empty());
  // Checks the text of each message and leaves their number open.
  for (const auto& message : harness.Messages())
    EXPECT_EQ(message.text, u"A kép nem olvasható be: az állomány nem ismert formájú vagy sérült kép.\n"
                            u"Bitmap image is not valid (truncated header)");
  // The error did not move the data set: it is still on the second book.
  EXPECT_EQ(form.Books.FieldByName(u"ID")->AsInteger(), 2);
}

TEST_F(DBCtrlsTest, GridShowsTheColumnsAndFollowsTheCurrentRecord) {
  FormHarness::Activate(form);
  // The third column was added without a title and takes the field's name.
  EXPECT_EQ(form.DBGrid1.Titles(), (std::vector<std::u16string>{u"Cím", u"Szerző", u"ID"}));
  ASSERT_EQ(form.DBGrid1.RowCount(), 3);
  // The row comes first, then the column, both counted from 0: (1, 0) is the title of the second
  // book.
  EXPECT_EQ(form.DBGrid1.CellText(1, 0), u"Könyv 2");
  EXPECT_EQ(form.DBGrid1.CellText(2, 2), u"3");
  // Checks both directions: selecting a row moves the data set, and the Prior below moves the
  // grid's row.
  form.DBGrid1.SelectRow(2);
  EXPECT_EQ(form.Title(), u"Könyv 3");
  form.Books.Prior();
  EXPECT_EQ(form.DBGrid1.CurrentRow(), 1);
  FormHarness::DoubleClick(form, u"DBGrid1");
  EXPECT_EQ(form.log, (std::vector<std::u16string>{u"DBGrid1DblClick:Könyv 2"}));
  // A hidden column drops out of Titles but keeps its index, so the same Columns(1) shows it
  // again.
  form.DBGrid1.Columns(1).SetVisible(false);
  EXPECT_EQ(form.DBGrid1.Titles(), (std::vector<std::u16string>{u"Cím", u"ID"}));
  form.DBGrid1.Columns(1).SetVisible(true);
  EXPECT_EQ(form.DBGrid1.Titles(), (std::vector<std::u16string>{u"Cím", u"Szerző", u"ID"}));
}

TEST_F(DBCtrlsTest, LookupListsTheDataSetLiveAndSetsItsField) {
  EXPECT_EQ(form.DBLookupComboBox1.Text(), u"");
  // Added after the box got its list source, so the new name can appear only if the list is read
  // afresh.
  form.Authors.AppendRecord({Variant(u"Petőfi Sándor")});
  EXPECT_EQ(form.DBLookupComboBox1.ListItems(),
            (std::vector<std::u16string>{u"Ady Endre", u"Jókai Mór", u"Petőfi Sándor"}));
  FormHarness::Focus(form, u"DBLookupComboBox1");
  // Unbound, the choice changes just the box's own key and text.
  form.DBLookupComboBox1.Choose(2);
  EXPECT_EQ(form.DBLookupComboBox1.Text(), u"Petőfi Sándor");
  form.DBLookupComboBox1.ClearValue();
  EXPECT_EQ(form.DBLookupComboBox1.Text(), u"");
  // Reading the list leaves the list's data set where it was.
  EXPECT_EQ(form.Authors.FieldByName(u"SZERZ")->AsString(), u"Petőfi Sándor");

  EXPECT_EQ(form.DBLookupComboBox2.Text(), u"Ady Endre");
  // Refills the rows first, so that index 1 refers to the list as it stands now.
  form.DBLookupComboBox2.ListItems();
  form.DBLookupComboBox2.Choose(1);
  EXPECT_EQ(form.Books.State(), dsEdit);
  EXPECT_EQ(form.Books.FieldByName(u"SZERZ")->AsString(), u"Jókai Mór");
  // The text comes back from the field, since a bound Choose writes only there.
  EXPECT_EQ(form.DBLookupComboBox2.Text(), u"Jókai Mór");
  FormHarness::Type(form, u"DBLookupComboBox2", u"\r");  // Enter moves on
  // The image lies between the two but takes no focus, so Enter goes on to the grid.
  EXPECT_EQ(FormHarness::FocusedName(form), u"DBGrid1");
}

// Stepping through the list's data set reaches its end: the lookups do not move it back.
TEST_F(DBCtrlsTest, LookupLeavesAStepThroughItsListToTheEnd) {
  std::vector<std::u16string> names;
  // Both lookup boxes listen to this data set. If a plain move made them read the list, their
  // return to the bookmark would disturb this loop.
  for (form.Authors.First(); !form.Authors.Eof(); form.Authors.Next())
    names.push_back(form.Authors.FieldByName(u"SZERZ")->AsString());
  // Each name appears once and in order, so no step was repeated or skipped.
  EXPECT_EQ(names, (std::vector<std::u16string>{u"Ady Endre", u"Jókai Mór"}));
}

}  // namespace
