/*
 * Runs one set of expectations over the four delete windows, driven by a table that lists each
 * window's captions and fields. Every table is seeded with two records whose values can be
 * computed from field name and record number, so the tests know what any edit should show. The
 * checks run inside modal handlers, which must be registered before ExecuteForm and must close the
 * window for it to return. Deletion goes through the navigator and the data module's confirmation
 * message.
 */
#include "app/masters/masterdata/DeleteForm.h"

#include <gtest/gtest.h>

#include "platform/rtl/Unicode.h"
#include "testing/MastersTesting.h"

namespace {

using masters_testing::MasterWindowsTest;
using testing_support::FormHarness;

// What one window is expected to look like, and also the source of its seed data. The order of
// fields is the order of DBEdit1, DBEdit2 and so on, so a change in a table's field order has to
// be repeated here.
struct Member {
  std::u16string className, caption, table;
  std::vector<std::u16string> fields;
  std::vector<std::u16string> captions;  // Label3 ...; empty: none shown
};

// The authors have five captions for four fields because the biography is shown in the memo and
// not in an edit; the suppliers' empty caption list stands for a window without field labels.
const Member kMembers[] = {
    {u"TForm148", u" Szerző adatok törlése:", u"SZ_torzs",
     {u"SZERZ", u"NEMZ", u"SZEV", u"ELHEV"},
     {u"Szerző", u"Nemzetiség", u"Született", u"Elhalálozott", u"Életrajz"}},
    {u"TForm136", u" Kiadó adatok törlése:", u"KA_torzs",
     {u"KIADO", u"IRSZ", u"TELEP", u"UTCA", u"HAZSZ", u"TEL", u"FAX", u"EMAIL", u"WWW"},
     {u"Kiadó", u"Ir. szám", u"Település", u"Utca", u"Ház szám", u"Telefon", u"Fax", u"E-mail", u"Internet"}},
    {u"TForm157", u" Szállító adatok törlése:", u"SZA_torzs",
     {u"SZALL", u"ADOSZ", u"BANKSZLA", u"IRSZ", u"TELEP", u"UTCA", u"HAZSZ", u"TEL", u"FAX", u"EMAIL", u"WWW"},
     {}},
    {u"TForm131", u" Címtár adatok törlése:", u"Cimtar",
     {u"NEV", u"TIP", u"IRSZ", u"TELEP", u"UTCA", u"HAZSZ", u"TEL", u"FAX", u"EMAIL", u"WWW"},
     {u"Név", u"Típus", u"Ir. szám", u"Település", u"Utca", u"Ház szám", u"Telefon", u"Fax", u"E-mail",
      u"Internet"}},
};

// Two records per table, each field holding its name's first two letters and n.
class DeleteFormTest : public MasterWindowsTest {
protected:
  // All tables are filled before Start. ELETRAJZ is added separately for the authors, since it is
  // missing from their fields list.
  void SetUp() override {
    for (const Member& m : kMembers) {
      std::vector<testing_support::CatalogueFolder::Row> rows(2);
      for (int n = 0; n < 2; ++n) {
        for (const std::u16string& field : m.fields) rows[n].push_back({field, Variant(Value(field, n + 1))});
        if (m.table == u"SZ_torzs") rows[n].push_back({u"ELETRAJZ", Variant(Value(u"ELETRAJZ", n + 1))});
      }
      folder.Seed(m.table, rows);
    }
    Start();
  }
  // Takes the first two letters and the number: SZERZ with 1 gives SZ1, KIADO with 2 gives KI2.
  static std::u16string Value(const std::u16string& field, int n) {
    return field.substr(0, 2) + Utf8ToUtf16(std::to_string(n));  // fits every field's size
  }
};

TEST_F(DeleteFormTest, ShowsTheCurrentRecordReadOnlyWithTheCount) {
  for (const Member& m : kMembers) {
    SCOPED_TRACE(Utf16ToUtf8(m.className));
    auto& form = dynamic_cast<TMasterDeleteForm&>(Window(m.className));
    FormHarness h;
    // The handler runs while the window is modal; the click on BitBtn1 at its end closes the
    // window and lets ExecuteForm return.
    h.OnModal([&](TForm& shown) {
      EXPECT_EQ(&shown, &form);
      EXPECT_EQ(form.Caption(), m.caption);
      EXPECT_EQ(form.Label1.Caption(), u"Tárolt rekordok száma");
      EXPECT_EQ(form.Label2.Caption(), u"2");
      ASSERT_EQ(form.EditCount(), static_cast<int>(m.fields.size()));
      for (int i = 0; i < form.EditCount(); ++i) {
        EXPECT_EQ(form.DBEdit(i + 1).Name(), u"DBEdit" + Utf8ToUtf16(std::to_string(i + 1)));
        EXPECT_EQ(form.DBEdit(i + 1).Text(), Value(m.fields[i], 1));
        EXPECT_TRUE(form.DBEdit(i + 1).ReadOnly());
      }
      // Caption i belongs to Label(i + 3), because Label1 and Label2 are taken by the record
      // count; the first caption is thus on Label3.
      for (std::size_t i = 0; i < m.captions.size(); ++i)
        EXPECT_EQ(FormHarness::Find<TLabel>(form, u"Label" + Utf8ToUtf16(std::to_string(i + 3))).Caption(),
                  m.captions[i]);
      // Guards the suppliers' case, where the loop above has nothing to compare and a stray label
      // would go unnoticed.
      EXPECT_EQ(form.FindControl(u"Label3") != nullptr, !m.captions.empty());
      EXPECT_EQ(form.DBMemo1() != nullptr, m.table == u"SZ_torzs");
      if (form.DBMemo1() != nullptr) { EXPECT_EQ(form.DBMemo1()->Text(), Value(u"ELETRAJZ", 1)); }
      EXPECT_EQ(form.DBNavigator1.VisibleButtons(), NavButtons({nbFirst, nbPrior, nbNext, nbLast, nbDelete}));
      EXPECT_EQ(form.DBNavigator1.ButtonHint(nbDelete), u"Rekord törlése|Rekord törlése !");
      EXPECT_FALSE(form.DBNavigator1.ConfirmDelete());
      // Moving on must rebind the edits to the second record, so DBEdit1 goes from the value
      // ending in 1 to the one ending in 2.
      form.DBNavigator1.BtnClick(nbNext);
      EXPECT_EQ(form.DBEdit(1).Text(), Value(m.fields[0], 2));
      FormHarness::Click(form, u"BitBtn1");
    });
    Application->ExecuteForm(m.className);
    EXPECT_EQ(form.BitBtn1.Caption() + u"|" + form.BitBtn1.Hint(), u"Befejezés|Befejezés !");
  }
}

// The data module asks once; No keeps the record, Yes deletes it and the count follows down
// to 0 with the fields empty and the window still open.
TEST_F(DeleteFormTest, DeletesAfterTheDataModulesQuestionDownToTheLastRecord) {
  for (const Member& m : kMembers) {
    SCOPED_TRACE(Utf16ToUtf8(m.className));
    auto& form = dynamic_cast<TMasterDeleteForm&>(Window(m.className));
    FormHarness h;
    // The answers are used up in order by the three deletions below: the first is refused, the
    // other two are accepted.
    h.AnswerMessage(IDNO);
    h.AnswerMessage(IDYES);
    h.AnswerMessage(IDYES);
    h.OnModal([&](TForm&) {
      // A deletion may leave the click as an EAbort; swallowing it here lets the handler go on to
      // check the window's state afterwards.
      const auto del = [&] {
        try {
          form.DBNavigator1.BtnClick(nbDelete);
        } catch (const EAbort&) {
        }
      };
      del();
      EXPECT_EQ(form.Label2.Caption(), u"2");
      EXPECT_EQ(form.DBEdit(1).Text(), Value(m.fields[0], 1));
      // With the first record gone the second becomes current, so the edit shows the value ending
      // in 2 and the count is 1.
      del();
      EXPECT_EQ(form.Label2.Caption(), u"1");
      EXPECT_EQ(form.DBEdit(1).Text(), Value(m.fields[0], 2));
      del();
      EXPECT_EQ(form.Label2.Caption(), u"0");
      for (int i = 0; i < form.EditCount(); ++i) EXPECT_EQ(form.DBEdit(i + 1).Text(), u"");
      EXPECT_TRUE(form.Visible());
      form.Close();
    });
    Application->ExecuteForm(m.className);
    // Three deletions must give exactly three messages; a further question from the navigator
    // would raise this number.
    ASSERT_EQ(h.Messages().size(), 3u);
    for (const auto& message : h.Messages()) {
      EXPECT_EQ(message.text, u"Biztosan törölhető ?");
      EXPECT_EQ(message.caption, u"Törlés jóváhagyás:");
    }
  }
}

}  // namespace
