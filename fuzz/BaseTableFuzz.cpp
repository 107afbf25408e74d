// A table's files opened through the base table: the data file, the index "ByTitle", the memo
// and the blob file of the table "Books". Input: u8 level choice (0 level 6, 1 level 5,
// 2 level 4, the rest level 6), then u32 length and the data file, u32 length and the index
// file, u32 length and the memo file, and the blob file to the end.
//
// The table is opened forced (an unopenable memo or blob file lets it open) and exclusively,
// set up and analysed. The analysis is the offline check: when it reports nothing, every
// record the data file gives has readable memo and blob values and every open index walks
// through one item per record; a rebuild of the indexes that succeeds leaves them sound for
// a second analysis. Then the values are read, the indexes walked and rebuilt whatever the
// analysis found.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/foundation/values/QdbColumnTypes.h"
#include "engine/storage/sessions/QdbServices.h"
#include "engine/storage/tables/QdbBaseTable.h"
#include "fuzz/FuzzStorage.h"
#include "fuzz/FuzzTables.h"
#include "fuzz/FuzzTrees.h"
#include "testing/QdbReportRows.h"

namespace {

std::size_t ReadLength(fuzzing::TInputReader& input) {
  const std::uint32_t low = input.Word();
  return std::size_t(low | std::uint32_t(input.Word()) << 16);
}

// Whether every memo and blob value of the records the data file gives can be read.
bool ValuesReadable(TQdbBaseTable& table) {
  std::vector<uint8_t> record(static_cast<size_t>(table.GetRecordSize()));
  std::int64_t walked = 0;
  for (int32_t recNo = table.GetFirstRecordNo(); recNo > 0 && walked < fuzzing::kMaxWalk;
       recNo = table.GetNextRecordNo(recNo), ++walked) {
    if (table.ReadRecord(recNo, record).Failed()) continue;  // the data file's own damage
    for (int16_t c = 1; c <= table.GetColumnCount(); ++c) {
      const int16_t type = table.GetDataType(c);
      if (type != ctMemo && type != ctBlob && type != ctWideMemo) continue;
      int32_t block = 0;
      table.GetBlockIdx(record, c, block);
      std::string value;
      std::u16string wide;
      const TQdbEngineResult read = type == ctMemo   ? table.ReadMemoString(c, block, -1, false, value)
                                    : type == ctBlob ? table.ReadBlobData(c, block, value)
                                                     : table.ReadBlobDataWide(c, block, wide);
      if (read.Failed()) return false;
    }
  }
  return true;
}

// The items of an open index walked in order: their count, -1 when a step fails.
std::int64_t WalkIndex(TQdbBaseTable& table, TQdbIndexNo slot) {
  std::vector<uint8_t> item = table.GetIndexFile(slot)->CreateLongIndexInfo();
  std::int64_t count = 0;
  TQdbIndexSearch step = table.FindFirstIndexInfo(slot, item);
  for (; step.Found() && count <= fuzzing::kMaxWalk; step = table.FindNextIndexInfo(slot, item)) ++count;
  return step.Failed() || step.NotInTree() ? -1 : count;
}

// The analysis' findings about indexes.
bool IndexFindings(const testing_support::ReportRows& report) {
  for (const auto& row : report.Rows)
    if (std::get<0>(row) == TQdbBaseTable::kReportIndex) return true;
  return false;
}

// A unique index built from records that break it keeps one item of equal keys: its finding
// is the records', not the rebuild's.
bool HasUniqueIndex(TQdbBaseTable& table) {
  for (int16_t slot = table.GetFirstIndexNo(); slot <= table.GetLastIndexNo(); ++slot)
    if (TQdbIndexFile* index = table.GetIndexFile(slot); index && index->MustBeUnique()) return true;
  return false;
}

// The data file's count is the number of records its walk meets.
bool CountIsTheRecords(TQdbBaseTable& table) {
  std::int64_t walked = 0;
  for (int32_t recNo = table.GetFirstRecordNo(); recNo > 0 && walked <= table.GetRecordCount();
       recNo = table.GetNextRecordNo(recNo))
    ++walked;
  return walked == table.GetRecordCount();
}

void Exercise(TQdbBaseTable& table, TQdbServices& services) {
  table.Setup(true);
  testing_support::ReportRows report(services);
  if (table.Check(&report, nullptr).Failed()) return;
  const bool sound = report.Rows.empty();
  if (sound && !ValuesReadable(table)) fuzzing::Disagreement("the analysis passed a memo or blob value that cannot be read");
  for (int16_t slot = table.GetFirstIndexNo(); slot <= table.GetLastIndexNo(); ++slot) {
    if (!table.CheckIndexOpen(slot, false)) continue;
    const std::int64_t walked = WalkIndex(table, slot);
    if (sound && walked != table.GetRecordCount())
      fuzzing::Disagreement("the analysis passed an index whose walk does not meet every record once");
  }
  // The analysis measures indexes against the data file's own count: where that count is
  // not the data file's records, no rebuilt index can agree with it.
  if (table.RegenIndex(nullptr).Succeeded() && !HasUniqueIndex(table) && CountIsTheRecords(table)) {
    testing_support::ReportRows again(services);
    table.Check(&again, nullptr);
    if (IndexFindings(again)) fuzzing::Disagreement("indexes rebuilt without a failure do not pass the analysis");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::TInputReader input({data, size});
  const std::uint8_t choice = input.Byte();
  const int16_t level = choice == 1 ? 5 : choice == 2 ? 4 : 6;
  const std::vector<std::string> names = fuzzing::BaseTableFileNames(level);
  for (size_t i = 0; i < names.size(); ++i)
    fuzzing::WriteFile(names[i], i + 1 < names.size() ? input.Take(ReadLength(input)) : input.Rest());

  TQdbServices services{1};
  fuzzing::UseFuzzFolder(services);
  fuzzing::Tolerate([&] {
    TQdbBaseTable table(&services, fuzzing::TFuzzStorage::PageManager());
    table.SetFileName(fuzzing::Folder().file16(names[0]));
    // Exclusive: no lock file, and nobody else to meet.
    table.SetRights(TQdbBaseTable::kRightsNewTable);
    if (table.Open(true).Failed()) return;
    fuzzing::Tolerate([&] { Exercise(table, services); });
    table.Close();
  });
  return 0;
}
