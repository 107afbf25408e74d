#pragma once
// Test fixture of the dataset components: a directory database made in a temporary folder
// and opened by a database component named "TestDb", and tables created through table
// components:
//   Target   Id (record id), Name: the target of link and relation columns
//   Mixed    a column of every component type (times at precisions 2, 3 and 4), a link and
//            a relation column to Target
//   K_data   the catalogue's books (CIM, KSZO, KEV, LEIR memo, FOTO blob, ...), index CIM
//   K_All    the files of a book (CIM, FNEV, FSIZE, IND), indexes CIM and FNEV
// Not part of the product.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "components/QdbDatabase.h"
#include "components/QdbTable.h"
#include "engine/query/sql/plans/QdbCatalogBinding.h"
#include "engine/query/sql/commands/QdbSqlLanguageServices.h"
#include "testing/TempDir.h"

namespace testing_support {

// The message of the exception an action raises; "(no error)" when it raises none.
inline std::u16string MessageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Exception& e) {
    return e.Message();
  }
  return u"(no error)";
}

// The engine's language layer over the catalogue binding, as the program installs it.
inline void InstallEngineLanguage() {
  static TQdbCatalogBinding binding;
  static TQdbSqlLanguageServices services{binding, binding};
  InstallLanguageServices(&services);
}

class QdbComponentTest : public ::testing::Test {
protected:
  void SetUp() override {
    InstallEngineLanguage();
    location = dir.path16() + u"/db";
    database = std::make_unique<TQdbDatabase>(nullptr);
    database->SetDatabaseName(u"TestDb");
    database->SetLocation(location);
    database->CreateDatabase();
    database->SetConnected(true);
  }
  void TearDown() override {
    tables.clear();
    otherDatabase.reset();
    database.reset();
  }

  // A table component of the test database (owned by the fixture).
  TQdbTable& Table(const std::u16string& tableName) {
    tables.push_back(std::make_unique<TQdbTable>(nullptr));
    TQdbTable& table = *tables.back();
    table.SetDatabaseName(u"TestDb");
    table.SetTableName(tableName);
    return table;
  }
  // The table opened through a second database component on the same database (another
  // session).
  TQdbTable& InAnotherSession(const std::u16string& tableName) {
    if (!otherDatabase) {
      otherDatabase = std::make_unique<TQdbDatabase>(nullptr);
      otherDatabase->SetDatabaseName(u"Other");
      otherDatabase->SetLocation(location);
      // A lock the first session holds is given up on at once.
      otherDatabase->LockingTimeout = 0;
      otherDatabase->SetConnected(true);
    }
    tables.push_back(std::make_unique<TQdbTable>(nullptr));
    TQdbTable& table = *tables.back();
    table.SetDatabaseName(u"Other");
    table.SetTableName(tableName);
    table.Open();
    return table;
  }
  // Creates a table from field definitions (name, type, size, required) and index
  // definitions (name, fields, options).
  struct FieldSpec {
    std::u16string Name;
    QdbDataSet::TQdbDataType Type;
    int Size = 0;
    bool Required = false;
    std::u16string SelectOrLink = {};
    int Precision = 0;
  };
  struct IndexSpec {
    std::u16string Name;
    std::u16string Fields;
    TIndexOptions Options = 0;
  };
  TQdbTable& CreateTable(const std::u16string& tableName, const std::vector<FieldSpec>& fields,
                         const std::vector<IndexSpec>& indexes = {}, int level = 6) {
    TQdbTable& table = Table(tableName);
    table.SetTableLevel(level);
    for (const FieldSpec& f : fields) {
      TQdbFieldDef* def = table.FieldDefsQdb().Add(f.Name, f.Type, f.Size, f.SelectOrLink, f.Required);
      if (!f.SelectOrLink.empty()) def->Specification = f.SelectOrLink;
      if (f.Precision != 0) def->SetPrecision(f.Precision);
    }
    for (const IndexSpec& i : indexes) table.IndexDefs().Add(i.Name, i.Fields, i.Options);
    table.CreateTable();
    return table;
  }

  void CreateTarget() {
    using namespace QdbDataSet;
    CreateTable(u"Target", {{u"Id", dtAutoInc, 0, false, u"$Name"}, {u"Name", dtString, 30}},
                {{u"Name", u"Name", 0}});
  }
  void CreateMixed() {
    using namespace QdbDataSet;
    CreateTarget();
    CreateTable(u"Mixed", {{u"Id", dtAutoInc},
                           {u"S", dtString, 20},
                           {u"I", dtInteger},
                           {u"SI", dtSmallInt},
                           {u"F", dtFloat, 0, false, {}, 15},
                           {u"B", dtByte},
                           {u"Bo", dtBoolean},
                           {u"D", dtDate},
                           {u"M", dtMemo},
                           {u"E", dtEnum, 0, false, u"red,green,it's"},
                           {u"L", dtLink, 0, false, u"Target"},
                           {u"Bl", dtBlob},
                           {u"T2", dtTime, 0, false, {}, 2},
                           {u"T3", dtTime, 0, false, {}, 3},
                           {u"T4", dtTime, 0, false, {}, 4},
                           {u"R", dtRelation, 0, false, u"Target"},
                           {u"DT", dtDateTime},
                           {u"WS", dtWideString, 20},
                           {u"WM", dtWideMemo},
                           {u"LI", dtLargeInt},
                           {u"G", dtGuid}});
  }
  void CreateBooks() {
    using namespace QdbDataSet;
    CreateTable(u"K_data", {{u"TIP", dtString, 20},
                            {u"KAT", dtString, 20},
                            {u"KSZO", dtString, 25},
                            {u"CIM", dtString, 60, true},
                            {u"SZERZ", dtString, 40},
                            {u"KEV", dtInteger},
                            {u"BAR", dtInteger},
                            {u"LEIR", dtMemo},
                            {u"FOTO", dtBlob},
                            {u"MEDIA", dtString, 15}},
                {{u"CIM", u"CIM"}, {u"KSZO", u"KSZO"}});
    CreateTable(u"K_All", {{u"CIM", dtString, 60},
                           {u"FTIP", dtString, 10},
                           {u"FNEV", dtString, 60},
                           {u"FSIZE", dtInteger},
                           {u"IND", dtString, 1}},
                {{u"CIM", u"CIM"}, {u"FNEV", u"FNEV"}});
  }
  // The books tables created, and K_data opened in this session.
  TQdbTable& OpenBooks() {
    CreateBooks();
    TQdbTable& books = Table(u"K_data");
    books.Open();
    return books;
  }

  // Appends records of field values (by field name) to an open table.
  static void AppendRows(TQdbTable& table, const std::vector<std::vector<std::pair<std::u16string, Variant>>>& rows) {
    for (const auto& row : rows) {
      table.Append();
      for (const auto& [name, value] : row) table.FieldByName(name)->AssignValue(value);
      table.Post();
    }
  }
  // The values of a field over the whole table, in the table's order.
  static std::vector<std::u16string> Column(TQdbTable& table, const std::u16string& name) {
    std::vector<std::u16string> values;
    table.First();
    while (!table.Eof()) {
      values.push_back(table.FieldByName(name)->AsString());
      table.Next();
    }
    return values;
  }

  TempDir dir;
  std::u16string location;
  std::unique_ptr<TQdbDatabase> database;
  std::unique_ptr<TQdbDatabase> otherDatabase;
  std::vector<std::unique_ptr<TQdbTable>> tables;
};

}  // namespace testing_support
