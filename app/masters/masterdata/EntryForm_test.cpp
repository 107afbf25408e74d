/*
 * Runs the four entry forms modally against seeded tables and checks the messages, the stored
 * records and the text left in the inputs. A test hands its script to OnModal before calling
 * ExecuteForm, and the script ends by clicking BitBtn1, which closes the form so that ExecuteForm
 * returns. The forms are fetched by class name before they are shown and are read again after
 * closing, so input text and records carry over from one run to the next.
 */
#include "app/masters/masterdata/EntryForm.h"

#include <gtest/gtest.h>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Unicode.h"
#include "platform/widgets/Mask.h"
#include "testing/MastersTesting.h"

namespace {

using masters_testing::MasterWindowsTest;
using testing_support::FormHarness;

class EntryFormTest : public MasterWindowsTest {
protected:
  void SetUp() override {
    folder.Seed(u"SZA_torzs", {{{u"SZALL", Variant(u"Libri")}}});
    // Szentendre stands under two postal codes to show which one a settlement completes to, and
    // 9999 has an empty area code to show that the phone is then left alone.
    folder.Seed(u"Irsz", {{{u"IRSZ", Variant(u"1011")}, {u"TELEP", Variant(u"Budapest")}, {u"TELK", Variant(u"1")}},
                          {{u"IRSZ", Variant(u"2000")}, {u"TELEP", Variant(u"Szentendre")}, {u"TELK", Variant(u"26")}},
                          {{u"IRSZ", Variant(u"2001")}, {u"TELEP", Variant(u"Szentendre")}, {u"TELK", Variant(u"26")}},
                          {{u"IRSZ", Variant(u"9999")}, {u"TELEP", Variant(u"Tanya")}, {u"TELK", Variant(u"")}}});
    Start();
  }
  // The cast to a reference throws std::bad_cast when the window is not an entry form, so a wrong
  // class name ends the test at once.
  TMasterEntryForm& Form(std::u16string_view className) { return dynamic_cast<TMasterEntryForm&>(Window(className)); }
  // Mask edits are looked for first, and any other control must be a TEdit; the memo and the combo
  // box are set by the tests themselves.
  static void SetInput(TForm& form, std::u16string_view name, std::u16string_view text) {
    if (auto* mask = dynamic_cast<TMaskEdit*>(form.FindControl(name)))
      mask->SetText(text);
    else
      FormHarness::Find<TEdit>(form, name).SetText(text);
  }
  TQdbTable& Suppliers() { return DataModule1->tbl_Szall_torzs; }
};

// Refusals show their message and store nothing; valid inputs are stored as typed, blank
// masks in their blank form, and the inputs empty.
TEST_F(EntryFormTest, SupplierStoreChecksInOrder) {
  // An empty message marks a case that must be stored; any other text is the one refusal expected.
  struct Case {
    std::u16string name, tax, account, message;
  };
  // A mask left blank still holds its separators, eight blanks before the first dash here, so "no
  // number given" is this text and not an empty string.
  const std::u16string blankTax = u"        - -  ", blankAccount = u"        -        -        ";
  // Weighting the digits 9, 7, 3, 1 in turn, 12345676 sums to 150 and 10032000 to 30, both
  // multiples of ten, while 12345670 gives 144 and 10032001 gives 31. In the long account the last
  // two groups count together: 152 + 148 = 300, though neither passes alone. The first row has a
  // wrong tax number as well, so its message proves that the name is checked first; "libri" proves
  // that case is ignored.
  const Case cases[] = {
      {u"   ", u"12345670-1-23", blankAccount, u"Szállító nevének megadása kötelező !!!"},
      {u"Libri", blankTax, blankAccount, u"Már szerepel ilyen nevű szállító az adatbázisban !!!"},
      {u"libri", blankTax, blankAccount, u"Már szerepel ilyen nevű szállító az adatbázisban !!!"},
      {u"Új", u"1234567 - -  ", blankAccount, u"Hibás adószám !!!"},
      {u"Új", u"12345670-1-23", blankAccount, u"Hibás adószám !!!"},
      {u"Új", u"12345670-1-23", u"12345676-1-", u"Hibás adószám !!!"},  // tax before account
      {u"Új", blankTax, u"12345676-12345678-1234    ", u"Hibás bankszámla szám !!!"},
      {u"Új", blankTax, u"12345670-10032000-        ", u"Hibás bankszámla szám !!!"},
      {u"Új", blankTax, u"12345676-10032001-        ", u"Hibás bankszámla szám !!!"},
      {u" Új ", blankTax, blankAccount, u""},
      {u"Másik", u"12345676-1-23", u"12345676-10032000-        ", u""},
      {u"Harmadik", u"10032000-9-99", u"12345676-12345678-12345674", u""},
  };
  TMasterEntryForm& form = Form(u"TForm152");
  // Starts at 1 for the seeded Libri and grows only with accepted cases, so a refusal that stored
  // something would show in the count.
  int stored = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.name + u" " + c.tax + u" " + c.account));
    FormHarness h;
    // An answer is prepared only where a message is due; accepted cases must show none.
    if (!c.message.empty()) h.AnswerMessage(IDOK);
    h.OnModal([&](TForm&) {
      SetInput(form, u"Edit1", c.name);
      SetInput(form, u"MaskEdit1", c.tax);
      SetInput(form, u"MaskEdit2", c.account);
      SetInput(form, u"Edit9", u"www.x.hu");
      FormHarness::Click(form, u"BitBtn2");
      FormHarness::Click(form, u"BitBtn1");
    });
    Application->ExecuteForm(u"TForm152");
    if (c.message.empty()) {
      ++stored;
      ASSERT_TRUE(h.Messages().empty());
      // Looks for the name with its outer blanks, as " Új " is stored untrimmed, and makes the
      // found record current for the field checks below.
      ASSERT_TRUE(Suppliers().Locate(u"SZALL", Variant(c.name), {}));
      EXPECT_EQ(Suppliers().FieldByName(u"ADOSZ")->AsString(), c.tax);
      EXPECT_EQ(Suppliers().FieldByName(u"BANKSZLA")->AsString(), c.account);
      EXPECT_EQ(Suppliers().FieldByName(u"WWW")->AsString(), u"www.x.hu");
      EXPECT_EQ(Suppliers().FieldByName(u"TEL")->AsString(), u"");
      // Read after the form has closed: the inputs were emptied by the store, not by a new
      // showing.
      EXPECT_EQ(form.InputText(u"Edit1"), u"");
      EXPECT_EQ(form.InputText(u"MaskEdit1"), blankTax);
    } else {
      ASSERT_EQ(h.Messages().size(), 1u);
      EXPECT_EQ(h.Messages()[0].text, c.message);
      EXPECT_EQ(h.Messages()[0].caption, u"Szállító adatok felvétele:");
      // A refusal keeps even the blank name "   " as it was typed.
      EXPECT_EQ(form.InputText(u"Edit1"), c.name);
    }
    EXPECT_EQ(Suppliers().RecordCount(), stored);
    EXPECT_EQ(form.Label2.Caption(), Utf8ToUtf16(std::to_string(stored)));
  }
  // An empty text field is stored as '' : a filter on '' finds it.
  Suppliers().SetFilter(u"TEL = ''");
  // Four records exist by now, but Libri was seeded without a TEL value, so only the three stored
  // through the form match.
  Suppliers().SetFiltered(true);
  EXPECT_EQ(Suppliers().RecordCount(), 3);
  Suppliers().SetFiltered(false);
}

// A failed post leaves no insert pending and keeps the inputs; the next store stores once.
TEST_F(EntryFormTest, AFailedPostCancelsTheInsert) {
  TMasterEntryForm& form = Form(u"TForm7");
  TQdbTable& publishers = DataModule1->tbl_KA_torzs;
  // Captured by reference, so the script can lift the refusal between its two attempts.
  bool refuse = true;
  publishers.BeforePost = [&](TDataSet*) {
    if (refuse) throw EDatabaseError(u"Írási hiba");
  };
  FormHarness h;
  h.OnModal([&](TForm&) {
    SetInput(form, u"Edit1", u"Európa");
    // The handler is called directly, so its exception arrives in EXPECT_THROW.
    EXPECT_THROW(form.BitBtn2Click(&form.BitBtn2), EDatabaseError);
    // Back in browse state means that the started insert was cancelled; otherwise the next store
    // would meet a half-finished record.
    EXPECT_EQ(publishers.State(), dsBrowse);
    EXPECT_EQ(form.InputText(u"Edit1"), u"Európa");
    refuse = false;
    // Stores the name kept from the failed attempt; nothing is typed again.
    FormHarness::Click(form, u"BitBtn2");
    FormHarness::Click(form, u"BitBtn1");
  });
  Application->ExecuteForm(u"TForm7");
  EXPECT_TRUE(h.Messages().empty());
  EXPECT_EQ(publishers.RecordCount(), 1);
  // The handler refers to the local refuse, so it must be removed before this function returns.
  publishers.BeforePost = nullptr;
}

// Leaving the postal code or the settlement fills the other and the phone.
TEST_F(EntryFormTest, PostalCompletion) {
  // left is the control that loses the focus after typing; phoneControl varies because the
  // supplier form has its phone in Edit4 and the other two in Edit6.
  struct Case {
    std::u16string className, left, typed, postal, settlement, phoneControl, phone;
  };
  // Szentendre matches 2000 and 2001 and completes to 2000, and its area code 26 becomes "(26) -
  // ". The code 9999 still fills in its settlement although it has no area code.
  const Case cases[] = {
      {u"TForm7", u"Edit2", u"1011", u"1011", u"Budapest", u"Edit6", u"(1) - "},
      {u"TForm152", u"Edit3", u"Szentendre", u"2000", u"Szentendre", u"Edit4", u"(26) - "},
      {u"TForm62", u"Edit2", u"8888", u"8888", u"régi", u"Edit6", u"régi"},   // unknown: no change
      {u"TForm7", u"Edit2", u"9999", u"9999", u"Tanya", u"Edit6", u"régi"},    // no area code
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.className + u" " + c.typed));
    TMasterEntryForm& form = Form(c.className);
    FormHarness h;
    h.OnModal([&](TForm&) {
      SetInput(form, u"Edit2", u"");
      // The old text "régi" serves as a marker: where it survives, the completion did not touch
      // the control.
      SetInput(form, u"Edit3", u"régi");
      SetInput(form, c.phoneControl, u"régi");
      // The settlement about to be typed starts empty, so the marker cannot mix with it.
      if (c.left == u"Edit3") SetInput(form, u"Edit3", u"");
      FormHarness::Type(form, c.left, c.typed);
      FormHarness::PressEnter(form);  // moves on: the exit completes
      EXPECT_EQ(form.InputText(u"Edit2"), c.postal);
      EXPECT_EQ(form.InputText(u"Edit3"), c.settlement);
      EXPECT_EQ(form.InputText(c.phoneControl), c.phone);
      FormHarness::Click(form, u"BitBtn3");
      FormHarness::Click(form, u"BitBtn1");
    });
    Application->ExecuteForm(c.className);
  }
}

// The author form stores the biography; the address book starts empty and stores any kind.
TEST_F(EntryFormTest, AuthorsAndAddressBook) {
  TMasterEntryForm& authors = Form(u"TForm9");
  FormHarness h;
  h.OnModal([&](TForm&) {
    SetInput(authors, u"Edit1", u"Jókai Mór");
    // The line break must come back unchanged from the stored field.
    FormHarness::Find<TMemo>(authors, u"Memo1").SetText(u"Első sor\r\nMásodik sor");
    FormHarness::Click(authors, u"BitBtn2");
    EXPECT_EQ(authors.InputText(u"Memo1"), u"");
    FormHarness::Click(authors, u"BitBtn1");
  });
  Application->ExecuteForm(u"TForm9");
  DataModule1->tbl_SZ_torzs.First();
  EXPECT_EQ(DataModule1->tbl_SZ_torzs.FieldByName(u"ELETRAJZ")->AsString(), u"Első sor\r\nMásodik sor");

  TMasterEntryForm& book = Form(u"TForm62");
  // This first showing leaves text behind without storing it, so that the next one can prove that
  // the address book empties its inputs when shown.
  h.OnModal([&](TForm&) {
    SetInput(book, u"Edit1", u"Antikvárium Kft.");
    FormHarness::Find<TComboBox>(book, u"ComboBox1").SetText(u"Antikvárium");
    FormHarness::Click(book, u"BitBtn1");
  });
  Application->ExecuteForm(u"TForm62");
  h.OnModal([&](TForm&) {
    EXPECT_EQ(book.InputText(u"Edit1"), u"");
    EXPECT_EQ(FormHarness::Find<TComboBox>(book, u"ComboBox1").Items().Count(), 6);
    // Typed anew because the showing has cleared both inputs.
    SetInput(book, u"Edit1", u"Antikvárium Kft.");
    FormHarness::Find<TComboBox>(book, u"ComboBox1").SetText(u"Antikvárium");
    FormHarness::Click(book, u"BitBtn2");
    FormHarness::Click(book, u"BitBtn1");
  });
  Application->ExecuteForm(u"TForm62");
  DataModule1->tbl_Cimtar.First();
  EXPECT_EQ(DataModule1->tbl_Cimtar.FieldByName(u"TIP")->AsString(), u"Antikvárium");
}

}  // namespace
