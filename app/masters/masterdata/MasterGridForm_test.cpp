/*
 * Drives the grid windows as a user would and compares the screen with the table behind it. A test
 * queues its message answers and its handler for the window on a FormHarness first, because
 * ExecuteForm returns once the window has closed; the handler does the work and closes the form.
 * Grid and assertions share the data module's table component, so a handler that moves its cursor
 * moves the grid too. What the window stored is checked after ExecuteForm.
 */
#include "app/masters/masterdata/MasterGridForm.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/os/File.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Unicode.h"
#include "testing/MastersTesting.h"
#include "testing/qt/WindowLayout.h"

namespace {

using masters_testing::MasterWindowsTest;
using testing_support::FormHarness;

// Reads by moving the table's own cursor, which ends at Eof, so reposition afterwards if the
// current row matters. Sorting makes the result independent of the row order; it compares code
// units, not Hungarian letters.
std::vector<std::u16string> SortedColumn(TQdbTable& table, const std::u16string& field) {
  std::vector<std::u16string> values;
  for (table.First(); !table.Eof(); table.Next()) values.push_back(table.FieldByName(field)->AsString());
  std::sort(values.begin(), values.end());
  return values;
}

class MasterGridFormTest : public MasterWindowsTest {
protected:
  void SetUp() override {
    // Two types and one category: the counts 2 and 1 expected in Label2, and the first row Regény
    // that the editing tests overwrite, come from these rows.
    folder.Seed(u"T_torzs", {{{u"TIP", Variant(u"Regény")}}, {{u"TIP", Variant(u"Vers")}}});
    folder.Seed(u"K_torzs", {{{u"KAT", Variant(u"Krimi")}, {u"THOZ", Variant(u"Regény")}}});
    Start();
  }
  TMasterGridForm& Grid(std::u16string_view className) { return dynamic_cast<TMasterGridForm&>(Window(className)); }
  TQdbTable& Types() { return DataModule1->tbl_T_torzs; }
};

TEST_F(MasterGridFormTest, WindowsOfTheFamily) {
  struct Case {
    std::u16string className, caption;
    std::vector<std::u16string> titles;
    bool editable, filter;
    std::u16string count;
  };
  const Case cases[] = {
      {u"TForm4", u" Típus törzs karbantartás:", {u"Típus"}, true, false, u"2"},
      {u"TForm5", u" Kategória törzs karbantartás:", {u"Kategória", u"Típushoz társítva"}, true, true, u"1"},
      {u"TForm41", u" Típus törzsadat megjelenítés:", {u"Típus"}, false, false, u"2"},
      {u"TForm43", u" Kategória törzsadat megjelenítés:", {u"Kategória", u"Típushoz társítva"}, false, true, u"1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.className));
    TMasterGridForm& form = Grid(c.className);
    FormHarness h;
    h.OnModal([&](TForm&) {
      EXPECT_EQ(form.Caption(), c.caption);
      for (const std::string& fault : testing_support::LayoutFaults(form)) ADD_FAILURE() << fault;
      EXPECT_EQ(form.DBGrid1.Titles(), c.titles);
      EXPECT_EQ(form.DBGrid1.ReadOnly(), !c.editable);
      EXPECT_EQ(form.Label1.Caption(), u"Tárolt rekordok száma");
      EXPECT_EQ(form.Label2.Caption(), c.count);
      EXPECT_EQ(form.DBNavigator1.VisibleButtons(),
                c.editable ? NavButtons({nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbDelete, nbEdit, nbPost,
                                         nbCancel, nbRefresh})
                           : NavButtons({nbFirst, nbPrior, nbNext, nbLast}));
      EXPECT_EQ(form.DBNavigator1.ButtonHint(nbLast), u"Utolsó rekord|Utolsó rekord !");
      if (c.editable) { EXPECT_EQ(form.DBNavigator1.ButtonHint(nbRefresh), u"Frissítés|Frissítés !"); }
      // ASSERT rather than EXPECT, since the hint below is read through this pointer; it leaves
      // just the handler, not the loop.
      ASSERT_EQ(form.SpeedButton1() != nullptr, c.filter);
      if (c.filter) { EXPECT_EQ(form.SpeedButton1()->Hint(), u"Szűrés|Kategória törzs szűrése !"); }
      ASSERT_EQ(form.BitBtn1() == nullptr, c.editable);
      if (form.BitBtn1() != nullptr) {
        EXPECT_EQ(form.BitBtn1()->Caption() + u"|" + form.BitBtn1()->Hint(), u"Befejezés|Befejezés !");
        FormHarness::Click(form, u"BitBtn1");
      } else {
        form.Close();
      }
    });
    Application->ExecuteForm(c.className);
  }
}

// Rows are changed, added and deleted in the grid; the data module asks the only question
// and keeps the count label current.
TEST_F(MasterGridFormTest, TypesAreEditedInPlace) {
  TMasterGridForm& form = Grid(u"TForm4");
  FormHarness h;
  // One Yes for the single deletion below; that exactly one message was recorded at the end proves
  // that changing and adding rows ask nothing.
  h.AnswerMessage(IDYES);
  h.OnModal([&](TForm&) {
    Types().First();
    FormHarness::Type(form, u"DBGrid1", u"Mese");
    // Leaving the row with Down posts the change, so no explicit Post is needed to get back to
    // dsBrowse.
    FormHarness::PressKey(form, FormHarness::Key::Down);
    EXPECT_EQ(Types().State(), dsBrowse);
    EXPECT_EQ(SortedColumn(Types(), u"TIP"), (std::vector<std::u16string>{u"Mese", u"Vers"}));
    EXPECT_EQ(form.Label2.Caption(), u"2");

    // Down on the last row appends a new one, so the cursor has to be there first; Up then leaves
    // the new row and stores it, 2 + 1 = 3.
    Types().Last();
    FormHarness::Focus(form, u"DBGrid1");
    FormHarness::PressKey(form, FormHarness::Key::Down);
    EXPECT_EQ(Types().State(), dsInsert);
    FormHarness::Type(form, u"DBGrid1", u"Album");
    FormHarness::PressKey(form, FormHarness::Key::Up);
    EXPECT_EQ(form.Label2.Caption(), u"3");

    FormHarness::PressKey(form, FormHarness::Key::Delete, true);
    EXPECT_EQ(form.Label2.Caption(), u"2");
    form.Close();
  });
  Application->ExecuteForm(u"TForm4");
  ASSERT_EQ(h.Messages().size(), 1u);
  EXPECT_EQ(h.Messages()[0].text, u"Biztosan törölhető ?");
  EXPECT_EQ(Types().RecordCount(), 2);
}

// Closing stores a changed row as the post button would and drops an untouched new one.
TEST_F(MasterGridFormTest, ClosingStoresThePendingRowOrStaysOpen) {
  TMasterGridForm& form = Grid(u"TForm4");
  FormHarness h;
  h.OnModal([&](TForm&) {
    Types().First();
    FormHarness::Type(form, u"DBGrid1", u"Mese");
    EXPECT_EQ(Types().State(), dsEdit);
    form.Close();
  });
  Application->ExecuteForm(u"TForm4");
  EXPECT_EQ(Types().State(), dsBrowse);
  EXPECT_EQ(SortedColumn(Types(), u"TIP"), (std::vector<std::u16string>{u"Mese", u"Vers"}));

  // A second showing needs a second handler. The new row is left empty, so closing cancels it and
  // the count stays 2.
  h.OnModal([&](TForm&) {
    Types().Last();
    FormHarness::Focus(form, u"DBGrid1");
    FormHarness::PressKey(form, FormHarness::Key::Down);
    EXPECT_EQ(Types().State(), dsInsert);
    form.Close();
  });
  Application->ExecuteForm(u"TForm4");
  EXPECT_EQ(Types().State(), dsBrowse);
  EXPECT_EQ(Types().RecordCount(), 2);
}

// A post that fails on closing shows its error and keeps the window open with the change.
TEST_F(MasterGridFormTest, ClosingWithAFailedPostStaysOpen) {
  TMasterGridForm& form = Grid(u"TForm4");
  FormHarness h;

  bool refuse = true;
  // Throwing in BeforePost stops the post before anything is written and leaves the table in
  // dsEdit with the typed value. The flag is captured by reference so that the handler can lift
  // the refusal while the window is still open.
  Types().BeforePost = [&](TDataSet*) {
    if (refuse) throw EDatabaseError(u"Írási hiba");
  };
  h.AnswerMessage(IDOK);
  h.OnModal([&](TForm&) {
    Types().First();
    FormHarness::Type(form, u"DBGrid1", u"Album");
    bool canClose = true;
    // Called directly so that the veto can be read from canClose while the window stays up for the
    // checks that follow.
    form.FormCloseQuery(&form, canClose);  // what closing asks first
    EXPECT_FALSE(canClose);
    EXPECT_EQ(Types().State(), dsEdit);
    EXPECT_EQ(Types().FieldByName(u"TIP")->AsString(), u"Album");
    refuse = false;
    form.Close();
  });
  Application->ExecuteForm(u"TForm4");
  ASSERT_EQ(h.Messages().size(), 1u);
  EXPECT_NE(h.Messages()[0].text.find(u"Írási hiba"), std::u16string::npos);
  EXPECT_EQ(SortedColumn(Types(), u"TIP"), (std::vector<std::u16string>{u"Album", u"Vers"}));
  // The hook refers to the local refuse, so it has to go before the function ends; a later post
  // would otherwise read a destroyed variable.
  Types().BeforePost = nullptr;
}

// Driven the obvious way: "+" gives a new row at the end with its first cell's editor open,
// typing goes there, Right closes the cell at its end and goes to the next column, and the
// record stored is the one typed; no other row changes.
TEST_F(MasterGridFormTest, PlusOpensANewLastRowAndTheArrowsMoveBetweenCells) {
  TMasterGridForm& form = Grid(u"TForm5");
  TQdbTable& categories = DataModule1->tbl_K_torzs;
  FormHarness h;
  h.OnModal([&](TForm&) {
    FormHarness::Focus(form, u"DBGrid1");
    form.DBNavigator1.BtnClick(nbInsert);
    EXPECT_EQ(categories.State(), dsInsert);
    EXPECT_EQ(FormHarness::FocusedName(form), u"DBGrid1");
    EXPECT_TRUE(form.DBGrid1.EditorOpen());
    EXPECT_EQ(form.DBGrid1.CurrentRow(), form.DBGrid1.RowCount() - 1);  // below the stored rows
    EXPECT_EQ(form.DBGrid1.CellText(0, 0), u"Krimi");
    EXPECT_EQ(form.DBGrid1.CurrentColumn(), 0);
    // Press names no control, so the characters reach the cell only if the focus really is there.
    for (char16_t c : std::u16string_view(u"Ölés")) FormHarness::Press(form, c);
    // Left inside the text moves the caret: the editor stays.
    FormHarness::PressKey(form, FormHarness::Key::Left);
    EXPECT_TRUE(form.DBGrid1.EditorOpen());
    // The caret stood at 4 behind the four letters and Left moved it to 3; this Right returns it
    // to 4 inside the same cell, and the next one, finding no text to pass, changes the column.
    FormHarness::PressKey(form, FormHarness::Key::Right);
    EXPECT_EQ(form.DBGrid1.CurrentColumn(), 0);
    FormHarness::PressKey(form, FormHarness::Key::Right);  // at the end: on to "Típushoz társítva"
    EXPECT_FALSE(form.DBGrid1.EditorOpen());
    EXPECT_EQ(form.DBGrid1.CurrentColumn(), 1);
    EXPECT_EQ(categories.FieldByName(u"KAT")->AsString(), u"Ölés");
    for (char16_t c : std::u16string_view(u"Regény")) FormHarness::Press(form, c);
    FormHarness::PressEnter(form);
    FormHarness::PressKey(form, FormHarness::Key::Up);
    EXPECT_EQ(categories.State(), dsBrowse);
    EXPECT_EQ(form.Label2.Caption(), u"2");
    form.Close();
  });
  Application->ExecuteForm(u"TForm5");
  std::vector<std::u16string> rows;
  for (categories.First(); !categories.Eof(); categories.Next())
    rows.push_back(categories.FieldByName(u"KAT")->AsString() + u"|" + categories.FieldByName(u"THOZ")->AsString());
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, (std::vector<std::u16string>{u"Krimi|Regény", u"Ölés|Regény"}));
}

// The folder refuses every change (as to a user without the right to write it): storing the
// row says so in Hungarian, the typed row stays pending in the window, and once the folder
// can be written again it is stored; nothing typed is lost.
TEST_F(MasterGridFormTest, AStoreTheFolderRefusesIsReportedAndKeepsTheTypedRow) {
  class TRefuseChanges : public os::FileOperationObserver {
  public:
    // Answers each operation with the same non-zero code, which refuses it; unlike a throwing
    // BeforePost, the failure arises below the dataset, at the file access.
    unsigned Admit(const os::FileOperation&) override { return 5; }
  } refuse;
  TMasterGridForm& form = Grid(u"TForm4");
  FormHarness h;
  h.AnswerMessage(IDOK);
  h.OnModal([&](TForm&) {
    Types().First();
    FormHarness::Type(form, u"DBGrid1", u"Album");
    {
      // The refusal lasts as long as this block. Once the observer is gone, the Close() below
      // stores the same pending row.
      const os::ScopedFileObserver observing(refuse);
      bool canClose = true;
      form.FormCloseQuery(&form, canClose);  // what closing asks first
      EXPECT_FALSE(canClose);
    }
    EXPECT_EQ(Types().State(), dsEdit);
    EXPECT_EQ(Types().FieldByName(u"TIP")->AsString(), u"Album");
    form.Close();
  });
  Application->ExecuteForm(u"TForm4");
  ASSERT_EQ(h.Messages().size(), 1u);
  // Compares the text before the first line break, since this test does not fix the reason after
  // it; without a break, substr yields the whole text.
  EXPECT_EQ(h.Messages()[0].text.substr(0, h.Messages()[0].text.find(u'\n')), u"Nem tárolhatók az adatok (tbl_T_torzs).");
  EXPECT_EQ(SortedColumn(Types(), u"TIP"), (std::vector<std::u16string>{u"Album", u"Vers"}));
}

TEST_F(MasterGridFormTest, SzuresOpensTheCategoryFilter) {
  for (const char16_t* className : {u"TForm5", u"TForm43"}) {
    FormHarness h;
    h.OnModal([&](TForm&) {
      FormHarness::Click(Window(className), u"SpeedButton1");
      Window(className).Close();
    });
    // Handlers serve the windows in the order they open: the first the grid form, this one the
    // filter. It has to be queued before ExecuteForm, because the click in the first handler waits
    // for the filter to close.
    h.OnModal([](TForm& filter) { FormHarness::Click(filter, u"BitBtn1"); });
    Application->ExecuteForm(className);
    ASSERT_EQ(h.ModalCaptions().size(), 2u);
    EXPECT_EQ(h.ModalCaptions()[1], u" Kategória törzs szűrése:");
  }
}

}  // namespace
