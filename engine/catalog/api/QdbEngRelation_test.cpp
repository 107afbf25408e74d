/*
 * Drives the relation calls with handles from the shared fixtures, reading results as a return
 * code plus a text or record filled in by reference. One fixture supplies books and authors, the
 * other a relation with a Relation column. Steps inside a test build on each other: records,
 * indexes, foreign keys and the link model's primary relation set early decide what later lines
 * expect.
 */
#include "engine/catalog/api/QdbEngRelation.h"

#include <gtest/gtest.h>

#include <functional>

#include "engine/catalog/QdbInterfaceRecords.h"
#include "engine/catalog/api/QdbEngHandles.h"
#include "engine/catalog/links/QdbAdlModel.h"
#include "testing/QdbInterfaceDoubles.h"

namespace {

using testing_support::InterfaceFixture;
using testing_support::RelationColumnFixture;
using testing_support::TestTable;

using QdbEngRelationTest = InterfaceFixture;

TEST_F(QdbEngRelationTest, NamesIndexesAndTheirDescriptions) {
  const int16_t books = BooksHdl();
  std::u16string text;
  EXPECT_EQ(QdbRltnGetName(books, text, 40, 0), 0);
  EXPECT_EQ(text, u"Books");
  EXPECT_EQ(QdbRltnGetName(books, text, 40, 1), 0);
  // The path is cut to the same 40 characters the call was allowed, so the match does not depend
  // on how long the path is.
  EXPECT_EQ(text, Bench().Books().GetFullName().substr(0, 40));
  Bench().AddSixBooks();
  EXPECT_EQ(QdbRltnRecordCount(books), 6);

  // The stored user indexes, then the table's own: its record ids (the id its own key) and
  // its link column.
  EXPECT_EQ(QdbRltnGetIndexNames(books, text, 100), 0);
  EXPECT_EQ(text, u"ByYear,ByTitle,sys_Inr,sys_In1");
  // The cut counts characters, not names: "ByYear," takes 7 of the 9, leaving "By" of the next
  // name. This comma-joined list gets no closing zero.
  EXPECT_EQ(QdbRltnGetIndexNames(books, text, 9), 0);
  EXPECT_EQ(text, u"ByYear,By");
  EXPECT_EQ(QdbRltnGetIndexDesc(books, u"ByYear", text, 100, 1, 0), 0);
  EXPECT_EQ(text, u"Year");
  EXPECT_EQ(QdbRltnGetIndexDesc(books, u"ByYear", text, 2, 1, 0), 0);
  EXPECT_EQ(text, u"Ye");
  ASSERT_EQ(QdbRltnCreateIndex(books, u"ByName", u"Title", 1, 0, nullptr), 0) << LastError();
  // A result above zero is a kind of index, not an error: ByYear gave 0 and this one gives 1.
  // Callers must test for negative values to detect failure.
  EXPECT_EQ(QdbRltnGetIndexDesc(books, u"ByName", text, 100, 1, 0), 1);  // unique
  EXPECT_EQ(QdbRltnGetIndexDesc(books, u"Nope", text, 100, 1, 0), -16);
  // The base table tells the name its index is stored under.
  EXPECT_EQ(QdbRltnGetRealIndexName(books, u"ByTitle", text, 100), 0);
  EXPECT_EQ(text, u"ByTitle");
}

TEST_F(QdbEngRelationTest, ChecksAndIntegrityRulesByPosition) {
  const int16_t books = BooksHdl();
  TQdbCheckSpec check;
  EXPECT_EQ(QdbRltnGetCheckCount(books), 0);
  // Check positions start at 0, so with no checks even the first position is outside.
  EXPECT_EQ(QdbRltnGetCheckSpec(books, 0, check), -16);
  TestTable& table = Bench().Table(u"Books");
  // The two actions differ so that a mix-up of update and delete would show in the record read
  // below. The handle was taken before the key was added and still sees it.
  table.AddForeignKey(TQdbForeignKeyDef::CreateStr(u"WrittenBy", u"AuthorId", u"Authors", u"Id", traCascade,
                                                   traSetNull));
  EXPECT_EQ(QdbRltnGetIntegrityRuleCount(books), 1);
  TQdbIntegrityRuleSpec rule;
  // Rule positions start at 1, unlike those of checks: with one rule, 0 and 2 both fall outside.
  EXPECT_EQ(QdbRltnGetIntegrityRuleSpec(books, 0, rule), -10);
  EXPECT_EQ(QdbRltnGetIntegrityRuleSpec(books, 2, rule), -10);
  ASSERT_EQ(QdbRltnGetIntegrityRuleSpec(books, 1, rule), 0);
  EXPECT_EQ(SlotText(rule.Name), u"WrittenBy");
  EXPECT_EQ(SlotText(rule.MasterTable), u"Authors");
  EXPECT_EQ(SlotText(rule.MasterIndexSpec), u"Id");
  EXPECT_EQ(SlotText(rule.IndexSpec), u"AuthorId");
  EXPECT_EQ(rule.InsertAction, traCascade);  // the update action, as the record has always held
  EXPECT_EQ(rule.UpdateAction, traCascade);
  EXPECT_EQ(rule.DeleteAction, traSetNull);
}

TEST_F(QdbEngRelationTest, ParentAndMasterLinksOfTheLinkModel) {
  // Books links to Authors through its link column: under Books, Authors hangs below it.
  const int16_t books = BooksHdl(), authors = AuthorsHdl();
  std::u16string parent, child;
  // The model takes the catalogue's relation index, not the session handle held in the local of
  // the same name. Which relation is primary decides who counts as a parent.
  Bench().catalog.AdlModel().SetPrimaryRltnIdx(Bench().books);
  EXPECT_EQ(QdbRltnGetParentRltn(authors, parent, child, 100, 100), books);
  EXPECT_FALSE(parent.empty());
  EXPECT_FALSE(child.empty());
  const std::u16string parentText = parent;
  // A text that does not fit is refused here, not cut as in the name calls. The next call shows
  // that a maximum equal to the text's length still fits.
  EXPECT_EQ(QdbRltnGetParentRltn(authors, parent, child, 100, 0), -103);
  EXPECT_EQ(QdbRltnGetParentRltn(authors, parent, child, int16_t(parentText.size()), 100), books);
  EXPECT_EQ(QdbRltnGetParentRltn(books, parent, child, 100, 100), 0);  // the primary relation

  // Authors is made primary first so that the master call has to switch to Books and back;
  // starting from Books, the check for the restored value would prove nothing.
  Bench().catalog.AdlModel().SetPrimaryRltnIdx(Bench().authors);
  EXPECT_EQ(QdbRltnGetMasterLink(authors, books, parent, child, 100, 100), 2);
  EXPECT_EQ(parent, parentText);
  EXPECT_EQ(Bench().catalog.AdlModel().PrimaryRltnIdx(), Bench().authors);  // restored
  // The master has no parent under itself, so the search's own 0 comes back.
  EXPECT_EQ(QdbRltnGetMasterLink(books, books, parent, child, 100, 100), 0);
}

TEST_F(QdbEngRelationTest, BaseTableCallsRefuseOtherRelations) {
  // This handle is valid but names no base table. The full-text delete shows the difference: it
  // would give -105 for an invalid handle, yet gives -17 here.
  const int16_t books = MemoryHdl();
  TQdbTableInfo info;
  TQdbFullTextIndexSpec description;
  const std::function<int16_t()> calls[] = {
      [&] { return QdbRltnGetTableInfo(books, info); },
      [&] { return QdbRltnGetFullTextIndexCount(books); },
      [&] { return QdbRltnGetFulltextIndexSpec(books, 1, description); },
      [&] { return QdbRltnCreateIndex(books, u"ByAuthor", u"AuthorId", 0, 0, nullptr); },
      [&] { return QdbRltnDeleteIndex(books, u"ByYear"); },
      [&] { return QdbRltnRefreshIndex(books, u"", nullptr); },
      [&] { return QdbRltnRecalcAutoInc(books); },
      [&] { return QdbRltnDeleteFulltextIndex(books, u"ft"); },
      [&] { return QdbRltnCreateFullTextIndex2(books, u"ft", u"Title", u"Words", u"", nullptr, 0); },
      [&] { return QdbRltnRefreshFullTextIndex(books, u"ft", nullptr, 0); },
  };
  for (const auto& call : calls) EXPECT_EQ(call(), -17);
}

TEST_F(QdbEngRelationTest, EditLocksAndClosing) {
  EXPECT_EQ(QdbRltnActivateEditLocks(BooksHdl(), 0), 0);
  EXPECT_EQ(QdbRltnActivateEditLocks(BooksHdl(), 1), 0);
  const int16_t books = BooksHdl();
  // The open cursor holds the relation, so closing is refused until the cursor is deleted.
  const int16_t cursor = QdbTableCreate(books, u"holds it");
  EXPECT_EQ(QdbRltnClose(books), -51);
  QdbTableDelete(cursor);
  EXPECT_EQ(QdbRltnClose(books), 0);
  // After the close the old number no longer names a relation, and calls with it get the
  // invalid-handle result.
  EXPECT_EQ(GetRelationHandleKind(books), hkInvalid);
  std::u16string name;
  EXPECT_EQ(QdbRltnGetName(books, name, 10, 0), -17);
}

using QdbEngRelationColumnTest = RelationColumnFixture;

TEST_F(QdbEngRelationColumnTest, RelatedTablesAndRelationColumnsAsBoundedNameLists) {
  std::u16string names;
  EXPECT_EQ(QdbRltnFullTextIndexGetIndexNames(shelvesHdl, names, 100), 0);
  // The length is given because the text contains zeros: 4 letters, the name's own zero and the
  // list's final zero make 6. Without it the literal would end at the first zero.
  EXPECT_EQ(names, std::u16string(u"Tags\0\0", 6));
  const int16_t tags = TRelationList::CalcRltnHdl(sessHdl, Bench().catalog.FindRltnIdx(u"Tags"));
  EXPECT_EQ(QdbRltnFullTextIndexGetRelationNames(shelvesHdl, tags, names, 100), 0);
  EXPECT_EQ(names, std::u16string(u"Tags\0\0", 6));
  // Cut at the caller's maximum, the last character a zero.
  EXPECT_EQ(QdbRltnFullTextIndexGetRelationNames(shelvesHdl, tags, names, 3), 0);
  // With room for 3, two letters are kept and the third place goes to the zero.
  EXPECT_EQ(names, std::u16string(u"Ta\0", 3));
  // A maximum of 0 leaves no room even for the closing zero, so the text is empty.
  EXPECT_EQ(QdbRltnFullTextIndexGetIndexNames(shelvesHdl, names, 0), 0);
  EXPECT_TRUE(names.empty());
  // A handle that is no relation of the session has no columns.
  EXPECT_EQ(QdbRltnFullTextIndexGetRelationNames(shelvesHdl, int16_t(tags + 200), names, 100), 0);
  // An empty list is still a success and consists of the final zero alone.
  EXPECT_EQ(names, std::u16string(u"\0", 1));

  std::u16string file;
  EXPECT_EQ(QdbRltnGetRelationTableName(shelvesHdl, u"Tags", file, 100), 0);
  EXPECT_EQ(file, u"Shelves!rel_Tags.qdbt");
}

TEST_F(QdbEngRelationColumnTest, AParentReachedThroughARelationTableNamesItsColumn) {
  TQdbCatalog& catalog = Bench().catalog;
  const TQdbRltnIdx shelvesIdx = catalog.FindRltnIdx(u"Shelves"), tagsIdx = catalog.FindRltnIdx(u"Tags");
  catalog.AdlModel().SetPrimaryRltnIdx(shelvesIdx);
  std::u16string parent, child;
  const int16_t tags = TRelationList::CalcRltnHdl(sessHdl, tagsIdx);
  EXPECT_EQ(QdbRltnGetParentRltn(tags, parent, child, 100, 100), shelvesHdl);
  // For a link through a relation table the parent text is the column's name and the child text
  // stays empty, whereas the direct link between Books and Authors fills both.
  EXPECT_EQ(parent, u"Tags");
  EXPECT_TRUE(child.empty());
}

}  // namespace
