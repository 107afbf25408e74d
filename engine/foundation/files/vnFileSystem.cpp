/*
 * Provides file access behind one interface: a base class that builds larger operations from a few
 * primitive calls, an implementation that maps those calls to the operating system, and a stream
 * that keeps a position over either. Most failures are reported by the return value, with the
 * reason in the file system's last error, so cleanup after a failure must not overwrite that
 * value; tree copying and the stream's opening and locking throw instead. A search runs through
 * FindFirstFile, FindNextFile and FindFileClose on the same record, which owns the search.
 */
#include "engine/foundation/files/vnFileSystem.h"

#include <algorithm>

#include "engine/foundation/support/vnUtils.h"
#include "platform/os/File.h"
#include "platform/os/FileName.h"
#include "platform/os/FileSearch.h"
#include "platform/os/OsError.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Unicode.h"

namespace {

constexpr int32_t kCopyFileChunk = 4096;
constexpr int32_t kCopyTreeChunk = 32768;
// Has the nine low bits set, so none of them can end up in ExcludeAttr, which FindFirstFile forms
// from the complement.
constexpr int32_t kFindAnyEntry = 511;

// Closes a handle without losing the last error of the step that failed before.
void CloseKeepingError(TvnFileSystem& fs, TvnFileHandle handle) {
  // Read before the close, because CloseFile may set a last error of its own.
  const uint32_t error = fs.GetLastError();
  fs.CloseFile(handle);
  fs.SetLastError(error);
}

// Closes a file system's handle when the scope ends.
class ScopedHandle {
public:
  // Takes over the handle, valid or not; the destructor skips an invalid one, so the result of an
  // open can be wrapped before it is checked. The file system must outlive this object.
  ScopedHandle(TvnFileSystem& fs, TvnFileHandle handle) : fs_(fs), handle_(handle) {}
  ~ScopedHandle() {
    if (TvnFileSystem::IsValidHandle(handle_)) fs_.CloseFile(handle_);
  }
  // A copy would close the same handle a second time.
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;
  TvnFileHandle get() const { return handle_; }

private:
  TvnFileSystem& fs_;
  TvnFileHandle handle_;
};

// Closes a directory search when the scope ends.
class ScopedSearch {
public:
  explicit ScopedSearch(TvnFileSystem& fs) : fs_(fs) {}
  // Also runs after a FindFirstFile that found nothing, so FindFileClose has to accept a record
  // without an open search.
  ~ScopedSearch() { fs_.FindFileClose(rec); }
  ScopedSearch(const ScopedSearch&) = delete;
  ScopedSearch& operator=(const ScopedSearch&) = delete;
  TvnFindFileRec rec;

private:
  TvnFileSystem& fs_;
};

// Gives "a.txt" for "dir/a.txt", the whole path when it has no slash, and an empty name when the
// path ends in one.
std::u16string ExtractName(const std::u16string& path) {
  const size_t slash = path.rfind(u'/');
  return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

// Turns "/a//" into "/a" but keeps a lone "/", which would otherwise become an empty path.
std::u16string WithoutTrailingDelimiter(std::u16string path) {
  while (path.size() > 1 && path.back() == u'/') path.pop_back();
  return path;
}

// Needs an open search that stands on an entry, so it is called only after First or Next has
// succeeded.
void FillFindRec(TvnFindFileRec& rec) {
  const os::FindEntry& e = rec.FindHandle->Entry();
  rec.Time = static_cast<int32_t>(e.dosTime);
  rec.Size = e.size;
  rec.Attr = static_cast<int32_t>(e.attributes);
  rec.Name = Utf8ToUtf16(e.name);
}

}  // namespace

// ----- TvnFindFileRec -----

TvnFindFileRec::TvnFindFileRec() = default;
// Defined here, where os::FileSearch is a complete type, as the deletion of the search owned by
// the record requires.
TvnFindFileRec::~TvnFindFileRec() = default;

// ----- TvnFileSystem -----

std::u16string TvnFileSystem::GetBaseDirectory() { return u"/"; }

// Codes below 1000 belong to the operating system; 1000 and above never reach it and get their
// text here.
std::u16string TvnFileSystem::GetErrorMessage(uint32_t errorCode) {
  if (errorCode < 1000) return os::SysErrorMessage(errorCode);
  return errorCode == 1000 ? u"No locking support" : u"Unknown reason";
}

// Creates only after "file not found": any other failure, such as a refused access, is returned as
// it is, so an existing file is not created anew. The new file is closed and opened again so that
// the access and sharing in `mode` apply to the handle returned.
TvnFileHandle TvnFileSystem::OpenOrCreateFile(const std::u16string& filePath, uint32_t mode) {
  const TvnFileHandle opened = OpenFile(filePath, mode);
  if (IsValidHandle(opened) || GetLastError() != os::ERROR_FILE_NOT_FOUND) return opened;
  const TvnFileHandle created = CreateFile(filePath);
  if (!IsValidHandle(created)) return created;
  CloseFile(created);
  return OpenFile(filePath, mode);
}

// Tests by taking the lock and giving it back at once. The result is that of LockFile: 1 when the
// range could be locked, otherwise the value LockFile gave.
int32_t TvnFileSystem::TestLockFile(TvnFileHandle handle, int64_t startPos, int64_t endPos) {
  const int32_t locked = LockFile(handle, startPos, endPos, true);
  if (locked == 1) UnlockFile(handle, startPos, endPos, true);
  return locked;
}

// Fills the pieces in order from consecutive file positions and stops at the first short one. With
// pieces of 100 and 50 bytes, position 10 and 120 bytes left, it reads 100 at 10, then 20 at 110,
// and returns 120. A failure returns -1 even when earlier pieces were filled.
int64_t TvnFileSystem::FileReadScattered(TvnFileHandle handle, int64_t pos, std::span<const std::span<uint8_t>> pieces) {
  int64_t read = 0;
  for (const std::span<uint8_t> piece : pieces) {
    // FileRead counts in 32 bits, so a larger piece would lose its upper bits in the cast.
    if (piece.size() > size_t(INT32_MAX)) return -1;
    const int32_t n = FileRead(handle, pos + read, piece.data(), int32_t(piece.size()));
    if (n < 0) return -1;
    read += n;
    if (size_t(n) < piece.size()) break;
  }
  return read;
}

// Returns the full total or -1; a short write counts as a failure. Pieces before the failing one
// have already been written by then.
int64_t TvnFileSystem::FileWriteGathered(TvnFileHandle handle, int64_t pos,
                                         std::span<const std::span<const uint8_t>> pieces) {
  int64_t written = 0;
  for (const std::span<const uint8_t> piece : pieces) {
    if (piece.size() > size_t(INT32_MAX) ||
        FileWrite(handle, pos + written, piece.data(), int32_t(piece.size())) != int32_t(piece.size()))
      return -1;
    written += int64_t(piece.size());
  }
  return written;
}

bool TvnFileSystem::FileExists(const std::u16string& fileName) {
  ScopedSearch search(*this);
  return FindFirstFile(fileName, 0, search.rec) && (search.rec.Attr & faDirectory) == 0;
}

bool TvnFileSystem::AnyEntryMatches(const std::u16string& pattern) {
  ScopedSearch search(*this);
  return FindFirstFile(pattern, kFindAnyEntry, search.rec);
}

// The directory is looked up as an entry, hence the removal of trailing slashes. The attribute is
// tested again on the result so that a plain file of that name does not count.
bool TvnFileSystem::DirectoryExists(const std::u16string& dirName) {
  ScopedSearch search(*this);
  return FindFirstFile(WithoutTrailingDelimiter(dirName), faDirectory, search.rec) &&
         (search.rec.Attr & faDirectory) != 0;
}

// An existing directory as target receives the file under its own name: "a/x.db" copied to "b/"
// becomes "b/x.db". On failure the last error still tells the reason.
bool TvnFileSystem::CopyFile(const std::u16string& source, const std::u16string& target) {
  std::u16string targetPath = target;
  if (DirectoryExists(target)) {
    targetPath = WithoutTrailingDelimiter(target);
    // After the trimming only the root still ends in a slash; this check gives "/x.db" there and
    // not "//x.db".
    if (targetPath.back() != u'/') targetPath += u'/';
    targetPath += ExtractName(source);
  }
  const TvnFileHandle src = OpenFile(source, fmOpenRead);
  if (!IsValidHandle(src)) return false;
  const TvnFileHandle dst = CreateFile(targetPath);
  if (!IsValidHandle(dst)) {
    CloseKeepingError(*this, src);
    return false;
  }
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[kCopyFileChunk]);
  bool ok = true;
  // A short read marks the end, so the size is never asked for. A file of 10000 bytes takes reads
  // of 4096, 4096 and 1808; one of 8192 needs a third read that returns 0, followed by an empty
  // write that must return 0 too.
  for (int64_t pos = 0;; ) {
    const int32_t read = FileRead(src, pos, buffer.get(), kCopyFileChunk);
    if (read < 0 || FileWrite(dst, pos, buffer.get(), read) != read) {
      ok = false;
      break;
    }
    pos += read;
    if (read < kCopyFileChunk) break;
  }
  // Both closes keep the error of a failed read or write for the code below and for the caller.
  CloseKeepingError(*this, dst);
  CloseKeepingError(*this, src);
  if (!ok) {
    // An incomplete copy must not pass for the file.
    const uint32_t error = GetLastError();
    DeleteFile(targetPath);
    SetLastError(error);
  }
  return ok;
}

// Copies the tree below srcDirName from another file system into this one, calling itself for each
// subdirectory. dstDirName itself is not created here, only what lies beneath it. An exception
// ends the whole copy and leaves the entries copied so far in place.
void TvnFileSystem::CopyFrom(TvnFileSystem& fileSystem, const std::u16string& srcDirName,
                             const std::u16string& dstDirName) {
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[kCopyTreeChunk]);
  ScopedSearch search(fileSystem);
  for (bool found = fileSystem.FindFirstFile(srcDirName + u"/*.*", kFindAnyEntry, search.rec);
       found; found = fileSystem.FindNextFile(search.rec)) {
    // Refers into the search record and changes with FindNextFile; the two paths below are copies
    // and stay valid through the recursion.
    const std::u16string& name = search.rec.Name;
    // Following these two would lead the recursion back into the same directory or its parent.
    if (name == u"." || name == u"..") continue;
    const std::u16string srcPath = srcDirName + u"/" + name;
    const std::u16string dstPath = dstDirName + u"/" + name;
    if (search.rec.Attr & faDirectory) {
      if (!CreateDir(dstPath))
        throw EInOutError(Format(u"Cannot create directory \"%s\".", {dstPath}));
      CopyFrom(fileSystem, srcPath, dstPath);
    } else {
      CopyFileFrom(fileSystem, srcPath, dstPath, buffer);
    }
  }
}

// The buffer must hold kCopyTreeChunk bytes. The size is taken once, so bytes appended later are
// not copied, while a file that shrinks meanwhile gives a short read and an exception. A file of
// 70000 bytes moves as 32768, 32768 and 4464.
void TvnFileSystem::CopyFileFrom(TvnFileSystem& fileSystem, const std::u16string& srcPath,
                                 const std::u16string& dstPath, std::unique_ptr<uint8_t[]>& buffer) {
  ScopedHandle src(fileSystem, fileSystem.OpenFile(srcPath, fmOpenRead));
  if (!IsValidHandle(src.get()))
    throw EInOutError(Format(u"Cannot open source file \"%s\".", {srcPath}));
  ScopedHandle dst(*this, CreateFile(dstPath));
  if (!IsValidHandle(dst.get())) throw EInOutError(Format(u"Cannot create file \"%s\".", {dstPath}));
  const int64_t size = fileSystem.GetFileSize(src.get());
  for (int64_t pos = 0; pos < size;) {
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(kCopyTreeChunk, size - pos));
    // n never exceeds what the size promised, so fewer bytes mean a failure here and not the end
    // of the file.
    if (fileSystem.FileRead(src.get(), pos, buffer.get(), n) != n)
      throw EInOutError(Format(u"Cannot read source file \"%s\". %s",
                               {srcPath, GetErrorMessage(fileSystem.GetLastError())}));
    if (FileWrite(dst.get(), pos, buffer.get(), n) != n)
      throw EInOutError(Format(u"Cannot write file \"%s\". %s", {dstPath, GetErrorMessage(GetLastError())}));
    pos += n;
  }
}

// ----- TvnOSFileSystem -----

void TvnOSFileSystem::SetLastError(uint32_t errorCode) { os::SetLastOsError(errorCode); }

uint32_t TvnOSFileSystem::GetLastError() { return os::GetLastOsError(); }

TvnFileHandle TvnOSFileSystem::CreateFile(const std::u16string& filePath) {
  // FullName may return a reference to this string, so it has to live until the call that uses the
  // path is over.
  std::u16string expanded;
  return FileCreate(FullName(filePath, expanded));
}

// Replaces only the sharing bits 0xF0 and keeps the access bits: a mode of 0x42 loses the 0x40,
// keeps the 2 and gains fmShareExclusive.
uint32_t TvnOSFileSystem::EffectiveMode(uint32_t mode) const {
  // Every open of a physically exclusive file system shares the file with nobody.
  return FPhysicallyExclusive ? (mode & ~uint32_t{0xF0}) | fmShareExclusive : mode;
}

TvnFileHandle TvnOSFileSystem::OpenFile(const std::u16string& filePath, uint32_t mode) {
  std::u16string expanded;
  return FileOpen(FullName(filePath, expanded), EffectiveMode(mode));
}

// Leaves opening and creating to a single platform call, where the base class opens, creates,
// closes and opens again.
TvnFileHandle TvnOSFileSystem::OpenOrCreateFile(const std::u16string& filePath, uint32_t mode) {
  std::u16string expanded;
  return FileOpenOrCreate(FullName(filePath, expanded), EffectiveMode(mode));
}

TvnFileHandle TvnOSFileSystem::OpenOrCreateFileAsWritten(const std::u16string& filePath, uint32_t mode) {
  std::u16string expanded;
  return FileOpenOrCreateAsWritten(FullName(filePath, expanded), EffectiveMode(mode));
}

// The comparison uses expanded paths, so a relative name that leads to the opened path comes back
// as the caller wrote it. Only a real difference yields the path of the handle; when that path
// cannot be found out, the given name is returned.
std::u16string TvnOSFileSystem::FileNameOnDisk(TvnFileHandle handle, const std::u16string& fileName) {
  std::string opened;
  if (!os::GetOpenedPath(handle, opened)) return fileName;
  return OsPath(fileName) == opened ? fileName : Utf8ToUtf16(opened);
}

TvnFileHandle TvnOSFileSystem::OpenFileForSync(const std::u16string& filePath) {
  std::u16string expanded;
  return FileOpenForSync(FullName(filePath, expanded));
}

// A negative position reads nothing and returns 0 without setting an error, whereas a negative
// count is an error. The count must be checked before the cast to size_t, which would turn -1 into
// a huge length.
int32_t TvnOSFileSystem::FileRead(TvnFileHandle handle, int64_t pos, void* data, int32_t count) {
  if (pos < 0) return 0;
  if (count < 0) {
    os::SetLastOsError(os::ERROR_INVALID_PARAMETER);
    return -1;
  }
  return static_cast<int32_t>(os::ReadFileAt(handle, pos, {static_cast<uint8_t*>(data), static_cast<size_t>(count)}));
}

// Follows the rules of FileRead; at a negative position the 0 returned shows up as a short write
// to a caller that compares it with its count.
int32_t TvnOSFileSystem::FileWrite(TvnFileHandle handle, int64_t pos, const void* data, int32_t count) {
  if (pos < 0) return 0;
  if (count < 0) {
    os::SetLastOsError(os::ERROR_INVALID_PARAMETER);
    return -1;
  }
  return static_cast<int32_t>(
      os::WriteFileAt(handle, pos, {static_cast<const uint8_t*>(data), static_cast<size_t>(count)}));
}

int64_t TvnOSFileSystem::FileReadScattered(TvnFileHandle handle, int64_t pos, std::span<const std::span<uint8_t>> pieces) {
  if (pos < 0) return 0;
  return os::ReadFileAtScattered(handle, pos, pieces);
}

// Passes on the platform's result as it comes, where the base class returns either the full total
// or -1; callers should compare it with the sum of the pieces.
int64_t TvnOSFileSystem::FileWriteGathered(TvnFileHandle handle, int64_t pos,
                                           std::span<const std::span<const uint8_t>> pieces) {
  if (pos < 0) return 0;
  return os::WriteFileAtGathered(handle, pos, pieces);
}

// A negative size from the platform means that none is available from the opening, and the current
// size is asked for.
int64_t TvnOSFileSystem::GetFileSizeAtOpen(TvnFileHandle handle) {
  const int64_t size = os::GetFileSizeAtOpen(handle);
  return size >= 0 ? size : GetFileSize(handle);
}

// Throws on failure, so EndOfFile, SetFileSize and the stream can use the result without testing
// for a negative size.
int64_t TvnOSFileSystem::GetFileSize(TvnFileHandle handle) {
  const int64_t size = os::GetFileSize(handle);
  if (size < 0) {
    const uint32_t error = os::GetLastOsError();
    throw Exception(Format(u"Windows cannot determine file size (%d).", {static_cast<int>(error)}));
  }
  return size;
}

// Only ever shortens: a file of 100 bytes is cut by a size of 40 and left alone by a size of 200.
void TvnOSFileSystem::SetFileSize(TvnFileHandle handle, int64_t size) {
  if (GetFileSize(handle) > size && !os::SetEndOfFile(handle, size))
    throw EInOutError(u"Cannot set end of of file");
}

bool TvnOSFileSystem::EndOfFile(TvnFileHandle handle, int64_t pos) { return pos >= GetFileSize(handle); }

void TvnOSFileSystem::CloseFile(TvnFileHandle handle) {
  if (IsValidHandle(handle)) os::CloseHandle(handle);
}

bool TvnOSFileSystem::FlushFile(TvnFileHandle handle) { return os::FlushFileBuffers(handle); }

bool TvnOSFileSystem::FlushDirectory(const std::u16string& dirPath) {
  return os::FlushDirectory(OsPath(dirPath));
}

// Returns 1 when locked, 0 when another handle holds the range, and the negated error code
// otherwise. endPos is exclusive: 768 to 778 locks 10 bytes from 768. The unnamed last parameter
// has no influence on the lock. UnlockFile and TestLockFile narrow positions to 32 bits in the
// same way, so equal arguments address equal ranges in all three.
int32_t TvnOSFileSystem::LockFile(TvnFileHandle handle, int64_t startPos, int64_t endPos, bool) {
  const uint32_t start = static_cast<uint32_t>(startPos);
  const uint32_t length = static_cast<uint32_t>(endPos - startPos);
  if (os::LockFile(handle, start, length)) return 1;
  // Only a range another handle holds is worth waiting for: a handle that is not open (or a
  // lock service that fails) would keep a waiting caller looping for ever.
  const uint32_t error = os::GetLastOsError();
  return error == os::ERROR_LOCK_VIOLATION ? 0 : -static_cast<int32_t>(error);
}

// Asks about the range without taking it, unlike the base class, but returns the same kinds of
// value as LockFile.
int32_t TvnOSFileSystem::TestLockFile(TvnFileHandle handle, int64_t startPos, int64_t endPos) {
  const uint32_t start = static_cast<uint32_t>(startPos);
  const uint32_t length = static_cast<uint32_t>(endPos - startPos);
  if (length == 0) return -static_cast<int32_t>(os::ERROR_INVALID_PARAMETER);
  if (os::LockedByOthers(handle, start, length)) return 0;
  // A false answer above means either a free range or a failed query; the last error tells the two
  // apart.
  const uint32_t error = os::GetLastOsError();
  return error == os::ERROR_SUCCESS ? 1 : -static_cast<int32_t>(error);
}

// Expects the same start and end that were given to LockFile.
void TvnOSFileSystem::UnlockFile(TvnFileHandle handle, int64_t startPos, int64_t endPos, bool) {
  os::UnlockFile(handle, static_cast<uint32_t>(startPos), static_cast<uint32_t>(endPos - startPos));
}

bool TvnOSFileSystem::CreateDir(const std::u16string& dirPath) {
  return os::CreateDirectory(OsPath(dirPath));
}

bool TvnOSFileSystem::RemoveDir(const std::u16string& dirPath) {
  return os::RemoveDirectory(OsPath(dirPath));
}

// Replaces any search the record still holds. ExcludeAttr collects the special attributes the
// caller did not ask for. After a failure the record has no search, so a following FindNextFile
// reports that there are no more files.
bool TvnOSFileSystem::FindFirstFile(const std::u16string& path, int32_t attr, TvnFindFileRec& rec) {
  rec.ExcludeAttr = ~attr & static_cast<int32_t>(os::kFindSpecialAttributes);
  rec.FindHandle = std::make_unique<os::FileSearch>();
  if (!rec.FindHandle->First(OsPath(path), static_cast<uint32_t>(attr))) {
    rec.FindHandle.reset();
    return false;
  }
  FillFindRec(rec);
  return true;
}

bool TvnOSFileSystem::FindNextFile(TvnFindFileRec& rec) {
  if (!rec.FindHandle) {
    os::SetLastOsError(os::ERROR_NO_MORE_FILES);
    return false;
  }
  // When the search is exhausted the record keeps the fields of the last entry, so the return
  // value has to be checked before they are used.
  if (!rec.FindHandle->Next()) return false;
  FillFindRec(rec);
  return true;
}

void TvnOSFileSystem::FindFileClose(TvnFindFileRec& rec) { rec.FindHandle.reset(); }

bool TvnOSFileSystem::FileExists(const std::u16string& fileName) {
  // A pattern, a hidden or special entry, an ambiguous letter case or a name that ends in a
  // dot is left to the search, which decides those as it always has. A plain name that no
  // entry of its folder matches in any letter case is missing without listing the folder a
  // second time (a new file's name is asked for before it is created).
  if (fileName.find_first_of(u"*?") == std::u16string::npos) {
    // A name that exists as written is looked at once, without resolving it first.
    const std::string path = OsPath(fileName);
    if (const uint32_t attributes = os::GetFileAttributesAsWritten(path); attributes != os::INVALID_FILE_ATTRIBUTES) {
      // A plain folder of that exact name is what the name opens, as for any name that
      // exists as written: no file has it, whatever other letter case a file may have.
      if ((attributes & os::kFindSpecialAttributes) == os::FILE_ATTRIBUTE_DIRECTORY) return false;
      // The mask includes the directory bit, so 0 here means a plain file. Anything else that is
      // left, such as a hidden entry, goes to the search.
      return (attributes & os::kFindSpecialAttributes) == 0 || TvnFileSystem::FileExists(fileName);
    }
    const os::ResolvedPath resolved = os::ResolvePath(path, true);
    if (resolved.exists) {
      // The resolved path may name an entry in another letter case. If it turns out to be a
      // directory or special, control falls through to the search at the end.
      const uint32_t attributes = os::GetFileAttributes(resolved.path);
      if (attributes != os::INVALID_FILE_ATTRIBUTES && (attributes & os::kFindSpecialAttributes) == 0)
        return true;
    } else if (!resolved.error && !resolved.ambiguous && !fileName.ends_with(u'.')) {
      return false;
    }
  }
  return TvnFileSystem::FileExists(fileName);
}

bool TvnOSFileSystem::DirectoryExists(const std::u16string& dirName) {
  // A folder is asked for by the database's location at every opening: one that exists as
  // written (neither hidden nor special, which the search decides) is found with one look.
  return DirectoryExistsAsWritten(dirName) || TvnFileSystem::DirectoryExists(dirName);
}

// Without a slash, find_last_of returns npos, and adding 1 wraps to 0, so the whole string is the
// name. For "/" the name is empty, and the root is left to the search, as are "." and "..".
bool TvnOSFileSystem::DirectoryExistsAsWritten(const std::u16string& dirName) {
  const std::u16string folder = WithoutTrailingDelimiter(dirName);
  const std::u16string_view name = std::u16string_view(folder).substr(folder.find_last_of(u'/') + 1);
  return !name.empty() && name != u"." && name != u".." && folder.find_first_of(u"*?") == std::u16string::npos &&
         (os::GetFileAttributesAsWritten(OsPath(folder)) & os::kFindSpecialAttributes) ==
             os::FILE_ATTRIBUTE_DIRECTORY;
}

// A false result does not prove that the file is missing: a hidden file or a name with wildcards
// also gives false.
bool TvnOSFileSystem::FileExistsAsWritten(const std::u16string& fileName) {
  if (fileName.find_first_of(u"*?") != std::u16string::npos) return false;
  const uint32_t attributes = os::GetFileAttributesAsWritten(OsPath(fileName));
  return attributes != os::INVALID_FILE_ATTRIBUTES && (attributes & os::kFindSpecialAttributes) == 0;
}

bool TvnOSFileSystem::IsSameFile(TvnFileHandle handle, const std::u16string& fileName, int64_t& size) {
  // Set beforehand so that the caller never sees an old value if the platform call leaves the size
  // untouched.
  size = -1;
  return os::IsSameFile(handle, OsPath(fileName), &size);
}

bool TvnOSFileSystem::DeleteFile(const std::u16string& fileName) {
  return os::DeleteFile(OsPath(fileName));
}

bool TvnOSFileSystem::RenameFile(const std::u16string& oldName, const std::u16string& newName) {
  return os::MoveFile(OsPath(oldName), OsPath(newName));
}

// Returns a copy, since the reference from FullName may point to the local string.
std::u16string TvnOSFileSystem::ExpandFileName(const std::u16string& fileName) {
  std::u16string expanded;
  return FullName(fileName, expanded);
}

// Avoids a copy by returning a reference either to fileName or to `expanded`, so both arguments
// must outlive the use of the result. Without a base directory, or for an absolute path,
// `expanded` stays untouched.
const std::u16string& TvnOSFileSystem::FullName(const std::u16string& fileName, std::u16string& expanded) const {
  if (FBaseDirectory.empty() || IsAbsolutePath(fileName)) return fileName;
  expanded = ExpandPathRelativeTo(FBaseDirectory, fileName);
  return expanded;
}

// Names are UTF-16 up to this point and UTF-8 in the os calls; relative ones are resolved first.
std::string TvnOSFileSystem::OsPath(const std::u16string& fileName) const {
  std::u16string expanded;
  return Utf16ToUtf8(FullName(fileName, expanded));
}

// ----- TvnFileSystemStream -----

namespace {
// Creates only when `mode` equals fmCreate exactly; with other bits added it goes to OpenFile.
// Either returns a valid handle or throws, with separate exception types for a file that already
// exists and one that is not found.
TvnFileHandle OpenStreamFile(const std::u16string& fileName, uint32_t mode, TvnFileSystem& fs) {
  const bool create = mode == fmCreate;
  const TvnFileHandle handle = create ? fs.CreateFile(fileName) : fs.OpenFile(fileName, mode);
  if (TvnFileSystem::IsValidHandle(handle)) return handle;
  // Taken before the message is built, because expanding the name or formatting could change the
  // last error.
  const uint32_t error = fs.GetLastError();
  const std::u16string message =
      Format(create ? u"Cannot create file \"%s\". %s" : u"Cannot open file \"%s\". %s",
             {::ExpandFileName(fileName), TvnFileSystem::GetErrorMessage(error)});
  if (create) {
    if (error == os::ERROR_ALREADY_EXISTS) throw EvnFileAlreadyExistsError(message);
    throw EFCreateError(message);
  }
  if (error == os::ERROR_FILE_NOT_FOUND) throw EvnFileNotFoundError(message);
  throw EFOpenError(message);
}
}  // namespace

// Opening uses the parameter and not FFileSystem, so it does not depend on the order in which the
// members are initialised. If it throws, the destructor does not run and there is no handle to
// close.
TvnFileSystemStream::TvnFileSystemStream(const std::u16string& fileName, uint32_t mode,
                                         TvnFileSystem& fileSystem)
    : FFileName(fileName), FHandle(OpenStreamFile(fileName, mode, fileSystem)), FFileSystem(fileSystem) {}

TvnFileSystemStream::TvnFileSystemStream(TvnFileHandle handle, TvnFileSystem& fileSystem)
    : FHandle(handle), FFileSystem(fileSystem) {}

// The stream takes over the handle and closes it in its destructor, so the caller must not close
// it too. FFileName stays empty, which shows in the message of LockRange.
std::unique_ptr<TvnFileSystemStream> TvnFileSystemStream::CreateFromHandle(TvnFileHandle handle,
                                                                           TvnFileSystem& fileSystem) {
  return std::unique_ptr<TvnFileSystemStream>(new TvnFileSystemStream(handle, fileSystem));
}

TvnFileSystemStream::~TvnFileSystemStream() {
  // An exception leaving a destructor would end the program.
  try {
    if (TvnFileSystem::IsValidHandle(FHandle)) FFileSystem.CloseFile(FHandle);
  } catch (...) {
    // A file system that writes when a file closes (a compound file committing) may fail
    // here; nothing is left to report it to.
  }
}

// End of file and a read error both return 0, and the position moves only by the bytes actually
// read.
int32_t TvnFileSystemStream::Read(void* buffer, int32_t count) {
  if (count <= 0) return 0;
  const int32_t n = FFileSystem.FileRead(FHandle, FPosition, buffer, count);
  if (n <= 0) return 0;
  FPosition += n;
  return n;
}

// A failure returns 0 and a partial write its length, so callers must compare the result with
// count.
int32_t TvnFileSystemStream::Write(const void* buffer, int32_t count) {
  if (count <= 0) return 0;
  const int32_t n = FFileSystem.FileWrite(FHandle, FPosition, buffer, count);
  if (n <= 0) return 0;
  FPosition += n;
  return n;
}

// Only sets the position and does not limit it to the file: with a size of 100, soEnd and -10 give
// 90, while soEnd and 10 give 110.
int64_t TvnFileSystemStream::Seek(int64_t offset, TSeekOrigin origin) {
  switch (origin) {
    case TSeekOrigin::soBeginning: FPosition = offset; break;
    case TSeekOrigin::soCurrent: FPosition += offset; break;
    case TSeekOrigin::soEnd: FPosition = FFileSystem.GetFileSize(FHandle) + offset; break;
  }
  return FPosition;
}

// A position beyond the new size is pulled back: 500 becomes 200 after SetSize(200). Whether a
// larger size extends the file is up to the file system.
void TvnFileSystemStream::SetSize(int64_t newSize) {
  FFileSystem.SetFileSize(FHandle, newSize);
  FPosition = std::min(FPosition, newSize);
}

int64_t TvnFileSystemStream::GetSize() { return FFileSystem.GetFileSize(FHandle); }

// Turns the three-way result of LockFile into true for locked and false for held elsewhere, which
// is worth another try. A negative result throws, so that a caller waiting in a loop does not
// repeat a hopeless request.
bool TvnFileSystemStream::LockRange(int64_t startPos, int64_t length, bool forWrite) {
  const int32_t result = FFileSystem.LockFile(FHandle, startPos, startPos + length, forWrite);
  if (result == 1) return true;
  if (result == 0) return false;
  throw EStreamError(Format(u"Cannot lock storage \"%s\"; error code = %d", {FFileName, result}));
}

void TvnFileSystemStream::UnlockRange(int64_t startPos, int64_t length, bool forWrite) {
  FFileSystem.UnlockFile(FHandle, startPos, startPos + length, forWrite);
}

// Counts an error as locked too, so a failed query is not mistaken for a free range.
bool TvnFileSystemStream::IsRangeLocked(int64_t startPos, int64_t length) {
  return FFileSystem.TestLockFile(FHandle, startPos, startPos + length) <= 0;
}
