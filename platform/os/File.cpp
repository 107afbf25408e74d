#include "platform/os/File.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <atomic>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/os/FileName.h"
#include "platform/os/OsError.h"
#include "platform/os/Time.h"

namespace os {

namespace {

// The share-mode bytes (see the header).
enum ShareByte : uint64_t {
  kAccessRead = 0,
  kAccessWrite = 1,
  kDenyRead = 2,
  kDenyWrite = 3,
  kDenyDelete = 4,
  kDeleting = 5,
};

// How often an open or delete starts again after racing with a deletion or rename.
constexpr int kRaceAttempts = 50;

struct OpenFile {
  int fd = -1;
  bool canRead = false;
  bool canWrite = false;
  bool fdWritable = false;  // exclusive byte locks need a descriptor open for writing
  std::vector<std::pair<uint64_t, uint64_t>> locks;  // held: offset, length
  // The ranges it has locked, asked to lock or looked at (LockedByOthers) since it was opened,
  // sorted and merged: its reads and writes test the locks of others on these bytes only.
  std::vector<std::pair<uint64_t, uint64_t>> lockRanges;  // offset, end
  std::string path;    // as opened, for the observer
  uint64_t inode = 0;  // for the observer, and with the device which file is open
  uint64_t device = 0;
  int64_t sizeAtOpen = 0;  // as the open's last status call found it
};

// The installed observer. While one is installed every change holds g_observing from its
// Admit to its Done, so changes reach the observer one at a time and in order.
std::atomic<FileOperationObserver*> g_observer{nullptr};
std::recursive_mutex g_observing;
std::mutex g_installation;

// Holds the observer for one change, or nothing (and no lock) when none is installed.
class Watch {
public:
  Watch() {
    if (g_observer.load(std::memory_order_acquire) == nullptr) return;
    lock_ = std::unique_lock(g_observing);
    observer_ = g_observer.load(std::memory_order_acquire);
  }
  explicit operator bool() const { return observer_ != nullptr; }
  // True when the observer admits the change; else false with its error as the last error.
  bool Admit(const FileOperation& operation) const {
    if (!observer_) return true;
    const unsigned error = observer_->Admit(operation);
    if (error == 0) return true;
    SetLastOsError(error);
    return false;
  }
  void Done(const FileOperation& operation) const {
    if (observer_) observer_->Done(operation);
  }
  bool AdmitRead(const FileOperation& operation) const {
    if (!observer_) return true;
    const unsigned error = observer_->AdmitRead(operation);
    if (error == 0) return true;
    SetLastOsError(error);
    return false;
  }

private:
  std::unique_lock<std::recursive_mutex> lock_;
  FileOperationObserver* observer_ = nullptr;
};

std::mutex g_mutex;
// Never destroyed: objects destroyed as the process ends (sessions still open, which close
// their files and give back their locks) may be made before the first file is opened, and
// would then find the table of open files gone and every handle unknown.
std::unordered_map<FileHandle, OpenFile>& Files() {
  static auto* const files = new std::unordered_map<FileHandle, OpenFile>;
  return *files;
}

bool Fail(unsigned code) {
  SetLastOsError(code);
  return false;
}

bool FailErrno() {
  SetLastOsErrorFromErrno();
  return false;
}

bool SetLock(int fd, short type, uint64_t start, uint64_t length) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(start);
  fl.l_len = static_cast<off_t>(length);
  while (fcntl(fd, F_OFD_SETLK, &fl) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// True when another open file description holds a lock on part of the range.
bool HeldByOthers(int fd, uint64_t start, uint64_t length) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(start);
  fl.l_len = static_cast<off_t>(length);
  if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
  return fl.l_type != F_UNLCK;
}

// True when another open file description holds a lock on part of one of the ranges.
bool LockedForAccess(int fd, const std::vector<std::pair<uint64_t, uint64_t>>& ranges) {
  for (const auto& [start, length] : ranges)
    if (HeldByOthers(fd, start, length)) return true;
  return false;
}

bool TakeShareByte(int fd, ShareByte b) { return SetLock(fd, F_RDLCK, kLockableLimit + b, 1); }
bool ShareByteHeld(int fd, ShareByte b) { return HeldByOthers(fd, kLockableLimit + b, 1); }

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// True when `path` still names the open file whose status `byFd` was read through its
// descriptor (it was not deleted or replaced; device and inode stay the file's while open).
bool StillNamed(const struct stat& byFd, const std::string& path) {
  struct stat byPath;
  return stat(path.c_str(), &byPath) == 0 && SameFile(byFd, byPath);
}

// The same for the file open as `fd`.
bool StillNamed(int fd, const std::string& path) {
  struct stat byFd;
  return fstat(fd, &byFd) == 0 && StillNamed(byFd, path);
}

class Descriptor {
public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

private:
  int fd_;
};

enum class ShareResult { kAdmitted, kRefused, kRaced };

// Whether every run of adjacent share bytes among `bytes` (bit b: byte kLockableLimit + b)
// passes `test`, one call per run: the system keeps a lock on a range and locks on its bytes
// alike, so others see the same either way.
template <class Test>
bool EachRun(unsigned bytes, Test test) {
  for (unsigned b = 0; b <= kDeleting;) {
    if ((bytes >> b & 1) == 0) {
      ++b;
      continue;
    }
    unsigned n = 1;
    while (b + n <= kDeleting && (bytes >> (b + n) & 1) != 0) ++n;
    if (!test(kLockableLimit + b, n)) return false;
    b += n;
  }
  return true;
}

constexpr unsigned Bit(ShareByte b) { return 1u << b; }

// Takes the share bytes of a new handle and checks them against the other handles.
ShareResult ApplyShareModes(int fd, uint32_t access, uint32_t share) {
  const bool reads = (access & GENERIC_READ) != 0, writes = (access & GENERIC_WRITE) != 0;
  const bool denyRead = (share & FILE_SHARE_READ) == 0, denyWrite = (share & FILE_SHARE_WRITE) == 0;
  const bool denyDelete = (share & FILE_SHARE_DELETE) == 0;
  // What this handle does and refuses, and the bytes of others that refuse it or that it
  // refuses.
  const unsigned mine = (reads ? Bit(kAccessRead) : 0) | (writes ? Bit(kAccessWrite) : 0) |
                        (denyRead ? Bit(kDenyRead) : 0) | (denyWrite ? Bit(kDenyWrite) : 0) |
                        (denyDelete ? Bit(kDenyDelete) : 0);
  const unsigned conflicts = (reads ? Bit(kDenyRead) : 0) | (writes ? Bit(kDenyWrite) : 0) |
                             (denyRead ? Bit(kAccessRead) : 0) | (denyWrite ? Bit(kAccessWrite) : 0);
  if (!EachRun(mine, [fd](uint64_t start, uint64_t length) { return SetLock(fd, F_RDLCK, start, length); }))
    return ShareResult::kRefused;
  if (denyDelete && ShareByteHeld(fd, kDeleting)) return ShareResult::kRaced;
  if (!EachRun(conflicts, [fd](uint64_t start, uint64_t length) { return !HeldByOthers(fd, start, length); }))
    return ShareResult::kRefused;
  return ShareResult::kAdmitted;
}

FileHandle Register(int fd, uint32_t access, bool fdWritable, const std::string& path, const struct stat& st) {
  std::lock_guard lock(g_mutex);
  OpenFile& f = Files()[fd];
  f = OpenFile{fd, (access & GENERIC_READ) != 0, (access & GENERIC_WRITE) != 0, fdWritable, {}, {}, path,
               uint64_t(st.st_ino), uint64_t(st.st_dev), int64_t(st.st_size)};
  return fd;
}

// Adds [offset, offset + length) to the ranges of the file's locking the handle takes part in.
void NoteLockRange(OpenFile& f, uint64_t offset, uint64_t length) {
  uint64_t begin = offset, end = offset + length;
  auto& ranges = f.lockRanges;
  // The ranges it touches or adjoins merge with it.
  auto first = std::lower_bound(ranges.begin(), ranges.end(), begin,
                                [](const auto& range, uint64_t at) { return range.second < at; });
  if (first != ranges.end() && first->first <= begin && end <= first->second) return;  // known already
  auto last = first;
  while (last != ranges.end() && last->first <= end) {
    begin = std::min(begin, last->first);
    end = std::max(end, last->second);
    ++last;
  }
  ranges.insert(ranges.erase(first, last), {begin, end});
}

// The parts of [position, position + size) whose locks by others a read or write must test:
// the bytes of the handle's lock ranges that it does not hold itself. A byte the handle holds
// under an exclusive lock (its descriptor is writable) cannot be locked by anyone else.
std::vector<std::pair<uint64_t, uint64_t>> BytesToTest(const OpenFile& f, uint64_t position, uint64_t size) {
  std::vector<std::pair<uint64_t, uint64_t>> parts;
  const uint64_t end = position + size;
  for (const auto& [rangeBegin, rangeEnd] : f.lockRanges) {
    if (rangeBegin >= end) break;
    uint64_t at = std::max(position, rangeBegin);
    const uint64_t partEnd = std::min(end, rangeEnd);
    while (at < partEnd) {
      // The held lock that covers `at`, else the nearest that starts after it.
      uint64_t next = partEnd;
      bool held = false;
      if (f.fdWritable)
        for (const auto& [start, length] : f.locks) {
          if (start <= at && at < start + length) {
            held = true;
            next = std::min(partEnd, start + length);
            break;
          }
          if (start > at) next = std::min(next, start);
        }
      if (!held) parts.emplace_back(at, next - at);
      at = next;
    }
  }
  return parts;
}

// Runs `op` on the open file of `handle` under the table's lock; false (6) when the handle
// is not open.
template <class Op>
bool WithFile(FileHandle handle, Op&& op) {
  std::lock_guard lock(g_mutex);
  auto it = Files().find(handle);
  if (it == Files().end()) return Fail(ERROR_INVALID_HANDLE);
  return op(it->second);
}

// The observer's view of a change to the file open as `handle` (its path and inode).
bool Describe(FileHandle handle, FileOperation& operation, std::string& path) {
  return WithFile(handle, [&](OpenFile& f) {
    path = f.path;
    operation.path = path;
    operation.file = f.inode;
    return true;
  });
}

bool Readonly(const struct stat& st) { return S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0; }

// Guards a delete or rename of a regular file against handles that deny deletion: holds the
// "deleting" byte of the file while the name is removed.
class DeletionGuard {
public:
  DeletionGuard() = default;
  ~DeletionGuard() {
    if (fd_ >= 0) close(fd_);
  }
  DeletionGuard(const DeletionGuard&) = delete;
  DeletionGuard& operator=(const DeletionGuard&) = delete;

  // kAdmitted: the caller may remove the name now; kRefused: last error is set.
  ShareResult Acquire(const std::string& path) {
    fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd_ < 0) {
      // A file this process may not read cannot be checked; the removal goes ahead.
      if (errno == EACCES) return ShareResult::kAdmitted;
      SetLastOsErrorFromErrno();
      return ShareResult::kRefused;
    }
    if (!TakeShareByte(fd_, kDeleting)) {
      SetLastOsErrorFromErrno();
      return ShareResult::kRefused;
    }
    if (ShareByteHeld(fd_, kDenyDelete)) {
      SetLastOsError(ERROR_SHARING_VIOLATION);
      return ShareResult::kRefused;
    }
    return StillNamed(fd_, path) ? ShareResult::kAdmitted : ShareResult::kRaced;
  }

private:
  int fd_ = -1;
};

// Calls `attempt` until it no longer reports a race with a deletion, sleeping a
// millisecond between attempts.
template <class Attempt>
auto RetryRaces(Attempt&& attempt) {
  for (int i = 1;; ++i) {
    auto [result, raced] = attempt();
    if (!raced) return result;
    if (i == kRaceAttempts) {
      SetLastOsError(ERROR_SHARING_VIOLATION);
      return result;
    }
    CurrentTimeSource().Sleep(1);
  }
}

// The path as written, as ResolvePath answers it for NameLookup::kAsWritten: `exists` as the
// name is (`missing`: a look a moment ago found nothing).
ResolvedPath AsWritten(std::string_view path, bool missing) {
  ResolvedPath r;
  if (path.empty()) {
    r.error = ERROR_PATH_NOT_FOUND;
    return r;
  }
  r.path.assign(path);
  struct stat st;
  r.exists = !missing && lstat(r.path.c_str(), &st) == 0;
  return r;
}

std::pair<FileHandle, bool> OpenOnce(std::string_view path, uint32_t access, uint32_t share,
                                     CreationDisposition disposition, NameLookup lookup) {
  const std::pair<FileHandle, bool> failed{INVALID_HANDLE_VALUE, false};
  const bool truncate = disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING;
  bool fdWritable = true;
  auto openDescriptor = [&](const std::string& name, int flags) {
    fdWritable = true;
    int fd = open(name.c_str(), flags | O_RDWR, 0666);
    if (fd < 0 && (errno == EACCES || errno == EROFS) && !(access & GENERIC_WRITE) && !truncate) {
      fdWritable = false;
      fd = open(name.c_str(), flags | O_RDONLY, 0666);
    }
    return fd;
  };
  // An existing file opened under its name as written needs no resolving: that is the name
  // ResolvePath would keep. Any failure takes the way through the resolved name, which need
  // not look at the name as written again when it was missing.
  ResolvedPath r;
  int fd = -1;
  bool missingAsWritten = false;
  if ((disposition == OPEN_EXISTING || disposition == OPEN_ALWAYS) && !path.empty()) {
    r.path.assign(path);
    fd = openDescriptor(r.path, O_CLOEXEC | O_NOCTTY);
    r.exists = fd >= 0;
    missingAsWritten = fd < 0 && errno == ENOENT;
  }
  const Watch watch;
  bool creates = false;
  if (fd < 0) {
    r = lookup == NameLookup::kAnyCase ? ResolvePath(path, missingAsWritten) : AsWritten(path, missingAsWritten);
    if (r.error) return Fail(r.error), failed;
    int flags = O_CLOEXEC | O_NOCTTY;
    switch (disposition) {
      case CREATE_NEW:
        if (r.exists) return Fail(ERROR_FILE_EXISTS), failed;
        flags |= O_CREAT | O_EXCL;
        break;
      case CREATE_ALWAYS: flags |= O_CREAT; break;
      case OPEN_ALWAYS:
        // A name found missing as written is made only if it still is: a file another
        // opener made meanwhile is opened by the next attempt, not taken for a new one.
        flags |= O_CREAT | (lookup == NameLookup::kAsWritten && !r.exists ? O_EXCL : 0);
        break;
      case OPEN_EXISTING:
      case TRUNCATE_EXISTING:
        if (!r.exists) return Fail(ERROR_FILE_NOT_FOUND), failed;
        break;
    }
    creates = !r.exists && (flags & O_CREAT);
    if (creates && !watch.Admit({FileOperationKind::kCreate, r.path})) return failed;
    fd = openDescriptor(r.path, flags);
    if (fd < 0) {
      if (errno == EEXIST && disposition == OPEN_ALWAYS) return {INVALID_HANDLE_VALUE, true};
      if (errno == EEXIST) return Fail(ERROR_FILE_EXISTS), failed;
      if (errno == EISDIR) return Fail(ERROR_ACCESS_DENIED), failed;
      return FailErrno(), failed;
    }
  }
  Descriptor guard(fd);
  struct stat st;
  if (fstat(fd, &st) != 0) return FailErrno(), failed;
  if (S_ISDIR(st.st_mode)) return Fail(ERROR_ACCESS_DENIED), failed;
  // A read-only file is refused to writers whoever the process is (the owner's write bit
  // decides, as on the original platform, even where the system would let the open write).
  // Checked on the file opened, before its share bytes are taken or anything is changed.
  if (!creates && Readonly(st) && ((access & GENERIC_WRITE) || truncate)) return Fail(ERROR_ACCESS_DENIED), failed;
  switch (ApplyShareModes(fd, access, share)) {
    case ShareResult::kRefused: return Fail(ERROR_SHARING_VIOLATION), failed;
    case ShareResult::kRaced: return {INVALID_HANDLE_VALUE, true};
    case ShareResult::kAdmitted: break;
  }
  // The look at the name reads the file's size too: the one it has once the open is admitted.
  struct stat byPath;
  if (stat(r.path.c_str(), &byPath) != 0 || !SameFile(st, byPath)) return {INVALID_HANDLE_VALUE, true};
  st.st_size = byPath.st_size;
  const bool empties = truncate && st.st_size != 0;
  if (empties && !watch.Admit({FileOperationKind::kSetEnd, r.path, {}, uint64_t(st.st_ino)})) return failed;
  if (empties && ftruncate(fd, 0) != 0) return FailErrno(), failed;
  if (empties) st.st_size = 0;
  if (creates) watch.Done({FileOperationKind::kCreate, r.path, {}, uint64_t(st.st_ino)});
  if (empties) watch.Done({FileOperationKind::kSetEnd, r.path, {}, uint64_t(st.st_ino)});
  const bool existed = r.exists && disposition != CREATE_NEW;
  SetLastOsError((disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS) && existed
                     ? ERROR_ALREADY_EXISTS
                     : ERROR_SUCCESS);
  return {Register(guard.release(), access, fdWritable, r.path, st), false};
}

}  // namespace

FileHandle CreateFile(std::string_view path, uint32_t access, uint32_t share,
                      CreationDisposition disposition, NameLookup lookup) {
  if ((access & ~(GENERIC_READ | GENERIC_WRITE)) != 0 ||
      (share & ~(FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE)) != 0 ||
      disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING) {
    SetLastOsError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  return RetryRaces([&] { return OpenOnce(path, access, share, disposition, lookup); });
}

bool GetOpenedPath(FileHandle handle, std::string& path) {
  return WithFile(handle, [&](OpenFile& f) {
    path = f.path;
    return true;
  });
}

bool CloseHandle(FileHandle handle) {
  int fd;
  {
    std::lock_guard lock(g_mutex);
    auto it = Files().find(handle);
    if (it == Files().end()) return Fail(ERROR_INVALID_HANDLE);
    fd = it->second.fd;
    Files().erase(it);
  }
  return close(fd) == 0 || FailErrno();
}

namespace {

// The descriptor of `handle` for a read (forWrite: a write) of `size` bytes at `position`, once
// the handle's access, the position and the locks of others on the handle's lock bytes in
// the range allow it; -1, with the error set, where they do not.
int AccessibleFd(FileHandle handle, bool forWrite, int64_t position, size_t size) {
  int fd = -1;
  std::vector<std::pair<uint64_t, uint64_t>> test;
  if (!WithFile(handle, [&](OpenFile& f) {
        if (!(forWrite ? f.canWrite : f.canRead)) return Fail(ERROR_ACCESS_DENIED);
        if (position < 0) return Fail(ERROR_NEGATIVE_SEEK);
        fd = f.fd;
        test = BytesToTest(f, uint64_t(position), size);
        return true;
      }))
    return -1;
  if (LockedForAccess(fd, test)) return Fail(ERROR_LOCK_VIOLATION), -1;
  return fd;
}

// Pieces of memory read or written by one system call at a time (preadv, pwritev): up to
// kMaxPieces a call; a call may move fewer bytes than asked, so the next one starts where the
// last stopped, within a piece if need be.
template <class Byte>
class IoPieces {
public:
  static constexpr int kMaxPieces = 64;
  explicit IoPieces(std::span<const std::span<Byte>> pieces) : pieces_(pieces) {}
  // The vectors of the pieces not moved yet; their count.
  int Vectors(iovec (&vectors)[kMaxPieces]) const {
    int count = 0;
    for (size_t p = next_; p < pieces_.size() && count < kMaxPieces; ++p) {
      const size_t from = p == next_ ? skip_ : 0;
      if (pieces_[p].size() > from)
        vectors[count++] = {const_cast<uint8_t*>(pieces_[p].data() + from), pieces_[p].size() - from};
    }
    return count;
  }
  // `moved` bytes more were read or written.
  void Advance(size_t moved) {
    while (moved > 0) {
      const size_t rest = pieces_[next_].size() - skip_;
      if (moved < rest) {
        skip_ += moved;
        return;
      }
      moved -= rest;
      ++next_;
      skip_ = 0;
    }
  }

private:
  std::span<const std::span<Byte>> pieces_;
  size_t next_ = 0, skip_ = 0;  // pieces_[next_], less its first skip_ bytes, is the next to move
};

}  // namespace

int64_t ReadFileAt(FileHandle handle, int64_t position, std::span<uint8_t> buffer) {
  const int fd = AccessibleFd(handle, false, position, buffer.size());
  if (fd < 0) return -1;
  {
    const Watch watch;
    FileOperation read{FileOperationKind::kRead};
    std::string path;
    if (watch) {
      Describe(handle, read, path);
      read.position = position;
      read.size = int64_t(buffer.size());
      if (!watch.AdmitRead(read)) return -1;
    }
  }
  size_t done = 0;
  while (done < buffer.size()) {
    const ssize_t n = pread(fd, buffer.data() + done, buffer.size() - done, position + done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return FailErrno(), -1;
    }
    if (n == 0) break;
    done += n;
  }
  SetLastOsError(ERROR_SUCCESS);
  return static_cast<int64_t>(done);
}

int64_t WriteFileAt(FileHandle handle, int64_t position, std::span<const uint8_t> data) {
  const int fd = AccessibleFd(handle, true, position, data.size());
  if (fd < 0) return -1;
  const Watch watch;
  FileOperation change{FileOperationKind::kWrite};
  std::string path;
  if (watch) {
    Describe(handle, change, path);
    change.position = position;
    change.data = data;
    if (!watch.Admit(change)) return -1;
  }
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = pwrite(fd, data.data() + done, data.size() - done, position + done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return FailErrno(), -1;
    }
    done += n;
  }
  watch.Done(change);
  SetLastOsError(ERROR_SUCCESS);
  return static_cast<int64_t>(done);
}

int64_t ReadFileAtScattered(FileHandle handle, int64_t position, std::span<const std::span<uint8_t>> pieces) {
  size_t total = 0;
  for (const std::span<uint8_t> piece : pieces) total += piece.size();
  const int fd = AccessibleFd(handle, false, position, total);
  if (fd < 0) return -1;
  {
    const Watch watch;
    FileOperation read{FileOperationKind::kRead};
    std::string path;
    if (watch) {
      Describe(handle, read, path);
      read.position = position;
      read.size = int64_t(total);
      if (!watch.AdmitRead(read)) return -1;
    }
  }
  // Until every piece is filled or the file ends.
  IoPieces<uint8_t> unread(pieces);
  iovec vectors[IoPieces<uint8_t>::kMaxPieces];
  size_t done = 0;
  while (done < total) {
    const ssize_t n = preadv(fd, vectors, unread.Vectors(vectors), position + int64_t(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return FailErrno(), -1;
    }
    if (n == 0) break;
    done += size_t(n);
    unread.Advance(size_t(n));
  }
  SetLastOsError(ERROR_SUCCESS);
  return static_cast<int64_t>(done);
}

int64_t WriteFileAtGathered(FileHandle handle, int64_t position, std::span<const std::span<const uint8_t>> pieces) {
  size_t total = 0;
  for (const std::span<const uint8_t> piece : pieces) total += piece.size();
  const int fd = AccessibleFd(handle, true, position, total);
  if (fd < 0) return -1;
  const Watch watch;
  FileOperation change{FileOperationKind::kWrite};
  std::string path;
  std::vector<uint8_t> joined;  // an observer is told of one write of the joined bytes
  if (watch) {
    Describe(handle, change, path);
    joined.reserve(total);
    for (const std::span<const uint8_t> piece : pieces) joined.insert(joined.end(), piece.begin(), piece.end());
    change.position = position;
    change.data = joined;
    if (!watch.Admit(change)) return -1;
  }
  // Tiles of 8 KB: half a megabyte a call.
  IoPieces<const uint8_t> unwritten(pieces);
  iovec vectors[IoPieces<const uint8_t>::kMaxPieces];
  size_t done = 0;
  while (done < total) {
    const ssize_t n = pwritev(fd, vectors, unwritten.Vectors(vectors), position + int64_t(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return FailErrno(), -1;
    }
    done += size_t(n);
    unwritten.Advance(size_t(n));
  }
  watch.Done(change);
  SetLastOsError(ERROR_SUCCESS);
  return static_cast<int64_t>(done);
}

int64_t GetFileSizeAtOpen(FileHandle handle) {
  int64_t size = -1;
  WithFile(handle, [&](OpenFile& f) {
    size = f.sizeAtOpen;
    return true;
  });
  return size;
}

int64_t GetFileSize(FileHandle handle) {
  int64_t size = -1;
  WithFile(handle, [&](OpenFile& f) {
    struct stat st;
    if (fstat(f.fd, &st) != 0) return FailErrno();
    size = st.st_size;
    return true;
  });
  return size;
}

// Runs `change` on the file open as `handle`, admitted by and reported to the observer.
template <class Change>
bool ObservedChange(FileHandle handle, FileOperation operation, Change&& change) {
  const Watch watch;
  std::string path;
  if (watch && Describe(handle, operation, path) && !watch.Admit(operation)) return false;
  if (!WithFile(handle, change)) return false;
  watch.Done(operation);
  return true;
}

bool SetEndOfFile(FileHandle handle, int64_t size) {
  FileOperation operation{FileOperationKind::kSetEnd};
  operation.size = size;
  return ObservedChange(handle, operation, [&](OpenFile& f) {
    if (!f.canWrite) return Fail(ERROR_ACCESS_DENIED);
    if (size < 0) return Fail(ERROR_NEGATIVE_SEEK);
    return ftruncate(f.fd, size) == 0 || FailErrno();
  });
}

bool FlushFileBuffers(FileHandle handle) {
  return ObservedChange(handle, {FileOperationKind::kSync}, [&](OpenFile& f) {
    while (fdatasync(f.fd) != 0)
      if (errno != EINTR) return FailErrno();
    return true;
  });
}

bool FlushDirectory(std::string_view path) {
  const ResolvedPath r = ResolvePath(path);
  if (r.error) return Fail(r.error);
  if (!r.exists) return Fail(ERROR_PATH_NOT_FOUND);
  const Watch watch;
  const FileOperation operation{FileOperationKind::kSyncFolder, r.path};
  if (!watch.Admit(operation)) return false;
  const int fd = open(r.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return FailErrno();
  int result;
  while ((result = fsync(fd)) != 0 && errno == EINTR) {
  }
  const int error = errno;
  close(fd);
  if (result != 0) return Fail(OsErrorFromErrno(error));
  watch.Done(operation);
  return true;
}

bool LockFile(FileHandle handle, uint64_t offset, uint64_t length) {
  return WithFile(handle, [&](OpenFile& f) {
    if (length == 0 || offset >= kLockableLimit || length > kLockableLimit - offset)
      return Fail(ERROR_INVALID_PARAMETER);
    NoteLockRange(f, offset, length);
    for (const auto& [start, len] : f.locks)
      if (offset < start + len && start < offset + length) return Fail(ERROR_LOCK_VIOLATION);
    if (!SetLock(f.fd, f.fdWritable ? F_WRLCK : F_RDLCK, offset, length))
      return Fail(errno == EAGAIN || errno == EACCES ? ERROR_LOCK_VIOLATION : OsErrorFromErrno(errno));
    f.locks.emplace_back(offset, length);
    return true;
  });
}

bool UnlockFile(FileHandle handle, uint64_t offset, uint64_t length) {
  return WithFile(handle, [&](OpenFile& f) {
    for (auto it = f.locks.begin(); it != f.locks.end(); ++it) {
      if (it->first != offset || it->second != length) continue;
      if (!SetLock(f.fd, F_UNLCK, offset, length)) return FailErrno();
      f.locks.erase(it);
      return true;
    }
    return Fail(ERROR_NOT_LOCKED);
  });
}

bool LockedByOthers(FileHandle handle, uint64_t offset, uint64_t length) {
  int fd = -1;
  if (!WithFile(handle, [&](OpenFile& f) {
        fd = f.fd;
        if (length > 0 && offset < kLockableLimit && length <= kLockableLimit - offset) NoteLockRange(f, offset, length);
        return true;
      }))
    return false;
  SetLastOsError(ERROR_SUCCESS);
  return length > 0 && HeldByOthers(fd, offset, length);
}

bool IsSameFile(FileHandle handle, std::string_view path, int64_t* size) {
  // The open file's device and inode, noted at its opening, stay its own while it is open.
  struct stat byFd {};
  if (!WithFile(handle, [&](OpenFile& f) {
        byFd.st_dev = dev_t(f.device);
        byFd.st_ino = ino_t(f.inode);
        return true;
      }))
    return false;
  // A name that exists as written is the one ResolvePath would keep: compared without it.
  struct stat byPath;
  const std::string exact(path);
  const bool asWritten = !exact.empty() && stat(exact.c_str(), &byPath) == 0;
  const ResolvedPath r = asWritten ? ResolvedPath{exact, true} : ResolvePath(path);
  if (r.error) return Fail(r.error);
  if (!r.exists) return Fail(ERROR_FILE_NOT_FOUND);
  if (!asWritten && stat(r.path.c_str(), &byPath) != 0) return FailErrno();
  if (!SameFile(byFd, byPath)) return Fail(ERROR_SUCCESS);
  if (size) *size = int64_t(byPath.st_size);
  SetLastOsError(ERROR_SUCCESS);
  return true;
}

bool DeleteFile(std::string_view path) {
  return RetryRaces([&]() -> std::pair<bool, bool> {
    const ResolvedPath r = ResolvePath(path);
    if (r.error) return {Fail(r.error), false};
    struct stat st;
    if (!r.exists || lstat(r.path.c_str(), &st) != 0) return {Fail(ERROR_FILE_NOT_FOUND), false};
    if (S_ISDIR(st.st_mode) || Readonly(st)) return {Fail(ERROR_ACCESS_DENIED), false};
    DeletionGuard guard;
    if (S_ISREG(st.st_mode)) {
      const ShareResult s = guard.Acquire(r.path);
      if (s == ShareResult::kRefused) return {false, false};
      if (s == ShareResult::kRaced) return {false, true};
    }
    const Watch watch;
    const FileOperation operation{FileOperationKind::kDelete, r.path, {}, uint64_t(st.st_ino)};
    if (!watch.Admit(operation)) return {false, false};
    if (unlink(r.path.c_str()) != 0) return {FailErrno(), false};
    watch.Done(operation);
    return {true, false};
  });
}

bool MoveFile(std::string_view from, std::string_view to) {
  return RetryRaces([&]() -> std::pair<bool, bool> {
    const ResolvedPath src = ResolvePath(from);
    if (src.error) return {Fail(src.error), false};
    struct stat srcStat;
    if (!src.exists || lstat(src.path.c_str(), &srcStat) != 0)
      return {Fail(ERROR_FILE_NOT_FOUND), false};
    const ResolvedPath dst = ResolvePath(to);
    if (dst.error) return {Fail(dst.error), false};
    std::string folder, name, ignored;
    SplitPath(dst.path, folder, ignored);
    SplitPath(to, ignored, name);  // the new name as given, in the resolved folder
    const std::string target = (folder == "/" ? "/" : folder + "/") + name;
    if (dst.exists) {
      struct stat dstStat;
      // Only a change of letter case may keep the name of an existing entry.
      if (lstat(dst.path.c_str(), &dstStat) != 0 || !SameFile(srcStat, dstStat) || target == src.path)
        return {Fail(ERROR_ALREADY_EXISTS), false};
    }
    DeletionGuard guard;
    if (S_ISREG(srcStat.st_mode)) {
      const ShareResult s = guard.Acquire(src.path);
      if (s == ShareResult::kRefused) return {false, false};
      if (s == ShareResult::kRaced) return {false, true};
    }
    const Watch watch;
    const FileOperation operation{FileOperationKind::kRename, src.path, target, uint64_t(srcStat.st_ino)};
    if (!watch.Admit(operation)) return {false, false};
    if (renameat2(AT_FDCWD, src.path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
      if (errno == EEXIST) return {Fail(ERROR_ALREADY_EXISTS), false};
      if ((errno != EINVAL && errno != ENOSYS) || rename(src.path.c_str(), target.c_str()) != 0)
        return {FailErrno(), false};
    }
    watch.Done(operation);
    return {true, false};
  });
}

bool CreateDirectory(std::string_view path) {
  const ResolvedPath r = ResolvePath(path);
  if (r.error) return Fail(r.error);
  if (r.exists) return Fail(ERROR_ALREADY_EXISTS);
  const Watch watch;
  const FileOperation operation{FileOperationKind::kCreateFolder, r.path};
  if (!watch.Admit(operation)) return false;
  if (mkdir(r.path.c_str(), 0777) != 0)
    return Fail(errno == ENOENT ? ERROR_PATH_NOT_FOUND : OsErrorFromErrno(errno));
  watch.Done(operation);
  return true;
}

bool RemoveDirectory(std::string_view path) {
  const ResolvedPath r = ResolvePath(path);
  if (r.error) return Fail(r.error);
  struct stat st;
  if (!r.exists || lstat(r.path.c_str(), &st) != 0) return Fail(ERROR_FILE_NOT_FOUND);
  if (!S_ISDIR(st.st_mode)) return Fail(ERROR_DIRECTORY);
  const Watch watch;
  const FileOperation operation{FileOperationKind::kRemoveFolder, r.path};
  if (!watch.Admit(operation)) return false;
  if (rmdir(r.path.c_str()) != 0)
    return Fail(errno == ENOTEMPTY || errno == EEXIST ? ERROR_DIR_NOT_EMPTY : OsErrorFromErrno(errno));
  watch.Done(operation);
  return true;
}

uint32_t FileAttributesFromMode(unsigned mode, std::string_view name) {
  uint32_t attributes;
  if (S_ISDIR(mode))
    attributes = FILE_ATTRIBUTE_DIRECTORY;
  else if (S_ISREG(mode))
    attributes = FILE_ATTRIBUTE_ARCHIVE | ((mode & S_IWUSR) ? 0 : FILE_ATTRIBUTE_READONLY);
  else
    attributes = FILE_ATTRIBUTE_SYSTEM;
  if (!name.empty() && name.front() == '.' && name != "." && name != "..")
    attributes |= FILE_ATTRIBUTE_HIDDEN;
  return attributes;
}

uint32_t GetFileAttributesAsWritten(std::string_view path) {
  // The entry itself first: one call for anything but a symbolic link, which is followed.
  struct stat exact;
  const std::string entry(path);
  if (path.empty() || lstat(entry.c_str(), &exact) != 0 || (S_ISLNK(exact.st_mode) && stat(entry.c_str(), &exact) != 0))
    return Fail(ERROR_FILE_NOT_FOUND), INVALID_FILE_ATTRIBUTES;
  // Only the last component matters (a hidden name), taken in place.
  const size_t slash = path.rfind('/');
  return FileAttributesFromMode(exact.st_mode, slash == std::string_view::npos ? path : path.substr(slash + 1));
}

uint32_t GetFileAttributes(std::string_view path) {
  // A name that exists as written needs no resolving: it is the name ResolvePath would keep.
  if (const uint32_t attributes = GetFileAttributesAsWritten(path); attributes != INVALID_FILE_ATTRIBUTES)
    return attributes;
  const ResolvedPath r = ResolvePath(path);
  if (r.error) return Fail(r.error), INVALID_FILE_ATTRIBUTES;
  struct stat st;
  if (!r.exists || (stat(r.path.c_str(), &st) != 0 && lstat(r.path.c_str(), &st) != 0))
    return Fail(ERROR_FILE_NOT_FOUND), INVALID_FILE_ATTRIBUTES;
  std::string folder, name;
  SplitPath(r.path, folder, name);
  return FileAttributesFromMode(st.st_mode, name);
}

bool SetFileAttributes(std::string_view path, uint32_t attributes) {
  const ResolvedPath r = ResolvePath(path);
  if (r.error) return Fail(r.error);
  struct stat st;
  if (!r.exists || stat(r.path.c_str(), &st) != 0) return Fail(ERROR_FILE_NOT_FOUND);
  if (!S_ISREG(st.st_mode)) return true;
  const mode_t mode = (attributes & FILE_ATTRIBUTE_READONLY) ? (st.st_mode & ~mode_t{0222})
                                                             : (st.st_mode | S_IWUSR);
  return chmod(r.path.c_str(), mode & 07777) == 0 || FailErrno();
}

ScopedFileObserver::ScopedFileObserver(FileOperationObserver& observer) : installation_(g_installation) {
  std::lock_guard lock(g_observing);
  g_observer.store(&observer, std::memory_order_release);
}

ScopedFileObserver::~ScopedFileObserver() {
  // Taking the lock waits for a change still at the observer.
  std::lock_guard lock(g_observing);
  g_observer.store(nullptr, std::memory_order_release);
}

std::string GetTempPath() {
  const char* dir = std::getenv("TMPDIR");
  std::string path = dir && *dir ? dir : "/tmp";
  if (path.back() != '/') path += '/';
  return path;
}

}  // namespace os
