#pragma once
// The compound file system: the TvnFileSystem of a single-file database, whose files are
// inner files of one compound file (format: vnCompoundFormat.h, shared implementation and
// locking: vnCompoundFileImpl.h). Every view of the same file in the process shares one
// implementation when SharedAccess is set (the default), with its tile cache.
//
// Paths use "/" between names; "/" alone is the root directory and a name without a path
// lies in the root. Names are stored in code page 1252 and compare case-insensitively for A
// to Z; a name of more than 79 characters or with a character 1252 lacks is refused by every
// call that stores a name (123) and found by no lookup. File handles of a view start at 32
// and are not reused.
//
// Operations on a closed view raise EInOutError "Compound file "%s" not open.", writing ones
// on a read-only view "Compound file "%s" not open for writing.". Refused locks are not
// exceptions: the operation fails and LastError tells why (32, or 224 of the implementation).
// The implementation's codes, stored negated in LastError except by RenameFile: 3 directory
// not found (create directory), 32 lock not granted, 123 name not storable, 183 name exists, 224
// lock not granted or file in use, 253 directory not found, 254 not found or not removable,
// 255 rename across directories.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/files/QdbJournal.h"
#include "engine/foundation/files/vnFileSystem.h"
#include "platform/rtl/Format.h"

class TvnCompoundFileImpl;
class TvnIdleLockPacer;
class TvnVirtualFile;

// An error of the compound file itself, with a 16-bit code (0 for the plain messages).
class EvnCompoundFileError : public Exception {
public:
  explicit EvnCompoundFileError(std::u16string message, int16_t code = 0)
      : Exception(std::move(message)), FCode(code) {}
  static EvnCompoundFileError CreateQdbFmt(int16_t code, std::u16string_view msg,
                                           std::initializer_list<FormatArg> args);
  int16_t Code() const { return FCode; }

private:
  int16_t FCode;
};

// Told of each defect the check finds: the file's path (or a name in angle brackets for the
// FAT, the free list and chains without an entry; empty for a start tile claimed twice) and
// the text.
using TvnCompoundFileDefectEvent =
    std::function<void(const std::u16string& filePath, const std::u16string& msg)>;

class TvnCompoundFileIntf : public TvnFileSystem {
public:
  TvnCompoundFileIntf();
  // Closes the view (errors are dropped here; call Close to see them).
  ~TvnCompoundFileIntf() override;

  // ----- properties (set before Open) -----
  const std::u16string& FileName() const { return FFileName; }
  void SetFileName(const std::u16string& value) { FFileName = value; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool value) { FReadOnly = value; }
  bool Exclusive() const { return FExclusive; }
  void SetExclusive(bool value) { FExclusive = value; }
  bool SharedAccess() const { return FSharedAccess; }
  // Raises EInOutError "Compound file is already open." while open.
  void SetSharedAccess(bool value);
  // Paces the idle-lock thread of an implementation this view creates (default: 50 ms).
  void SetIdleLockPacer(std::shared_ptr<TvnIdleLockPacer> pacer) { FPacer = std::move(pacer); }
  // A write-back's commit (CommitWriteBack) that appends at least this many bytes past the
  // file's end writes them in place (QdbJournal.h: extended in place). The opener sets the
  // threshold of the page cache that writes back through the view (TQdbJournal::InPlaceThreshold).
  void SetInPlaceBytes(int64_t bytes) { FInPlaceBytes = bytes; }
  bool IsOpen() const { return FImpl != nullptr; }
  int32_t PageCount();
  int32_t FreePagesCount();
  // The operating-system open mode: 2 when writable plus 0x40 when shared.
  uint32_t FileMode() const;

  // True when the file cannot be opened for reading, or starts with the magic number.
  static bool IsCompoundFile(const std::u16string& fileName);
  // Creates a new, empty compound file at FileName (the view must be closed). Raises
  // EInOutError "Cannot create file %s." on failure.
  void NewFile();
  // Rebuilds the file without free tiles (base.qdbd is copied into base.tmp.qdbd, which
  // replaces it; the old file is kept as base.bak.qdbd). The view is open again afterwards.
  void Compress();
  // Copies an inner file into an operating-system file.
  void ExportFile(const std::u16string& filePath, const std::u16string& target);
  // Copies the files of one directory that match the mask's name part into dirName.
  void ExportFiles(const std::u16string& mask, const std::u16string& dirName, bool recurse);
  bool HasOpenFiles();
  // The implementation's locks for this view, to bracket several calls.
  bool BeginRead();
  bool BeginWrite();
  void EndRead();
  void EndWrite();
  // The offline consistency check of a closed view's file: the number of defects.
  int32_t PerformCheck(const TvnCompoundFileDefectEvent& onCompoundFileDefect = {});
  // Inspection: the first tile of an inner file (-1 when missing or not lockable), the
  // free-list head, a tile's FAT entry, and the raw bytes of a tile as stored.
  int32_t GetFirstPageNo(const std::u16string& filePath);
  int32_t GetFreeListPage();
  int32_t GetSuccessorPage(int32_t pageNo);
  void GetPageData(int32_t pageNo, std::vector<uint8_t>& data);

  // ----- TvnFileSystem -----
  std::u16string GetContainerFileName() override { return FFileName; }
  int32_t GetPageSize() override { return FPageSize; }
  void SetPageSize(int32_t pageSize) override { FPageSizeSetting = pageSize; }
  void SetLastError(uint32_t errorCode) override { FLastError = errorCode; }
  // The last error; reading it resets it to 0.
  uint32_t GetLastError() override;
  // Opens the file, sharing the process's implementation of it when SharedAccess is set.
  // Raises EInOutError "Cannot open file %s.", "Cannot lock file %s." or "File %s is not a
  // valid velnora Compound file.", and EvnCompoundFileError for a damaged file.
  void Open() override;
  // Closes the view's files and ends the locks it still holds (which belong to the calling
  // thread, as every lock does); the last view of a file commits and closes it.
  void Close() override;
  bool SupportsExclusiveFiles() override { return false; }
  // A write-back holds the write lock of the view (the idle round commits nothing meanwhile);
  // its commit is the compound file's commit. Raises EvnCompoundFileError when the lock
  // cannot be had or the commit fails.
  void BeginWriteBack() override;
  void CommitWriteBack() override;
  void EndWriteBack() override;
  bool GroupsWriteBacks() const override { return true; }
  TvnFileHandle CreateFile(const std::u16string& filePath) override;
  TvnFileHandle OpenFile(const std::u16string& filePath, uint32_t mode) override;
  int32_t FileRead(TvnFileHandle handle, int64_t pos, void* data, int32_t count) override;
  int32_t FileWrite(TvnFileHandle handle, int64_t pos, const void* data, int32_t count) override;
  int64_t GetFileSize(TvnFileHandle handle) override;
  void SetFileSize(TvnFileHandle handle, int64_t size) override;
  bool EndOfFile(TvnFileHandle handle, int64_t pos) override;
  void CloseFile(TvnFileHandle handle) override;
  // The range is ignored: a read or write lock of the whole compound file for this view,
  // kept until UnlockFile. 1 when granted, 0 when not, -1 for a bad handle.
  int32_t LockFile(TvnFileHandle handle, int64_t startPos, int64_t endPos, bool writeLock) override;
  void UnlockFile(TvnFileHandle handle, int64_t startPos, int64_t endPos, bool writeLock) override;
  bool CreateDir(const std::u16string& dirPath) override;
  bool RemoveDir(const std::u16string& dirPath) override;
  bool FindFirstFile(const std::u16string& path, int32_t attr, TvnFindFileRec& rec) override;
  bool FindNextFile(TvnFindFileRec& rec) override;
  void FindFileClose(TvnFindFileRec& rec) override {}
  bool DeleteFile(const std::u16string& fileName) override;
  int32_t Clear() override { return 0; }
  bool RenameFile(const std::u16string& oldName, const std::u16string& newName) override;
  std::u16string ExpandFileName(const std::u16string& fileName) override;
  // False for a name part of more than 79 characters or with a character 1252 lacks.
  bool CanStoreName(const std::u16string& filePath) override;

private:
  class ReadLock;
  class WriteLock;
  void CheckOpen() const;
  void CheckWritable() const;
  // Raises EvnCompoundFileError for a tile number outside the file.
  void CheckPageNo(int32_t pageNo);
  TvnVirtualFile* FileOfHandle(TvnFileHandle handle);
  TvnFileHandle AddHandle(TvnVirtualFile& file);
  bool FindFrom(TvnFindFileRec& rec, int32_t from);

  std::u16string FFileName;
  bool FReadOnly = false;
  bool FExclusive = false;
  bool FSharedAccess = true;
  std::shared_ptr<TvnIdleLockPacer> FPacer;
  std::shared_ptr<TvnCompoundFileImpl> FImpl;
  int64_t FInPlaceBytes = TQdbJournal::kInPlaceBytes;
  int32_t FClientHdl = 0;
  std::vector<TvnVirtualFile*> FFileHandles;  // handle 32 + index; null once closed
  uint32_t FLastError = 0;
  int32_t FPageSize = 8192;
  int32_t FPageSizeSetting = 0;
};
