/*
 * Exercises the catalogue against real table files written through the fixture's test doubles:
 * tables and aliases open into numbered slots, are looked up by name, slot or handle, and close
 * again. A test first writes its files, then calls catalog.Open(), then opens tables and checks
 * the slot numbers, which depend on the order of the opens. An engine result is read through
 * Number() for a slot (or 0 from a close that succeeded) and through Is() for a failure code. The
 * password callback shares two globals with its test, and the table operations are a double whose
 * lists the tests fill beforehand and inspect afterwards.
 */
#include "engine/catalog/database/QdbCatalog.h"

#include <gtest/gtest.h>

#include "engine/catalog/accessors/QdbAccessor.h"
#include "engine/catalog/accessors/QdbAccessorSet.h"
#include "engine/storage/relations/TRelationList.h"
#include "testing/QdbCatalogDoubles.h"

namespace {

using testing_support::CatalogFixture;
using testing_support::TestTable;

// The low four bits of the rights. The rights test adds 0x400 to them and reads back what the
// catalogue's flags leave.
constexpr uint16_t kAll = 15;

// The members catalog, services, operations, factory, Disk and dataFileSystem come from
// CatalogFixture. The write helpers make closed table files and open nothing in the catalogue, so
// a test calls them before it opens the tables.
class CatalogTest : public ::testing::Test, public CatalogFixture {
protected:
  // Books (Id, Title, Year, Author -> Authors) with three rows, encrypted with BooksKey when
  // one is given, and Authors (Id, Name).
  void WriteBooksAndAuthors(const std::u16string& booksKey = u"") {
    WriteTable(u"Authors", [](TQdbColumnDefs& c) {
      IdColumn(c);
      TextColumn(c, u"Name");
    });
    // The setup takes the whole table here, not its column definitions alone, because the
    // encryption method and the key are set on the table itself.
    WriteTable(
        u"Books",
        [&](TestTable& t) {
          TQdbColumnDefs& c = t.ColumnDefs();
          IdColumn(c);
          TextColumn(c, u"Title");
          IntColumn(c, u"Year");
          AdlColumn(c, u"Author", u"Authors");
          // An empty key leaves the method and key as the new table has them, so the default call
          // writes a table that opens without a password.
          if (!booksKey.empty()) {
            t.SetEncryptionMethod(temRijndael);
            t.SetKey(booksKey);
          }
        },
        {{u"ByAuthor", u"Author"}},
        [](TestTable& t) {
          for (int i = 1; i <= 3; ++i) {
            // The buffer must have the table's record size. Columns count from 1, so 2 is Title
            // and 3 is Year: row 2 becomes "Book2" with the year 1992.
            std::vector<uint8_t> row(size_t(t.GetRecordSize()), 0);
            t.InitRecord(row, true);
            t.SetWideString(row, 2, u"Book" + std::u16string(1, char16_t(u'0' + i)), false);
            t.SetInt32(row, 3, 1990 + i, false);
            t.AppendRecord(row, {});
          }
        });
  }
  // Books (Id, Author -> Authors, Tags: a relation column to Tags, with ByAuthor when asked),
  // Authors (Id), Tags (Id) and the relation table Books!rel_Tags.
  void WriteBooksWithTags(bool byAuthor) {
    WriteTable(u"Authors", [](TQdbColumnDefs& c) { IdColumn(c); });
    WriteTable(u"Tags", [](TQdbColumnDefs& c) { IdColumn(c); });
    std::vector<std::pair<std::u16string, std::u16string>> indexes;
    // With the index, the Author column's link finds it as index number 0; without it the link has
    // no index of that name to use.
    if (byAuthor) indexes.push_back({u"ByAuthor", u"Author"});
    WriteTable(u"Books", [](TQdbColumnDefs& c) {
      IdColumn(c);
      AdlColumn(c, u"Author", u"Authors");
      AdlColumn(c, u"Tags", u"Tags", ctRelation);
    }, indexes);
    // The relation table pairs an owner with a related row: one link column to Books and one to
    // Tags. Its name joins the owner table and the column, by which opening Books finds it.
    WriteTable(u"Books!rel_Tags", [](TQdbColumnDefs& c) {
      AdlColumn(c, u"O-Books", u"Books");
      AdlColumn(c, u"R-Tags", u"Tags");
    });
  }
  std::u16string Message() const { return services.LastErrorMsg(); }
};

// The password a table's key callback hands out next; calls counted.
std::vector<std::u16string> gPasswords;
// Both globals outlive a test, so a test that installs the callback sets them anew first. The
// count includes the call in which the user gives up.
int gPasswordCalls = 0;
// Hands out the front of gPasswords and returns 0, or returns 1 without touching the buffer once
// the list is empty. A list of two keys therefore answers two calls, and a third one gives up.
int16_t GivePassword(int16_t, const char16_t*, char16_t* password) {
  ++gPasswordCalls;
  if (gPasswords.empty()) return 1;  // the user gave up
  // Taken as a copy, because the erase below ends the life of the list's front element.
  const std::u16string next = gPasswords.front();
  gPasswords.erase(gPasswords.begin());
  // Up to the whole buffer, with no final zero when the key fills it.
  std::copy_n(next.begin(), std::min<size_t>(next.size(), 256), password);
  // "sesame" gets its zero at index 6. A key of 256 characters gets none, since index 256 would
  // lie past the end of the buffer.
  if (next.size() < 256) password[next.size()] = 0;
  return 0;
}

// Slot 0 stands for no table, so the first free slot is 1 and a lookup of 0 gives nullptr.
TEST_F(CatalogTest, AFreshCatalogueHasNothingOpen) {
  EXPECT_EQ(catalog.CacheSize, 40960);
  EXPECT_FALSE(catalog.IsOpen());
  EXPECT_EQ(catalog.MaxRltnIdx(), 0);
  EXPECT_EQ(catalog.GetFreeRltnIdx(), 1);
  EXPECT_EQ(catalog.GetRelation(0), nullptr);
  EXPECT_EQ(catalog.GetRelation(255), nullptr);
  EXPECT_EQ(TQdbCatalog::ComposeLink(u"A", u"B", u"x", u"y"), u"A[x]=B[y]");
  // No open table has this name, so it comes back unchanged; the next test asks for the name of an
  // open table and gets a different one.
  EXPECT_EQ(catalog.CalcTemporaryTableName(u"Work"), u"Work");
  EXPECT_TRUE(TQdbCatalog::IsTableNameEqual(u"dir/Books.QDBT", u"books"));
  // The slot sits in the low byte of the handle: 6 * 256 + 3 = 1539.
  EXPECT_EQ(catalog.CalcRltnHdl(3), (7 - 1) * 256 + 3);
}

// Follows two tables from opening to closing: their slots, the lookups by name and handle, the
// failures that must leave no slot behind, and the state after a close and a second Open.
TEST_F(CatalogTest, TablesOpenIntoSlotsWithTheirDefaultAccessors) {
  WriteBooksAndAuthors();
  catalog.Open();
  ASSERT_TRUE(catalog.IsOpen());
  // Slots are given from the lowest free one, so the order of these two opens fixes Authors at 1
  // and Books at 2 for the checks that follow.
  EXPECT_EQ(catalog.OpenTable(u"Authors", u"", kAll, false, false, false).Number(), 1);
  EXPECT_EQ(catalog.OpenTable(u"Books", u"", kAll, false, false, false).Number(), 2);
  TQdbAccessor* books = catalog.GetAccessor(2);
  ASSERT_NE(books, nullptr);
  EXPECT_EQ(books->Tag(), u"Session_Default");
  EXPECT_EQ(books->RecordNo(), 1);  // moved to the first record
  EXPECT_EQ(catalog.FindRltnIdx(u"BOOKS"), 2);
  EXPECT_EQ(catalog.FindRltnIdx(u"Books.qdbt"), 2);
  // The table's own name in another file's extension or folder names no open table.
  EXPECT_EQ(catalog.FindRltnIdx(u"Books.dat"), 0);
  EXPECT_EQ(catalog.FindRltnIdx(u"elsewhere/Books"), 0);
  EXPECT_EQ(catalog.FindRelation(u"Authors"), catalog.GetRelation(1));
  EXPECT_EQ(catalog.RelationCount(), 2);
  EXPECT_EQ(catalog.MaxRltnIdx(), 2);
  // An open also enters the relation in the global list under its handle. The check after the
  // close shows that the entry goes away with the slot.
  EXPECT_EQ(RelationList().GetRelation(catalog.CalcRltnHdl(2)), catalog.GetRelation(2));
  EXPECT_TRUE(RltnIdxSetContains(catalog.LegalFiles(), 2));
  EXPECT_NE(catalog.CalcTemporaryTableName(u"Books"), u"Books");

  EXPECT_TRUE(catalog.OpenTable(u"Books", u"", kAll, false, false, false).Is(TQdbEngineCode::TableAlreadyOpen));
  EXPECT_EQ(Message(), u"A table named \"Books\" is already open");
  EXPECT_TRUE(
      catalog.OpenTable(u"Missing", u"", kAll, false, false, false).Is(TQdbEngineCode::FileNotFoundOrAccessDenied));
  EXPECT_EQ(Message(), u"File not found or access denied: \"Missing\"");
  EXPECT_EQ(catalog.GetFreeRltnIdx(), 3);  // nothing was left behind
  // Unlike OpenTable, which refuses a table that is already open, TryOpenTable answers with the
  // slot the table has.
  EXPECT_EQ(catalog.TryOpenTable(u"Books", u"", kAll, false, false).Number(), 2);

  TQdbRltnIdx found = 0;
  int16_t field = 0;
  // The search reports through its last two arguments: slot 2 is Books and column 2 is its Title.
  // A qualified name such as Authors.Name looks in that table alone, which is why Authors.Title
  // fails although Books has a Title.
  EXPECT_TRUE(catalog.FindField(u"Title", catalog.LegalFiles(), false, found, field));
  EXPECT_EQ(found, 2);
  EXPECT_EQ(field, 2);
  EXPECT_TRUE(catalog.FindField(u"Authors.Name", catalog.LegalFiles(), false, found, field));
  EXPECT_EQ(found, 1);
  EXPECT_FALSE(catalog.FindField(u"Authors.Title", catalog.LegalFiles(), false, found, field));
  // Each chain takes three bytes: a slot, a column and a closing 0. Chain 0 is Books' column 3
  // (Year), chain 1 starts at byte 3 and names column 9 of slot 1, and chain 2 would start at byte
  // 6, the end of the array.
  const uint8_t chain[] = {2, 3, 0, 1, 9, 0};
  EXPECT_TRUE(catalog.TestChain(chain, 0));
  EXPECT_FALSE(catalog.TestChain(chain, 1));  // Authors has no column 9
  EXPECT_FALSE(catalog.TestChain(chain, 2));  // beyond the chain's bytes

  EXPECT_EQ(catalog.CloseRelation(2, false, true).Number(), 0);
  EXPECT_EQ(catalog.GetRelation(2), nullptr);
  EXPECT_EQ(catalog.GetAccessor(2), nullptr);
  EXPECT_EQ(RelationList().GetRelation(catalog.CalcRltnHdl(2)), nullptr);
  catalog.Close();
  EXPECT_EQ(catalog.RelationCount(), 0);
  // Close emptied the slots, so numbering starts over and Books, formerly in slot 2, now gets slot
  // 1.
  catalog.Open();  // again
  EXPECT_EQ(catalog.OpenTable(u"Books", u"", kAll, false, false, false).Number(), 1);
}

// Two files share the base name Twin, and their first columns are named differently, so the column
// name tells which of them was opened.
TEST_F(CatalogTest, ANameWithoutExtensionPrefersTheDatFile) {
  WriteTable(u"Twin", [](TQdbColumnDefs& c) { c.Add(u"FromDat", TQdbDataType::GetDataType(ctLongInt, false, 5), 0); },
             {}, [](TestTable&) {}, 5);
  WriteTable(u"Twin", [](TQdbColumnDefs& c) { IntColumn(c, u"FromQdbt"); });
  catalog.Open();
  const int16_t twin = catalog.OpenTable(u"Twin", u"", kAll, false, false, false).Number();
  ASSERT_GT(twin, 0);
  EXPECT_EQ(catalog.GetRelation(twin)->GetFieldName(1), u"FromDat");
  // The last argument frees the slot. Names compare without regard to case, so a Twin left open
  // would stand in the way of opening "twin".
  catalog.CloseRelation(twin, false, true);
  // Neither file named as written: matched in another letter case, ".dat" still comes first.
  const int16_t lower = catalog.OpenTable(u"twin", u"", kAll, false, false, false).Number();
  ASSERT_GT(lower, 0);
  EXPECT_EQ(catalog.GetRelation(lower)->GetFieldName(1), u"FromDat");
  catalog.CloseRelation(lower, false, true);
  // An extension written out decides the file, and the preference for ".dat" does not apply.
  EXPECT_EQ(
      catalog.GetRelation(catalog.OpenTable(u"Twin.qdbt", u"", kAll, false, false, false).Number())->GetFieldName(1),
            u"FromQdbt");
}

// Opens encrypted tables with no callback, with a user who gives up, with a wrong key before the
// right one, and with a key as long as the buffer.
TEST_F(CatalogTest, AProtectedTableOpensWithTheKeysOfThePasswordCallback) {
  WriteBooksAndAuthors(u"sesame");
  const std::u16string full(256, u'k');
  WriteTable(u"Vault", [&](TestTable& t) {
    IntColumn(t.ColumnDefs(), u"N");
    t.SetEncryptionMethod(temRijndael);
    t.SetKey(full);
  });
  catalog.Open();
  gPasswordCalls = 0;
  gPasswords.clear();
  // No callback.
  EXPECT_TRUE(catalog.TryOpenTable(u"Books", u"", kAll, false, false).Is(TQdbEngineCode::InvalidCredentials));
  services.PasswordCallback = GivePassword;
  // The user gives up.
  EXPECT_TRUE(catalog.TryOpenTable(u"Books", u"", kAll, false, false).Is(TQdbEngineCode::InvalidCredentials));
  // With the list empty, the single call returned 1 and the open failed without asking again.
  EXPECT_EQ(gPasswordCalls, 1);
  gPasswords = {u"wrong", u"sesame"};
  EXPECT_EQ(catalog.TryOpenTable(u"Books", u"", kAll, false, false).Number(), 1);
  // One call from the attempt given up, plus one for "wrong" and one for "sesame": a wrong key
  // makes the open ask again.
  EXPECT_EQ(gPasswordCalls, 3);
  EXPECT_EQ(Table(u"Books").Key(), u"sesame");

  // A key that fills the whole buffer is read to its 256th character and no further.
  gPasswords = {full};
  EXPECT_EQ(catalog.TryOpenTable(u"Vault", u"", kAll, false, false).Number(), 2);
  EXPECT_EQ(Table(u"Vault").Key(), full);
  services.PasswordCallback = nullptr;
}

// Table files the medium refuses to open for writing (115: no write access) are opened
// again without write rights, whether the table must be writable or not: the catalogue's
// open meets that refusal itself. A file that is not there stays missing (37).
TEST_F(CatalogTest, TablesWithoutWriteAccessOpenReadOnly) {
  WriteBooksAndAuthors();
  // Refuses writing for the data files by their extension.
  Disk->MakeReadOnly(u".qdbt");
  catalog.Open();
  const int16_t books = catalog.OpenTable(u"Books", u"", kAll, false, false, false).Number();
  ASSERT_GT(books, 0);
  // The low four bits were requested through kAll, and the second open without write rights leaves
  // none of them set.
  EXPECT_EQ(catalog.GetRelation(books)->Rights() & 0x0F, 0);
  EXPECT_TRUE(catalog.GetRelation(books)->GetReadOnly());
  const int16_t authors = catalog.TryOpenTable(u"Authors", u"", kAll, false, true).Number();
  ASSERT_GT(authors, 0);
  EXPECT_TRUE(catalog.GetRelation(authors)->GetReadOnly());
  EXPECT_TRUE(catalog.TryOpenTable(u"Nowhere", u"", kAll, false, false).Is(TQdbEngineCode::FileNotFoundOrAccessDenied));
  Disk->MakeReadOnly(u"");
}

// Each case requests 0x40F. Without flags 0x0F remains; ReadOnly clears the low four bits; 0x400
// survives when ReadOnly and SharedReadOnly are both set; Exclusive adds 0x100, giving 0x10F.
TEST_F(CatalogTest, TheCataloguesFlagsShapeTheRights) {
  WriteBooksAndAuthors();
  catalog.Open();
  struct Case {
    // The values the catalogue's ReadOnly, SharedReadOnly and Exclusive take for the case; rights
    // is what the opened relation must then report.
    bool readOnly, shared, exclusive;
    uint16_t rights;
  };
  for (const Case& c : {Case{false, false, false, 0x0F}, Case{true, false, false, 0x00},
                        Case{true, true, false, 0x400}, Case{false, true, true, 0x10F}}) {
    catalog.ReadOnly = c.readOnly;
    catalog.SharedReadOnly = c.shared;
    catalog.Exclusive = c.exclusive;
    const int16_t index = catalog.OpenTable(u"Authors", u"", kAll | 0x400, false, false, false).Number();
    ASSERT_GT(index, 0);
    EXPECT_EQ(catalog.GetRelation(index)->Rights(), c.rights);
    // The rights are worked out when a table opens, so the table is closed for the next case to
    // open it under the new flags.
    catalog.CloseRelation(index, false, true);
  }
  catalog.ReadOnly = false;
  // The last argument marks an internal open, whose rights come back exactly as requested: 0x109
  // is not widened to 0x10F, although Exclusive is still set from the last case.
  const int16_t internal = catalog.OpenTable(u"Authors", u"", 0x109, false, false, true).Number();
  EXPECT_EQ(catalog.GetRelation(internal)->Rights(), 0x109);
}

// Fills slots 1 to 254 with one table and 253 aliases, then checks that a further open fails while
// every alias has a cursor and succeeds once one alias is unused.
TEST_F(CatalogTest, TheTwoHundredFiftyFifthTableIsRefused) {
  WriteBooksAndAuthors();
  catalog.Open();
  ASSERT_EQ(catalog.OpenTable(u"Books", u"", kAll, false, false, false).Number(), 1);
  TQdbRelation& books = *catalog.GetRelation(1);
  std::vector<std::unique_ptr<TQdbAccessor>> cursors;  // every alias in use
  for (int i = 2; i <= 254; ++i) {
    // Two letters make each name unique, from the remainder and the quotient by 26: 2 gives
    // "AliasCA", 27 gives "AliasBB" and 254 gives "AliasUJ".
    const int16_t alias = catalog.OpenVirtualRelation(u"Alias" + std::u16string(1, char16_t(u'A' + i % 26)) +
                                                          std::u16string(1, char16_t(u'A' + i / 26)), books).Number();
    ASSERT_EQ(alias, i);
    cursors.push_back(std::make_unique<TQdbAccessor>(*catalog.GetRelation(alias), u"Cursor"));
  }
  // 0 is the answer when no slot is free.
  EXPECT_EQ(catalog.GetFreeRltnIdx(), 0);
  EXPECT_TRUE(
      catalog.OpenTable(u"Authors", u"", kAll, false, false, false).Is(TQdbEngineCode::TooManyTablesPerSession));
  EXPECT_EQ(Message(), u"Cannot open more than 255 tables per session");
  EXPECT_TRUE(catalog.OpenVirtualRelation(u"OneMore", books).Is(TQdbEngineCode::TooManyTablesPerSession));
  cursors.pop_back();  // the last alias is no longer in use: it is closed for the new table
  // The new table takes over slot 254, which the unused alias gave up.
  EXPECT_EQ(catalog.OpenTable(u"Authors", u"", kAll, false, false, false).Number(), 254);
  // The cursors were made on the catalogue's relations, so they go before Close ends those
  // relations.
  cursors.clear();
  catalog.Close();
}

// Covers the links between an owner, its linked tables and its relation table, and the order in
// which they may close.
TEST_F(CatalogTest, RelationTablesOpenWithTheirOwnerAndCloseAfterIt) {
  WriteBooksWithTags(true);
  catalog.Open();
  // The fourth argument opens the linked tables as well, so this one call also brings in Authors,
  // Tags and the relation table.
  ASSERT_EQ(catalog.OpenTable(u"Books", u"", kAll, true, false, false).Number(), 1);
  const TQdbRltnIdx authors = catalog.FindRltnIdx(u"Authors"), tags = catalog.FindRltnIdx(u"Tags"),
                    pairs = catalog.FindRltnIdx(u"Books!rel_Tags");
  ASSERT_GT(authors, 0);
  ASSERT_GT(tags, 0);
  ASSERT_GT(pairs, 0);
  TQdbRelation& books = *catalog.GetRelation(1);
  // The casts hold because AdlColumn wrote columns 2 and 3 as link columns.
  const auto& author = static_cast<TQdbAdlColumnDef&>(*books.GetColumnDef(2));
  const auto& tagColumn = static_cast<TQdbAdlColumnDef&>(*books.GetColumnDef(3));
  EXPECT_TRUE(books.HasLinkField);
  EXPECT_EQ(author.LinkedRltnIdx, authors);
  EXPECT_EQ(author.LinkIndexNo, 0);  // ByAuthor
  EXPECT_TRUE(RltnIdxSetContains(books.DirectLinkSet, authors));
  // A relation column links to the pair table, while RelatedRltnIdx and LinkedTable name the table
  // at the far end. An ordinary link column such as Author points straight at its target.
  EXPECT_EQ(tagColumn.LinkedRltnIdx, pairs);
  EXPECT_EQ(tagColumn.RelatedRltnIdx, tags);
  EXPECT_EQ(tagColumn.LinkedTable, u"Tags");
  EXPECT_TRUE(catalog.GetRelation(pairs)->IsRelFile);
  const TQdbRltnIdxSet linked = catalog.LinkedRltnSet(RltnIdxSetOf(1));
  EXPECT_TRUE(RltnIdxSetContains(linked, authors));

  // Books' relation column still uses the pair table, so it cannot close alone, and the refused
  // close leaves it open.
  EXPECT_TRUE(catalog.CheckRelationUnused(pairs).Is(TQdbEngineCode::TableStillAccessed));
  EXPECT_TRUE(catalog.TryCloseRelation(pairs, false, true).Is(TQdbEngineCode::TableStillAccessed));
  EXPECT_EQ(Message(), u"The table \"Books!rel_Tags\" is still accessed by this session");
  EXPECT_NE(catalog.GetRelation(pairs), nullptr);
  {
    // The cursor alone keeps Authors from closing; it ends with this block, before the links are
    // taken apart.
    TQdbAccessor cursor(*catalog.GetRelation(authors), u"Cursor");
    EXPECT_TRUE(catalog.TryCloseRelation(authors, false, true).Is(TQdbEngineCode::TableStillAccessed));
  }
  // UncheckFiles clears the slot numbers held in the link columns, and CheckFiles finds them again
  // among the open tables.
  catalog.UncheckFiles(1);
  EXPECT_EQ(author.LinkedRltnIdx, 0);
  catalog.CheckFiles(1);
  EXPECT_EQ(author.LinkedRltnIdx, authors);
  catalog.CloseRelations(catalog.GetCurrentRltnSet());
  EXPECT_EQ(catalog.MaxRltnIdx(), 0);

  // A relation table in a slot before its owner's closes in a later round.
  ASSERT_EQ(catalog.OpenTable(u"Books!rel_Tags", u"", kAll, false, false, false).Number(), 1);
  ASSERT_EQ(catalog.OpenTable(u"Books", u"", kAll, true, false, false).Number(), 2);
  // Going up from slot 1, the pair table is refused while Books in slot 2 is open. CloseRelations
  // must come back to it after Books has closed.
  EXPECT_TRUE(catalog.CheckRelationUnused(1).Is(TQdbEngineCode::TableStillAccessed));
  catalog.CloseRelations(catalog.GetCurrentRltnSet());
  EXPECT_EQ(catalog.MaxRltnIdx(), 0);
}

TEST_F(CatalogTest, UnneededTablesCloseUnlessAUserKeepsThem) {
  WriteBooksWithTags(false);
  catalog.Open();
  // An alias in a slot below its base's: its close frees the base within the same pass.
  ASSERT_EQ(catalog.OpenTable(u"Authors", u"", kAll, false, false, false).Number(), 1);
  ASSERT_EQ(catalog.OpenTable(u"Tags", u"", kAll, false, false, false).Number(), 2);
  // Frees slot 1 below Tags, so that the alias opened next lands there, beneath its base in slot
  // 2.
  ASSERT_EQ(catalog.CloseRelation(1, false, true).Number(), 0);
  ASSERT_EQ(catalog.OpenVirtualRelation(u"TagsAlias", *catalog.GetRelation(2)).Number(), 1);
  const TQdbRltnIdx books = TQdbRltnIdx(catalog.OpenTable(u"Books", u"", kAll, true, false, false).Number());
  const TQdbRltnIdx authors = catalog.FindRltnIdx(u"Authors"), pairs = catalog.FindRltnIdx(u"Books!rel_Tags");
  ASSERT_GT(books, 0);
  ASSERT_GT(authors, 0);
  ASSERT_GT(pairs, 0);
  {
    TQdbAccessor booksCursor(*catalog.GetRelation(books), u"Cursor");
    TQdbAccessor aliasCursor(*catalog.GetRelation(1), u"Cursor");
    catalog.CloseUnneededTables(false, false);
    // Kept: Books and the alias (cursors), the pairs (Books' relation column), Tags (the alias'
    // base). Authors, only linked from Books, closes.
    for (const TQdbRltnIdx kept : {books, TQdbRltnIdx(1), pairs, TQdbRltnIdx(2)})
      EXPECT_NE(catalog.GetRelation(kept), nullptr) << kept;
    // A link column does not keep its target open, whereas a relation column keeps its pair table.
    EXPECT_EQ(catalog.GetRelation(authors), nullptr);
    EXPECT_TRUE(catalog.CheckRelationUnused(2).Is(TQdbEngineCode::TableStillAccessed));
    EXPECT_TRUE(catalog.CheckRelationUnused(pairs).Is(TQdbEngineCode::TableStillAccessed));
  }
  // The users gone, one call closes everything: Tags after its alias, the pairs with Books.
  catalog.CloseUnneededTables(false, false);
  EXPECT_EQ(catalog.MaxRltnIdx(), 0);
}

// An alias is a relation of its own in a second slot that reads the base table's rows. While it is
// open, the base counts as in use.
TEST_F(CatalogTest, VirtualRelationsAndReopening) {
  WriteBooksAndAuthors();
  catalog.Open();
  ASSERT_EQ(catalog.OpenTable(u"Books", u"", kAll, false, false, false).Number(), 1);
  const int16_t alias = catalog.OpenVirtualRelation(u"Alias", *catalog.GetRelation(1)).Number();
  ASSERT_EQ(alias, 2);
  EXPECT_TRUE(catalog.IsVirtualRltnIdx(alias));
  EXPECT_FALSE(catalog.IsVirtualRltnIdx(1));
  EXPECT_EQ(catalog.FindRltnIdx(u"Alias"), alias);
  EXPECT_EQ(catalog.FindRltnIdx(u"ALIAS"), alias);
  // A name with accents or ligatures is found by any name the built-in comparison finds equal.
  const int16_t accented = catalog.OpenVirtualRelation(u"Gr\u00F6\u00DFe", *catalog.GetRelation(1)).Number();
  ASSERT_EQ(accented, 3);
  EXPECT_EQ(catalog.FindRltnIdx(u"GROSSE"), accented);
  EXPECT_EQ(catalog.FindRltnIdx(u"gr\u00F6sse"), accented);
  // One letter short: the sharp s matches "SS", but the final "e" is missing.
  EXPECT_EQ(catalog.FindRltnIdx(u"GROSS"), 0);
  EXPECT_EQ(catalog.CloseRelation(accented, false, true).Number(), 0);
  // The accented alias is closed by now, so one alias of Books remains.
  EXPECT_EQ(catalog.CountVirtualRelations(1), 1);
  EXPECT_TRUE(catalog.CheckRelationUnused(1).Is(TQdbEngineCode::TableStillAccessed));
  TQdbAccessor& aliased = *catalog.GetAccessor(alias);
  EXPECT_EQ(aliased.First(), TQdbEngineResult::Success());
  EXPECT_EQ(aliased.RecordCount(), 3);
  EXPECT_EQ(catalog.CloseRelation(alias, false, true).Number(), 0);
  EXPECT_EQ(catalog.CheckRelationUnused(1).Number(), 0);

  // A close that keeps the slot, and the reopening.
  EXPECT_EQ(catalog.CloseRelation(1, false, false).Number(), 0);
  // The slot still holds its relation but is not active, which lets ReopenRelation bring it back
  // under the same number.
  EXPECT_FALSE(catalog.IsActiveRltnIdx(1));
  EXPECT_EQ(catalog.ReopenRelation(1, false, false).Number(), 0);
  EXPECT_TRUE(catalog.IsActiveRltnIdx(1));
  EXPECT_EQ(catalog.GetAccessor(1)->Tag(), u"Catalog");
  EXPECT_EQ(catalog.GetAccessor(1)->RecordCount(), 3);
  // Slot 9 holds no relation, so there is nothing to reopen.
  EXPECT_TRUE(catalog.ReopenRelation(9, false, false).Is(TQdbEngineCode::TableNotFound));
}

// The two system tables on disk make the database managed. Open then puts them into slots 1 and 2
// and goes on to the tables that the operations list.
TEST_F(CatalogTest, AManagedDatabaseOpensItsSystemTablesFirst) {
  WriteBooksAndAuthors();
  WriteTable(u"sys_UserTables", [](TQdbColumnDefs& c) { TextColumn(c, u"Name"); });
  WriteTable(u"sys_UserColumns", [](TQdbColumnDefs& c) { TextColumn(c, u"Table"); });
  operations.TableNames = {u"Books"};
  catalog.Open();
  EXPECT_EQ(catalog.DbManagementLevel(), tmlManaged);
  EXPECT_EQ(catalog.FindRltnIdx(u"sys_UserTables"), 1);
  EXPECT_EQ(catalog.FindRltnIdx(u"sys_UserColumns"), 2);
  EXPECT_EQ(catalog.FindRltnIdx(u"Books"), 3);  // every listed table, with its linked ones
  EXPECT_EQ(catalog.FindRltnIdx(u"Authors"), 4);
  // With the sys_ prefix and no such file, the name is reported as missing.
  EXPECT_TRUE(
      catalog.OpenTable(u"sys_Other", u"", kAll, false, false, false).Is(TQdbEngineCode::FileNotFoundOrAccessDenied));
  EXPECT_TRUE(catalog.AddTable(u"Authors", u"", kAll, false).Is(TQdbEngineCode::TableAlreadyOpen));
  catalog.Close();

  // The system table written anew with a key: it cannot be opened without it (no callback).
  for (const char16_t* file : {u"sys_UserTables.qdbt", u"sys_UserTables.qdbl"}) dataFileSystem->DeleteFile(file);
  WriteTable(u"sys_UserTables", [](TestTable& t) {
    TextColumn(t.ColumnDefs(), u"Name");
    t.SetEncryptionMethod(temRijndael);
    t.SetKey(u"secret");
  });
  // Open raises an exception here where the table opens return a result, and the failed attempt
  // must leave the catalogue closed with no slot taken.
  EXPECT_THROW(catalog.Open(), EQdbEngine);
  EXPECT_FALSE(catalog.IsOpen());
  EXPECT_EQ(catalog.MaxRltnIdx(), 0);
  // The key must be set before Open, which needs it for the encrypted system table.
  catalog.SetKey(u"secret");
  catalog.Open();
  EXPECT_EQ(catalog.GetKey(), u"secret");
}

// Without system table files the database is unmanaged, and a system name is answered by a
// generated view; the double serves the Authors file as that view.
TEST_F(CatalogTest, AnUnmanagedDatabaseGeneratesItsCatalogueViews) {
  WriteBooksAndAuthors();
  operations.Views = {u"sys_UserTables"};
  operations.ViewFile = u"Authors";
  catalog.Open();
  EXPECT_EQ(catalog.DbManagementLevel(), tmlUnmanaged);
  const int16_t view = catalog.OpenTable(u"SYS_USERTABLES", u"", kAll, false, false, false).Number();
  EXPECT_GT(view, 0);
  ASSERT_EQ(operations.OpenedViews.size(), 1u);
  EXPECT_TRUE(
      catalog.OpenTable(u"sys_Nothing", u"", kAll, false, false, false).Is(TQdbEngineCode::FileNotFoundOrAccessDenied));
  // The view holds slot 1, so Books gets 2, and AddTable passes that slot on to the operations to
  // be recorded.
  EXPECT_EQ(catalog.AddTable(u"Books", u"", kAll, false).Number(), 2);
  EXPECT_EQ(operations.Recorded, std::vector<TQdbRltnIdx>{2});
}

TEST_F(CatalogTest, SystemTablesNamedInAnotherLetterCaseMakeTheDatabaseManaged) {
  WriteBooksAndAuthors();
  WriteTable(u"SYS_USERTABLES", [](TQdbColumnDefs& c) { TextColumn(c, u"Name"); });
  WriteTable(u"Sys_UserColumns", [](TQdbColumnDefs& c) { TextColumn(c, u"Table"); });
  operations.TableNames = {u"Books"};
  catalog.Open();
  EXPECT_EQ(catalog.DbManagementLevel(), tmlManaged);
  // Slots 1 and 2 went to the system tables despite their spelling on disk, which leaves 3 for the
  // first listed table.
  EXPECT_EQ(catalog.FindRltnIdx(u"Books"), 3);
}

// The temporary mark turns a close into a deletion through the operations. Books was not opened
// and its file stays.
TEST_F(CatalogTest, TemporaryTablesAreDeletedWhenClosed) {
  WriteBooksAndAuthors();
  catalog.Open();
  const int16_t index = catalog.OpenTable(u"Authors", u"", kAll, false, false, false).Number();
  catalog.GetRelation(index)->Temporary = true;
  catalog.CloseUnneededTables(true, false);
  EXPECT_EQ(catalog.GetRelation(index), nullptr);
  ASSERT_EQ(operations.Deleted.size(), 1u);
  EXPECT_FALSE(dataFileSystem->FileExists(u"Authors.qdbt"));
  EXPECT_TRUE(dataFileSystem->FileExists(u"Books.qdbt"));
}

// Builds a table outside the catalogue, hands it over, and then checks its lookups and the numbers
// of its enumeration values.
TEST_F(CatalogTest, AMadeTableIsRegisteredInAFreeSlot) {
  WriteBooksAndAuthors();
  catalog.Open();
  ASSERT_EQ(catalog.OpenTable(u"Books", u"", kAll, true, false, false).Number(), 1);  // with Authors: 2
  std::unique_ptr<IQdbCatalogTable> made = factory.CreateTable(services);
  TQdbBaseTable& table = *made->BaseTable();
  // The name must be set before the file is made; false says that no file was found under it yet.
  made->SetFileName(u"Colours.qdbt", false);
  table.ColumnDefs().Add(std::make_unique<TQdbEnumColumnDef>(u"Colour", u"Red,Green,Blue", 0, 6));
  TQdbNamedDefs checks, keys, foreignKeys;
  ASSERT_EQ(table.NewFile(*dataFileSystem, checks, keys, foreignKeys), TQdbEngineResult::Success()) << Text(Message());
  // The move passes ownership to the catalogue and leaves the pointer empty. Slots 1 and 2 are
  // taken, so the table gets 3.
  EXPECT_EQ(catalog.AddRelation(std::move(made)).Number(), 3);
  EXPECT_EQ(catalog.FindRltnIdx(u"Colours"), 3);
  EXPECT_EQ(catalog.GetAccessor(3)->Tag(), u"Session_Default");
  EXPECT_EQ(RelationList().GetRelation(catalog.CalcRltnHdl(3)), catalog.GetRelation(3));
  // Enumeration values count from 1, so in "Red,Green,Blue" Green is 2 and Blue is 3; 0 means not
  // found.
  EXPECT_EQ(catalog.GetEnumValue(u"Green", catalog.LegalFiles(), 0), 2);
  // The set holds Books alone, yet the value is found, because the primary relation in the last
  // argument is searched as well. With 0 there, the same set finds nothing.
  EXPECT_EQ(catalog.GetEnumValue(u"blue", RltnIdxSetOf(1), 3), 3);  // the primary relation first
  EXPECT_EQ(catalog.GetEnumValue(u"Blue", RltnIdxSetOf(1), 0), 0);
  EXPECT_EQ(catalog.GetEnumValue(u"Purple", catalog.LegalFiles(), 0), 0);
}

}  // namespace
