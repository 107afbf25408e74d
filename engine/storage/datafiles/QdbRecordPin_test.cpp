#include "engine/storage/datafiles/QdbRecordPin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "engine/foundation/support/vnMemory.h"
#include "engine/foundation/values/QdbStringType.h"
#include "testing/FaultInjectingFileSystem.h"
#include "testing/QdbDataFileFixture.h"

namespace {

using testing_support::TableDefs;
using testing_support::Text;

class RecordPinTest : public testing_support::DataFileBench {
protected:
  // A level-6 file of Count records of about RestLength + 4 bytes.
  std::unique_ptr<TQdbHeapDataFile> Create(const std::string& name, int RestLength, int Count,
                                           TvnEncryptionMethod Method = emNone, const char16_t* Key = u"") {
    defs = std::make_unique<TableDefs>();
    defs->Columns.Add(u"Number", TQdbDataType::GetDataType(ctLongInt, false, 6), 0);
    defs->Columns.Add(u"Rest", TQdbDataType::GetStringType(ctString, false, RestLength, u"", 6), 0);
    cryptor.SetEncryptionMethod(Method);
    cryptor.SetKey(Key);
    auto file = MakeFile(name);
    EXPECT_EQ(file->NewFile(6, cryptor, 1000, u"", defs->Refs()), TQdbEngineResult::Success()) << Text(services.LastErrorMsg());
    for (int32_t n = 1; n <= Count; ++n) {
      std::vector<uint8_t> r = Record(*file, n);
      EXPECT_EQ(file->InsertRecord(r), TQdbEngineResult::Success(n));
    }
    return file;
  }
  // The number in the first four bytes, the bytes after it derived from it.
  static std::vector<uint8_t> Record(const TQdbDataFile& file, int32_t n) {
    std::vector<uint8_t> r(size_t(file.RecordSize()), 0);
    TvnMemory::WriteInt32(r, 0, n);
    for (size_t i = 4; i < r.size(); ++i) r[i] = uint8_t(n * 7 + i);
    return r;
  }
  static std::vector<uint8_t> Read(TQdbDataFile& file, int32_t n) {
    std::vector<uint8_t> r(size_t(file.RecordSize()), 0);
    EXPECT_EQ(file.ReadRecord(n, r), TQdbEngineResult::Success());
    return r;
  }
  static std::vector<uint8_t> Bytes(std::span<const uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

  std::unique_ptr<TableDefs> defs;
  TvnCryptor cryptor;
};

TEST_F(RecordPinTest, EveryRecordReadsInPlaceAsACopyReadsIt) {
  // Records within a page, across pages of one tile, across tiles and over several pages.
  for (const int rest : {120, 764, 5000}) {
    SCOPED_TRACE(rest);
    auto file = Create("t" + std::to_string(rest) + ".qdbt", rest, 40);
    TQdbRecordPin pin;
    for (int32_t n = 1; n <= 40; ++n) {
      const std::span<const uint8_t> bytes = file->RecordInPlace(n, pin);
      ASSERT_EQ(bytes.size(), size_t(file->RecordSize())) << n;
      EXPECT_EQ(Bytes(bytes), Read(*file, n)) << n;
      EXPECT_EQ(Bytes(pin.Bytes(n, size_t(file->RecordSize()))), Read(*file, n)) << n;
      EXPECT_TRUE(pin.Bytes(n + 1, size_t(file->RecordSize())).empty());
    }
    EXPECT_TRUE(file->RecordInPlace(0, pin).empty());
    EXPECT_TRUE(file->RecordInPlace(41, pin).empty());
    EXPECT_TRUE(pin.Bytes(40, size_t(file->RecordSize())).empty());  // a refused read forgets the record before
  }
}

TEST_F(RecordPinTest, PartsOfARecordAreItsBytesAndStayWhileOtherPartsAreRead) {
  // Records within a tile and records across tiles; parts within a tile, across the tile
  // boundary, at the start and at the end of the record.
  for (const int rest : {120, 5000}) {
    SCOPED_TRACE(rest);
    auto file = Create("p" + std::to_string(rest) + ".qdbt", rest, 12);
    const size_t size = size_t(file->RecordSize());
    TQdbRecordPin pin;
    int partial = 0;  // records of which a part read did not hold the whole record
    for (int32_t n = 1; n <= 12; ++n) {
      SCOPED_TRACE(n);
      const std::vector<uint8_t> record = Read(*file, n);
      std::vector<std::pair<size_t, std::span<const uint8_t>>> handedOut;
      for (size_t offset = 0; offset < size; offset += 389) {
        for (const size_t length : {size_t(1), size_t(4), size_t(300)}) {
          const size_t part = std::min(length, size - offset);
          const std::span<const uint8_t> bytes = file->RecordInPlace(n, offset, part, pin);
          ASSERT_EQ(bytes.size(), part) << offset;
          EXPECT_EQ(Bytes(bytes), std::vector<uint8_t>(record.begin() + offset, record.begin() + offset + part));
          EXPECT_EQ(Bytes(pin.Part(n, offset, part)), Bytes(bytes));
          handedOut.emplace_back(offset, bytes);
        }
        if (offset == 0 && pin.Bytes(n, size).empty()) ++partial;
      }
      // Every part handed out for the record still holds its bytes; so does the whole.
      for (const auto& [offset, bytes] : handedOut)
        EXPECT_EQ(Bytes(bytes), std::vector<uint8_t>(record.begin() + offset, record.begin() + offset + bytes.size()));
      EXPECT_EQ(Bytes(file->RecordInPlace(n, pin)), record);
      EXPECT_TRUE(pin.Part(n + 1, 0, 4).empty());
    }
    // Small records lie in one tile; most of the large ones run into the next, of which a
    // part read takes only one.
    if (rest == 120) EXPECT_EQ(partial, 0);
    else EXPECT_GT(partial, 3);
    // Parts beyond the record are refused and forget the record.
    EXPECT_TRUE(file->RecordInPlace(3, size - 2, 4, pin).empty());
    EXPECT_TRUE(file->RecordInPlace(3, size + 1, 1, pin).empty());
    EXPECT_TRUE(pin.Part(3, 0, 1).empty());
  }
}

TEST_F(RecordPinTest, TheRunOfAHeldPageServesItsRecordsAsACopyReadsThem) {
  // Many records a page, a few, records across pages of one tile and across tiles: wherever
  // the run answers, it answers the record's bytes, never a record beyond the last.
  for (const int rest : {120, 764, 5000}) {
    SCOPED_TRACE(rest);
    constexpr int32_t kCount = 60;
    auto file = Create("r" + std::to_string(rest) + ".qdbt", rest, kCount);
    const size_t size = size_t(file->RecordSize());
    TQdbRecordPin pin;
    int served = 0;
    for (int32_t n = 1; n <= kCount; ++n) {
      std::span<const uint8_t> bytes = pin.FromHeldRun(n, 0, size);
      if (!bytes.empty()) ++served;
      else bytes = file->RecordInPlace(n, pin);
      const std::vector<uint8_t> record = Read(*file, n);
      ASSERT_EQ(Bytes(bytes), record) << n;
      // The record served is the one held, its parts too.
      EXPECT_EQ(Bytes(pin.Part(n, 4, size - 4)), Bytes(std::span(record).subspan(4))) << n;
    }
    EXPECT_TRUE(pin.FromHeldRun(kCount + 1, 0, size).empty());
    EXPECT_TRUE(pin.FromHeldRun(0, 0, size).empty());
    // Going back in the page of the last record: a part, and parts beyond the record refused.
    if (rest == 120) {
      EXPECT_GT(served, kCount / 2);
      const std::vector<uint8_t> before = Read(*file, kCount - 1);
      EXPECT_EQ(Bytes(pin.FromHeldRun(kCount - 1, 4, 8)), Bytes(std::span(before).subspan(4, 8)));
      EXPECT_TRUE(pin.FromHeldRun(kCount - 2, size - 2, 4).empty());
      EXPECT_TRUE(pin.FromHeldRun(kCount - 2, 0, 0).empty());
    }
    // A write makes the pin forget the run: the file reads the record again, its new bytes.
    ASSERT_EQ(file->Flush(), TQdbEngineResult::Success());
    std::vector<uint8_t> changed = Record(*file, 500);
    ASSERT_EQ(file->WriteRecord(kCount - 1, changed), TQdbEngineResult::Success());
    EXPECT_TRUE(pin.FromHeldRun(kCount - 1, 0, size).empty());
    EXPECT_EQ(Bytes(file->RecordInPlace(kCount - 1, pin)), changed);
    // Undone, the tile turns stale: the run answers nothing.
    file->Undo();
    EXPECT_TRUE(pin.FromHeldRun(kCount - 2, 0, size).empty());
    EXPECT_EQ(Bytes(file->RecordInPlace(kCount - 1, pin)), Record(*file, kCount - 1));
    // The last record deleted, the run ends before it.
    ASSERT_EQ(file->DeleteRecord(kCount), TQdbEngineResult::Success());
    EXPECT_TRUE(pin.FromHeldRun(kCount - 2, 0, size).empty());
    ASSERT_EQ(Bytes(file->RecordInPlace(kCount - 1, pin)), Record(*file, kCount - 1));
    EXPECT_TRUE(pin.FromHeldRun(kCount, 0, size).empty());
  }
}

TEST_F(RecordPinTest, TheRunOfATileALookUpLoadedForOnePageServesNoRecordOfItsOtherPage) {
  // Each record looked up alone in an emptied cache (its tile loaded for the record's page),
  // then its neighbours asked of the run: whatever the run answers is the neighbour's bytes.
  constexpr int32_t kCount = 200;
  auto file = Create("l.qdbt", 120, kCount);
  ASSERT_EQ(file->Flush(), TQdbEngineResult::Success());
  const size_t size = size_t(file->RecordSize());
  for (int32_t n = 1; n <= kCount; n += 7) {
    TQdbRecordPin pin;
    ASSERT_EQ(file->Invalidate(), TQdbEngineResult::Success());
    ASSERT_EQ(Bytes(file->RecordInPlace(n, pin)), Record(*file, n)) << n;
    for (int32_t k = std::max(n - 40, 1); k <= std::min(n + 40, kCount); ++k) {
      const std::span<const uint8_t> bytes = pin.FromHeldRun(k, 0, size);
      if (!bytes.empty()) EXPECT_EQ(Bytes(bytes), Record(*file, k)) << n << " " << k;
    }
  }
}

TEST_F(RecordPinTest, ARecordLookedUpInAnEmptiedCacheTakesOneRead) {
  // 764-byte records, read through a file system that counts the reads: records within a
  // page, across the pages of one tile and across tiles, each looked up alone in an emptied
  // cache, in place and copied, take one read each.
  constexpr int32_t kCount = 120;
  {
    auto made = Create("n.qdbt", 760, kCount);
    ASSERT_EQ(made->Flush(), TQdbEngineResult::Success());
  }
  const std::vector<uint8_t> image =
      testing_support::FileBytes(dir.file("n.qdbt"), int64_t(std::filesystem::file_size(dir.file("n.qdbt"))));
  testing_support::FaultInjectingFileSystem counted(std::make_unique<TvnOSFileSystem>());
  auto storage = std::make_unique<TQdbClientStorage>(pm, counted, 1, nullptr);
  storage->SetName(dir.file16("n.qdbt"));
  TQdbHeapDataFile file(services, std::move(storage));
  TableDefs read;
  int32_t capacity = 0;
  std::u16string collation;
  file.Open(false, false, cryptor, capacity, collation, read.Refs());
  const size_t size = size_t(file.RecordSize());
  const std::vector<uint8_t> first = Record(file, 1);
  const auto start = std::search(image.begin(), image.end(), first.begin(), first.end());
  ASSERT_NE(start, image.end());
  int across = 0;
  for (int32_t n = 1; n <= kCount; ++n) {
    SCOPED_TRACE(n);
    const size_t at = size_t(start - image.begin()) + size_t(n - 1) * size;
    across += at / 4096 != (at + size - 1) / 4096 ? 1 : 0;
    TQdbRecordPin pin;
    ASSERT_EQ(file.Invalidate(), TQdbEngineResult::Success());
    int64_t before = counted.Reads();
    ASSERT_EQ(Bytes(file.RecordInPlace(n, pin)), Record(file, n));
    EXPECT_EQ(counted.Reads() - before, 1);
    pin.Release();
    ASSERT_EQ(file.Invalidate(), TQdbEngineResult::Success());
    before = counted.Reads();
    EXPECT_EQ(Read(file, n), Record(file, n));
    EXPECT_EQ(counted.Reads() - before, 1);
  }
  EXPECT_GT(across, 15);
}

TEST_F(RecordPinTest, ACopiedRecordIsReadAgainAfterAWrite) {
  // 5000-byte records: record 2 runs from the first tile into the next.
  auto file = Create("c.qdbt", 5000, 3);
  TQdbRecordPin pin;
  ASSERT_FALSE(file->RecordInPlace(2, pin).empty());
  std::vector<uint8_t> changed = Record(*file, 77);
  ASSERT_EQ(file->WriteRecord(2, changed), TQdbEngineResult::Success());
  EXPECT_TRUE(pin.Bytes(2, size_t(file->RecordSize())).empty());
  EXPECT_EQ(Bytes(file->RecordInPlace(2, pin)), changed);
}

TEST_F(RecordPinTest, EncryptedRecordsAreNeverHandedOutInPlace) {
  auto file = Create("secret.qdbt", 100, 3, emRijndael, u"pass phrase");
  TQdbRecordPin pin;
  EXPECT_TRUE(file->RecordInPlace(2, pin).empty());
  EXPECT_EQ(Read(*file, 2), Record(*file, 2));  // the copy decrypts
}

TEST_F(RecordPinTest, APinnedRecordFollowsWritesAndUndoAndLetsGoOnClose) {
  auto file = Create("w.qdbt", 100, 5);
  ASSERT_EQ(file->Flush(), TQdbEngineResult::Success());
  TQdbRecordPin pin;
  const std::span<const uint8_t> held = file->RecordInPlace(3, pin);
  ASSERT_FALSE(held.empty());
  // A write through the file's own page site lands in the tile the pin holds; the pin forgets
  // the record all the same (a copied one would be old) and reads it again.
  std::vector<uint8_t> changed = Record(*file, 99);
  ASSERT_EQ(file->WriteRecord(3, changed), TQdbEngineResult::Success());
  EXPECT_EQ(Bytes(held), changed);
  EXPECT_TRUE(pin.Bytes(3, size_t(file->RecordSize())).empty());
  EXPECT_EQ(Bytes(file->RecordInPlace(3, pin)), changed);
  // Undone, the tile turns stale: the pin answers nothing until the record is read again.
  file->Undo();
  EXPECT_TRUE(pin.Bytes(3, size_t(file->RecordSize())).empty());
  EXPECT_EQ(Bytes(file->RecordInPlace(3, pin)), Record(*file, 3));
  // Closing lets the pin go; the pin outlives the file.
  EXPECT_EQ(file->Close(), TQdbEngineResult::Success());
  EXPECT_TRUE(pin.Bytes(3, size_t(file->RecordSize())).empty());
  file.reset();
  pin.Release();
}

TEST_F(RecordPinTest, APinMovesToAnotherFileAndFilesDestroyedFirstLetItGo) {
  auto first = Create("a.qdbt", 100, 2);
  auto second = Create("b.qdbt", 200, 2);
  TQdbRecordPin pin;
  const size_t size = size_t(second->RecordSize());
  ASSERT_FALSE(first->RecordInPlace(1, pin).empty());
  EXPECT_EQ(Bytes(second->RecordInPlace(2, pin)), Record(*second, 2));
  first.reset();  // held no more: nothing to let go
  EXPECT_EQ(Bytes(pin.Bytes(2, size)), Record(*second, 2));
  second.reset();
  EXPECT_TRUE(pin.Bytes(2, size).empty());
}

}  // namespace
