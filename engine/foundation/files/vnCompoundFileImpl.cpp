#include "engine/foundation/files/vnCompoundFileImpl.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <random>
#include <unordered_set>
#include <utility>

#include "engine/foundation/files/vnCompoundFile.h"
#include "engine/foundation/files/QdbByteRuns.h"
#include "engine/foundation/files/QdbJournal.h"
#include "engine/foundation/files/vnCompoundFileThread.h"
#include "engine/foundation/files/vnFileSystem.h"
#include "engine/foundation/support/QdbAssert.h"
#include "engine/foundation/support/vnMemory.h"
#include "platform/os/File.h"
#include "platform/os/OsError.h"
#include "platform/os/Time.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/AnsiCodePage.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Unicode.h"

using namespace vncf;

namespace {

constexpr int kLockRetries = 100;
constexpr size_t kMaxCleanSlots = 1024;
// A file with this many tiles cached commits before it takes another (16 MB).
constexpr size_t kMaxCachedSlots = 2048;
// A commit of at most this many tiles keeps their bytes as written: the small, frequent
// commits that change a few bytes of the same tiles again and again.
constexpr size_t kKeptWrittenTiles = 64;
constexpr uint32_t kLockRefused = os::ERROR_LOCK_VIOLATION;

// 10 to 19 milliseconds between two attempts of a byte-range lock.
uint32_t LockPause() {
  thread_local std::minstd_rand random{std::random_device{}()};
  return 10 + static_cast<uint32_t>(random() % 10);
}

std::u16string OsErrorText() { return os::SysErrorMessage(os::GetLastOsError()); }

}  // namespace

// ===== TvnTileSlot =====

TvnTileSlot::TvnTileSlot() : Data(kTileSize, 0) {}

std::span<uint8_t> TvnTileSlot::Change(size_t offset, size_t count) {
  TvnMemory::CheckRange(Data.size(), offset, count);
  if (count != 0) {
    const size_t first = offset >> kPartShift, last = (offset + count - 1) >> kPartShift;
    MarkedParts |= (~uint64_t(0) >> (63 - last)) & (~uint64_t(0) << first);
  }
  Modified = true;
  return {Data.data() + offset, count};
}

// ===== TvnVirtualFile =====

TvnVirtualFile::TvnVirtualFile(TvnCompoundFileImpl& file, TvnVirtualDirectory* directory,
                               int32_t dirIndex)
    : FFile(file), FDirectory(directory), FDirIndex(dirIndex) {}

TvnVirtualFile::~TvnVirtualFile() = default;

int TvnVirtualFile::Depth() const {
  int depth = 0;
  for (const TvnVirtualFile* f = this; f->FDirectory; f = f->FDirectory) ++depth;
  return depth;
}

void TvnVirtualFile::LoadPlace() {
  const TvnDirEntry entry = FDirectory->ReadEntry(FDirIndex);
  if (entry.IsFree()) FFile.Damaged(u"an inner file in use lost its directory entry");
  const int64_t tiles = FFile.TileCount();
  if (entry.Length < 0 || TilesFor(entry.Length) > tiles)
    FFile.Damaged(Format(u"the length of \"%s\" lies outside the file", {AnsiToWide(entry.Name)}));
  if (entry.FirstTile == kEndOfChain) {
    if (entry.Length > 0) FFile.Damaged(Format(u"\"%s\" has a length but no tiles", {AnsiToWide(entry.Name)}));
  } else if (entry.FirstTile < 2 || entry.FirstTile >= tiles) {
    FFile.Damaged(Format(u"the first tile of \"%s\" lies outside the file", {AnsiToWide(entry.Name)}));
  }
  FStartPageNo = entry.FirstTile;
  FSize = entry.Length;
}

void TvnVirtualFile::StorePlace() { FDirectory->UpdateEntry(FDirIndex, FStartPageNo, FSize); }

int64_t TvnVirtualFile::Size() {
  if (FSize < 0) LoadPlace();
  return FSize;
}

int32_t TvnVirtualFile::FirstTile() {
  if (FSize < 0) LoadPlace();
  return FStartPageNo;
}

int32_t TvnVirtualFile::NextTile(int32_t tile) { return FFile.FatEntry(tile); }

void TvnVirtualFile::ExtendChain(int64_t upTo) {
  if (FSize < 0) LoadPlace();
  while (!FChainComplete && static_cast<int64_t>(FChain.size()) <= upTo) {
    const int32_t next = FChain.empty() ? FStartPageNo : NextTile(FChain.back());
    if (next == kEndOfChain) {
      FChainComplete = true;
      break;
    }
    // The first tile was checked with the entry (LoadPlace); the others are checked here.
    if (!FChain.empty()) FFile.CheckTile(next, u"a chain of tiles leads outside the file");
    if (static_cast<int64_t>(FChain.size()) >= FFile.TileCount())
      FFile.Damaged(u"a chain of tiles runs in a circle");
    FChain.push_back(next);
  }
}

int32_t TvnVirtualFile::TileAt(int64_t index) {
  ExtendChain(index);
  return index < static_cast<int64_t>(FChain.size()) ? FChain[index] : kEndOfChain;
}

const std::vector<int32_t>& TvnVirtualFile::Chain() {
  ExtendChain(INT64_MAX - 1);
  return FChain;
}

TvnTileSlot& TvnVirtualFile::GetSlot(int64_t index, bool forWrite) {
  if (auto it = FSlots.find(index); it != FSlots.end()) return it->second;
  const int32_t tile = TileAt(index);
  if (tile == kEndOfChain) {
    // Only a write at the end of the file, on a tile boundary, goes past the chain: the
    // slot waits for its tile until the file is prepared for a commit. A file written from
    // start to end would keep all of itself in the cache: past a bound, everything changed
    // is committed first (one atomic commit, as the idle round would make).
    if (!forWrite || index * kTileSize != Size()) FFile.Damaged(u"an inner file is longer than its chain of tiles");
    // (Not inside a write-back, which must reach the file as one commit; the page cache
    // above holds its pages anyway.)
    if (FSlots.size() >= kMaxCachedSlots && !FFile.InWriteBack()) {
      FFile.CommitAll();
      FFile.WriteDeferredSlots();
      std::erase_if(FSlots, [](const auto& s) { return !s.second.Locked; });
    }
    TvnTileSlot& slot = FSlots[index];
    slot.New = true;
    return slot;
  }
  // Tiles read and not changed can be read again: they are let go when the cache of a
  // file grows large (a file read from start to end would otherwise stay in memory whole).
  if (FSlots.size() >= kMaxCleanSlots)
    std::erase_if(FSlots, [](const auto& s) {
      return !s.second.New && !s.second.Modified && !s.second.Locked && !s.second.Deferred;
    });
  TvnTileSlot slot;
  FFile.ReadTile(tile, slot.Data);
  slot.TileNo = tile;
  return FSlots.emplace(index, std::move(slot)).first->second;
}

int32_t TvnVirtualFile::Read(int64_t pos, std::span<uint8_t> data) {
  const int64_t size = Size();
  if (pos < 0 || pos >= size) return 0;
  const int64_t total = std::min<int64_t>(static_cast<int64_t>(data.size()), size - pos);
  for (int64_t done = 0; done < total;) {
    const int64_t at = pos + done;
    const int64_t inTile = at % kTileSize;
    const int64_t n = std::min<int64_t>(total - done, kTileSize - inTile);
    const TvnTileSlot& slot = GetSlot(at / kTileSize, false);
    std::copy_n(slot.Data.begin() + inTile, n, data.begin() + done);
    done += n;
  }
  return static_cast<int32_t>(total);
}

int32_t TvnVirtualFile::Write(int64_t pos, std::span<const uint8_t> data) {
  if (pos < 0 || pos > Size()) return 0;
  const int64_t total = static_cast<int64_t>(data.size());
  if (TilesFor(pos + total) > kMaxTileCount) throw EvnCompoundFileError(u"Compound file is full.");
  for (int64_t done = 0; done < total;) {
    const int64_t at = pos + done;
    const int64_t inTile = at % kTileSize;
    const int64_t n = std::min<int64_t>(total - done, kTileSize - inTile);
    std::memcpy(GetSlot(at / kTileSize, true).Change(inTile, n).data(), data.data() + done, n);
    done += n;
    FSize = std::max(FSize, at + n);
  }
  return static_cast<int32_t>(total);
}

void TvnVirtualFile::SetSize(int64_t size) {
  if (size < 0) return;
  if (TilesFor(size) > kMaxTileCount) throw EvnCompoundFileError(u"Compound file is full.");
  // A slot still waiting for its tile would otherwise take one after the new chain's end.
  AllocateNewTiles();
  const int64_t tiles = TilesFor(size);
  // A slot that goes takes no deferred bytes with it.
  if (std::any_of(FSlots.lower_bound(tiles), FSlots.end(), [](const auto& s) { return s.second.Deferred; }))
    FFile.WriteDeferredSlots();
  std::erase_if(FSlots, [tiles](const auto& s) { return s.first >= tiles; });
  const std::vector<int32_t>& chain = Chain();
  const int64_t have = static_cast<int64_t>(chain.size());
  if (have > tiles) {
    FFile.FreeChain(chain[tiles], static_cast<int32_t>(have - tiles));
    if (tiles > 0) FFile.SetFatEntry(chain[tiles - 1], kEndOfChain);
    FChain.resize(tiles);
    FFile.TrimFreeTail();
  } else if (have < tiles) {
    const int32_t oldSize = static_cast<int32_t>(Size() % kTileSize);
    const std::vector<int32_t> added =
        FFile.AppendTiles(have ? chain.back() : kEndOfChain, static_cast<int32_t>(tiles - have));
    if (!have) FStartPageNo = added.front();
    FChain.insert(FChain.end(), added.begin(), added.end());
    // New tiles hold whatever the file has there: they are committed cleared (they belong
    // to no committed chain yet) so that growing a file never shows bytes of deleted files.
    for (size_t i = 0; i < added.size(); ++i) {
      TvnTileSlot& slot = FSlots[have + static_cast<int64_t>(i)];
      slot.TileNo = added[i];
      slot.Modified = true;
    }
    // The bytes after the old end in its last tile are cleared too.
    if (have > 0 && oldSize > 0) {
      std::ranges::fill(GetSlot(have - 1, false).Change(oldSize, kTileSize - oldSize), uint8_t{0});
    }
  }
  FSize = size;
  if (size == 0) FStartPageNo = kEndOfChain;
  if (FChain.empty()) FChainComplete = true;
  StorePlace();
}

void TvnVirtualFile::FreeAllTiles() {
  if (std::any_of(FSlots.begin(), FSlots.end(), [](const auto& s) { return s.second.Deferred; }))
    FFile.WriteDeferredSlots();
  const std::vector<int32_t> chain = Chain();
  if (!chain.empty()) FFile.FreeChain(chain.front(), static_cast<int32_t>(chain.size()));
  FSlots.clear();
  FChain.clear();
  FChainComplete = true;
  FStartPageNo = kEndOfChain;
  FSize = 0;
  FFile.TrimFreeTail();
}

void TvnVirtualFile::AllocateNewTiles() {
  for (auto& [index, slot] : FSlots) {
    if (!slot.New) continue;
    const int64_t have = static_cast<int64_t>(Chain().size());
    if (index != have) FFile.Damaged(u"a new tile does not follow the end of its chain");
    const int32_t tile = FFile.AppendTiles(have ? FChain.back() : kEndOfChain, 1).front();
    if (!have) FStartPageNo = tile;
    FChain.push_back(tile);
    slot.TileNo = tile;
    slot.New = false;
    slot.Modified = true;
  }
}

void TvnVirtualFile::Prepare() {
  if (FSize < 0) return;  // nothing loaded, nothing changed
  AllocateNewTiles();
  StorePlace();
}

void TvnVirtualFile::CollectImages(std::vector<TvnTileImage>& images) {
  for (auto& [index, slot] : FSlots)
    if (slot.Modified) images.push_back({slot.TileNo, FStartPageNo, slot.Data, slot.Written, slot.MarkedParts, &slot});
}

void TvnVirtualFile::MarkClean(bool keepWritten, int32_t tileCount) {
  for (auto& [index, slot] : FSlots) {
    if (!slot.Modified) continue;
    slot.Modified = false;
    if (!keepWritten || slot.TileNo >= tileCount) {
      slot.Written.clear();
    } else if (slot.Written.empty()) {
      slot.Written = slot.Data;
    } else {
      // The kept bytes differ only in the marked parts.
      uint8_t* const written = slot.Written.data();
      const uint8_t* const data = slot.Data.data();
      QdbForEachMarkedStretch(slot.MarkedParts, TvnTileSlot::kPartShift, slot.Data.size(),
                              [written, data](size_t from, size_t to) { std::memcpy(written + from, data + from, to - from); });
    }
    slot.MarkedParts = 0;
  }
}

void TvnVirtualFile::ForgetWritten() {
  for (auto& [index, slot] : FSlots)
    if (slot.Modified) {
      slot.Written.clear();
      slot.Deferred = false;
    }
}

bool TvnVirtualFile::IsDirty() const {
  return std::any_of(FSlots.begin(), FSlots.end(),
                     [](const auto& s) { return s.second.New || s.second.Modified || s.second.Deferred; });
}

void TvnVirtualFile::DropCache() {
  FSlots.clear();
  FChain.clear();
  FChainComplete = false;
  FSize = -1;
}

// ===== TvnMasterFile =====

TvnMasterFile::TvnMasterFile(TvnCompoundFileImpl& file) : TvnVirtualFile(file, nullptr, -1) {
  FStartPageNo = 0;
}

void TvnMasterFile::LoadPlace() {
  FStartPageNo = 0;
  FSize = MasterLength(FFile.TileCount());
}

void TvnMasterFile::DropCache() {
  std::erase_if(FSlots, [](const auto& s) { return !s.second.Locked; });
  FChain.clear();
  FChainComplete = false;
  FSize = -1;
}

int32_t TvnMasterFile::NextTile(int32_t tile) {
  // The entry of a master tile lies in the master file itself: it must lie in a tile the
  // chain already reached, or the walk would need itself.
  if ((kFatOffset + 4 * static_cast<int64_t>(tile)) / kTileSize >= static_cast<int64_t>(FChain.size()))
    FFile.Damaged(u"the file allocation table is not chained in order");
  return FFile.FatEntry(tile);
}

// ===== TvnVirtualDirectory =====

void TvnVirtualDirectory::LoadPlace() {
  if (FDirectory) {
    TvnVirtualFile::LoadPlace();
  } else {
    FStartPageNo = kRootTile;
    FSize = FFile.Header().RootSize;
    if (TilesFor(FSize) > FFile.TileCount()) FFile.Damaged(u"the root directory is longer than the file");
  }
  // A directory holds whole entries only (a file whose flags were turned has any length).
  if (FSize % kEntrySize != 0) {
    FSize = -1;
    FFile.Damaged(u"a directory length is not a multiple of the entry size");
  }
}

void TvnVirtualDirectory::StorePlace() {
  if (FDirectory) {
    TvnVirtualFile::StorePlace();
    return;
  }
  TvnCompoundHeader h = FFile.Header();
  if (h.RootSize != static_cast<uint64_t>(FSize)) {
    h.RootSize = static_cast<uint32_t>(FSize);
    FFile.SetHeader(h);
  }
}

int32_t TvnVirtualDirectory::EntryCount() { return static_cast<int32_t>(Size() / kEntrySize); }

TvnDirEntry TvnVirtualDirectory::ReadEntry(int32_t index) {
  uint8_t bytes[kEntrySize];
  if (index < 0 || Read(static_cast<int64_t>(index) * kEntrySize, bytes) != kEntrySize)
    FFile.Damaged(u"a directory entry lies outside its directory");
  return TvnDirEntry::Read(bytes);
}

void TvnVirtualDirectory::WriteEntry(int32_t index, const TvnDirEntry& entry) {
  uint8_t bytes[kEntrySize] = {};
  entry.Write(bytes);
  if (Write(static_cast<int64_t>(index) * kEntrySize, bytes) != kEntrySize)
    FFile.Damaged(u"a directory entry lies outside its directory");
}

int32_t TvnVirtualDirectory::FindEntry(const std::string& pattern, int32_t from) {
  const int32_t count = EntryCount();
  for (int32_t i = std::max(from, 0); i < count; ++i)
    if (EntryMatches(ReadEntry(i).Name, pattern)) return i;
  return -1;
}

int32_t TvnVirtualDirectory::AddEntry(const std::string& name, uint8_t flags, int32_t firstTile) {
  int32_t index = FindEntry({}, 0);
  if (index < 0) index = EntryCount();
  TvnDirEntry entry;
  entry.Name = name.substr(0, kMaxNameLength);
  entry.Flags = flags;
  entry.Created = entry.Modified = Now();
  entry.FirstTile = firstTile;
  WriteEntry(index, entry);
  return index;
}

void TvnVirtualDirectory::DeleteEntry(int32_t index) {
  TvnDirEntry entry;
  entry.FirstTile = kEndOfFreeList;
  WriteEntry(index, entry);
}

void TvnVirtualDirectory::UpdateEntry(int32_t index, int32_t firstTile, int64_t length) {
  TvnDirEntry entry = ReadEntry(index);
  if (entry.FirstTile == firstTile && entry.Length == length) return;
  entry.FirstTile = firstTile;
  entry.Length = length;
  entry.Modified = Now();
  WriteEntry(index, entry);
}

bool TvnVirtualDirectory::HasNamedEntries() { return FindEntry("*", 0) >= 0; }

// ===== TvnCompoundFileImpl: opening and closing =====

TvnCompoundFileImpl::TvnCompoundFileImpl(std::u16string fileName, bool readOnly, bool exclusive,
                                         std::shared_ptr<TvnIdleLockPacer> pacer)
    : FFileName(std::move(fileName)), FReadOnly(readOnly), FExclusive(exclusive), FPacer(std::move(pacer)) {}

TvnCompoundFileImpl::~TvnCompoundFileImpl() {
  if (!IsOpen()) return;
  try {
    Close();
  } catch (...) {
    // The owner that wanted to know called Close itself.
  }
}

uint32_t TvnCompoundFileImpl::FileMode() const {
  return (FReadOnly ? fmOpenRead : fmOpenReadWrite) | (FExclusive ? fmShareCompat : fmShareDenyNone);
}

void TvnCompoundFileImpl::NewFile(const std::u16string& fileName) {
  // A journal left beside an earlier file of the name belongs to that file: kept, it would be
  // replayed onto the new one at its first open.
  const std::u16string journal = JournalName(fileName);
  if (const std::string journalPath = Utf16ToUtf8(journal); !os::DeleteFile(journalPath)) {
    const unsigned error = os::GetLastOsError();
    if (os::GetFileAttributes(journalPath) != os::INVALID_FILE_ATTRIBUTES)
      throw EInOutError(Format(u"Cannot create file %s: the journal %s of an earlier file cannot be removed: %s",
                               {fileName, journal, os::SysErrorMessage(error)}));
  }
  const int handle = FileCreate(fileName);
  if (handle < 0) throw EInOutError(Format(u"Cannot create file %s.", {fileName}));
  std::vector<uint8_t> bytes(kTileSize + kEntrySize, 0);
  TvnCompoundHeader().Write(bytes);
  TvnMemory::WriteInt32(bytes, kFatOffset, kEndOfChain);
  TvnMemory::WriteInt32(bytes, kFatOffset + 4, kEndOfChain);
  TvnDirEntry().Write(std::span(bytes).subspan(kTileSize));
  const bool ok = os::WriteFileAt(handle, 0, bytes) == static_cast<int64_t>(bytes.size());
  os::CloseHandle(handle);
  if (!ok) throw EInOutError(Format(u"Cannot create file %s.", {fileName}));
}

void TvnCompoundFileImpl::Open(int32_t client) {
  FHandle = FileOpen(FFileName, FileMode());
  if (FHandle < 0) {
    const uint32_t attributes = os::GetFileAttributes(Utf16ToUtf8(FFileName));
    if (!FReadOnly && attributes != os::INVALID_FILE_ATTRIBUTES && (attributes & os::FILE_ATTRIBUTE_READONLY) != 0)
      throw EInOutError(Format(u"Compound file %s is read-only: it can be opened for reading only.", {FFileName}));
    throw EInOutError(Format(u"Cannot open file %s.", {FFileName}));
  }
  try {
    if (!FReadOnly) {
      FJournalFiles = std::make_unique<TvnOSFileSystem>();
      FJournal = std::make_unique<TQdbJournal>(*FJournalFiles, JournalName(FFileName));
      // A commit syncs the journal alone; the file is synced at the journal's checkpoints,
      // which come before the last physical lock goes (GiveUpPhysicalLock).
      FJournal->SetDeferredCheckpoints(true);
    }
    if (AcquirePhysicalLock(false) != 0) throw EInOutError(Format(u"Cannot lock file %s.", {FFileName}));
    FPhysicalLockType = TvnPhysicalLockType::pltRead;
    Locks(client).ReadLocks = 1;
    try {
      RecoverJournal();
      uint8_t head[kHeaderSize];
      if (os::ReadFileAt(FHandle, 0, head) != kHeaderSize ||
          TvnCompoundHeader::Read(head).Magic != kMagic)
        throw EInOutError(Format(u"File %s is not a valid velnora Compound file.", {FFileName}));
      const uint32_t version = TvnCompoundHeader::Read(head).Version;
      if (version > kVersion)
        throw EInOutError(Format(u"Do not support velnora Compound file version %d (%s).",
                                 {static_cast<long long>(version), FFileName}));
      FMasterFile = std::make_unique<TvnMasterFile>(*this);
      ReadHeaderTile();
      FRootDir = std::make_unique<TvnVirtualDirectory>(*this, nullptr, -1);
      FRootDir->Size();
    } catch (...) {
      ReleasePhysicalLock(false);
      FPhysicalLockType = TvnPhysicalLockType::pltNone;
      Locks(client).ReadLocks = 0;
      throw;
    }
    ReleasePhysicalLock(false);
    FPhysicalLockType = TvnPhysicalLockType::pltNone;
    Locks(client).ReadLocks = 0;
    FCompoundFileThread = std::make_unique<TvnCompoundFileThread>([this] { IdleRound(); }, FPacer);
    QDB_ASSERT_STATE(LockStateFault());
    os::Sleep(0);
  } catch (...) {
    FMasterFile.reset();
    FRootDir.reset();
    FJournal.reset();
    FJournalFiles.reset();
    CloseHandle();
    throw;
  }
}

void TvnCompoundFileImpl::ReadHeaderTile() {
  TvnTileSlot slot;
  ReadTile(0, slot.Data);
  slot.TileNo = 0;
  slot.Locked = true;
  const TvnCompoundHeader h = TvnCompoundHeader::Read(slot.Data);
  if (h.Magic != kMagic) throw EInOutError(Format(u"File %s is not a valid velnora Compound file.", {FFileName}));
  const int64_t fileSize = os::GetFileSize(FHandle);
  if (h.TileCount < 2 || h.TileCount > kMaxTileCount) Damaged(u"the tile count is out of range");
  if (static_cast<int64_t>(h.TileCount) > TilesFor(fileSize)) Damaged(u"the file is shorter than its tiles");
  if (h.FreeListHead != kEndOfFreeList && (h.FreeListHead < 2 || h.FreeListHead >= static_cast<int64_t>(h.TileCount)))
    Damaged(u"the free list starts outside the file");
  FMasterFile->FSlots.clear();
  FMasterFile->FSlots.emplace(0, std::move(slot));
  FMasterFile->DropCache();
}

void TvnCompoundFileImpl::CloseHandle() {
  if (FHandle >= 0) os::CloseHandle(FHandle);
  FHandle = -1;
}

void TvnCompoundFileImpl::Close() {
  if (!IsOpen()) return;
  std::lock_guard lock(FCriticalSection);
  QDB_ASSERT_STATE_IN_SCOPE(LockStateFault());
  std::exception_ptr failure;
  try {
    if (FCompoundFileThread) {
      auto thread = std::move(FCompoundFileThread);
      thread->Stop();
    }
  } catch (...) {
    failure = std::current_exception();
  }
  try {
    ReleaseIdleLocks();
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  const bool stillLocked = FPhysicalLockType != TvnPhysicalLockType::pltNone;
  // Commits the journal still keeps (a client's lock kept the physical lock, or a checkpoint
  // failed) are synced into the file now. Should that fail too, the journal stays whole: the
  // handle goes with its lock, and the next opener replays it.
  try {
    CheckpointJournal();
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  if (stillLocked) {
    ReleasePhysicalLock(FPhysicalLockType == TvnPhysicalLockType::pltWrite);
    FPhysicalLockType = TvnPhysicalLockType::pltNone;
  }
  FVirtualFiles.clear();
  FRootDir.reset();
  FMasterFile.reset();
  FJournal.reset();
  FJournalFiles.reset();
  FJournalPending = false;
  CloseHandle();
  if (failure) std::rethrow_exception(failure);
  if (stillLocked) throw EInOutError(u"Closing compound file with active lock.");
}

// ===== clients and locks =====

TvnCompoundFileImpl::ClientLocks& TvnCompoundFileImpl::Locks(int32_t client) {
  if (client < 1 || client > static_cast<int32_t>(FLocks.size()) || !FLocks[client - 1].InUse())
    throw EvnCompoundFileError(u"Invalid compound file client.");
  return FLocks[client - 1];
}

int32_t TvnCompoundFileImpl::AddClient() {
  std::lock_guard lock(FCriticalSection);
  QDB_ASSERT_STATE_IN_SCOPE(LockStateFault());
  if (FClosing) return 0;
  auto it = std::find_if(FLocks.begin(), FLocks.end(), [](const ClientLocks& l) { return !l.InUse(); });
  if (it == FLocks.end()) {
    FLocks.resize(FLocks.size() + 10);
    it = FLocks.end() - 10;
  }
  it->ReadLocks = it->WriteLocks = 0;
  return static_cast<int32_t>(it - FLocks.begin()) + 1;
}

bool TvnCompoundFileImpl::RemoveClient(int32_t client) {
  std::lock_guard lock(FCriticalSection);
  QDB_ASSERT_STATE_IN_SCOPE(LockStateFault());
  Locks(client) = ClientLocks{};
  FClosing = std::none_of(FLocks.begin(), FLocks.end(), [](const ClientLocks& l) { return l.InUse(); });
  return FClosing;
}

void TvnCompoundFileImpl::EndClientLocks(int32_t client) {
  ClientLocks& l = Locks(client);
  while (l.WriteLocks > 0) EndWrite(client);
  while (l.ReadLocks > 0) EndRead(client);
}

bool TvnCompoundFileImpl::AnyWriter() const {
  return std::any_of(FLocks.begin(), FLocks.end(), [](const ClientLocks& l) { return l.WriteLocks > 0; });
}

bool TvnCompoundFileImpl::AnyReader() const {
  return std::any_of(FLocks.begin(), FLocks.end(), [](const ClientLocks& l) { return l.ReadLocks > 0; });
}

bool TvnCompoundFileImpl::OtherClientLocks(int32_t client) const {
  for (size_t i = 0; i < FLocks.size(); ++i)
    if (static_cast<int32_t>(i) + 1 != client && (FLocks[i].ReadLocks > 0 || FLocks[i].WriteLocks > 0))
      return true;
  return false;
}

void TvnCompoundFileImpl::RaiseIdleFailure() {
  if (auto failure = std::exchange(FDeferredFailure, std::nullopt)) throw EvnCompoundFileError(*failure);
  if (!FCompoundFileThread) return;
  if (const auto failure = FCompoundFileThread->TakeFailure()) throw EvnCompoundFileError(*failure);
}

bool TvnCompoundFileImpl::BeginRead(int32_t client) {
  FCriticalSection.Enter();
  QDB_ASSERT_STATE(LockStateFault());
  try {
    RaiseIdleFailure();
    ClientLocks& l = Locks(client);
    if (l.ReadLocks > 0 || l.WriteLocks > 0) {
      ++l.ReadLocks;
      return true;
    }
    if (!AnyWriter()) {
      if (FPhysicalLockType != TvnPhysicalLockType::pltNone) {
        ++l.ReadLocks;
        return true;
      }
      if (AcquirePhysicalLock(false) == 0) {
        FPhysicalLockType = TvnPhysicalLockType::pltRead;
        ++l.ReadLocks;
        try {
          RecoverJournal();
          CheckChangeCounter();
        } catch (...) {
          --l.ReadLocks;
          throw;
        }
        return true;
      }
    }
  } catch (...) {
    FCriticalSection.Leave();
    throw;
  }
  FCriticalSection.Leave();
  return false;
}

bool TvnCompoundFileImpl::BeginWrite(int32_t client) {
  FCriticalSection.Enter();
  QDB_ASSERT_STATE(LockStateFault());
  try {
    RaiseIdleFailure();
    ClientLocks& l = Locks(client);
    if (l.WriteLocks > 0) {
      ++l.WriteLocks;
      return true;
    }
    if (!OtherClientLocks(client)) {
      if (FPhysicalLockType == TvnPhysicalLockType::pltWrite) {
        ++l.WriteLocks;
        return true;
      }
      // A read lock held becomes the write lock in place; refused, it stays as it was.
      if (AcquirePhysicalLock(true) == 0) {
        FPhysicalLockType = TvnPhysicalLockType::pltWrite;
        FFileLength = -1;
        ++l.WriteLocks;
        try {
          RecoverJournal();
          CheckChangeCounter();
          if (!FReadOnly) {
            TvnCompoundHeader h = Header();
            ++h.ChangeCounter;
            SetHeader(h);  // flags tile 0: the counter reaches the disk with the next commit
          }
        } catch (...) {
          --l.WriteLocks;
          throw;
        }
        return true;
      }
    }
  } catch (...) {
    FCriticalSection.Leave();
    throw;
  }
  FCriticalSection.Leave();
  return false;
}

void TvnCompoundFileImpl::EndRead(int32_t client) {
  QDB_ASSERT_STATE(LockStateFault());
  ClientLocks& l = Locks(client);
  if (l.ReadLocks <= 0) throw EvnCompoundFileError(u"EndRead without BeginRead called.");
  --l.ReadLocks;
  FCriticalSection.Leave();
}

void TvnCompoundFileImpl::EndWrite(int32_t client) {
  QDB_ASSERT_STATE(LockStateFault());
  ClientLocks& l = Locks(client);
  if (l.WriteLocks <= 0) throw EvnCompoundFileError(u"EndWrite without BeginWrite called.");
  --l.WriteLocks;
  FCriticalSection.Leave();
}

uint32_t TvnCompoundFileImpl::LockAroundReadByte() {
  const uint64_t below = static_cast<uint64_t>(FLockPosition - kLockAreaStart);
  const uint64_t above = static_cast<uint64_t>(kLockAreaStart + kLockAreaLength - FLockPosition - 1);
  if (below > 0 && !os::LockFile(FHandle, kLockAreaStart, below)) return os::GetLastOsError();
  if (above > 0 && !os::LockFile(FHandle, FLockPosition + 1, above)) {
    const uint32_t error = os::GetLastOsError();
    if (below > 0) os::UnlockFile(FHandle, kLockAreaStart, below);
    return error;
  }
  return 0;
}

void TvnCompoundFileImpl::UnlockAroundReadByte() {
  const uint64_t below = static_cast<uint64_t>(FLockPosition - kLockAreaStart);
  const uint64_t above = static_cast<uint64_t>(kLockAreaStart + kLockAreaLength - FLockPosition - 1);
  if (below > 0) os::UnlockFile(FHandle, kLockAreaStart, below);
  if (above > 0) os::UnlockFile(FHandle, FLockPosition + 1, above);
}

int32_t TvnCompoundFileImpl::AcquirePhysicalLock(bool write) {
  if (FExclusive) return 0;
  os::TimeSource& time = os::CurrentTimeSource();
  if (write) {
    const bool holdsRead = FPhysicalLockType == TvnPhysicalLockType::pltRead;
    for (int retry = 0;; ++retry) {
      uint32_t error = holdsRead || os::LockFile(FHandle, FLockPosition, 1) ? 0 : os::GetLastOsError();
      if (error == 0) {
        error = LockAroundReadByte();
        if (error == 0) return 0;
        if (!holdsRead) os::UnlockFile(FHandle, FLockPosition, 1);
      }
      if (error != kLockRefused) return -1000;
      if (retry == kLockRetries) return -32;
      time.Sleep(LockPause());
    }
  }
  int64_t pos = FLockPosition;
  for (int retry = 0;;) {
    if (os::LockFile(FHandle, pos, 1)) {
      FLockPosition = pos;
      return 0;
    }
    if (os::GetLastOsError() != kLockRefused) return -1000;
    if (++pos == kLockAreaStart + kLockAreaLength) {
      if (retry++ == kLockRetries) return -32;
      time.Sleep(LockPause());
      pos = kLockAreaStart;
    }
  }
}

void TvnCompoundFileImpl::ReleasePhysicalLock(bool write) {
  if (FExclusive) return;
  if (write) UnlockAroundReadByte();
  os::UnlockFile(FHandle, FLockPosition, 1);
}

void TvnCompoundFileImpl::ReleaseIdleLocks() {
  std::lock_guard lock(FCriticalSection);
  QDB_ASSERT_STATE_IN_SCOPE(LockStateFault());
  if (FPhysicalLockType == TvnPhysicalLockType::pltWrite && !AnyWriter()) DowngradeLock();
  if (FPhysicalLockType == TvnPhysicalLockType::pltRead && !AnyReader() && !AnyWriter()) GiveUpPhysicalLock();
  SweepUnused();
}

void TvnCompoundFileImpl::ReleaseIdleLocksLater() noexcept {
  try {
    ReleaseIdleLocks();
  } catch (const Exception& e) {
    FDeferredFailure = e.Message();
  } catch (const std::exception& e) {
    FDeferredFailure = Utf8ToUtf16(e.what());
  }
}

void TvnCompoundFileImpl::DowngradeLock() {
  CommitAll();
  // A commit whose write to the file failed keeps the write lock: no other process may read
  // the file before its journal is replayed, nor change it under this cache.
  if (FJournalPending) return;
  // Other processes may read the file from here: it holds every commit first.
  WriteDeferredSlots();
  if (AnyReader()) {
    // The readers keep the byte of the read lock throughout: no other writer comes between.
    if (!FExclusive) UnlockAroundReadByte();
    FPhysicalLockType = TvnPhysicalLockType::pltRead;
  } else {
    GiveUpPhysicalLock();
  }
}

void TvnCompoundFileImpl::GiveUpPhysicalLock() {
  // The journal's kept commits are synced into the file and the journal emptied first: the
  // journal is then free before anybody else can write, so no other process ever waits for
  // it, and no commit of this process rests on unsynced bytes of the file that another
  // process's commit could overwrite. A failed checkpoint keeps the lock (and the journal
  // whole); the next round tries again.
  CheckpointJournal();
  ReleasePhysicalLock(FPhysicalLockType == TvnPhysicalLockType::pltWrite);
  FPhysicalLockType = TvnPhysicalLockType::pltNone;
}

void TvnCompoundFileImpl::CheckChangeCounter() {
  uint8_t bytes[4];
  if (os::ReadFileAt(FHandle, kChangeCounterOffset, bytes) != 4)
    throw EvnCompoundFileError(Format(u"Cannot read compound file %s: %s", {FFileName, OsErrorText()}));
  if (TvnMemory::ReadUInt32(bytes, 0) == Header().ChangeCounter) return;
  // Another process changed the file: nothing cached may be trusted. Changes of this
  // process are always committed before its write lock goes, so none are lost here.
  for (auto& f : FVirtualFiles) f->DropCache();
  FRootDir->DropCache();
  ReadHeaderTile();
}

void TvnCompoundFileImpl::IdleRound() {
  if (!FCriticalSection.TryEnter()) return;
  std::lock_guard lock(FCriticalSection, std::adopt_lock);
  ReleaseIdleLocks();
}

// ===== format: header, FAT and tiles =====

TvnCompoundHeader TvnCompoundFileImpl::Header() {
  return TvnCompoundHeader::Read(FMasterFile->FSlots.at(0).Data);
}

void TvnCompoundFileImpl::SetHeader(const TvnCompoundHeader& header) {
  header.Write(FMasterFile->FSlots.at(0).Change(0, kHeaderSize));
  FMasterFile->FSize = MasterLength(header.TileCount);
}

void TvnCompoundFileImpl::Damaged(const std::u16string& what) const {
  throw EvnCompoundFileError(Format(u"Compound file %s is damaged: %s.", {FFileName, what}));
}

void TvnCompoundFileImpl::CheckTile(int32_t tile, const char16_t* what) {
  if (tile < 1 || tile >= TileCount()) Damaged(what);
}

int32_t TvnCompoundFileImpl::FatEntry(int32_t tile) {
  if (tile < 0 || tile >= TileCount()) Damaged(u"a tile outside the file was asked for");
  uint8_t bytes[4];
  if (FMasterFile->Read(MasterLength(tile), bytes) != 4) Damaged(u"the file allocation table is too short");
  return TvnMemory::ReadInt32(bytes, 0);
}

void TvnCompoundFileImpl::SetFatEntry(int32_t tile, int32_t value) {
  uint8_t bytes[4];
  TvnMemory::WriteInt32(bytes, 0, value);
  if (tile < 0 || tile >= TileCount() || FMasterFile->Write(MasterLength(tile), bytes) != 4)
    Damaged(u"a tile outside the file was changed");
}

std::vector<int32_t> TvnCompoundFileImpl::AppendTiles(int32_t last, int32_t n) {
  std::vector<int32_t> added;
  std::unordered_set<int32_t> taken;
  auto link = [&](int32_t tile) {
    if (last != kEndOfChain) SetFatEntry(last, tile);
    last = tile;
    added.push_back(tile);
  };
  TvnCompoundHeader h = Header();
  // 1. Free tiles first.
  while (static_cast<int32_t>(added.size()) < n && h.FreeListHead != kEndOfFreeList) {
    const int32_t tile = h.FreeListHead;
    CheckTile(tile, u"the free list leads outside the file");
    if (tile < 2 || !taken.insert(tile).second) Damaged(u"the free list runs in a circle or into a used tile");
    h.FreeListHead = FatEntry(tile);
    link(tile);
  }
  SetHeader(h);
  const int64_t m = n - static_cast<int64_t>(added.size());
  if (m > 0) {
    if (h.TileCount + m + 2 > kMaxTileCount) throw EvnCompoundFileError(u"Compound file is full.");
    // 2. The master file grows first when the new FAT entries need more of its tiles; it
    // keeps room for one entry more than needed.
    const int64_t s = MasterLength(h.TileCount);
    const int64_t masterTiles = static_cast<int64_t>(FMasterFile->Chain().size());
    if (TilesFor(s + 4 * (m + 1)) > masterTiles) {
      int32_t masterLast = FMasterFile->Chain().back();
      int64_t k = 0;
      while (masterTiles + k < TilesFor(s + 4 * (m + 1 + k))) {
        const int32_t tile = static_cast<int32_t>(h.TileCount);
        ++h.TileCount;
        ++k;
        SetHeader(h);
        SetFatEntry(masterLast, tile);
        FMasterFile->FChain.push_back(tile);
        masterLast = tile;
      }
      SetFatEntry(masterLast, kEndOfChain);
    }
    // 3. Then new tiles at the end of the file.
    for (int64_t i = 0; i < m; ++i) {
      const int32_t tile = static_cast<int32_t>(h.TileCount);
      ++h.TileCount;
      SetHeader(h);
      link(tile);
    }
  }
  // 4. The chain ends at its new last tile.
  if (!added.empty()) SetFatEntry(added.back(), kEndOfChain);
  return added;
}

void TvnCompoundFileImpl::FreeChain(int32_t first, int32_t chainLength) {
  // The caller walked the chain: its last tile is chainLength - 1 steps from `first`.
  int32_t lastTile = first;
  for (int32_t i = 1; i < chainLength; ++i) lastTile = FatEntry(lastTile);
  TvnCompoundHeader h = Header();
  SetFatEntry(lastTile, h.FreeListHead);
  h.FreeListHead = first;
  SetHeader(h);
}

void TvnCompoundFileImpl::TrimFreeTail() {
  TvnCompoundHeader h = Header();
  std::vector<int32_t> freeTiles;
  std::unordered_set<int32_t> isFree;
  for (int32_t t = h.FreeListHead; t != kEndOfFreeList; t = FatEntry(t)) {
    CheckTile(t, u"the free list leads outside the file");
    if (!isFree.insert(t).second) Damaged(u"the free list runs in a circle");
    freeTiles.push_back(t);
  }
  uint32_t count = h.TileCount;
  while (count > 2 && isFree.count(static_cast<int32_t>(count - 1))) --count;
  if (count != h.TileCount) {
    // The free list is relinked without the dropped tiles, keeping its order.
    int32_t head = kEndOfFreeList;
    for (auto it = freeTiles.rbegin(); it != freeTiles.rend(); ++it) {
      if (*it >= static_cast<int32_t>(count)) continue;
      SetFatEntry(*it, head);
      head = *it;
    }
    h.FreeListHead = head;
    h.TileCount = count;
    SetHeader(h);
    std::erase_if(FMasterFile->FSlots, [&](const auto& s) {
      return !s.second.Locked && s.first * kTileSize >= MasterLength(count);
    });
  }
  // The file itself is cut by the commit, after the header with the smaller count and every
  // chain without the cut tiles reached it.
}

int32_t TvnCompoundFileImpl::FreeListLength() {
  int32_t n = 0;
  for (int32_t t = Header().FreeListHead; t != kEndOfFreeList; t = FatEntry(t)) {
    CheckTile(t, u"the free list leads outside the file");
    if (++n > TileCount()) Damaged(u"the free list runs in a circle");
  }
  return n;
}

void TvnCompoundFileImpl::ReadTile(int32_t tile, std::span<uint8_t> data) {
  if (tile < 0 || tile >= static_cast<int64_t>(kMaxTileCount)) Damaged(u"a tile outside the file was asked for");
  std::fill(data.begin(), data.end(), uint8_t{0});
  const int64_t pos = static_cast<int64_t>(tile) * kTileSize;
  // The lock area of tile 0 is never read: other processes hold locks on it.
  const bool ok = tile == 0 ? os::ReadFileAt(FHandle, 0, data.first(kLockAreaStart)) >= 0 &&
                                  os::ReadFileAt(FHandle, kFatOffset, data.subspan(kFatOffset)) >= 0
                            : os::ReadFileAt(FHandle, pos, data) >= 0;
  if (!ok)
    throw EvnCompoundFileError(Format(u"Cannot read page %d of compound file %s: %s", {tile, FFileName, OsErrorText()}));
}

void TvnCompoundFileImpl::JournaledRuns(const TvnTileImage& image, std::vector<TQdbByteRun>& runs) {
  if (!image.Written.empty()) {
    // Every byte outside the runs is in the file as the kept bytes have it (or, after a
    // crash, as the replay of the commits before leaves it).
    QdbMarkedChangedRuns(image.Data, image.Written.data(), image.MarkedParts, TvnTileSlot::kPartShift, runs);
    // A checked build compares the whole tile too: a change that bypassed Change shows here.
    QDB_ASSERT(runs == QdbChangedRuns(image.Data, image.Written.data()));
    size_t count = 0;
    for (const TQdbByteRun& run : runs) count += run.End - run.Begin;
    if (count <= size_t(kTileSize) / 2) return;
  }
  runs.assign({{0, size_t(kTileSize)}});
}

std::span<const TvnTilePiece> TvnCompoundFileImpl::Pieces(const TvnTileImage& image, std::span<const TQdbByteRun> runs,
                                                          bool forFile) {
  const TQdbByteRun span[] = {{runs.empty() ? 0 : runs.front().Begin, runs.empty() ? 0 : runs.back().End}};
  if (forFile && runs.size() > 1) runs = span;
  const int64_t pos = static_cast<int64_t>(image.Tile) * kTileSize;
  FPieces.clear();
  auto add = [&](size_t begin, size_t end) {
    if (begin < end) FPieces.push_back({pos + int64_t(begin), image.Data.subspan(begin, end - begin)});
  };
  for (const TQdbByteRun& run : runs) {
    // The lock area of tile 0 is never written: other processes hold locks on it.
    if (image.Tile == 0) {
      add(run.Begin, std::min(run.End, size_t(kLockAreaStart)));
      add(std::max(run.Begin, size_t(kFatOffset)), run.End);
    } else {
      add(run.Begin, run.End);
    }
  }
  return FPieces;
}

void TvnCompoundFileImpl::WriteTiles(std::span<const TvnTileImage> images,
                                     std::span<const std::vector<TQdbByteRun>> runs) {
  // A large commit's tiles mostly lie side by side (a file grows by a run of new tiles): one
  // system call for each run of them instead of one per tile. The order of the writes is free
  // past the commit point, the journal holds them all.
  std::vector<TPlacedPiece>& placed = FPlaced;
  placed.clear();
  for (size_t i = 0; i < images.size(); ++i)
    for (const TvnTilePiece& piece : Pieces(images[i], runs[i], true)) placed.push_back({piece, i});
  // A tile that came twice keeps its images' order (no stable sort: it would take memory).
  std::sort(placed.begin(), placed.end(), [](const TPlacedPiece& a, const TPlacedPiece& b) {
    return a.Piece.Offset != b.Piece.Offset ? a.Piece.Offset < b.Piece.Offset : a.Image < b.Image;
  });
  std::vector<std::span<const uint8_t>>& gathered = FGathered;
  for (size_t first = 0; first < placed.size();) {
    gathered.assign(1, placed[first].Piece.Bytes);
    int64_t end = placed[first].Piece.Offset + static_cast<int64_t>(placed[first].Piece.Bytes.size());
    size_t next = first + 1;
    for (; next < placed.size() && placed[next].Piece.Offset == end; ++next) {
      gathered.push_back(placed[next].Piece.Bytes);
      end += static_cast<int64_t>(placed[next].Piece.Bytes.size());
    }
    const int64_t offset = placed[first].Piece.Offset;
    // A run that fails goes again piece by piece, so that the error names the tile at fault.
    if (os::WriteFileAtGathered(FHandle, offset, gathered) != end - offset)
      for (size_t p = first; p < next; ++p)
        if (os::WriteFileAt(FHandle, placed[p].Piece.Offset, placed[p].Piece.Bytes) !=
            static_cast<int64_t>(placed[p].Piece.Bytes.size())) {
          const TvnTileImage& image = images[placed[p].Image];
          throw EvnCompoundFileError(
              Format(u"Fatal compound file error: Cannot commit page %d for file starting at page %d: %s",
                     {image.Tile, image.FirstTile, OsErrorText()}));
        }
    first = next;
  }
}

void TvnCompoundFileImpl::CommitAll(int64_t inPlaceBytes) {
  if (FCommitting) return;
  FCommitting = true;
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{FCommitting};
  // Files before the directories that describe them, deepest first; then the root
  // directory (its length goes into the header) and last the master file. Preparing gives
  // every new tile its place, so the FAT and the header are final before anything is
  // collected.
  std::vector<TvnVirtualFile*>& order = FCommitOrder;
  order.clear();
  for (auto& f : FVirtualFiles) order.push_back(f.get());
  std::stable_sort(order.begin(), order.end(), [](TvnVirtualFile* a, TvnVirtualFile* b) {
    if (a->IsDirectory() != b->IsDirectory()) return !a->IsDirectory();
    return a->Depth() > b->Depth();
  });
  order.push_back(FRootDir.get());
  order.push_back(FMasterFile.get());
  for (TvnVirtualFile* f : order) f->Prepare();
  std::vector<TvnTileImage>& images = FImages;
  images.clear();
  for (TvnVirtualFile* f : order) f->CollectImages(images);
  if (!images.empty()) {
    const int32_t tileCount = TileCount();
    // A tile cut off the end of the file belongs to nobody: it is not written.
    std::erase_if(images, [tileCount](const TvnTileImage& image) { return image.Tile >= tileCount; });
    for (const TvnTileImage& image : images)
      if (image.Tile == 0 && image.Data[0] == 0)
        throw EvnCompoundFileError(u"Fatal compound file error: Writing corrupted header tile.");
    // Tiles whose write failed after the commit point stay changed in the cache: the file
    // holds them only once the journal is replayed, and the write lock stays until then.
    // The tiles of small commits keep their bytes as written: the next commit of a tile
    // then journals and writes only what changed in it.
    const bool keepWritten = images.size() <= kKeptWrittenTiles;
    if (WriteBack(images, static_cast<int64_t>(tileCount) * kTileSize, inPlaceBytes)) {
      for (TvnVirtualFile* f : order) f->MarkClean(keepWritten, tileCount);
    } else {
      // The journal's replay puts the changed bytes into the file: a change taken back before
      // the next commit would be missed by a comparison with the kept bytes.
      for (TvnVirtualFile* f : order) f->ForgetWritten();
    }
  } else if (FJournalPending) {
    WriteBack({}, 0, inPlaceBytes);
  }
  // While the journal waits, the file's counter is behind the cache's: nobody else wrote.
  // Under the write lock nobody else can have written either: the file's counter is the one
  // this process's commits put there, and reading it back would cost every commit a read.
  if (!FJournalPending && FPhysicalLockType != TvnPhysicalLockType::pltWrite) CheckChangeCounter();
}

// The compound file as the one target of its journal: written through the implementation's
// handle, tile 0 never over the lock area (its records leave those bytes out).
class TvnCompoundFileImpl::JournalTargets : public IQdbJournalTargets {
public:
  explicit JournalTargets(TvnCompoundFileImpl& file) : FFile(file) {}
  void Write(std::u16string_view, int64_t offset, std::span<const uint8_t> bytes) override {
    if (os::WriteFileAt(FFile.FHandle, offset, bytes) != static_cast<int64_t>(bytes.size())) Fail(u"write");
  }
  void Resize(std::u16string_view, int64_t size) override {
    FFile.FFileLength = -1;
    if (!os::SetEndOfFile(FFile.FHandle, size)) Fail(u"set the length of");
    FFile.FFileLength = size;
  }
  void Remove(std::u16string_view target) override {
    throw EvnCompoundFileError(Format(u"The journal of compound file %s names another file (%s).",
                                      {FFile.FFileName, std::u16string(target)}));
  }
  void Sync() override {
    if (!os::FlushFileBuffers(FFile.FHandle)) Fail(u"sync");
  }
  void WriteDeferred() override { FFile.WriteDeferredSlots(); }

private:
  [[noreturn]] void Fail(const char16_t* what) {
    throw EvnCompoundFileError(Format(u"Cannot %s compound file %s: %s", {std::u16string(what), FFile.FFileName, OsErrorText()}));
  }
  TvnCompoundFileImpl& FFile;
};

std::u16string TvnCompoundFileImpl::JournalName(const std::u16string& fileName) { return fileName + u".journal"; }

void TvnCompoundFileImpl::WriteDeferredBytes(const TvnTileSlot& slot) {
  const TvnTileImage image{slot.TileNo, kEndOfChain, slot.Written, {}, 0, nullptr};
  const TQdbByteRun run[] = {{slot.DeferredBegin, slot.DeferredEnd}};
  for (const TvnTilePiece& piece : Pieces(image, run, true))
    if (os::WriteFileAt(FHandle, piece.Offset, piece.Bytes) != static_cast<int64_t>(piece.Bytes.size()))
      throw EvnCompoundFileError(
          Format(u"Fatal compound file error: Cannot commit page %d: %s", {slot.TileNo, OsErrorText()}));
}

void TvnCompoundFileImpl::WriteDeferredSlots() {
  ForEachFile([this](TvnVirtualFile& file) {
    for (auto& [index, slot] : file.FSlots)
      if (slot.Deferred) {
        WriteDeferredBytes(slot);
        slot.Deferred = false;
      }
  });
}

void TvnCompoundFileImpl::ForgetDeferredSlots() {
  ForEachFile([](TvnVirtualFile& file) {
    for (auto& [index, slot] : file.FSlots) slot.Deferred = false;
  });
}

void TvnCompoundFileImpl::CheckpointJournal() {
  if (!FJournal || !FJournal->Held()) return;
  JournalTargets targets(*this);
  FJournal->Checkpoint(targets);
}

std::u16string TvnCompoundFileImpl::JournalTargetName() const { return FFileName.substr(FFileName.rfind(u'/') + 1); }

std::span<const TQdbJournalExtension> TvnCompoundFileImpl::InPlaceCandidate(std::span<const TvnTileImage> images,
                                                                            int64_t inPlaceBytes) {
  FExtension.clear();
  const auto bytesPast = [images](int64_t end) {
    int64_t bytes = 0;
    for (const TvnTileImage& image : images)
      if (static_cast<int64_t>(image.Tile) * kTileSize >= end) bytes += kTileSize;
    return bytes;
  };
  // The length this process set last under its write lock, when known, is the file's: the
  // small commits, all within it, ask the system nothing.
  if (bytesPast(std::max<int64_t>(FFileLength, 0)) < inPlaceBytes) return FExtension;
  const int64_t end = os::GetFileSize(FHandle);
  if (end < 0) return FExtension;  // not known: nothing goes in place
  if (const int64_t bytes = bytesPast(end); bytes > 0) FExtension.push_back({JournalTargetName(), end, bytes});
  return FExtension;
}

bool TvnCompoundFileImpl::WriteBack(std::span<TvnTileImage> images, int64_t length, int64_t inPlaceBytes) {
  JournalTargets targets(*this);
  // Commits kept for the checkpoint that reach past the file's end (a size record: a commit
  // that changed the length through the journal) would cut tiles written in place away when
  // replayed: when they alone keep many new tiles from going in place, they are checkpointed
  // first.
  if (FJournal->Held()) FJournal->ClearForExtensions(targets, InPlaceCandidate(images, inPlaceBytes), inPlaceBytes);
  // Its construction first replays a journal whose write to the file failed before, which
  // puts the bytes the slots deferred in the file too.
  TQdbJournalWriteBack writeBack(*FJournal, targets);
  if (writeBack.Replayed()) ForgetDeferredSlots();
  FJournalPending = false;
  const std::u16string name = JournalTargetName();
  if (images.empty()) return true;  // a pending journal was all there was to write
  // The runs of each image (the vectors stay for the next commit, with their room).
  std::vector<std::vector<TQdbByteRun>>& runs = FRuns;
  if (runs.size() < images.size()) runs.resize(images.size());
  // The tiles past the file's end, none of them in any commit, go straight into the file,
  // whole, and are synced before anything else of the commit is journaled: the images from
  // `journaled` on. A failure before the commit point cuts them away again (the write-back's
  // destructor, or the replay of the journal after a crash).
  size_t journaled = images.size();
  writeBack.ExtendInPlace(InPlaceCandidate(images, inPlaceBytes), inPlaceBytes, [&](size_t) {
    const int64_t end = FExtension.front().CommittedSize;
    journaled = static_cast<size_t>(std::stable_partition(images.begin(), images.end(), [end](const TvnTileImage& image) {
                                      return static_cast<int64_t>(image.Tile) * kTileSize < end;
                                    }) - images.begin());
    int64_t newEnd = end;
    for (size_t i = journaled; i < images.size(); ++i) {
      runs[i].assign({{0, size_t(kTileSize)}});
      newEnd = std::max(newEnd, (static_cast<int64_t>(images[i].Tile) + 1) * kTileSize);
    }
    FFileLength = -1;
    WriteTiles(images.subspan(journaled), std::span(runs).subspan(journaled, images.size() - journaled));
    if (FJournal->Durable()) targets.Sync();
    FFileLength = newEnd;
  });
  const std::span<TvnTileImage> inJournal = images.first(journaled);
  for (size_t i = 0; i < inJournal.size(); ++i) {
    JournaledRuns(inJournal[i], runs[i]);
    for (const TvnTilePiece& piece : Pieces(inJournal[i], runs[i], false)) writeBack.Write(name, piece.Offset, piece.Bytes);
  }
  // A length the file has already (every image lies within it, or the tiles written in place
  // took it there) needs no record: a replay leaves it as it is.
  const bool resized = length != FFileLength;
  if (resized) writeBack.Resize(name, length);
  writeBack.Commit();
  // The commit point is passed: the commit stands whatever happens now. A failed write is
  // replayed from the journal by the next commit (or by whoever opens the file next) and
  // reported by the next operation.
  try {
    if (!resized && journaled == images.size() && images.size() <= kKeptWrittenTiles) {
      // A small commit that keeps its tiles' bytes as written leaves their writes to the
      // journal, which keeps the commit until its checkpoint: the checkpoint (or the
      // write lock going first) writes each tile once for all the commits that changed it,
      // and a commit writes the journal alone. The span a slot defers is the one its write
      // would have covered, with the bytes as written as the journal's replay leaves them
      // (a checkpoint of the journal grown full may write them before CommitAll keeps them).
      for (size_t i = 0; i < images.size(); ++i) {
        if (runs[i].empty()) continue;
        TvnTileSlot& slot = *images[i].Slot;
        const size_t begin = runs[i].front().Begin, end = runs[i].back().End;
        if (slot.Written.empty())
          slot.Written = slot.Data;
        else
          std::copy(slot.Data.begin() + std::ptrdiff_t(begin), slot.Data.begin() + std::ptrdiff_t(end),
                    slot.Written.begin() + std::ptrdiff_t(begin));
        slot.DeferredBegin = slot.Deferred ? std::min(slot.DeferredBegin, begin) : begin;
        slot.DeferredEnd = slot.Deferred ? std::max(slot.DeferredEnd, end) : end;
        slot.Deferred = true;
      }
    } else {
      // A tile's write covers only what changed since its bytes as written: the bytes
      // deferred before go first.
      WriteDeferredSlots();
      WriteTiles(inJournal, std::span(runs).first(journaled));
      if (resized) targets.Resize(name, length);
    }
    writeBack.Finish();
    return true;
  } catch (const Exception& e) {
    FJournalPending = true;
    FDeferredFailure = e.Message();
    return false;
  }
}

bool TvnCompoundFileImpl::JournalIsHot() const {
  const int journal = FileOpen(JournalName(FFileName), fmOpenRead | fmShareDenyNone);
  if (journal < 0) return false;
  uint8_t start[TQdbJournal::kHeaderSize];
  bool hot = os::ReadFileAt(journal, 0, start) == TQdbJournal::kHeaderSize && TQdbJournal::StartsWriteBack(start);
  // The look takes no lock of its own, which would keep a writer's recovery from the journal
  // for a moment.
  if (hot && os::LockedByOthers(journal, TQdbJournal::kLockOffset, 1)) hot = false;
  os::CloseHandle(journal);
  return hot;
}

void TvnCompoundFileImpl::RecoverJournal() {
  // The usual empty journal is seen through the implementation's own handle.
  if (FJournal && !FJournal->HasContent()) return;
  // A journal whose lock byte a live process holds is that process's: it keeps commits the
  // file holds already (the process holds a physical lock meanwhile), or writes one under its
  // physical write lock, which the lock held here excludes. It is not replayed.
  if (!JournalIsHot()) return;
  // Nothing can be replayed through a read-only handle: the file stays as the crash left it.
  if (!FJournal)
    throw EInOutError(Format(u"Compound file %s was left unfinished by a crash: it must be opened for writing once.",
                             {FFileName}));
  // The replay writes the file: it needs the write lock, which a read lock becomes in place.
  const bool upgrade = !FExclusive && FPhysicalLockType == TvnPhysicalLockType::pltRead;
  if (upgrade && AcquirePhysicalLock(true) != 0)
    throw EInOutError(Format(u"Cannot lock file %s.", {FFileName}));
  try {
    JournalTargets targets(*this);
    FJournal->Recover(targets);
  } catch (...) {
    if (upgrade) UnlockAroundReadByte();
    throw;
  }
  if (upgrade) UnlockAroundReadByte();
}

// ===== inner files =====

namespace {
std::vector<std::u16string> SplitPath(const std::u16string& path) {
  std::vector<std::u16string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    const size_t slash = path.find(u'/', start);
    const size_t end = slash == std::u16string::npos ? path.size() : slash;
    if (end > start) parts.push_back(path.substr(start, end - start));
    if (slash == std::u16string::npos) break;
    start = slash + 1;
  }
  return parts;
}
}  // namespace

TvnVirtualDirectory* TvnCompoundFileImpl::ResolveDirectory(const std::u16string& path) {
  TvnVirtualDirectory* dir = FRootDir.get();
  for (const std::u16string& part : SplitPath(path)) {
    const std::string name = EntryName(part);
    const int32_t index = name.empty() ? -1 : dir->FindEntry(name, 0);
    if (index < 0 || !dir->ReadEntry(index).IsDirectory()) return nullptr;
    dir = static_cast<TvnVirtualDirectory*>(&FileOf(*dir, index));
  }
  return dir;
}

TvnCompoundPath TvnCompoundFileImpl::ResolvePath(const std::u16string& path) {
  const size_t slash = path.rfind(u'/');
  TvnCompoundPath result;
  result.Name = EntryName(slash == std::u16string::npos ? path : path.substr(slash + 1));
  result.Directory = ResolveDirectory(slash == std::u16string::npos ? u"" : path.substr(0, slash));
  return result;
}

TvnVirtualFile* TvnCompoundFileImpl::FindRegistered(const TvnVirtualDirectory& dir, int32_t index) const {
  for (const auto& f : FVirtualFiles)
    if (f->FDirectory == &dir && f->FDirIndex == index) return f.get();
  return nullptr;
}

TvnVirtualFile& TvnCompoundFileImpl::FileOf(TvnVirtualDirectory& dir, int32_t index) {
  if (TvnVirtualFile* f = FindRegistered(dir, index)) return *f;
  std::unique_ptr<TvnVirtualFile> file;
  if (dir.ReadEntry(index).IsDirectory())
    file = std::make_unique<TvnVirtualDirectory>(*this, &dir, index);
  else
    file = std::make_unique<TvnVirtualFile>(*this, &dir, index);
  file->Size();  // checks the entry
  FVirtualFiles.push_back(std::move(file));
  return *FVirtualFiles.back();
}

void TvnCompoundFileImpl::Unregister(TvnVirtualFile& file) {
  std::erase_if(FVirtualFiles, [&](const auto& f) { return f.get() == &file; });
}

bool TvnCompoundFileImpl::HasOpenFiles() const {
  return std::any_of(FVirtualFiles.begin(), FVirtualFiles.end(), [](const auto& f) { return f->FRefCount > 0; });
}

void TvnCompoundFileImpl::SweepUnused() {
  // Children go before their directories; a directory stays while a child is registered.
  for (bool freed = true; freed;) {
    freed = false;
    for (size_t i = FVirtualFiles.size(); i-- > 0;) {
      TvnVirtualFile* f = FVirtualFiles[i].get();
      if (f->FRefCount > 0 || f->IsDirty()) continue;
      const bool hasChild = std::any_of(FVirtualFiles.begin(), FVirtualFiles.end(),
                                        [f](const auto& g) { return g->FDirectory == f; });
      if (hasChild) continue;
      FVirtualFiles.erase(FVirtualFiles.begin() + static_cast<std::ptrdiff_t>(i));
      freed = true;
    }
  }
}
