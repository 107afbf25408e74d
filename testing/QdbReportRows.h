#pragma once
// A report relation in memory with the five columns of a table analysis (table name, object
// kind, object name, severity, text), keeping every row appended to it. Tests and the base
// table's fuzz target read the findings from it.
#include <string>
#include <tuple>
#include <vector>

#include "engine/foundation/values/QdbColumnTypes.h"
#include "engine/foundation/values/QdbData.h"
#include "engine/foundation/values/QdbStringType.h"
#include "engine/storage/definitions/QdbDefinitions.h"
#include "engine/storage/relations/QdbRelation.h"

namespace testing_support {

class ReportRows : public TQdbRelation {
public:
  // Kind, object name, severity and text of a row.
  using Row = std::tuple<int, std::string, int, std::string>;

  explicit ReportRows(TQdbServices& services) : TQdbRelation(&services) {
    auto text = [](int size) { return TQdbDataType::GetStringType(ctString, true, size, u"", 6); };
    ColumnDefs().Add(TQdbColumnDef::CreateStringColumnDef(u"TableName", text(80), kColumnNullable, u""));
    ColumnDefs().Add(u"ObjectType", TQdbDataType::GetDataType(ctByte, true, 6), kColumnNullable);
    ColumnDefs().Add(TQdbColumnDef::CreateStringColumnDef(u"ObjectName", text(80), kColumnNullable, u""));
    ColumnDefs().Add(u"Severity", TQdbDataType::GetDataType(ctByte, true, 6), kColumnNullable);
    ColumnDefs().Add(TQdbColumnDef::CreateStringColumnDef(u"Description", text(200), kColumnNullable, u""));
    ColumnDefs().ColumnDefChanged();
    UpdateColumnInfo();
  }

  int16_t GetLevel() override { return 6; }
  int32_t GetRecordSize() override { return FColumnDefs.GetRecordSize(); }
  TQdbEngineResult AppendRecord(TQdbConstRecordBytes buffer, const TQdbBlobDataList&) override {
    std::string table, name, text;
    uint8_t kind = 0, severity = 0;
    GetAnsiString(buffer, 1, table);
    GetUInt8(buffer, 2, kind);
    GetAnsiString(buffer, 3, name);
    GetUInt8(buffer, 4, severity);
    GetAnsiString(buffer, 5, text);
    TableNames.push_back(table);
    Rows.emplace_back(kind, name, severity, text);
    return TQdbEngineResult::Success(int32_t(Rows.size()));
  }

  std::vector<Row> Rows;
  std::vector<std::string> TableNames;
};

}  // namespace testing_support
