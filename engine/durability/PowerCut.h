#pragma once
// What a power cut leaves of a folder. A FileOperationRecorder, installed while the engine
// works, logs every change the operating-system layer makes under the folder, with marks
// where a transaction began and where its commit was acknowledged. A CrashState then says
// which of the logged changes reached the disk, under the rules of a file system:
//   - a file's changes before a sync of that file have reached it; the others may or may
//     not have, each on its own (the disk writes in any order);
//   - a creation, deletion or rename is kept once its folder is synced, else it may be lost;
//   - a write may be torn: only its first part reached the disk.
// Materialize rebuilds the folder from its contents when recording began plus the changes
// that reached the disk.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "platform/os/File.h"

namespace durability {

struct LoggedOperation {
  enum Kind : uint8_t {
    kCreate, kWrite, kSetEnd, kSync, kDelete, kRename, kSyncFolder, kCreateFolder, kRemoveFolder,
    kBegin,        // a transaction began (number)
    kAcknowledged  // its commit returned success (number)
  } kind;
  std::string path, target;
  uint64_t file = 0;
  int64_t position = 0;  // kWrite; kSetEnd: the size; marks: the transaction's number
  std::string data;
  uint64_t entity = 0;  // filled by the log: the file apart from reuses of its inode
};

// Logs the changes under a folder (installed for its lifetime) into a file.
class FileOperationRecorder : public os::FileOperationObserver {
public:
  FileOperationRecorder(std::string folder, std::string logPath);
  ~FileOperationRecorder() override;
  void Done(const os::FileOperation& operation) override;
  void Mark(LoggedOperation::Kind kind, int transaction);

private:
  void Append(const LoggedOperation& operation);
  std::mutex mutex_;
  std::string folder_;
  int log_ = -1;
  std::unique_ptr<os::ScopedFileObserver> installation_;
};

// A folder's files when recording began, and the changes logged.
class OperationLog {
public:
  // Takes the folder's files as they are now (their names, inodes and contents).
  static OperationLog Snapshot(const std::string& folder);
  // Reads the log the recorder wrote.
  void Load(const std::string& logPath);

  const std::vector<LoggedOperation>& Operations() const { return operations_; }
  // The transactions acknowledged among the first `count` operations, and whether one had
  // begun after the last of them.
  int AcknowledgedBefore(size_t count) const;
  bool InFlightAt(size_t count) const;

  // Which of the first `count` operations reached the disk; `torn` cuts the last write in two.
  struct CrashState {
    size_t count = 0;
    std::vector<bool> reached;
    bool torn = false;
  };
  // Every operation of the prefix reached the disk (a killed process: the system's cache
  // survives it).
  CrashState Prefix(size_t count, bool torn = false) const;
  // What must have reached the disk (synced files and folders), plus each other change with
  // probability `keep` (names: `keepNames`).
  CrashState Random(size_t count, std::mt19937& random, double keep, double keepNames) const;
  // Rebuilds the snapshot's folder as the crash left it, in `folder` (its files under the
  // same names relative to it).
  void Materialize(const CrashState& state, const std::string& folder) const;

private:
  struct File {
    std::string path;
    bool folder = false;
    uint64_t inode = 0;
    std::string contents;
  };
  std::vector<bool> Forced(size_t count) const;
  std::string folder_;
  std::vector<File> initial_;
  std::vector<LoggedOperation> operations_;
};

// Removes everything in a folder (the folder stays).
void EmptyFolder(const std::string& folder);

}  // namespace durability
