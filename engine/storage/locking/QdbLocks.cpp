#include "engine/storage/locking/QdbLocks.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <random>

#include "engine/foundation/support/EQdbEngine.h"
#include "engine/foundation/support/QdbMessages.h"
#include "engine/foundation/support/QdbLevelFeatures.h"
#include "engine/foundation/files/vnFileSystem.h"
#include "platform/os/OsError.h"
#include "platform/os/Time.h"
#include "platform/rtl/AnsiCodePage.h"
#include "platform/rtl/FileUtils.h"

namespace {

// Records the session's edit lock (0: none) in its slot by WriteSlot; a slot that cannot be
// written keeps the record it had, in memory as in the file, so that the lock the table
// counts and the one the slot holds never part.
template <class Write>
void SetEditRecord(int32_t& EditRecNo, int32_t RecordNo, Write WriteSlot) {
  const int32_t before = EditRecNo;
  EditRecNo = RecordNo;
  try {
    WriteSlot();
  } catch (...) {
    EditRecNo = before;
    throw;
  }
}

// Tries of a waiting table lock between two looks at whether the sessions still live (each
// reads every slot and asks for the vital sign of each).
constexpr int kTriesPerSweep = 8;

constexpr int64_t kHeaderSize = TQdbTableLockData::kSize;
constexpr int64_t kSlotSize = TQdbSessionLockData::kSize;
constexpr int64_t kSlotIoSize = TQdbSessionLockData::kVitalSignOffset;

int64_t SlotPos(int32_t index) { return kHeaderSize + kSlotSize * index; }
int64_t VitalSignPos(int32_t index) { return SlotPos(index) + kSlotIoSize; }

// An engine error whose table text takes no argument, with the cause appended so that the
// message tells what went wrong.
[[noreturn]] void RaiseWithCause(int16_t code, std::u16string_view cause) {
  throw EQdbEngine::CreateMsg(code, EngineMessage(code) + u" (" + std::u16string(cause) + u")");
}

uint32_t RandomNumber(uint32_t range) {
  thread_local std::minstd_rand generator(std::random_device{}() ^ static_cast<uint32_t>(getpid()));
  return range == 0 ? 0 : generator() % range;
}

// Both files are opened for reading and writing, shared with every other session.
constexpr uint32_t kSharedMode = fmOpenReadWrite | fmShareDenyNone;

// Reads or writes exactly bytes.size() bytes at pos; false when fewer moved.
bool ReadExactly(TvnFileSystemStream& file, int64_t pos, TvnBytes bytes) {
  file.Seek(pos, TSeekOrigin::soBeginning);
  return file.Read(bytes.data(), static_cast<int32_t>(bytes.size())) == static_cast<int32_t>(bytes.size());
}

bool WriteExactly(TvnFileSystemStream& file, int64_t pos, TvnConstBytes bytes) {
  file.Seek(pos, TSeekOrigin::soBeginning);
  return file.Write(bytes.data(), static_cast<int32_t>(bytes.size())) == static_cast<int32_t>(bytes.size());
}

TQdbTableLockType LockTypeFromByte(uint8_t value) {
  return value <= tltWrite ? static_cast<TQdbTableLockType>(value) : tltNone;
}

}  // namespace

// ----- records -----

void TQdbTableLockData::Load(TvnConstBytes b) {
  Tag = TvnMemory::ReadUInt32(b, 0);
  Version = TvnMemory::ReadInt16(b, 4);
  ChangeCount = TvnMemory::ReadInt64(b, 6);
  IndexCount = TvnMemory::ReadInt16(b, 14);
  ReadLocks = TvnMemory::ReadInt16(b, 16);
  UpgradeLocks = TvnMemory::ReadInt16(b, 18);
  WriteLocks = TvnMemory::ReadInt16(b, 20);
  LockWaiters = TvnMemory::ReadInt16(b, 22);
  WriteWaiters = TvnMemory::ReadInt16(b, 24);
  ItemCount = TvnMemory::ReadInt16(b, 26);
  SessionCount = TvnMemory::ReadInt16(b, 28);
}

void TQdbTableLockData::Store(TvnBytes b) const {
  TvnMemory::WriteUInt32(b, 0, Tag);
  TvnMemory::WriteInt16(b, 4, Version);
  TvnMemory::WriteInt64(b, 6, ChangeCount);
  TvnMemory::WriteInt16(b, 14, IndexCount);
  TvnMemory::WriteInt16(b, 16, ReadLocks);
  TvnMemory::WriteInt16(b, 18, UpgradeLocks);
  TvnMemory::WriteInt16(b, 20, WriteLocks);
  TvnMemory::WriteInt16(b, 22, LockWaiters);
  TvnMemory::WriteInt16(b, 24, WriteWaiters);
  TvnMemory::WriteInt16(b, 26, ItemCount);
  TvnMemory::WriteInt16(b, 28, SessionCount);
}

void TQdbSessionLockData::Load(TvnConstBytes b) {
  Id = TvnMemory::ReadInt64(b, 0);
  const std::size_t length = std::min<std::size_t>(TvnMemory::ReadUInt8(b, 8), kMaxName);
  Name.assign(reinterpret_cast<const char*>(b.data()) + 9, length);
  TableLock = LockTypeFromByte(TvnMemory::ReadUInt8(b, 49));
  DesiredLock = LockTypeFromByte(TvnMemory::ReadUInt8(b, 50));
  EditRecNo = TvnMemory::ReadInt32(b, 51);
  VitalSign = b.size() > kVitalSignOffset ? b[kVitalSignOffset] : 0;
}

void TQdbSessionLockData::Store(TvnBytes b) const {
  TvnMemory::Fill(b, 0, b.size(), 0);
  TvnMemory::WriteInt64(b, 0, Id);
  TvnMemory::WriteBPAnsiString(b, 8, kMaxName, Name);
  TvnMemory::WriteUInt8(b, 49, TableLock);
  TvnMemory::WriteUInt8(b, 50, DesiredLock);
  TvnMemory::WriteInt32(b, 51, EditRecNo);
  if (b.size() > kVitalSignOffset) b[kVitalSignOffset] = VitalSign;
}

std::vector<uint8_t> TQdbTableUsage::Image() const {
  std::vector<uint8_t> image(kHeaderSize + kMaxUsers * kUserInfoSize, 0);
  const int32_t counters[] = {ItemCount, UserCount,      ReadCount,  UpgradeCount,
                              WriteCount, WaitCount, WaitWriteCount, UpdateCount};
  for (std::size_t i = 0; i < 8; ++i) TvnMemory::WriteInt32(image, 4 * i, counters[i]);
  const std::size_t users = std::min(UserInfo.size(), kMaxUsers);
  for (std::size_t i = 0; i < users; ++i) {
    const TQdbUserInfo& user = UserInfo[i];
    const TvnBytes entry = TvnBytes(image).subspan(kHeaderSize + i * kUserInfoSize, kUserInfoSize);
    TvnMemory::WriteBPAnsiString(entry, 0, 255, user.Name);
    TvnMemory::WriteInt32(entry, 256, user.SessionId);
    TvnMemory::WriteUInt8(entry, 260, user.Active ? 1 : 0);
    TvnMemory::WriteInt32(entry, 264, user.Lock);
    TvnMemory::WriteInt32(entry, 272, user.EditRecNo);
  }
  return image;
}

// ----- TQdbLockFile -----

// Enter for the lifetime of the object.
class TQdbLockFile::TEntered {
public:
  explicit TEntered(TQdbLockFile& lockFile, bool readState = true) : FLockFile(lockFile) { FLockFile.Enter(readState); }
  ~TEntered() { FLockFile.Leave(); }
  TEntered(const TEntered&) = delete;
  TEntered& operator=(const TEntered&) = delete;

private:
  TQdbLockFile& FLockFile;
};

TQdbLockFile::TQdbLockFile(TvnFileSystem& fileSystem) : FFileSystem(fileSystem) {}

TQdbLockFile::~TQdbLockFile() {
  try {
    LogOut();
  } catch (...) {
    // The handles are closed all the same; the other sessions free the slot.
  }
}

void TQdbLockFile::RandomWait() {
  const uint32_t base = static_cast<uint32_t>(std::max(LockWaitBase, 0));
  os::CurrentTimeSource().Sleep(RandomNumber(base) + base / 2);
}

void TQdbLockFile::ReadAt(int64_t pos, TvnBytes bytes) {
  if (!ReadExactly(*FNetFile, pos, bytes)) throw EQdbEngine(TQdbEngineCode::ErrorReadingFile, {FNetFileName});
}

void TQdbLockFile::WriteAt(int64_t pos, TvnConstBytes bytes) {
  if (!WriteExactly(*FNetFile, pos, bytes)) throw EQdbEngine(TQdbEngineCode::ErrorWritingFile, {FNetFileName});
  if (FFileSize >= 0) FFileSize = std::max<int64_t>(FFileSize, pos + int64_t(bytes.size()));
}

int64_t TQdbLockFile::FileSize() {
  if (FFileSize >= 0) return FFileSize;
  const int64_t size = FNetFile->GetSize();
  // Only a session inside the guard changes the file's size: asked once per entry.
  if (FGuarded) FFileSize = size;
  return size;
}

void TQdbLockFile::SetFileSize(int64_t size) {
  FNetFile->SetSize(size);
  if (FFileSize >= 0) FFileSize = size;
}

int32_t TQdbLockFile::SlotsInFile() {
  const int64_t slots = (FileSize() - kHeaderSize) / kSlotSize;
  return static_cast<int32_t>(std::clamp<int64_t>(slots, 0, INT16_MAX));
}

void TQdbLockFile::ReadHeader() {
  const int64_t size = FileSize();
  if (size >= kHeaderSize) {
    std::array<uint8_t, kHeaderSize> bytes;
    ReadAt(0, bytes);
    FTableLockData.Load(bytes);
    if (FTableLockData.Tag == TQdbTableLockData::kTag) return;
  }
  // No header at all (a new file, or one whose creator died before writing it) or a
  // damaged one (a write cut short by a crash). While no session holds a vital sign in it,
  // nobody depends on its contents, and it starts again as a new lock file. A sound tag of
  // another version is another program's file and stays as it is.
  if (LoggedIn() || AnySessionAlive()) throw EQdbEngine(TQdbEngineCode::InvalidLockingFile, {FNetFileName});
  // A longer file is cut to the header; a shorter one (a new, empty one) grows by the write
  // of the new header. Only a log-in comes here (a session logged in has a sound header or
  // fails above): it writes the header together with its slot, in one write, before it
  // leaves the guard.
  if (size > kHeaderSize) SetFileSize(kHeaderSize);
  FTableLockData = TQdbTableLockData();
}

bool TQdbLockFile::AnySessionAlive() {
  for (int32_t i = 0; i < SlotsInFile(); ++i)
    if (FNetFile->IsRangeLocked(VitalSignPos(i), 1)) return true;
  return false;
}

void TQdbLockFile::WriteHeader() {
  std::array<uint8_t, kHeaderSize> bytes;
  FTableLockData.Store(bytes);
  WriteAt(0, bytes);
}

bool TQdbLockFile::ReadSessionSlot(int32_t index, TQdbSessionLockData& slot) {
  if (FileSize() < SlotPos(index + 1)) return false;
  std::array<uint8_t, kSlotIoSize> bytes;
  ReadAt(SlotPos(index), bytes);
  slot.Load(bytes);
  return true;
}

void TQdbLockFile::WriteSessionSlot(int32_t index, const TQdbSessionLockData& slot) {
  std::array<uint8_t, kSlotIoSize> bytes;
  slot.Store(bytes);
  WriteAt(SlotPos(index), bytes);
}

void TQdbLockFile::WriteSlotAndHeader(int32_t index, const TQdbSessionLockData& slot, bool vitalSign) {
  const size_t slotBytes = vitalSign ? kSlotSize : kSlotIoSize;
  if (index != 0) {
    std::array<uint8_t, kSlotSize> bytes;
    slot.Store(std::span(bytes).first(slotBytes));
    WriteAt(SlotPos(index), std::span(bytes).first(slotBytes));
    WriteHeader();
    return;
  }
  std::array<uint8_t, kHeaderSize + kSlotSize> bytes;
  FTableLockData.Store(std::span(bytes).first(kHeaderSize));
  slot.Store(std::span(bytes).subspan(kHeaderSize, slotBytes));
  WriteAt(0, std::span(bytes).first(kHeaderSize + slotBytes));
}

bool TQdbLockFile::ReadHeaderAndOwnSlot() {
  if (!LoggedIn()) return false;
  // A file that ends before the slot answers fewer bytes, without its size being asked.
  std::array<uint8_t, kHeaderSize + kSlotSize> bytes;
  if (FSessionDataPos == 0) {
    // One read to the end of the slot, its vital sign (this session's own lock) included.
    if (!ReadExactly(*FNetFile, 0, bytes)) return false;
  } else if (!ReadExactly(*FNetFile, 0, std::span(bytes).first(kHeaderSize)) ||
             !ReadExactly(*FNetFile, SlotPos(FSessionDataPos), std::span(bytes).subspan(kHeaderSize, kSlotIoSize))) {
    // (The slots between belong to others, whose vital signs are not read.)
    return false;
  }
  TQdbTableLockData header;
  header.Load(std::span(bytes).first(kHeaderSize));
  if (header.Tag != TQdbTableLockData::kTag) return false;
  FTableLockData = header;
  FSessionLockData.Load(std::span(bytes).subspan(kHeaderSize, kSlotIoSize));
  return true;
}

void TQdbLockFile::Enter(bool readState) {
  if (!FNetFile) RaiseWithCause(109, u"the table is not logged in to its lock file");
  if (FEntered <= 0) {
    FEntered = 0;
    while (!FNetFile->LockRange(0, 4, true)) RandomWait();
    FGuarded = true;
    try {
      if (readState) {
        // The edit lock of this session not written yet is its own (nobody else writes it).
        const int32_t editing = FSessionLockData.EditRecNo;
        if (!ReadHeaderAndOwnSlot()) {
          ReadHeader();
          if (LoggedIn() && !ReadSessionSlot(FSessionDataPos, FSessionLockData))
            RaiseWithCause(109, u"the own session slot is missing from the lock file");
        }
        if (FOwnEditUnwritten) FSessionLockData.EditRecNo = editing;
      }
    } catch (...) {
      FGuarded = false;
      FFileSize = -1;
      FNetFile->UnlockRange(0, 4, true);
      throw;
    }
  }
  ++FEntered;
}

void TQdbLockFile::Leave() {
  if (FEntered <= 0) {
    FEntered = 0;
    return;
  }
  if (--FEntered == 0 && FNetFile) {
    FGuarded = false;
    FFileSize = -1;
    FNetFile->UnlockRange(0, 4, true);
  }
}

bool TQdbLockFile::CheckSessions() {
  TQdbTableLockData& h = FTableLockData;
  int16_t reads = 0, upgrades = 0, writes = 0, waiters = 0, writeWaiters = 0, sessions = 0;
  bool freed = false;
  // The slots are those the file holds whole, whatever the header claims: a header that
  // promises more loses the missing ones (the file is cut to whole slots), one that promises
  // fewer would hide live sessions, whose slots a log-in would then overwrite.
  const int32_t slots = SlotsInFile();
  bool headerChanged = h.ItemCount != slots;
  if (h.ItemCount > slots) SetFileSize(SlotPos(slots));
  h.ItemCount = static_cast<int16_t>(slots);
  for (int32_t i = 0; i < slots; ++i) {
    TQdbSessionLockData slot;
    if (!ReadSessionSlot(i, slot)) break;
    if (slot.Id == 0) continue;
    const bool live = i == FSessionDataPos || FNetFile->IsRangeLocked(VitalSignPos(i), 1);
    if (!live) {
      WriteSessionSlot(i, TQdbSessionLockData());
      freed = true;
      // A session that died holding the write level never gave it back, which counts the
      // change: its commits may have reached the files (or its journal, which the next
      // level's taker replays), and every session that cached the table reads it again.
      if (slot.TableLock == tltWrite) {
        h.ChangeCount = static_cast<int64_t>(static_cast<uint64_t>(h.ChangeCount) + 1);
        headerChanged = true;
      }
      continue;
    }
    ++sessions;
    if (slot.DesiredLock != tltNone) {
      ++waiters;
      if (slot.DesiredLock == tltWrite) ++writeWaiters;
    }
    switch (slot.TableLock) {
      case tltRead:
        if (writes > 0) RaiseWithCause(109, u"net file contains read and write locks");
        ++reads;
        break;
      case tltUpgrade:
        if (upgrades > 0 || writes > 0) RaiseWithCause(109, u"net file contains upgrade and write locks");
        ++upgrades;
        break;
      case tltWrite:
        if (reads > 0 || upgrades > 0 || writes > 0)
          RaiseWithCause(109, u"net file contains read and write locks");
        ++writes;
        break;
      case tltNone:
        break;
    }
  }
  if (headerChanged || reads != h.ReadLocks || upgrades != h.UpgradeLocks || writes != h.WriteLocks ||
      waiters != h.LockWaiters || writeWaiters != h.WriteWaiters || sessions != h.SessionCount) {
    h.ReadLocks = reads;
    h.UpgradeLocks = upgrades;
    h.WriteLocks = writes;
    h.LockWaiters = waiters;
    h.WriteWaiters = writeWaiters;
    h.SessionCount = sessions;
    WriteHeader();
  }
  if (freed && OnHijack) OnHijack(*this);
  return freed;
}

bool TQdbLockFile::Missing(uint32_t openError, const std::u16string& fileName) {
  return openError == os::ERROR_FILE_NOT_FOUND || openError == os::ERROR_PATH_NOT_FOUND ||
         !FFileSystem.FileExists(fileName);
}

void TQdbLockFile::OpenNetFile() {
  // The usual case in one open: the file is there, or it is made here, shared with the other
  // sessions from its first moment. An empty file gets its header under the guard from the
  // first Enter, whoever made it; a name the last session out removes meanwhile is noticed
  // by TakeSlot. Any other answer is looked at by the steps below.
  if (const TvnFileHandle opened = FNamedAsWritten ? FFileSystem.OpenOrCreateFileAsWritten(FNetFileName, kSharedMode)
                                                   : FFileSystem.OpenOrCreateFile(FNetFileName, kSharedMode);
      TvnFileSystem::IsValidHandle(opened)) {
    FNetFile = TvnFileSystemStream::CreateFromHandle(opened, FFileSystem);
    return;
  }
  std::u16string dir, base, ext;
  SplitFileName(FNetFileName, dir, base, ext);
  for (int attempt = 0;; ++attempt) {
    // Opened first, without looking the name up before (a lookup costs system calls of its
    // own): a name that exists was refused for a moment, or deleted by the last session out
    // since the open (created anew on the next round).
    const TvnFileHandle opened = FFileSystem.OpenFile(FNetFileName, kSharedMode);
    if (TvnFileSystem::IsValidHandle(opened)) {
      FNetFile = TvnFileSystemStream::CreateFromHandle(opened, FFileSystem);
      return;
    }
    uint32_t error = FFileSystem.GetLastError();
    if (Missing(error, FNetFileName)) {
      if (!dir.empty()) FFileSystem.ForcePath(dir);
      const TvnFileHandle handle = FFileSystem.CreateFile(FNetFileName);
      if (TvnFileSystem::IsValidHandle(handle)) {
        // The header is written under the guard by the first Enter (as for any file without
        // one): written here, it could land over the header and slot of a session that
        // opened the new empty file in the meantime.
        FFileSystem.CloseFile(handle);
        continue;  // reopen it shared
      }
      error = FFileSystem.GetLastError();
      if (error != os::ERROR_SHARING_VIOLATION && error != os::ERROR_ALREADY_EXISTS &&
          error != os::ERROR_FILE_EXISTS)
        throw EQdbEngine(TQdbEngineCode::NoWriteAccess, {FNetFileName});
    }
    // Another session holds the file in a mode that excludes this open for a moment (it is
    // creating it), or deleted it: wait and try again, but not for ever.
    if (error != os::ERROR_SHARING_VIOLATION && error != os::ERROR_ALREADY_EXISTS &&
        error != os::ERROR_FILE_EXISTS && error != os::ERROR_FILE_NOT_FOUND)
      RaiseWithCause(106, Format(u"Cannot open file \"%s\". %s", {FNetFileName, TvnFileSystem::GetErrorMessage(error)}));
    if (attempt >= LockRetryCount)
      RaiseWithCause(106, Format(u"Cannot open file \"%s\". %s", {FNetFileName, TvnFileSystem::GetErrorMessage(error)}));
    RandomWait();
  }
}

void TQdbLockFile::OpenMovFile() {
  // Opened or made in one step, by the name the lock file gave it (no other letter case is
  // looked for); a file refused for a moment is waited for, not for ever.
  for (int attempt = 0;; ++attempt) {
    const TvnFileHandle opened = FFileSystem.OpenOrCreateFileAsWritten(FMovFileName, kSharedMode);
    if (TvnFileSystem::IsValidHandle(opened)) {
      FMovFile = TvnFileSystemStream::CreateFromHandle(opened, FFileSystem);
      return;
    }
    // Only a refusal that another session's open causes passes by waiting; a full disk or a
    // denied access answers at once.
    const uint32_t error = FFileSystem.GetLastError();
    if (error != os::ERROR_SHARING_VIOLATION || attempt >= LockRetryCount)
      RaiseWithCause(106, Format(u"Cannot open file \"%s\". %s", {FMovFileName, TvnFileSystem::GetErrorMessage(error)}));
    RandomWait();
  }
}

bool TQdbLockFile::OpenExistingMovFile() {
  // Looked for as written, as it is opened: a file missing at the look and made right after
  // holds only moves made after it, which this session reads from its start.
  if (!FMovFile && LoggedIn() && FFileSystem.FileExistsAsWritten(FMovFileName)) OpenMovFile();
  return FMovFile != nullptr;
}

bool TQdbLockFile::TakeSlot(bool withRead) {
  OpenNetFile();
  TEntered entered(*this, false);
  // The last session out may have removed the name after this open (its check came before
  // the open, its removal after): the file opened is then no longer the one the other
  // sessions meet in, and the log-in starts again by name. The look at the name reads the
  // file's size too, which under the guard nobody else changes: the header is read without
  // asking for it again.
  int64_t size = -1;
  if (!FFileSystem.IsSameFile(FNetFile->Handle(), FNetFileName, size)) return false;
  if (size >= 0) FFileSize = size;
  ReadHeader();
  if (FTableLockData.Tag != TQdbTableLockData::kTag || FTableLockData.Version != TQdbTableLockData::kVersion)
    throw EQdbEngine(TQdbEngineCode::InvalidLockingFile, {FNetFileName});
  CheckSessions();
  TQdbTableLockData& h = FTableLockData;
  int32_t pos = -1;
  TQdbSessionLockData slot;
  for (int32_t i = 0; i < h.ItemCount && pos < 0; ++i)
    if (ReadSessionSlot(i, slot) && slot.Id == 0) pos = i;
  if (pos < 0) {
    if (h.ItemCount >= INT16_MAX) RaiseWithCause(106, u"the lock file has no room for another session");
    pos = h.ItemCount++;
  }
  FSessionLockData = TQdbSessionLockData();
  FSessionLockData.Id = FSessionId;
  FSessionLockData.Name = WideToAnsi(FSessionName).substr(0, TQdbSessionLockData::kMaxName);
  FSessionLockData.VitalSign = 255;
  // The header was swept just now under the guard: the read level is granted as LockTable
  // would grant it, and the slot shows it from its first write.
  if (withRead) TryLock(tltNone, tltRead);
  ++h.SessionCount;
  WriteSlotAndHeader(pos, FSessionLockData, true);
  if (!FNetFile->LockRange(VitalSignPos(pos), 1, true))
    RaiseWithCause(106, u"the vital sign of the new session slot is held by another session");
  FSessionDataPos = pos;
  return true;
}

// Both names append their extension, so that tables whose names differ only after a dot
// ("Books", "Books.old") never share a file.
std::u16string TQdbLockFile::LockFileNameOf(const std::u16string& baseFileName, int16_t tableLevel,
                                            bool isRelTable) {
  return baseFileName + std::u16string(LevelFeatures(tableLevel).LockExtension.Of(isRelTable));
}

std::u16string TQdbLockFile::MoveFileNameOf(const std::u16string& baseFileName, int16_t tableLevel,
                                            bool isRelTable) {
  return baseFileName + std::u16string(LevelFeatures(tableLevel).MoveExtension.Of(isRelTable));
}

void TQdbLockFile::LogIn(const std::u16string& baseFileName, int16_t tableLevel, bool isRelTable, bool withRead,
                         bool asWritten) {
  if (FNetFile) LogOut();
  FNamedAsWritten = asWritten;
  FNetFileName = LockFileNameOf(baseFileName, tableLevel, isRelTable);
  FMovFileName = MoveFileNameOf(baseFileName, tableLevel, isRelTable);
  try {
    for (int attempt = 0; !TakeSlot(withRead); ++attempt) {
      FNetFile.reset();
      if (attempt >= LockRetryCount)
        RaiseWithCause(106, Format(u"Cannot open file \"%s\". It was replaced again and again", {FNetFileName}));
      RandomWait();
    }
    // A read level the log-in took is the caller's once it asks for it (TableLock then tells).
    FTableLock = tltNone;
    FReadFromLogIn = FSessionLockData.TableLock == tltRead;
    FChangeCount = 0;
    FOwnMoves.clear();
    // The record-move file is named after the lock file as the lock file is named on disk:
    // every session that meets the others in that file opens (or makes) the same move file
    // by its exact name, whatever letter case its table's name was given in, and no folder
    // is listed for it.
    FNetFileNameOnDisk = FFileSystem.FileNameOnDisk(FNetFile->Handle(), FNetFileName);
    const size_t netExtension = FNetFileName.size() - baseFileName.size();
    FMovFileName = MoveFileNameOf(FNetFileNameOnDisk.substr(0, FNetFileNameOnDisk.size() - netExtension), tableLevel,
                                  isRelTable);
    // The moves before this log-in are passed by; a file made later holds none of them.
    FMovEnd = -1;
    FMovePos = 0;
    if (OpenExistingMovFile()) FMovePos = std::max<int64_t>(FMovFile->GetSize(), 0);
  } catch (const EQdbEngine&) {
    CloseFiles(false);
    throw;
  } catch (const std::exception& e) {
    CloseFiles(false);
    const auto* exception = dynamic_cast<const Exception*>(&e);
    RaiseWithCause(106, exception ? exception->Message() : u"unexpected failure");
  }
}

void TQdbLockFile::LogOut() {
  if (!FNetFile) {
    CloseFiles(false);
    return;
  }
  bool last = false;
  try {
    WriteRecordMoves();
    TEntered entered(*this);
    if (LoggedIn()) {
      const int32_t pos = FSessionDataPos;
      FNetFile->UnlockRange(VitalSignPos(pos), 1, true);
      FSessionDataPos = -1;
      --FTableLockData.SessionCount;
      WriteSlotAndHeader(pos, TQdbSessionLockData(), false);
    }
    CheckSessions();
    last = FTableLockData.SessionCount <= 0;
  } catch (...) {
    CloseFiles(false);
    throw;
  }
  CloseFiles(last);
}

void TQdbLockFile::CloseFiles(bool erase) {
  FMovFile.reset();
  // By name: the last session out need not have opened the file another session made. It
  // is looked for as written, as every session opens or makes it: most tables never had one,
  // and a deletion looks for the name in every letter case, listing the folder.
  if (erase && FFileSystem.FileExistsAsWritten(FMovFileName)) FFileSystem.DeleteFile(FMovFileName);
  if (FNetFile) {
    FNetFile.reset();
    // Refused while another session holds the file open, which is then not the last one.
    if (erase) FFileSystem.DeleteFile(FNetFileName);
  }
  FEntered = 0;
  FGuarded = false;
  FFileSize = -1;
  FSessionDataPos = -1;
  FTableLock = tltNone;
  FReadFromLogIn = false;
  FOwnMoves.clear();
  FUnwrittenMoves.clear();
  ForgetOthersEditing();
  FOwnEditUnwritten = false;
}

// ----- table locks -----

void TQdbLockFile::GiveBack(TQdbTableLockType lock) {
  TQdbTableLockData& h = FTableLockData;
  switch (lock) {
    case tltRead:
      h.ReadLocks = static_cast<int16_t>(std::max(h.ReadLocks - 1, 0));
      break;
    case tltUpgrade:
    case tltWrite:
      (lock == tltUpgrade ? h.UpgradeLocks : h.WriteLocks) = 0;
      // The counter wraps from its largest value to its smallest; CheckUpdate only asks whether
      // it moved.
      h.ChangeCount = static_cast<int64_t>(static_cast<uint64_t>(h.ChangeCount) + 1);
      FChangeCount = h.ChangeCount;
      break;
    case tltNone:
      break;
  }
  FSessionLockData.TableLock = tltNone;
  ForgetOthersEditing();
}

bool TQdbLockFile::TryLock(TQdbTableLockType fromLock, TQdbTableLockType toLock) {
  TQdbTableLockData& h = FTableLockData;
  switch (toLock) {
    case tltRead:
      // Waiting writers keep new readers out.
      if (h.WriteLocks > 0 || h.WriteWaiters > 0) return false;
      FSessionLockData.TableLock = tltRead;
      ++h.ReadLocks;
      return true;
    case tltUpgrade:
      if (fromLock != tltNone) {
        if (fromLock != tltRead || h.UpgradeLocks + h.WriteLocks != 0) return false;
        GiveBack(tltRead);
      }
      if (h.UpgradeLocks > 0 || h.WriteLocks > 0) return false;
      FSessionLockData.TableLock = tltUpgrade;
      h.UpgradeLocks = 1;
      return true;
    case tltWrite:
      if (fromLock == tltRead || fromLock == tltUpgrade) {
        if (h.ReadLocks + h.UpgradeLocks + h.WriteLocks > 1) return false;
        GiveBack(fromLock);
      } else if (fromLock == tltWrite) {
        return false;
      }
      if (h.ReadLocks > 0 || h.UpgradeLocks > 0 || h.WriteLocks > 0) return false;
      FSessionLockData.TableLock = tltWrite;
      h.WriteLocks = 1;
      return true;
    case tltNone:
      return false;
  }
  return false;
}

bool TQdbLockFile::LockTable(TQdbTableLockType fromLock, TQdbTableLockType toLock, bool immediate) {
  if (FReadFromLogIn) {
    // The read level the log-in took serves the first request for it; a caller that asks
    // for anything else does not know it holds it, and it goes first.
    if (fromLock == tltNone && toLock == tltRead) {
      FReadFromLogIn = false;
      FTableLock = tltRead;
      return true;
    }
    UnlockTable(tltRead, tltNone);
  }
  bool locked;
  // The file's end is asked again below: what waits must be in it first.
  WriteRecordMoves();
  {
    TEntered entered(*this);
    TQdbTableLockData& h = FTableLockData;
    locked = TryLock(fromLock, toLock);
    if (locked) {
      WriteOwnSlotAndHeader();
    } else if (!immediate) {
      FSessionLockData.DesiredLock = toLock;
      ++h.LockWaiters;
      if (toLock == tltWrite) ++h.WriteWaiters;
      WriteOwnSlotAndHeader();
      for (int i = 1; i <= LockRetryCount && !locked; ++i) {
        Leave();
        RandomWait();
        Enter();
        locked = TryLock(fromLock, toLock);
        // A session that died keeps its level until a sweep frees its slot: every few tries
        // the waiter looks whether the sessions still live, so that it waits for a dead
        // holder a few pauses, not the whole wait.
        if (!locked && i % kTriesPerSweep == 0 && CheckSessions()) locked = TryLock(fromLock, toLock);
      }
      if (!locked && CheckSessions()) locked = TryLock(fromLock, toLock);
      FSessionLockData.DesiredLock = tltNone;
      if (toLock == tltWrite) h.WriteWaiters = static_cast<int16_t>(std::max(h.WriteWaiters - 1, 0));
      h.LockWaiters = static_cast<int16_t>(std::max(h.LockWaiters - 1, 0));
      WriteOwnSlotAndHeader();
    }
  }
  if (locked) FTableLock = toLock;
  FMovEnd = -1;  // others may have appended moves while this session did not hold the write level
  return locked;
}

void TQdbLockFile::ChangeLock(TQdbTableLockType fromLock, TQdbTableLockType toLock) {
  // The others read the moves once the level is given back.
  WriteRecordMoves();
  // Gives back what the slot says this session holds: a caller that names another level
  // must not take a lock of another session out of the counts.
  GiveBack(FSessionLockData.TableLock);
  FReadFromLogIn = false;
  TQdbTableLockData& h = FTableLockData;
  if (toLock == tltRead) {
    ++h.ReadLocks;
  } else if (toLock == tltUpgrade) {
    h.UpgradeLocks = 1;
  } else {
    toLock = tltNone;
  }
  FSessionLockData.TableLock = toLock;
  WriteOwnSlotAndHeader();
  FTableLock = toLock;
  FMovEnd = -1;
}

void TQdbLockFile::UnlockTable(TQdbTableLockType fromLock, TQdbTableLockType toLock) {
  TEntered entered(*this);
  ChangeLock(fromLock, toLock);
}

bool TQdbLockFile::UnlockTableIfRequired(TQdbTableLockType fromLock, TQdbTableLockType toLock) {
  TEntered entered(*this);
  if (FTableLockData.LockWaiters <= 0) return false;
  ChangeLock(fromLock, toLock);
  return true;
}

bool TQdbLockFile::LockExclusive() {
  Enter();
  bool alone = false;
  try {
    CheckSessions();
    alone = FTableLockData.SessionCount == 1;
  } catch (const EQdbEngine&) {
    alone = false;
  }
  if (!alone) Leave();
  return alone;
}

void TQdbLockFile::UnlockExclusive() { Leave(); }

// ----- record edit locks -----

bool TQdbLockFile::KnowsOthersEditing() const {
  return FOthersEditingKnown && FTableLock == tltWrite && FSessionLockData.TableLock == tltWrite;
}

void TQdbLockFile::ForgetOthersEditing() {
  FOthersEditingKnown = false;
  FOthersEditing.clear();
}

void TQdbLockFile::SetOwnEdit(int32_t recordNo) {
  FSessionLockData.EditRecNo = recordNo;
  FOwnEditUnwritten = true;
}

bool TQdbLockFile::TryLockRecord(int32_t recordNo) {
  if (FTableLockData.WriteLocks > 0 && FSessionLockData.TableLock != tltWrite) return false;
  const int32_t slots = std::min<int32_t>(FTableLockData.ItemCount, SlotsInFile());
  std::vector<int32_t> editing;
  TQdbSessionLockData slot;
  for (int32_t i = 0; i < slots; ++i)
    if (i != FSessionDataPos && ReadSessionSlot(i, slot) && slot.Id != 0 && slot.EditRecNo != 0)
      editing.push_back(slot.EditRecNo);
  if (FTableLock == tltWrite && FSessionLockData.TableLock == tltWrite) {
    FOthersEditing = editing;
    FOthersEditingKnown = true;
  }
  if (std::find(editing.begin(), editing.end(), recordNo) != editing.end()) return false;
  SetEditRecord(FSessionLockData.EditRecNo, recordNo, [this] { WriteOwnSlot(); });
  return true;
}

bool TQdbLockFile::LockRecord(int32_t recordNo) {
  // Under the write level a record none of the noted edit locks names is free.
  if (KnowsOthersEditing() &&
      std::find(FOthersEditing.begin(), FOthersEditing.end(), recordNo) == FOthersEditing.end()) {
    SetOwnEdit(recordNo);
    return true;
  }
  TEntered entered(*this);
  if (TryLockRecord(recordNo)) return true;
  Leave();
  RandomWait();
  Enter();
  if (TryLockRecord(recordNo)) return true;
  return CheckSessions() && TryLockRecord(recordNo);
}

void TQdbLockFile::UnlockRecord(int32_t) {
  if (KnowsOthersEditing()) {
    SetOwnEdit(0);
    return;
  }
  TEntered entered(*this);
  SetEditRecord(FSessionLockData.EditRecNo, 0, [this] { WriteOwnSlot(); });
}

void TQdbLockFile::SwitchRecordLock(int32_t fromRecNo, int32_t toRecNo) {
  if (fromRecNo == 0) return;  // 0 marks the slots that edit nothing
  // The own slot is this session's to change; under the write level the others' locks on the
  // record are known, and without one the file is not touched.
  const bool others = !KnowsOthersEditing() ||
                      std::find(FOthersEditing.begin(), FOthersEditing.end(), fromRecNo) != FOthersEditing.end();
  if (!others) {
    if (FSessionLockData.EditRecNo == fromRecNo) SetOwnEdit(toRecNo);
    return;
  }
  TEntered entered(*this);
  const int32_t slots = std::min<int32_t>(FTableLockData.ItemCount, SlotsInFile());
  TQdbSessionLockData slot;
  for (int32_t i = 0; i < slots; ++i) {
    if (i == FSessionDataPos || !ReadSessionSlot(i, slot) || slot.Id == 0 || slot.EditRecNo != fromRecNo) continue;
    slot.EditRecNo = toRecNo;
    WriteSessionSlot(i, slot);
  }
  std::replace(FOthersEditing.begin(), FOthersEditing.end(), fromRecNo, toRecNo);
  if (FSessionLockData.EditRecNo == fromRecNo) {
    FSessionLockData.EditRecNo = toRecNo;
    WriteOwnSlot();
  }
}

// ----- record moves -----

void TQdbLockFile::PrepareRecordMoves() {
  if (!LoggedIn()) throw EQdbEngine(TQdbEngineCode::ErrorWritingFile, {FMovFileName});
  if (!FMovFile) OpenMovFile();
}

void TQdbLockFile::AddRecordMove(int32_t fromRecNo, int32_t toRecNo, bool defer) {
  PrepareRecordMoves();
  // While this session holds the write level nobody else appends: the file ends where this
  // session's last pair ended, and a delete of many rows asks the size once.
  const bool writeHeld = FTableLock == tltWrite && FSessionLockData.TableLock == tltWrite;
  defer = defer && writeHeld;
  // A pair written at once follows the waiting ones, which end at FMovEnd.
  if (!defer || FMovEnd < 0) WriteRecordMoves();
  const int64_t end = writeHeld && FMovEnd >= 0 ? FMovEnd : FMovFile->GetSize();
  FMovEnd = -1;
  std::array<uint8_t, 8> pair;
  TvnMemory::WriteInt32(pair, 0, toRecNo);
  TvnMemory::WriteInt32(pair, 4, fromRecNo);
  if (end < 0) throw EQdbEngine(TQdbEngineCode::ErrorWritingFile, {FMovFileName});
  if (defer) {
    if (FUnwrittenMoves.empty()) FUnwrittenFrom = end;
    FUnwrittenMoves.insert(FUnwrittenMoves.end(), pair.begin(), pair.end());
  } else if (!WriteExactly(*FMovFile, end, pair)) {
    throw EQdbEngine(TQdbEngineCode::ErrorWritingFile, {FMovFileName});
  }
  if (writeHeld) FMovEnd = end + 8;
  // Moves of others not yet read stay readable; only this session's own pair is passed by.
  if (FMovePos >= end && FOwnMoves.empty())
    FMovePos = end + 8;
  else
    FOwnMoves.push_back(end);
  // A transaction of very many deletes keeps a bounded part of its moves in memory.
  if (FUnwrittenMoves.size() >= kUnwrittenMovesLimit) WriteRecordMoves();
}

void TQdbLockFile::WriteRecordMoves() {
  if (FUnwrittenMoves.empty()) return;
  const std::vector<uint8_t> moves = std::move(FUnwrittenMoves);
  FUnwrittenMoves.clear();
  if (!FMovFile || !WriteExactly(*FMovFile, FUnwrittenFrom, moves))
    throw EQdbEngine(TQdbEngineCode::ErrorWritingFile, {FMovFileName});
}

bool TQdbLockFile::ReadRecordMove(int32_t& fromRecNo, int32_t& toRecNo) {
  if (!OpenExistingMovFile()) return false;
  const int64_t size = FMovFile->GetSize();
  if (size < 0) throw EQdbEngine(TQdbEngineCode::ErrorReadingFile, {FMovFileName});
  for (;;) {
    // A pair another session is still appending is read once it is whole.
    if (FMovePos + 8 > size) return false;
    if (!FOwnMoves.empty() && FOwnMoves.front() <= FMovePos) {
      if (FOwnMoves.front() == FMovePos) FMovePos += 8;
      FOwnMoves.erase(FOwnMoves.begin());
      continue;
    }
    std::array<uint8_t, 8> pair;
    if (!ReadExactly(*FMovFile, FMovePos, pair))
      throw EQdbEngine(TQdbEngineCode::ErrorReadingFile, {FMovFileName});
    toRecNo = TvnMemory::ReadInt32(pair, 0);
    fromRecNo = TvnMemory::ReadInt32(pair, 4);
    FMovePos += 8;
    return true;
  }
}

// ----- others -----

bool TQdbLockFile::CheckUpdate() {
  TEntered entered(*this);
  // A session that died holding the write level never gave it back: only the sweep counts
  // its change. Its commits are in the files or in the journal the next level's taker
  // replays, and a session asking here may answer from what it cached (an empty table's
  // count) without taking a level, whose sweep would count it. While another session holds
  // the write level it is looked at whether that one still lives.
  if (FTableLockData.WriteLocks > 0 && FTableLock != tltWrite) CheckSessions();
  return FChangeCount != FTableLockData.ChangeCount;
}

int16_t TQdbLockFile::ReadLockWaiters() {
  TEntered entered(*this);
  return FTableLockData.LockWaiters;
}

bool TQdbLockFile::OthersWaitingHint() {
  if (!FNetFile) return true;
  // A waiter changes the count under the guard, in one write of the header. The read starts
  // after the guard's bytes, which a read may not touch while another session holds them:
  // the version stands for the tag.
  constexpr int64_t kFrom = 4;
  std::array<uint8_t, kHeaderSize> bytes{};
  if (!ReadExactly(*FNetFile, kFrom, std::span(bytes).subspan(kFrom))) return true;
  TQdbTableLockData header;
  header.Load(bytes);
  return header.Version != TQdbTableLockData::kVersion || header.LockWaiters > 0;
}

void TQdbLockFile::WriteIndexCount(int16_t indexCount) {
  TEntered entered(*this);
  FTableLockData.IndexCount = indexCount;
  WriteHeader();
}

void TQdbLockFile::GetLockInfo(TQdbTableUsage& usage) {
  TEntered entered(*this);
  const TQdbTableLockData& h = FTableLockData;
  usage = TQdbTableUsage();
  usage.ItemCount = h.ItemCount;
  usage.UserCount = h.SessionCount;
  usage.ReadCount = h.ReadLocks;
  usage.UpgradeCount = h.UpgradeLocks;
  usage.WriteCount = h.WriteLocks;
  usage.WaitCount = h.LockWaiters;
  usage.WaitWriteCount = h.WriteWaiters;
  usage.UpdateCount = static_cast<int32_t>(static_cast<uint32_t>(h.ChangeCount));
  const int32_t slots = std::min<int32_t>({h.ItemCount, SlotsInFile(), static_cast<int32_t>(TQdbTableUsage::kMaxUsers)});
  TQdbSessionLockData slot;
  for (int32_t i = 0; i < slots && ReadSessionSlot(i, slot); ++i) {
    static constexpr int32_t kLockCodes[] = {0, 1, 2, -1};
    // This session's edit lock may not be in the file yet.
    if (i == FSessionDataPos) slot.EditRecNo = FSessionLockData.EditRecNo;
    usage.UserInfo.push_back({slot.Name, static_cast<int32_t>(slot.Id), slot.Id != 0,
                              kLockCodes[slot.TableLock], slot.EditRecNo});
  }
}
