#pragma once
// A table of books for accessor tests, over the real files of QdbTestRelation.h:
//   1 Id (record id), 2 Title (wide string 40, nullable), 3 Year (long integer),
//   4 Notes (memo), 5 Cover (blob), 6 Summary (wide memo)
// with the index ByYear on Year (slot YearIndex) and the record-id indexes.
#include <memory>
#include <string>
#include <vector>

#include "engine/catalog/accessors/QdbAccessor.h"
#include "engine/foundation/values/QdbColumnTypes.h"
#include "testing/QdbTestRelation.h"

namespace testing_support {

class AccessorBench : public TableBench {
public:
  explicit AccessorBench(std::u16string name = u"Books") : table(NewTable(6, std::move(name))) {
    TQdbColumnDefs& c = table.ColumnDefs();
    c.Add(std::make_unique<TQdbRecordIdColumnDef>(u"Id", u"Id", kColumnUniqueIdInfo,
                                                  TQdbDataType::GetDataType(ctRecordId, false, 6)));
    c.Add(TQdbColumnDef::CreateStringColumnDef(
        u"Title", TQdbDataType::GetStringType(ctWideString, true, 40, u"", 6), kColumnNullable, u""));
    c.Add(u"Year", TQdbDataType::GetDataType(ctLongInt, false, 6), 0);
    c.Add(u"Notes", TQdbDataType::GetDataType(ctMemo, false, 6), 0);
    c.Add(u"Cover", TQdbDataType::GetDataType(ctBlob, false, 6), 0);
    c.Add(u"Summary", TQdbDataType::GetDataType(ctWideMemo, false, 6), 0);
    Create(table);
    YearIndex = table.CreateIndex(u"ByYear", u"Year", false, 0, nullptr);
    auto inr = table.CreateSysIndexDef(-1);
    auto id = table.CreateSysIndexDef(-2);
    const TQdbIndexNo inrSlot = table.CreateIndex(*inr, 0, nullptr);
    const TQdbIndexNo idSlot = table.CreateIndex(*id, 0, nullptr);
    table.SetSystemIndexes(inrSlot, idSlot);
  }

  // A record image with a drawn id, a title and a year.
  std::vector<uint8_t> Row(const std::u16string& title, int32_t year) {
    std::vector<uint8_t> record(size_t(table.GetRecordSize()), 0);
    table.InitRecord(record, true);
    table.SetWideString(record, 2, title, false);
    table.SetInt32(record, 3, year, false);
    return record;
  }
  // Appends rows through the table (indexes kept); their record numbers.
  std::vector<int32_t> AddBooks(const std::vector<std::pair<std::u16string, int32_t>>& books) {
    std::vector<int32_t> numbers;
    for (const auto& [title, year] : books) numbers.push_back(table.AppendRecord(Row(title, year), {}));
    return numbers;
  }
  int32_t Year(TQdbAccessor& accessor) {
    int32_t year = 0;
    accessor.ReadInt32(3, year);
    return year;
  }
  std::u16string Title(TQdbAccessor& accessor) {
    std::u16string title;
    accessor.GetAsString(2, title);
    return title;
  }
  // The record numbers a walk from First with Next visits.
  static std::vector<int32_t> Walk(TQdbAccessor& accessor) {
    std::vector<int32_t> seen;
    for (int16_t r = accessor.First(); r == 0; r = accessor.Next()) seen.push_back(accessor.RecordNo());
    return seen;
  }
  static std::vector<int32_t> WalkBack(TQdbAccessor& accessor) {
    std::vector<int32_t> seen;
    for (int16_t r = accessor.Last(); r == 0; r = accessor.Prior()) seen.push_back(accessor.RecordNo());
    return seen;
  }
  // A filter of the language doubles over the table's columns ("$Year = 1990").
  std::unique_ptr<TQdbCondition> Condition(const std::u16string& text) {
    auto condition = TestConditionFactory(layout)(tesQarnuSQL, text);
    condition->Prepare({}, table.RltnIdx(), {});
    return condition;
  }

  TestTableRelation& table;
  TQdbIndexNo YearIndex = -1;
};

}  // namespace testing_support
