#pragma once
// A table of books for accessor tests, a base table of a bench's session opened with its
// lock file:
//   1 Id (record id, its own key, unique), 2 Title (wide string 40, nullable), 3 Year (long
//   integer), 4 Notes (memo), 5 Cover (blob), 6 Summary (wide memo)
// with the index ByYear on Year (slot YearIndex) besides the record-id indexes the table
// makes itself. The session reaches the folder through a file system that fails on request
// (Faults). The table is the session's alone (opened exclusively: edit locks are kept among
// its accessors), or shared through its lock file, where a second session of the process
// (Foreign) opens it when a test needs another user.
#include <memory>
#include <string>
#include <vector>

#include "engine/catalog/accessors/QdbAccessor.h"
#include "engine/foundation/values/QdbColumnTypes.h"
#include "engine/storage/tables/QdbBaseTable.h"
#include "platform/os/Time.h"
#include "testing/FaultInjectingFileSystem.h"
#include "testing/QdbBaseTableBench.h"
#include "testing/QdbExpressionDoubles.h"
#include "testing/QdbIndexSlot.h"

namespace testing_support {

class AccessorBench {
public:
  explicit AccessorBench(std::u16string name = u"Books", bool shared = false)
      : name_(std::move(name)), shared_(shared), Faults(bench.InjectFaults(services)), owned_(MakeBooks()), table(*owned_) {
    table.SetRltnIdx(1);
    YearIndex = SlotOf(table.CreateIndex(u"ByYear", u"Year", false, 0, nullptr));
    for (int16_t c = 1; c <= table.GetColumnCount(); ++c)
      layout.Add(table.GetFieldName(c), table.GetColumnDef(c)->DataType, table.GetFieldPos(c));
    services.OnCreateCalculation = TestCalculationFactory(layout);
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
    for (const auto& [title, year] : books) numbers.push_back(table.AppendRecord(Row(title, year), {}).Number());
    return numbers;
  }
  // The highest record id drawn so far (the table's next one less one).
  int32_t LastRecordId() { return table.ReadNextRecordId().Value() - 1; }
  // The shared table opened by a second session of the process (made on first use).
  TQdbBaseTable& Foreign() {
    if (!foreign_) {
      GiveBackLevels(table);
      foreign_ = bench.Open(bench.AddSession(), name_);
    }
    return *foreign_;
  }
  // Gives back the lock-file levels a table keeps after its last use, as the catalogue's
  // lock-release thread does once the table has been idle, so that other sessions may lock.
  static void GiveBackLevels(TQdbBaseTable& t) { t.CheckUnlock(os::CurrentTimeSource().CoarseTickCount() + 1000); }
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
    for (TQdbEngineResult r = accessor.First(); r.Succeeded(); r = accessor.Next()) seen.push_back(accessor.RecordNo());
    return seen;
  }
  static std::vector<int32_t> WalkBack(TQdbAccessor& accessor) {
    std::vector<int32_t> seen;
    for (TQdbEngineResult r = accessor.Last(); r.Succeeded(); r = accessor.Prior()) seen.push_back(accessor.RecordNo());
    return seen;
  }
  // A filter of the language doubles over the table's columns ("$Year = 1990").
  std::unique_ptr<TQdbCondition> Condition(const std::u16string& text) {
    auto condition = TestConditionFactory(layout)(tesQarnuSQL, text);
    condition->Prepare({}, table.RltnIdx(), {});
    return condition;
  }

private:
  std::unique_ptr<TQdbBaseTable> MakeBooks() {
    auto made = bench.NewTable(services, name_);
    EXPECT_EQ(made->AddColumn(u"Id", ctRecordId, 1, kColumnUniqueIdInfo, u"", u""), TQdbEngineResult::Success()) << bench.Message(services);
    EXPECT_EQ(made->AddColumn(u"Title", ctWideString, 40, kColumnNullable, u"", u""), TQdbEngineResult::Success()) << bench.Message(services);
    EXPECT_EQ(made->AddColumn(u"Year", ctLongInt, 4, 0, u"", u""), TQdbEngineResult::Success()) << bench.Message(services);
    EXPECT_EQ(made->AddColumn(u"Notes", ctMemo, 0, 0, u"", u""), TQdbEngineResult::Success()) << bench.Message(services);
    EXPECT_EQ(made->AddColumn(u"Cover", ctBlob, 0, 0, u"", u""), TQdbEngineResult::Success()) << bench.Message(services);
    EXPECT_EQ(made->AddColumn(u"Summary", ctWideMemo, 0, 0, u"", u""), TQdbEngineResult::Success()) << bench.Message(services);
    bench.Create(*made);
    return bench.Open(services, name_, 6, shared_ ? 0x0F : 0x10F);
  }

  std::u16string name_;
  bool shared_;

public:
  BaseTableBench bench;
  TQdbServices& services = bench.AddSession();
  FaultInjectingFileSystem& Faults;

private:
  std::unique_ptr<TQdbBaseTable> owned_;
  std::unique_ptr<TQdbBaseTable> foreign_;

public:
  TQdbBaseTable& table;
  TestRecordLayout layout;
  TQdbIndexNo YearIndex = -1;
};

}  // namespace testing_support
