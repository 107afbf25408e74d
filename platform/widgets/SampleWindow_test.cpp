// A window that uses every control of the layer, driven as a person would.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QLineEdit>
#include <QPalette>
#include <QToolTip>
#include <QWidget>

#include "platform/widgets/Buttons.h"
#include "platform/widgets/ComCtrls.h"
#include "platform/widgets/Dialogs.h"
#include "platform/widgets/ExtCtrls.h"
#include "platform/widgets/Forms.h"
#include "platform/widgets/Grids.h"
#include "platform/widgets/Mask.h"
#include "platform/widgets/Menus.h"
#include "platform/widgets/QtBridge.h"
#include "platform/widgets/StdCtrls.h"
#include "testing/TempDir.h"
#include "testing/qt/FormHarness.h"

using testing_support::FormHarness;

namespace {

// The window under test, whose handlers write what happened into log. Members are built in the
// order they are declared and destroyed in reverse. A control takes its parent by reference, so
// each parent has to stand above its children; the order also gives the tab order the tests walk
// through.
class TSampleForm : public TForm {
public:
  TMainMenu MainMenu1{*this, u"MainMenu1"};
  TMenuItem Fjl1{MainMenu1, u"Fjl1", u"Fájl"};
  TMenuItem Kilps1{Fjl1, u"Kilps1", u"Kilépés"};
  TToolBar ToolBar1{*this, u"ToolBar1"};
  TSpeedButton SpeedButton1{ToolBar1, u"SpeedButton1", u"T"};
  // Leaves the gap between the two speed buttons that a later test measures.
  TToolButton ToolButton1{ToolBar1, u"ToolButton1", tbsSeparator};
  TSpeedButton SpeedButton2{ToolBar1, u"SpeedButton2", u"K"};
  TStatusBar StatusBar1{*this, u"StatusBar1"};
  TPanel Panel1{*this, u"Panel1"};
  TLabel Label1{Panel1, u"Label1", u"Árvíztűrő tükörfúrógép"};
  TEdit Edit1{Panel1, u"Edit1"};
  TMaskEdit MaskEdit1{Panel1, u"MaskEdit1"};
  TComboBox ComboBox1{Panel1, u"ComboBox1"};
  TMemo Memo1{Panel1, u"Memo1"};
  TCheckBox CheckBox1{Panel1, u"CheckBox1", u"Kitöltés"};
  TGroupBox GroupBox1{Panel1, u"GroupBox1", u" Kívánt rendezettség "};
  TRadioButton RadioButton1{GroupBox1, u"RadioButton1", u"Cím"};
  TRadioButton RadioButton2{GroupBox1, u"RadioButton2", u"Szerző"};
  TStaticText StaticText1{Panel1, u"StaticText1", u"="};
  TButton Button1{Panel1, u"Button1", u"Normál"};
  TBitBtn BitBtn1{Panel1, u"BitBtn1", u"Befejezés"};
  TShape Shape1{Panel1, u"Shape1"};
  TBevel Bevel1{Panel1, u"Bevel1"};
  TImage Image1{Panel1, u"Image1"};
  TScrollBar ScrollBar1{Panel1, u"ScrollBar1"};
  TStringGrid StringGrid1{Panel1, u"StringGrid1"};
  TProgressBar ProgressBar1{Panel1, u"ProgressBar1"};
  TScrollBox ScrollBox1{Panel1, u"ScrollBox1"};
  TPanel Panel2{ScrollBox1, u"Panel2", u"Effektek"};
  TTimer Timer1{*this, u"Timer1"};
  TPopupMenu PopupMenu1{*this, u"PopupMenu1"};
  TMenuItem Igaztskzpre1{PopupMenu1, u"Igaztskzpre1", u"Igazítás középre"};
  // The caption "-" makes this item a separator, which Click ignores.
  TMenuItem N1{PopupMenu1, u"N1", u"-"};
  TMenuItem Kitlts1{PopupMenu1, u"Kitlts1", u"Kitöltés"};
  TOpenPictureDialog OpenPictureDialog1{*this, u"OpenPictureDialog1"};
  TSaveDialog SaveDialog1{*this, u"SaveDialog1"};
  TColorDialog ColorDialog1{*this, u"ColorDialog1"};
  TPrinterSetupDialog PrinterSetupDialog1{*this, u"PrinterSetupDialog1"};

  // Tests compare the log as a whole or count entries in it; those that first move the focus clear
  // it, so that only the events under test remain.
  std::vector<std::u16string> log;

  // Properties are set first and handlers assigned at the end, so filling the combo box or setting
  // the scroll range leaves the log empty.
  TSampleForm() {
    SetCaption(u" Könyv adatok felvétele:");
    SetBorderStyle(TFormBorderStyle::bsSingle);
    // There is no maximize icon in the set, and a test looks for its absence in the window flags.
    SetBorderIcons(biSystemMenu | biMinimize);
    SetPosition(poScreenCenter);
    SetClientWidth(640);
    SetClientHeight(420);
    // Controls without a setting of their own follow the window here.
    SetShowHint(true);
    Kilps1.SetHint(u"Program használatának befejezése !");
    // The part before the bar is the short hint for the tool tip, the part after it the long one
    // for the status line.
    SpeedButton1.SetHint(u"Típus törzs|Típus törzs karbantartása !");
    StatusBar1.SetSimplePanel(true);
    // Makes the status bar show the application's current hint as its simple text.
    StatusBar1.SetAutoHint(true);
    Panel1.SetAlign(alClient);
    Panel1.SetBevelOuter(bvNone);
    Label1.SetBounds(8, 8, 200, 16);
    Label1.Font().SetStyle(fsBold);
    Label1.Font().SetColor(clNavy);
    Edit1.SetBounds(8, 28, 150, 21);
    Edit1.SetMaxLength(60);
    Edit1.SetColor(clInfoBk);
    Edit1.SetHint(u"Keresendő|Keresési feltétel megadása !");
    MaskEdit1.SetBounds(8, 56, 100, 21);
    // Eight digit places with points between them: places 4 and 7 are literals, and the blank
    // character is a space. These places may stay blank, unlike those of the "0" mask set in a
    // later test.
    MaskEdit1.SetEditMask(u"9999.99.99;1; ");
    ComboBox1.SetBounds(8, 84, 120, 21);
    // The order counts: tests choose "And" as index 0 and "Or" as index 1.
    ComboBox1.Items().Add(u"And");
    ComboBox1.Items().Add(u"Or");
    Memo1.SetBounds(8, 112, 200, 60);
    Memo1.SetScrollBars(ssVertical);
    CheckBox1.SetBounds(220, 28, 120, 17);
    GroupBox1.SetBounds(220, 50, 180, 70);
    RadioButton1.SetBounds(8, 18, 100, 17);
    RadioButton2.SetBounds(8, 40, 100, 17);
    StaticText1.SetBounds(220, 126, 20, 17);
    Button1.SetBounds(220, 150, 75, 25);
    // A default button would normally answer Enter, which is what the Enter test guards against.
    Button1.SetDefault(true);
    BitBtn1.SetBounds(300, 150, 90, 25);
    BitBtn1.SetHint(u"Befejezés !");
    Shape1.SetBounds(410, 28, 40, 40);
    Shape1.SetShape(stCircle);
    Shape1.SetBrushColor(clRed);
    Bevel1.SetBounds(410, 80, 100, 2);
    Bevel1.SetShape(TBevelShape::bsTopLine);
    Image1.SetBounds(460, 28, 105, 105);
    Image1.SetCenter(true);
    Image1.SetPopupMenu(&PopupMenu1);
    ScrollBar1.SetBounds(8, 180, 200, 17);
    // The lower and upper ends are -255 and 255; a position beyond them is clipped.
    ScrollBar1.SetParams(0, -255, 255);
    StringGrid1.SetBounds(220, 180, 200, 80);
    // With no fixed cells (0, 0) is an ordinary cell.
    StringGrid1.SetFixedCols(0);
    StringGrid1.SetFixedRows(0);
    StringGrid1.SetColCount(3);
    StringGrid1.SetRowCount(3);
    // Adds editing to the default options instead of replacing them.
    StringGrid1.SetOptions(StringGrid1.Options() | goEditing);
    ProgressBar1.SetBounds(8, 270, 300, 16);
    ScrollBox1.SetBounds(430, 180, 150, 80);
    // Much higher than the 80 pixels of the scroll box, so the box has something to scroll.
    Panel2.SetBounds(0, 0, 130, 300);
    ProgressBar1.SetMax(142);
    ProgressBar1.SetStep(1);
    // Kept off so that no real time plays a part; the test fires the timer through the harness.
    Timer1.SetEnabled(false);
    Igaztskzpre1.SetAutoCheck(true);
    // Starts checked, so one click has to turn it off.
    Igaztskzpre1.SetChecked(true);
    Kitlts1.SetAutoCheck(true);

    Edit1.OnEnter = [this](TObject*) { log.push_back(u"Edit1Enter"); };
    Edit1.OnExit = [this](TObject*) { log.push_back(u"Edit1Exit"); };
    Edit1.OnChange = [this](TObject*) { log.push_back(u"Edit1Change:" + Edit1.Text()); };
    MaskEdit1.OnEnter = [this](TObject*) { log.push_back(u"MaskEdit1Enter"); };
    ComboBox1.OnChange = [this](TObject*) { log.push_back(u"ComboBox1Change:" + ComboBox1.Text()); };
    ComboBox1.OnClick = [this](TObject*) { log.push_back(u"ComboBox1Click"); };
    Button1.OnClick = [this](TObject*) { log.push_back(u"Button1Click"); };
    BitBtn1.OnClick = [this](TObject*) {
      // Logged before Close, so the entry is there whatever closing does.
      log.push_back(u"BitBtn1Click");
      Close();
    };
    SpeedButton1.OnClick = [this](TObject* sender) {
      // A "?" in the log would show that the handler got a sender other than the button.
      log.push_back(sender == &SpeedButton1 ? u"SpeedButton1Click" : u"?");
    };
    // The state is read inside the handler, so the log also proves that the check changed before
    // OnClick ran.
    CheckBox1.OnClick = [this](TObject*) { log.push_back(CheckBox1.Checked() ? u"CheckBox1On" : u"CheckBox1Off"); };
    RadioButton1.OnClick = [this](TObject*) { log.push_back(u"RadioButton1Click"); };
    RadioButton2.OnClick = [this](TObject*) { log.push_back(u"RadioButton2Click"); };
    ScrollBar1.OnChange = [this](TObject*) { log.push_back(u"ScrollBar1Change"); };
    PopupMenu1.OnPopup = [this](TObject*) { log.push_back(u"PopupMenu1Popup"); };
    Kitlts1.OnClick = [this](TObject*) {
      // Relies on AutoCheck changing the mark before OnClick; otherwise the picture would get the
      // old state.
      Image1.SetStretch(Kitlts1.Checked());
      log.push_back(u"Kitlts1Click");
    };
    Timer1.OnTimer = [this](TObject*) { log.push_back(u"Timer1Timer"); };
  }
};

// The harness is declared before the form, so it exists before the window is built and outlives
// it.
class SampleWindowTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Static because QApplication needs argc and argv to stay valid as long as it lives. As in
    // main, argv ends with a null pointer.
    static int argc = 1;
    static char name[] = "tests";
    static char* argv[] = {name, nullptr};
    Application->Initialize(argc, argv);
  }
  FormHarness harness;
  TSampleForm form;
};

// Typing first brings the focus to Edit1, hence the leading enter entry, and each character gives
// one change. The click moves the focus, so the exit comes before the button's own entry.
TEST_F(SampleWindowTest, ExitOfTheFocusedControlRunsBeforeTheClickedButtonActs) {
  FormHarness::Type(form, u"Edit1", u"ab");
  FormHarness::Click(form, u"Button1");
  EXPECT_EQ(form.log, (std::vector<std::u16string>{u"Edit1Enter", u"Edit1Change:a", u"Edit1Change:ab", u"Edit1Exit",
                                                   u"Button1Click"}));
}

TEST_F(SampleWindowTest, SpeedButtonsLeaveTheFocusWhereItWas) {
  FormHarness::Focus(form, u"Edit1");
  // Drops the Edit1Enter entry, so the comparison below would show an unwanted exit or second
  // enter.
  form.log.clear();
  FormHarness::Click(form, u"SpeedButton1");
  EXPECT_EQ(form.log, (std::vector<std::u16string>{u"SpeedButton1Click"}));
  EXPECT_EQ(FormHarness::FocusedName(form), u"Edit1");
}

TEST_F(SampleWindowTest, EnterMovesToTheNextTabStopButStartsANewLineInAMemo) {
  // The "\r" in a typed text stands for the Enter key.
  FormHarness::Type(form, u"Edit1", u"x\r");
  EXPECT_EQ(FormHarness::FocusedName(form), u"MaskEdit1");
  // Nothing was typed into the mask edit, so leaving it raises no question.
  FormHarness::PressEnter(form);
  EXPECT_EQ(FormHarness::FocusedName(form), u"ComboBox1");
  FormHarness::Type(form, u"ComboBox1", u"Or\r");
  EXPECT_EQ(FormHarness::FocusedName(form), u"Memo1");
  FormHarness::Type(form, u"Memo1", u"egy\rkettő");
  EXPECT_EQ(FormHarness::FocusedName(form), u"Memo1");
  // One Enter in the memo is read back as the pair "\r\n".
  EXPECT_EQ(form.Memo1.Text(), u"egy\r\nkettő");
  // No default button was pressed by any of the Enters.
  EXPECT_EQ(std::count(form.log.begin(), form.log.end(), u"Button1Click"), 0);
  EXPECT_EQ(form.ComboBox1.Text(), u"Or");
}

// The key arrives by reference: setting it to 0 drops it, another value takes its place. From
// "xab" the x is dropped, a becomes A and b passes, leaving "Ab".
TEST_F(SampleWindowTest, AKeyHandlerMaySwallowOrReplaceTheKey) {
  form.Edit1.OnKeyPress = [](TObject*, char16_t& key) {
    if (key == u'x') key = 0;
    if (key == u'a') key = u'A';
  };
  FormHarness::Type(form, u"Edit1", u"xab\r");
  EXPECT_EQ(form.Edit1.Text(), u"Ab");
  // Enter swallowed by the handler stays: the focus does not move.
  form.Edit1.OnKeyPress = [](TObject*, char16_t& key) {
    if (key == u'\r') key = 0;
  };
  FormHarness::Type(form, u"Edit1", u"\r");
  EXPECT_EQ(FormHarness::FocusedName(form), u"Edit1");
}

TEST_F(SampleWindowTest, MaskEditTypingSkipsLiteralsAndKeepsBlanks) {
  EXPECT_EQ(form.MaskEdit1.Text(), u"    .  .  ");
  // The answer has to be queued before the typing that brings up the message box.
  harness.AnswerMessage(IDOK);
  // The digits 2024 fill places 0 to 3, and 1 goes to place 5, behind the point. The x is refused
  // with one message and takes no place, so the last 2 lands at place 6.
  FormHarness::Type(form, u"MaskEdit1", u"20241x2");
  EXPECT_EQ(form.MaskEdit1.Text(), u"2024.12.  ");
  ASSERT_EQ(harness.Messages().size(), 1u);
  // No DisplayLabel is set, so the message starts with a capital letter instead of a name.
  EXPECT_EQ(harness.Messages()[0].text, u"Csak számjegy írható be !");
  EXPECT_EQ(harness.Messages()[0].caption, u"Beviteli hiba:");
  // The cursor stands at 8, behind the second point; Backspace steps over the point and blanks
  // place 6.
  FormHarness::Press(form, u'\b');
  EXPECT_EQ(form.MaskEdit1.Text(), u"2024.1 .  ");
  // Month 13 is taken as it is: the mask looks at single characters, not at dates.
  form.MaskEdit1.SetText(u"2024.13.45");
  EXPECT_EQ(form.MaskEdit1.Text(), u"2024.13.45");
  form.MaskEdit1.Clear();
  EXPECT_EQ(form.MaskEdit1.Text(), u"    .  .  ");
}

// Nothing typed vanishes silently: a character the mask refuses, or one past its last place,
// is announced naming the edit; a click in the blanks after the digits puts the caret right
// after them, so the next digit lands there.
TEST_F(SampleWindowTest, MaskEditAnnouncesRefusedCharactersAndAClickKeepsTheCaretWhereTypingWorks) {
  form.MaskEdit1.SetEditMask(u"9999999;0; ");
  form.MaskEdit1.SetDisplayLabel(u"Ár");
  harness.AnswerMessage(IDOK);
  harness.AnswerMessage(IDOK);
  // The comma costs the first message, and the 5 still goes to the next place.
  FormHarness::Type(form, u"MaskEdit1", u"1,5");
  EXPECT_EQ(form.MaskEdit1.Text(), u"15     ");
  FormHarness::SelectAll(form);
  // The first 9 blanks the selection and starts again at place 0. Seven digits fill the mask, so
  // the eighth finds no place and brings the second message, with the number 7 in it.
  FormHarness::Type(form, u"MaskEdit1", u"99999999");
  EXPECT_EQ(form.MaskEdit1.Text(), u"9999999");
  ASSERT_EQ(harness.Messages().size(), 2u);
  EXPECT_EQ(harness.Messages()[0].text, u"Ár: csak számjegy írható be !");
  EXPECT_EQ(harness.Messages()[1].text, u"Ár: legfeljebb 7 számjegy írható be !");

  // A text set by the program does not count as a user change, so the focus may leave it.
  form.MaskEdit1.SetText(u"12");
  FormHarness::Focus(form, u"Edit1");
  // Four pixels from the right edge is well behind the two digits; the caret must come back to
  // position 2.
  FormHarness::ClickAt(form, u"MaskEdit1", form.MaskEdit1.Width() - 4, form.MaskEdit1.Height() / 2);
  EXPECT_EQ(form.MaskEdit1.SelStart(), 2);
  FormHarness::Press(form, u'3');
  EXPECT_EQ(form.MaskEdit1.Text(), u"123    ");
  // Still two messages: the 3 was accepted at place 2.
  EXPECT_EQ(harness.Messages().size(), 2u);
}

TEST_F(SampleWindowTest, MaskEditKeepsTheFocusUntilRequiredPlacesAreFilledOrEscapeUndoes) {
  // Places marked 0 must be filled, and "_" shows the blank ones.
  form.MaskEdit1.SetEditMask(u"0000.00.00;1;_");
  harness.AnswerMessage(IDOK);
  // Leaves "2024.1_.__" on display, with place 6 the first one missing.
  FormHarness::Type(form, u"MaskEdit1", u"20241");
  FormHarness::Focus(form, u"Edit1");
  ASSERT_EQ(harness.Messages().size(), 1u);
  // The closing full stop is not part of the thrown text; it is added on the way to the box.
  EXPECT_EQ(harness.Messages()[0].text,
            u"A beírt érték hiányos, minden helyét ki kell tölteni (Esc: az eredeti érték) !\n"
            u"Invalid input value.  Use escape key to abandon changes.");
  // The focus is given back by a zero timer, which needs a turn of the event loop to run.
  Application->ProcessMessages();
  EXPECT_EQ(FormHarness::FocusedName(form), u"MaskEdit1");
  EXPECT_EQ(form.MaskEdit1.SelStart(), 6);  // at the first place to fill
  // Coming back after the refusal is no new arrival; Escape brings back the blank date,
  // which may be left.
  EXPECT_EQ(std::count(form.log.begin(), form.log.end(), u"MaskEdit1Enter"), 1);
  // Reset puts back the blank display kept at the first arrival and clears the modified state, so
  // the next exit passes.
  FormHarness::Press(form, u'\x1b');
  EXPECT_EQ(form.MaskEdit1.Text(), u"    .  .  ");
  FormHarness::Focus(form, u"Edit1");
  Application->ProcessMessages();
  EXPECT_EQ(FormHarness::FocusedName(form), u"Edit1");
  // A complete text, and an incomplete one the program set, leave without a question.
  FormHarness::Type(form, u"MaskEdit1", u"20240102");
  FormHarness::Focus(form, u"Edit1");
  EXPECT_EQ(form.MaskEdit1.Text(), u"2024.01.02");
  // Incomplete, but set by the program: ValidateEdit returns at once because modified_ is false.
  form.MaskEdit1.SetText(u"2024.1");
  FormHarness::Focus(form, u"MaskEdit1");
  FormHarness::Focus(form, u"Edit1");
  // The one message is still the first refusal's.
  EXPECT_EQ(harness.Messages().size(), 1u);
}

TEST_F(SampleWindowTest, ComboBoxChoiceRunsClickThenChangeButProgramChangesRunNothing) {
  FormHarness::Focus(form, u"ComboBox1");
  form.log.clear();
  form.ComboBox1.SetText(u"And");
  // Moves the choice to "Or", so that choosing index 0 below is a real change.
  form.ComboBox1.SetItemIndex(1);
  EXPECT_TRUE(form.log.empty());
  FormHarness::Choose(form, u"ComboBox1", 0);
  EXPECT_EQ(form.log, (std::vector<std::u16string>{u"ComboBox1Click", u"ComboBox1Change:And"}));
  // In the list style the text can only be one of the items: "Xor" is not among them and the
  // choice stays on "And".
  form.ComboBox1.SetStyle(csDropDownList);
  form.ComboBox1.SetText(u"Xor");
  EXPECT_EQ(form.ComboBox1.Text(), u"And");
}

TEST_F(SampleWindowTest, CheckAndRadioButtonsRunOnClickWhenTheirCheckChanges) {
  FormHarness::Focus(form, u"CheckBox1");
  form.log.clear();
  FormHarness::Click(form, u"CheckBox1");
  // Unlike the combo box, a check changed by the program runs OnClick too, hence CheckBox1Off in
  // the log.
  form.CheckBox1.SetChecked(false);
  FormHarness::Click(form, u"RadioButton2");
  // Checking one radio button clears the other in the group, and the cleared one logs nothing.
  form.RadioButton1.SetChecked(true);
  EXPECT_FALSE(form.RadioButton2.Checked());
  form.RadioButton1.SetChecked(true);  // no change, no click
  EXPECT_EQ(form.log, (std::vector<std::u16string>{u"CheckBox1On", u"CheckBox1Off", u"RadioButton2Click",
                                                   u"RadioButton1Click"}));
}

TEST_F(SampleWindowTest, ScrollBarPositionChangesRunOnChange) {
  // The first call moves from 0 to -10, the second changes nothing, and 999 is clipped to 255: two
  // changes in all.
  form.ScrollBar1.SetPosition(-10);
  form.ScrollBar1.SetPosition(-10);
  form.ScrollBar1.SetPosition(999);
  EXPECT_EQ(form.ScrollBar1.Position(), 255);
  EXPECT_EQ(std::count(form.log.begin(), form.log.end(), u"ScrollBar1Change"), 2);
}

TEST_F(SampleWindowTest, PopupMenuRunsOnPopupAndItsItemsCheckThemselves) {
  FormHarness::ClickMenuItem(form, u"Kitlts1", u"Image1");
  EXPECT_TRUE(form.Kitlts1.Checked());
  EXPECT_TRUE(form.Image1.Stretch());
  EXPECT_EQ(form.PopupMenu1.PopupComponent(), &form.Image1);
  // This item has no OnClick, so its click adds just the popup entry to the log while AutoCheck
  // turns its mark off.
  FormHarness::ClickMenuItem(form, u"Igaztskzpre1", u"Image1");
  EXPECT_FALSE(form.Igaztskzpre1.Checked());
  EXPECT_EQ(form.log, (std::vector<std::u16string>{u"PopupMenu1Popup", u"Kitlts1Click", u"PopupMenu1Popup"}));
}

TEST_F(SampleWindowTest, HintsGiveTheToolTipAndTheStatusLine) {
  FormHarness::Activate(form);
  QEvent enter(QEvent::Enter);
  // The event is sent straight to the widget, so the test does not depend on where the mouse is.
  QApplication::sendEvent(form.SpeedButton1.Widget(), &enter);
  EXPECT_EQ(Application->Hint(), u"Típus törzs karbantartása !");
  EXPECT_EQ(form.StatusBar1.SimpleText(), u"Típus törzs karbantartása !");
  // A control without a hint of its own shows its parent's (here none).
  QApplication::sendEvent(form.Label1.Widget(), &enter);
  EXPECT_EQ(form.StatusBar1.SimpleText(), u"");
  EXPECT_EQ(GetShortHint(form.Edit1.Hint()), u"Keresendő");
  EXPECT_TRUE(form.Edit1.ShowHint());  // follows the window
  // A setting of its own takes the control out of the window's ShowHint.
  form.Edit1.SetShowHint(false);
  EXPECT_FALSE(form.Edit1.ShowHint());
  // A menu item's hint reaches the status line when the item is hovered.
  form.Kilps1.Action()->hover();
  // A hint without a bar serves whole as the long hint.
  EXPECT_EQ(form.StatusBar1.SimpleText(), u"Program használatának befejezése !");
}

TEST_F(SampleWindowTest, ColoursArriveInTheOriginalEncoding) {
  EXPECT_EQ(ToQColor(clRed), QColor(255, 0, 0));
  EXPECT_EQ(ToQColor(clNavy), QColor(0, 0, 128));
  EXPECT_EQ(ToQColor(clMoneyGreen), QColor(0xC0, 0xDC, 0xC0));
  // System colours are compared with the palette, not with fixed numbers, because the palette
  // depends on the desktop.
  EXPECT_EQ(ToQColor(clInfoBk), QApplication::palette().color(QPalette::ToolTipBase));
  EXPECT_EQ(ToQColor(clBtnFace), QApplication::palette().color(QPalette::Button));
  EXPECT_EQ(ToQColor(clWindow), QApplication::palette().color(QPalette::Base));
  // The edit's colour must reach the role that paints its background, and the label's font colour
  // the role that paints its text.
  EXPECT_EQ(form.Edit1.Widget()->palette().color(QPalette::Base), ToQColor(clInfoBk));
  EXPECT_EQ(form.Label1.Widget()->palette().color(QPalette::WindowText), QColor(0, 0, 128));
}

TEST_F(SampleWindowTest, MemoLinesAreTheDisplayedLinesWhenWrapping) {
  // The window is shown first, so that the memo has its real width when the lines are counted.
  FormHarness::Activate(form);
  form.Memo1.SetText(u"CIM = 'Kert' And SZERZ = 'Kiss' And KIADO = 'Móra Ferenc Ifjúsági Könyvkiadó'\r\nKEV >= 1990");
  // The text has two paragraphs, so more than two lines proves that the first one was wrapped.
  ASSERT_GT(form.Memo1.Lines().Count(), 2);
  std::u16string joined;
  for (int i = 0; i < form.Memo1.Lines().Count(); ++i) joined += form.Memo1.Lines()[i];
  // Joined without separators, the lines give back the text less its "\r\n": wrapping neither
  // drops nor adds a character, not even the blank at a break.
  EXPECT_EQ(joined, u"CIM = 'Kert' And SZERZ = 'Kiss' And KIADO = 'Móra Ferenc Ifjúsági Könyvkiadó'KEV >= 1990");
  // Adding to a wrapped memo appends a paragraph after the last.
  const int wrapped = form.Memo1.Lines().Count();
  form.Memo1.Lines().Add(u"KEV <= 2000");
  EXPECT_EQ(form.Memo1.Lines().Count(), wrapped + 1);
  EXPECT_EQ(form.Memo1.Lines()[wrapped], u"KEV <= 2000");
  form.Memo1.SetWordWrap(false);
  // Without wrapping lines are paragraphs again: the two set above and the one added.
  EXPECT_EQ(form.Memo1.Lines().Count(), 3);
  EXPECT_EQ(form.Memo1.Lines()[1], u"KEV >= 1990");
  form.Memo1.Lines().Add(u"utolsó");
  EXPECT_EQ(form.Memo1.Lines().Count(), 4);
}

TEST_F(SampleWindowTest, GridProgressTimerAndDialogs) {
  form.StringGrid1.SetCells(1, 1, u"1");
  EXPECT_EQ(form.StringGrid1.Cells(1, 1), u"1");
  // A cell nobody wrote to reads as empty, not as an error.
  EXPECT_EQ(form.StringGrid1.Cells(0, 0), u"");
  // The grid has 3 columns, so 2 is the last valid index.
  EXPECT_THROW(form.StringGrid1.Cells(3, 0), EListError);
  // The maximum is 142 and the step 1, so 142 steps just fill the bar.
  for (int i = 0; i < 142; ++i) form.ProgressBar1.StepIt();
  EXPECT_EQ(form.ProgressBar1.Position(), 142);
  form.ProgressBar1.StepIt();  // the 143rd step starts the bar again
  EXPECT_EQ(form.ProgressBar1.Position(), 0);
  FormHarness::FireTimer(form, u"Timer1");
  EXPECT_EQ(form.log, (std::vector<std::u16string>{u"Timer1Timer"}));
  // The answer plays the user: it fills in the dialog and returns true for accepting it. It must
  // be given before Execute.
  harness.AnswerDialog([](TCommonDialog& dialog) {
    // A cast to a reference throws when another kind of dialog appears, so the wrong one cannot
    // pass unnoticed.
    auto& open = dynamic_cast<TOpenDialog&>(dialog);
    open.SetFileName(u"/tmp/kép.jpg");
    open.SetFilterIndex(2);
    return true;
  });
  ASSERT_TRUE(form.OpenPictureDialog1.Execute());
  EXPECT_EQ(form.OpenPictureDialog1.FileName(), u"/tmp/kép.jpg");
}

// Needs no window, hence no fixture. The filter is a row of text and pattern pairs divided by
// bars; patterns within a pair are divided by semicolons, and the blank before "*.jpeg" is
// dropped.
TEST(DialogFilterTest, EntriesSplitWithBlanksTrimmed) {
  const auto entries = ParseFilter(u"Jpeg állományok|*.jpg; *.jpeg|Minden fájl|*.*");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].text, u"Jpeg állományok");
  EXPECT_EQ(entries[0].patterns, (std::vector<std::u16string>{u"*.jpg", u"*.jpeg"}));
  EXPECT_EQ(entries[1].patterns, (std::vector<std::u16string>{u"*.*"}));
  EXPECT_TRUE(ParseFilter(u"").empty());
}

TEST_F(SampleWindowTest, FormPropertiesShapeTheWindow) {
  EXPECT_EQ(form.ClientWidth(), 640);
  EXPECT_EQ(form.ClientHeight(), 420);
  EXPECT_TRUE(form.Widget()->windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(form.Widget()->windowFlags() & Qt::WindowMaximizeButtonHint);
  // Aligned controls are measured after the window is shown.
  FormHarness::Activate(form);
  // The panel fills what the tool bar and the status bar leave.
  EXPECT_EQ(form.Panel1.Top(), form.ToolBar1.Height());
  EXPECT_EQ(form.Panel1.Top() + form.Panel1.Height(), form.StatusBar1.Top());
  EXPECT_GT(form.SpeedButton2.Left(), form.SpeedButton1.Left() + form.SpeedButton1.Width());
  // Centred on the screen.
  const QPoint centre = form.Widget()->geometry().center();
  // Two pixels are allowed for halves lost when odd sizes are divided.
  EXPECT_NEAR(centre.x(), Screen->Width() / 2, 2);
  EXPECT_NEAR(centre.y(), Screen->Height() / 2, 2);
  TForm splash;
  splash.SetBorderStyle(TFormBorderStyle::bsNone);
  EXPECT_TRUE(splash.Widget()->windowFlags() & Qt::FramelessWindowHint);
  // With automatic scrolling the client area reaches the farthest control.
  TForm scrolled;
  scrolled.SetClientWidth(200);
  scrolled.SetClientHeight(100);
  TEdit far(scrolled, u"Far");
  // The right edge is at 300 + 100 = 400 and the lower one at 400 + 21 = 421, both outside the 200
  // by 100 client area.
  far.SetBounds(300, 400, 100, 21);
  scrolled.SetAutoScroll(true);
  EXPECT_GE(scrolled.Container()->width(), 400);
  EXPECT_GE(scrolled.Container()->height(), 421);
  scrolled.SetAutoScroll(false);
  // Without scrolling the container shrinks back to the client width.
  EXPECT_EQ(scrolled.Container()->width(), 200);
  // A scroll box's area reaches its farthest child.
  EXPECT_GE(form.ScrollBox1.Container()->height(), 300);
  // The window's colour fills its client area.
  scrolled.SetColor(clMoneyGreen);
  FormHarness::Activate(scrolled);
  const QImage image = scrolled.Widget()->grab().toImage();
  // The point lies inside the client area and away from the edit, so it shows the bare background.
  EXPECT_EQ(QColor(image.pixel(150, 80)), QColor(0xC0, 0xDC, 0xC0));
}

TEST_F(SampleWindowTest, ComboBoxTypingRunsOneChangePerCharacterAndMemoKeepsItsLimit) {
  form.ComboBox1.SetStyle(csDropDown);  // again: still one change per character
  FormHarness::Type(form, u"ComboBox1", u"Xo");
  // Counted by prefix, because each entry ends with the text at that moment.
  EXPECT_EQ(std::count_if(form.log.begin(), form.log.end(),
                          [](const std::u16string& e) { return e.starts_with(u"ComboBox1Change"); }),
            2);
  form.Memo1.SetMaxLength(3);
  // The limit is 3, so the d is dropped.
  FormHarness::Type(form, u"Memo1", u"abcd");
  EXPECT_EQ(form.Memo1.Text(), u"abc");
}

TEST_F(SampleWindowTest, TabFollowsTheTabOrder) {
  form.MaskEdit1.SetTabOrder(0);  // before Edit1 now
  FormHarness::Focus(form, u"MaskEdit1");
  FormHarness::Press(form, u'\t');
  EXPECT_EQ(FormHarness::FocusedName(form), u"Edit1");
}

// Draws the same label with three captions and compares the pictures, which tells a real accented
// glyph from a bare letter and from the box for a missing one.
TEST_F(SampleWindowTest, HungarianCaptionsRenderAsGlyphs) {
  testing_support::TempDir dir;
  form.Label1.SetCaption(u"ő");
  FormHarness::Activate(form);
  // The label's geometry is relative to Panel1, while the picture is of the whole window, so the
  // area is moved by the panel's place in it.
  const QRect area = form.Label1.Widget()->geometry().translated(form.Panel1.Widget()->mapTo(form.Widget(), QPoint()));
  auto render = [&](std::u16string_view caption) {
    form.Label1.SetCaption(caption);
    const std::string png = FormHarness::Grab(form, dir.file("window.png"));
    QImage image;
    EXPECT_TRUE(image.loadFromData(reinterpret_cast<const uchar*>(png.data()), static_cast<int>(png.size()), "PNG"));
    // One common pixel format, so that comparing the images compares their pixels.
    return image.copy(area).convertToFormat(QImage::Format_RGB32);
  };
  const QImage accented = render(u"ő");
  const QImage plain = render(u"o");
  const QImage missing = render(u"\uE000");  // no font has it: drawn as the missing-glyph box
  // Counts pixels darker than half grey; navy text has a grey value of 20 and is counted. Without
  // this an empty label could pass the comparisons below.
  int ink = 0;
  for (int y = 0; y < accented.height(); ++y)
    for (int x = 0; x < accented.width(); ++x) ink += qGray(accented.pixel(x, y)) < 128;
  EXPECT_GT(ink, 5);
  EXPECT_NE(accented, plain);
  EXPECT_NE(accented, missing);
}

}  // namespace
