#pragma once
// The engine's virtual file system: every file the engine touches (table, index, blob and
// memo files, lock files, record-move files, redo logs, control files) is reached through a
// TvnFileSystem, which resolves paths itself and addresses open files by integer handles.
// TvnOSFileSystem works on the operating system's files below a base directory; the
// compound and in-memory file systems derive from the same interface.
//
// Open modes (the `mode` of OpenFile): the low nibble is the access (0 read, 1 write,
// 2 read and write), the next one the sharing (0x10 exclusive, 0x20 deny write, 0x30 deny
// read, 0x40 deny none); fmCreate (0xFF00) asks TvnFileSystemStream to create the file.
//
// Failures are reported by -1 or false with the reason in LastError (the operating system's
// numbers below 1000, a file system's own reasons from 1000 up, see GetErrorMessage).
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/Stream.h"

namespace os {
class FileSearch;
}

// An existing file was expected (last error 2), or a new file's name is taken (183).
VOLUMICA_EXCEPTION(EvnFileNotFoundError, EFOpenError);
VOLUMICA_EXCEPTION(EvnFileAlreadyExistsError, EFCreateError);

// A file handle of a file system: valid when 0 or greater.
using TvnFileHandle = int32_t;

// The directory-entry bit of TvnFindFileRec::Attr.
inline constexpr int32_t faDirectory = 0x10;

// The record of a directory search. It must be closed with FindFileClose whether or not the
// search found anything (destroying it closes it too).
struct TvnFindFileRec {
  TvnFindFileRec();
  ~TvnFindFileRec();
  TvnFindFileRec(const TvnFindFileRec&) = delete;
  TvnFindFileRec& operator=(const TvnFindFileRec&) = delete;

  int32_t Time = 0;           // packed local date (high word) and time (low word)
  int64_t Size = 0;
  int32_t Attr = 0;           // attribute bits; faDirectory for a directory
  std::u16string Name;        // the entry's name without its path
  int32_t ExcludeAttr = 0;    // the attribute bits the search skips
  std::unique_ptr<os::FileSearch> FindHandle;  // the operating system's search
  int32_t DirIndex = 0;       // the next directory entry (compound file system)
  void* VirtDir = nullptr;    // the directory being searched (compound file system)
  std::u16string PathPattern;  // the name pattern (compound file system)
};

class TvnFileSystem {
public:
  TvnFileSystem() = default;
  virtual ~TvnFileSystem() = default;
  TvnFileSystem(const TvnFileSystem&) = delete;
  TvnFileSystem& operator=(const TvnFileSystem&) = delete;

  // The directory relative names start from; the base class answers "/".
  virtual std::u16string GetBaseDirectory();
  // The one operating-system file that holds every file of this file system (a compound
  // file's name); empty where each file is a file of its own, as the base class answers.
  virtual std::u16string GetContainerFileName() { return {}; }
  // The natural unit of transfer offered to the page cache.
  virtual int32_t GetPageSize() = 0;
  virtual void SetPageSize(int32_t pageSize) = 0;
  virtual void SetLastError(uint32_t errorCode) = 0;
  virtual void Open() {}
  virtual void Close() {}
  virtual bool SupportsExclusiveFiles() = 0;
  virtual uint32_t GetLastError() = 0;
  // Creates a file or empties an existing one, open for reading and writing and shared with
  // nobody; -1 on failure.
  virtual TvnFileHandle CreateFile(const std::u16string& filePath) = 0;
  // Opens an existing file in `mode`; -1 on failure.
  virtual TvnFileHandle OpenFile(const std::u16string& filePath, uint32_t mode) = 0;
  // Opens a file in `mode`, creating it empty when it is missing; -1 on failure (a missing
  // folder is not made). A file system that can do it in one step does, and the new file is
  // then shared as `mode` says from its first moment. The base class opens, and creates and
  // opens a missing file again (CreateFile, CloseFile, OpenFile).
  virtual TvnFileHandle OpenOrCreateFile(const std::u16string& filePath, uint32_t mode);
  // OpenOrCreateFile for a file whose users all spell its name alike: the name as written is
  // the file, and a name in another letter case another file. A file system that finds names
  // in any letter case by listing their folder opens this one without the listing; the base
  // class answers OpenOrCreateFile.
  virtual TvnFileHandle OpenOrCreateFileAsWritten(const std::u16string& filePath, uint32_t mode) {
    return OpenOrCreateFile(filePath, mode);
  }
  // `fileName`, under which `handle` was opened, spelled as the file it found is named (a
  // name found in another letter case comes back in the case on disk): the one spelling all
  // the openers of that file agree on. The base class answers `fileName`.
  virtual std::u16string FileNameOnDisk(TvnFileHandle handle, const std::u16string& fileName) { return fileName; }
  // Opens an existing file only to sync it (FlushFile): where the file system keeps sharing
  // modes, the handle refuses nobody and nobody refuses it. The base class opens it shared.
  virtual TvnFileHandle OpenFileForSync(const std::u16string& filePath) { return OpenFile(filePath, 0x40); }
  // Reads up to `count` bytes at `pos`: the count read, or -1 on an error.
  virtual int32_t FileRead(TvnFileHandle handle, int64_t pos, void* data, int32_t count) = 0;
  // Reads the bytes from `pos` into `pieces`, one after the other: the count read (less at
  // the end of the file, the pieces after it untouched), or -1 on an error. The base class
  // reads them one by one.
  virtual int64_t FileReadScattered(TvnFileHandle handle, int64_t pos, std::span<const std::span<uint8_t>> pieces);
  // Writes `count` bytes at `pos`: the count written, or -1 on an error.
  virtual int32_t FileWrite(TvnFileHandle handle, int64_t pos, const void* data, int32_t count) = 0;
  // Writes `pieces` one after the other from `pos`: the sum of their sizes, or -1 on an error
  // (which may leave a part written). The base class writes them one by one.
  virtual int64_t FileWriteGathered(TvnFileHandle handle, int64_t pos, std::span<const std::span<const uint8_t>> pieces);
  virtual int64_t GetFileSize(TvnFileHandle handle) = 0;
  // The file's size as its open found it, for the opener's first look right after the open
  // (the base class asks GetFileSize).
  virtual int64_t GetFileSizeAtOpen(TvnFileHandle handle) { return GetFileSize(handle); }
  virtual void SetFileSize(TvnFileHandle handle, int64_t size) = 0;
  // True when `pos` is at or beyond the end of the file.
  virtual bool EndOfFile(TvnFileHandle handle, int64_t pos) = 0;
  virtual void CloseFile(TvnFileHandle handle) = 0;
  // Makes what was written to the file, and its size, durable (it returns once the disk holds
  // them); false on a failure, with LastError telling why. The base class answers true: a file
  // system that keeps its files in memory has nothing to make durable.
  virtual bool FlushFile(TvnFileHandle handle) { return true; }
  // Makes the creations, removals and renames of names in a directory durable.
  virtual bool FlushDirectory(const std::u16string& dirPath) { return true; }
  // A file system that keeps its files' changes in a cache of its own until it commits them
  // (the compound file) makes the writes, size changes and removals between BeginWriteBack
  // and EndWriteBack one commit: no other commit of it runs between them, and
  // CommitWriteBack commits them at once, durably, or raises (then none of them is on the
  // disk). The base class writes every change to its file at once: it has nothing to group.
  virtual void BeginWriteBack() {}
  virtual void CommitWriteBack() {}
  virtual void EndWriteBack() {}
  // Whether BeginWriteBack..CommitWriteBack makes its changes one commit (the base class
  // writes each at once).
  virtual bool GroupsWriteBacks() const { return false; }
  // Locks the byte range [startPos, endPos): 1 when locked, 0 when another handle holds part
  // of it (LastError tells why), a negative value for a failure of the lock service.
  virtual int32_t LockFile(TvnFileHandle handle, int64_t startPos, int64_t endPos, bool writeLock) = 0;
  virtual void UnlockFile(TvnFileHandle handle, int64_t startPos, int64_t endPos, bool writeLock) = 0;
  // Whether another handle holds part of [startPos, endPos), as LockFile would answer but
  // without taking the lock: 1 when the range is free, 0 when it is held, a negative value for
  // a failure of the lock service. The base class locks the range and gives it back.
  virtual int32_t TestLockFile(TvnFileHandle handle, int64_t startPos, int64_t endPos);
  virtual bool CreateDir(const std::u16string& dirPath) = 0;
  virtual bool RemoveDir(const std::u16string& dirPath) = 0;
  // Starts a directory search on a name pattern with an attribute mask; true when an entry
  // was found (its fields are in `rec`).
  virtual bool FindFirstFile(const std::u16string& path, int32_t attr, TvnFindFileRec& rec) = 0;
  virtual bool FindNextFile(TvnFindFileRec& rec) = 0;
  virtual void FindFileClose(TvnFindFileRec& rec) = 0;
  virtual bool DeleteFile(const std::u16string& fileName) = 0;
  virtual int32_t Clear() = 0;
  virtual bool RenameFile(const std::u16string& oldName, const std::u16string& newName) = 0;
  virtual std::u16string ExpandFileName(const std::u16string& fileName) = 0;
  // Whether a file of this path could be given its name here (creating it may still fail
  // for other reasons); the base class knows no limit on names.
  virtual bool CanStoreName(const std::u16string& filePath) { return true; }
  // Creates a directory with any missing parents; the base class has nothing to create.
  virtual bool ForcePath(const std::u16string& dirPath) { return true; }
  // True when `fileName` still names the file open as `handle`, false when the name was
  // removed or names another file since the open. An opener that must meet the other users
  // of a shared file (a lock file) asks this after taking its locks. Where it is true, `size`
  // is the file's size as that look at the name read it, or -1 when the look does not tell.
  // The base class answers true and -1: where a name cannot be removed under an open handle
  // the question does not arise.
  virtual bool IsSameFile(TvnFileHandle handle, const std::u16string& fileName, int64_t& size) {
    size = -1;
    return true;
  }

  static bool IsValidHandle(TvnFileHandle handle) { return handle >= 0; }
  // The operating system's text for codes below 1000, "No locking support" for 1000 and
  // "Unknown reason" for the other codes from 1000 up.
  static std::u16string GetErrorMessage(uint32_t errorCode);

  // True when a search with no attribute bits finds the name and it is not a directory.
  virtual bool FileExists(const std::u16string& fileName);
  // True when a plain file has the name as written. False may still leave one that only
  // another letter case matches (FileExists finds it): a caller with several names to try
  // looks at each as written before it lets one be matched at the cost of a listing. The
  // base class answers FileExists.
  virtual bool FileExistsAsWritten(const std::u16string& fileName) { return FileExists(fileName); }
  // True when an entry of any kind (a folder, a hidden or special entry too) matches the
  // pattern in any letter case: false tells in one listing that FileExists finds none of the
  // names the pattern covers.
  bool AnyEntryMatches(const std::u16string& pattern);
  // True when a search for directories finds the name (without a trailing "/") as one.
  virtual bool DirectoryExists(const std::u16string& dirName);
  // Copies a file; a target that names an existing directory receives the file under the
  // source's name. False, with the failed step's error kept in LastError, when the source
  // cannot be opened, the target cannot be created, or a read or write fails; an incomplete
  // target is removed.
  bool CopyFile(const std::u16string& source, const std::u16string& target);
  // Copies the tree below srcDirName of `fileSystem` into dstDirName of this file system.
  // Raises EInOutError for a directory that cannot be created, a file that cannot be opened
  // or created, and a read or write that moves fewer bytes than asked; what was copied
  // before stays.
  void CopyFrom(TvnFileSystem& fileSystem, const std::u16string& srcDirName,
                const std::u16string& dstDirName);

  // Every open of the file system is exclusive, whatever share mode it asks for (a file
  // system that passes its calls on passes these on too).
  virtual bool PhysicallyExclusive() const { return FPhysicallyExclusive; }
  virtual void SetPhysicallyExclusive(bool value) { FPhysicallyExclusive = value; }
  uint32_t LastError() { return GetLastError(); }
  std::u16string BaseDirectory() { return GetBaseDirectory(); }
  int32_t PageSize() { return GetPageSize(); }

protected:
  bool FPhysicallyExclusive = false;

private:
  void CopyFileFrom(TvnFileSystem& fileSystem, const std::u16string& srcPath,
                    const std::u16string& dstPath, std::unique_ptr<uint8_t[]>& buffer);
};

// The operating system's files. Relative names are resolved against the base directory
// (when one is set) with the support library's path rules; the file layer finds existing
// files case-insensitively (platform/os/File.h).
class TvnOSFileSystem : public TvnFileSystem {
public:
  TvnOSFileSystem() = default;

  void SetBaseDirectory(const std::u16string& value) { FBaseDirectory = value; }

  std::u16string GetBaseDirectory() override { return FBaseDirectory; }
  int32_t GetPageSize() override { return 8192; }
  void SetPageSize(int32_t) override {}
  void SetLastError(uint32_t errorCode) override;
  bool SupportsExclusiveFiles() override { return true; }
  uint32_t GetLastError() override;
  TvnFileHandle CreateFile(const std::u16string& filePath) override;
  // With PhysicallyExclusive set every open is exclusive (0x42 opens as 0x12).
  TvnFileHandle OpenFile(const std::u16string& filePath, uint32_t mode) override;
  // One open of the operating system (it creates a missing file), exclusive as OpenFile.
  TvnFileHandle OpenOrCreateFile(const std::u16string& filePath, uint32_t mode) override;
  TvnFileHandle OpenOrCreateFileAsWritten(const std::u16string& filePath, uint32_t mode) override;
  // The expanded path the file layer found the file under, where it is not the name given.
  std::u16string FileNameOnDisk(TvnFileHandle handle, const std::u16string& fileName) override;
  TvnFileHandle OpenFileForSync(const std::u16string& filePath) override;
  int32_t FileRead(TvnFileHandle handle, int64_t pos, void* data, int32_t count) override;
  int64_t FileReadScattered(TvnFileHandle handle, int64_t pos, std::span<const std::span<uint8_t>> pieces) override;
  int32_t FileWrite(TvnFileHandle handle, int64_t pos, const void* data, int32_t count) override;
  // In one call of the system for many pieces.
  int64_t FileWriteGathered(TvnFileHandle handle, int64_t pos, std::span<const std::span<const uint8_t>> pieces) override;
  // Raises Exception "Windows cannot determine file size (%d)." when the size is unknown.
  int64_t GetFileSize(TvnFileHandle handle) override;
  // The size the open read with its own look at the file: no status call.
  int64_t GetFileSizeAtOpen(TvnFileHandle handle) override;
  // Shrinks only: a file not larger than `size` is left as it is (files grow by writing).
  // Raises EInOutError "Cannot set end of of file" when the cut fails.
  void SetFileSize(TvnFileHandle handle, int64_t size) override;
  bool EndOfFile(TvnFileHandle handle, int64_t pos) override;
  void CloseFile(TvnFileHandle handle) override;
  bool FlushFile(TvnFileHandle handle) override;
  bool FlushDirectory(const std::u16string& dirPath) override;
  // Exclusive locks on 32-bit ranges: only the low 32 bits of the start and of the length
  // are used. 1 when locked, 0 when another handle holds the range (LastError 33), the
  // negated error when the range cannot be locked at all (a handle not open).
  int32_t LockFile(TvnFileHandle handle, int64_t startPos, int64_t endPos, bool writeLock) override;
  // One look at the locks of others (the lock service's own test).
  int32_t TestLockFile(TvnFileHandle handle, int64_t startPos, int64_t endPos) override;
  void UnlockFile(TvnFileHandle handle, int64_t startPos, int64_t endPos, bool writeLock) override;
  bool CreateDir(const std::u16string& dirPath) override;
  bool RemoveDir(const std::u16string& dirPath) override;
  bool FindFirstFile(const std::u16string& path, int32_t attr, TvnFindFileRec& rec) override;
  bool FindNextFile(TvnFindFileRec& rec) override;
  // The same answer as the search, but a plain file found by its name (in any letter case)
  // costs a lookup instead of a listing of its folder: tables open their files by name often.
  bool FileExists(const std::u16string& fileName) override;
  // One look at the name, without resolving its letter case.
  bool FileExistsAsWritten(const std::u16string& fileName) override;
  // A folder that exists as written is found without listing its parent.
  bool DirectoryExists(const std::u16string& dirName) override;
  // A plain folder (neither hidden nor special) named exactly `dirName`, told with one look
  // and without any search: what DirectoryExists answers first.
  bool DirectoryExistsAsWritten(const std::u16string& dirName);
  void FindFileClose(TvnFindFileRec& rec) override;
  bool DeleteFile(const std::u16string& fileName) override;
  int32_t Clear() override { return 0; }
  bool RenameFile(const std::u16string& oldName, const std::u16string& newName) override;
  // Every call of this file system names its files as this expands them.
  std::u16string ExpandFileName(const std::u16string& fileName) final;
  bool IsSameFile(TvnFileHandle handle, const std::u16string& fileName, int64_t& size) override;

private:
  // The mode an open asks of the operating system (see PhysicallyExclusive).
  uint32_t EffectiveMode(uint32_t mode) const;
  // `fileName` expanded against the base directory. A name the expansion leaves as it is (an
  // absolute one, or any without a base directory) is answered itself, without a copy;
  // `expanded` holds any other.
  const std::u16string& FullName(const std::u16string& fileName, std::u16string& expanded) const;
  // The expanded name in the operating system's encoding (UTF-8).
  std::string OsPath(const std::u16string& fileName) const;

  std::u16string FBaseDirectory;
};

// A run-time-library stream over one file of a file system. The stream owns its handle and
// closes it when destroyed.
class TvnFileSystemStream : public TStream {
public:
  // fmCreate creates the file (CreateFile), any other mode opens it (OpenFile). A failed
  // create raises EvnFileAlreadyExistsError when the last error is 183, else EFCreateError,
  // with "Cannot create file "%s". %s"; a failed open raises EvnFileNotFoundError when the
  // last error is 2, else EFOpenError, with "Cannot open file "%s". %s" (the name expanded
  // against the current directory, and the text of the error).
  TvnFileSystemStream(const std::u16string& fileName, uint32_t mode, TvnFileSystem& fileSystem);
  // Wraps a handle that is already open; the stream now owns it.
  static std::unique_ptr<TvnFileSystemStream> CreateFromHandle(TvnFileHandle handle,
                                                               TvnFileSystem& fileSystem);
  ~TvnFileSystemStream() override;

  // Transfer at the position and advance it by the bytes moved; a failed transfer moves
  // nothing and answers 0 (ReadBuffer and WriteBuffer then raise).
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  using TStream::Seek;
  // Moves the position only; the end is the file system's size of the file.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  using TStream::SetSize;
  // The file system's SetFileSize; the position moves back to the end when beyond it.
  void SetSize(int64_t newSize) override;
  int64_t GetSize() override;

  // True when the range [startPos, startPos + length) was locked, false when someone else
  // holds it; a failure of the lock service raises EStreamError "Cannot lock storage "%s";
  // error code = %d".
  bool LockRange(int64_t startPos, int64_t length, bool forWrite);
  void UnlockRange(int64_t startPos, int64_t length, bool forWrite);
  // True when someone holds part of the range; a free range is left unlocked.
  bool IsRangeLocked(int64_t startPos, int64_t length);

  TvnFileHandle Handle() const { return FHandle; }
  const std::u16string& FileName() const { return FFileName; }

private:
  TvnFileSystemStream(TvnFileHandle handle, TvnFileSystem& fileSystem);

  std::u16string FFileName;
  TvnFileHandle FHandle = -1;
  int64_t FPosition = 0;
  TvnFileSystem& FFileSystem;
};
