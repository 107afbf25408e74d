#include "platform/widgets/DBGrids.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTableWidget>
#include <QWheelEvent>

#include "platform/rtl/Exceptions.h"
#include "platform/widgets/Forms.h"
#include "platform/widgets/StdCtrls.h"
#include "testing/MemDataSet.h"
#include "testing/qt/FormHarness.h"

using testing_support::FormHarness;

namespace {

// A data set that cannot number its records, as a live query over an index can't.
class TUnnumberedDataSet : public TMemDataSet {
public:
  using TMemDataSet::TMemDataSet;
  bool IsSequenced() override { return false; }
  int GetRecNo() override { return -1; }
};

std::vector<MemColumn> NumberedColumns(int count) {
  std::vector<MemColumn> columns{{u"ID", ftInteger}};
  for (int i = 1; i < count; ++i) columns.push_back({u"F" + std::u16string(1, char16_t(u'A' + i)), ftWideString, 20});
  return columns;
}

class TGridForm : public TForm {
public:
  explicit TGridForm(TMemDataSet& data) : data_(data) {
    SetClientWidth(500);
    SetClientHeight(300);
    data_.Open();
    for (int i = 1; i <= 100; ++i) {
      data_.Append();
      data_.FieldByName(u"ID")->SetAsInteger(i);
      data_.Post();
    }
    data_.First();
    source.SetDataSet(&data_);
    Grid.SetBounds(8, 8, 300, 150);
    Grid.SetDataSource(&source);
    data_.AfterScroll = [this](TDataSet*) { ++scrolls; };
  }
  QTableWidget& Table() { return *static_cast<QTableWidget*>(Grid.Widget()); }
  QScrollBar& Bar() { return *Table().verticalScrollBar(); }
  int Id() { return data_.FieldByName(u"ID")->AsInteger(); }

  TDataSource source{this};
  TDBGrid Grid{*this, u"Grid"};
  int scrolls = 0;
  std::vector<std::u16string> log;

private:
  TMemDataSet& data_;
};

class DBGridTest : public ::testing::Test {
protected:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "tests";
    static char* argv[] = {name, nullptr};
    Application->Initialize(argc, argv);
  }
  FormHarness harness;
};

TEST_F(DBGridTest, VerticalScrollBarStandsForTheRecordsAndMovesTheDataSet) {
  TMemDataSet data(nullptr, NumberedColumns(2));
  TGridForm form(data);
  FormHarness::Activate(form);
  ASSERT_GT(form.Grid.RowCount(), 1);
  ASSERT_LT(form.Grid.RowCount(), 100);  // a window of the records, not all of them
  EXPECT_EQ(form.Bar().maximum(), 99);
  EXPECT_EQ(form.Bar().value(), 0);
  form.scrolls = 0;
  form.Bar().setValue(2);
  EXPECT_EQ(form.Id(), 3);
  EXPECT_EQ(form.scrolls, 1);
  // The rows stay put: the first row of the window is at the top of the grid.
  EXPECT_EQ(form.Table().rowAt(1), 0);
  data.Next();
  EXPECT_EQ(form.Bar().value(), 3);
  data.Last();
  EXPECT_EQ(form.Bar().value(), 99);

  form.Bar().setValue(49);
  EXPECT_EQ(form.Id(), 50);
  EXPECT_EQ(form.Bar().value(), 49);
  EXPECT_EQ(form.Grid.CellText(form.Grid.CurrentRow(), 0), u"50");
  form.Bar().triggerAction(QAbstractSlider::SliderSingleStepAdd);
  EXPECT_EQ(form.Id(), 51);
  form.Bar().setValue(0);
  EXPECT_EQ(form.Id(), 1);
  form.Bar().setValue(99);
  EXPECT_EQ(form.Id(), 100);
  EXPECT_TRUE(data.Eof());
}

// Moving asks no record count: the bar follows the record number, the count is asked again
// only when the rows may have changed.
TEST_F(DBGridTest, MovingThroughTheRecordsAsksNoRecordCount) {
  TMemDataSet data(nullptr, NumberedColumns(2));
  TGridForm form(data);
  FormHarness::Activate(form);
  data.First();
  data.RecordCountCalls = 0;
  QWidget* table = &form.Table();
  auto press = [table](Qt::Key key) {
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(table, &event);
  };
  for (int i = 1; i < 60; ++i) data.Next();
  for (int i = 0; i < 30; ++i) press(Qt::Key_Down);
  press(Qt::Key_PageUp);
  form.Bar().triggerAction(QAbstractSlider::SliderSingleStepAdd);
  data.MoveBy(-5);
  EXPECT_EQ(data.RecordCountCalls, 0);
  EXPECT_EQ(form.Bar().maximum(), 99);
  EXPECT_EQ(form.Bar().value(), form.Id() - 1);
  EXPECT_EQ(form.Grid.CellText(form.Grid.CurrentRow(), 0), data.FieldByName(u"ID")->AsString());

  // Rows deleted or filtered out: counted again, once per change.
  data.Delete();
  EXPECT_EQ(data.RecordCountCalls, 1);
  EXPECT_EQ(form.Bar().maximum(), 98);
  data.SetOnFilterRecord([](TDataSet* ds, bool& accept) { accept = ds->FieldByName(u"ID")->AsInteger() > 10; });
  data.SetFiltered(true);
  EXPECT_EQ(data.RecordCountCalls, 2);
  EXPECT_EQ(form.Bar().maximum(), 88);
}

TEST_F(DBGridTest, WithoutRecordNumbersTheBarShowsFirstMiddleOrLast) {
  TUnnumberedDataSet data(nullptr, NumberedColumns(2));
  TGridForm form(data);
  FormHarness::Activate(form);
  EXPECT_EQ(form.Bar().maximum(), 2);
  EXPECT_EQ(form.Bar().value(), 0);
  data.Next();
  EXPECT_EQ(form.Bar().value(), 1);
  data.Last();
  EXPECT_EQ(form.Bar().value(), 2);
  form.Bar().setValue(1);  // from the end towards the middle: one record back
  EXPECT_EQ(form.Id(), 99);
  EXPECT_EQ(form.Bar().value(), 1);
  form.Bar().setValue(0);
  EXPECT_EQ(form.Id(), 1);
}

TEST_F(DBGridTest, IndicatorMarksTheCurrentRowAndItsState) {
  TMemDataSet data(nullptr, NumberedColumns(2));
  TGridForm form(data);
  FormHarness::Activate(form);
  data.Next();
  data.Next();
  const int row = form.Grid.CurrentRow();
  for (int r = 0; r < form.Grid.RowCount(); ++r)
    EXPECT_EQ(form.Grid.RowIndicator(r), r == row ? u"\u25B6" : u"") << r;
  data.Edit();
  EXPECT_EQ(form.Grid.RowIndicator(form.Grid.CurrentRow()), u"I");
  data.Cancel();
  data.Insert();
  EXPECT_EQ(form.Grid.RowIndicator(form.Grid.CurrentRow()), u"*");
  data.Cancel();
  EXPECT_EQ(form.Grid.RowIndicator(form.Grid.CurrentRow()), u"\u25B6");
  EXPECT_EQ(form.Id(), 3);
}

TEST_F(DBGridTest, MouseWheelMovesThroughTheRecords) {
  TMemDataSet data(nullptr, NumberedColumns(2));
  TGridForm form(data);
  FormHarness::Activate(form);
  QWidget* viewport = form.Table().viewport();
  auto turn = [&](int delta) {
    const QPointF at(20, 20);
    QWheelEvent event(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &event);
  };
  turn(-2 * QWheelEvent::DefaultDeltasPerStep);  // two notches towards the user: two records on
  EXPECT_EQ(form.Id(), 3);
  turn(QWheelEvent::DefaultDeltasPerStep / 2);  // half a notch back moves nothing yet
  EXPECT_EQ(form.Id(), 3);
  turn(QWheelEvent::DefaultDeltasPerStep / 2);
  EXPECT_EQ(form.Id(), 2);
  EXPECT_EQ(form.Bar().value(), 1);
}

TEST_F(DBGridTest, ColumnsWiderThanTheGridScrollAcross) {
  TMemDataSet data(nullptr, NumberedColumns(21));
  TGridForm form(data);
  FormHarness::Activate(form);
  ASSERT_EQ(form.Grid.Titles().size(), 21u);
  QScrollBar& across = *form.Table().horizontalScrollBar();
  EXPECT_GT(across.maximum(), 0);
  EXPECT_TRUE(across.isVisible());
  // The last row of the window is above the horizontal scroll bar.
  const int last = form.Grid.RowCount() - 1;
  EXPECT_LE(form.Table().rowViewportPosition(last) + form.Table().rowHeight(last), form.Table().viewport()->height());
  across.setValue(across.maximum());
  EXPECT_EQ(form.Id(), 1);  // scrolling across leaves the record
}

// Typing edits the current cell, leaving the row posts, Escape cancels; a read-only grid
// or field takes no typing.
TEST_F(DBGridTest, EditsInPlaceWhenNotReadOnly) {
  TMemDataSet data(nullptr, NumberedColumns(2));
  TGridForm form(data);
  FormHarness::Activate(form);
  form.Table().setCurrentCell(0, 1);
  FormHarness::Type(form, u"Grid", u"ab");
  EXPECT_EQ(data.State(), dsBrowse);

  form.Grid.SetReadOnly(false);
  data.FieldByName(u"ID")->SetReadOnly(true);
  form.Table().setCurrentCell(0, 0);
  FormHarness::Type(form, u"Grid", u"7");
  EXPECT_EQ(data.State(), dsBrowse);
  form.Table().setCurrentCell(0, 1);
  FormHarness::Type(form, u"Grid", u"ab");
  EXPECT_EQ(data.State(), dsEdit);
  EXPECT_EQ(form.Grid.RowIndicator(form.Grid.CurrentRow()), u"I");
  FormHarness::PressKey(form, FormHarness::Key::Down);
  EXPECT_EQ(data.State(), dsBrowse);
  EXPECT_EQ(form.Id(), 2);
  EXPECT_EQ(form.Grid.CellText(0, 1), u"ab");

  FormHarness::Type(form, u"Grid", u"zz");
  FormHarness::Press(form, u'\x1b');
  EXPECT_EQ(data.State(), dsBrowse);
  EXPECT_EQ(data.FieldByName(u"FB")->AsString(), u"");
  EXPECT_EQ(form.Grid.CellText(form.Grid.CurrentRow(), 1), u"");
  // With nothing to cancel Escape reaches the window's cancel button.
  TButton cancel(form, u"Cancel", u"Mégse");
  cancel.SetCancel(true);
  cancel.OnClick = [&](TObject*) { form.log.push_back(u"cancel"); };
  FormHarness::Focus(form, u"Grid");
  FormHarness::Press(form, u'\x1b');
  EXPECT_EQ(form.log, std::vector<std::u16string>{u"cancel"});

  // Enter closes the editor; the record stays in edit until the row is left.
  FormHarness::Type(form, u"Grid", u"cd");
  FormHarness::PressEnter(form);
  EXPECT_EQ(data.State(), dsEdit);
  EXPECT_EQ(data.FieldByName(u"FB")->AsString(), u"cd");
  FormHarness::PressKey(form, FormHarness::Key::Up);
  EXPECT_EQ(form.Id(), 1);
  data.Next();
  EXPECT_EQ(data.FieldByName(u"FB")->AsString(), u"cd");
}

// The edited cell is the one marked (not the whole row), and the arrows in a cell editor
// move the caret inside its text; at the text's end Right writes the text into its own
// field and goes to the next cell, whose typing starts afresh.
TEST_F(DBGridTest, TheArrowsInACellEditorNeverJoinTwoCells) {
  TMemDataSet data(nullptr, NumberedColumns(3));
  TGridForm form(data);
  form.Grid.SetReadOnly(false);
  FormHarness::Focus(form, u"Grid");
  form.Grid.SetCurrentColumn(1);
  EXPECT_EQ(form.Table().selectedItems().size(), 1);
  EXPECT_EQ(form.Table().selectedItems().front()->column(), 1);
  form.Grid.ShowEditor();
  EXPECT_TRUE(form.Grid.EditorOpen());
  EXPECT_EQ(data.State(), dsEdit);
  for (char16_t c : std::u16string_view(u"Ölés")) FormHarness::Press(form, c);
  FormHarness::PressKey(form, FormHarness::Key::Left);
  FormHarness::PressKey(form, FormHarness::Key::Right);
  EXPECT_TRUE(form.Grid.EditorOpen());  // inside the text: the caret moved
  FormHarness::PressKey(form, FormHarness::Key::Right);
  EXPECT_FALSE(form.Grid.EditorOpen());
  EXPECT_EQ(form.Grid.CurrentColumn(), 2);
  EXPECT_EQ(data.FieldByName(u"FB")->AsString(), u"Ölés");
  for (char16_t c : std::u16string_view(u"Regény")) FormHarness::Press(form, c);
  FormHarness::PressKey(form, FormHarness::Key::Left);
  for (int i = 0; i < 6; ++i) FormHarness::PressKey(form, FormHarness::Key::Left);
  EXPECT_FALSE(form.Grid.EditorOpen());  // past the text's start: back in the column before
  EXPECT_EQ(form.Grid.CurrentColumn(), 1);
  EXPECT_EQ(data.FieldByName(u"FB")->AsString(), u"Ölés");
  EXPECT_EQ(data.FieldByName(u"FC")->AsString(), u"Regény");
  FormHarness::PressKey(form, FormHarness::Key::Down);
  EXPECT_EQ(data.State(), dsBrowse);
  EXPECT_EQ(form.Grid.CellText(0, 1), u"Ölés");
  EXPECT_EQ(form.Grid.CellText(0, 2), u"Regény");
}

// Down past the last row and Insert add a row; a new row left untouched is dropped.
TEST_F(DBGridTest, DownPastTheEndAndInsertAddRows) {
  TMemDataSet data(nullptr, NumberedColumns(2));
  TGridForm form(data);
  form.Grid.SetReadOnly(false);
  data.Last();
  FormHarness::Focus(form, u"Grid");
  FormHarness::PressKey(form, FormHarness::Key::Down);
  EXPECT_EQ(data.State(), dsInsert);
  EXPECT_EQ(form.Grid.RowIndicator(form.Grid.CurrentRow()), u"*");
  FormHarness::PressKey(form, FormHarness::Key::Down);  // an untouched new row stays
  EXPECT_EQ(data.State(), dsInsert);
  form.Table().setCurrentCell(form.Grid.CurrentRow(), 0);
  FormHarness::Type(form, u"Grid", u"101");
  FormHarness::PressKey(form, FormHarness::Key::Up);
  EXPECT_EQ(data.State(), dsBrowse);
  EXPECT_EQ(data.RecordCount(), 101);

  FormHarness::PressKey(form, FormHarness::Key::Insert);
  EXPECT_EQ(data.State(), dsInsert);
  FormHarness::PressKey(form, FormHarness::Key::Up);
  EXPECT_EQ(data.State(), dsBrowse);
  EXPECT_EQ(data.RecordCount(), 101);
}

// Ctrl+Delete asks the grid's question unless it is switched off; the data set's own
// question is then the only one.
TEST_F(DBGridTest, CtrlDeleteAsksItsOwnQuestionUnlessSwitchedOff) {
  TMemDataSet data(nullptr, NumberedColumns(2));
  TGridForm form(data);
  form.Grid.SetReadOnly(false);
  FormHarness::Focus(form, u"Grid");
  harness.AnswerMessage(IDCANCEL);
  FormHarness::PressKey(form, FormHarness::Key::Delete, true);
  EXPECT_EQ(data.RecordCount(), 100);
  harness.AnswerMessage(IDOK);
  FormHarness::PressKey(form, FormHarness::Key::Delete, true);
  EXPECT_EQ(data.RecordCount(), 99);
  EXPECT_EQ(form.Id(), 2);
  ASSERT_EQ(harness.Messages().size(), 2u);
  EXPECT_EQ(harness.Messages()[1].text, u"Delete record?");
  EXPECT_EQ(harness.Messages()[1].caption, u"Confirm");

  // Also while a cell is edited: its text goes with the record.
  form.Table().setCurrentCell(form.Grid.CurrentRow(), 1);
  FormHarness::Type(form, u"Grid", u"x");
  harness.AnswerMessage(IDOK);
  FormHarness::PressKey(form, FormHarness::Key::Delete, true);
  EXPECT_EQ(data.RecordCount(), 98);
  EXPECT_EQ(data.State(), dsBrowse);
  EXPECT_EQ(data.FieldByName(u"FB")->AsString(), u"");

  form.Grid.SetOptions(form.Grid.Options() & ~dgConfirmDelete);
  data.BeforeDelete = [](TDataSet*) {
    if (Application->MessageBox(u"Törli?", u"Törlés:", MB_YESNO) != IDYES) throw EAbort(u"");
  };
  harness.AnswerMessage(IDYES);
  FormHarness::PressKey(form, FormHarness::Key::Delete, true);
  EXPECT_EQ(data.RecordCount(), 97);
  ASSERT_EQ(harness.Messages().size(), 4u);
  EXPECT_EQ(harness.Messages()[3].caption, u"Törlés:");

  form.Grid.SetReadOnly(true);
  FormHarness::PressKey(form, FormHarness::Key::Delete, true);
  EXPECT_EQ(data.RecordCount(), 97);
}

}  // namespace
