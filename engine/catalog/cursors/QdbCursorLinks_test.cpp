// Detail cursors linked to a parent cursor, and the appends that fill link and id fields
// (QdbCursorLinks.cpp).
#include <gtest/gtest.h>

#include "engine/foundation/support/QdbResultCodes.h"
#include "engine/catalog/cursors/QdbCursor.h"
#include "engine/catalog/accessors/QdbAccessor.h"
#include "engine/catalog/database/QdbCatalog.h"
#include "engine/catalog/links/QdbAdlModel.h"
#include "engine/catalog/tables/QdbTableCreator.h"
#include "testing/QdbCursorDoubles.h"
#include "testing/QdbSessionDoubles.h"

namespace {

using testing_support::CursorBench;
using Numbers = std::vector<int32_t>;

const std::u16string kByAuthor = u"Books[AuthorId]=Authors[Id]";

// Authors 1 Austen, 2 Joyce, 3 Herbert (ids 1 to 3). Books 1 to 6: Dune (3), Emma (1),
// Ulysses (2), Persuasion (1), Sanditon (1), Dubliners (2), with their author's id.
class CursorLinkTest : public ::testing::Test, public CursorBench {
protected:
  CursorLinkTest() {
    AddAuthors({u"Austen", u"Joyce", u"Herbert"});
    AddBooks({{u"Dune", 1965, 3}, {u"Emma", 1815, 1}, {u"Ulysses", 1922, 2},
              {u"Persuasion", 1817, 1}, {u"Sanditon", 1817, 1}, {u"Dubliners", 1914, 2}});
    master = NewCursor(authors);
    detail = NewCursor(books);
  }
  ~CursorLinkTest() override { CursorTable().Clear(); }

  TQdbCursor& Master() { return Cursor(master); }
  TQdbCursor& Detail() { return Cursor(detail); }

  int16_t master = 0;
  int16_t detail = 0;
};

TEST_F(CursorLinkTest, ADetailCursorShowsTheRecordsLinkedToItsParentRecord) {
  ASSERT_EQ(Detail().SetLink(master, 1, kByAuthor, u""), TQdbEngineResult::Success());
  EXPECT_EQ(Walk(Detail()), (Numbers{2, 4, 5}));
  EXPECT_EQ(Detail().ActiveFilterKind(), tfkStatic);
  EXPECT_EQ(Detail().PrimHdl(), master);
  ASSERT_EQ(Detail().SetLink(master, 2, kByAuthor, u"Title"), TQdbEngineResult::Success());
  EXPECT_EQ(Walk(Detail()), (Numbers{6, 3}));  // Dubliners, Ulysses
  // The link's temporary static link and the model's primary relation are gone again.
  EXPECT_EQ(catalog.AdlModel().LinkCount(), 0);
  EXPECT_EQ(catalog.AdlModel().PrimaryRltnIdx(), 0);
  EXPECT_GT(cursorLanguage.Plans, 0);
}

TEST_F(CursorLinkTest, ADetailOfParentRecordZeroShowsNothing) {
  ASSERT_EQ(Detail().SetLink(master, 0, kByAuthor, u""), TQdbEngineResult::Success());
  EXPECT_EQ(Detail().First().Number(), kQdbErrNoRecord);
  EXPECT_EQ(Detail().RecordNo(), -1);
}

TEST_F(CursorLinkTest, ALinkedCursorFollowsChangesAtItsNextRefresh) {
  ASSERT_EQ(Detail().SetLink(master, 3, kByAuthor, u""), TQdbEngineResult::Success());
  EXPECT_EQ(Walk(Detail()), (Numbers{1}));
  AddBooks({{u"Children of Dune", 1976, 3}});
  EXPECT_EQ(Walk(Detail()), (Numbers{1, 7}));
}

TEST_F(CursorLinkTest, FiltersOfALinkedCursorWorkWithinTheLink) {
  ASSERT_EQ(Detail().SetLink(master, 1, kByAuthor, u""), TQdbEngineResult::Success());
  Detail().SetUserSqlFilter(u"$Year = 1817", tesQarnuSQL, 1, false);
  EXPECT_EQ(Walk(Detail()), (Numbers{4, 5}));
  Detail().SetUserSqlFilter(u"$Year = 1815", tesQarnuSQL, 1, true);
  TQdbBookmarkList marks;
  Detail().GetMarks(marks);
  EXPECT_EQ(marks.Count(), 1);
  EXPECT_EQ(marks.GetItem(marks.FindFirst()), 2);
}

TEST_F(CursorLinkTest, ALinkedAppendTakesTheParentsKey) {
  ASSERT_EQ(Detail().SetLink(master, 2, kByAuthor, u""), TQdbEngineResult::Success());
  ASSERT_EQ(Master().SetRecordNo(2), TQdbInterfaceResult::Success(2));
  ASSERT_EQ(Detail().AppendLinked(master), TQdbInterfaceResult::Success());
  int32_t author = 0;
  EXPECT_TRUE(Detail().Accessor().ReadInt32(4, author));
  EXPECT_EQ(author, 2);
  Detail().SetFieldAsStringW({}, u"Title", u"Finnegans Wake");
  ASSERT_EQ(Detail().AppendConfirm(), TQdbInterfaceResult::Success());
  EXPECT_EQ(Walk(Detail()), (Numbers{3, 6, 7}));
  EXPECT_EQ(catalog.AdlModel().LinkCount(), 0);
  EXPECT_EQ(Detail().AppendLinked(200), TQdbInterfaceResult(TQdbResultCode::InvalidTableHandle));
}

TEST_F(CursorLinkTest, ALinkedAppendWhoseLinkFindsNoRoomIsRefused) {
  ASSERT_EQ(Detail().SetLink(master, 2, kByAuthor, u""), TQdbEngineResult::Success());
  ASSERT_EQ(Master().SetRecordNo(2), TQdbInterfaceResult::Success(2));
  // The model full of links joining the books' year to the authors' id: the cursor's own link
  // cannot be added, and the new book would take the author's id as its year.
  TQdbAdlModel& model = catalog.AdlModel();
  for (int i = 0; i < TQdbAdlModel::kMaxStaticLinks; ++i)
    ASSERT_EQ(model.SetStaticLink(u"Books[Year]=Authors[Id]", false), TQdbEngineResult::Success());
  EXPECT_EQ(Detail().AppendLinked(master), TQdbInterfaceResult(TQdbResultCode::CannotWrite));
  EXPECT_EQ(Detail().Accessor().EditState(), esBrowse);
  model.ClearStaticLinks();
}

TEST_F(CursorLinkTest, ARelationLinkedToItselfGoesThroughAnAliasThatIsClosedAfterwards) {
  const int16_t parent = NewCursor(books);
  const int relations = catalog.RelationCount();
  // The books whose author id is the parent book's record id.
  ASSERT_EQ(Detail().SetLink(parent, 2, u"Books[AuthorId]=Books[Id]", u""), TQdbEngineResult::Success());
  EXPECT_EQ(Walk(Detail()), (Numbers{3, 6}));
  ASSERT_EQ(Detail().SetLink(parent, 3, u"Books[AuthorId]=Books[Id]", u""), TQdbEngineResult::Success());
  EXPECT_EQ(Walk(Detail()), (Numbers{1}));
  EXPECT_EQ(catalog.RelationCount(), relations);
  EXPECT_EQ(catalog.FindRltnIdx(u"Alias"), 0);
}

TEST_F(CursorLinkTest, WithoutAConnectionTheDetailShowsEveryRecordInItsOrder) {
  // Authors hold no link to themselves (Books, whose link column connects a book to its
  // author, would be connected).
  const int16_t authorsDetail = NewCursor(authors, u"Authors");
  ASSERT_EQ(Cursor(authorsDetail).SetLink(master, 1, u"", u"Name"), TQdbEngineResult::Success());
  EXPECT_EQ(Walk(Cursor(authorsDetail)), (Numbers{1, 3, 2}));  // Austen, Herbert, Joyce
}

TEST_F(CursorLinkTest, LinksThatCannotBeMadeAreReported) {
  testing_support::TestCursorSession other(services, catalog);
  const int16_t foreign = CursorTable().Add([&](int16_t handle) {
    auto cursor = std::make_unique<TQdbCursor>(handle, other, authors, u"other");
    cursor->Open();
    return cursor;
  });
  EXPECT_EQ(Detail().SetLink(foreign, 1, kByAuthor, u""),
            TQdbEngineResult(TQdbEngineCode::CannotLinkDifferentDatabases));
  EXPECT_EQ(services.LastErrorCode(), 16);
  EXPECT_EQ(Detail().SetLink(200, 1, kByAuthor, u""), TQdbEngineResult(TQdbEngineCode::InvalidParameterValue));
  EXPECT_EQ(services.LastErrorCode(), 49);
  // One key names a relation column, and Title is none.
  EXPECT_EQ(Detail().SetLink(master, 1, u"Books[Title]=Authors[]", u""),
            TQdbEngineResult(TQdbEngineCode::RelationTableNotOpened));
  EXPECT_EQ(services.LastErrorCode(), 154);
  EXPECT_EQ(catalog.AdlModel().LinkCount(), 0);
}

TEST_F(CursorLinkTest, AnOrderWhoseRebuildFailsAnswersTheInterfacesEngineFailure) {
  ASSERT_EQ(Detail().SetLink(master, 1, kByAuthor, u""), TQdbEngineResult::Success());
  CursorTable().Remove(master);  // the rebuild's link now names no cursor
  // The engine's code (49) stays the last error; it is no interface code (-49 there closes
  // relations).
  EXPECT_EQ(Detail().SetIndex(u"ByTitle", false), TQdbInterfaceResult(TQdbResultCode::Engine));
  EXPECT_EQ(services.LastErrorCode(), 49);
}

TEST_F(CursorLinkTest, AnAppendCanTakeItsRecordIdFromAnIdText) {
  ASSERT_EQ(Detail().AppendWithIdInfo(u"42"), TQdbInterfaceResult::Success());
  Detail().SetFieldAsStringW({}, u"Title", u"Mansfield Park");
  ASSERT_EQ(Detail().AppendConfirm(), TQdbInterfaceResult::Success());
  EXPECT_EQ(Detail().Accessor().GetRecordId(), 42);
  EXPECT_EQ(Detail().AppendWithIdInfo(u"not a number"), TQdbInterfaceResult(TQdbResultCode::CannotWrite));
  EXPECT_EQ(Detail().Accessor().EditState(), esBrowse);
}

TEST_F(CursorLinkTest, LinkedRecordsAreFoundByTheirIdText) {
  int match = -1;
  EXPECT_EQ(Detail().FindLinkedRecordId(6, u"2", match), TQdbInterfaceResult::Success(2));
  EXPECT_EQ(match, 2);
  EXPECT_EQ(Detail().FindLinkedRecordId(6, u"9", match), TQdbInterfaceResult::Success());
  EXPECT_EQ(match, 0);
  EXPECT_EQ(Detail().FindLinkedRecordId(2, u"2", match), TQdbInterfaceResult(TQdbResultCode::UnknownColumn));
  EXPECT_EQ(services.LastErrorCode(), 49);
}

// ----- links through a relation column of real tables -----

// A local session over a folder whose tables the session made: Books (Id, Title, Tags: a
// relation column to Tags) with its relation table, and Tags (Id, Name) unless left out.
// Links are collected through the cursor bench's plan.
class RelationColumnLinkTest : public ::testing::Test, public testing_support::LocalSessionBench {
protected:
  void Make(bool withTags) {
    InstallLanguageServices(&cursorLanguage);
    ASSERT_EQ(OpenFolder("db"), 0) << Message();
    if (withTags) {
      TQdbColumnDefs tags;
      CursorBench::IdColumn(tags);
      CursorBench::TextColumn(tags, u"Name");
      ASSERT_TRUE(Create(u"Tags", tags).Succeeded()) << Message();
    }
    TQdbColumnDefs books;
    CursorBench::IdColumn(books);
    CursorBench::TextColumn(books, u"Title");
    CursorBench::AdlColumn(books, u"Tags", u"Tags", ctRelation);
    ASSERT_TRUE(Create(u"Books", books).Succeeded()) << Message();
    const int16_t opened = session.Catalog().OpenTable(u"Books", u"", 15, true, false, false).Number();
    ASSERT_GT(opened, 0) << Message();
    books_ = TQdbRltnIdx(opened);
    pairs_ = session.Catalog().FindRltnIdx(u"Books!rel_Tags");
    tags_ = session.Catalog().FindRltnIdx(u"Tags");
    ASSERT_GT(pairs_, 0);
  }
  void TearDown() override {
    CursorTable().RemoveSession(session);
    session.CloseDb();
  }
  TQdbEngineResult Create(const std::u16string& name, const TQdbColumnDefs& columns) {
    TQdbTableDefinition definition;
    definition.StoragePath = name;
    definition.ColumnDefs = &columns;
    return session.Operations().Creator().CreateTable(definition);
  }
  // Appends a record whose field 2 holds Text: its record id.
  int32_t Add(TQdbRltnIdx table, const std::u16string& text) {
    TQdbAccessor& rows = *session.Catalog().GetAccessor(table);
    EXPECT_EQ(testing_support::AppendText(rows, 2, text), 0) << Message();
    int32_t id = 0;
    rows.GetRecordId(id);
    return id;
  }
  // Records that the book with id Book carries the tag with id Tag.
  void Pair(int32_t book, int32_t tag) {
    TQdbAccessor& rows = *session.Catalog().GetAccessor(pairs_);
    ASSERT_EQ(rows.Append(), TQdbEngineResult::Success());
    rows.WriteInt32(1, book, false);
    rows.WriteInt32(2, tag, false);
    ASSERT_EQ(rows.Post(), TQdbEngineResult::Success()) << Message();
  }
  int16_t NewCursor(TQdbRltnIdx table) {
    return CursorTable().Add([&](int16_t handle) {
      auto cursor = std::make_unique<TQdbCursor>(handle, session, table, u"Test");
      cursor->Open();
      return cursor;
    });
  }

  testing_support::CursorLanguage cursorLanguage{layout};
  TQdbRltnIdx books_ = 0, pairs_ = 0, tags_ = 0;
};

TEST_F(RelationColumnLinkTest, ADetailCursorShowsTheRecordsARelationColumnPairsWithItsParent) {
  Make(true);
  ASSERT_GT(tags_, 0);
  const int32_t novel = Add(tags_, u"Regény"), classic = Add(tags_, u"Klasszikus"), poem = Add(tags_, u"Vers");
  const int32_t egri = Add(books_, u"Egri csillagok"), toldi = Add(books_, u"Toldi");
  Pair(egri, novel);
  Pair(toldi, poem);
  Pair(egri, classic);
  Pair(toldi, classic);
  const int16_t master = NewCursor(books_), detail = NewCursor(tags_);
  TQdbCursor& tags = *CursorTable().Get(detail);
  ASSERT_EQ(tags.SetLink(master, 1, u"Books[Tags]=Tags[]", u""), TQdbEngineResult::Success()) << Message();
  EXPECT_EQ(CursorBench::Walk(tags), (std::vector<int32_t>{1, 2}));  // Regény, Klasszikus
  ASSERT_EQ(tags.SetLink(master, 2, u"Books[Tags]=Tags[]", u""), TQdbEngineResult::Success()) << Message();
  EXPECT_EQ(CursorBench::Walk(tags), (std::vector<int32_t>{2, 3}));  // Klasszikus, Vers
  EXPECT_GT(cursorLanguage.Plans, 0);
  EXPECT_EQ(session.Catalog().AdlModel().LinkCount(), 0);
}

TEST_F(RelationColumnLinkTest, ARelationColumnWhoseRelatedTableIsMissingLinksNothing) {
  Make(false);
  EXPECT_EQ(tags_, 0);
  const int16_t master = NewCursor(books_), detail = NewCursor(pairs_);
  Add(books_, u"Egri csillagok");
  TQdbCursor& pairs = *CursorTable().Get(detail);
  EXPECT_EQ(pairs.SetLink(master, 1, u"Books[Tags]=Tags[]", u""),
            TQdbEngineResult(TQdbEngineCode::RelationTableNotOpened));
  EXPECT_EQ(session.Services().LastErrorCode(), 154);
  EXPECT_NE(Message().find("Tags"), std::string::npos);
  EXPECT_EQ(session.Catalog().AdlModel().LinkCount(), 0);
  EXPECT_EQ(session.Catalog().AdlModel().PrimaryRltnIdx(), 0);
}

}  // namespace
