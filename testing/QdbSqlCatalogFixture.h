#pragma once
// The SQL engine over a catalogue of test tables (QdbCatalogDoubles.h): the SQL language
// services with a real catalogue binding installed, tables written from rows of texts, and
// statements run with their result rows read back as texts.
//   SqlCatalogFixture  the fixture; Define writes a table "Id" (record id) + the columns
//                      given as name and kind ('i' 32-bit integer, 't' text of 40
//                      characters, both nullable), with indexes and rows (nullopt: NULL)
// Header-only: a test binary that uses it links engine_query_sql.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/catalog/accessors/QdbAccessor.h"
#include "engine/query/sql/plans/QdbCatalogBinding.h"
#include "engine/query/sql/commands/QdbSqlLanguageServices.h"
#include "platform/rtl/Unicode.h"
#include "testing/QdbCatalogDoubles.h"

namespace testing_support {

using SqlCell = std::optional<std::u16string>;
using SqlRow = std::vector<SqlCell>;
using SqlRows = std::vector<SqlRow>;

struct SqlColumn {
  std::u16string name;
  char kind;  // 'i' integer, 't' text ('s' 16-bit integer: SqlSessionFixture only)
};

// Statements run through the SQL services and their results read back as texts, on the
// catalogue and services of Fixture (members catalog and services).
template <class Fixture>
class SqlStatementHelpers {
public:
  // A statement of the text, prepared for the cursor type; failures fail the test.
  std::unique_ptr<TQdbStatement> Prepared(const std::u16string& text, TQdbCursorType type = tctStatic) {
    std::unique_ptr<TQdbStatement> statement = LanguageServices().CreateStatement(self().catalog);
    statement->SetCursorType(type);
    EXPECT_EQ(statement->SetText(text).Number(), 0) << Text(self().services.LastErrorMsg());
    EXPECT_EQ(statement->Prepare().Number(), 0) << Text(self().services.LastErrorMsg());
    return statement;
  }

  // Runs a text once and answers as the handle interface does: the syntax error, a failed
  // preparation as SqlPrepare (its engine error recorded), else the execution's row count or
  // code.
  int32_t RunOnce(const std::u16string& text) {
    std::unique_ptr<TQdbStatement> statement = LanguageServices().CreateStatement(self().catalog);
    TQdbInterfaceResult result = statement->SetText(text);
    if (result.Succeeded()) result = InterfaceResultOf(statement->Prepare(), TQdbResultCode::SqlPrepare);
    if (result.Succeeded()) result = statement->Execute();
    return result.Number();
  }

  // The rows of a relation as texts ("NULL" for null), in the order of its index IndexNo
  // (negative: its own order).
  SqlRows Rows(TQdbRltnIdx rltnIdx, int16_t indexNo = -1) {
    TQdbRelation* relation = self().catalog.GetRelation(rltnIdx);
    EXPECT_NE(relation, nullptr);
    if (relation == nullptr) return {};
    TQdbAccessor accessor(*relation, u"Rows");
    if (indexNo >= 0) accessor.SetAccess(indexNo, false);
    SqlRows rows;
    for (TQdbEngineResult r = accessor.First(); r.Succeeded(); r = accessor.Next()) {
      SqlRow row;
      for (int16_t n = 1; n <= relation->GetColumnCount(); ++n) {
        std::u16string text;
        const TQdbDataValue* field = accessor.GetField(n);
        const bool null = field != nullptr && relation->GetColumnDef(n)->DataType->IsNull(*field);
        accessor.GetAsString(n, text);
        row.push_back(null ? SqlCell() : SqlCell(text));
      }
      rows.push_back(std::move(row));
    }
    return rows;
  }

  // Executes a prepared statement; its result's rows.
  SqlRows Results(TQdbStatement& statement) {
    EXPECT_GE(statement.Execute().Number(), 0) << Text(self().services.LastErrorMsg());
    return Rows(statement.GetResultRltnIdx(), statement.GetResultIndexNo());
  }
  SqlRows Query(const std::u16string& text, TQdbCursorType type = tctStatic) {
    std::unique_ptr<TQdbStatement> statement = Prepared(text, type);
    return Results(*statement);
  }

  // The temporary relations in the catalogue (aliases, results, result tables).
  int TemporaryRelations() {
    int count = 0;
    for (TQdbRltnIdx i = 1; i <= kMaxRltnIdx; ++i)
      if (TQdbRelation* relation = self().catalog.GetRelation(i); relation != nullptr && relation->Temporary) ++count;
    return count;
  }

  // A parameter value as the handle interface hands it over: UTF-16 text.
  static std::vector<uint8_t> Utf16(const std::u16string& text) {
    std::vector<uint8_t> bytes;
    for (char16_t c : text) bytes.insert(bytes.end(), {uint8_t(c & 0xFF), uint8_t(c >> 8)});
    return bytes;
  }
  // What the handle interface answers for setting the parameter to the text.
  static int16_t SetParam(TQdbStatement& statement, const std::u16string& name, const std::u16string& text) {
    const std::vector<uint8_t> bytes = Utf16(text);
    return QdbAnswer(statement.SetParamValue(name, bytes, int32_t(text.size())));
  }

  static std::string Text(const std::u16string& text) { return Utf16ToUtf8(text); }

private:
  Fixture& self() { return static_cast<Fixture&>(*this); }
};

class SqlCatalogFixture : public CatalogFixture, public SqlStatementHelpers<SqlCatalogFixture> {
public:
  using CatalogFixture::Text;
  SqlCatalogFixture() {
    InstallLanguageServices(&sqlServices);
    catalog.Location = dir.path16();
    catalog.Open();
  }
  ~SqlCatalogFixture() {
    catalog.Close();
    InstallLanguageServices(&language);
  }

  // Writes the table (closed again); the catalogue opens it when a statement names it.
  void Define(const std::u16string& name, const std::vector<SqlColumn>& columns, const SqlRows& rows,
              const std::vector<std::pair<std::u16string, std::u16string>>& indexes = {}) {
    WriteTable(
        name,
        [&](TQdbColumnDefs& c) {
          IdColumn(c);
          for (const SqlColumn& column : columns)
            if (column.kind == 'i')
              IntColumn(c, column.name);
            else
              TextColumn(c, column.name);
        },
        indexes,
        [&](TestTable& table) {
          for (const SqlRow& row : rows) {
            std::vector<uint8_t> record(size_t(table.GetRecordSize()), 0);
            table.InitRecord(record, true);
            for (size_t i = 0; i < row.size(); ++i)
              ASSERT_TRUE(table.SetAsStringW(record, int16_t(i + 2), row[i].value_or(u""), !row[i].has_value()).Succeeded());
            ASSERT_GT(table.AppendRecord(record, {}).Number(), 0);
          }
        });
  }

  TQdbCatalogBinding binding;
  TQdbSqlLanguageServices sqlServices{binding, binding};
};

inline SqlCell N() { return std::nullopt; }

}  // namespace testing_support
