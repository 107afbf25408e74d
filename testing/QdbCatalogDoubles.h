#pragma once
// Doubles for catalogue tests around real base tables:
//   TestTable          a base table whose definition a test may give foreign keys (written
//                      with the table, or added to an open one as a loaded definition adds them)
//   TestTableFactory   makes the catalogue's base tables (each a TestTable) and finds the open
//                      ones by name
//   TestTableOperations  the table operations of the catalogue's later units: a list of
//                      table names, catalogue views by name, deleting a table's files
//   CatalogBench       a private folder as a directory database: services with its data
//                      file system (one that fails on request: Disk), its lock files, a page
//                      cache, the factory, a helper that writes table files there, and
//                      another session of the process that locks a table (OtherSessionLock)
//   CatalogFixture     a catalogue over the bench, bound as the local session binds it (the
//                      services' relation lookups, the test table operations, the language
//                      doubles), its lock-release thread paced by the test at a manual clock
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/catalog/database/QdbCatalog.h"
#include "engine/catalog/database/QdbCatalogBaseTable.h"
#include "engine/catalog/database/QdbCatalogTable.h"
#include "engine/foundation/expressions/QdbLanguageServices.h"
#include "engine/foundation/files/QdbPageMan.h"
#include "engine/foundation/files/vnFileSystem.h"
#include "engine/foundation/text/vnCollation.h"
#include "engine/storage/sessions/QdbServices.h"
#include "engine/storage/indexes/QdbIndexFile.h"
#include "engine/storage/tables/QdbBaseTable.h"
#include "platform/os/Time.h"
#include "platform/rtl/Unicode.h"
#include "testing/FaultInjectingFileSystem.h"
#include "testing/ManualClock.h"
#include "testing/ManualIdleLockPacer.h"
#include "testing/QdbExpressionDoubles.h"
#include "testing/TempDir.h"
#include "testing/QdbIndexSlot.h"

namespace testing_support {

class TestTable : public TQdbBaseTable {
public:
  using TQdbBaseTable::TQdbBaseTable;
  // A foreign key of the table's definition: written with a table not yet made; on an open
  // table, a rule of its definition as a set-up would find it.
  TQdbForeignKeyDef& AddForeignKey(std::unique_ptr<TQdbForeignKeyDef> key) {
    TQdbForeignKeyDef& added = *key;
    FForeignKeyDefs.Add(key.release());
    return added;
  }
};

class TestTableFactory : public IQdbTableFactory {
public:
  explicit TestTableFactory(TQdbPageManager& pageManager) : pageManager_(pageManager) {}

  std::unique_ptr<IQdbCatalogTable> CreateTable(TQdbServices& services) override {
    ++Created;
    auto table = std::make_unique<Tracked>(services, pageManager_, *this);
    live_.push_back(table.get());
    return std::make_unique<TQdbCatalogBaseTable>(std::move(table));
  }
  // The table object of a table name (built-in comparison) made last, nullptr when none.
  TestTable* Table(const std::u16string& name) const {
    for (auto it = live_.rbegin(); it != live_.rend(); ++it)
      if (CompareTextBuiltIn((*it)->GetName(), name) == 0) return *it;
    return nullptr;
  }
  // Gives back the lock-file levels every table keeps after its last use, as the lock-release
  // thread does once they have been idle, so that other sessions may lock them.
  void GiveBackLevels() const {
    for (TestTable* table : live_) table->CheckUnlock(os::CurrentTimeSource().CoarseTickCount() + 1000);
  }

  int Created = 0;

private:
  // A table that leaves the factory's list when the catalogue drops it.
  class Tracked : public TestTable {
  public:
    Tracked(TQdbServices& services, TQdbPageManager& pages, TestTableFactory& factory)
        : TestTable(&services, pages), factory_(factory) {}
    ~Tracked() override { std::erase(factory_.live_, this); }

  private:
    TestTableFactory& factory_;
  };

  TQdbPageManager& pageManager_;
  std::vector<TestTable*> live_;
};

// The catalogue's later table operations as far as tests need them.
class TestTableOperations : public IQdbCatalogTableOperations {
public:
  explicit TestTableOperations(TQdbCatalog& catalog) : catalog_(catalog) {}

  TQdbEngineResult DeleteTable(TQdbRltnIdx rltnIdx, TQdbRelFieldsMode, bool remove) override {
    TQdbRelation* relation = catalog_.GetRelation(rltnIdx);
    const std::u16string name = relation->GetFullName();
    relation->Close();
    if (remove) catalog_.FreeRelation(rltnIdx);
    Deleted.push_back(name);
    return catalog_.Services().DataFileSystem()->DeleteFile(name) ? TQdbEngineResult::Success()
                                                                    : TQdbEngineCode::FileNotDeleted;
  }
  TQdbEngineResult RecordTableInSystemTables(TQdbRltnIdx rltnIdx) override {
    Recorded.push_back(rltnIdx);
    return TQdbEngineResult::Success();
  }
  std::vector<std::u16string> GetTableNames() override { return TableNames; }
  bool IsCatalogView(const std::u16string& name) override {
    for (const std::u16string& view : Views)
      if (CompareTextBuiltIn(view, name) == 0) return true;
    return false;
  }
  TQdbEngineResult OpenCatalogView(const std::u16string& name) override {
    OpenedViews.push_back(name);
    return catalog_.OpenTable(ViewFile, u"", 0x109, true, true, true);
  }

  std::vector<std::u16string> TableNames;
  std::vector<std::u16string> Views;
  std::u16string ViewFile;  // the table file a view opens as
  std::vector<std::u16string> Deleted;
  std::vector<TQdbRltnIdx> Recorded;
  std::vector<std::u16string> OpenedViews;

private:
  TQdbCatalog& catalog_;
};

// A directory database in a private folder: the session reaches its files through Disk.
class CatalogBench {
public:
  explicit CatalogBench(int16_t sessionHdl = 7) : services(sessionHdl) {
    Connect(services, sessionHdl);
    auto disk = std::make_unique<FaultInjectingFileSystem>(Folder());
    Disk = disk.get();
    dataFileSystem = disk.get();
    services.SetOSFileSystem(disk.get());
    services.SetDataFileSystem(std::move(disk));
    services.OnCreateCalculation = TestCalculationFactory(layout);
  }
  ~CatalogBench() { pageManager.UnregisterClient(services.SessionHdl(), 8192); }

  // Writes a table file `name` of `level` with the columns Define adds (to the column
  // definitions, or to the table when it also adds foreign keys or a key) and the indexes
  // given as name and definition text; the table is closed again. Rows are appended by Fill.
  template <class Define, class Fill>
  void WriteTable(const std::u16string& name, Define define,
                  const std::vector<std::pair<std::u16string, std::u16string>>& indexes, Fill fill,
                  int16_t level = 6) {
    TestTable table(&services, pageManager);
    table.SetLevel(level);
    table.SetFileName(name + (level >= 6 ? u".qdbt" : u".dat"));
    table.SetCapacity(1000);
    if constexpr (std::is_invocable_v<Define, TestTable&>)
      define(table);  // columns, foreign keys, encryption
    else
      define(table.ColumnDefs());
    TQdbNamedDefs checks, keys, foreignKeys;
    ASSERT_EQ(table.NewFile(*dataFileSystem, checks, keys, foreignKeys), TQdbEngineResult::Success()) << Text(services.LastErrorMsg());
    // The table's own indexes (record ids, links, foreign keys) are made with it, as the
    // table creator makes them.
    table.InitSystemIndexes(keys);
    for (TQdbIndexNo i = table.GetFirstIndexNo(); i <= table.GetLastIndexNo(); ++i) {
      if (TQdbIndexFile* index = table.GetIndexFile(i); index && !index->IsOpen) {
        ASSERT_GE(index->NewStorage(level, index->CalcPageSizeForCapacity(1000)).Number(), 0) << Text(index->Name());
      }
    }
    ASSERT_EQ(table.WriteIndNames(), TQdbEngineResult::Success()) << Text(services.LastErrorMsg());
    ASSERT_EQ(table.Setup(true), TQdbEngineResult::Success()) << Text(services.LastErrorMsg());
    for (const auto& [index, definition] : indexes)
      ASSERT_GE(SlotOf(table.CreateIndex(index, definition, false, 0, nullptr)), 0) << Text(services.LastErrorMsg());
    fill(table);
    ASSERT_EQ(table.Close(), TQdbEngineResult::Success()) << Text(services.LastErrorMsg());
  }
  template <class Define>
  void WriteTable(const std::u16string& name, Define define,
                  const std::vector<std::pair<std::u16string, std::u16string>>& indexes = {}) {
    WriteTable(name, define, indexes, [](TestTable&) {});
  }
  static std::string Text(const std::u16string& text) { return Utf16ToUtf8(text); }

  // Another session of the process that opens a table of the folder and holds its write
  // level in the lock file until it goes: no other session may read or write the table
  // meanwhile. The bench's session gives back the levels its tables keep first; a session
  // waiting for the table waits on a manual clock, which its pauses only advance.
  class OtherSessionLock {
  public:
    OtherSessionLock(CatalogBench& bench, const std::u16string& name, int16_t sessionHdl = 99)
        : bench_(bench), services_(sessionHdl), table_(&services_, bench.pageManager) {
      bench.factory.GiveBackLevels();
      bench.Connect(services_, sessionHdl);
      auto folder = bench.Folder();
      services_.SetOSFileSystem(folder.get());
      services_.SetDataFileSystem(std::move(folder));
      table_.SetFileName(name + u".qdbt");
      table_.SetRights(0x0F);
      EXPECT_EQ(table_.Open(false), TQdbEngineResult::Success()) << Text(services_.LastErrorMsg());
      EXPECT_TRUE(table_.BeginWrite(true).Succeeded()) << Text(services_.LastErrorMsg());
    }
    ~OtherSessionLock() {
      table_.EndWrite();
      table_.Close();
      bench_.pageManager.UnregisterClient(services_.SessionHdl(), 8192);
    }

  private:
    CatalogBench& bench_;
    ManualClock clock_;
    os::ScopedTimeSource time_{clock_};
    TQdbServices services_;
    TQdbBaseTable table_;
  };

  // Columns of level-6 tables.
  static void IdColumn(TQdbColumnDefs& c) {
    c.Add(std::make_unique<TQdbRecordIdColumnDef>(u"Id", u"Id", kColumnUniqueIdInfo,
                                                  TQdbDataType::GetDataType(ctRecordId, false, 6)));
  }
  static void TextColumn(TQdbColumnDefs& c, const std::u16string& name) {
    c.Add(TQdbColumnDef::CreateStringColumnDef(name, TQdbDataType::GetStringType(ctWideString, true, 40, u"", 6),
                                               kColumnNullable, u""));
  }
  static void IntColumn(TQdbColumnDefs& c, const std::u16string& name) {
    c.Add(name, TQdbDataType::GetDataType(ctLongInt, true, 6), kColumnNullable);
  }
  // A link (ctLink) or relation (ctRelation) column naming its table.
  static void AdlColumn(TQdbColumnDefs& c, const std::u16string& name, const std::u16string& table,
                        int16_t type = ctLink) {
    c.Add(std::make_unique<TQdbAdlColumnDef>(name, table, 0, TQdbDataType::GetDataType(type, false, 6)));
  }

  TempDir dir;
  TQdbServices services;
  TvnFileSystem* dataFileSystem = nullptr;
  FaultInjectingFileSystem* Disk = nullptr;
  TQdbPageManager pageManager;
  TestRecordLayout layout;
  TestTableFactory factory{pageManager};

private:
  // The folder's files as a file system.
  std::unique_ptr<TvnFileSystem> Folder() const {
    auto folder = std::make_unique<TvnOSFileSystem>();
    folder->SetBaseDirectory(dir.path16());
    return folder;
  }
  // What a session needs of its station to use the folder's lock files, and its pages.
  void Connect(TQdbServices& session, int16_t sessionHdl) {
    session.StationId = sessionHdl;
    session.StationName = u"Session" + Utf8ToUtf16(std::to_string(sessionHdl));
    session.SetLockFileSystem(Folder());
    pageManager.RegisterClient(sessionHdl, 8192);
  }
};

// A catalogue over the bench; the test opens it.
class CatalogFixture : public CatalogBench {
public:
  explicit CatalogFixture(int16_t sessionHdl = 7)
      : CatalogBench(sessionHdl), catalog(services, factory, pageManager), operations(catalog), language(layout) {
    InstallLanguageServices(&language);
    services.OnFindRltnIdx = [this](std::u16string_view name) { return catalog.FindRltnIdx(std::u16string(name)); };
    services.OnCalcRltnHdl = [this](TQdbRltnIdx index) { return catalog.CalcRltnHdl(index); };
    catalog.SetTableOperations(&operations);
    catalog.SetUnlockPacing(pacer, &clock);
  }
  ~CatalogFixture() {
    catalog.Close();
    InstallLanguageServices(nullptr);
  }
  // The table object of an open table.
  TestTable& Table(const std::u16string& name) {
    TestTable* table = factory.Table(name);
    if (table == nullptr) throw EQdbEngine(88, name);
    return *table;
  }

  std::shared_ptr<ManualIdleLockPacer> pacer = std::make_shared<ManualIdleLockPacer>();
  ManualClock clock;
  TQdbCatalog catalog;
  TestTableOperations operations;
  TestLanguageServices language;
};

}  // namespace testing_support
