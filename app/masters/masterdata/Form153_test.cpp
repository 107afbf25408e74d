/*
 * Drives the address-book window and the supplier entry window together, with one modal dialog
 * opened from inside the other. The fixture seeds two address records and starts the application;
 * the test then queues two modal handlers. The outer handler clicks the supplier window's transfer
 * button, the inner one finds a record and transfers it, and control returns to the outer one,
 * which checks the fields.
 */
#include "app/masters/masterdata/Form153.h"

#include <gtest/gtest.h>

#include "app/masters/masterdata/EntryForm.h"
#include "testing/MastersTesting.h"

namespace {

using masters_testing::MasterWindowsTest;
using testing_support::FormHarness;

class Form153Test : public MasterWindowsTest {
protected:
  void SetUp() override {
    // The first record has only a name and a type, so the address, phone and web values checked
    // later can come only from the second.
    folder.Seed(u"Cimtar", {{{u"NEV", Variant(u"Antikvárium")}, {u"TIP", Variant(u"Egyéb")}},
                            {{u"NEV", Variant(u"Könyvház")}, {u"TIP", Variant(u"Könyvesbolt")},
                             {u"IRSZ", Variant(u"1011")}, {u"TELEP", Variant(u"Budapest")},
                             {u"UTCA", Variant(u"Fő u.")}, {u"HAZSZ", Variant(u"1")}, {u"TEL", Variant(u"(1) - 2")},
                             {u"FAX", Variant(u"3")}, {u"EMAIL", Variant(u"a@b.hu")}, {u"WWW", Variant(u"b.hu")}}});
    Start();
  }
};

// The nearest name per keystroke; the menu hides and shows columns; "Átadás" copies nine
// fields into the supplier form without storing or completing anything.
TEST_F(Form153Test, TransfersTheFoundRecordIntoTheSupplierForm) {
  auto& supplier = dynamic_cast<TMasterEntryForm&>(Window(u"TForm152"));
  auto& transfer = dynamic_cast<TForm153&>(Window(u"TForm153"));
  FormHarness h;
  // Handlers are used in the order they are queued: this one serves the supplier window, and its
  // BitBtn4 click blocks until the next one has closed the transfer window.
  h.OnModal([&](TForm&) {
    // Typed before the transfer, so the later check on MaskEdit1 shows that the transfer leaves it
    // alone.
    supplier.SetInputText(u"MaskEdit1", u"12345676-1-23");
    FormHarness::Click(supplier, u"BitBtn4");
    EXPECT_EQ(supplier.InputText(u"Edit1"), u"Könyvház");
    EXPECT_EQ(supplier.InputText(u"Edit2"), u"1011");
    EXPECT_EQ(supplier.InputText(u"Edit3"), u"Budapest");
    EXPECT_EQ(supplier.InputText(u"Edit6"), u"Fő u.");
    EXPECT_EQ(supplier.InputText(u"Edit7"), u"1");
    EXPECT_EQ(supplier.InputText(u"Edit4"), u"(1) - 2");
    EXPECT_EQ(supplier.InputText(u"Edit5"), u"3");
    EXPECT_EQ(supplier.InputText(u"Edit8"), u"a@b.hu");
    EXPECT_EQ(supplier.InputText(u"Edit9"), u"b.hu");
    EXPECT_EQ(supplier.InputText(u"MaskEdit1"), u"12345676-1-23");
    FormHarness::Click(supplier, u"BitBtn1");
  });
  h.OnModal([&](TForm&) {
    EXPECT_EQ(transfer.Caption(), u" Címtár adatok átadása a szállító törzs részére:");
    FormHarness::Type(transfer, u"Edit1", u"K");
    EXPECT_EQ(DataModule1->tbl_Cimtar.FieldByName(u"NEV")->AsString(), u"Könyvház");
    FormHarness::ClickMenuItem(transfer, u"MenuItem1", u"DBGrid1");
    EXPECT_EQ(transfer.DBGrid1.Columns(0).Width(), 0);
    FormHarness::ClickMenuItem(transfer, u"MenuItem1", u"DBGrid1");
    EXPECT_EQ(transfer.DBGrid1.Columns(0).Width(), 393);
    FormHarness::Click(transfer, u"BitBtn2");
    // Transferring does not close the window; BitBtn1 does that.
    EXPECT_TRUE(transfer.Visible());
    FormHarness::Click(transfer, u"BitBtn1");
  });
  Application->ExecuteForm(u"TForm152");
  EXPECT_EQ(DataModule1->tbl_Szall_torzs.RecordCount(), 0);
}

}  // namespace
