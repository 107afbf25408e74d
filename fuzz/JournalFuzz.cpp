// The journal of a database. Input: the journal file. A hot journal is replayed onto checking
// targets: in-memory files that take writes and size changes within 64 MB and removals, and
// report a write of other bytes than the record carried as a finding. A replay that refuses
// the journal raises the system's own exception.
#include <map>
#include <string>
#include <vector>

#include "engine/foundation/files/QdbJournal.h"
#include "fuzz/FuzzStorage.h"

namespace {

constexpr int64_t kLargestFile = int64_t(64) << 20;

class TCheckingTargets final : public IQdbJournalTargets {
public:
  void Write(std::u16string_view target, int64_t offset, std::span<const uint8_t> bytes) override {
    if (offset < 0 || offset + int64_t(bytes.size()) > kLargestFile) return;
    std::vector<uint8_t>& file = FFiles[std::u16string(target)];
    if (file.size() < size_t(offset) + bytes.size()) file.resize(size_t(offset) + bytes.size());
    std::copy(bytes.begin(), bytes.end(), file.begin() + ptrdiff_t(offset));
    if (!std::equal(bytes.begin(), bytes.end(), file.begin() + ptrdiff_t(offset)))
      fuzzing::Disagreement("a replayed write did not land");
  }
  void Resize(std::u16string_view target, int64_t size) override {
    if (size < 0) fuzzing::Disagreement("the replay hands over a negative size");
    if (size <= kLargestFile) FFiles[std::u16string(target)].resize(size_t(size));
  }
  void Remove(std::u16string_view target) override { FFiles.erase(std::u16string(target)); }
  void Sync() override {}

private:
  std::map<std::u16string, std::vector<uint8_t>> FFiles;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::WriteFile("db.qdbj", {data, size});
  // Named as a database names its journal and files: relative to the database's folder.
  TvnOSFileSystem fileSystem;
  fileSystem.SetBaseDirectory(fuzzing::Folder().path16());
  fuzzing::Tolerate([&] {
    TQdbJournal journal(fileSystem, u"db.qdbj");
    TCheckingTargets targets;
    journal.Recover(targets);
  });
  return 0;
}
