#pragma once
// What the data-file targets share: the file of one input opened read-only and then writable
// (encrypted files with fuzzing::kTableKey, as the seeds are written with it); every record
// is read and decoded column by column through its column's type, and the writable file
// takes an inserted, a rewritten and a deleted record, its index names and a new record id.
#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/foundation/ciphers/vnCrypt.h"
#include "engine/storage/datafiles/QdbDataFile.h"
#include "engine/storage/datafiles/QdbRecordPin.h"
#include "engine/storage/sessions/QdbServices.h"
#include "fuzz/FuzzRecords.h"
#include "fuzz/FuzzStorage.h"
#include "testing/QdbTableDefs.h"

namespace fuzzing {

inline TQdbServices& DataFileServices() {
  static TQdbServices services{1};
  static const bool installed = (testing_support::InstallTextExpressions(services), true);
  (void)installed;
  return services;
}

inline void ReadRecords(TQdbDataFile& file, const TQdbColumnDefs& columns) {
  constexpr int kMaxRecordsRead = 4096;
  std::vector<std::uint8_t> record(std::size_t(file.RecordSize()));
  TQdbRecordPin pin;
  int read = 0;
  for (int32_t n = file.GetFirstRecordNo(); n > 0 && read < kMaxRecordsRead; n = file.GetNextRecordNo(n), ++read) {
    if (file.ReadRecord(n, record).Failed()) continue;
    DecodeRecord(columns, record);
    // Bytes read in place are the bytes the copying read gives.
    const std::span<const std::uint8_t> inPlace = file.RecordInPlace(n, pin);
    if (!inPlace.empty() && !std::equal(inPlace.begin(), inPlace.end(), record.begin(), record.end()))
      Disagreement("a record read in place differs from its copy");
    // So is a part of it, and the whole read before stays as it was.
    if (record.empty()) continue;
    const std::size_t offset = std::size_t(n) * 131 % record.size();
    const std::size_t size = std::min<std::size_t>(record.size() - offset, 1 + std::size_t(n) % 97);
    const std::span<const std::uint8_t> part = file.RecordInPlace(n, offset, size, pin);
    if (!part.empty() && !std::equal(part.begin(), part.end(), record.begin() + std::ptrdiff_t(offset),
                                     record.begin() + std::ptrdiff_t(offset + size)))
      Disagreement("a part of a record read in place differs from its copy");
    if (!inPlace.empty() && !std::equal(inPlace.begin(), inPlace.end(), record.begin(), record.end()))
      Disagreement("a record read in place changed while a part of it was read");
  }
  file.ReadIndexNames();
  uint32_t id = 0;
  file.ReadNextRecordId(id);
}

inline void ChangeRecords(TQdbDataFile& file) {
  std::vector<std::uint8_t> record(std::size_t(file.RecordSize()));
  file.InsertRecord(record);
  const int32_t first = file.GetFirstRecordNo();
  if (first > 0 && file.ReadRecord(first, record).Succeeded()) file.WriteRecord(first, record);
  file.DeleteRecord(file.GetLastRecordNo());
  uint32_t id = 0;
  file.ObtainNewRecordId(id);
  file.WriteIndexNames();
  file.Flush();
}

// One input as a data file of class TFile named `name`.
template <class TFile>
int FuzzDataFile(TInput input, const std::string& name) {
  for (const bool readOnly : {true, false}) {
    Tolerate([&] {
      TFile file(DataFileServices(), TFuzzStorage::Client(name, input));
      file.SetIndexSpecParser(testing_support::ParseOneColumnSpec);
      TvnCryptor cryptor;
      cryptor.SetKey(kTableKey);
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

}  // namespace fuzzing
