/*
 * Drives the postal-code finder through two showings and reads the table's current row after the
 * searches. The first showing searches by code and then by settlement; it closes in settlement
 * order, so the second can prove that showing goes back to code order.
 */
#include "app/masters/searches/Form133.h"

#include <gtest/gtest.h>

#include "testing/MastersTesting.h"

namespace {

using masters_testing::MasterWindowsTest;
using testing_support::FormHarness;

class Form133Test : public MasterWindowsTest {
protected:
  void SetUp() override {
    // The two orders differ: by code 1011, 2000, 7600; by settlement Budapest, Pécs, Szentendre,
    // that is 1011, 7600, 2000.
    folder.Seed(u"Irsz", {{{u"IRSZ", Variant(u"1011")}, {u"TELEP", Variant(u"Budapest")}, {u"TELK", Variant(u"1")}},
                          {{u"IRSZ", Variant(u"2000")}, {u"TELEP", Variant(u"Szentendre")}, {u"TELK", Variant(u"26")}},
                          {{u"IRSZ", Variant(u"7600")}, {u"TELEP", Variant(u"Pécs")}, {u"TELK", Variant(u"72")}}});
    Start();
  }
  std::u16string Current() { return DataModule1->tbl_Irszam.FieldByName(u"IRSZ")->AsString(); }
};

// Each keystroke moves to the nearest key of the chosen order; switching the order empties
// the text; showing starts in code order.
TEST_F(Form133Test, FindsTheNearestKeyInBothOrders) {
  auto& form = dynamic_cast<TForm133&>(Window(u"TForm133"));
  FormHarness h;
  h.OnModal([&](TForm&) {
    EXPECT_EQ(form.Caption(), u" Irányítószám kereső:");
    EXPECT_EQ(form.DBGrid1.Titles(), (std::vector<std::u16string>{u"Ir. szám", u"Település", u"Tel. körz."}));
    EXPECT_EQ(form.Edit1.MaxLength(), 4);
    // Type adds to the text already there, so this call and the next search for "2" and then "25".
    FormHarness::Type(form, u"Edit1", u"2");
    EXPECT_EQ(Current(), u"2000");
    FormHarness::Type(form, u"Edit1", u"5");  // "25": the next code
    EXPECT_EQ(Current(), u"7600");

    FormHarness::Click(form, u"RadioButton2");
    EXPECT_EQ(form.Label1.Caption(), u"Település:");
    EXPECT_EQ(form.Edit1.Text(), u"");
    EXPECT_EQ(form.Edit1.MaxLength(), 40);
    EXPECT_EQ(Current(), u"1011");  // the empty text: the first settlement
    // "P" comes after Budapest and before Pécs, so the nearest key is Pécs, code 7600.
    FormHarness::Type(form, u"Edit1", u"P");
    EXPECT_EQ(Current(), u"7600");
    FormHarness::Click(form, u"BitBtn1");
  });
  Application->ExecuteForm(u"TForm133");
  h.OnModal([&](TForm&) {
    EXPECT_TRUE(form.RadioButton1.Checked());
    EXPECT_EQ(form.Label1.Caption(), u"Ir. szám:");
    EXPECT_EQ(form.Edit1.Text(), u"");
    EXPECT_EQ(DataModule1->tbl_Irszam.IndexName(), u"IRSZ");
    form.Close();
  });
  Application->ExecuteForm(u"TForm133");
}

}  // namespace
