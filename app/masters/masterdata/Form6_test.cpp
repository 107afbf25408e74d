/*
 * Checks the category filter window against a seeded type table and category table. One test walks
 * through combinations of chosen type and radio button, closes the window and then looks at the
 * table and at another window's grid. The other changes the table directly and checks what the
 * window reports when shown. Both rely on the filter belonging to the shared table, not to the
 * window.
 */
#include "app/masters/masterdata/Form6.h"

#include <gtest/gtest.h>

#include "app/masters/masterdata/MasterGridForm.h"
#include "platform/rtl/Unicode.h"
#include "testing/MastersTesting.h"

namespace {

using masters_testing::MasterWindowsTest;
using testing_support::FormHarness;

class Form6Test : public MasterWindowsTest {
protected:
  void SetUp() override {
    folder.Seed(u"T_torzs",
                {{{u"TIP", Variant(u"O'Brien")}}, {{u"TIP", Variant(u"Regény")}}, {{u"TIP", Variant(u"Vers")}}});
    // The categories are seeded out of alphabetical order, while the expected lists follow the
    // index: Dal, Ír, Krimi, Lírai.
    folder.Seed(u"K_torzs", {{{u"KAT", Variant(u"Krimi")}, {u"THOZ", Variant(u"Regény")}},
                             {{u"KAT", Variant(u"Dal")}, {u"THOZ", Variant(u"Vers")}},
                             {{u"KAT", Variant(u"Ír")}, {u"THOZ", Variant(u"O'Brien")}},
                             {{u"KAT", Variant(u"Lírai")}, {u"THOZ", Variant(u"Vers")}}});
    Start();
  }
  TForm6& Filter() { return dynamic_cast<TForm6&>(Window(u"TForm6")); }
  TQdbTable& Categories() { return DataModule1->tbl_K_torzs; }
  // Walks the shared table itself, so it sees just the rows the current filter lets through and
  // leaves the cursor at the end.
  std::vector<std::u16string> Shown() {
    std::vector<std::u16string> names;
    for (Categories().First(); !Categories().Eof(); Categories().Next())
      names.push_back(Categories().FieldByName(u"KAT")->AsString());
    return names;
  }
};

// The list offers "O'Brien", "Regény", "Vers" in index order; the filter follows the
// chosen type in every window of the category table, apostrophes included.
TEST_F(Form6Test, BeallitFiltersTheSharedCategoryTable) {
  struct Case {
    int type;  // -1: nothing chosen
    bool on;
    std::u16string filter;
    std::vector<std::u16string> shown;
    std::u16string state;
  };
  // The cases run in turn on the same window and table, so each must replace the filter left by
  // the one before. The third stores its text but switches filtering off, so all four categories
  // return; the last clears the choice and still switches on, which hides every row.
  const Case cases[] = {
      {2, true, u"THOZ = 'Vers'", {u"Dal", u"Lírai"}, u"Bekapcsolva"},
      {0, true, u"THOZ = 'O''Brien'", {u"Ír"}, u"Bekapcsolva"},
      {1, false, u"THOZ = 'Regény'", {u"Dal", u"Ír", u"Krimi", u"Lírai"}, u"Kikapcsolva"},
      {-1, true, u"THOZ = ''", {}, u"Bekapcsolva"},
  };
  TForm6& form = Filter();
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.filter));
    FormHarness h;
    h.OnModal([&](TForm&) {
      if (c.type < 0)
        form.DBLookupComboBox1.ClearValue();
      else
        form.DBLookupComboBox1.Choose(c.type);
      FormHarness::Click(form, c.on ? u"RadioButton2" : u"RadioButton1");
      FormHarness::Click(form, u"BitBtn2");
      EXPECT_EQ(form.Label3.Caption(), c.state);
      FormHarness::Click(form, u"BitBtn1");
    });
    // Returns only after the handler has closed the window, so the checks below show that the
    // filter outlives it.
    Application->ExecuteForm(u"TForm6");
    EXPECT_EQ(Categories().Filter(), c.filter);
    EXPECT_EQ(Categories().Filtered(), c.on);
    EXPECT_EQ(Shown(), c.shown);
    // TForm5 is not opened here, yet its grid follows the filter because it is bound to the same
    // table.
    EXPECT_EQ(dynamic_cast<TMasterGridForm&>(Window(u"TForm5")).DBGrid1.RowCount(),
              static_cast<int>(c.shown.size()));
  }
  EXPECT_EQ(form.DBLookupComboBox1.ListItems(), (std::vector<std::u16string>{u"O'Brien", u"Regény", u"Vers"}));
}

// Showing tells the table's state, whatever the radio buttons say.
TEST_F(Form6Test, ShowingTellsTheFiltersState) {
  TForm6& form = Filter();
  EXPECT_EQ(form.Caption(), u" Kategória törzs szűrése:");
  EXPECT_TRUE(form.RadioButton1.Checked());
  // Set without pressing BitBtn2, so the radio button says on while the table decides the label;
  // in the second round the two disagree.
  form.RadioButton2.SetChecked(true);
  Categories().SetFilter(u"THOZ = 'Vers'");
  for (bool on : {true, false}) {
    Categories().SetFiltered(on);
    FormHarness h;
    h.OnModal([&](TForm&) {
      EXPECT_EQ(form.Label3.Caption(), on ? u"Bekapcsolva" : u"Kikapcsolva");
      EXPECT_TRUE(form.RadioButton2.Checked());
      form.Close();
    });
    Application->ExecuteForm(u"TForm6");
  }
}

}  // namespace
