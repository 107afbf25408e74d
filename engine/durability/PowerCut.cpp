/*
 * Turns a recorded run of file operations into folders as a power cut could have left them. The
 * recorder appends operations under one folder, and transaction marks, to a binary log.
 * OperationLog::Snapshot has to run before recording, since Load ties logged inodes to the files
 * it found. A CrashState then picks a prefix of the log and the changes in it that reached the
 * disk, and Materialize replays those in memory over the snapshot and writes the result out.
 */
#include "engine/durability/PowerCut.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string_view>

namespace durability {

namespace {

namespace fs = std::filesystem;

// Name changes become durable through a sync of the folder, content changes through a sync of the
// file. Marks and syncs belong to neither group.
bool IsNameChange(LoggedOperation::Kind kind) {
  switch (kind) {
    case LoggedOperation::kCreate:
    case LoggedOperation::kDelete:
    case LoggedOperation::kRename:
    case LoggedOperation::kCreateFolder:
    case LoggedOperation::kRemoveFolder: return true;
    default: return false;
  }
}

bool IsContentChange(LoggedOperation::Kind kind) {
  return kind == LoggedOperation::kWrite || kind == LoggedOperation::kSetEnd;
}

// "db/x" gives "db", the spelling Normal gives a synced folder, so Forced can compare the two as
// strings.
std::string Parent(const std::string& path) { return path.substr(0, path.rfind('/')); }

// A path as the file system names it: "db/" and "db//x" are "db" and "db/x" to the kernel, so
// a sync of "db/" makes the names in "db" durable as one of "db" does.
std::string Normal(std::string_view path) {
  if (path.empty()) return {};
  std::string normal = std::filesystem::path(path).lexically_normal().string();
  while (normal.size() > 1 && normal.ends_with('/')) normal.pop_back();
  // Purely textual: "db/." becomes "db/" and then "db", while a lone "/" stays. Symbolic links are
  // not resolved.
  return normal;
}

// Numbers are stored as eight bytes in the machine's own byte order, so the log is to be read on a
// machine with the same order.
void PutNumber(std::string& out, uint64_t n) { out.append(reinterpret_cast<const char*>(&n), sizeof n); }
void PutText(std::string& out, const std::string& text) {
  PutNumber(out, text.size());
  out += text;
}

// Reads back what PutNumber and PutText wrote. It keeps a reference, so the bytes must outlive it.
// A record cut off midway throws instead of giving a partial operation.
class Reader {
public:
  explicit Reader(const std::string& bytes) : bytes_(bytes) {}
  bool AtEnd() const { return at_ >= bytes_.size(); }
  uint64_t Number() {
    uint64_t n = 0;
    Take(&n, sizeof n);
    return n;
  }
  std::string Text() {
    const uint64_t size = Number();
    // at_ never passes the end, so the subtraction cannot wrap, whereas at_ + size could with a
    // huge size.
    if (size > bytes_.size() - at_) throw std::runtime_error("operation log cut short");
    std::string text = bytes_.substr(at_, size);
    at_ += size;
    return text;
  }

private:
  void Take(void* to, size_t n) {
    if (n > bytes_.size() - at_) throw std::runtime_error("operation log cut short");
    std::copy_n(bytes_.data() + at_, n, static_cast<char*>(to));
    at_ += n;
  }
  const std::string& bytes_;
  size_t at_ = 0;
};

// A file that cannot be opened reads as empty, without an error.
std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

// ----- recording -----

FileOperationRecorder::FileOperationRecorder(std::string folder, std::string logPath)
    : folder_(Normal(folder)),
      log_(::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)) {
  // Checked before the observer is installed, so no operation arrives without a log to go to.
  if (log_ < 0) throw std::runtime_error("cannot write the operation log " + logPath);
  installation_ = std::make_unique<os::ScopedFileObserver>(*this);
}

FileOperationRecorder::~FileOperationRecorder() {
  // The observer goes first: an operation reported after the close would be written to a closed
  // descriptor.
  installation_.reset();
  ::close(log_);
}

void FileOperationRecorder::Done(const os::FileOperation& operation) {
  const std::string path = Normal(operation.path);
  // The added "/" keeps a sibling such as "root2/x" out when the folder is "root". The folder
  // itself passes, because its own sync is what makes the names in it durable.
  if (!path.starts_with(folder_ + "/") && path != folder_) return;
  // The kind is converted by number, so the first values of LoggedOperation::Kind must stay in the
  // order of os::FileOperationKind.
  LoggedOperation logged{LoggedOperation::Kind(int(operation.kind)), path, Normal(operation.target),
                         operation.file, operation.kind == os::FileOperationKind::kSetEnd ? operation.size
                                                                                        : operation.position,
                         std::string(operation.data.begin(), operation.data.end())};
  Append(logged);
}

void FileOperationRecorder::Mark(LoggedOperation::Kind kind, int transaction) {
  // The file number 0 tells Load that the record has no entity.
  Append(LoggedOperation{kind, {}, {}, 0, transaction, {}});
}

// The field order here is the format Load reads, so the two must change together. The entity is
// not stored; Load works it out.
void FileOperationRecorder::Append(const LoggedOperation& operation) {
  std::string record;
  PutNumber(record, operation.kind);
  PutText(record, operation.path);
  PutText(record, operation.target);
  PutNumber(record, operation.file);
  PutNumber(record, uint64_t(operation.position));
  PutText(record, operation.data);
  // Held over the write so that records from several threads do not mix.
  std::lock_guard lock(mutex_);
  // The log is written at once, so a kill of the recording process keeps what came before.
  if (::write(log_, record.data(), record.size()) != ssize_t(record.size()))
    throw std::runtime_error("cannot write the operation log");
}

// ----- the log and its crash states -----

OperationLog OperationLog::Snapshot(const std::string& folder) {
  OperationLog log;
  log.folder_ = folder;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
    struct stat st;
    if (::lstat(entry.path().c_str(), &st) != 0) continue;
    File file{entry.path().string(), entry.is_directory(), uint64_t(st.st_ino), {}};
    if (!file.folder) file.contents = ReadWhole(file.path);
    log.initial_.push_back(std::move(file));
  }
  return log;
}

void OperationLog::Load(const std::string& logPath) {
  const std::string bytes = ReadWhole(logPath);
  Reader reader(bytes);
  // Inodes are reused after a deletion, so each file gets its own entity number. If inode 7 was
  // entity 1 and a later creation reports inode 7 again, operations from there on belong to a new
  // entity. The snapshot's files take the first numbers, in the order Materialize counts them too.
  std::map<uint64_t, uint64_t> entityOfInode;
  uint64_t entities = 0;
  for (const File& file : initial_)
    if (!file.folder) entityOfInode[file.inode] = ++entities;
  while (!reader.AtEnd()) {
    LoggedOperation operation;
    operation.kind = LoggedOperation::Kind(reader.Number());
    operation.path = reader.Text();
    operation.target = reader.Text();
    operation.file = reader.Number();
    operation.position = int64_t(reader.Number());
    operation.data = reader.Text();
    if (operation.file != 0) {
      auto [it, added] = entityOfInode.try_emplace(operation.file, 0);
      if (added || operation.kind == LoggedOperation::kCreate) it->second = ++entities;
      operation.entity = it->second;
    }
    operations_.push_back(std::move(operation));
  }
}

// Gives the number of the latest acknowledged transaction, not a count, and 0 if there is none.
int OperationLog::AcknowledgedBefore(size_t count) const {
  int acknowledged = 0;
  for (size_t i = 0; i < count && i < operations_.size(); ++i)
    if (operations_[i].kind == LoggedOperation::kAcknowledged) acknowledged = int(operations_[i].position);
  return acknowledged;
}

bool OperationLog::InFlightAt(size_t count) const {
  bool inFlight = false;
  for (size_t i = 0; i < count && i < operations_.size(); ++i) {
    if (operations_[i].kind == LoggedOperation::kBegin) inFlight = true;
    if (operations_[i].kind == LoggedOperation::kAcknowledged) inFlight = false;
  }
  return inFlight;
}

// Walks backwards, so at each change the sets hold just the syncs that come after it. With write,
// sync, write on one file, the first write is forced and the second is not. A rename needs both
// its folders synced later. The count must not exceed the number of operations.
std::vector<bool> OperationLog::Forced(size_t count) const {
  std::vector<bool> forced(count, false);
  std::set<uint64_t> syncedFiles;
  std::set<std::string> syncedFolders;
  for (size_t i = count; i-- > 0;) {
    const LoggedOperation& o = operations_[i];
    if (o.kind == LoggedOperation::kSync) syncedFiles.insert(o.entity);
    if (o.kind == LoggedOperation::kSyncFolder) syncedFolders.insert(o.path);
    if (IsContentChange(o.kind)) forced[i] = syncedFiles.contains(o.entity);
    if (IsNameChange(o.kind))
      forced[i] = syncedFolders.contains(Parent(o.path)) &&
                  (o.kind != LoggedOperation::kRename || syncedFolders.contains(Parent(o.target)));
    if (!IsContentChange(o.kind) && !IsNameChange(o.kind)) forced[i] = true;
  }
  return forced;
}

OperationLog::CrashState OperationLog::Prefix(size_t count, bool torn) const {
  return {count, std::vector<bool>(count, true), torn};
}

OperationLog::CrashState OperationLog::Random(size_t count, std::mt19937& random, double keep,
                                              double keepNames) const {
  CrashState state{count, Forced(count), false};
  std::bernoulli_distribution content(keep), names(keepNames);
  // Only unforced changes draw a random number, so the same generator state and log give the same
  // crash state.
  for (size_t i = 0; i < count; ++i)
    if (!state.reached[i]) state.reached[i] = IsNameChange(operations_[i].kind) ? names(random) : content(random);
  return state;
}

void OperationLog::Materialize(const CrashState& state, const std::string& folder) const {
  std::map<std::string, uint64_t> names;
  std::set<std::string> folders;
  std::map<uint64_t, std::string> contents;
  std::map<uint64_t, uint64_t> entityOfInode;
  uint64_t entities = 0;
  for (const File& file : initial_) {
    if (file.folder) {
      folders.insert(file.path);
      continue;
    }
    names[file.path] = ++entities;
    contents[entities] = file.contents;
  }
  // Equal to the count, an index the replay does not reach, this means that no write is torn.
  size_t lastWrite = state.count;
  if (state.torn)
    for (size_t i = 0; i < state.count; ++i)
      if (operations_[i].kind == LoggedOperation::kWrite) lastWrite = i;
  for (size_t i = 0; i < state.count; ++i) {
    if (!state.reached[i]) continue;
    const LoggedOperation& o = operations_[i];
    // Bytes belong to the entity, not the name, so writes still land after a rename, and those of
    // a file whose creation was lost stay without a name.
    std::string& data = contents[o.entity];
    switch (o.kind) {
      case LoggedOperation::kCreate:
        names[o.path] = o.entity;
        break;
      case LoggedOperation::kWrite: {
        size_t length = o.data.size();
        // Over 1024 bytes the cut falls on a multiple of 512: 3000 bytes keep 1024. Shorter writes
        // keep half, so "tail" keeps "ta".
        if (i == lastWrite) length = length > 1024 ? length / 2 / 512 * 512 : length / 2;
        // If an earlier write was lost, the gap before this one reads as zeros. The file only
        // grows here.
        if (data.size() < size_t(o.position) + length) data.resize(size_t(o.position) + length, '\0');
        std::copy_n(o.data.data(), length, data.begin() + o.position);
        break;
      }
      case LoggedOperation::kSetEnd: data.resize(size_t(o.position), '\0'); break;
      case LoggedOperation::kDelete:
        // With earlier changes lost, the name may be missing or belong to another file, and then
        // the deletion does nothing. The same test guards the rename.
        if (auto it = names.find(o.path); it != names.end() && it->second == o.entity) names.erase(it);
        break;
      case LoggedOperation::kRename:
        if (auto it = names.find(o.path); it != names.end() && it->second == o.entity) {
          names.erase(it);
          names[o.target] = o.entity;
        }
        break;
      case LoggedOperation::kCreateFolder: folders.insert(o.path); break;
      case LoggedOperation::kRemoveFolder: folders.erase(o.path); break;
      default: break;
    }
  }
  // The recorded paths lie under the snapshot's folder; the crash state goes to `folder`.
  const auto moved = [&](const std::string& path) { return folder + path.substr(folder_.size()); };
  EmptyFolder(folder);
  for (const std::string& path : folders) fs::create_directories(moved(path));
  for (const auto& [path, entity] : names) {
    // A rename may have moved a file out of the folder; such a name is not rebuilt.
    if (!path.starts_with(folder_ + "/")) continue;
    // A file may survive although the creation of its folder was lost, so the folder is made here
    // if needed.
    fs::create_directories(Parent(moved(path)));
    std::ofstream out(moved(path), std::ios::binary | std::ios::trunc);
    const std::string& data = contents[entity];
    out.write(data.data(), std::streamsize(data.size()));
  }
}

// The folder must exist, as the iterator throws otherwise.
void EmptyFolder(const std::string& folder) {
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) fs::remove_all(entry.path());
}

}  // namespace durability
