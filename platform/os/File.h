#pragma once
// Files of the operating system with the semantics of the platform the engine was written
// for: open modes with access and share modes, positioned reads and writes, size and end of
// file, exclusive byte-range locks per open handle, delete, rename, folders, attributes and
// the temporary folder.
//
// Paths are UTF-8 with "/" as the delimiter. An existing file is found by its exact name,
// else by the one entry of its folder that matches it case-insensitively (every folder on
// the way is resolved the same way); a new file takes the name as given.
//
// Every function reports failure by its result (false, -1, INVALID_HANDLE_VALUE or
// INVALID_FILE_ATTRIBUTES) and leaves the reason in the calling thread's last error, in the
// original platform's numbering (platform/os/OsError.h): 2 file not found, 3 path not found,
// 5 access denied, 6 invalid handle, 32 sharing violation, 33 lock violation, 80 file exists,
// 112 disk full, 145 directory not empty, 158 not locked, 183 already exists.
//
// Locks. Byte-range locks are open-file-description locks: exclusive, non-blocking, held
// per open handle (two handles of one process conflict), released on close or process exit.
// As on the original platform a region another handle has locked cannot be read or written
// through a handle that takes part in the locking of that region (error 33), and a handle
// cannot lock a region that overlaps one it already holds; an unlock names exactly a range
// that was locked. A handle takes part in the locking of the bytes it has locked, asked to
// lock or looked at (LockedByOthers) since it was opened: the handles of a file follow one
// locking protocol, so these are the bytes the others lock too. Before a read or write it
// tests for the locks of others on those of its bytes only (a system call each time such
// bytes are reached), and not on the bytes it holds itself under an exclusive lock, which
// nobody else can lock. The files the engine locks keep their lock bytes apart from their
// content (the single-file database's lock area, a journal's bytes far beyond its end, a
// lock file's guard and vital signs, which only their holder reads and writes), so their
// reads and writes make no test; the files it reads and writes most (tables, indexes, memo
// and blob files) are locked by no handle at all.
//
// Share modes are emulated with the same kind of locks on bytes from kLockableLimit up, so
// they hold between handles and between processes:
//   kLockableLimit + 0  held (shared) by every handle with read access
//                  + 1  ... with write access
//                  + 2  ... that does not share reading
//                  + 3  ... that does not share writing
//                  + 4  ... that does not share deletion
//                  + 5  held briefly by a delete or rename of the file
// An opener takes its bytes first and then looks for conflicting bytes of other handles, so
// two openers racing with conflicting modes may both be refused, but never both admitted.
// Deleting or renaming a file that another handle holds without delete sharing is refused
// with error 32; an opener that raced with a deletion opens again by name.
//
// Files the process may not write (no write permission) are opened read-only underneath;
// their byte-range locks are then shared locks of the operating system.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

namespace os {

using FileHandle = int;
inline constexpr FileHandle INVALID_HANDLE_VALUE = -1;

// Access rights of an open handle.
inline constexpr uint32_t GENERIC_READ = 0x80000000u;
inline constexpr uint32_t GENERIC_WRITE = 0x40000000u;

// What other handles may do while this one is open.
inline constexpr uint32_t FILE_SHARE_READ = 1;
inline constexpr uint32_t FILE_SHARE_WRITE = 2;
inline constexpr uint32_t FILE_SHARE_DELETE = 4;

enum CreationDisposition : uint32_t {
  CREATE_NEW = 1,         // fails with 80 when the file exists
  CREATE_ALWAYS = 2,      // creates, or empties an existing file (last error 183 then)
  OPEN_EXISTING = 3,      // fails with 2 when the file is missing
  OPEN_ALWAYS = 4,        // opens, or creates a missing file (last error 183 when it existed)
  TRUNCATE_EXISTING = 5,  // opens and empties an existing file
};

// File attributes as the original platform reports them: a folder has the directory bit,
// a regular file the archive bit and the read-only bit when the owner may not write it; a
// name starting with "." is hidden; anything else (devices, sockets, pipes) is a system file.
inline constexpr uint32_t FILE_ATTRIBUTE_READONLY = 0x01;
inline constexpr uint32_t FILE_ATTRIBUTE_HIDDEN = 0x02;
inline constexpr uint32_t FILE_ATTRIBUTE_SYSTEM = 0x04;
inline constexpr uint32_t FILE_ATTRIBUTE_VOLUME = 0x08;
inline constexpr uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr uint32_t FILE_ATTRIBUTE_ARCHIVE = 0x20;
inline constexpr uint32_t INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;

// Byte-range locks must end at or below this offset; the bytes above serve the share modes.
inline constexpr uint64_t kLockableLimit = uint64_t{1} << 40;

// How CreateFile finds the file a path names.
enum class NameLookup {
  // An existing file by its exact name, else by the one entry of its folder that matches it
  // case-insensitively (a folder listing); every folder on the way the same way.
  kAnyCase,
  // The path exactly as written, without listing any folder: for a file whose users all
  // spell its name alike, where another letter case names another file.
  kAsWritten,
};

// Opens or creates a file. `access` is a combination of GENERIC_READ and GENERIC_WRITE,
// `share` of the FILE_SHARE_ bits. Opening a folder fails with 5, opening a read-only file
// for writing with 5, a conflict with the share modes of other handles with 32.
FileHandle CreateFile(std::string_view path, uint32_t access, uint32_t share,
                      CreationDisposition disposition, NameLookup lookup = NameLookup::kAnyCase);

// The path the file open as `handle` was found or made under, each folder and the name
// spelled as on disk; false (6) for a handle that is not open.
bool GetOpenedPath(FileHandle handle, std::string& path);

// Closes the handle and releases its locks; false (6) for a handle that is not open.
bool CloseHandle(FileHandle handle);

// Reads up to buffer.size() bytes at `position`: the count read (less at the end of the
// file), or -1. Fails with 33 when another handle has locked part of the range (of the bytes
// whose locking this handle takes part in) and with 5 when the handle has no read access.
int64_t ReadFileAt(FileHandle handle, int64_t position, std::span<uint8_t> buffer);

// Reads the bytes from `position` into `pieces`, one after the other, as ReadFileAt reads
// them into one buffer (one read for an observer), in one call of the system for many: the
// count read (less at the end of the file, the pieces after it untouched), or -1.
int64_t ReadFileAtScattered(FileHandle handle, int64_t position, std::span<const std::span<uint8_t>> pieces);

// Writes all of `data` at `position`: data.size(), or -1 (112 when the disk is full).
// Fails with 33 when another handle has locked part of the range (of the bytes whose locking
// this handle takes part in) and with 5 when the handle has no write access.
int64_t WriteFileAt(FileHandle handle, int64_t position, std::span<const uint8_t> data);

// Writes `pieces` one after the other from `position`, as WriteFileAt writes them joined (one
// change for an observer), in one call of the system for many: the sum of their sizes, or -1.
// A failure may leave a part of them written.
int64_t WriteFileAtGathered(FileHandle handle, int64_t position, std::span<const std::span<const uint8_t>> pieces);

// The file's size, or -1.
int64_t GetFileSize(FileHandle handle);

// The size the file had when CreateFile opened it as `handle` (read by the open's own last
// look at the file, after its share modes were settled; 0 for a file it made or emptied), or
// -1 (6) for a handle that is not open. Not the size now: for a caller that asks right after
// the open, under its own locking of the file's content, without a status call of its own.
int64_t GetFileSizeAtOpen(FileHandle handle);

// Cuts or extends the file to `size` bytes (the handle needs write access).
bool SetEndOfFile(FileHandle handle, int64_t size);

// Makes what was written through the handle, and the file's size, durable: it returns once
// the disk holds them (112 when the disk is full, 5 for a failed write-back). A write that
// returned success is lost by a power cut until a sync of its file succeeds.
bool FlushFileBuffers(FileHandle handle);

// Makes the creations, deletions and renames of names in a folder durable: a new file's name
// is lost by a power cut, and a deleted one may come back, until its folder is synced.
bool FlushDirectory(std::string_view path);

// Locks `length` bytes at `offset` for this handle alone, without waiting: false with 33
// when another handle (or this one) holds part of the range, with 87 for an empty range or
// one that reaches above kLockableLimit.
bool LockFile(FileHandle handle, uint64_t offset, uint64_t length);

// Releases a range locked by this handle with exactly these bounds (else false with 158).
bool UnlockFile(FileHandle handle, uint64_t offset, uint64_t length);

// True when another handle holds a lock on part of the range: a look that takes no lock, in
// one system call (false, with 6, for a handle that is not open). The handle takes part in
// the locking of the range from then on.
bool LockedByOthers(FileHandle handle, uint64_t offset, uint64_t length);

// True when `path` still names the file open as `handle`: false when the name was removed
// or now names another file (last error 2 for a missing name, 0 for another file), or when
// the handle is not open (6). The check an opener makes after taking its locks, because a
// deleter that checked before the locks were taken may still remove the name afterwards.
// Where the name still names the file, `size` (when given) receives the file's size as that
// look at the name read it: an opener that guards the file's content with its own lock asks
// for the size in the same system call.
bool IsSameFile(FileHandle handle, std::string_view path, int64_t* size = nullptr);

// Deletes a file. Refused with 5 for a folder or a read-only file and with 32 while another
// handle holds the file open without FILE_SHARE_DELETE.
bool DeleteFile(std::string_view path);

// Renames a file or folder; a file is refused as by DeleteFile, an existing target with 183.
// A rename that only changes the letter case of the name is allowed.
bool MoveFile(std::string_view from, std::string_view to);

// Creates one folder (183 when the name exists, 3 when its parent is missing).
bool CreateDirectory(std::string_view path);

// Removes an empty folder (145 when not empty, 267 when the path names a file).
bool RemoveDirectory(std::string_view path);

// The attributes of a file or folder, or INVALID_FILE_ATTRIBUTES.
uint32_t GetFileAttributes(std::string_view path);

// The attributes of the entry named exactly `path` (followed through a symbolic link), without
// looking for another letter case: INVALID_FILE_ATTRIBUTES (2) when no entry has that name.
// One system call, for a caller that looks the name up in another way when it is missing.
uint32_t GetFileAttributesAsWritten(std::string_view path);

// Sets or clears the read-only attribute (the only one kept on this system).
bool SetFileAttributes(std::string_view path, uint32_t attributes);

// The attributes of an entry with the given mode bits (as stat gives them) and name.
uint32_t FileAttributesFromMode(unsigned mode, std::string_view name);

// The folder for temporary files ($TMPDIR, else /tmp), ending in "/".
std::string GetTempPath();

// ----- watching the changes made to files -----
// Every call above that changes what a power cut could leave on the disk passes its change
// to the installed FileOperationObserver, if any: first to Admit, which may fail it, then,
// when it succeeded, to Done. Reads, opens of existing files and locks are not changes; a read
// passes to AdmitRead alone, which may fail it. Tests use it to record what reached the files,
// to make a disk run full and to make a read or write fail; without an observer a change or a
// read costs one atomic load.
enum class FileOperationKind {
  kCreate,        // CreateFile made a new file (or emptied one: then kSetEnd to 0 follows)
  kWrite,         // WriteFileAt: data at position
  kSetEnd,        // SetEndOfFile, or an opening that empties the file: size
  kSync,          // FlushFileBuffers
  kDelete,        // DeleteFile
  kRename,        // MoveFile: path to target
  kSyncFolder,    // FlushDirectory
  kCreateFolder,  // CreateDirectory
  kRemoveFolder,  // RemoveDirectory
  kRead,          // ReadFileAt (to AdmitRead only): `size` bytes at position
};

struct FileOperation {
  FileOperationKind kind{};
  // The file's path as the system found it (the path it was opened under for the calls on a
  // handle), and the new path of a rename.
  std::string_view path{};
  std::string_view target{};
  // The file's inode number (0 for folders and for a create that Admit sees before the file
  // exists): it tells apart the files that had one name one after the other, and follows a
  // file through renames.
  uint64_t file = 0;
  int64_t position = 0;  // kWrite: where the data goes
  int64_t size = 0;      // kSetEnd: the new size; kRead: the bytes asked for
  std::span<const uint8_t> data{};  // kWrite: the bytes
};

class FileOperationObserver {
public:
  virtual ~FileOperationObserver() = default;
  // Before the change: 0 lets it happen; an error number makes the call fail with it (as the
  // last error) without changing anything.
  virtual unsigned Admit(const FileOperation& operation) { return 0; }
  // After the change succeeded.
  virtual void Done(const FileOperation& operation) {}
  // Before a read, as Admit before a change.
  virtual unsigned AdmitRead(const FileOperation& operation) { return 0; }
};

// Installs an observer for its lifetime (one at a time; a second installation waits for the
// first to end). While one is installed the changes of all threads run one at a time, each
// with its Admit and Done, so the observer sees them in the order they reached the files and
// needs no lock of its own. The observer must not change files through these calls.
class ScopedFileObserver {
public:
  explicit ScopedFileObserver(FileOperationObserver& observer);
  ~ScopedFileObserver();
  ScopedFileObserver(const ScopedFileObserver&) = delete;
  ScopedFileObserver& operator=(const ScopedFileObserver&) = delete;

private:
  std::unique_lock<std::mutex> installation_;
};

}  // namespace os
