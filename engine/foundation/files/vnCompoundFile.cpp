/*
 * Gives a client its view of a compound file, one operating-system file that holds files and
 * directories of its own. An operation checks that the view is open, takes a client lock, resolves
 * the inner path in the implementation and works on the virtual file found there. Views with
 * shared access in one process join the same implementation, and the last one to leave closes it.
 * Handles belong to a view, but the count of a file's handles (FRefCount) stands in the virtual
 * file that all views share. Many failures return false or -1 and leave a code for GetLastError;
 * others raise.
 */
#include "engine/foundation/files/vnCompoundFile.h"

#include <algorithm>
#include <mutex>

#include "engine/foundation/files/vnCompoundFileImpl.h"
#include "engine/foundation/support/vnMemory.h"
#include "platform/os/File.h"
#include "platform/os/OsError.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/AnsiCodePage.h"
#include "platform/rtl/Unicode.h"

using namespace vncf;

namespace {

// A handle is this value plus its index in the view's list: the first file opened gets 32, the
// third 34.
constexpr TvnFileHandle kFirstHandle = 32;

// The implementation's codes.
constexpr uint32_t kDirNotFound = 3;
constexpr uint32_t kNoLock = 32;
constexpr uint32_t kBadName = 123;
constexpr uint32_t kNameExists = 183;
constexpr uint32_t kInUse = 224;
constexpr uint32_t kNoDirectory = 253;
constexpr uint32_t kNotFound = 254;
constexpr uint32_t kOtherDirectory = 255;

// Code 224 becomes 0xFFFFFF20; 0 stays 0, so success needs no case of its own.
uint32_t Negated(uint32_t code) { return static_cast<uint32_t>(-static_cast<int32_t>(code)); }

// The process's open, shared implementations.
std::mutex& SharedListMutex() {
  static std::mutex mutex;
  return mutex;
}
// Weak entries: the list does not keep an implementation alive, the views do. Hold SharedListMutex
// for every access.
std::vector<std::weak_ptr<TvnCompoundFileImpl>>& SharedList() {
  static std::vector<std::weak_ptr<TvnCompoundFileImpl>> list;
  return list;
}

// The packed local date (high word) and time (low word) of a date-time value; 0 for values
// outside the packed years 1980 to 2107 (a damaged entry may hold anything).
int32_t PackedFileDate(double value) {
  // Written as a negated range so that a NaN gives 0 too. The upper bound reaches a little into
  // 2108, which the year check below cuts off.
  if (!(value >= 29221.0 && value < 76000.0)) return 0;
  int year, month, day, hour, min, sec, msec;
  DecodeDate(value, year, month, day);
  DecodeTime(value, hour, min, sec, msec);
  if (year < 1980 || year > 2107) return 0;
  // 15 March 2024, 13:45:30 gives the date 44 << 9 | 3 << 5 | 15 = 0x586F and the time 13 << 11 |
  // 45 << 5 | 15 = 0x6DAF, together 0x586F6DAF. Seconds are halved, so an odd one is lost. From
  // 2044 on the year sets the top bit and the result is negative.
  const uint32_t date = static_cast<uint32_t>(((year - 1980) << 9) | (month << 5) | day);
  const uint32_t time = static_cast<uint32_t>((hour << 11) | (min << 5) | (sec / 2));
  return static_cast<int32_t>(date << 16 | time);
}

std::u16string DirectoryPart(const std::u16string& path) {
  // "/a/b.dat" gives "/a"; "/b.dat" and "b.dat" both give an empty directory.
  const size_t slash = path.rfind(u'/');
  return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash);
}

std::u16string NamePart(const std::u16string& path) {
  const size_t slash = path.rfind(u'/');
  return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

// base.ext -> base<tag>.ext
std::u16string WithTag(const std::u16string& fileName, std::u16string_view tag) {
  const size_t slash = fileName.rfind(u'/');
  const size_t dot = fileName.rfind(u'.');
  // A dot in a folder's name is not an extension: "/d.1/base" with ".bak" becomes "/d.1/base.bak",
  // while "/d/base.ext" becomes "/d/base.bak.ext".
  if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash))
    return fileName + std::u16string(tag);
  return fileName.substr(0, dot) + std::u16string(tag) + fileName.substr(dot);
}

// Closes an operating-system handle when the scope ends.
struct OsHandle {
  int h;
  explicit OsHandle(int handle) : h(handle) {}
  ~OsHandle() {
    if (h >= 0) os::CloseHandle(h);
  }
  // A copy would close the same handle twice.
  OsHandle(const OsHandle&) = delete;
  OsHandle& operator=(const OsHandle&) = delete;
};

}  // namespace

EvnCompoundFileError EvnCompoundFileError::CreateQdbFmt(int16_t code, std::u16string_view msg,
                                                        std::initializer_list<FormatArg> args) {
  return EvnCompoundFileError(Format(msg, args), code);
}

// A client lock for the length of one operation; false when refused.
class TvnCompoundFileIntf::ReadLock {
public:
  explicit ReadLock(TvnCompoundFileIntf& view) : view_(view), granted_(view.BeginRead()) {}
  // Only a granted lock is ended; ending a refused one would release a lock the client may hold
  // from an outer call. On a closed view BeginRead raises in the constructor, so this destructor
  // does not run.
  ~ReadLock() {
    if (granted_) view_.EndRead();
  }
  explicit operator bool() const { return granted_; }

private:
  TvnCompoundFileIntf& view_;
  bool granted_;
};

// The same for changes. Its users call CheckWritable first, so a read-only file raises before a
// lock is asked for.
class TvnCompoundFileIntf::WriteLock {
public:
  explicit WriteLock(TvnCompoundFileIntf& view) : view_(view), granted_(view.BeginWrite()) {}
  ~WriteLock() {
    if (granted_) view_.EndWrite();
  }
  explicit operator bool() const { return granted_; }

private:
  TvnCompoundFileIntf& view_;
  bool granted_;
};

// ===== the view: opening and closing =====

TvnCompoundFileIntf::TvnCompoundFileIntf() = default;

TvnCompoundFileIntf::~TvnCompoundFileIntf() {
  try {
    Close();
  } catch (...) {
    // Close reports to callers that call it themselves.
  }
}

void TvnCompoundFileIntf::SetSharedAccess(bool value) {
  // Open reads the flag to decide whether to join and publish an implementation, so it must be
  // settled before.
  if (IsOpen()) throw EInOutError(u"Compound file is already open.");
  FSharedAccess = value;
}

uint32_t TvnCompoundFileIntf::FileMode() const {
  // An open view reports the implementation's mode, which for a joined file was set by the view
  // that created it. A closed one reports what its own settings ask for.
  if (FImpl) return FImpl->FileMode();
  return (FReadOnly ? fmOpenRead : fmOpenReadWrite) |
         (FExclusive || FPhysicallyExclusive ? fmShareCompat : fmShareDenyNone);
}

uint32_t TvnCompoundFileIntf::GetLastError() {
  // Reading takes the code away: a second call gives 0 unless another operation has failed in
  // between.
  const uint32_t error = FLastError;
  FLastError = 0;
  return error;
}

// The process's list of shared implementations is never held while a critical section of
// an implementation is entered or a file is opened: a thread that holds a compound file's
// lock (LockFile) may open or close other views meanwhile.
void TvnCompoundFileIntf::Open() {
  if (IsOpen()) return;
  FLastError = 0;
  // The global function, for a path of the operating system. The member of the same name, which an
  // unqualified call would pick, completes paths inside the compound file.
  const std::u16string name = ::ExpandFileName(FFileName);
  if (FSharedAccess) {
    std::shared_ptr<TvnCompoundFileImpl> impl;
    {
      std::lock_guard list(SharedListMutex());
      // Runs on past a match, so the entry added last wins: an implementation that is just closing
      // may still stand before its successor of the same name.
      for (const auto& entry : SharedList()) {
        std::shared_ptr<TvnCompoundFileImpl> candidate = entry.lock();
        if (candidate && candidate->FileName() == name) impl = std::move(candidate);
      }
    }
    // An implementation whose last view is closing takes no new client.
    if (const int32_t client = impl ? impl->AddClient() : 0; client > 0) {
      FImpl = std::move(impl);
      FClientHdl = client;
      FPageSize = kTileSize;
      return;
    }
  }
  auto impl = std::make_shared<TvnCompoundFileImpl>(name, FReadOnly, FExclusive || FPhysicallyExclusive, FPacer);
  const int32_t client = impl->AddClient();
  // Listed only after the opening succeeded, so no other view can join a half-opened
  // implementation. When this raises, FImpl is still empty and the view stays closed.
  impl->Open(client);
  if (FSharedAccess) {
    std::lock_guard list(SharedListMutex());
    SharedList().push_back(impl);
  }
  FImpl = std::move(impl);
  FClientHdl = client;
  FPageSize = kTileSize;
}

void TvnCompoundFileIntf::Close() {
  if (!FImpl) return;
  // Moving the pointer out closes the view at once: even if a later step raises, IsOpen is false
  // and a second Close returns immediately.
  std::shared_ptr<TvnCompoundFileImpl> impl = std::move(FImpl);
  bool last;
  {
    // Handle counts, locks and the client's removal change under one critical section, so only one
    // of several closing views finds itself the last. The section is left before the list is
    // locked.
    std::lock_guard lock(impl->CriticalSection());
    // Handles closed earlier left nullptr in their slots.
    for (TvnVirtualFile* f : FFileHandles)
      if (f) --f->FRefCount;
    FFileHandles.clear();
    // Locks this view still holds end with it, or the other threads would wait forever.
    impl->EndClientLocks(FClientHdl);
    last = impl->RemoveClient(FClientHdl);
    if (!last) impl->ReleaseIdleLocks();
  }
  if (!last) return;
  {
    std::lock_guard list(SharedListMutex());
    // Leaves the list before the file is closed, so that a view opened from now on starts a new
    // implementation. Expired entries go along.
    std::erase_if(SharedList(), [&](const auto& entry) {
      const auto other = entry.lock();
      return !other || other == impl;
    });
  }
  impl->Close();
}

void TvnCompoundFileIntf::CheckOpen() const {
  if (!FImpl) throw EInOutError(Format(u"Compound file \"%s\" not open.", {FFileName}));
}

void TvnCompoundFileIntf::CheckWritable() const {
  CheckOpen();
  if (FImpl->ReadOnly()) throw EInOutError(Format(u"Compound file \"%s\" not open for writing.", {FFileName}));
}

// The raw lock for callers that span several operations: each call that returned true needs one
// EndRead, a refused one none.
bool TvnCompoundFileIntf::BeginRead() {
  CheckOpen();
  return FImpl->BeginRead(FClientHdl);
}

bool TvnCompoundFileIntf::BeginWrite() {
  CheckOpen();
  return FImpl->BeginWrite(FClientHdl);
}

void TvnCompoundFileIntf::EndRead() {
  CheckOpen();
  FImpl->EndRead(FClientHdl);
}

void TvnCompoundFileIntf::EndWrite() {
  CheckOpen();
  FImpl->EndWrite(FClientHdl);
}

// A read-only view has nothing to write back: its write-backs are empty.
void TvnCompoundFileIntf::BeginWriteBack() {
  CheckOpen();
  if (FImpl->ReadOnly()) return;
  // A refusal raises before the write-back is entered, so EndWriteBack must not follow it. After
  // success the order is CommitWriteBack, then EndWriteBack, which undoes the two steps in
  // reverse.
  if (!BeginWrite()) throw EvnCompoundFileError(Format(u"Cannot lock file %s.", {FFileName}));
  FImpl->EnterWriteBack();
}

void TvnCompoundFileIntf::CommitWriteBack() {
  CheckOpen();
  if (FImpl->ReadOnly()) return;
  std::lock_guard lock(FImpl->CriticalSection());
  FImpl->CommitAll(FInPlaceBytes);
}

void TvnCompoundFileIntf::EndWriteBack() {
  // A closed view is accepted here, where BeginWriteBack and CommitWriteBack raise.
  if (!FImpl || FImpl->ReadOnly()) return;
  FImpl->LeaveWriteBack();
  FImpl->EndWrite(FClientHdl);
}

int32_t TvnCompoundFileIntf::PageCount() {
  // -1 tells that the lock was refused; a closed view raises from the lock itself.
  ReadLock lock(*this);
  return lock ? FImpl->TileCount() : -1;
}

int32_t TvnCompoundFileIntf::FreePagesCount() {
  ReadLock lock(*this);
  return lock ? FImpl->FreeListLength() : -1;
}

bool TvnCompoundFileIntf::HasOpenFiles() {
  CheckOpen();
  std::lock_guard lock(FImpl->CriticalSection());
  // Asks the implementation, not this view's list, so another view's open file is not overlooked.
  return FImpl->HasOpenFiles();
}

// ===== handles =====

TvnVirtualFile* TvnCompoundFileIntf::FileOfHandle(TvnFileHandle handle) {
  // Computed in 64 bits so that no handle value can overflow. Handle -1 gives index -33 and is
  // refused; a closed handle is in range but finds nullptr, which callers treat the same way.
  const int64_t index = static_cast<int64_t>(handle) - kFirstHandle;
  if (index < 0 || index >= static_cast<int64_t>(FFileHandles.size())) return nullptr;
  return FFileHandles[index];
}

TvnFileHandle TvnCompoundFileIntf::AddHandle(TvnVirtualFile& file) {
  ++file.FRefCount;
  // Always appends and never reuses a closed slot, so an old handle cannot come to mean another
  // file while the view is open.
  FFileHandles.push_back(&file);
  return kFirstHandle + static_cast<TvnFileHandle>(FFileHandles.size() - 1);
}

TvnFileHandle TvnCompoundFileIntf::CreateFile(const std::u16string& filePath) {
  CheckWritable();
  WriteLock lock(*this);
  if (!lock) {
    FLastError = Negated(kInUse);
    return -1;
  }
  const TvnCompoundPath path = FImpl->ResolvePath(filePath);
  if (!path.Directory) {
    FLastError = Negated(kNoDirectory);
    return -1;
  }
  if (path.Name.empty()) {
    FLastError = Negated(kBadName);
    return -1;
  }
  int32_t index = path.Directory->FindEntry(path.Name, 0);
  if (index >= 0) {
    if (path.Directory->ReadEntry(index).IsDirectory()) {
      FLastError = Negated(kNameExists);
      return -1;
    }
    // An existing file is emptied and keeps its entry, but not while any view holds a handle to
    // it: that view would lose the content under its hands.
    TvnVirtualFile& file = FImpl->FileOf(*path.Directory, index);
    if (file.FRefCount > 0) {
      FLastError = Negated(kInUse);
      return -1;
    }
    file.SetSize(0);
    return AddHandle(file);
  }
  // The new entry starts with an empty chain and without the directory flag.
  index = path.Directory->AddEntry(path.Name, 0, kEndOfChain);
  return AddHandle(FImpl->FileOf(*path.Directory, index));
}

// The mode argument is ignored; what a handle may do follows from how the compound file was
// opened.
TvnFileHandle TvnCompoundFileIntf::OpenFile(const std::u16string& filePath, uint32_t) {
  CheckOpen();
  ReadLock lock(*this);
  if (!lock) {
    FLastError = kNoLock;
    return -1;
  }
  const TvnCompoundPath path = FImpl->ResolvePath(filePath);
  // An unknown directory and an unusable name both end as index -1, so one test reports them as
  // not found. The code is stored positive here, unlike in CreateFile.
  const int32_t index = path.Directory && !path.Name.empty() ? path.Directory->FindEntry(path.Name, 0) : -1;
  if (index < 0 || path.Directory->ReadEntry(index).IsDirectory()) {
    FLastError = os::ERROR_FILE_NOT_FOUND;
    return -1;
  }
  return AddHandle(FImpl->FileOf(*path.Directory, index));
}

int32_t TvnCompoundFileIntf::FileRead(TvnFileHandle handle, int64_t pos, void* data, int32_t count) {
  CheckOpen();
  TvnVirtualFile* file = FileOfHandle(handle);
  // A negative count must be stopped here: the cast to size_t below would make a huge length of
  // it.
  if (!file || count < 0) {
    FLastError = file ? os::ERROR_INVALID_PARAMETER : os::ERROR_INVALID_HANDLE;
    return -1;
  }
  ReadLock lock(*this);
  if (!lock) {
    FLastError = kNoLock;
    return -1;
  }
  return file->Read(pos, {static_cast<uint8_t*>(data), static_cast<size_t>(count)});
}

int32_t TvnCompoundFileIntf::FileWrite(TvnFileHandle handle, int64_t pos, const void* data, int32_t count) {
  CheckWritable();
  TvnVirtualFile* file = FileOfHandle(handle);
  if (!file || count < 0) {
    FLastError = file ? os::ERROR_INVALID_PARAMETER : os::ERROR_INVALID_HANDLE;
    return -1;
  }
  WriteLock lock(*this);
  if (!lock) {
    FLastError = kNoLock;
    return -1;
  }
  return file->Write(pos, {static_cast<const uint8_t*>(data), static_cast<size_t>(count)});
}

int64_t TvnCompoundFileIntf::GetFileSize(TvnFileHandle handle) {
  CheckOpen();
  TvnVirtualFile* file = FileOfHandle(handle);
  if (!file) {
    FLastError = os::ERROR_INVALID_HANDLE;
    return -1;
  }
  ReadLock lock(*this);
  if (!lock) {
    FLastError = kNoLock;
    return -1;
  }
  return file->Size();
}

void TvnCompoundFileIntf::SetFileSize(TvnFileHandle handle, int64_t size) {
  CheckWritable();
  TvnVirtualFile* file = FileOfHandle(handle);
  if (!file || size < 0) {
    FLastError = file ? os::ERROR_INVALID_PARAMETER : os::ERROR_INVALID_HANDLE;
    return;
  }
  WriteLock lock(*this);
  if (!lock) {
    FLastError = kNoLock;
    return;
  }
  // An unchanged size leaves the file alone. Nothing is returned, so failures show only through
  // GetLastError.
  if (file->Size() != size) file->SetSize(size);
}

bool TvnCompoundFileIntf::EndOfFile(TvnFileHandle handle, int64_t pos) {
  CheckOpen();
  TvnVirtualFile* file = FileOfHandle(handle);
  if (!file) return true;
  ReadLock lock(*this);
  // A refused lock counts as the end, like an unknown handle, so that a loop reading up to the end
  // stops instead of turning forever.
  return !lock || pos >= file->Size();
}

void TvnCompoundFileIntf::CloseFile(TvnFileHandle handle) {
  if (!FImpl) return;
  TvnVirtualFile* file = FileOfHandle(handle);
  if (!file) return;
  // The count is shared with other views, whose threads may change it at the same time.
  std::lock_guard lock(FImpl->CriticalSection());
  // The slot stays, empty, so the later handles keep their numbers and closing twice does nothing.
  FFileHandles[handle - kFirstHandle] = nullptr;
  // Commits and frees it when it can; closing never fails (it runs in destructors), a failed
  // commit is raised by the next operation.
  if (--file->FRefCount == 0) FImpl->ReleaseIdleLocksLater();
}

// Position and length are ignored: whatever range is named, the client lock on the whole compound
// file is taken. The result is 1 when granted, 0 when busy and -1 for an unknown handle.
int32_t TvnCompoundFileIntf::LockFile(TvnFileHandle handle, int64_t, int64_t, bool writeLock) {
  CheckOpen();
  if (!FileOfHandle(handle)) return -1;
  return (writeLock ? BeginWrite() : BeginRead()) ? 1 : 0;
}

void TvnCompoundFileIntf::UnlockFile(TvnFileHandle handle, int64_t, int64_t, bool writeLock) {
  CheckOpen();
  // A closed handle releases nothing, so unlock before CloseFile; a lock left behind lasts until
  // the view closes. `writeLock` must be the value given to LockFile, or the wrong kind of lock is
  // ended.
  if (!FileOfHandle(handle)) return;
  if (writeLock)
    EndWrite();
  else
    EndRead();
}

// ===== directories and names =====

bool TvnCompoundFileIntf::CreateDir(const std::u16string& dirPath) {
  CheckWritable();
  uint32_t code = 0;
  {
    WriteLock lock(*this);
    if (!lock) {
      code = kNoLock;
    } else {
      // Tested from the outside in: the parent must exist, the name must be storable, and neither
      // a file nor a directory may have it already.
      const TvnCompoundPath path = FImpl->ResolvePath(dirPath);
      if (!path.Directory)
        code = kDirNotFound;
      else if (path.Name.empty())
        code = kBadName;
      else if (path.Directory->FindEntry(path.Name, 0) >= 0)
        code = kNameExists;
      else
        path.Directory->AddEntry(path.Name, kDirectoryFlag, kEndOfChain);
    }
  }
  FLastError = Negated(code);
  return code == 0;
}

bool TvnCompoundFileIntf::RemoveDir(const std::u16string& dirPath) {
  CheckWritable();
  // The default covers a missing entry, a plain file and a directory that still has entries;
  // callers cannot tell these apart.
  uint32_t code = kNotFound;
  {
    WriteLock lock(*this);
    if (!lock) {
      code = kNoLock;
    } else {
      const TvnCompoundPath path = FImpl->ResolvePath(dirPath);
      const int32_t index = path.Directory && !path.Name.empty() ? path.Directory->FindEntry(path.Name, 0) : -1;
      if (index >= 0 && path.Directory->ReadEntry(index).IsDirectory()) {
        // The cast rests on the directory flag just read from the entry.
        auto& dir = static_cast<TvnVirtualDirectory&>(FImpl->FileOf(*path.Directory, index));
        if (!dir.HasNamedEntries()) {
          // The tiles are given back before the entry that leads to them is deleted. Unregister
          // comes last, and `dir` must not be used after it.
          dir.FreeAllTiles();
          path.Directory->DeleteEntry(index);
          FImpl->Unregister(dir);
          code = 0;
        }
      }
    }
  }
  FLastError = Negated(code);
  return code == 0;
}

bool TvnCompoundFileIntf::DeleteFile(const std::u16string& fileName) {
  CheckWritable();
  uint32_t code = kNotFound;
  {
    WriteLock lock(*this);
    if (!lock) {
      code = kInUse;
    } else {
      const TvnCompoundPath path = FImpl->ResolvePath(fileName);
      const int32_t index = path.Directory && !path.Name.empty() ? path.Directory->FindEntry(path.Name, 0) : -1;
      if (index >= 0) {
        // The entry's kind is not tested, so an empty directory can be deleted here as well.
        // FRefCount covers the handles of all views.
        TvnVirtualFile& file = FImpl->FileOf(*path.Directory, index);
        if (file.FRefCount > 0) {
          code = kInUse;
        } else if (file.IsDirectory() && static_cast<TvnVirtualDirectory&>(file).HasNamedEntries()) {
          code = kNotFound;  // the files inside would lose their tiles for good
        } else {
          file.FreeAllTiles();
          path.Directory->DeleteEntry(index);
          FImpl->Unregister(file);
          code = 0;
        }
      }
    }
  }
  FLastError = Negated(code);
  return code == 0;
}

bool TvnCompoundFileIntf::RenameFile(const std::u16string& oldName, const std::u16string& newName) {
  CheckWritable();
  uint32_t code = 0;
  {
    WriteLock lock(*this);
    const std::u16string oldPath = ExpandFileName(oldName), newPath = ExpandFileName(newName);
    // The directories found are compared, not their spelling. Two that are both missing compare
    // equal as nullptr, which is why path.Directory is tested again below.
    if (!lock) {
      code = kInUse;
    } else if (FImpl->ResolveDirectory(DirectoryPart(oldPath)) != FImpl->ResolveDirectory(DirectoryPart(newPath))) {
      code = kOtherDirectory;
    } else {
      const TvnCompoundPath path = FImpl->ResolvePath(oldPath);
      const std::string name = EntryName(NamePart(newPath));
      const int32_t index = path.Directory && !path.Name.empty() ? path.Directory->FindEntry(path.Name, 0) : -1;
      // May find the entry being renamed itself; only a different index is a clash.
      const int32_t other = index >= 0 && !name.empty() ? path.Directory->FindEntry(name, 0) : -1;
      // Only looks the file up: an entry without a registered object has no open handle.
      const TvnVirtualFile* open = index >= 0 ? FImpl->FindRegistered(*path.Directory, index) : nullptr;
      if (index < 0)
        code = kNotFound;
      else if (name.empty())
        code = kBadName;
      else if (other >= 0 && other != index)
        code = kNameExists;  // two entries of one name: the second could never be reached
      else if (open && open->FRefCount > 0)
        code = kInUse;
      else {
        // Read, changed and written back whole, so that length, date and chain survive the new
        // name.
        TvnDirEntry entry = path.Directory->ReadEntry(index);
        entry.Name = name;
        path.Directory->WriteEntry(index, entry);
      }
    }
  }
  // Stored as it is, where CreateDir, RemoveDir and DeleteFile store the negated code: a missing
  // file gives 254 here.
  FLastError = code;
  return code == 0;
}

std::u16string TvnCompoundFileIntf::ExpandFileName(const std::u16string& fileName) {
  // "a.dat" becomes "/a.dat"; a path with a slash anywhere, such as "sub/a.dat", is left alone.
  if (fileName.find(u'/') == std::u16string::npos) return u"/" + fileName;
  return fileName;
}

bool TvnCompoundFileIntf::CanStoreName(const std::u16string& filePath) {
  return !EntryName(NamePart(filePath)).empty();
}

// ===== searching =====

bool TvnCompoundFileIntf::FindFirstFile(const std::u16string& path, int32_t attr, TvnFindFileRec& rec) {
  CheckOpen();
  FLastError = 0;
  rec.DirIndex = -1;
  rec.VirtDir = nullptr;
  // The root has no entry in any directory, so its record is filled in by hand, and only for
  // callers that ask for directories. For other paths `attr` is not looked at: files and
  // directories are both found.
  if (path.empty() || path == u"/") {
    if (!(attr & faDirectory)) {
      FLastError = Negated(kNotFound);
      return false;
    }
    ReadLock lock(*this);
    if (!lock) {
      FLastError = Negated(kNoLock);
      return false;
    }
    rec.Time = 0;
    rec.Size = FImpl->RootDir().Size();
    rec.Attr = faDirectory;
    rec.Name.clear();
    // The empty pattern marks a finished search: FindNextFile then reports that nothing more is
    // found.
    rec.PathPattern.clear();
    return true;
  }
  // The record keeps the whole pattern, so the next call finds the directory again by name
  // (a directory removed in between ends the search instead of being read freed).
  rec.PathPattern = ExpandFileName(path);
  return FindFrom(rec, 0);
}

bool TvnCompoundFileIntf::FindNextFile(TvnFindFileRec& rec) {
  CheckOpen();
  FLastError = 0;
  if (rec.PathPattern.empty()) {
    FLastError = Negated(kNotFound);
    return false;
  }
  // After a hit at index 4 the search goes on at 5. A failed search leaves DirIndex unchanged.
  return FindFrom(rec, rec.DirIndex + 1);
}

bool TvnCompoundFileIntf::FindFrom(TvnFindFileRec& rec, int32_t from) {
  ReadLock lock(*this);
  if (!lock) {
    FLastError = Negated(kNoLock);
    return false;
  }
  TvnVirtualDirectory* dir = FImpl->ResolveDirectory(DirectoryPart(rec.PathPattern));
  if (!dir) {
    FLastError = Negated(kNoDirectory);
    return false;
  }
  const std::string pattern = EntryName(NamePart(rec.PathPattern));
  // A name that cannot be stored matches no entry, so it ends the search without asking the
  // directory.
  const int32_t index = pattern.empty() ? -1 : dir->FindEntry(pattern, from);
  if (index < 0) {
    FLastError = Negated(kNotFound);
    return false;
  }
  const TvnDirEntry entry = dir->ReadEntry(index);
  rec.DirIndex = index;
  rec.Time = PackedFileDate(entry.Modified);
  rec.Size = entry.Length;
  rec.Attr = entry.IsDirectory() ? faDirectory : 0;
  rec.Name = AnsiToWide(entry.Name);
  return true;
}

// ===== whole files =====

bool TvnCompoundFileIntf::IsCompoundFile(const std::u16string& fileName) {
  OsHandle handle(FileOpen(fileName, fmOpenRead | fmShareDenyNone));
  if (handle.h < 0) return true;  // held by another opener: the open that follows tells why
  uint8_t magic[4];
  // The count is tested first: a file shorter than four bytes leaves part of `magic` unset.
  return os::ReadFileAt(handle.h, 0, magic) == 4 && TvnMemory::ReadUInt32(magic, 0) == kMagic;
}

void TvnCompoundFileIntf::NewFile() {
  if (IsOpen()) throw EInOutError(u"Compound file is already open.");
  // Creates the file without opening it; Open must follow, as in Compress.
  TvnCompoundFileImpl::NewFile(::ExpandFileName(FFileName));
}

void TvnCompoundFileIntf::Compress() {
  CheckWritable();
  if (HasOpenFiles()) throw EvnCompoundFileError(u"Cannot compress with open files.");
  const std::u16string fileName = ::ExpandFileName(FFileName);
  // The copy is built beside the original, so the swap is a renaming within one folder: for
  // "/d/base.ext" the copy is "/d/base.tmp.ext" and the old file ends as "/d/base.bak.ext".
  const std::u16string tmpName = WithTag(fileName, u".tmp");
  const std::u16string bakName = WithTag(fileName, u".bak");
  auto target = std::make_unique<TvnCompoundFileIntf>();
  target->SetFileName(tmpName);
  target->SetPhysicallyExclusive(true);
  target->SetIdleLockPacer(FPacer);
  target->NewFile();
  target->Open();
  // The new file's journal is empty once it is closed: it does not outlive the copy.
  const std::string tmpJournal = Utf16ToUtf8(TvnCompoundFileImpl::JournalName(tmpName));
  try {
    target->CopyFrom(*this, u"", u"");
    // Closed before the renaming, so that the copy is complete on disk and nobody has it open
    // under its temporary name.
    target->Close();
    os::DeleteFile(tmpJournal);
    // An earlier backup would stand in the way of the new one.
    os::DeleteFile(Utf16ToUtf8(bakName));
    // From here on the view is closed; both the success path and the inner handler open it again,
    // so the caller keeps an open view.
    Close();
    try {
      if (!os::MoveFile(Utf16ToUtf8(fileName), Utf16ToUtf8(bakName)))
        throw EvnCompoundFileError(Format(u"Cannot rename compound file \"%s\".", {bakName}));
      if (!os::MoveFile(Utf16ToUtf8(tmpName), Utf16ToUtf8(fileName))) {
        // Puts the original back under its name, so the reopening below finds the old file and not
        // a gap.
        os::MoveFile(Utf16ToUtf8(bakName), Utf16ToUtf8(fileName));
        throw EvnCompoundFileError(Format(u"Cannot rename compound file \"%s\".", {fileName}));
      }
      // The new names are durable before the file takes commits again: a power cut must not
      // bring the old file back under the name whose journal then holds the new file's.
      const std::u16string folder = DirectoryPart(fileName);
      if (!os::FlushDirectory(Utf16ToUtf8(folder.empty() ? u"/" : folder)))
        throw EvnCompoundFileError(Format(u"Cannot sync the folder of compound file \"%s\".", {fileName}));
    } catch (...) {
      Open();
      throw;
    }
    Open();
  } catch (...) {
    // Also reached from the inner handler, when the target is already closed: closing it again
    // does nothing. If the swap had succeeded, the temporary name no longer exists and the
    // deletion has nothing to remove.
    target->Close();
    os::DeleteFile(Utf16ToUtf8(tmpName));
    os::DeleteFile(tmpJournal);
    throw;
  }
}

void TvnCompoundFileIntf::ExportFile(const std::u16string& filePath, const std::u16string& target) {
  CheckOpen();
  ReadLock lock(*this);
  if (!lock) throw EInOutError(u"Sharing violation in export");
  const TvnCompoundPath path = FImpl->ResolvePath(ExpandFileName(filePath));
  const int32_t index = path.Directory && !path.Name.empty() ? path.Directory->FindEntry(path.Name, 0) : -1;
  if (index < 0 || path.Directory->ReadEntry(index).IsDirectory())
    throw EInOutError(Format(u"File %s not found.", {filePath}));
  TvnVirtualFile& file = FImpl->FileOf(*path.Directory, index);
  OsHandle out(FileCreate(target));
  if (out.h < 0) throw EInOutError(Format(u"Cannot create file %s.", {target}));
  // Through the cache, so that this process's changes not yet committed are exported too.
  std::vector<uint8_t> tile(kTileSize);
  const int64_t size = file.Size();
  for (int64_t pos = 0; pos < size; pos += kTileSize) {
    // The buffer is a whole tile, but only the n bytes read are written. With tiles of 8192 bytes
    // a file of 10000 goes out as 8192 and 1808.
    const int32_t n = file.Read(pos, tile);
    if (os::WriteFileAt(out.h, pos, std::span(tile).first(n)) != n)
      throw EInOutError(Format(u"Cannot write file %s. %s", {target, os::SysErrorMessage(os::GetLastOsError())}));
  }
}

void TvnCompoundFileIntf::ExportFiles(const std::u16string& mask, const std::u16string& dirName, bool) {
  CheckOpen();
  // Held for the whole run, so the entries cannot change between two steps of the loop. ExportFile
  // takes its own read lock within this one, which relies on a client's locks nesting.
  ReadLock lock(*this);
  if (!lock) throw EInOutError(u"Sharing violation in export");
  const std::u16string fullMask = ExpandFileName(mask);
  TvnVirtualDirectory* dir = FImpl->ResolveDirectory(DirectoryPart(fullMask));
  if (!dir) throw EInOutError(Format(u"Directory \"%s\" not found.", {DirectoryPart(fullMask)}));
  const std::string pattern = EntryName(NamePart(fullMask));
  std::u16string targetDir = dirName;
  // An empty target directory stays empty, so the files go to the current folder.
  if (!targetDir.empty() && targetDir.back() != u'/') targetDir += u'/';
  // An unusable mask starts at -1 and exports nothing, without an error.
  for (int32_t i = pattern.empty() ? -1 : dir->FindEntry(pattern, 0); i >= 0; i = dir->FindEntry(pattern, i + 1)) {
    const TvnDirEntry entry = dir->ReadEntry(i);
    if (entry.IsDirectory()) continue;
    const std::u16string name = AnsiToWide(entry.Name);
    ExportFile(DirectoryPart(fullMask) + u"/" + name, targetDir + name);
  }
}

int32_t TvnCompoundFileIntf::PerformCheck(const TvnCompoundFileDefectEvent& onCompoundFileDefect) {
  if (IsOpen())
    throw EInOutError(Format(u"Compound file %s must not be open in order to perform check.", {FFileName}));
  // A private implementation, read-only and exclusive, that never enters the shared list: no other
  // view can join it while the structure is walked.
  TvnCompoundFileImpl impl(::ExpandFileName(FFileName), true, true, FPacer);
  const int32_t client = impl.AddClient();
  impl.Open(client);
  if (!impl.BeginRead(client)) throw EInOutError(Format(u"Cannot lock file %s.", {FFileName}));
  int32_t defects = 0;
  try {
    defects = impl.CheckStructure([&](const std::u16string& path, const std::u16string& msg) {
      // The event may be empty; the result is the same with or without it.
      if (onCompoundFileDefect) onCompoundFileDefect(path, msg);
    });
  } catch (...) {
    // The lock is ended by hand on both ways out, since ReadLock works on a view and this
    // implementation has none.
    impl.EndRead(client);
    throw;
  }
  impl.EndRead(client);
  impl.Close();
  return defects;
}

// ===== inspection =====

int32_t TvnCompoundFileIntf::GetFirstPageNo(const std::u16string& filePath) {
  CheckOpen();
  ReadLock lock(*this);
  if (!lock) return -1;
  const TvnCompoundPath path = FImpl->ResolvePath(ExpandFileName(filePath));
  const int32_t index = path.Directory && !path.Name.empty() ? path.Directory->FindEntry(path.Name, 0) : -1;
  // The kind of entry is not tested, so a directory's first page can be asked for too. -1 stands
  // for a missing entry as well as for a refused lock.
  return index < 0 ? -1 : FImpl->FileOf(*path.Directory, index).FirstTile();
}

int32_t TvnCompoundFileIntf::GetFreeListPage() {
  ReadLock lock(*this);
  return lock ? FImpl->Header().FreeListHead : -1;
}

void TvnCompoundFileIntf::CheckPageNo(int32_t pageNo) {
  // Call it under a read lock on an open view: FImpl is used unchecked, and the count must not
  // move before the page is read. With 10 pages the valid numbers are 0 to 9.
  if (pageNo < 0 || pageNo >= FImpl->TileCount())
    throw EvnCompoundFileError(Format(u"Page %d lies outside compound file %s.", {pageNo, FFileName}));
}

int32_t TvnCompoundFileIntf::GetSuccessorPage(int32_t pageNo) {
  ReadLock lock(*this);
  if (!lock) return -1;
  CheckPageNo(pageNo);
  return FImpl->FatEntry(pageNo);
}

void TvnCompoundFileIntf::GetPageData(int32_t pageNo, std::vector<uint8_t>& data) {
  ReadLock lock(*this);
  if (!lock) throw EInOutError(Format(u"Cannot lock file %s.", {FFileName}));
  CheckPageNo(pageNo);
  // Sets the size that ReadTile fills and drops the caller's old content.
  data.assign(kTileSize, 0);
  FImpl->ReadTile(pageNo, data);
}
