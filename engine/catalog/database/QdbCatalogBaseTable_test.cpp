#include "engine/catalog/database/QdbCatalogBaseTable.h"

#include <gtest/gtest.h>

#include <functional>

#include "engine/catalog/accessors/QdbAccessor.h"
#include "engine/catalog/database/QdbCatalog.h"
#include "engine/foundation/values/QdbColumnTypes.h"
#include "engine/storage/tables/QdbBaseTable.h"
#include "testing/ManualClock.h"
#include "testing/ManualIdleLockPacer.h"
#include "testing/OtherProcess.h"
#include "testing/QdbBaseTableBench.h"
#include "testing/QdbExpressionDoubles.h"
#include "testing/QdbIndexSlot.h"

namespace {

using testing_support::BaseTableBench;

// Authors (Name, the primary key) and Books (Title, Writer) whose foreign key ByWriter
// names an author; both level-6 table files in the bench's folder.
void WriteAuthorsAndBooks(BaseTableBench& bench, TQdbServices& services) {
  auto authors = bench.NewTable(services, u"Authors");
  ASSERT_EQ(authors->AddColumn(u"Name", ctWideString, 40, 0, u"", u""), TQdbEngineResult::Success());
  TQdbNamedDefs authorKeys, none;
  authorKeys.Add(new TQdbCandidateKeyDef(u"", u"Name", true));
  bench.Create(*authors, authorKeys, none);
  auto books = bench.NewTable(services, u"Books");
  ASSERT_EQ(books->AddColumn(u"Title", ctWideString, 40, 0, u"", u""), TQdbEngineResult::Success());
  ASSERT_EQ(books->AddColumn(u"Writer", ctWideString, 40, 0, u"", u""), TQdbEngineResult::Success());
  TQdbNamedDefs keys, foreignKeys;
  foreignKeys.Add(TQdbForeignKeyDef::CreateStr(u"ByWriter", u"Writer", u"Authors", u"Name", traNone, traNone).release());
  bench.Create(*books, keys, foreignKeys);
}

int16_t AppendRow(TQdbAccessor& accessor, std::initializer_list<std::u16string> values) {
  if (const int16_t appended = accessor.Append().Number(); appended < 0) return appended;
  int16_t field = 1;
  for (const std::u16string& value : values) accessor.SetAsStringW(field++, value, false);
  return accessor.Post().Number();
}

TEST(QdbCatalogBaseTable, ACatalogueOverARealFolderOpensLevel6TablesAndServesTheirForeignKeys) {
  BaseTableBench bench;
  TQdbServices& services = bench.AddSession();
  WriteAuthorsAndBooks(bench, services);
  TQdbBaseTableFactory factory(bench.pages);
  TQdbCatalog catalog(services, factory, bench.pages);
  catalog.Open();

  const int16_t books = catalog.OpenTable(u"Books", u"", 15, true, false, false).Number();
  ASSERT_GT(books, 0) << BaseTableBench::Message(services);
  TQdbBaseTable* table = catalog.GetTable(books)->BaseTable();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->GetLevel(), 6);
  EXPECT_EQ(table->GetFullName(), u"Books.qdbt");
  EXPECT_EQ(table->Catalog(), &catalog.TableLink());
  // Setting up the foreign key opened the parent table through the catalogue.
  const TQdbRltnIdx authors = catalog.FindRltnIdx(u"Authors");
  ASSERT_GT(authors, 0);
  EXPECT_NE(catalog.GetTable(authors)->BaseTable(), nullptr);
  EXPECT_EQ(table->GetIntegrityRule(0)->ParentRltnIdx(), authors);
  // The rule's index over Writer was made with the table.
  EXPECT_GE(SlotOf(table->GetIndexNo(u"sys_FKByWriter")), 0);
  EXPECT_EQ(table->GetIntegrityRule(0)->ChildIndexNo(), SlotOf(table->GetIndexNo(u"sys_FKByWriter")));

  ASSERT_EQ(AppendRow(*catalog.GetAccessor(authors), {u"Kosztolányi"}), 0) << BaseTableBench::Message(services);
  EXPECT_EQ(AppendRow(*catalog.GetAccessor(books), {u"Édes Anna", u"Kosztolányi"}), 0)
      << BaseTableBench::Message(services);
  TQdbAccessor& bookRows = *catalog.GetAccessor(books);
  EXPECT_EQ(AppendRow(bookRows, {u"Nobody's", u"Senki"}), -179);
  EXPECT_EQ(services.LastErrorCode(), 179);
  bookRows.Cancel();
  EXPECT_EQ(catalog.GetRelation(books)->GetRecordCount(), 1);

  // The parent row still has a child: its deletion is refused by the rule.
  TQdbAccessor& authorRows = *catalog.GetAccessor(authors);
  ASSERT_EQ(authorRows.First(), TQdbEngineResult::Success());
  EXPECT_EQ(authorRows.DeleteRecord(), TQdbEngineResult(TQdbEngineCode::IntegrityRuleViolated));
  EXPECT_EQ(catalog.GetRelation(authors)->GetRecordCount(), 1);
  catalog.Close();
}


// ----- a catalogue per session over real table files -----

using testing_support::ManualClock;
using testing_support::ManualIdleLockPacer;
using testing_support::OtherProcess;

// A session of the bench with its catalogue over the bench's folder, its lock-release thread
// paced by the test at the clock given.
struct RealCatalog {
  explicit RealCatalog(BaseTableBench& bench, os::TimeSource* clock = nullptr)
      : services(bench.AddSession()), factory(bench.pages), catalog(services, factory, bench.pages) {
    services.OnFindRltnIdx = [this](std::u16string_view name) { return catalog.FindRltnIdx(std::u16string(name)); };
    services.OnCalcRltnHdl = [this](TQdbRltnIdx index) { return catalog.CalcRltnHdl(index); };
    catalog.SetUnlockPacing(pacer, clock);
    catalog.Open();
  }
  ~RealCatalog() {
    catalog.Close();
    services.OnFindRltnIdx = nullptr;
    services.OnCalcRltnHdl = nullptr;
  }
  // Opens a table with its link and relation tables: its relation index (0 on failure).
  TQdbRltnIdx Open(const std::u16string& name) {
    const int16_t index = catalog.OpenTable(name, u"", 15, true, false, false).Number();
    EXPECT_GT(index, 0) << BaseTableBench::Message(services);
    return TQdbRltnIdx(std::max<int16_t>(index, 0));
  }
  TQdbAccessor& Rows(TQdbRltnIdx index) { return *catalog.GetAccessor(index); }
  std::string Message() const { return BaseTableBench::Message(services); }

  TQdbServices& services;
  TQdbBaseTableFactory factory;
  std::shared_ptr<ManualIdleLockPacer> pacer = std::make_shared<ManualIdleLockPacer>();
  TQdbCatalog catalog;
};

// A foreign key of a table to be made: its name, column, parent table and column, and its
// delete action.
struct ForeignKey {
  std::u16string name, column, parent, parentColumn;
  TQdbReferentialAction onDelete = traNone;
};

// Makes a table of wide-string columns of 40 characters (Key, when given, is its primary
// key) with its foreign keys; Define adds further columns first.
void MakeTable(BaseTableBench& bench, TQdbServices& services, const std::u16string& name,
               std::initializer_list<std::u16string> columns, const std::u16string& key = u"",
               std::initializer_list<ForeignKey> foreignKeys = {},
               const std::function<void(TQdbBaseTable&)>& define = nullptr) {
  auto table = bench.NewTable(services, name);
  if (define) define(*table);
  for (const std::u16string& column : columns)
    ASSERT_EQ(table->AddColumn(column, ctWideString, 40, 0, u"", u""), TQdbEngineResult::Success()) << BaseTableBench::Message(services);
  TQdbNamedDefs keys, rules;
  if (!key.empty()) keys.Add(new TQdbCandidateKeyDef(u"", key, true));
  for (const ForeignKey& rule : foreignKeys)
    rules.Add(TQdbForeignKeyDef::CreateStr(rule.name, rule.column, rule.parent, rule.parentColumn, traNone,
                                           rule.onDelete)
                  .release());
  bench.Create(*table, keys, rules);
}

std::u16string Field(TQdbAccessor& rows, int16_t fieldNo) {
  std::u16string text;
  rows.GetAsString(fieldNo, text);
  return text;
}

// The texts of one column over every record, in record order.
std::vector<std::u16string> Column(TQdbRelation& relation, int16_t fieldNo) {
  std::vector<std::u16string> texts;
  TQdbAccessor walk(relation, u"Column");
  for (TQdbEngineResult result = walk.First(); result.Succeeded(); result = walk.Next()) texts.push_back(Field(walk, fieldNo));
  return texts;
}

TEST(QdbCatalogBaseTable, ADeleteWhoseCascadeFailsFurtherDownIsReportedAndTheCascadeGoesOn) {
  BaseTableBench bench;
  RealCatalog session(bench);
  // Authors <- Books (cascade) <- Reviews (cascade) <- Notes (no action).
  MakeTable(bench, session.services, u"Authors", {u"Name"}, u"Name");
  MakeTable(bench, session.services, u"Books", {u"Title", u"Writer"}, u"Title",
            {{u"ByWriter", u"Writer", u"Authors", u"Name", traCascade}});
  MakeTable(bench, session.services, u"Reviews", {u"Text", u"Book"}, u"Text",
            {{u"ByBook", u"Book", u"Books", u"Title", traCascade}});
  MakeTable(bench, session.services, u"Notes", {u"Note", u"Review"}, u"",
            {{u"ByReview", u"Review", u"Reviews", u"Text", traNone}});
  const TQdbRltnIdx notes = session.Open(u"Notes");
  const TQdbRltnIdx authors = session.catalog.FindRltnIdx(u"Authors"), books = session.catalog.FindRltnIdx(u"Books"),
                    reviews = session.catalog.FindRltnIdx(u"Reviews");
  ASSERT_GT(authors, 0);
  ASSERT_GT(books, 0);
  ASSERT_GT(reviews, 0);
  for (const char16_t* name : {u"Jókai", u"Mikszáth"}) ASSERT_EQ(AppendRow(session.Rows(authors), {name}), 0);
  ASSERT_EQ(AppendRow(session.Rows(books), {u"A kőszívű ember fiai", u"Jókai"}), 0) << session.Message();
  ASSERT_EQ(AppendRow(session.Rows(books), {u"Az arany ember", u"Jókai"}), 0);
  ASSERT_EQ(AppendRow(session.Rows(books), {u"Szent Péter esernyője", u"Mikszáth"}), 0);
  ASSERT_EQ(AppendRow(session.Rows(reviews), {u"Romantikus", u"A kőszívű ember fiai"}), 0) << session.Message();
  ASSERT_EQ(AppendRow(session.Rows(notes), {u"Lásd még", u"Romantikus"}), 0) << session.Message();

  // The author goes; of his books the first goes too, but its review is held by a note, so
  // that book's delete answers "gone, with an error"; the cascade still takes his second
  // book, and the author's delete answers the same.
  TQdbAccessor& authorRows = session.Rows(authors);
  ASSERT_EQ(authorRows.First(), TQdbEngineResult::Success());
  ASSERT_EQ(Field(authorRows, 1), u"Jókai");
  EXPECT_EQ(authorRows.DeleteRecord().Number(), TQdbBaseTable::kDeletedWithError);
  EXPECT_EQ(session.services.LastErrorCode(), 180);
  EXPECT_EQ(Column(*session.catalog.GetRelation(authors), 1), std::vector<std::u16string>{u"Mikszáth"});
  EXPECT_EQ(Column(*session.catalog.GetRelation(books), 1), std::vector<std::u16string>{u"Szent Péter esernyője"});
  EXPECT_EQ(Column(*session.catalog.GetRelation(reviews), 1), std::vector<std::u16string>{u"Romantikus"});
  // The accessor was not put back on the number the deleted record had: the record that
  // moved there is its current one.
  EXPECT_EQ(authorRows.RecordNo(), 1);
  EXPECT_EQ(Field(authorRows, 1), u"Mikszáth");

  // A refused delete keeps the record and the position.
  TQdbAccessor& reviewRows = session.Rows(reviews);
  ASSERT_EQ(reviewRows.First(), TQdbEngineResult::Success());
  EXPECT_EQ(reviewRows.DeleteRecord(), TQdbEngineResult(TQdbEngineCode::IntegrityRuleViolated));
  EXPECT_EQ(reviewRows.RecordNo(), 1);
  EXPECT_EQ(session.catalog.GetRelation(reviews)->GetRecordCount(), 1);
}

TEST(QdbCatalogBaseTable, AForeignKeyWhoseParentTableIsMissingIsRefusedAtSetUp) {
  BaseTableBench bench;
  RealCatalog session(bench);
  MakeTable(bench, session.services, u"Books", {u"Title", u"Publisher"}, u"",
            {{u"ByPublisher", u"Publisher", u"Publishers", u"Name"}});
  EXPECT_TRUE(session.catalog.OpenTable(u"Books", u"", 15, true, false, false).Is(TQdbEngineCode::ParentTableNotFound));
  EXPECT_EQ(session.services.LastErrorCode(), 184);
  EXPECT_EQ(session.catalog.FindRltnIdx(u"Books"), 0);
  EXPECT_EQ(session.catalog.MaxRltnIdx(), 0);
}

// The key the password callback hands out next, and how often it was asked.
std::vector<std::u16string> gKeys;
int gKeyRequests = 0;

int16_t NextKey(int16_t, const char16_t*, char16_t* password) {
  ++gKeyRequests;
  if (gKeys.empty()) return 1;  // the user gives up
  std::copy(gKeys.front().begin(), gKeys.front().end(), password);
  password[gKeys.front().size()] = 0;
  gKeys.erase(gKeys.begin());
  return 0;
}

TEST(QdbCatalogBaseTable, AnEncryptedTableOpensOnlyWithItsKey) {
  BaseTableBench bench;
  RealCatalog session(bench);
  MakeTable(bench, session.services, u"Secret", {u"Title"}, u"", {}, [](TQdbBaseTable& table) {
    table.SetEncryptionMethod(temRijndael);
    table.SetKey(u"titok");
  });
  {
    const TQdbRltnIdx secret =
        TQdbRltnIdx(session.catalog.OpenTable(u"Secret", u"titok", 15, false, false, false).Number());
    ASSERT_GT(secret, 0) << session.Message();
    ASSERT_EQ(AppendRow(session.Rows(secret), {u"Kincs"}), 0);
    ASSERT_EQ(session.catalog.CloseRelation(secret, false, true).Number(), 0);
  }
  EXPECT_TRUE(
      session.catalog.OpenTable(u"Secret", u"tévedés", 15, false, false, false).Is(TQdbEngineCode::InvalidCredentials));
  EXPECT_EQ(session.services.LastErrorCode(), 38);
  EXPECT_EQ(session.catalog.FindRltnIdx(u"Secret"), 0);

  session.services.PasswordCallback = NextKey;
  gKeyRequests = 0;
  gKeys = {u"tévedés"};
  EXPECT_TRUE(session.catalog.TryOpenTable(u"Secret", u"", 15, false, false).Is(TQdbEngineCode::InvalidCredentials));
  EXPECT_EQ(gKeyRequests, 2);  // the wrong key, then the user gave up
  gKeys = {u"rossz", u"titok"};
  const int16_t secret = session.catalog.TryOpenTable(u"Secret", u"", 15, false, false).Number();
  ASSERT_GT(secret, 0) << session.Message();
  TQdbAccessor& rows = session.Rows(TQdbRltnIdx(secret));
  ASSERT_EQ(rows.First(), TQdbEngineResult::Success());
  EXPECT_EQ(Field(rows, 1), u"Kincs");
  session.services.PasswordCallback = nullptr;
}

// The folder's files, of which none opens for writing (a medium that cannot be written).
class ReadOnlyMedium : public testing_support::FaultInjectingFileSystem {
public:
  using FaultInjectingFileSystem::FaultInjectingFileSystem;
  TvnFileHandle OpenFile(const std::u16string& filePath, uint32_t mode) override {
    if ((mode & 0x0F) != 0) {
      SetLastError(5);  // access denied
      return -1;
    }
    return FaultInjectingFileSystem::OpenFile(filePath, mode);
  }
};

TEST(QdbCatalogBaseTable, TablesOfAMediumThatCannotBeWrittenOpenReadOnly) {
  BaseTableBench bench;
  {
    RealCatalog maker(bench);
    MakeTable(bench, maker.services, u"Books", {u"Title"});
    const TQdbRltnIdx books = maker.Open(u"Books");
    ASSERT_EQ(AppendRow(maker.Rows(books), {u"Egri csillagok"}), 0);
  }
  TQdbServices& services = bench.AddSession();
  auto folder = std::make_unique<TvnOSFileSystem>();
  folder->SetBaseDirectory(bench.dir.path16());
  auto medium = std::make_unique<ReadOnlyMedium>(std::move(folder));
  services.SetOSFileSystem(medium.get());
  services.SetDataFileSystem(std::move(medium));
  TQdbBaseTableFactory factory(bench.pages);
  TQdbCatalog catalog(services, factory, bench.pages);
  catalog.Open();
  // Refused for writing (115), the table is opened again without write rights.
  const int16_t books = catalog.OpenTable(u"Books", u"", 15, false, false, false).Number();
  ASSERT_GT(books, 0) << BaseTableBench::Message(services);
  TQdbRelation& relation = *catalog.GetRelation(books);
  EXPECT_EQ(relation.Rights() & 0x0F, 0);
  EXPECT_TRUE(relation.GetReadOnly());
  TQdbAccessor& rows = *catalog.GetAccessor(books);
  ASSERT_EQ(rows.First(), TQdbEngineResult::Success());
  EXPECT_EQ(Field(rows, 1), u"Egri csillagok");
  EXPECT_EQ(rows.Append(), TQdbEngineResult(TQdbEngineCode::PermissionNotGranted));
  ASSERT_EQ(rows.First(), TQdbEngineResult::Success());
  EXPECT_EQ(rows.Edit(), TQdbEngineResult(TQdbEngineCode::WritePermissionMissing));
  // A missing table stays missing, with or without write rights (37 names it).
  EXPECT_TRUE(catalog.TryOpenTable(u"Nowhere", u"", 15, false, false).Is(TQdbEngineCode::FileNotFoundOrAccessDenied));
  EXPECT_EQ(services.LastErrorCode(), 37);
  EXPECT_NE(BaseTableBench::Message(services).find("Nowhere"), std::string::npos);
  catalog.Close();
}

// Closing the catalogue writes what its tables still hold (here a row appended under a write
// level its caller still holds, whose end would have written it): a write that fails then is
// the close's failure, not a success, and every table is closed all the same.
TEST(QdbCatalogBaseTable, AClosingCatalogueReportsPagesItCouldNotWrite) {
  BaseTableBench bench;
  {
    RealCatalog maker(bench);
    MakeTable(bench, maker.services, u"Books", {u"Title"});
  }
  TQdbServices& services = bench.AddSession();
  testing_support::FaultInjectingFileSystem& disk = bench.InjectFaults(services);
  TQdbBaseTableFactory factory(bench.pages);
  TQdbCatalog catalog(services, factory, bench.pages);
  catalog.SetUnlockPacing(std::make_shared<ManualIdleLockPacer>(), nullptr);
  catalog.Open();
  const int16_t books = catalog.OpenTable(u"Books", u"", 15, false, false, false).Number();
  ASSERT_GT(books, 0) << BaseTableBench::Message(services);
  ASSERT_TRUE(catalog.GetRelation(books)->WaitWrite().Succeeded()) << BaseTableBench::Message(services);
  ASSERT_EQ(AppendRow(*catalog.GetAccessor(books), {u"Egri csillagok"}), 0) << BaseTableBench::Message(services);
  disk.FailWrite(1, true);
  services.ClearLastError();
  EXPECT_TRUE(catalog.Close().Failed());
  EXPECT_TRUE(disk.Struck());
  EXPECT_EQ(services.LastErrorCode(), 3) << BaseTableBench::Message(services);
  EXPECT_FALSE(catalog.IsOpen());
  disk.StopFailing();
}

// The tables a statement's preparation opens keep the read level of their opens until the
// outermost preparation ends; those its reads took over stay for the deferred unlock.
TEST(QdbCatalogBaseTable, TheEndOfAPreparationGivesBackTheReadLevelsItsOpensKept) {
  BaseTableBench bench;
  ManualClock clock;
  os::ScopedTimeSource time(clock);
  RealCatalog session(bench, &clock);
  MakeTable(bench, session.services, u"Books", {u"Title"});
  MakeTable(bench, session.services, u"Authors", {u"Name"});
  TQdbBaseTable* books = nullptr;
  TQdbBaseTable* authors = nullptr;
  {
    const TQdbCatalog::TOpenReadsKept preparing(session.catalog);
    {
      const TQdbCatalog::TOpenReadsKept nested(session.catalog);
      books = session.catalog.GetTable(session.Open(u"Books"))->BaseTable();
    }
    authors = session.catalog.GetTable(session.Open(u"Authors"))->BaseTable();
    ASSERT_TRUE(books && authors);
    EXPECT_EQ(books->UnlockAction(), tltRead);
    EXPECT_EQ(authors->UnlockAction(), tltRead);
    ASSERT_TRUE(authors->BeginRead(true).Succeeded());
    authors->EndRead();
  }
  EXPECT_EQ(books->UnlockAction(), tltNone);
  EXPECT_EQ(authors->UnlockAction(), tltRead);
  clock.Advance(10);
  session.pacer->RunRound();
  EXPECT_EQ(authors->UnlockAction(), tltNone);
}

TEST(QdbCatalogBaseTable, ARecordEditedInAnotherSessionIsRefusedThroughTheLockFile) {
  BaseTableBench bench;
  ManualClock clock;
  os::ScopedTimeSource time(clock);
  RealCatalog first(bench, &clock), second(bench, &clock);
  MakeTable(bench, first.services, u"Books", {u"Title"});
  const TQdbRltnIdx mine = first.Open(u"Books"), theirs = second.Open(u"Books");
  ASSERT_EQ(AppendRow(first.Rows(mine), {u"Egri csillagok"}), 0);
  TQdbAccessor& editor = first.Rows(mine);
  ASSERT_EQ(editor.First(), TQdbEngineResult::Success());
  ASSERT_EQ(editor.Edit(), TQdbEngineResult::Success());
  // The lock-release thread gives the table up, and the other session takes in the change.
  clock.Advance(10);
  first.pacer->RunRound();
  second.catalog.GetRelation(theirs)->CheckUpdate();

  // The other session retries for its locking time-out, sleeping 100 ms a time, then gives up.
  second.services.LockingTimeout = 300;
  TQdbAccessor& other = second.Rows(theirs);
  ASSERT_EQ(other.First(), TQdbEngineResult::Success()) << second.Message();
  const uint32_t start = clock.TickCount();
  EXPECT_EQ(other.Edit(), TQdbEngineResult(TQdbEngineCode::RecordBeingEdited));
  EXPECT_EQ(second.services.LastErrorCode(), 105);
  EXPECT_GE(clock.TickCount() - start, 300u);
  EXPECT_EQ(other.DeleteRecord(), TQdbEngineResult(TQdbEngineCode::RecordBeingEdited));
  EXPECT_EQ(second.catalog.GetRelation(theirs)->GetRecordCount(), 1);

  // Posted and released, the record is the other session's to edit, with the new value.
  const auto idle = [&](RealCatalog& session) {
    clock.Advance(10);
    session.pacer->RunRound();
  };
  idle(second);
  editor.SetAsStringW(1, u"Egri csillagok (javított)", false);
  ASSERT_EQ(editor.Post(), TQdbEngineResult::Success()) << first.Message();
  idle(first);
  second.catalog.GetRelation(theirs)->CheckUpdate();
  ASSERT_EQ(other.First(), TQdbEngineResult::Success());
  ASSERT_EQ(other.Edit(), TQdbEngineResult::Success()) << second.Message();
  EXPECT_EQ(Field(other, 1), u"Egri csillagok (javított)");
  EXPECT_EQ(other.Cancel(), TQdbEngineResult::Success());
}

TEST(QdbCatalogBaseTable, CalculatedColumnsAreComputedWhenARecordIsAppendedAndEdited) {
  BaseTableBench bench;
  RealCatalog session(bench);
  testing_support::TestRecordLayout layout;
  session.services.OnCreateCalculation = [&layout](TQdbExpressionSyntax kind, std::u16string_view source) {
    return std::unique_ptr<TQdbCalculation>(new testing_support::TestCalculation(kind, std::u16string(source), layout));
  };
  // Sum = X + Y, computed again whenever the record changes.
  MakeTable(bench, session.services, u"Sums", {}, u"", {}, [&](TQdbBaseTable& table) {
    ASSERT_EQ(table.AddColumn(u"X", ctLongInt, 0, 0, u"", u""), TQdbEngineResult::Success());
    ASSERT_EQ(table.AddColumn(u"Y", ctLongInt, 0, 0, u"", u""), TQdbEngineResult::Success());
    ASSERT_EQ(table.AddColumn(u"Sum", ctLongInt, 0, 0x01, u"", u"$X + $Y"), TQdbEngineResult::Success()) << session.Message();
    for (int16_t c = 1; c <= table.GetColumnCount(); ++c)
      layout.Add(table.GetFieldName(c), table.GetColumnDef(c)->DataType, table.GetColumnDef(c)->Position);
  });
  const TQdbRltnIdx sums = session.Open(u"Sums");
  TQdbAccessor& rows = session.Rows(sums);
  ASSERT_EQ(rows.Append(), TQdbEngineResult::Success()) << session.Message();
  rows.WriteInt32(1, 2, false);
  rows.WriteInt32(2, 3, false);
  ASSERT_EQ(rows.Post(), TQdbEngineResult::Success()) << session.Message();
  int32_t sum = 0;
  ASSERT_EQ(rows.First(), TQdbEngineResult::Success());
  EXPECT_TRUE(rows.ReadInt32(3, sum));
  EXPECT_EQ(sum, 5);

  ASSERT_EQ(rows.Edit(), TQdbEngineResult::Success());
  rows.WriteInt32(1, 40, false);
  ASSERT_EQ(rows.Post(), TQdbEngineResult::Success()) << session.Message();
  // What was stored, read through a table opened again.
  ASSERT_EQ(session.catalog.CloseRelation(sums, false, true).Number(), 0);
  const TQdbRltnIdx again = session.Open(u"Sums");
  ASSERT_EQ(session.Rows(again).First(), TQdbEngineResult::Success());
  EXPECT_TRUE(session.Rows(again).ReadInt32(3, sum));
  EXPECT_EQ(sum, 43);
}

TEST(QdbCatalogBaseTable, TransferredTextsFindOrMakeTheRecordsTheirLinkColumnsName) {
  BaseTableBench bench;
  RealCatalog session(bench);
  MakeTable(bench, session.services, u"Authors", {}, u"", {}, [&](TQdbBaseTable& table) {
    ASSERT_EQ(table.AddColumn(u"Id", ctRecordId, 1, 0x40, u"Name", u""), TQdbEngineResult::Success()) << session.Message();
    ASSERT_EQ(table.AddColumn(u"Name", ctString, 40, 0, u"", u""), TQdbEngineResult::Success());
  });
  MakeTable(bench, session.services, u"Books", {u"Title"}, u"", {}, [&](TQdbBaseTable& table) {
    ASSERT_EQ(table.AddColumn(u"Author", ctLink, 4, 0, u"Authors", u""), TQdbEngineResult::Success()) << session.Message();
  });
  MakeTable(bench, session.services, u"Imports", {u"Author", u"Title"});
  // Books' link column opened Authors with it.
  const TQdbRltnIdx books = session.Open(u"Books"), imports = session.Open(u"Imports");
  const TQdbRltnIdx authors = session.catalog.FindRltnIdx(u"Authors");
  ASSERT_GT(authors, 0);
  TQdbAccessor& importRows = session.Rows(imports);
  for (auto [author, title] : {std::pair{u"Gárdonyi", u"Egri csillagok"}, std::pair{u"Fekete", u"Tüskevár"},
                               std::pair{u"Gárdonyi", u"A láthatatlan ember"}})
    ASSERT_EQ(AppendRow(importRows, {author, title}), 0);

  // Author into the link column, Title into Title (field 1 and 2 of both).
  TQdbTransferVector mapping;
  mapping.Size = 2;
  for (int16_t i = 0; i < 2; ++i) mapping.Source[size_t(i)] = mapping.Dest[size_t(i)] = int16_t(i + 1);
  TQdbAccessor& bookRows = session.Rows(books);
  for (TQdbEngineResult result = importRows.First(); result.Succeeded(); result = importRows.Next()) {
    ASSERT_EQ(bookRows.Append(), TQdbEngineResult::Success());
    ASSERT_EQ(bookRows.TransferRecordFrom(importRows, mapping), TQdbEngineResult::Success()) << session.Message();
    ASSERT_EQ(bookRows.Post(), TQdbEngineResult::Success()) << session.Message();
  }
  // Each name became one author; each book links to its author's record id.
  EXPECT_EQ(Column(*session.catalog.GetRelation(authors), 2), (std::vector<std::u16string>{u"Gárdonyi", u"Fekete"}));
  std::vector<int32_t> links;
  TQdbAccessor walk(*session.catalog.GetRelation(books), u"Links");
  for (TQdbEngineResult result = walk.First(); result.Succeeded(); result = walk.Next()) {
    int32_t id = 0;
    EXPECT_TRUE(walk.ReadInt32(1, id));
    links.push_back(id);
  }
  TQdbAccessor& authorRows = session.Rows(authors);
  ASSERT_EQ(authorRows.First(), TQdbEngineResult::Success());
  int32_t gardonyi = 0, fekete = 0;
  ASSERT_TRUE(authorRows.GetRecordId(gardonyi).Succeeded());
  ASSERT_EQ(authorRows.Next(), TQdbEngineResult::Success());
  ASSERT_TRUE(authorRows.GetRecordId(fekete).Succeeded());
  EXPECT_NE(gardonyi, fekete);
  EXPECT_EQ(links, (std::vector<int32_t>{gardonyi, fekete, gardonyi}));

  // Without its linked table open the link column cannot take a text: 88 names the table.
  ASSERT_EQ(session.catalog.CloseRelation(authors, false, true), TQdbEngineResult::Success());
  ASSERT_EQ(importRows.First(), TQdbEngineResult::Success());
  ASSERT_EQ(bookRows.Append(), TQdbEngineResult::Success());
  EXPECT_EQ(bookRows.TransferRecordFrom(importRows, mapping), TQdbEngineResult(TQdbEngineCode::TableNotFound));
  EXPECT_EQ(session.services.LastErrorCode(), 88);
  bookRows.Cancel();
  EXPECT_EQ(session.catalog.GetRelation(books)->GetRecordCount(), 3);
}

TEST(QdbCatalogBaseTable, AnotherProcessSeesAChangeOnceTheLockReleaseThreadFoundTheTableIdle) {
  testing_support::TempDir folder;
  // The other process answers each 'r' with the record count it can read ('b' while the
  // table is locked for it), until 'q'.
  OtherProcess other([&](OtherProcess& self) {
    if (self.Receive() != 'g') return 1;
    ManualClock still;
    os::ScopedTimeSource time(still);
    BaseTableBench bench(folder, false);
    TQdbServices& services = bench.AddSession(2);
    auto table = bench.NewTable(services, u"Books");
    table->SetRights(0x0F);
    if (table->Open(false).Failed() || table->Setup(false).Failed()) return 2;
    self.Send('o');
    for (char c = self.Receive(); c == 'r'; c = self.Receive()) {
      if (table->BeginRead(false).Failed()) {
        self.Send('b');
        continue;
      }
      self.Send(char('0' + table->GetRecordCount()));
      table->EndRead();
    }
    return table->Close().Succeeded() ? 0 : 3;
  });
  BaseTableBench bench(folder, false);
  ManualClock clock;
  os::ScopedTimeSource time(clock);  // the tables' idle time and the thread's passes
  {
    RealCatalog session(bench, &clock);
    MakeTable(bench, session.services, u"Books", {u"Title"});
    const TQdbRltnIdx books = session.Open(u"Books");
    clock.Advance(10);  // the opening's locks are given up
    session.pacer->RunRound();
    other.Send('g');
    ASSERT_EQ(other.Receive(), 'o');
    ASSERT_EQ(AppendRow(session.Rows(books), {u"Légy jó mindhalálig"}), 0) << session.Message();
    other.Send('r');
    EXPECT_EQ(other.Receive(), 'b');  // this session still holds the table
    clock.Advance(5);
    session.pacer->RunRound();
    other.Send('r');
    EXPECT_EQ(other.Receive(), 'b');  // idle for 5 ms only
    clock.Advance(5);
    session.pacer->RunRound();
    other.Send('r');
    EXPECT_EQ(other.Receive(), '1');
    other.Send('q');
  }
  EXPECT_EQ(other.Wait(), 0);
}

}  // namespace
