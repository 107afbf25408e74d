#pragma once
// What tests of a base table's indexes and analysis put into and read out of a table:
//   FilledTable   a base table that stores records straight into its data file with their
//                 memo and blob values and an item in every index (the record operations'
//                 own checks and upkeep are not what these tests look at);
//   PatchFile     writes bytes into a file of a file system (a directory or a compound file);
//   kTableDatabases  every kind of database a table lives in;
//   CreateFilledTable  a table of given columns made and opened in a bench.
#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "engine/foundation/files/vnFileSystem.h"
#include "engine/foundation/values/QdbColumnTypes.h"
#include "engine/foundation/values/QdbData.h"
#include "engine/foundation/values/QdbStringType.h"
#include "engine/storage/datafiles/QdbBlobFile.h"
#include "engine/storage/datafiles/QdbDataFile.h"
#include "engine/storage/relations/QdbRelation.h"
#include "engine/storage/tables/QdbBaseTable.h"
#include "testing/QdbBaseTableBench.h"
#include "testing/QdbReportRows.h"

namespace testing_support {

struct TableDatabase {
  const char* name;
  bool singleFile;
  int16_t level;
};

inline constexpr TableDatabase kTableDatabases[] = {
    {"directory, level 6", false, 6},
    {"single file, level 6", true, 6},
    {"directory, level 5", false, 5},
    {"directory, level 4", false, 4},
};

class FilledTable : public TQdbBaseTable {
public:
  using TQdbBaseTable::TQdbBaseTable;

  // An empty record image of the table.
  std::vector<uint8_t> NewRecord() { return std::vector<uint8_t>(size_t(GetRecordSize()), 0); }
  // A memo or blob value written into its file, its first block into the record.
  void SetMemo(std::vector<uint8_t>& record, int16_t fieldNo, const std::string& text) {
    const int32_t block = Memo()->WriteString(0, text).Number();
    ASSERT_GT(block, 0);
    SetBlockIdx(record, fieldNo, block);
  }
  void SetBlob(std::vector<uint8_t>& record, int16_t fieldNo, const std::string& data) {
    const int32_t block = Blob()->WriteString(0, data).Number();
    ASSERT_GT(block, 0);
    SetBlockIdx(record, fieldNo, block);
  }
  // Appends the record (a record id drawn first when the table has one and the record none)
  // and its items; its record number.
  int32_t Store(std::vector<uint8_t> record) {
    EXPECT_TRUE(BeginWrite(true).Succeeded());
    int32_t given = 0;
    if (HasRecordId() && (GetRecordId(record, given), given == 0)) {
      uint32_t id = 0;
      DataFile()->ObtainNewRecordId(id);
      SetRecordId(record, int32_t(id));
    }
    const int32_t recNo = DataFile()->InsertRecord(record).Number();
    EXPECT_GT(recNo, 0);
    for (int16_t i = GetFirstIndexNo(); i <= GetLastIndexNo(); ++i) {
      if (!CheckIndexOpen(i, true)) continue;
      TQdbIndexFile& index = *GetIndexFile(i);
      std::vector<uint8_t> item = index.CreateLongIndexInfo();
      const size_t keyLength = CalcIndexInfo(record, *index.IndexDef(), recNo, item);
      const size_t used = index.IndexDef()->IsVarSize ? keyLength + 4 : item.size();
      EXPECT_EQ(index.Add_Index(std::span(item).first(used)), TQdbEngineResult::Success(1));
    }
    EXPECT_TRUE(EndWrite().Succeeded());
    return recNo;
  }
  // The record numbers of an index in its order.
  std::vector<int32_t> Walk(TQdbIndexNo indexNo) {
    std::vector<int32_t> order;
    // An index set up from the name list knows its item size once it is open.
    if (!CheckIndexOpen(indexNo, true)) return order;
    std::vector<uint8_t> item = GetIndexFile(indexNo)->CreateLongIndexInfo();
    for (bool r = FindFirstIndexInfo(indexNo, item).Found(); r; r = FindNextIndexInfo(indexNo, item).Found())
      order.push_back(DateiVerweis(item));
    return order;
  }
  std::string Title(int32_t recNo, int16_t fieldNo) {
    std::vector<uint8_t> record = NewRecord();
    EXPECT_TRUE(ReadRecord(recNo, record).Succeeded());
    std::string title;
    GetAnsiString(record, fieldNo, title);
    return title;
  }
};

struct ColumnSpec {
  std::u16string Name;
  int8_t Type;
  int32_t Size;
  std::u16string Specification;
};

// The table made with these columns in the bench and opened by the session.
inline std::unique_ptr<FilledTable> CreateFilledTable(BaseTableBench& bench, TQdbServices& services,
                                                      const std::u16string& name, int16_t level,
                                                      std::initializer_list<ColumnSpec> columns) {
  auto table = bench.NewTable<FilledTable>(services, name, level);
  for (const ColumnSpec& c : columns)
    EXPECT_EQ(table->AddColumn(c.Name, c.Type, c.Size, 0, c.Specification, u""), TQdbEngineResult::Success()) << BaseTableBench::Message(services);
  bench.Create(*table);
  return bench.Open<FilledTable>(services, name, level);
}

// Writes bytes at a position of a file (closed by every other user).
inline void PatchFile(TvnFileSystem& fileSystem, const std::u16string& name, int64_t position,
                      std::span<const uint8_t> bytes) {
  const TvnFileHandle handle = fileSystem.OpenFile(name, 0x42);
  ASSERT_TRUE(TvnFileSystem::IsValidHandle(handle));
  EXPECT_EQ(fileSystem.FileWrite(handle, position, bytes.data(), int32_t(bytes.size())), int32_t(bytes.size()));
  fileSystem.CloseFile(handle);
}

inline void PatchInt32(TvnFileSystem& fileSystem, const std::u16string& name, int64_t position, int32_t value) {
  const uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(uint32_t(value) >> 24)};
  PatchFile(fileSystem, name, position, bytes);
}

}  // namespace testing_support
