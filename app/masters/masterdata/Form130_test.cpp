/*
 * Runs the kind dialog on one seeded address-book record and compares the combo box with the
 * stored field after each step.
 */
#include "app/masters/masterdata/Form130.h"

#include <gtest/gtest.h>

#include "testing/MastersTesting.h"

namespace {

using masters_testing::MasterWindowsTest;
using testing_support::FormHarness;

class Form130Test : public MasterWindowsTest {
protected:
  void SetUp() override {
    folder.Seed(u"Cimtar", {{{u"NEV", Variant(u"Bolt")}, {u"TIP", Variant(u"Könyvtár")}}});
    Start();
  }
  // Reads the current record, the same one the dialog edits, so it shows what was really stored.
  std::u16string Kind() { return DataModule1->tbl_Cimtar.FieldByName(u"TIP")->AsString(); }
};

// Any kind is stored, the empty one too; "Elvet" brings back the kind of the showing.
TEST_F(Form130Test, StoresAnyKindAndElvetBringsBackTheShownOne) {
  auto& form = dynamic_cast<TForm130&>(Window(u"TForm130"));
  FormHarness h;
  h.OnModal([&](TForm&) {
    EXPECT_EQ(form.ComboBox1.Text(), u"Könyvtár");
    EXPECT_EQ(form.ComboBox1.Items().Count(), 6);
    // The empty kind comes last, so the stored field is empty when BitBtn3 is clicked.
    for (const char16_t* kind : {u"Piac", u""}) {
      form.ComboBox1.SetText(kind);
      FormHarness::Click(form, u"BitBtn2");
      EXPECT_EQ(Kind(), kind);
    }
    FormHarness::Click(form, u"BitBtn3");
    EXPECT_EQ(form.ComboBox1.Text(), u"Könyvtár");
    // BitBtn3 changes only the combo box; this second store is what puts "Könyvtár" back into the
    // record.
    FormHarness::Click(form, u"BitBtn2");
    FormHarness::Click(form, u"BitBtn1");
  });
  Application->ExecuteForm(u"TForm130");
  EXPECT_EQ(Kind(), u"Könyvtár");
  EXPECT_EQ(form.Caption(), u" Címtár adat típusának módosítása:");
}

}  // namespace
