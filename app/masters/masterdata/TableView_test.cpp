/*
 * Checks the table view windows: the layout check goes through four windows, the behaviour checks
 * use the publishers' window. The fixture seeds three publishers and starts the application; the
 * behaviour tests then drive the window through FormHarness and read the result from the window or
 * from the table in DataModule1.
 */
#include "app/masters/masterdata/TableView.h"

#include <gtest/gtest.h>

#include "platform/dataset/Field.h"
#include "platform/rtl/Unicode.h"
#include "testing/InvoiceTesting.h"
#include "testing/qt/WindowLayout.h"

namespace {

using invoice_testing::InvoiceWindowsTest;
using testing_support::FormHarness;

class TableViewTest : public InvoiceWindowsTest {
protected:
  void SetUp() override {
    // The seeding order differs from the KIADO order, Első, Harmadik, Második, so the last row by
    // index is not the last one seeded.
    folder.Seed(u"KA_torzs", {{{u"KIADO", Variant(std::u16string(u"Első"))}},
                              {{u"KIADO", Variant(std::u16string(u"Második"))}},
                              {{u"KIADO", Variant(std::u16string(u"Harmadik"))}}});
    Start();
  }
  TTableViewWindow& form() { return dynamic_cast<TTableViewWindow&>(Window(u"TForm137")); }
  std::vector<bool> Visible() {
    std::vector<bool> shown;
    for (int i = 0; i < form().DBGrid1.ColumnCount(); ++i) shown.push_back(form().DBGrid1.Columns(i).Visible());
    return shown;
  }
};

// The grid fills the window above a strip with the count, "Normál" and "Befejezés"; nothing
// covers anything.
TEST_F(TableViewTest, TheWindowsLayTheirControlsOutWithoutOverlaps) {
  for (const char16_t* className : {u"TForm150", u"TForm137", u"TForm161", u"TForm132"}) {
    SCOPED_TRACE(Utf16ToUtf8(className));
    for (const std::string& fault : testing_support::LayoutFaults(Window(className))) ADD_FAILURE() << fault;
  }
}

// Column 1 is hidden, then column 6, then column 1 is shown again; column 6 staying hidden proves
// that one item's click does not reset the others.
TEST_F(TableViewTest, AnItemHidesAndShowsOnlyItsOwnColumn) {
  FormHarness::Activate(form());
  EXPECT_EQ(form().Label2.Caption(), u"3");
  EXPECT_EQ(form().DBGrid1.ColumnCount(), 9);
  EXPECT_EQ(form().DBGrid1.Columns(1).Title(), u"Ir. szám");
  FormHarness::ClickMenuItem(form(), u"Irszm1", u"DBGrid1");
  EXPECT_EQ(Visible(), (std::vector<bool>{true, false, true, true, true, true, true, true, true}));
  FormHarness::ClickMenuItem(form(), u"Fax1", u"DBGrid1");
  FormHarness::ClickMenuItem(form(), u"Irszm1", u"DBGrid1");
  EXPECT_EQ(Visible(), (std::vector<bool>{true, true, true, true, true, true, false, true, true}));
  EXPECT_EQ(form().DBGrid1.Columns(1).FieldName(), u"IRSZ");  // back in its place
}

TEST_F(TableViewTest, NormalShowsTheRecordAndTheGridFollowsWhereItWasLeft) {
  FormHarness::Activate(form());
  TQdbTable& publishers = DataModule1->tbl_KA_torzs;
  publishers.First();
  // This runs while TForm49 is shown and moves the shared table, as a user browsing there would;
  // the view must stay on that row, not return to the first.
  doubles->onShow[u"TForm49"] = [&publishers] { publishers.Last(); };
  FormHarness::Click(form(), u"Button1");
  EXPECT_EQ(doubles->shown.back(), u"TForm49");
  EXPECT_EQ(publishers.FieldByName(u"KIADO")->AsString(), u"Második");  // index KIADO: the last
}

}  // namespace
