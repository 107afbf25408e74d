/*
 * Checks the rename dialogs in two ways: the texts, length limit and colour of each member against
 * a table, and the behaviour of the author dialog in one modal session. The fixture seeds three
 * authors and one book. The session runs a list of names through the apply button, and each step
 * starts from the record as the previous one left it, so the order of the steps matters. After
 * closing, the author list and the book are read back.
 */
#include "app/masters/masterdata/RenameDialog.h"

#include <gtest/gtest.h>

#include "platform/rtl/Unicode.h"
#include "testing/MastersTesting.h"

namespace {

using masters_testing::MasterWindowsTest;
using testing_support::FormHarness;

class RenameDialogTest : public MasterWindowsTest {
protected:
  void SetUp() override {
    folder.Seed(u"SZ_torzs", {{{u"SZERZ", Variant(u"Ady")}}, {{u"SZERZ", Variant(u"Jókai")}},
                              {{u"SZERZ", Variant(u"Petőfi")}}});
    // The book carries the name of the author to be renamed, so a rename that reached the books
    // would show at the end.
    folder.Seed(u"K_data", {{{u"CIM", Variant(u"Kőszívű")}, {u"SZERZ", Variant(u"Jókai")}}});
    Start();
  }
  TQdbTable& Authors() { return DataModule1->tbl_SZ_torzs; }
  std::u16string Current() { return Authors().FieldByName(u"SZERZ")->AsString(); }
  // Walks the table to its end and so loses the current record; call it only when the position no
  // longer matters.
  std::vector<std::u16string> Names() {
    std::vector<std::u16string> names;
    for (Authors().First(); !Authors().Eof(); Authors().Next()) names.push_back(Current());
    return names;
  }
};

TEST_F(RenameDialogTest, MembersOfTheFamily) {
  struct Case {
    std::u16string className, caption, label, applyHint, discardHint;
    int maxLength;
    bool mandatoryColour;
  };
  const Case cases[] = {
      {u"TForm147", u" Szerző nevének módosítása:", u"Szerző", u"Szerzői név módosításának végrehajtása !",
       u"Módosított szerzői névadat elvetése !", 30, true},
      {u"TForm135", u" Kiadó nevének módosítása:", u"Kiadó", u"Kiadói név módosításának végrehajtása !",
       u"Módosított kiadói névadat elvetése !", 40, true},
      {u"TForm156", u" Szállító nevének módosítása:", u"Szállító", u"Szállítói név módosításának végrehajtása !",
       u"Módosított szállítói névadat elvetése !", 40, true},
      {u"TForm129", u" Címtár adat nevének módosítása:", u"Név", u"Név módosításának végrehajtása !",
       u"Módosított névadat elvetése !", 40, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.className));
    // The cast to a reference throws when the window is not a rename dialog, which fails the test
    // at once.
    auto& form = dynamic_cast<TRenameDialog&>(Window(c.className));
    EXPECT_EQ(form.Caption(), c.caption);
    EXPECT_EQ(form.Label1.Caption(), c.label);
    EXPECT_EQ(form.BitBtn2.Caption() + u"|" + form.BitBtn2.Hint(), u"Beállít|" + c.applyHint);
    EXPECT_EQ(form.BitBtn3.Caption() + u"|" + form.BitBtn3.Hint(), u"Elvet|" + c.discardHint);
    EXPECT_EQ(form.BitBtn1.Caption() + u"|" + form.BitBtn1.Hint(), u"Befejezés|Befejezés !");
    EXPECT_EQ(form.Edit1.MaxLength(), c.maxLength);
    // Comparing with the flag checks both directions: the colour must be there when expected and
    // absent when not.
    EXPECT_EQ(form.Edit1.Color() == clInfoBk, c.mandatoryColour);
  }
}

// Refused names store nothing and leave the table on the dialog's record, also after the
// record got a new name; "Elvet" brings back the name of the showing; books keep theirs.
TEST_F(RenameDialogTest, RenamesTheCurrentRecordOnly) {
  // The dialog takes whatever record is current when it is shown, so the table is placed first.
  ASSERT_TRUE(Authors().Locate(u"SZERZ", Variant(u"Jókai"), {}));
  auto& form = dynamic_cast<TRenameDialog&>(Window(u"TForm147"));
  struct Step {
    std::u16string typed, message, current;
  };
  // An empty message means the rename must succeed; current is the name of the table's record
  // after the step. "ADY" is refused because of "Ady", so the search ignores case, while "Ády"
  // passes as a different name.
  const Step steps[] = {
      {u"   ", u"Szerző nevének megadása kötelező !!!", u"Jókai"},
      {u"Jókai", u"Már szerepel ilyen nevű szerző az adatbázisban !!!", u"Jókai"},
      {u"ADY", u"Már szerepel ilyen nevű szerző az adatbázisban !!!", u"Jókai"},
      {u" Babits ", u"", u" Babits "},
      {u"Petőfi", u"Már szerepel ilyen nevű szerző az adatbázisban !!!", u" Babits "},
      {u"Ády", u"", u"Ády"},  // accents count
  };
  FormHarness h;
  // The handler is set up before ExecuteForm, which runs it while the dialog is open.
  h.OnModal([&](TForm&) {
    EXPECT_EQ(form.Edit1.Text(), u"Jókai");
    for (const Step& s : steps) {
      SCOPED_TRACE(Utf16ToUtf8(s.typed));
      const std::size_t before = h.Messages().size();
      // The answer has to be waiting before the click, since the message box comes up during it.
      if (!s.message.empty()) h.AnswerMessage(IDOK);
      form.Edit1.SetText(s.typed);
      FormHarness::Click(form, u"BitBtn2");
      // An ASSERT, because the checks below read the last message and need one to be there.
      ASSERT_EQ(h.Messages().size(), before + (s.message.empty() ? 0 : 1));
      if (!s.message.empty()) {
        EXPECT_EQ(h.Messages().back().text, s.message);
        EXPECT_EQ(h.Messages().back().caption, u"Tárolási hiba:");
      }
      EXPECT_EQ(Current(), s.current);
      // Neither a refusal nor a rename may leave an edit pending.
      EXPECT_EQ(Authors().State(), dsBrowse);
    }
    FormHarness::Click(form, u"BitBtn3");
    EXPECT_EQ(form.Edit1.Text(), u"Jókai");
    // The record is called "Ády" by now, so nobody holds "Jókai" and the old name can be stored
    // again.
    FormHarness::Click(form, u"BitBtn2");
    EXPECT_EQ(Current(), u"Jókai");
    FormHarness::Click(form, u"BitBtn1");
  });
  Application->ExecuteForm(u"TForm147");
  // The same three names as seeded: the renames changed one row and added none.
  EXPECT_EQ(Names(), (std::vector<std::u16string>{u"Ady", u"Jókai", u"Petőfi"}));
  DataModule1->tbl_K_data.First();
  EXPECT_EQ(DataModule1->tbl_K_data.FieldByName(u"SZERZ")->AsString(), u"Jókai");
}

}  // namespace
