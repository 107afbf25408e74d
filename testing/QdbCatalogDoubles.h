#pragma once
// Doubles for catalogue tests, shaped for the real parts that plug in later:
//   TestCatalogTable   the catalogue's view of a physical table over a TestTableRelation
//                      (real data, index, memo and blob files; QdbTestRelation.h) that
//                      searches and makes indexes as the base table does (IndexedTestTable)
//   TestTableFactory   makes them, with the refusals a test asks for by table name: a key
//                      the table opens with only (-38 otherwise) and a code opening answers
//                      while write access is asked (115: no write access)
//   TestTableOperations  the table operations of the catalogue's later units: a list of
//                      table names, catalogue views by name, deleting a table's files
//   CatalogBench       a private folder as a directory database: services with its data
//                      file system, a page cache, the factory, and a helper that writes
//                      table files there
//   CatalogFixture     a catalogue over the bench, bound as the local session binds it (the
//                      services' relation lookups, the test table operations, the language
//                      doubles), its lock-release thread paced by the test at a manual clock
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/catalog/database/QdbCatalog.h"
#include "engine/catalog/database/QdbCatalogTable.h"
#include "engine/foundation/expressions/QdbLanguageServices.h"
#include "engine/foundation/text/vnCollation.h"
#include "testing/ManualClock.h"
#include "testing/ManualIdleLockPacer.h"
#include "testing/QdbTestRelation.h"

namespace testing_support {

class TestTableFactory;

// The test table with the index search of the base table: the first index whose order
// serves a definition, and with tifoCreate a temporary index made when none does.
class IndexedTestTable : public TestTableRelation {
public:
  using TestTableRelation::TestTableRelation;
  using TQdbRelation::FindIndex;
  TQdbSortNo FindIndex(const TQdbSortDef& def, TQdbIndexFindOptions options, bool& reverse) override {
    for (int16_t slot = 0; slot <= GetLastIndexNo(); ++slot)
      if (GetIndexFile(slot) && CheckIndexOpen(slot, true) &&
          GetIndexFile(slot)->IndexDef()->Covers(def, !options.test(tifoNoReverse), reverse))
        return slot;
    if (options.test(tifoCreate))
      if (const int16_t made = CreateTempIndex(def.CloneSortDef()); made >= 0) return made;
    return TQdbRelation::FindIndex(def, options, reverse);
  }
};

class TestCatalogTable : public IQdbCatalogTable {
public:
  TestCatalogTable(TQdbServices& services, TQdbPageManager& pageManager, TestTableFactory& factory);
  ~TestCatalogTable() override;

  TQdbRelation& Relation() override { return table_; }
  void SetFileName(const std::u16string& fileName) override;
  void SetKey(const std::u16string& key) override { table_.Key = key; }
  std::u16string GetKey() override { return table_.Key; }
  TQdbEncryptionMethod GetEncryptionMethod() override { return temNone; }
  void CheckUnlock(uint32_t ticks) override { table_.CheckUnlock(ticks); }
  int16_t CommitModifications() override { return table_.CommitModifications(); }
  int16_t UndoModifications() override { return table_.UndoModifications(); }

  TestTableRelation& Table() { return table_; }

private:
  IndexedTestTable table_;
  TestTableFactory& factory_;
};

class TestTableFactory : public IQdbTableFactory {
public:
  explicit TestTableFactory(TQdbPageManager& pageManager) : pageManager_(pageManager) {}

  std::unique_ptr<IQdbCatalogTable> CreateTable(TQdbServices& services) override {
    ++Created;
    return std::make_unique<TestCatalogTable>(services, pageManager_, *this);
  }
  // The open table object of a table name (built-in comparison), nullptr when none.
  TestTableRelation* Table(const std::u16string& name) const {
    for (const auto& [key, table] : live_)
      if (CompareTextBuiltIn(key, name) == 0) return table;
    return nullptr;
  }

  std::map<std::u16string, std::u16string> Keys;      // table name -> the only key that opens it
  std::map<std::u16string, int16_t> OpenRefusals;     // table name -> code of a writable open
  int Created = 0;

private:
  friend class TestCatalogTable;
  TQdbPageManager& pageManager_;
  std::map<std::u16string, TestTableRelation*> live_;
};

inline TestCatalogTable::TestCatalogTable(TQdbServices& services, TQdbPageManager& pageManager,
                                          TestTableFactory& factory)
    : table_(services, *services.DataFileSystem(), pageManager, u"", u"", 6), factory_(factory) {}

inline TestCatalogTable::~TestCatalogTable() {
  for (auto it = factory_.live_.begin(); it != factory_.live_.end(); ++it)
    if (it->second == &table_) {
      factory_.live_.erase(it);
      break;
    }
}

inline void TestCatalogTable::SetFileName(const std::u16string& fileName) {
  table_.SetFileName(fileName);
  const std::u16string name = table_.GetName();
  for (const auto& [table, key] : factory_.Keys)
    if (CompareTextBuiltIn(table, name) == 0) table_.RequiredKey = key;
  for (const auto& [table, code] : factory_.OpenRefusals)
    if (CompareTextBuiltIn(table, name) == 0) table_.OpenRefusal = code;
  factory_.live_[name] = &table_;
}

// The catalogue's later table operations as far as tests need them.
class TestTableOperations : public IQdbCatalogTableOperations {
public:
  explicit TestTableOperations(TQdbCatalog& catalog) : catalog_(catalog) {}

  int16_t DeleteTable(TQdbRltnIdx rltnIdx, TQdbRelFieldsMode, bool remove) override {
    TQdbRelation* relation = catalog_.GetRelation(rltnIdx);
    const std::u16string name = relation->GetFullName();
    relation->Close();
    if (remove) catalog_.FreeRelation(rltnIdx);
    Deleted.push_back(name);
    return catalog_.Services().DataFileSystem()->DeleteFile(name) ? int16_t(0) : int16_t(-155);
  }
  int16_t RecordTableInSystemTables(TQdbRltnIdx rltnIdx) override {
    Recorded.push_back(rltnIdx);
    return 0;
  }
  std::vector<std::u16string> GetTableNames() override { return TableNames; }
  bool IsCatalogView(const std::u16string& name) override {
    for (const std::u16string& view : Views)
      if (CompareTextBuiltIn(view, name) == 0) return true;
    return false;
  }
  int16_t OpenCatalogView(const std::u16string& name) override {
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

// A directory database in a private folder.
class CatalogBench {
public:
  explicit CatalogBench(int16_t sessionHdl = 7) : services(sessionHdl) {
    auto data = std::make_unique<TvnOSFileSystem>();
    data->SetBaseDirectory(dir.path16());
    dataFileSystem = data.get();
    services.SetDataFileSystem(std::move(data));
    pageManager.RegisterClient(sessionHdl, 8192);
    services.OnCreateCalculation = TestCalculationFactory(layout);
  }

  // Writes a table file `name` of `level` with the columns Define adds (to the column
  // definitions, or to the table when it also adds foreign keys) and the indexes given as
  // name and definition text; the table is closed again. Rows are appended by Fill.
  template <class Define, class Fill>
  void WriteTable(const std::u16string& name, Define define,
                  const std::vector<std::pair<std::u16string, std::u16string>>& indexes, Fill fill,
                  int16_t level = 6) {
    TestTableRelation table(services, *dataFileSystem, pageManager, u"", name, level);
    if constexpr (std::is_invocable_v<Define, TestTableRelation&>)
      define(table);  // columns and foreign keys
    else
      define(table.ColumnDefs());
    ASSERT_EQ(table.CreateTable(), 0) << Text(services.LastErrorMsg());
    for (const auto& [index, definition] : indexes)
      ASSERT_GE(table.CreateIndex(index, definition, false, 0, nullptr), 0) << Text(services.LastErrorMsg());
    fill(table);
    table.Close();
  }
  template <class Define>
  void WriteTable(const std::u16string& name, Define define,
                  const std::vector<std::pair<std::u16string, std::u16string>>& indexes = {}) {
    WriteTable(name, define, indexes, [](TestTableRelation&) {});
  }
  static std::string Text(const std::u16string& text) { return std::string(text.begin(), text.end()); }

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
  TvnOSFileSystem* dataFileSystem = nullptr;
  TQdbPageManager pageManager;
  TestRecordLayout layout;
  TestTableFactory factory{pageManager};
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
  TestTableRelation& Table(const std::u16string& name) {
    TestTableRelation* table = factory.Table(name);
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
