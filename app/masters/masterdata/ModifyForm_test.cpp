/*
 * Runs the modify windows against seeded tables and checks both the screen and what was stored.
 * Handlers and message answers are queued before ExecuteForm, since it returns once the handler
 * has closed the window. Edits are reached by number, and the numbers follow the field order of
 * the record description; for publishers DBEdit4 is UTCA and DBEdit7 is FAX.
 */
#include "app/masters/masterdata/ModifyForm.h"

#include <gtest/gtest.h>

#include "platform/rtl/Unicode.h"
#include "testing/MastersTesting.h"

namespace {

using masters_testing::MasterWindowsTest;
using testing_support::FormHarness;

class ModifyFormTest : public MasterWindowsTest {
protected:
  void SetUp() override {
    // The lower-case budapest differs from the Irsz row, so a later Budapest can come from address
    // completion alone.
    folder.Seed(u"KA_torzs", {{{u"KIADO", Variant(u"Európa")}, {u"TELEP", Variant(u"budapest")}},
                              {{u"KIADO", Variant(u"Magvető")}}});
    folder.Seed(u"SZA_torzs", {{{u"SZALL", Variant(u"Libri")}, {u"ADOSZ", Variant(u"12345676-1-23")}}});
    folder.Seed(u"Irsz", {{{u"IRSZ", Variant(u"1011")}, {u"TELEP", Variant(u"Budapest")}, {u"TELK", Variant(u"1")}}});
    Start();
  }
  TMasterModifyForm& Form(std::u16string_view className) { return dynamic_cast<TMasterModifyForm&>(Window(className)); }
  TQdbTable& Publishers() { return DataModule1->tbl_KA_torzs; }
  static void Retype(TForm& form, std::u16string_view edit, std::u16string_view text) {
    // Focusing another edit makes the previous one run its OnExit, which for a known postal code
    // posts the record; selecting the old text lets the typing replace it.
    if (FormHarness::FocusedName(form) != edit) FormHarness::Focus(form, edit);
    FormHarness::Find<TDBEdit>(form, edit).SelectAll();
    FormHarness::Type(form, edit, text);
  }
};

// The navigator stores and discards; closing stores a pending change; the name is read-only;
// Tab through a known postal code stores the reference spelling at once.
TEST_F(ModifyFormTest, EditsInPlaceAndCompletesTheAddress) {
  TMasterModifyForm& form = Form(u"TForm134");
  FormHarness h;
  h.OnModal([&](TForm&) {
    EXPECT_EQ(form.Caption(), u" Kiadó adatok módosítása:");
    EXPECT_EQ(form.Label2.Caption(), u"2");
    EXPECT_TRUE(form.DBEdit(1).ReadOnly());
    EXPECT_EQ(form.DBNavigator1.VisibleButtons(), NavButtons({nbFirst, nbPrior, nbNext, nbLast, nbPost, nbCancel}));
    Retype(form, u"DBEdit4", u"Fő utca");
    form.DBNavigator1.BtnClick(nbPost);
    EXPECT_EQ(Publishers().FieldByName(u"UTCA")->AsString(), u"Fő utca");
    Retype(form, u"DBEdit4", u"Mellék utca");
    form.DBNavigator1.BtnClick(nbCancel);
    EXPECT_EQ(Publishers().FieldByName(u"UTCA")->AsString(), u"Fő utca");

    // Enter moves on from the postal code, which fires CompleteAddress; dsBrowse shows that it
    // posted without a click on nbPost.
    Retype(form, u"DBEdit2", u"1011");
    FormHarness::PressEnter(form);
    EXPECT_EQ(Publishers().State(), dsBrowse);
    EXPECT_EQ(Publishers().FieldByName(u"TELEP")->AsString(), u"Budapest");
    EXPECT_EQ(Publishers().FieldByName(u"IRSZ")->AsString(), u"1011");

    // Left unposted, so that closing has a change to store.
    Retype(form, u"DBEdit7", u"123");
    form.Close();
  });
  Application->ExecuteForm(u"TForm134");
  EXPECT_EQ(Publishers().State(), dsBrowse);
  Publishers().First();
  EXPECT_EQ(Publishers().FieldByName(u"FAX")->AsString(), u"123");
  EXPECT_EQ(Publishers().FieldByName(u"KIADO")->AsString(), u"Európa");
}

// The supplier form warns only after a click into the field, and the action still runs.
TEST_F(ModifyFormTest, SupplierWarningsAfterAClickOnly) {
  struct Case {
    std::u16string edit, text;
    bool click;
    std::u16string message;
  };
  // 12345676 passes and 12345675 differs from it in the eighth digit alone. The first two rows
  // hold the same wrong number, so the click makes the difference.
  const Case cases[] = {
      {u"DBEdit2", u"12345675-1-23", false, u""},
      {u"DBEdit2", u"12345675-1-23", true, u"Hibás adószám !!!"},
      {u"DBEdit2", u"1234567-1-23", true, u"Hibás adószám !!! (helyes formátum: 99999999-9-99)"},
      {u"DBEdit2", u"12345676-1-23", true, u""},
      {u"DBEdit3", u"12345676-10032001", true, u"Hibás bankszámla szám !!!"},
      {u"DBEdit3", u"12345676-10032000", true, u""},
  };
  TMasterModifyForm& form = Form(u"TForm155");
  TQdbTable& suppliers = DataModule1->tbl_Szall_torzs;
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.edit + u" " + c.text));
    FormHarness h;
    if (!c.message.empty()) h.AnswerMessage(IDOK);
    h.OnModal([&](TForm&) {
      // The click has to come before the post button: it arms the check that the button then runs
      // on the finished text.
      if (c.click) FormHarness::Click(form, c.edit);
      suppliers.Edit();  // typing over a full field starts from edit state
      Retype(form, c.edit, c.text);
      // The warning is spent here, so closing adds no second message, and the post goes through:
      // the last check expects even a wrong number in the table.
      form.DBNavigator1.BtnClick(nbPost);
      FormHarness::Click(form, u"BitBtn1");
    });
    Application->ExecuteForm(u"TForm155");
    ASSERT_EQ(h.Messages().size(), c.message.empty() ? 0u : 1u);
    if (!c.message.empty()) {
      EXPECT_EQ(h.Messages()[0].text, c.message);
      EXPECT_EQ(h.Messages()[0].caption, u"Szállító adatok módosítása:");
    }
    EXPECT_EQ(suppliers.FieldByName(c.edit == u"DBEdit2" ? u"ADOSZ" : u"BANKSZLA")->AsString(), c.text);
  }
}

TEST_F(ModifyFormTest, ButtonsOpenTheRenameAndTypeDialogs) {
  const std::pair<const char16_t*, const char16_t*> cases[] = {
      {u"TForm134", u" Kiadó nevének módosítása:"},
      {u"TForm155", u" Szállító nevének módosítása:"},
  };
  for (const auto& [className, caption] : cases) {
    FormHarness h;
    h.OnModal([&](TForm& form) {
      FormHarness::Click(form, u"SpeedButton1");
      form.Close();
    });
    // Serves the dialog that the click in the first handler opens; closing it lets that handler go
    // on and close the form.
    h.OnModal([](TForm& dialog) { dialog.Close(); });
    Application->ExecuteForm(className);
    ASSERT_EQ(h.ModalCaptions().size(), 2u);
    EXPECT_EQ(h.ModalCaptions()[1], caption);
  }
  // The kind button comes from typeButton, set for the address book alone; for authors the pointer
  // is null.
  EXPECT_EQ(Form(u"TForm128").SpeedButton2()->Hint(), u"Típus módosítása|Címtár adat típusának módosítása !");
  EXPECT_TRUE(Form(u"TForm128").DBEdit(2).ReadOnly());
  EXPECT_EQ(Form(u"TForm146").SpeedButton2(), nullptr);
}

}  // namespace
