// The compound file: the offline check of the closed file, then the file opened read-only,
// every directory listed and every inner file read to its end. When the check finds no
// defect, the reading must meet no damage either.
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/files/vnCompoundFile.h"
#include "fuzz/FuzzSupport.h"
#include "testing/ManualIdleLockPacer.h"

namespace {

// Walks are bounded so that one input stays well inside the time limit.
constexpr int kMaxDepth = 16;
constexpr int kMaxEntries = 2000;
constexpr std::int64_t kMaxBytesRead = std::int64_t(64) << 20;

class TReader {
public:
  explicit TReader(TvnCompoundFileIntf& file) : FFile(file) {}

  void List(const std::u16string& folder, int depth) {
    if (depth > kMaxDepth) return;
    std::vector<std::pair<std::u16string, bool>> entries;
    TvnFindFileRec rec;
    for (bool found = FFile.FindFirstFile(folder + u"/*", faDirectory, rec);
         found && FEntries < kMaxEntries; found = FFile.FindNextFile(rec), ++FEntries)
      entries.emplace_back(folder + u"/" + rec.Name, (rec.Attr & faDirectory) != 0);
    FFile.FindFileClose(rec);
    for (const auto& [path, directory] : entries) {
      if (directory)
        List(path, depth + 1);
      else
        Read(path);
    }
  }

private:
  void Read(const std::u16string& path) {
    const TvnFileHandle handle = FFile.OpenFile(path, fmOpenRead);
    if (!TvnFileSystem::IsValidHandle(handle)) return;
    struct TCloser {
      TvnCompoundFileIntf& File;
      TvnFileHandle Handle;
      ~TCloser() { File.CloseFile(Handle); }
    } closer{FFile, handle};
    const std::int64_t size = FFile.GetFileSize(handle);
    std::vector<std::uint8_t> buffer(65536);
    for (std::int64_t pos = 0; pos < size && FBytesRead < kMaxBytesRead;) {
      const std::int32_t count = FFile.FileRead(handle, pos, buffer.data(), std::int32_t(buffer.size()));
      if (count <= 0) break;
      pos += count;
      FBytesRead += count;
    }
  }

  TvnCompoundFileIntf& FFile;
  int FEntries = 0;
  std::int64_t FBytesRead = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::u16string name = fuzzing::WriteFile16("fuzz.qdbd", {data, size});
  TvnCompoundFileIntf file;
  file.SetFileName(name);
  file.SetSharedAccess(false);
  file.SetReadOnly(true);
  file.SetIdleLockPacer(std::make_shared<testing_support::ManualIdleLockPacer>());
  std::int32_t defects = -1;
  fuzzing::Tolerate([&] { defects = file.PerformCheck(); });
  try {
    file.Open();
    TReader(file).List(u"", 0);
  } catch (const EvnCompoundFileError& e) {
    if (defects == 0) fuzzing::Disagreement("the check passed a compound file that reading finds damaged");
  } catch (const Exception&) {
  }
  fuzzing::Tolerate([&] { file.Close(); });
  return 0;
}
