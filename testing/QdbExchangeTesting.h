#pragma once
// Test fixture of the import and export calls: a local session through the flat interface
// with a directory database in a temporary folder, the engine's language layer installed as
// the program does, tables created from (name, column type code, length) lists and opened as
// cursors, and their records written and read as texts. Not part of the product.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/ExternalTableTesting.h"
#include "engine/catalog/api/QdbEngSession.h"
#include "engine/catalog/api/QdbEngTable.h"
#include "engine/catalog/cursors/QdbCursor.h"
#include "engine/catalog/cursors/QdbCursorSession.h"
#include "engine/catalog/cursors/QdbCursorTable.h"
#include "engine/catalog/database/QdbCatalog.h"
#include "engine/catalog/tables/QdbTableCreator.h"
#include "engine/foundation/values/QdbColumnTypes.h"
#include "engine/foundation/values/QdbData.h"
#include "engine/foundation/values/QdbFloatType.h"
#include "engine/foundation/values/QdbStringType.h"
#include "engine/query/sql/plans/QdbCatalogBinding.h"
#include "engine/query/sql/commands/QdbSqlLanguageServices.h"
#include "engine/storage/definitions/QdbDefinitions.h"
#include "engine/storage/sessions/QdbServices.h"
#include "engine/catalog/api/QdbEngHandles.h"
#include "platform/rtl/Unicode.h"
#include "testing/TempDir.h"

namespace exchange_testing {

struct ColumnSpec {
  std::u16string Name;
  int16_t Type;
  int Length = 0;
};

// The column definition of a description at table level 6 (nullable; a record id is not).
inline std::unique_ptr<TQdbColumnDef> ColumnDefOf(const ColumnSpec& description) {
  const TQdbDataType* type = nullptr;
  switch (description.Type) {
    case ctString:
    case ctWideString:
      type = TQdbDataType::GetStringType(description.Type, true, description.Length, u"", 6);
      break;
    case ctFloat:
      type = TQdbDataType::GetFloatType(ctFloat, true, int16_t(description.Length), 6);
      break;
    default:
      type = TQdbDataType::GetDataType(description.Type, description.Type != ctRecordId, 6);
  }
  return TQdbColumnDef::CreateColumnDef(description.Name, type, description.Type == ctRecordId ? 0 : kColumnNullable);
}

class ExchangeDatabaseTest : public ::testing::Test {
protected:
  void SetUp() override {
    static TQdbCatalogBinding binding;
    static TQdbSqlLanguageServices language{binding, binding};
    InstallLanguageServices(&language);
    session = QdbCreateSession(dir.file16("db"));
    ASSERT_GT(session, 0);
    ASSERT_EQ(QdbSessCreateDatabase(session, dbtDirectory, dir.file16("db"), tmlUnmanaged, temNone, u""), 0);
    ASSERT_EQ(QdbSessOpenDb(session, dir.file16("db"), u"", u"", 40960, 0), 0);
  }
  void TearDown() override { QdbSessDelete(session); }

  IQdbCursorSession& Session() const { return *GetLocalSession(session); }
  TQdbServices& Services() const { return Session().Services(); }
  TQdbCursor& Cursor(int16_t table) const { return *CursorTable().Get(table); }

  // Creates the table in the database and answers a cursor on it.
  int16_t CreateTable(const std::u16string& name, const std::vector<ColumnSpec>& columns) {
    TQdbColumnDefs defs;
    for (const ColumnSpec& description : columns) defs.Add(ColumnDefOf(description));
    TQdbTableDefinition definition;
    definition.StoragePath = name;
    definition.ColumnDefs = &defs;
    EXPECT_TRUE(TQdbTableCreator(Session().Catalog()).CreateTable(definition).Succeeded()) << LastError();
    return OpenCursor(name);
  }
  int16_t OpenCursor(const std::u16string& name) {
    const int16_t relation = QdbSessOpenTable(session, name, u"", 15, 1, 0);
    EXPECT_GT(relation, 0) << LastError();
    const int16_t table = QdbTableCreate(relation, u"grid");
    EXPECT_GT(table, 0);
    return table;
  }
  // Appends a record whose fields take the texts in column order (an empty text: no value).
  void Insert(int16_t table, const std::vector<std::u16string>& values) {
    TQdbCursor& cursor = Cursor(table);
    ASSERT_EQ(cursor.Append(), TQdbInterfaceResult::Success());
    for (size_t i = 0; i < values.size(); ++i) {
      if (values[i].empty()) continue;
      ASSERT_EQ(cursor.Accessor().SetAsStringW(int16_t(i + 1), values[i], false), TQdbEngineResult::Success()) << LastError();
    }
    ASSERT_EQ(cursor.AppendConfirm(), TQdbInterfaceResult::Success()) << LastError();
  }
  void InsertAll(int16_t table, const Rows& rows) {
    for (const auto& row : rows) Insert(table, row);
  }
  // Every record of the cursor's path as the texts of its fields.
  Rows Records(int16_t table) {
    TQdbCursor& cursor = Cursor(table);
    Rows rows;
    for (bool at = cursor.First().Succeeded(); at; at = cursor.Next().Succeeded()) {
      std::vector<std::u16string> row;
      for (int16_t k = 1; k <= cursor.GetCountFields(); ++k) {
        std::u16string text;
        cursor.Accessor().GetAsString(k, text);
        row.push_back(text);
      }
      rows.push_back(row);
    }
    return rows;
  }
  std::string LastError() const {
    return std::to_string(Services().LastErrorCode()) + " " + Utf16ToUtf8(Services().LastErrorMsg());
  }
  std::u16string ErrorLine() const { return Services().LastErrorLine(); }

  testing_support::TempDir dir;
  int16_t session = 0;
};

}  // namespace exchange_testing
