// The redo log. Input: u8 record size (1 to 64 by its low bits), then the log file. The log is
// read back action by action, then opened again and undone into a checking table: a table of
// records in memory that refuses record numbers it does not have and reports a record image of
// another size than the log's as a finding.
#include <vector>

#include "fuzz/FuzzStorage.h"
#include "engine/storage/locking/QdbRedoLog.h"

namespace {

constexpr int32_t kInitialRecords = 8;
constexpr int kMaxActions = 100000;

class TCheckingTable final : public IQdbUndoTable {
public:
  explicit TCheckingTable(int32_t recordSize)
      : FRecordSize(recordSize), FRecords(kInitialRecords, std::vector<uint8_t>(std::size_t(recordSize))) {}

  int32_t GetRecordCount() override { return int32_t(FRecords.size()); }
  TQdbEngineResult ReadRecord(int32_t recordNo, TvnBytes recBuffer) override {
    if (!Known(recordNo)) return TQdbEngineCode::RecordNotFound;
    CheckImage(recBuffer);
    std::copy(FRecords[Index(recordNo)].begin(), FRecords[Index(recordNo)].end(), recBuffer.begin());
    return TQdbEngineResult::Success();
  }
  TQdbEngineResult DeleteRecord(TvnConstBytes recBuffer, int32_t recordNo) override {
    if (!Known(recordNo)) return TQdbEngineCode::RecordNotFound;
    CheckImage(recBuffer);
    FRecords[Index(recordNo)] = FRecords.back();
    FRecords.pop_back();
    return TQdbEngineResult::Success();
  }
  TQdbEngineResult ReplaceRecord(TvnConstBytes recBuffer, TvnConstBytes origRecBuffer, const TQdbBlobDataList&,
                        int32_t recordNo) override {
    if (!Known(recordNo)) return TQdbEngineCode::RecordNotFound;
    CheckImage(recBuffer);
    CheckImage(origRecBuffer);
    FRecords[Index(recordNo)].assign(recBuffer.begin(), recBuffer.end());
    return TQdbEngineResult::Success();
  }
  TQdbEngineResult AppendRecord(TvnConstBytes recBuffer, const TQdbBlobDataList&) override {
    CheckImage(recBuffer);
    FRecords.emplace_back(recBuffer.begin(), recBuffer.end());
    return TQdbEngineResult::Success(int32_t(FRecords.size()));
  }
  void CopyBlobBlocks(TvnConstBytes source, TvnBytes dest) override {
    CheckImage(source);
    CheckImage(dest);
  }
  // Images are compared, so that the undo's test of a delete that never reached the table runs.
  bool HasDistinctRecords() override { return true; }

private:
  bool Known(int32_t recordNo) const { return recordNo >= 1 && recordNo <= int32_t(FRecords.size()); }
  static std::size_t Index(int32_t recordNo) { return std::size_t(recordNo - 1); }
  void CheckImage(TvnConstBytes image) const {
    if (image.size() != std::size_t(FRecordSize)) fuzzing::Disagreement("the undo hands over a record image of another size");
  }

  int32_t FRecordSize;
  std::vector<std::vector<uint8_t>> FRecords;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::TInputReader input({data, size});
  const int32_t recordSize = 1 + input.Byte() % 64;
  fuzzing::WriteFile("table.qdbr", input.Rest());
  const std::u16string table = fuzzing::Folder().file16("table");
  TvnFileSystem& fileSystem = fuzzing::TFuzzStorage::FileSystem();
  fuzzing::Tolerate([&] {
    TQdbRedoLog log(fileSystem, TQdbRedoLog::FileNameOf(table, 6, false), recordSize);
    if (log.Open() != TQdbRedoLogOpening::Opened) return;
    for (int actions = 0; actions < kMaxActions && log.ReadPriorAction(); ++actions) {
      // An insert carries no image: the buffer holds what an earlier action read, if any.
      if (log.LastActionKind() != takInsert && log.LastActionRecBuffer().size() != std::size_t(recordSize))
        fuzzing::Disagreement("an action's record image has another size than the log's records");
    }
  });
  fuzzing::Tolerate([&] {
    TQdbRedoLog log(fileSystem, TQdbRedoLog::FileNameOf(table, 6, false), recordSize);
    if (log.Open() != TQdbRedoLogOpening::Opened) return;
    TCheckingTable checking(recordSize);
    log.Undo(checking);
  });
  return 0;
}
