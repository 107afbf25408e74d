// The heap data file of every level and encryption (the key is fuzzing::kTableKey, as the
// seeds are written with it). The file is opened read-only and then writable; every record is read and decoded
// column by column through its column's type, and the writable file takes an inserted, a
// rewritten and a deleted record, its index names and a new record id.
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/ciphers/vnCrypt.h"
#include "engine/storage/datafiles/QdbHeapDataFile.h"
#include "fuzz/FuzzRecords.h"
#include "fuzz/FuzzStorage.h"
#include "testing/QdbTableDefs.h"

namespace {

constexpr int kMaxRecordsRead = 4096;

TQdbServices& Services() {
  static TQdbServices services{1};
  static const bool installed = (testing_support::InstallTextExpressions(services), true);
  (void)installed;
  return services;
}

void ReadRecords(TQdbHeapDataFile& file, const TQdbColumnDefs& columns) {
  std::vector<std::uint8_t> record(std::size_t(file.RecordSize()));
  int read = 0;
  for (int32_t n = file.GetFirstRecordNo(); n > 0 && read < kMaxRecordsRead; n = file.GetNextRecordNo(n), ++read)
    if (file.ReadRecord(n, record) == 0) fuzzing::DecodeRecord(columns, record);
  file.ReadIndexNames();
  uint32_t id = 0;
  file.ReadNextRecordId(id);
}

void ChangeRecords(TQdbHeapDataFile& file) {
  std::vector<std::uint8_t> record(std::size_t(file.RecordSize()));
  file.InsertRecord(record);
  if (file.ReadRecord(1, record) == 0) file.WriteRecord(1, record);
  file.DeleteRecord(file.GetLastRecordNo());
  uint32_t id = 0;
  file.ObtainNewRecordId(id);
  file.WriteIndexNames();
  file.Flush();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  for (const bool readOnly : {true, false}) {
    fuzzing::Tolerate([&] {
      TQdbHeapDataFile file(Services(), fuzzing::TFuzzStorage::Client("table.qdbt", {data, size}));
      file.SetIndexSpecParser(testing_support::ParseOneColumnSpec);
      TvnCryptor cryptor;
      cryptor.SetKey(fuzzing::kTableKey);
      testing_support::TableDefs defs;
      int32_t capacity = 0;
      std::u16string collation;
      file.Open(readOnly, false, cryptor, capacity, collation, defs.Refs());
      ReadRecords(file, defs.Columns);
      if (!readOnly) ChangeRecords(file);
      file.Close();
    });
  }
  return 0;
}
