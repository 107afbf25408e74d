#pragma once
// The SQL engine on a real local session: a directory database in a temporary folder with
// the SQL language services installed, so that statements work on real base tables
// (temporary result tables, write-through, locks).
//   SqlSessionFixture  Define creates a table "Id" (record id) + the columns given as name
//                      and kind ('i' 32-bit integer, 's' 16-bit integer, 't' text of 40
//                      characters, all nullable) with indexes and rows (nullopt: NULL),
//                      at a table level (6 unless given), closed again; the statement
//                      helpers of QdbSqlCatalogFixture.h
// Header-only: a test binary that uses it links engine_query_sql.
#include <filesystem>

#include "engine/catalog/sessions/QdbLocalSession.h"
#include "engine/catalog/tables/QdbTableCreator.h"
#include "testing/QdbSqlCatalogFixture.h"
#include "testing/TempDir.h"
#include "testing/QdbIndexSlot.h"

namespace testing_support {

// The session, initialised before the fixture's references to its catalogue and services.
class SqlSessionBench {
public:
  static constexpr int16_t kHandle = 12;

  SqlSessionBench() {
    InstallLanguageServices(&sqlServices);
    session.Initialize(kHandle);
  }
  ~SqlSessionBench() {
    session.Uninitialize();
    InstallLanguageServices(nullptr);
  }

  TempDir dir;
  TQdbCatalogBinding binding;
  TQdbSqlLanguageServices sqlServices{binding, binding};
  TQdbLocalSession session;
};

class SqlSessionFixture : public SqlSessionBench, public SqlStatementHelpers<SqlSessionFixture> {
public:
  SqlSessionFixture() {
    session.Services().SetPrivateDir(dir.path16() + u"/private");
    std::filesystem::create_directories(dir.file("private"));
    std::filesystem::create_directories(dir.file("db"));
    catalog.Location = dir.file16("db");
    EXPECT_EQ(session.OpenDb().Number(), 0) << Text(services.LastErrorMsg());
  }

  // Texts under Collation (empty: the built-in one).
  void Define(const std::u16string& name, const std::vector<SqlColumn>& columns, const SqlRows& rows,
              const std::vector<std::pair<std::u16string, std::u16string>>& indexes = {},
              const std::u16string& collation = u"", int16_t level = 6) {
    TQdbColumnDefs defs;
    defs.Add(std::make_unique<TQdbRecordIdColumnDef>(u"Id", u"Id", kColumnUniqueIdInfo,
                                                     TQdbDataType::GetDataType(ctRecordId, false, level)));
    for (const SqlColumn& column : columns)
      if (column.kind == 'i' || column.kind == 's')
        defs.Add(column.name, TQdbDataType::GetDataType(column.kind == 'i' ? ctLongInt : ctInt16, true, level),
                 kColumnNullable);
      else
        defs.Add(TQdbColumnDef::CreateStringColumnDef(
            column.name, TQdbDataType::GetStringType(ctWideString, true, 40, collation, level), kColumnNullable,
            collation));
    TQdbTableDefinition definition;
    definition.Level = level;
    definition.StoragePath = name;
    definition.Collation = collation;
    definition.ColumnDefs = &defs;
    ASSERT_TRUE(TQdbTableCreator(catalog).CreateTable(definition).Succeeded()) << Text(services.LastErrorMsg());
    const TQdbRltnIdx index =
        TQdbRltnIdx(catalog.TryOpenTable(name, u"", TQdbCatalog::kAccessRights, true, false).Number());
    ASSERT_GT(index, 0) << Text(services.LastErrorMsg());
    TQdbRelation& table = *catalog.GetRelation(index);
    for (const auto& [indexName, text] : indexes)
      ASSERT_GE(SlotOf(table.CreateIndex(indexName, text, false, 0, nullptr)), 0) << Text(services.LastErrorMsg());
    {
      TQdbAccessor writer(table, u"Define");
      for (const SqlRow& row : rows) {
        ASSERT_EQ(writer.Append(), TQdbEngineResult::Success()) << Text(services.LastErrorMsg());
        for (size_t i = 0; i < row.size(); ++i)
          ASSERT_TRUE(writer.SetAsStringW(int16_t(i + 2), row[i].value_or(u""), !row[i].has_value()).Succeeded());
        ASSERT_EQ(writer.Post(), TQdbEngineResult::Success()) << Text(services.LastErrorMsg());
      }
    }
    ASSERT_TRUE(catalog.TryCloseRelation(index, true, true).Succeeded()) << Text(services.LastErrorMsg());
  }

  TQdbCatalog& catalog = session.Catalog();
  TQdbServices& services = session.Services();
};

}  // namespace testing_support
