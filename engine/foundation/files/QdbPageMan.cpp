#include "engine/foundation/files/QdbPageMan.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdint>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <tuple>
#include <utility>

#include "engine/foundation/text/vnCollation.h"
#include "engine/foundation/ciphers/vnCrypt.h"
#include "engine/foundation/files/QdbByteRuns.h"
#include "engine/foundation/files/QdbJournal.h"
#include "engine/foundation/files/vnFileSystem.h"
#include "engine/foundation/files/vnLog.h"
#include "engine/foundation/support/QdbAssert.h"
#include "engine/foundation/support/QdbThreadSpare.h"
#include "platform/rtl/ExceptionMessage.h"
#include "platform/rtl/Format.h"

namespace {

constexpr size_t kSizeClass = 8192;
// The most tile groups a scan reads ahead of the one it asks for: a small read costs mostly
// its system calls, not its copy, so reading 64 KB of 8 KB tiles at once, cached ones among
// them, costs far less than reading the missing ones one by one.
constexpr int32_t kReadAheadGroups = 7;
constexpr char16_t kSubSystem[] = u"Page Manager";

using Guard = std::lock_guard<TvnCriticalSection>;

// A journaled write-back of at most this many tiles keeps their written bytes: the small,
// frequent commits that change a few bytes of the same tiles again and again. A bulk
// write-back's tiles are mostly new and written once.
constexpr size_t kKeptWrittenTiles = 64;
// Up to this many modified tiles are put in file order by insertion.
constexpr size_t kInsertedTiles = 16;
// The most bytes of tiles that lie one after the other in a file a write-back reads at once to
// compare them with.
constexpr size_t kImageReadBytes = 64 * 1024;
// A tile without kept bytes that lies inside its file with at most this many of its 64 parts
// marked (a quarter of it) is journaled and written by its marked stretches as they are: a
// read of the file's bytes under it, to find the runs that changed within them, costs more
// than the unchanged bytes of at most a quarter of a tile that go along.
constexpr int kUncomparedParts = 16;
// A write-back writes the changed spans of tiles that lie one after the other in a file in one
// gathered write, up to this many bytes, when at most this many unchanged bytes lie between two
// spans: the gap's bytes go to the file again, which for a larger gap costs about what the
// saved write does.
constexpr size_t kGatheredWriteBytes = 256 * 1024;
constexpr size_t kGatheredGapBytes = 512;

// The open modes the cache uses.
uint32_t CalcStorageFileMode(bool exclusive, bool readOnly) {
  if (exclusive) return readOnly ? 0x10 : 0x12;
  return readOnly ? 0x40 : 0x42;
}

// A count of a storage (what: "Page count", "Tile count") that must fit 32 bits; the message
// is made only for a count that does not.
int32_t CheckedInt32(int64_t value, std::u16string_view what, const std::u16string& storage) {
  if (value < 0 || value > INT32_MAX)
    throw EQdbPageManager(Format(u"%s of storage \"%s\": Value out of range", {what, storage}));
  return int32_t(value);
}

}  // namespace

// ----- TQdbStoragePage -----

TQdbStoragePage::TQdbStoragePage(TQdbTileArena& arena, size_t size, bool cleared)
    : FMemory(arena, size), FMemorySize(size) {
  if (cleared) std::memset(FMemory.Data(), 0, FMemorySize);
}

TQdbStoragePage::~TQdbStoragePage() { TQdbTileList::Remove(*this); }

void TQdbStoragePage::Reset(size_t size, bool clear) {
  if (size != FMemorySize) {
    FMemory.Resize(size);
    FMemorySize = size;
  }
  if (clear) std::memset(FMemory.Data(), 0, FMemorySize);
  FMarkedParts = ~uint64_t(0);
}

void TQdbStoragePage::Grow(size_t size) {
  if (size <= FMemorySize) return;
  FMemory.Resize(size);
  std::memset(FMemory.Data() + FMemorySize, 0, size - FMemorySize);
  FMemorySize = size;
  // The parts are larger now: marks made in the smaller ones cover the whole.
  if (FMarkedParts != 0) FMarkedParts = ~uint64_t(0);
}

std::span<uint8_t> TQdbStoragePage::Change(size_t offset, size_t count) {
  TvnMemory::CheckRange(FMemorySize, offset, count);
  if (count != 0) {
    const int shift = PartShift();
    const size_t first = offset >> shift, last = (offset + count - 1) >> shift;
    FMarkedParts |= (~uint64_t(0) >> (63 - last)) & (~uint64_t(0) << first);
  }
  return {FMemory.Data() + offset, count};
}

// ----- TQdbTileList -----

void TQdbTileList::Append(TQdbStoragePage& tile) {
  tile.FList = this;
  tile.FOlder = FNewest;
  tile.FNewer = nullptr;
  (FNewest ? FNewest->FNewer : FOldest) = &tile;
  FNewest = &tile;
  ++FCount;
  FBytes += int64_t(tile.FMemorySize);
}

void TQdbTileList::Remove(TQdbStoragePage& tile) {
  TQdbTileList* list = tile.FList;
  if (!list) return;
  (tile.FOlder ? tile.FOlder->FNewer : list->FOldest) = tile.FNewer;
  (tile.FNewer ? tile.FNewer->FOlder : list->FNewest) = tile.FOlder;
  --list->FCount;
  list->FBytes -= int64_t(tile.FMemorySize);
  tile.FList = nullptr;
  tile.FOlder = tile.FNewer = nullptr;
}

// ----- TQdbStorage -----

TQdbStorage::TQdbStorage(std::u16string name, TvnFileSystem& fileSystem, int32_t fileHdl,
                         std::unique_ptr<TQdbEncryption> encryption)
    : FName(std::move(name)),
      FFileSystem(fileSystem),
      FFileHdl(fileHdl),
      FEncryption(std::move(encryption)),
      FTileSize(fileSystem.PageSize()) {
  if (FTileSize <= 0)
    throw EQdbPageManager(Format(u"Storage \"%s\": the file system's page size %d is invalid",
                                 {FName, FTileSize}));
  // The table of cached tiles starts at its smallest and grows with the tiles cached: sized
  // from the file, it would be cleared at every open for the many tiles of a large file that
  // an open, a look-up or a short range never reads. The handle is new: the size its open
  // found is the file's.
  SetTileCountFromSize(FFileSystem.GetFileSizeAtOpen(FFileHdl));
}

TQdbStorage::~TQdbStorage() {
  try {
    if (TvnFileSystem::IsValidHandle(FFileHdl)) FFileSystem.CloseFile(FFileHdl);
  } catch (...) {
    // A close that fails here (a compound file that cannot commit) has nobody to tell; the
    // storage's explicit close reports it.
  }
}

int32_t TQdbStorage::TilesPerPageFor(int32_t pageSize) const {
  if (FTileSize >= pageSize) return 1;
  return pageSize / FTileSize;
}

void TQdbStorage::CheckPageSize(int32_t pageSize) const {
  if (pageSize > 0 && (pageSize <= FTileSize ? FTileSize % pageSize : pageSize % FTileSize) == 0)
    return;
  throw EQdbPageManager(Format(u"Page size %d does not fit the tile size %d of storage \"%s\"",
                               {pageSize, FTileSize, FName}));
}

std::vector<TQdbStoragePage*> TQdbStorage::ModifiedTiles() const {
  return {FModified.rbegin(), FModified.rend()};
}

void TQdbStorage::ModifiedTilesInFileOrder(std::vector<TQdbStoragePage*>& tiles) const {
  tiles.clear();
  for (TQdbStoragePage* tile : FModified)
    if (tile->FClientHdl > 0) tiles.push_back(tile);
  // Every write-back writes, compares and keeps whole tiles (ModifyTile loads them whole).
  QDB_ASSERT(std::all_of(tiles.begin(), tiles.end(), [](const TQdbStoragePage* tile) { return tile->IsWhole(); }));
  const auto before = [](const TQdbStoragePage* a, const TQdbStoragePage* b) { return a->FTileNo < b->FTileNo; };
  // A small commit's few tiles are put in place one by one: the library's stable sort takes
  // a buffer from the heap at every write-back.
  if (tiles.size() > kInsertedTiles) {
    std::stable_sort(tiles.begin(), tiles.end(), before);
  } else {
    for (auto tile = tiles.begin(); tile != tiles.end(); ++tile)
      std::rotate(std::upper_bound(tiles.begin(), tile, *tile, before), tile, tile + 1);
  }
}

bool TQdbStorage::StoresPlainBytes() const { return !FEncryption || FEncryption->KeepsBytes(); }

TQdbStoragePage* TQdbStorage::FindTile(int32_t tileNo) const {
  return FCachedPages.Find(tileNo, [](const TQdbStoragePage& tile) { return !tile.IsStale(); });
}

void TQdbStorage::UpdateTileCount() { SetTileCountFromSize(FFileSystem.GetFileSize(FFileHdl)); }

void TQdbStorage::SetTileCountFromSize(int64_t size) {
  FTileCount = CheckedInt32((size + FTileSize - 1) / FTileSize, u"Tile count", FName);
  FMayExceedTiles = false;
}

int64_t TQdbStorage::WriteBackSize() {
  const int64_t tilesEnd = int64_t(FTileCount) * FTileSize;
  if (FReadOnly) return 0;
  return FMayExceedTiles ? FFileSystem.GetFileSize(FFileHdl) : tilesEnd;
}

bool TQdbStorage::NeedsWriteBack() {
  return !FModified.empty() || WriteBackSize() > int64_t(FTileCount) * FTileSize;
}

void TQdbStorage::AddToHash(TQdbTilePtr tile) {
  FHighestTileNo = std::max(FHighestTileNo, tile->FTileNo);
  if (tile->FTileNo > FListedAbove) FListedAbove = tile->FTileNo;
  FCachedPages.Add(std::move(tile));
}

TQdbTilePtr TQdbStorage::UnlinkFromHash(TQdbStoragePage& tile) {
  TQdbTilePtr owned = FCachedPages.Unlink(tile);
  if (owned) TQdbTileList::Remove(*owned);
  return owned;
}

void TQdbStorage::ForEachCachedPage(TQdbPageManager& manager,
                                    const std::function<bool(TQdbStoragePage&)>& callback) {
  // Listed first: releasing a tile moves others within the table. A tile the callback made
  // stale moves to the stale list, where the release walk finds it once no site holds it.
  for (TQdbStoragePage* tile : FCachedPages.Tiles()) {
    if (callback(*tile))
      manager.ReleaseTile(UnlinkFromHash(*tile));
    else if (tile->IsStale())
      manager.ListTile(*tile);
  }
  std::erase_if(FModified, [](const TQdbStoragePage* tile) { return tile->FClientHdl <= 0; });
}

// ----- TQdbPageManager -----

struct TQdbPageManager::TQdbFileSystemEntry {
  std::u16string FName;
  std::unique_ptr<TvnFileSystem> FFileSystem;
  std::unique_ptr<TQdbJournal> FJournal;  // after the file system: closed before it
  // The folder whose files are open for reading only (see SetReadOnly), expanded, with its
  // closing "/" (empty: every file); none while the file system may be written.
  std::optional<std::u16string> FReadOnlyFolder;
  int32_t FReferenceCounter = 0;
};

// The targets of a journal of one file system: its open storages are written through their
// own handles (a file the cache holds open with a share mode may not open again), the other
// files (a redo log removed, the files of a replayed journal that are not open) by name.
// A checkpoint's targets may be given the caller's hold on the page manager's lock: their
// Sync, the checkpoint's last use of them, lets go of it before the files are synced, so that
// every session reads on meanwhile (on a real disk the syncs of a folder's files take long).
// The journal stays locked: no write-back comes between the sync and the journal's emptying.
class TQdbStorageTargets : public IQdbJournalTargets {
public:
  using TLock = std::unique_lock<TvnCriticalSection>;

  TQdbStorageTargets(TQdbPageManager& pageManager, TvnFileSystem& fileSystem, TLock* unlockToSync = nullptr)
      : FPageManager(pageManager), FFileSystem(fileSystem), FFiles(fileSystem), FUnlockToSync(unlockToSync) {}

  void Write(std::u16string_view target, int64_t offset, std::span<const uint8_t> bytes) override {
    TQdbStorage* storage = Find(target);
    if (!storage) return FFiles.Write(target, offset, bytes);
    storage->FMayExceedTiles = true;
    if (FFileSystem.FileWrite(storage->FFileHdl, offset, bytes.data(), int32_t(bytes.size())) != int32_t(bytes.size()))
      Raise(u"write", target);
  }
  void Resize(std::u16string_view target, int64_t size) override {
    TQdbStorage* storage = Find(target);
    if (!storage) return FFiles.Resize(target, size);
    storage->FMayExceedTiles = true;
    if (FFileSystem.GetFileSize(storage->FFileHdl) > size) FFileSystem.SetFileSize(storage->FFileHdl, size);
    const uint8_t zero = 0;
    if (FFileSystem.GetFileSize(storage->FFileHdl) < size && FFileSystem.FileWrite(storage->FFileHdl, size - 1, &zero, 1) != 1)
      Raise(u"write", target);
  }
  void Remove(std::u16string_view target) override { FFiles.Remove(target); }
  void Include(std::u16string_view target) override {
    if (!Find(target)) FFiles.Include(target);
  }
  void IncludeRemoved(std::u16string_view target) override { FFiles.IncludeRemoved(target); }
  void WriteDeferred() override {
    for (const TQdbPageManager::TQdbStorageSlot& slot : FPageManager.FStorages)
      if (slot.FStorage && &slot.FStorage->FFileSystem == &FFileSystem && !slot.FStorage->FDeferredTiles.empty()) {
        Touch(*slot.FStorage);
        FPageManager.WriteDeferredTiles(*slot.FStorage);
      }
  }
  void Sync() override {
    if (FUnlockToSync == nullptr || !FUnlockToSync->owns_lock()) {
      for (TQdbStorage* storage : FTouched)
        if (!FFileSystem.FlushFile(storage->FFileHdl)) Raise(u"sync", storage->FName);
      FFiles.Sync();
      return;
    }
    // Each storage is synced through a handle of its own, which stays valid should the
    // storage close meanwhile; one its file system does not open twice is synced now.
    for (TQdbStorage* storage : FTouched)
      if (!FFiles.Hold(storage->FName) && !FFileSystem.FlushFile(storage->FFileHdl)) Raise(u"sync", storage->FName);
    FTouched.clear();
    FUnlockToSync->unlock();
    // Without the page manager's lock the file system may be released as soon as the journal
    // is: the handles go before the checkpoint ends.
    const struct TClose {
      TQdbJournalFileTargets& Files;
      ~TClose() { Files.CloseAll(); }
    } close{FFiles};
    FFiles.Sync();
  }
  // A storage written directly by the write-back: synced with the targets.
  void Touch(TQdbStorage& storage) {
    if (std::find(FTouched.begin(), FTouched.end(), &storage) == FTouched.end()) FTouched.push_back(&storage);
  }

private:
  TQdbStorage* Find(std::u16string_view target) {
    const TQdbStorageHdl storageHdl = FPageManager.FindStorage(FFileSystem, std::u16string(target));
    if (storageHdl == 0) return nullptr;
    TQdbStorage& storage = FPageManager.Storage(storageHdl);
    Touch(storage);
    return &storage;
  }
  [[noreturn]] void Raise(const char16_t* what, std::u16string_view target) {
    throw EQdbJournal(Format(u"Cannot %s \"%s\": %s", {std::u16string(what), std::u16string(target),
                                                        TvnFileSystem::GetErrorMessage(FFileSystem.LastError())}));
  }

  TQdbPageManager& FPageManager;
  TvnFileSystem& FFileSystem;
  TQdbJournalFileTargets FFiles;
  std::vector<TQdbStorage*> FTouched;
  TLock* FUnlockToSync;
};

TQdbPageManager::TQdbPageManager() = default;

TQdbPageManager::~TQdbPageManager() {
  FTileCaches.clear();
  FStorages.clear();
  for (auto& entry : FFileSystems) {
    try {
      if (entry->FJournal) {
        TQdbStorageTargets targets(*this, *entry->FFileSystem);
        entry->FJournal->Checkpoint(targets);
      }
      entry->FJournal.reset();
      entry->FFileSystem->Close();
    } catch (...) {
      // The process is ending: a file system that cannot close has nobody left to tell; its
      // journal's write-backs are replayed at the next opening.
    }
  }
}

TQdbPageManager& GetPageManager() {
  static TQdbPageManager manager;
  return manager;
}

void TQdbPageManager::Log(int16_t severity, std::u16string_view msg) {
  if (!FLog) return;
  try {
    FLog->Log(severity, kSubSystem, u"%s", {FormatArg(msg)});
  } catch (const Exception&) {
    // A log that cannot be written must not fail the page operation it describes.
  }
}

void TQdbPageManager::RaiseError(const std::u16string& context, const std::u16string& reason) {
  Log(3, context);
  throw EQdbPageManager(context + u": " + reason);
}

bool TQdbPageManager::AddFileSystem(std::u16string_view name,
                                    std::unique_ptr<TvnFileSystem> fileSystem) {
  Guard guard(FCriticalSection);
  if (GetFileSystem(name)) return false;
  auto entry = std::make_unique<TQdbFileSystemEntry>();
  entry->FName = name;
  entry->FFileSystem = std::move(fileSystem);
  FFileSystems.push_back(std::move(entry));
  return true;
}

TvnFileSystem* TQdbPageManager::GetFileSystem(std::u16string_view name) {
  Guard guard(FCriticalSection);
  for (auto& entry : FFileSystems) {
    if (CompareNamesBuiltIn(entry->FName, name) != 0) continue;
    ++entry->FReferenceCounter;
    return entry->FFileSystem.get();
  }
  return nullptr;
}

void TQdbPageManager::ReleaseFileSystem(TvnFileSystem* fileSystem) {
  Guard guard(FCriticalSection);
  auto it = std::find_if(FFileSystems.begin(), FFileSystems.end(), [&](const auto& entry) {
    return fileSystem && entry->FFileSystem.get() == fileSystem;
  });
  if (it == FFileSystems.end())
    RaiseError(u"Releasing file system",
               Format(u"File system \"%s\" not fond",
                      {fileSystem ? fileSystem->BaseDirectory() : std::u16string()}));
  if (--(*it)->FReferenceCounter >= 1) return;
  // The file system leaves the list whatever its close answers: a failed close (changes that
  // could not be written) is reported to the caller, and no half-closed file system stays.
  // Its journal's kept write-backs are synced first, so that the journal is left empty.
  std::unique_ptr<TQdbJournal> journal = std::move((*it)->FJournal);
  std::unique_ptr<TvnFileSystem> closing = std::move((*it)->FFileSystem);
  FFileSystems.erase(it);
  std::exception_ptr failure;
  if (journal) {
    try {
      TQdbStorageTargets targets(*this, *closing);
      journal->Checkpoint(targets);
    } catch (...) {
      failure = std::current_exception();
    }
    journal.reset();
  }
  closing->Close();
  if (failure) std::rethrow_exception(failure);
}

void TQdbPageManager::WriteDeferred(TvnFileSystem& fileSystem) {
  Guard guard(FCriticalSection);
  for (const TQdbStorageSlot& slot : FStorages)
    if (slot.FStorage && &slot.FStorage->FFileSystem == &fileSystem) WriteDeferredTiles(*slot.FStorage);
}

void TQdbPageManager::CheckpointJournals(uint32_t idleMs) {
  // A checkpoint syncs its files without this lock (see TQdbStorageTargets), and a file system
  // may go meanwhile: the list is looked at anew for each journal.
  std::vector<const TQdbJournal*> tried;
  for (;;) {
    // A round for idle journals passes by a cache some thread holds: it is not idle, and a
    // write-back looks for a waiting process itself. Waiting here would only have each
    // leave of that thread wake this one, to find the cache taken again.
    TQdbStorageTargets::TLock lock(FCriticalSection, std::defer_lock);
    if (idleMs == 0)
      lock.lock();
    else if (!lock.try_lock())
      return;
    TQdbFileSystemEntry* next = nullptr;
    for (auto& entry : FFileSystems)
      if (entry->FJournal && entry->FJournal->Held() &&
          std::find(tried.begin(), tried.end(), entry->FJournal.get()) == tried.end()) {
        next = entry.get();
        break;
      }
    if (next == nullptr) return;
    tried.push_back(next->FJournal.get());
    const std::u16string journalName = next->FJournal->FileName();
    try {
      TQdbStorageTargets targets(*this, *next->FFileSystem, &lock);
      next->FJournal->Checkpoint(targets, idleMs);
    } catch (const Exception& e) {
      // The write-backs stay in the journal, whole; the next checkpoint tries again.
      Log(3, u"Checkpoint of the journal " + journalName + u" failed: " + e.Message());
    }
  }
}

// ----- journals -----

TQdbPageManager::TQdbFileSystemEntry* TQdbPageManager::EntryOf(TvnFileSystem& fileSystem) const {
  for (const auto& entry : FFileSystems)
    if (entry->FFileSystem.get() == &fileSystem) return entry.get();
  return nullptr;
}

void TQdbPageManager::AttachJournal(TvnFileSystem& fileSystem, const std::u16string& fileName) {
  Guard guard(FCriticalSection);
  TQdbFileSystemEntry* entry = EntryOf(fileSystem);
  if (!entry) RaiseError(u"Attaching a journal", u"The file system is not registered");
  if (!entry->FJournal) {
    entry->FJournal = std::make_unique<TQdbJournal>(fileSystem, fileName);
    // A commit syncs the journal alone; the files are synced at the journal's checkpoints.
    entry->FJournal->SetDeferredCheckpoints(true);
  }
}

void TQdbPageManager::SetReadOnly(TvnFileSystem& fileSystem, std::u16string_view folder) {
  Guard guard(FCriticalSection);
  TQdbFileSystemEntry* entry = EntryOf(fileSystem);
  if (!entry) RaiseError(u"Opening for reading only", u"The file system is not registered");
  std::u16string expanded = folder.empty() ? std::u16string() : fileSystem.ExpandFileName(std::u16string(folder));
  if (!expanded.empty() && expanded.back() != u'/') expanded += u'/';
  entry->FReadOnlyFolder = std::move(expanded);
}

TQdbJournal* TQdbPageManager::Journal(TvnFileSystem& fileSystem) const {
  Guard guard(const_cast<TvnCriticalSection&>(FCriticalSection));
  const TQdbFileSystemEntry* entry = EntryOf(fileSystem);
  return entry ? entry->FJournal.get() : nullptr;
}

bool TQdbPageManager::IsDurable(TvnFileSystem& fileSystem) const {
  const TQdbJournal* journal = Journal(fileSystem);
  return !journal || journal->Durable();
}

bool TQdbPageManager::RecoverJournal(TvnFileSystem& fileSystem) {
  TQdbJournal* journal = Journal(fileSystem);
  if (!journal || !journal->HasContent()) return false;
  Guard guard(FCriticalSection);
  TQdbStorageTargets targets(*this, fileSystem);
  bool replayed = false;
  try {
    replayed = journal->Recover(targets);
  } catch (const Exception& e) {
    RaiseError(u"Replaying the journal " + journal->FileName(), e.Message());
  }
  if (replayed) {
    Log(2, u"Journal " + journal->FileName() + u" replayed");
    DropCleanTiles(fileSystem);
  }
  return replayed;
}

void TQdbPageManager::DropCleanTiles(TvnFileSystem& fileSystem) {
  for (const TQdbStorageSlot& slot : FStorages) {
    if (!slot.FStorage || &slot.FStorage->FFileSystem != &fileSystem) continue;
    TQdbStorage& storage = *slot.FStorage;
    // The replay put the bytes the tiles deferred into the file.
    for (TQdbStoragePage* tile : storage.FDeferredTiles) tile->FDeferred = false;
    storage.FDeferredTiles.clear();
    storage.ForEachCachedPage(*this, [this](TQdbStoragePage& tile) {
      // A modified tile stays, but the file under its kept written bytes may have changed.
      if (tile.FClientHdl > 0) DropWritten(tile);
      if (tile.FClientHdl != 0) return false;
      if (tile.FLocks <= 0) return true;
      tile.FClientHdl = -1;
      return false;
    });
    if (storage.FModified.empty()) storage.UpdateTileCount();
  }
}

void TQdbPageManager::RegisterClient(TQdbClientHdl, int32_t cacheSizeKB) {
  Guard guard(FCriticalSection);
  FCacheLimit += int64_t(cacheSizeKB) * 1024;
  FReleased.SetCapacity(ReleasedMemory());
}

bool TQdbPageManager::ChangesFillCache() {
  Guard guard(FCriticalSection);
  if (FCacheSize < FCacheLimit) return false;
  // Clean tiles make room by themselves (the release walk brings the cache down to the
  // limit less a sixteenth): the cache is full only when the modified tiles alone hold that
  // much. The chains may still name tiles made clean since; only the modified ones count.
  int64_t modified = 0;
  for (const TQdbStorageSlot& slot : FStorages)
    if (slot.FStorage)
      for (const TQdbStoragePage* tile : slot.FStorage->FModified)
        if (tile->FClientHdl > 0) modified += int64_t(tile->FMemorySize);
  return modified >= FCacheLimit - FCacheLimit / 16;
}

void TQdbPageManager::UnregisterClient(TQdbClientHdl, int32_t cacheSizeKB) {
  Guard guard(FCriticalSection);
  FCacheLimit = std::max<int64_t>(0, FCacheLimit - int64_t(cacheSizeKB) * 1024);
  FReleased.SetCapacity(ReleasedMemory());
  CheckCacheLimit();
}

// ----- storages -----

TQdbStorage& TQdbPageManager::Storage(TQdbStorageHdl storageHdl) const {
  TQdbStorage* storage = FindOpen(storageHdl);
  if (!storage) throw EQdbPageManager(Format(u"Storage handle %d does not name an open storage", {storageHdl}));
  return *storage;
}

TQdbStorageHdl TQdbPageManager::FindStorage(TvnFileSystem& fileSystem,
                                            const std::u16string& fileName) const {
  for (size_t i = 0; i < FStorages.size(); ++i) {
    const TQdbStorage* storage = FStorages[i].FStorage.get();
    if (storage && &storage->FFileSystem == &fileSystem &&
        CompareNamesBuiltIn(storage->FName, fileName) == 0)
      return TQdbStorageHdl(FStorages[i].FGeneration) << 16 | TQdbStorageHdl(i + 1);
  }
  return 0;
}

std::unique_ptr<TQdbStorage> TQdbPageManager::NewStorage(TvnFileSystem& fileSystem,
                                                         const std::u16string& fileName,
                                                         int32_t fileHdl, TvnCryptor* cryptor) {
  try {
    std::unique_ptr<TQdbEncryption> encryption;
    if (cryptor) {
      // A cryptor whose key gives no encryption object must not leave the pages in plain text.
      encryption = cryptor->CreateEncryption();
      if (!encryption) throw EQdbPMStorageAccessDenied(u"Wrong encryption");
    }
    return std::make_unique<TQdbStorage>(fileName, fileSystem, fileHdl, std::move(encryption));
  } catch (...) {
    fileSystem.CloseFile(fileHdl);
    throw;
  }
}

TQdbStorageHdl TQdbPageManager::OpenStorage(TvnFileSystem& fileSystem,
                                            const std::u16string& fileName, TvnCryptor* cryptor,
                                            bool exclusive, bool readOnly) {
  Guard guard(FCriticalSection);
  TQdbStorageHdl storageHdl = FindStorage(fileSystem, fileName);
  if (storageHdl == 0) {
    const int32_t fileHdl = fileSystem.OpenFile(fileName, CalcStorageFileMode(exclusive, readOnly));
    if (!TvnFileSystem::IsValidHandle(fileHdl)) {
      // Whether the file is there is asked only when the open fails: an open that succeeds
      // needs no look of its own.
      const uint32_t error = fileSystem.LastError();
      if (!fileSystem.FileExists(fileName))
        throw EQdbPMStorageNotFound(Format(u"Storage \"%s\" not found", {fileName}));
      throw EQdbPMStorageAccessDenied(
          Format(u"Cannot open storage \"%s\": %s", {fileName, TvnFileSystem::GetErrorMessage(error)}));
    }
    std::unique_ptr<TQdbStorage> storage = NewStorage(fileSystem, fileName, fileHdl, cryptor);
    storage->FReadOnly = readOnly;
    storage->FExclusive = exclusive;
    storageHdl = AddStorage(std::move(storage));
    Log(1, Format(u"Storage \"%s\" opened.", {fileName}));
  } else {
    const TQdbStorage& storage = Storage(storageHdl);
    if (exclusive || storage.FExclusive)
      throw EQdbPMStorageAccessDenied(Format(
          u"Cannot open storage \"%s\": May not be opened twice if one is exclusive", {fileName}));
    if ((cryptor != nullptr) != (storage.FEncryption != nullptr) ||
        (cryptor && !cryptor->IsCorrectEncryption(storage.FEncryption.get())))
      throw EQdbPMStorageAccessDenied(u"Wrong encryption");
  }
  ++Storage(storageHdl).FRefCounter;
  return storageHdl;
}

TQdbStorageHdl TQdbPageManager::CreateStorage(TvnFileSystem& fileSystem,
                                              const std::u16string& fileName, TvnCryptor* cryptor) {
  Guard guard(FCriticalSection);
  const int32_t fileHdl = fileSystem.CreateFile(fileName);
  if (!TvnFileSystem::IsValidHandle(fileHdl))
    throw EQdbPageManager(u"Cannot create storage " + fileName + u": " + u"Error " +
                          Format(u"%d", {fileSystem.LastError()}));
  const TQdbStorageHdl storageHdl = AddStorage(NewStorage(fileSystem, fileName, fileHdl, cryptor));
  Storage(storageHdl).FRefCounter = 1;
  return storageHdl;
}

TQdbStorageHdl TQdbPageManager::AddStorage(std::unique_ptr<TQdbStorage> storage) {
  size_t slot = FStorages.size();
  while (slot > 0 && FStorages[slot - 1].FStorage) --slot;
  if (slot == 0) {
    // The handle keeps 16 bits for the slot; the storage dropped here closes its file.
    if (FStorages.size() >= 0xFFFF)
      throw EQdbPageManager(Format(u"Too many open storages (%d)", {int(FStorages.size())}));
    FStorages.emplace_back();
    slot = FStorages.size();
    Log(2, Format(u"There are %d open storages", {int(FStorages.size())}));
  }
  TQdbStorageSlot& free = FStorages[slot - 1];
  free.FStorage = std::move(storage);
  return TQdbStorageHdl(free.FGeneration) << 16 | TQdbStorageHdl(slot);
}

void TQdbPageManager::CloseStorage(TQdbClientHdl, TQdbStorageHdl storageHdl) {
  Guard guard(FCriticalSection);
  TQdbStorage& storage = Storage(storageHdl);
  if (storage.FRefCounter == 1)
    if (TQdbWriteBackScope* scope = TQdbWriteBackScope::Current(); scope && scope->Withdraw(storageHdl)) {
      // Flushed within a scope that outlives the storage: its write-back cannot wait.
      const TQdbStorageHdl one[] = {storageHdl};
      WriteBack(one, {});
    }
  // The tiles go with the storage: the bytes they deferred go to the file first. When that
  // fails (a full disk) the storage closes all the same, and the journal, which holds the
  // bytes, is given up to its replay, as a dead process's: whoever next reads the database
  // (takes a table level) or writes it back, this process or another, replays it first. The
  // failure reached the closing table already, when it gave back its level.
  if (storage.FRefCounter == 1) {
    try {
      WriteDeferredTiles(storage);
    } catch (const Exception& e) {
      for (TQdbStoragePage* tile : storage.FDeferredTiles) tile->FDeferred = false;
      storage.FDeferredTiles.clear();
      if (TQdbJournal* journal = Journal(storage.FFileSystem)) journal->GiveUpToReplay();
      Log(3, u"Closing " + storage.FName + u": its bytes are left to the journal's replay: " + e.Message());
    }
  }
  if (--storage.FRefCounter > 0) return;
  storage.ForEachCachedPage(*this, [](TQdbStoragePage&) { return true; });
  storage.FModified.clear();
  storage.FCachedPages.Clear();
  storage.FFileSystem.CloseFile(storage.FFileHdl);
  storage.FFileHdl = -1;
  TQdbStorageSlot& slot = FStorages[SlotOf(storageHdl)];
  slot.FStorage.reset();
  // 15 bits of generation keep the handle positive.
  slot.FGeneration = uint16_t((slot.FGeneration + 1) & 0x7FFF);
}

void TQdbPageManager::UpdateStorageDir(TQdbStorageHdl storageHdl) {
  Guard guard(FCriticalSection);
  TQdbStorage& storage = Storage(storageHdl);
  storage.FFileSystem.CloseFile(storage.FFileHdl);
  storage.FFileHdl = storage.FFileSystem.OpenFile(storage.FName, 0x42);
  storage.FMayExceedTiles = true;
  if (!TvnFileSystem::IsValidHandle(storage.FFileHdl))
    throw EQdbPMStorageAccessDenied(
        Format(u"Cannot open storage \"%s\": %s",
               {storage.FName, TvnFileSystem::GetErrorMessage(storage.FFileSystem.LastError())}));
}

// ----- tiles -----

std::vector<TQdbTilePtr>& TQdbPageManager::GetTileCache(size_t size) {
  const size_t index = size / kSizeClass;
  if (FTileCaches.size() <= index) FTileCaches.resize(index + 1);
  return FTileCaches[index];
}

size_t TQdbPageManager::FreeTileCount(size_t sizeClass) const {
  return sizeClass < FTileCaches.size() ? FTileCaches[sizeClass].size() : 0;
}

TQdbTilePtr TQdbPageManager::AllocTile(size_t size, bool clear) {
  std::vector<TQdbTilePtr>& cache = GetTileCache(size);
  TQdbTilePtr tile;
  if (cache.empty()) {
    tile = std::make_unique<TQdbStoragePage>(FTileArena, size, clear);
    FCacheSize += int64_t(size);
  } else {
    // A free tile keeps the bytes of whatever file it held last: clear it (unless the caller
    // overwrites it whole), and give it exactly the asked size (a size class holds tiles of
    // several sizes below 8192).
    tile = std::move(cache.back());
    cache.pop_back();
    FCacheSize += int64_t(size) - int64_t(tile->FMemorySize);
    tile->Reset(size, clear);
  }
  tile->FClientHdl = 0;
  tile->FReused = false;
  tile->FAhead = false;
  tile->FRandomLoad = false;
  tile->FSeldomTaken = false;
  tile->FMissingParts.store(0, std::memory_order_relaxed);
  ++FLoadClock;
  return tile;
}

void TQdbPageManager::CacheTile(TQdbStorage& storage, TQdbTilePtr tile) {
  TQdbStoragePage& cached = *tile;
  storage.AddToHash(std::move(tile));
  ListTile(cached);
}

void TQdbPageManager::ReleaseTile(TQdbTilePtr tile) {
  // Every path that lets a tile go writes its deferred bytes first (the release walk passes it by).
  QDB_ASSERT(!tile->FDeferred);
  DropWritten(*tile);
  tile->FClientHdl = 0;
  tile->FStorageHdl = 0;
  tile->FTileNo = 0;
  tile->FLocks = 0;
  GetTileCache(tile->FMemorySize).push_back(std::move(tile));
}

void TQdbPageManager::CheckCacheLimit() {
  if (FCacheSize >= FCacheLimit) TrimTileCaches();
  // A cache held by modified tiles cannot shrink until they are written: after a walk that
  // left it over the limit, the next walk waits until it grew by a sixteenth of the limit
  // (or a flush made tiles clean), so that growing files do not walk the cache per tile.
  if (FCacheSize >= FCacheLimit && FCacheSize >= FNextReleaseWalk) {
    ReleaseIdleTiles();
    // The released tiles wait on the free lists for the loads that follow, as far as the limit
    // allows: freed, each would be allocated again at once, its memory touched anew (a cache
    // full of files read at random releases and loads a tile per read).
    FreeTilesOverLimit();
    FNextReleaseWalk = FCacheSize >= FCacheLimit ? FCacheSize + std::max<int64_t>(FCacheLimit / 16, 1) : 0;
  }
  if (FCacheSize >= FCacheLimit && FLog)
    Log(2, Format(u"Cache size is over limit (%d) but cannot be reduced", {(long long)FCacheLimit}));
}

std::vector<TQdbTilePtr>* TQdbPageManager::LargestTileCache() {
  std::vector<TQdbTilePtr>* largest = nullptr;
  for (std::vector<TQdbTilePtr>& cache : FTileCaches)
    if (!largest || cache.size() > largest->size()) largest = &cache;
  return largest && !largest->empty() ? largest : nullptr;
}

void TQdbPageManager::TrimTileCaches() {
  while (double(FCacheSize) >= 0.7 * double(FCacheLimit)) {
    std::vector<TQdbTilePtr>* largest = LargestTileCache();
    if (!largest) return;
    const size_t n = largest->size();
    for (size_t i = 0; i < n - n / 2; ++i) {
      FCacheSize -= int64_t(largest->back()->FMemorySize);
      largest->pop_back();
    }
  }
}

void TQdbPageManager::FreeTilesOverLimit() {
  while (FCacheSize >= FCacheLimit) {
    std::vector<TQdbTilePtr>* largest = LargestTileCache();
    if (!largest) return;
    FCacheSize -= int64_t(largest->back()->FMemorySize);
    largest->pop_back();
  }
}

void TQdbPageManager::ReleaseIdleTiles() {
  // Every cached tile is on its release class's list in the order of its last use, so the walk
  // reads the tiles it releases and the held or modified ones it passes, not the whole cache.
  std::vector<bool> touched(FStorages.size(), false);
  int64_t kept = FSeldomTakenTiles.Bytes() + FFreshTiles.Bytes() + FReusedTiles.Bytes() + FStaleTiles.Bytes();
  const auto release = [&](TQdbStoragePage& tile) {
    kept -= int64_t(tile.FMemorySize);
    touched[SlotOf(tile.FStorageHdl)] = true;
    // Remembered: tiles not read again since their load, and those read again that were
    // loaded at random (see ReleasedTooSoon).
    if (!tile.IsStale() && (!tile.FReused || tile.FRandomLoad))
      FReleased.Remember(tile.FStorageHdl, tile.FTileNo, tile.FReused);
    if (TQdbTilePtr owned = Storage(tile.FStorageHdl).UnlinkFromHash(tile)) ReleaseTile(std::move(owned));
  };
  // Idle: held by no page site, not modified (a stale tile never is) and no bytes deferred.
  const auto idle = [](const TQdbStoragePage& tile) {
    return tile.FClientHdl <= 0 && tile.FLocks <= 0 && !tile.FDeferred;
  };
  // "Lately" is within about two turnovers of the cache, counted in tiles loaded since: reads
  // of cached tiles push nothing out, so they do not age the others.
  const uint64_t window = 2 * uint64_t(ListedTiles() + FStaleTiles.Count());
  // Stale tiles that no site holds go: nothing will read them again.
  for (TQdbStoragePage* tile = FStaleTiles.Oldest(); tile;) {
    TQdbStoragePage& current = *tile;
    tile = tile->FNewer;
    if (idle(current)) release(current);
  }
  // Clean idle tiles go in batches, down to 15/16 of the limit, so that the walks stay rare.
  // Walks one list from `tile` on (towards the newer tiles, or the older ones with
  // `newestFirst`) while the cache is over that and `within` takes the tile; answers where it
  // stopped.
  const int64_t target = FCacheLimit - FCacheLimit / 16;
  const auto releaseFrom = [&](TQdbStoragePage* tile, bool newestFirst, const auto& within) {
    while (tile && kept > target && within(*tile)) {
      TQdbStoragePage& current = *tile;
      tile = newestFirst ? tile->FOlder : tile->FNewer;
      if (idle(current)) release(current);
    }
    return tile;
  };
  const auto any = [](const TQdbStoragePage&) { return true; };
  // First the tiles not read again of files whose tiles are seldom taken again (the records
  // look-ups reach one each), newest first, so that the pages every look-up descends
  // through stay.
  releaseFrom(FSeldomTakenTiles.Newest(), true, any);
  // Not read again since a load that was not lately either (an earlier phase's, which the
  // newest-first release below would keep for good), oldest first; read again but not
  // lately, oldest first; then not read again since loaded, newest first; then read again
  // lately, oldest first. The lists are in the order of their load-clock stamps, so on each
  // list the tiles not used lately come first. While released tiles come back as look-ups'
  // do (see ReleasedTooSoon), a tile not read again within a quarter of a turnover counts as
  // not read lately: look-ups into a file larger than the cache would else keep the tiles
  // they read once for two turnovers, in place of the ones they come back to.
  const uint64_t freshWindow = FReleaseScore > 0 ? window / 8 : window;
  releaseFrom(FFreshTiles.Oldest(), false,
              [&](const TQdbStoragePage& tile) { return FLoadClock - tile.FListedLoads > freshWindow; });
  TQdbStoragePage* lately = releaseFrom(FReusedTiles.Oldest(), false, [&](const TQdbStoragePage& tile) {
    return FLoadClock - tile.FListedLoads > window;
  });
  releaseFrom(FFreshTiles.Newest(), true, any);
  releaseFrom(lately, false, any);
  // Released tiles go to the free lists, which the cache size counts as well; a modified
  // chain may still name a tile written since, which must not outlive it there.
  for (size_t slot = 0; slot < FStorages.size(); ++slot)
    if (touched[slot])
      std::erase_if(FStorages[slot].FStorage->FModified, [](const TQdbStoragePage* tile) { return tile->FClientHdl <= 0; });
}

void TQdbPageManager::EncryptTile(TQdbStorage& storage, TQdbStoragePage& tile) {
  if (!storage.FEncryption) return;
  const size_t blockSize = size_t(storage.FTileSize);
  for (size_t pos = 0; pos + blockSize <= tile.FMemorySize; pos += blockSize)
    storage.FEncryption->EncryptBlock(tile.Bytes().subspan(pos, blockSize));
}

void TQdbPageManager::DecryptBlocks(TQdbStorage& storage, std::span<uint8_t> blocks, size_t count) {
  if (!storage.FEncryption) return;
  // Blocks that the file did not reach stay cleared; a partly read block is decrypted whole,
  // as it was encrypted whole.
  const size_t blockSize = size_t(storage.FTileSize);
  for (size_t pos = 0; pos < count && pos + blockSize <= blocks.size(); pos += blockSize)
    storage.FEncryption->DecryptBlock(blocks.subspan(pos, blockSize));
}

void TQdbPageManager::ReadBlocks(TQdbStorage& storage, int64_t position, std::span<uint8_t> blocks) {
  const int32_t read = storage.FFileSystem.FileRead(storage.FFileHdl, position, blocks.data(), int32_t(blocks.size()));
  if (read < 0) RaiseError(u"Loading tile", u"Cannot read tile from storage");
  const size_t done = std::min(size_t(read), blocks.size());
  std::memset(blocks.data() + done, 0, blocks.size() - done);
  DecryptBlocks(storage, blocks, done);
}

void TQdbPageManager::ReadRun(TQdbStorage& storage, int64_t position, std::span<const std::span<uint8_t>> pieces) {
  const int64_t read = storage.FFileSystem.FileReadScattered(storage.FFileHdl, position, pieces);
  if (read < 0) RaiseError(u"Loading tile", u"Cannot read tile from storage");
  size_t left = size_t(read);
  for (const std::span<uint8_t> piece : pieces) {
    const size_t done = std::min(left, piece.size());
    std::memset(piece.data() + done, 0, piece.size() - done);
    DecryptBlocks(storage, piece, done);
    left -= done;
  }
}

int32_t TQdbPageManager::WriteTile(TQdbStorage& storage, TQdbStoragePage& tile) {
  EncryptTile(storage, tile);
  int32_t written;
  try {
    written = storage.FFileSystem.FileWrite(storage.FFileHdl,
                                            int64_t(tile.FTileNo) * storage.FTileSize,
                                            tile.FMemory.Data(), int32_t(tile.FMemorySize));
  } catch (...) {
    DecryptBlocks(storage, tile.Bytes(), tile.FMemorySize);
    throw;
  }
  DecryptBlocks(storage, tile.Bytes(), tile.FMemorySize);
  return written;
}

bool TQdbPageManager::ReleasedTooSoon(TQdbStorageHdl storageHdl, int32_t tileNo) {
  const std::optional<bool> released = FReleased.Take(storageHdl, tileNo);
  if (!released) return false;
  // A fresh tile (not read again since its load) released and asked for again soon after
  // shows the newest-first release of fresh tiles throwing out what a loop of look-ups
  // smaller than the cache comes back to: it is loaded as read again, kept by its use
  // like the others read again. A tile loaded at random, read again and released, asked for
  // again soon, shows the tiles taken in so pushing out a loop the order kept a part of:
  // that counts eight times against the first kind, and while the balance is not positive
  // fresh tiles load as before. (Tiles made or scanned and read again are not remembered: a
  // filling's or a scan's, asked for by the look-ups of a new phase, would hold those off.)
  const int64_t bound = std::max<int64_t>(int64_t(ReleasedMemory() / 8), 1);
  if (*released) {
    FReleaseScore = std::max(FReleaseScore - 8, -bound);
    return false;
  }
  FReleaseScore = std::min(FReleaseScore + 1, bound);
  return FReleaseScore > 0;
}

int TQdbPageManager::PartialLoadShift(const TQdbStorage& storage, size_t size) {
  const size_t pageSize = size_t(std::max(storage.FPageSize, 0));
  if (!storage.StoresPlainBytes() || !storage.FModified.empty() || !std::has_single_bit(pageSize) || pageSize >= size ||
      size / pageSize > 32)
    return 0;
  return std::countr_zero(pageSize);
}

void TQdbPageManager::LoadMissingParts(TQdbStorage& storage, TQdbStoragePage& tile, TQdbTileBytes bytes) {
  // Under the lock, which every writer of the parts holds.
  uint32_t missing = tile.FMissingParts.load(std::memory_order_relaxed);
  if (missing == 0) return;
  uint32_t wanted = missing & tile.LoadParts(bytes);
  const int64_t base = int64_t(tile.FTileNo) * storage.FTileSize;
  while (wanted != 0) {
    const int first = std::countr_zero(wanted);
    const int count = std::countr_one(wanted >> first);
    const uint32_t parts = (count == 32 ? ~uint32_t(0) : (uint32_t(1) << count) - 1) << first;
    const size_t from = size_t(first) << tile.FLoadPartShift;
    const size_t size = std::min(size_t(count) << tile.FLoadPartShift, tile.FMemorySize - from);
    ReadBlocks(storage, base + int64_t(from), tile.Bytes().subspan(from, size));
    missing &= ~parts;
    wanted &= ~parts;
    // After the bytes: a site that finds the parts loaded without the lock finds their bytes.
    tile.FMissingParts.store(missing, std::memory_order_release);
  }
}

TQdbStoragePage* TQdbPageManager::LoadTile(TQdbStorage& storage, TQdbStorageHdl storageHdl,
                                           int32_t tileNo, int32_t tileCount, int32_t ahead, bool random,
                                           TQdbTileBytes bytes) {
  CheckCacheLimit();
  const size_t groupSize = size_t(tileCount) * size_t(storage.FTileSize);
  const bool seldomTaken = storage.FTakings.Seldom();
  // The run ends at the end of the file, where the cache would go over its limit, and before
  // the cached groups at its end (reading those gains nothing); cached groups within it are
  // read along and keep their tiles.
  const int64_t room = std::max<int64_t>(FCacheLimit - FCacheSize, 0) / int64_t(groupSize) +
                       int64_t(FreeTileCount(groupSize / kSizeClass));
  int32_t groups = 1;
  while (groups <= ahead && groups < room && int64_t(tileNo) + int64_t(groups + 1) * tileCount <= storage.FTileCount)
    ++groups;
  while (groups > 1 && storage.FindTile(tileNo + (groups - 1) * tileCount)) --groups;
  if (groups > 1) {
    // One read for the run, straight into the new tiles (a cached group's bytes go to a
    // buffer and are dropped): a failed one leaves no tile behind.
    std::vector<std::pair<int32_t, TQdbTilePtr>> loaded;
    std::vector<std::span<uint8_t>> pieces;
    FRunBuffer.resize(groupSize);
    try {
      for (int32_t g = 0; g < groups; ++g)
        if (g == 0 || !storage.FindTile(tileNo + g * tileCount)) {
          loaded.emplace_back(g, AllocTile(groupSize, false));
          pieces.push_back(loaded.back().second->Bytes());
        } else {
          pieces.push_back(FRunBuffer);
        }
      ReadRun(storage, int64_t(tileNo) * storage.FTileSize, pieces);
    } catch (...) {
      for (auto& [group, tile] : loaded) ReleaseTile(std::move(tile));
      throw;
    }
    TQdbStoragePage* result = loaded.front().second.get();
    for (auto& [group, tile] : loaded) {
      tile->FStorageHdl = storageHdl;
      tile->FTileNo = tileNo + group * tileCount;
      tile->FAhead = group > 0;
      tile->FSeldomTaken = seldomTaken;
      tile->FMarkedParts = 0;
      CacheTile(storage, std::move(tile));
    }
    return result;
  }
  // The read fills the tile: file bytes, zeros behind the end of the file. A look-up's tile
  // may load the page asked for alone: its other parts hold zeros until they are loaded.
  const int partShift = random ? PartialLoadShift(storage, groupSize) : 0;
  TQdbTilePtr tile = AllocTile(groupSize, partShift != 0);
  tile->FStorageHdl = storageHdl;
  tile->FTileNo = tileNo;
  tile->FReused = random && ReleasedTooSoon(storageHdl, tileNo);
  tile->FRandomLoad = random;
  tile->FSeldomTaken = seldomTaken;
  try {
    if (partShift != 0) {
      tile->FLoadPartShift = partShift;
      tile->FMissingParts.store(~uint32_t(0) >> (32 - (groupSize >> partShift)), std::memory_order_relaxed);
      LoadMissingParts(storage, *tile, bytes);
    } else {
      ReadBlocks(storage, int64_t(tileNo) * storage.FTileSize, tile->Bytes());
    }
  } catch (...) {
    ReleaseTile(std::move(tile));
    throw;
  }
  tile->FMarkedParts = 0;
  TQdbStoragePage* result = tile.get();
  CacheTile(storage, std::move(tile));
  return result;
}

TQdbStoragePage* TQdbPageManager::ReadStorageTile(TQdbClientHdl, TQdbStorageHdl storageHdl,
                                                  int32_t tileNo, int32_t tileCount) {
  Guard guard(FCriticalSection);
  return ReadTileLocked(storageHdl, tileNo, tileCount);
}

TQdbStoragePage* TQdbPageManager::ReadTileLocked(TQdbStorageHdl storageHdl, int32_t tileNo, int32_t tileCount) {
  return ReadTileLocked(Storage(storageHdl), storageHdl, tileNo, tileCount);
}

TQdbStoragePage* TQdbPageManager::ReadTileLocked(TQdbStorage& storage, TQdbStorageHdl storageHdl, int32_t tileNo,
                                                 int32_t tileCount, TQdbTileBytes bytes) {
  // A scan takes the tiles in order: when this one follows the last, the next one starts on its
  // way now (tiles asked for at random fetch nothing ahead), and a tile the scan has to load
  // brings the ones after it along in the same read, more of them the longer the scan goes on.
  // The tile before asked for again (a record across two tiles, read by two sites) neither
  // ends nor lengthens the scan.
  if (tileNo == storage.FNextReadTileNo) {
    storage.FCachedPages.Prefetch(tileNo + tileCount);
    storage.FScanLength = std::min(storage.FScanLength + 1, kReadAheadGroups + 1);
  } else if (int64_t(tileNo) + tileCount != storage.FNextReadTileNo) {
    storage.FScanLength = 0;
  }
  storage.FNextReadTileNo = tileNo + tileCount;
  TQdbStoragePage* tile = storage.FindTile(tileNo);
  storage.FTakings.Count(tile && !tile->FAhead);
  if (!tile)
    return LoadTile(storage, storageHdl, tileNo, tileCount, std::clamp(storage.FScanLength - 1, 0, kReadAheadGroups),
                    storage.FScanLength == 0, bytes);
  // A tile read ahead of a scan is taken for the first time now: that is no reuse.
  if (tile->FAhead)
    tile->FAhead = false;
  else
    tile->FReused = true;
  Touch(*tile);
  // A tile smaller than asked or than the page grows to whole tiles covering both; the added
  // part is read from the file, not left to chance.
  const size_t tileSize = size_t(storage.FTileSize);
  const size_t wanted =
      std::max(size_t(tileCount) * tileSize,
               (size_t(std::max(storage.FPageSize, 0)) + tileSize - 1) / tileSize * tileSize);
  if (tile->FMemorySize < wanted) {
    // The file holds the deferred bytes (the tile's, and those of the tiles it grows over)
    // before it is read, and the tile's kept bytes go with its shape.
    WriteDeferredTiles(storage);
    // Read first, so that a failed read leaves the tile as it was; the load parts go with the
    // old shape, so all of them are loaded first.
    LoadMissingParts(storage, *tile);
    const size_t old = tile->FMemorySize;
    std::vector<uint8_t> added(wanted - old);
    ReadBlocks(storage, (int64_t(tileNo) + int64_t(old / tileSize)) * storage.FTileSize, added);
    DropWritten(*tile);
    tile->Grow(wanted);
    TQdbTileList::Grown(*tile, wanted - old);
    std::memcpy(tile->FMemory.Data() + old, added.data(), added.size());
    FCacheSize += int64_t(wanted - old);
  }
  if (!tile->Holds(bytes)) LoadMissingParts(storage, *tile, bytes);
  return tile;
}

TQdbStoragePage* TQdbPageManager::GroupAhead(TQdbStorage& storage, TQdbStorageHdl storageHdl, int32_t tileNo,
                                             int32_t tileCount) {
  if (TQdbStoragePage* tile = storage.FindTile(tileNo))
    return tile->FMemorySize == size_t(tileCount) * size_t(storage.FTileSize) ? tile : nullptr;
  // Loaded at random for no byte: every part stays to be loaded.
  TQdbStoragePage* tile = LoadTile(storage, storageHdl, tileNo, tileCount, 0, true, {0, 0});
  tile->FAhead = true;
  return tile;
}

void TQdbPageManager::LoadBytes(TQdbStorageHdl storageHdl, int64_t position, size_t count) {
  Guard guard(FCriticalSection);
  TQdbStorage* found = FindOpen(storageHdl);
  if (!found || position < 0 || count == 0) return;
  TQdbStorage& storage = *found;
  const int32_t tileCount = storage.TilesPerPage();
  const int64_t groupSize = int64_t(tileCount) * storage.FTileSize;
  const TQdbSizeQuotient first = DivideBySize(position, groupSize);
  const int64_t last = DivideBySize(position + int64_t(count) - 1, groupSize).Quotient;
  if (last != first.Quotient + 1 || (last + 1) * tileCount > storage.FTileCount ||
      PartialLoadShift(storage, size_t(groupSize)) == 0)
    return;
  TQdbStoragePage* head = GroupAhead(storage, storageHdl, int32_t(first.Quotient * tileCount), tileCount);
  if (!head) return;
  // Held while the second group is made: a release for the cache's limit takes the newest of
  // the tiles loaded at random first.
  ++head->FLocks;
  TQdbStoragePage* tail;
  try {
    tail = GroupAhead(storage, storageHdl, int32_t(last * tileCount), tileCount);
  } catch (...) {
    --head->FLocks;
    throw;
  }
  --head->FLocks;
  if (!tail) return;
  // A whole group needs no read; of the others, the head's missing parts from the bytes on must
  // run to its end, the tail's up to their end start at its start: one stretch of the file.
  if (head->IsWhole() || tail->IsWhole()) return;
  const size_t headParts = head->FMemorySize >> head->FLoadPartShift;
  const uint32_t headMissing = head->FMissingParts.load(std::memory_order_relaxed) &
                               head->LoadParts({size_t(first.Remainder), SIZE_MAX});
  const uint32_t tailMissing = tail->FMissingParts.load(std::memory_order_relaxed) &
                               tail->LoadParts({0, size_t(position + int64_t(count) - last * groupSize)});
  if (headMissing == 0 || tailMissing == 0 || (tailMissing & (tailMissing + 1)) != 0 ||
      int(std::bit_width(headMissing)) != int(headParts) ||
      std::popcount(headMissing) != int(headParts) - std::countr_zero(headMissing))
    return;
  const size_t headFrom = size_t(std::countr_zero(headMissing)) << head->FLoadPartShift;
  const size_t tailTo = std::min(size_t(std::popcount(tailMissing)) << tail->FLoadPartShift, tail->FMemorySize);
  const std::span<uint8_t> pieces[] = {head->Bytes().subspan(headFrom), tail->Bytes().first(tailTo)};
  ReadRun(storage, first.Quotient * groupSize + int64_t(headFrom), pieces);
  // After the bytes: a site that finds the parts loaded without the lock finds their bytes.
  head->FMissingParts.store(head->FMissingParts.load(std::memory_order_relaxed) & ~headMissing,
                            std::memory_order_release);
  tail->FMissingParts.store(tail->FMissingParts.load(std::memory_order_relaxed) & ~tailMissing,
                            std::memory_order_release);
}

void TQdbPageManager::PrefetchBytes(TQdbStorageHdl storageHdl, std::span<const int64_t> positions) {
  if (positions.empty()) return;
  Guard guard(FCriticalSection);
  const TQdbStorage* found = FindOpen(storageHdl);
  if (!found) return;
  const TQdbStorage& storage = *found;
  const int32_t tilesPerPage = storage.TilesPerPage();
  // Each lookup waits for the slot and then the tile; the lookups do not wait for each other.
  for (const int64_t position : positions) {
    if (position < 0) continue;
    const int64_t first = DivideBySize(position, storage.FTileSize).Quotient / tilesPerPage * tilesPerPage;
    if (first > INT32_MAX) continue;
    const TQdbStoragePage* tile = storage.FindTile(int32_t(first));
    const int64_t offset = position - first * storage.FTileSize;
    if (tile != nullptr && offset < int64_t(tile->FMemorySize)) __builtin_prefetch(tile->FMemory.Data() + offset);
  }
}

TQdbStoragePage* TQdbPageManager::NewStorageTile(TQdbClientHdl, TQdbStorageHdl storageHdl,
                                                 int32_t tileNo, int32_t tileCount) {
  Guard guard(FCriticalSection);
  return NewTileLocked(storageHdl, tileNo, tileCount);
}

TQdbStoragePage* TQdbPageManager::NewTileLocked(TQdbStorageHdl storageHdl, int32_t tileNo, int32_t tileCount) {
  TQdbStorage& storage = Storage(storageHdl);
  CheckCacheLimit();
  // A tile of that number left over from before the end moved is out of date.
  DropTilesFrom(storage, tileNo);
  TQdbTilePtr tile = AllocTile(size_t(tileCount) * size_t(storage.FTileSize), true);
  tile->FStorageHdl = storageHdl;
  tile->FTileNo = tileNo;
  TQdbStoragePage* result = tile.get();
  CacheTile(storage, std::move(tile));
  if (tileNo >= storage.FTileCount) storage.FTileCount = tileNo + tileCount;
  return result;
}

void TQdbPageManager::DetachTile(TQdbStoragePage& tile, bool discard) {
  Guard guard(FCriticalSection);
  DetachTileLocked(tile, discard);
}

void TQdbPageManager::DetachTileLocked(TQdbStoragePage& tile, bool discard) {
  --tile.FLocks;
  Touch(tile);
  if (!discard || tile.FLocks > 0) return;
  TQdbStorage& storage = Storage(tile.FStorageHdl);
  if (tile.FDeferred) WriteDeferredTiles(storage);
  TQdbTilePtr owned = storage.UnlinkFromHash(tile);
  if (!owned) return;
  std::erase(storage.FModified, owned.get());
  ReleaseTile(std::move(owned));
}

void TQdbPageManager::ModifyTile(TQdbStoragePage& tile, TQdbClientHdl clientHdl) {
  Guard guard(FCriticalSection);
  if (tile.FClientHdl != 0) return;
  TQdbStorage& storage = Storage(tile.FStorageHdl);
  // A write-back writes, compares and keeps whole tiles.
  if (!tile.IsWhole()) LoadMissingParts(storage, tile);
  storage.FModified.push_back(&tile);
  tile.FClientHdl = clientHdl;
}

void TQdbPageManager::DropTilesFrom(TQdbStorage& storage, int32_t tileCount) {
  // A file that grows asks on every new tile: nothing to look at beyond the highest tile.
  if (tileCount > storage.FHighestTileNo) return;
  // The tiles that go or turn stale are read from the file again: it holds their bytes first.
  WriteDeferredTiles(storage);
  // A tile beyond the end goes, or stays out of date while a page site holds it or its
  // changes wait (those are never written: the file ends before it).
  // Whether a modified tile turned stale: only then has the modified chain (which holds
  // modified tiles only, a long transaction's thousands) one to lose.
  bool modifiedTurnedStale = false;
  const auto drop = [&modifiedTurnedStale](TQdbStoragePage& tile) {
    if (tile.FLocks <= 0 && tile.FClientHdl <= 0) return true;
    modifiedTurnedStale = modifiedTurnedStale || tile.FClientHdl > 0;
    tile.FClientHdl = -1;
    return false;
  };
  // The highest number a tile kept has: the bound comes down with the file, so that a file
  // shrinking or growing again near its end is not walked over on every tile.
  int32_t highest = tileCount - 1;
  std::vector<int32_t> kept;
  const int32_t walkTo = std::min(storage.FHighestTileNo, storage.FListedAbove);
  if (int64_t(walkTo) - tileCount < int64_t(storage.FCachedPages.Count())) {
    // A file cut by a few tiles (a table losing its last records one by one) has them looked
    // up by number rather than every cached tile walked over: the numbers up to the last cut's
    // end, and above it those of the tiles that cut kept, which a site may hold for long.
    std::vector<TQdbStoragePage*> numbered;
    const auto visit = [&](int32_t tileNo) {
      numbered.clear();
      storage.FCachedPages.Find(tileNo, [&numbered](TQdbStoragePage& tile) {
        numbered.push_back(&tile);
        return false;
      });
      for (TQdbStoragePage* tile : numbered) {
        if (drop(*tile)) {
          ReleaseTile(storage.UnlinkFromHash(*tile));
        } else {
          ListTile(*tile);
          highest = std::max(highest, tileNo);
          if (kept.empty() || kept.back() != tileNo) kept.push_back(tileNo);
        }
      }
    };
    for (int32_t tileNo = tileCount; tileNo <= walkTo; ++tileNo) visit(tileNo);
    for (const int32_t tileNo : storage.FKeptBeyondEnd)
      if (tileNo > walkTo && tileNo <= storage.FHighestTileNo) visit(tileNo);
    if (modifiedTurnedStale)
      std::erase_if(storage.FModified, [](const TQdbStoragePage* tile) { return tile->FClientHdl <= 0; });
  } else {
    storage.ForEachCachedPage(*this, [&](TQdbStoragePage& tile) {
      if (tile.FTileNo >= tileCount && drop(tile)) return true;
      highest = std::max(highest, tile.FTileNo);
      if (tile.FTileNo >= tileCount) kept.push_back(tile.FTileNo);
      return false;
    });
  }
  std::ranges::sort(kept);
  kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
  storage.FKeptBeyondEnd = std::move(kept);
  storage.FListedAbove = tileCount - 1;
  storage.FHighestTileNo = highest;
}

// ----- what client storages ask of a storage -----

void TQdbPageManager::FlushStorage(TQdbStorageHdl storageHdl) {
  if (TQdbWriteBackScope* scope = TQdbWriteBackScope::Current()) {
    Guard guard(FCriticalSection);
    Storage(storageHdl);
    scope->Enlist(storageHdl);
    return;
  }
  const TQdbStorageHdl one[] = {storageHdl};
  WriteBack(one, {});
}

void TQdbPageManager::WriteModifiedTiles(TQdbStorage& storage, const TJournaledWrite* journaled) {
  const int64_t size = int64_t(storage.FTileCount) * storage.FTileSize;
  // Until every write is done the file's end is not known (a failure leaves it so).
  storage.FMayExceedTiles = true;
  if (!storage.FReadOnly && (!journaled || journaled->FileSize > size))
    storage.FFileSystem.SetFileSize(storage.FFileHdl, size);
  // A written tile is clean at once: a failed write leaves its tiles and those not written
  // yet modified, on the chain.
  struct TChainCleanUp {
    TQdbStorage& Storage;
    ~TChainCleanUp() {
      std::erase_if(Storage.FModified, [](const TQdbStoragePage* tile) { return tile->FClientHdl == 0; });
    }
  } cleanUp{storage};
  // In the order of their places in the file, so that neighbours go in one write.
  std::vector<TQdbStoragePage*>& tiles = FTilesInOrder;
  storage.ModifiedTilesInFileOrder(tiles);
  const int64_t tileSize = storage.FTileSize;
  // After the journaling the file holds a tile's bytes outside the span the journaling found
  // changed (a file of plain bytes): only that span goes, and kept bytes follow it. A file
  // without encryption otherwise takes whole tiles as they are; an encrypted one each tile
  // encrypted on its own.
  const bool parts = journaled && storage.StoresPlainBytes();
  const bool asTheyAre = parts || !storage.FEncryption;
  const auto spanOf = [parts](const TQdbStoragePage& tile) {
    return parts ? std::pair{tile.FChangedBegin, tile.FChangedEnd} : std::pair{size_t(0), tile.FMemorySize};
  };
  // A file system with a cache of its own (a compound file) holds a tile's bytes outside its
  // marked parts (see FMarkedParts): the bytes a tile holds past the file's end are zeros, as
  // the file's new length set above gives them there. Each stretch of marked parts goes as a
  // write of its own, a copy into that cache, whose commit then compares only the bytes
  // written (a page's header and its newest record at the other end of the tile are not one
  // span of most of it).
  const bool byStretch = !journaled && storage.StoresPlainBytes() && storage.FFileSystem.GroupsWriteBacks();
  bool pastTiles = false;  // a tile group reached beyond the tile count
  const auto written = [&](TQdbStoragePage& tile) {
    pastTiles = pastTiles || int64_t(tile.FTileNo) * tileSize + int64_t(tile.FMemorySize) > size;
    if (!journaled) {
      DropWritten(tile);
    } else if (parts) {
      const auto [begin, end] = spanOf(tile);
      if (tile.FWritten)
        std::memcpy(tile.FWritten.get() + begin, tile.FMemory.Data() + begin, end - begin);
      else if (journaled->KeepWritten)
        KeepWritten(tile);
    }
    // The file holds the tile now (and its kept bytes follow it).
    tile.FMarkedParts = 0;
    tile.FClientHdl = 0;
  };
  for (size_t first = 0; first < tiles.size();) {
    TQdbStoragePage& head = *tiles[first];
    const int64_t headPos = int64_t(head.FTileNo) * tileSize;
    if (byStretch) {
      QdbForEachMarkedStretch(head.FMarkedParts, head.PartShift(), head.FMemorySize, [&](size_t from, size_t to) {
        if (storage.FFileSystem.FileWrite(storage.FFileHdl, headPos + int64_t(from), head.FMemory.Data() + from,
                                          int32_t(to - from)) != int32_t(to - from))
          RaiseError(u"Saving tile", u"Cannot write tile to storage");
      });
      written(head);
      ++first;
      continue;
    }
    const auto [begin, headEnd] = spanOf(head);
    if (!asTheyAre || begin == headEnd) {
      if (!asTheyAre && WriteTile(storage, head) != int32_t(head.FMemorySize))
        RaiseError(u"Saving tile", u"Cannot write tile to storage");
      written(head);
      ++first;
      continue;
    }
    // The tiles that follow in the file join the write while the bytes between their spans,
    // which the file holds already (outside a span a tile equals the file), are few: a
    // write's call and the kernel's work for it cost more than copying them again.
    size_t end = first + 1;
    int64_t bytes = int64_t(head.FMemorySize - begin);
    while (end < tiles.size()) {
      const TQdbStoragePage& prev = *tiles[end - 1];
      const TQdbStoragePage& next = *tiles[end];
      const auto [prevBegin, prevEnd] = spanOf(prev);
      const auto [nextBegin, nextEnd] = spanOf(next);
      if (int64_t(next.FTileNo) * tileSize != int64_t(prev.FTileNo) * tileSize + int64_t(prev.FMemorySize) ||
          nextBegin == nextEnd || prev.FMemorySize - prevEnd + nextBegin > kGatheredGapBytes ||
          bytes + int64_t(next.FMemorySize) > int64_t(kGatheredWriteBytes))
        break;
      bytes += int64_t(next.FMemorySize);
      ++end;
    }
    const size_t lastEnd = spanOf(*tiles[end - 1]).second;
    bool done;
    if (end == first + 1) {
      done = storage.FFileSystem.FileWrite(storage.FFileHdl, headPos + int64_t(begin), head.FMemory.Data() + begin,
                                           int32_t(headEnd - begin)) == int32_t(headEnd - begin);
    } else {
      // Each tile's bytes from where they lie: the system gathers them, no copy joins them.
      FGatheredSpans.clear();
      int64_t total = 0;
      for (size_t t = first; t < end; ++t) {
        const TQdbStoragePage& tile = *tiles[t];
        const size_t from = t == first ? begin : 0, to = t == end - 1 ? lastEnd : tile.FMemorySize;
        FGatheredSpans.emplace_back(tile.FMemory.Data() + from, to - from);
        total += int64_t(to - from);
      }
      done = storage.FFileSystem.FileWriteGathered(storage.FFileHdl, headPos + int64_t(begin), FGatheredSpans) == total;
    }
    if (!done) RaiseError(u"Saving tile", u"Cannot write tile to storage");
    for (size_t t = first; t < end; ++t) written(*tiles[t]);
    first = end;
  }
  // Every tile on the chain is written (a stale one is not: it leaves the chain clean).
  for (TQdbStoragePage* tile : storage.FModified) tile->FClientHdl = 0;
  storage.FMayExceedTiles = pastTiles;
}

void TQdbPageManager::KeepWritten(TQdbStoragePage& tile) {
  if (FWrittenSize + int64_t(tile.FMemorySize) > FCacheLimit / 8) return;
  tile.FWritten = std::make_unique_for_overwrite<uint8_t[]>(tile.FMemorySize);
  std::memcpy(tile.FWritten.get(), tile.FMemory.Data(), tile.FMemorySize);
  FWrittenSize += int64_t(tile.FMemorySize);
}

void TQdbPageManager::DropWritten(TQdbStoragePage& tile) {
  if (!tile.FWritten) return;
  tile.FWritten.reset();
  FWrittenSize -= int64_t(tile.FMemorySize);
}

bool TQdbPageManager::CanDeferWrites(const std::vector<TQdbStorage*>& storages) const {
  int64_t kept = FWrittenSize;
  for (const TQdbStorage* storage : storages) {
    if (storage->FReadOnly || !storage->StoresPlainBytes()) return false;
    for (const TQdbStoragePage* tile : storage->FModified)
      if (tile->FClientHdl > 0 && !tile->FWritten) kept += int64_t(tile->FMemorySize);
  }
  return kept <= FCacheLimit / 8;
}

void TQdbPageManager::DeferWrites(TQdbStorage& storage) {
  for (TQdbStoragePage* tile : storage.FModified) {
    if (tile->FClientHdl <= 0) continue;  // stale: never written (see WriteModifiedTiles)
    const size_t begin = tile->FChangedBegin, end = tile->FChangedEnd;
    if (begin < end) {
      // The bytes as written are the file's outside the span and the tile's within it: the
      // tile's, as the journal's replay leaves them.
      if (tile->FWritten) {
        std::memcpy(tile->FWritten.get() + begin, tile->FMemory.Data() + begin, end - begin);
      } else {
        tile->FWritten = std::make_unique_for_overwrite<uint8_t[]>(tile->FMemorySize);
        std::memcpy(tile->FWritten.get(), tile->FMemory.Data(), tile->FMemorySize);
        FWrittenSize += int64_t(tile->FMemorySize);
      }
      if (!tile->FDeferred) {
        tile->FDeferred = true;
        tile->FDeferredBegin = begin;
        tile->FDeferredEnd = end;
        storage.FDeferredTiles.push_back(tile);
      } else {
        tile->FDeferredBegin = std::min(tile->FDeferredBegin, begin);
        tile->FDeferredEnd = std::max(tile->FDeferredEnd, end);
      }
    }
    tile->FMarkedParts = 0;
    tile->FClientHdl = 0;
  }
  storage.FModified.clear();
  // The file is no longer than its tiles (the write-back had no size to cut) and grows only by
  // the deferred bytes, within the tiles.
  storage.FMayExceedTiles = false;
}

void TQdbPageManager::WriteDeferredTiles(TQdbStorage& storage) {
  std::vector<TQdbStoragePage*>& tiles = storage.FDeferredTiles;
  // The tiles written leave the list even when a later one fails.
  struct TListCleanUp {
    std::vector<TQdbStoragePage*>& Tiles;
    ~TListCleanUp() { std::erase_if(Tiles, [](const TQdbStoragePage* tile) { return !tile->FDeferred; }); }
  } cleanUp{tiles};
  const int64_t tilesEnd = int64_t(storage.FTileCount) * storage.FTileSize;
  for (TQdbStoragePage* tile : tiles) {
    const size_t begin = tile->FDeferredBegin, end = tile->FDeferredEnd;
    const int64_t pos = int64_t(tile->FTileNo) * storage.FTileSize + int64_t(begin);
    // A file cut below the tile since (by a change not committed yet) may grow past its tiles again.
    if (pos + int64_t(end - begin) > tilesEnd) storage.FMayExceedTiles = true;
    if (storage.FFileSystem.FileWrite(storage.FFileHdl, pos, tile->FWritten.get() + begin, int32_t(end - begin)) !=
        int32_t(end - begin))
      RaiseError(u"Saving tile", u"Cannot write tile to storage");
    tile->FDeferred = false;
  }
}

bool TQdbPageManager::Covers(const TQdbJournal& journal, TQdbStorage& storage) {
  if (storage.FCoveringJournal != &journal) {
    storage.FCovered = journal.Covers(storage.FName);
    storage.FCoveringJournal = &journal;
  }
  return storage.FCovered;
}

size_t TQdbPageManager::JournalTiles(TQdbJournalWriteBack& writeBack, TQdbStorage& storage, int64_t unchangedEnd,
                                     int64_t inPlaceFrom) {
  // By their place in the file: tiles that lie one after the other have their file bytes
  // read together, a read (and the lock test before it) per group rather than per tile.
  std::vector<TQdbStoragePage*>& tiles = FTilesInOrder;
  storage.ModifiedTilesInFileOrder(tiles);
  const int64_t tileSize = storage.FTileSize;
  // Tiles in the file already: nothing changes under them after the commit.
  while (!tiles.empty() && int64_t(tiles.back()->FTileNo) * tileSize >= inPlaceFrom) {
    tiles.back()->FChangedBegin = tiles.back()->FChangedEnd = 0;
    tiles.pop_back();
  }
  // A tile without kept bytes below `unchangedEnd` of a file of plain bytes equals the file
  // outside its marked parts: with few of them marked it goes by them, else it is compared
  // with the file's bytes, unless the file's comparisons found most marked bytes changed.
  const auto inFile = [&](const TQdbStoragePage& tile) {
    return !tile.FWritten && storage.StoresPlainBytes() && int64_t(tile.FTileNo) * tileSize + int64_t(tile.FMemorySize) <= unchangedEnd;
  };
  int comparing = -1;  // asked of the file's comparisons at the first tile that could be compared
  const auto byMarks = [&](const TQdbStoragePage& tile) {
    if (!inFile(tile) || std::popcount(tile.FMarkedParts) <= kUncomparedParts) return inFile(tile);
    if (comparing < 0) comparing = storage.FComparisons.Compare() ? 1 : 0;
    return comparing == 0;
  };
  const auto compared = [&](const TQdbStoragePage& tile) { return inFile(tile) && !byMarks(tile); };
  // The bytes of a tile from its first marked part on to the end of its last one: outside
  // them a tile equals the file (see FMarkedParts).
  const auto markedSpan = [](const TQdbStoragePage& tile) -> std::pair<size_t, size_t> {
    if (tile.FMarkedParts == 0) return {0, 0};
    const int shift = tile.PartShift();
    return {size_t(std::countr_zero(tile.FMarkedParts)) << shift,
            std::min(tile.FMemorySize, size_t(64 - std::countl_zero(tile.FMarkedParts)) << shift)};
  };
  for (size_t first = 0; first < tiles.size();) {
    if (byMarks(*tiles[first])) {
      JournalMarkedParts(writeBack, storage, *tiles[first]);
      ++first;
      continue;
    }
    size_t end = first + 1;
    size_t bytes = tiles[first]->FMemorySize;
    if (compared(*tiles[first]))
      while (end < tiles.size() && compared(*tiles[end]) && bytes + tiles[end]->FMemorySize <= kImageReadBytes &&
             int64_t(tiles[end]->FTileNo) * tileSize == int64_t(tiles[end - 1]->FTileNo) * tileSize + int64_t(tiles[end - 1]->FMemorySize)) {
        bytes += tiles[end]->FMemorySize;
        ++end;
      }
    // Outside its marked parts a tile equals the file (see FMarkedParts), so the image of the
    // group holds the tiles' own bytes and only those from the first marked byte of its
    // first tile to the last one of its last tile are read from the file (an index page
    // changed in a tile of two pages reads that half). A read that comes short (the tile
    // count may reach past the file's end) or fails leaves the tiles whose marked bytes it
    // did not reach to be journaled whole: the read only spares bytes.
    size_t readFrom = 0, readTo = 0;
    if (compared(*tiles[first])) {
      FFileImage.resize(bytes);
      size_t at = 0;
      for (size_t t = first; t < end; ++t) {
        std::memcpy(FFileImage.data() + at, tiles[t]->FMemory.Data(), tiles[t]->FMemorySize);
        at += tiles[t]->FMemorySize;
      }
      readFrom = markedSpan(*tiles[first]).first;
      const size_t wanted = bytes - tiles[end - 1]->FMemorySize + markedSpan(*tiles[end - 1]).second;
      try {
        readTo = readFrom + size_t(std::max(storage.FFileSystem.FileRead(
                                                storage.FFileHdl, int64_t(tiles[first]->FTileNo) * tileSize + int64_t(readFrom),
                                                FFileImage.data() + readFrom, int32_t(wanted - readFrom)),
                                            0));
      } catch (const Exception&) {
        // Nothing read: the tiles go whole.
      }
#if defined(VOLUMICA_ASSERTIONS)
      // A checked build reads the whole group all the same: outside the bytes read, the
      // tiles hold the file's bytes (a change that bypassed Change shows here).
      std::vector<uint8_t> whole(bytes);
      int32_t wholeRead = 0;
      try {
        wholeRead = storage.FFileSystem.FileRead(storage.FFileHdl, int64_t(tiles[first]->FTileNo) * tileSize,
                                                 whole.data(), int32_t(bytes));
      } catch (const Exception&) {
      }
      if (wholeRead == int32_t(bytes) && readTo == wanted) QDB_ASSERT(whole == FFileImage);
#endif
    }
    size_t at = 0;
    for (size_t t = first; t < end; ++t) {
      TQdbStoragePage& tile = *tiles[t];
      const bool imaged = readTo > readFrom && at + markedSpan(tile).second <= readTo;
      JournalTile(writeBack, storage, tile, tile.FWritten ? tile.FWritten.get() : imaged ? FFileImage.data() + at : nullptr);
      at += tile.FMemorySize;
    }
    first = end;
  }
  return tiles.size();
}

int64_t TQdbPageManager::InPlaceCandidateBytes(const TQdbStorage& storage) {
  if (storage.FReadOnly || !storage.StoresPlainBytes() || storage.FMayExceedTiles) return 0;
  int64_t bytes = 0;
  for (const TQdbStoragePage* tile : storage.FModified)
    if (tile->FClientHdl > 0) bytes += int64_t(tile->FMemorySize);
  return bytes;
}

int64_t TQdbPageManager::AppendedBytes(const TQdbStorage& storage, int64_t fileSize) {
  const int64_t tileSize = storage.FTileSize;
  if (fileSize > int64_t(storage.FTileCount) * tileSize) return 0;
  int64_t bytes = 0;
  for (const TQdbStoragePage* tile : storage.FModified)
    if (tile->FClientHdl > 0 && int64_t(tile->FTileNo) * tileSize >= fileSize) bytes += int64_t(tile->FMemorySize);
  return bytes;
}

void TQdbPageManager::WriteTilesInPlace(TQdbStorage& storage, int64_t from, bool durable) {
  std::vector<TQdbStoragePage*>& tiles = FTilesInOrder;
  storage.ModifiedTilesInFileOrder(tiles);
  const int64_t tileSize = storage.FTileSize;
  const auto first = std::find_if(tiles.begin(), tiles.end(),
                                  [&](const TQdbStoragePage* tile) { return int64_t(tile->FTileNo) * tileSize >= from; });
  // Whole tiles, neighbours gathered into one write.
  for (auto group = first; group != tiles.end();) {
    FGatheredSpans.clear();
    int64_t total = 0;
    auto next = group;
    do {
      FGatheredSpans.emplace_back((*next)->FMemory.Data(), (*next)->FMemorySize);
      total += int64_t((*next)->FMemorySize);
      ++next;
    } while (next != tiles.end() && int64_t((*next)->FTileNo) * tileSize == int64_t((*group)->FTileNo) * tileSize + total &&
             total + int64_t((*next)->FMemorySize) <= int64_t(kGatheredWriteBytes));
    if (storage.FFileSystem.FileWriteGathered(storage.FFileHdl, int64_t((*group)->FTileNo) * tileSize, FGatheredSpans) != total)
      RaiseError(u"Saving tile", u"Cannot write tile to storage");
    group = next;
  }
  if (durable && !storage.FFileSystem.FlushFile(storage.FFileHdl))
    RaiseError(u"Saving tile", u"Cannot sync " + storage.FName);
}

void TQdbPageManager::JournalTile(TQdbJournalWriteBack& writeBack, TQdbStorage& storage, TQdbStoragePage& tile,
                                  const uint8_t* was) {
  const int64_t base = int64_t(tile.FTileNo) * storage.FTileSize;
  if (was) {
    // Every byte outside the runs is in the file as the image has it (or, after a crash, as
    // the replay of the earlier write-backs leaves it), so the runs make the tile whole. Past
    // half the tile the whole one is smaller.
    // Only the parts marked since the tile last matched the file can differ from it.
    std::vector<TQdbByteRun>& runs = FChangedRuns;
    QdbMarkedChangedRuns(tile.Memory(), was, tile.FMarkedParts, tile.PartShift(), runs);
    // A checked build compares the whole tile too: a change that bypassed Change shows here.
    QDB_ASSERT(runs == QdbChangedRuns(tile.Memory(), was));
    size_t changed = 0;
    for (const TQdbByteRun& run : runs) changed += run.End - run.Begin;
    // Bytes read from the file: what the comparison found tells the next write-backs.
    if (was != tile.FWritten.get())
      storage.FComparisons.Count(std::min(size_t(std::popcount(tile.FMarkedParts)) << tile.PartShift(), tile.FMemorySize),
                                 changed);
    if (changed <= tile.FMemorySize / 2) {
      JournalRuns(writeBack, storage, tile);
      return;
    }
  }
  tile.FChangedBegin = 0;
  tile.FChangedEnd = tile.FMemorySize;
  // The journal holds the bytes the file will hold: encrypted where the file is.
  EncryptTile(storage, tile);
  try {
    writeBack.Write(storage.FName, base, tile.Memory());
  } catch (...) {
    DecryptBlocks(storage, tile.Bytes(), tile.FMemorySize);
    throw;
  }
  DecryptBlocks(storage, tile.Bytes(), tile.FMemorySize);
}

void TQdbPageManager::JournalMarkedParts(TQdbJournalWriteBack& writeBack, TQdbStorage& storage, TQdbStoragePage& tile) {
  std::vector<TQdbByteRun>& runs = FChangedRuns;
  runs.clear();
  QdbForEachMarkedStretch(tile.FMarkedParts, tile.PartShift(), tile.FMemorySize,
                          [&](size_t from, size_t to) { runs.push_back({from, to}); });
#if defined(VOLUMICA_ASSERTIONS)
  // A checked build reads the file's bytes all the same: a change that bypassed Change, which
  // the file would never get, shows here. A read that fails only skips the check.
  std::vector<uint8_t> was(tile.FMemorySize);
  const int64_t base = int64_t(tile.FTileNo) * storage.FTileSize;
  int32_t read = 0;
  try {
    read = storage.FFileSystem.FileRead(storage.FFileHdl, base, was.data(), int32_t(was.size()));
  } catch (const Exception&) {
  }
  if (read == int32_t(was.size())) {
    std::vector<TQdbByteRun> changed;
    QdbMarkedChangedRuns(tile.Memory(), was.data(), tile.FMarkedParts, tile.PartShift(), changed);
    QDB_ASSERT(changed == QdbChangedRuns(tile.Memory(), was.data()));
  }
#endif
  JournalRuns(writeBack, storage, tile);
}

void TQdbPageManager::JournalRuns(TQdbJournalWriteBack& writeBack, TQdbStorage& storage, TQdbStoragePage& tile) {
  const int64_t base = int64_t(tile.FTileNo) * storage.FTileSize;
  const std::vector<TQdbByteRun>& runs = FChangedRuns;
  tile.FChangedBegin = runs.empty() ? 0 : runs.front().Begin;
  tile.FChangedEnd = runs.empty() ? 0 : runs.back().End;
  for (const TQdbByteRun& run : runs)
    writeBack.Write(storage.FName, base + int64_t(run.Begin), tile.Memory().subspan(run.Begin, run.End - run.Begin));
}

void TQdbPageManager::TWriteBackLists::Clear() {
  FileSystems.clear();
  Storages.clear();
  Removals.clear();
  Appends.clear();
  Covered.clear();
  FileSizes.clear();
  InPlaceFrom.clear();
}

// Takes the page manager's kept lists for one write-back and gives them back emptied.
class TQdbPageManager::TKeptWriteBackLists {
public:
  explicit TKeptWriteBackLists(TWriteBackLists& kept) : FKept(kept), FLists(std::move(kept)) {}
  ~TKeptWriteBackLists() {
    FLists.Clear();
    FKept = std::move(FLists);
  }
  TKeptWriteBackLists(const TKeptWriteBackLists&) = delete;
  TKeptWriteBackLists& operator=(const TKeptWriteBackLists&) = delete;
  TWriteBackLists& operator*() { return FLists; }

private:
  TWriteBackLists& FKept;
  TWriteBackLists FLists;
};

void TQdbPageManager::WriteBack(std::span<const TQdbStorageHdl> storages, std::span<const TQdbRemoval> removals,
                                bool durable, std::span<const TQdbAppend> appends) {
  Guard guard(FCriticalSection);
  FNextReleaseWalk = 0;  // written tiles can be released again
  TKeptWriteBackLists kept(FWriteBackLists);
  TWriteBackLists& lists = *kept;
  // Each file system's part on its own: a journal covers the files of one file system.
  std::vector<TvnFileSystem*>& fileSystems = lists.FileSystems;
  auto note = [&fileSystems](TvnFileSystem* fileSystem) {
    if (std::find(fileSystems.begin(), fileSystems.end(), fileSystem) == fileSystems.end())
      fileSystems.push_back(fileSystem);
  };
  for (const TQdbStorageHdl storageHdl : storages) note(&Storage(storageHdl).FFileSystem);
  for (const TQdbRemoval& removal : removals) note(removal.FileSystem);
  for (const TQdbAppend& append : appends) note(append.FileSystem);
  for (TvnFileSystem* fileSystem : fileSystems) {
    std::vector<TQdbStorage*>& own = lists.Storages;
    own.clear();
    for (const TQdbStorageHdl storageHdl : storages) {
      TQdbStorage* storage = &Storage(storageHdl);
      if (&storage->FFileSystem == fileSystem && std::find(own.begin(), own.end(), storage) == own.end())
        own.push_back(storage);
    }
    lists.Removals.clear();
    for (const TQdbRemoval& removal : removals)
      if (removal.FileSystem == fileSystem) lists.Removals.push_back(removal.FileName);
    lists.Appends.clear();
    for (const TQdbAppend& append : appends)
      if (append.FileSystem == fileSystem) lists.Appends.push_back(&append);
    if (TQdbJournal* journal = Journal(*fileSystem)) {
      JournaledWriteBack(*journal, *fileSystem, lists, durable);
      continue;
    }
    if (const TQdbFileSystemEntry* entry = EntryOf(*fileSystem); entry && entry->FReadOnlyFolder)
      RefuseReadOnlyWriteBack(*entry->FReadOnlyFolder, lists);
    // A file system with a cache of its own commits the part as one step.
    struct TGroup {
      TvnFileSystem& FileSystem;
      explicit TGroup(TvnFileSystem& fileSystem) : FileSystem(fileSystem) { FileSystem.BeginWriteBack(); }
      ~TGroup() { FileSystem.EndWriteBack(); }
    } group(*fileSystem);
    // Without a journal the appended bytes go first: a log is then never behind the tiles.
    for (const TQdbAppend* append : lists.Appends) append->Write(durable || IsDurable(*fileSystem));
    // A storage with nothing to write is left alone: its write would set the file's length to
    // the tiles this cache knows of, which another process may have added to since.
    for (TQdbStorage* storage : own)
      if (storage->NeedsWriteBack()) WriteModifiedTiles(*storage);
    // A file that stays (a redo log whose removal is the commit) fails the write-back: the
    // commit did not happen. One already gone was removed all the same.
    for (const std::u16string_view view : lists.Removals) {
      const std::u16string name(view);
      if (fileSystem->DeleteFile(name)) continue;
      const uint32_t error = fileSystem->LastError();
      if (fileSystem->FileExists(name))
        RaiseError(u"Removing " + name, TvnFileSystem::GetErrorMessage(error));
    }
    fileSystem->CommitWriteBack();
  }
}

void TQdbPageManager::RefuseReadOnlyWriteBack(const std::u16string& folder, const TWriteBackLists& part) {
  const auto refuse = [&](std::u16string_view name) {
    RaiseError(u"Saving tile", Format(u"The file \"%s\" is open for reading only and is not written without a journal",
                                      {std::u16string(name)}));
  };
  for (TQdbStorage* storage : part.Storages)
    if (LiesInFolder(folder, storage->FName) && storage->NeedsWriteBack()) refuse(storage->FName);
  for (const std::u16string_view name : part.Removals)
    if (LiesInFolder(folder, name)) refuse(name);
  for (const TQdbAppend* append : part.Appends)
    if (LiesInFolder(folder, append->FileName)) refuse(append->FileName);
}

void TQdbPageManager::JournaledWriteBack(TQdbJournal& journal, TvnFileSystem& fileSystem, TWriteBackLists& part,
                                         bool durable) {
  const std::vector<std::u16string_view>& removals = part.Removals;
  const std::vector<const TQdbAppend*>& appends = part.Appends;
  // The journal covers the files of the database's folder. Files elsewhere (the session's
  // temporary tables and indexes in its private folder) are written as they are: a crash
  // leaves nothing of them that anybody reads again.
  std::vector<TQdbStorage*>& storages = part.Covered;
  storages.clear();
  for (TQdbStorage* storage : part.Storages) {
    if (Covers(journal, *storage))
      storages.push_back(storage);
    else
      WriteModifiedTiles(*storage);
  }
  // Nothing to write (a flush after the commit wrote everything): the journal is not touched.
  const bool idle = removals.empty() && appends.empty() &&
                    std::none_of(storages.begin(), storages.end(), [](TQdbStorage* storage) { return storage->NeedsWriteBack(); });
  if (idle) return;
  TQdbStorageTargets targets(*this, fileSystem);
  // Many tiles appended past the files' committed ends go into the files in place rather
  // than through the journal (see TQdbJournal: extended in place).
  const int64_t inPlaceBytes = TQdbJournal::InPlaceThreshold(FCacheLimit);
  // The files that may be extended in place, each with its end on disk and the bytes of its
  // modified tiles past it (owners[i]: the storage of candidate i); none when all the
  // modified tiles together cannot make the write-back go in place.
  std::vector<TQdbJournalExtension> candidates;
  std::vector<size_t> owners;
  const auto findCandidates = [&]() -> std::span<const TQdbJournalExtension> {
    candidates.clear();
    owners.clear();
    int64_t bytes = 0;
    for (TQdbStorage* storage : storages) bytes += InPlaceCandidateBytes(*storage);
    if (bytes < inPlaceBytes) return candidates;
    for (size_t i = 0; i < storages.size(); ++i)
      if (InPlaceCandidateBytes(*storages[i]) > 0) {
        const int64_t end = storages[i]->FFileSystem.GetFileSize(storages[i]->FFileHdl);
        const int64_t appended = AppendedBytes(*storages[i], end);
        if (appended == 0) continue;
        candidates.push_back({storages[i]->FName, end, appended});
        owners.push_back(i);
      }
    return candidates;
  };
  if (journal.Held()) journal.ClearForExtensions(targets, findCandidates(), inPlaceBytes);
  std::optional<TQdbJournalWriteBack> writeBack;
  try {
    writeBack.emplace(journal, targets);
  } catch (const Exception& e) {
    RaiseError(u"Saving tile", u"Cannot replay the journal: " + e.Message());
  }
  if (writeBack->Replayed()) DropCleanTiles(fileSystem);
  if (durable) writeBack->SetDurable(true);
  // Each file's size before the write-back: asked once, for the journal and for the writes.
  std::vector<int64_t>& fileSizes = part.FileSizes;
  fileSizes.clear();
  for (TQdbStorage* storage : storages) fileSizes.push_back(storage->WriteBackSize());
  // Where each file's tiles are written in place from (none: past any tile).
  std::vector<int64_t>& inPlaceFrom = part.InPlaceFrom;
  inPlaceFrom.assign(storages.size(), INT64_MAX);
  const bool syncs = durable || journal.Durable();
  size_t tiles = 0;
  bool resized = false;
  // Up to the commit point a failure leaves every file as it was (the write-back cuts the
  // files it extended in place back).
  try {
    // Within the write-back, a file the kept write-backs leave alone holds its committed
    // bytes and no more: its end is the committed one.
    writeBack->ExtendInPlace(findCandidates(), inPlaceBytes, [&](size_t c) {
      TQdbStorage& storage = *storages[owners[c]];
      targets.Touch(storage);
      WriteTilesInPlace(storage, candidates[c].CommittedSize, syncs);
      inPlaceFrom[owners[c]] = candidates[c].CommittedSize;
    });
    for (size_t i = 0; i < storages.size(); ++i) {
      TQdbStorage* storage = storages[i];
      const int64_t size = int64_t(storage->FTileCount) * storage->FTileSize;
      if (!storage->FReadOnly && fileSizes[i] > size) {
        writeBack->Resize(storage->FName, size);
        resized = true;
      }
      // The file keeps its bytes up to here through the write-back's records: a tile within
      // it is journaled by the runs that differ from them.
      const int64_t unchangedEnd = std::min(fileSizes[i], size);
      tiles += JournalTiles(*writeBack, *storage, unchangedEnd, inPlaceFrom[i]);
    }
    for (const TQdbAppend* append : appends) writeBack->Write(append->FileName, append->Offset, append->Bytes);
    for (const std::u16string_view name : removals) writeBack->Remove(name);
    writeBack->Commit();
  } catch (const std::exception& e) {
    // Any failure, an allocation's too, is one before the commit point: the caller undoes.
    RaiseError(u"Saving tile", u"Cannot write tile to storage: " + ExceptionMessage(e));
  }
  // Past the commit point the write-back happens, now or at the journal's next replay: a
  // failure here only postpones it. The tiles not written yet stay modified, and the next
  // write-back replays the journal before it writes them again.
  try {
    // The appended bytes are synced with the targets: the journal is emptied only after.
    for (const TQdbAppend* append : appends) append->Write(syncs);
    // A small write-back of tiles alone, kept by the journal until its checkpoint, leaves
    // their writes to it (see DeferWrites). Any other writes its tiles, after the bytes
    // deferred before: a tile's write covers only what changed since its bytes as written.
    const bool inPlace = std::any_of(inPlaceFrom.begin(), inPlaceFrom.end(), [](int64_t from) { return from != INT64_MAX; });
    if (journal.DeferredCheckpoints() && appends.empty() && removals.empty() && !resized && !inPlace &&
        tiles <= kKeptWrittenTiles && CanDeferWrites(storages)) {
      for (TQdbStorage* storage : storages) DeferWrites(*storage);
    } else {
      targets.WriteDeferred();
      for (size_t i = 0; i < storages.size(); ++i) {
        targets.Touch(*storages[i]);
        const TJournaledWrite journaled{fileSizes[i], tiles <= kKeptWrittenTiles};
        WriteModifiedTiles(*storages[i], &journaled);
      }
    }
    for (const std::u16string_view name : removals) targets.Remove(name);
    writeBack->Finish();
  } catch (const std::exception& e) {
    // Not even an allocation's failure may leave here: the write-back is committed, and a
    // caller that saw it fail would undo what the journal brings back.
    // The journal's replay puts the bytes of the tiles not written into their files, where
    // their kept bytes would then be out of date: a change made and taken back before the
    // next write-back would be missed by the comparison with them.
    // A modified tile's deferred bytes are older than the journal's for it as well: the
    // replay writes those.
    for (TQdbStorage* storage : storages)
      for (TQdbStoragePage* tile : storage->FModified) {
        tile->FDeferred = false;
        DropWritten(*tile);
      }
    for (TQdbStorage* storage : storages)
      std::erase_if(storage->FDeferredTiles, [](const TQdbStoragePage* tile) { return !tile->FDeferred; });
    Log(3, u"Write-back postponed to the journal's replay: " + ExceptionMessage(e));
  }
}

void TQdbPageManager::UndoStorage(TQdbStorageHdl storageHdl) {
  Guard guard(FCriticalSection);
  FNextReleaseWalk = 0;
  TQdbStorage& storage = Storage(storageHdl);
  // The undone tiles are read from the file again, and its size gives the tile count: it
  // holds the committed bytes first.
  WriteDeferredTiles(storage);
  storage.ForEachCachedPage(*this, [](TQdbStoragePage& tile) {
    if (tile.FClientHdl <= 0) return false;
    if (tile.FLocks <= 0) {
      tile.FClientHdl = 0;
      return true;
    }
    tile.FClientHdl = -1;
    return false;
  });
  storage.FModified.clear();
  storage.UpdateTileCount();
  DropTilesFrom(storage, storage.FTileCount);
}

void TQdbPageManager::InvalidateStorage(TQdbStorageHdl storageHdl) {
  Guard guard(FCriticalSection);
  TQdbStorage& storage = Storage(storageHdl);
  WriteDeferredTiles(storage);
  storage.ForEachCachedPage(*this, [](TQdbStoragePage& tile) {
    if (tile.FLocks <= 0) return true;
    tile.FClientHdl = -1;
    return false;
  });
  storage.UpdateTileCount();
}

void TQdbPageManager::SetStorageTileCount(TQdbStorageHdl storageHdl, int32_t tileCount) {
  Guard guard(FCriticalSection);
  TQdbStorage& storage = Storage(storageHdl);
  if (tileCount < storage.FTileCount) storage.FMayExceedTiles = true;
  storage.FTileCount = tileCount;
  DropTilesFrom(storage, tileCount);
}

// ----- TQdbClientStorage -----

TQdbClientStorage::TQdbClientStorage(TQdbPageManager& pageManager, TvnFileSystem& fileSystem,
                                     TQdbClientHdl clientHdl, TvnCryptor* cryptor)
    : FPageManager(pageManager),
      FFileSystem(fileSystem),
      FCryptor(cryptor),
      FPageManClientHdl(clientHdl) {
  // Modified tiles carry their client's handle, which must be above 0 to count as modified.
  if (clientHdl <= 0)
    throw EQdbPageManager(Format(u"Client handle %d is invalid", {clientHdl}));
}

TQdbClientStorage::~TQdbClientStorage() {
  try {
    Close();
  } catch (...) {
    // A handle that is already gone leaves nothing to close.
  }
}

std::unique_ptr<TQdbClientStorage> TQdbClientStorage::CreateSibling() const {
  return std::make_unique<TQdbClientStorage>(FPageManager, FFileSystem, FPageManClientHdl, nullptr);
}

void TQdbClientStorage::Open(bool readOnly, bool exclusive) {
  if (IsOpen()) throw EQdbPageManager(Format(u"Storage \"%s\" is open already", {FName}));
  Guard guard(FPageManager.CriticalSection());
  const TQdbStorageHdl storageHdl =
      FPageManager.OpenStorage(FFileSystem, FName, FCryptor, exclusive, readOnly);
  TQdbStorage& storage = FPageManager.Storage(storageHdl);
  if (storage.FPageSize != 0) {
    FPageSize = storage.FPageSize;
  } else if (FPageSize != 0) {
    try {
      storage.CheckPageSize(FPageSize);
    } catch (...) {
      FPageManager.CloseStorage(FPageManClientHdl, storageHdl);
      throw;
    }
    storage.FPageSize = FPageSize;
  } else {
    storage.FPageSize = FPageSize = FFileSystem.PageSize();
  }
  FStorageHdl = storageHdl;
  FWorkPage = std::make_unique<TQdbStoragePageSite>(*this);
}

void TQdbClientStorage::NewStorage() {
  if (IsOpen()) throw EQdbPageManager(Format(u"Storage \"%s\" is open already", {FName}));
  Guard guard(FPageManager.CriticalSection());
  const TQdbStorageHdl storageHdl = FPageManager.CreateStorage(FFileSystem, FName, FCryptor);
  TQdbStorage& storage = FPageManager.Storage(storageHdl);
  if (FPageSize == 0) FPageSize = FFileSystem.PageSize();
  try {
    storage.CheckPageSize(FPageSize);
  } catch (...) {
    FPageManager.CloseStorage(FPageManClientHdl, storageHdl);
    throw;
  }
  storage.FPageSize = FPageSize;
  FStorageHdl = storageHdl;
  FWorkPage = std::make_unique<TQdbStoragePageSite>(*this);
}

void TQdbClientStorage::Close() {
  FWorkPage.reset();
  if (!IsOpen()) return;
  Guard guard(FPageManager.CriticalSection());
  for (TQdbStoragePageSite* site : FSites) site->UnloadPage();
  const TQdbStorageHdl storageHdl = FStorageHdl;
  FStorageHdl = 0;
  FPageManager.CloseStorage(FPageManClientHdl, storageHdl);
}

void TQdbClientStorage::CheckOpen() const {
  if (!IsOpen()) throw EQdbPageManager(Format(u"Storage \"%s\" is not open", {FName}));
}

TQdbStorage& TQdbClientStorage::Storage() const {
  CheckOpen();
  return FPageManager.Storage(FStorageHdl);
}

bool TQdbClientStorage::ReadOnly() const { return Storage().ReadOnly(); }
bool TQdbClientStorage::Exclusive() const { return Storage().Exclusive(); }

int64_t TQdbClientStorage::Size() const {
  const TQdbStorage& storage = Storage();
  return int64_t(storage.TileCount()) * storage.TileSize();
}

int32_t TQdbClientStorage::PageCount() const { return PageCountOf(Storage()); }

int32_t TQdbClientStorage::PageCountOf(const TQdbStorage& storage) const {
  if (FPageSize <= 0) return 0;
  // Every page access asks for the count: the message is made only when it is needed.
  const int64_t size = int64_t(storage.TileCount()) * storage.TileSize();
  const int64_t count = DivideBySize(size + FPageSize - 1, FPageSize).Quotient;
  if (count >= 0 && count <= INT32_MAX) return int32_t(count);
  return CheckedInt32(count, u"Page count", FName);
}

void TQdbClientStorage::Flush() {
  CheckOpen();
  FPageManager.FlushStorage(FStorageHdl);
}

void TQdbClientStorage::Undo() {
  CheckOpen();
  FPageManager.UndoStorage(FStorageHdl);
}

void TQdbClientStorage::Invalidate() {
  CheckOpen();
  FPageManager.InvalidateStorage(FStorageHdl);
}

void TQdbClientStorage::SetPageCount(int32_t pageCount) {
  if (pageCount < 0)
    throw EQdbPageManager(Format(u"Page count %d of storage \"%s\" is invalid", {pageCount, FName}));
  Guard guard(FPageManager.CriticalSection());
  const TQdbStorage& storage = Storage();
  const int32_t tileCount =
      CheckedInt32((int64_t(pageCount) * FPageSize - 1) / storage.TileSize() + 1, u"Page count", FName);
  if (tileCount == storage.TileCount()) return;
  if (FWorkPage) FWorkPage->UnloadPage();
  FPageManager.SetStorageTileCount(FStorageHdl, tileCount);
}

void TQdbClientStorage::SetPageSize(int32_t pageSize) {
  if (pageSize <= 0)
    throw EQdbPageManager(Format(u"Page size %d of storage \"%s\" is invalid", {pageSize, FName}));
  if (IsOpen()) {
    Guard guard(FPageManager.CriticalSection());
    TQdbStorage& storage = Storage();
    storage.CheckPageSize(pageSize);
    if (storage.TilesPerPageFor(pageSize) != storage.TilesPerPage()) {
      // The tiles change their shape: what was changed in them goes to the file first.
      if (!storage.FModified.empty()) {
        const TQdbStorageHdl one[] = {FStorageHdl};
        FPageManager.WriteBack(one, {});
      }
      FPageManager.InvalidateStorage(FStorageHdl);
    }
    storage.FPageSize = pageSize;
  }
  FPageSize = pageSize;
}

void TQdbClientStorage::UpdateDir() {
  CheckOpen();
  FPageManager.UpdateStorageDir(FStorageHdl);
}

std::unique_ptr<TQdbStoragePageSite> TQdbClientStorage::CreatePageSite() {
  return std::make_unique<TQdbStoragePageSite>(*this);
}

std::unique_ptr<TQdbStoragePageSite> TQdbClientStorage::ReadPage(int32_t pageNo) {
  auto site = CreatePageSite();
  site->LoadPage(pageNo);
  return site;
}

std::unique_ptr<TQdbStoragePageSite> TQdbClientStorage::NewPage(int32_t pageNo) {
  auto site = CreatePageSite();
  site->InitPage(pageNo);
  return site;
}

void TQdbClientStorage::RaiseDirectError(const char16_t* what, int64_t pos, size_t size,
                                         int32_t done) {
  const std::u16string reason =
      done < 0 ? TvnFileSystem::GetErrorMessage(FFileSystem.LastError())
               : Format(u"%d of %d bytes transferred", {done, (long long)size});
  FPageManager.RaiseError(
      Format(u"%s %d bytes at %d of storage \"%s\"", {what, (long long)size, (long long)pos, FName}),
      reason);
}

void TQdbClientStorage::ReadDirect(int64_t pos, std::span<uint8_t> buffer) {
  const TQdbStorage& storage = Storage();
  if (buffer.size() > size_t(INT32_MAX) || pos < 0) RaiseDirectError(u"Reading", pos, buffer.size(), 0);
  const int32_t read =
      FFileSystem.FileRead(storage.FileHdl(), pos, buffer.data(), int32_t(buffer.size()));
  if (read != int32_t(buffer.size())) RaiseDirectError(u"Reading", pos, buffer.size(), read);
}

void TQdbClientStorage::WriteDirect(int64_t pos, std::span<const uint8_t> buffer) {
  TQdbStorage& storage = Storage();
  if (buffer.size() > size_t(INT32_MAX) || pos < 0) RaiseDirectError(u"Writing", pos, buffer.size(), 0);
  storage.FMayExceedTiles = true;
  const int32_t written =
      FFileSystem.FileWrite(storage.FileHdl(), pos, buffer.data(), int32_t(buffer.size()));
  if (written != int32_t(buffer.size())) RaiseDirectError(u"Writing", pos, buffer.size(), written);
}

// ----- TQdbStoragePageSite -----

TQdbStoragePageSite::TPlace TQdbStoragePageSite::Place(const TQdbStorage& storage, int32_t pageSize, int32_t pageNo) {
  const int64_t tileSize = storage.TileSize();
  const int32_t k = storage.TilesPerPageFor(pageSize);
  const int64_t byte = int64_t(pageNo) * pageSize;
  const TQdbSizeQuotient tile = DivideBySize(byte, tileSize);
  const int64_t firstTile = k == 1 ? tile.Quotient : tile.Quotient / k * k;
  if (pageSize <= 0 || firstTile + k > INT32_MAX)
    throw EQdbPageManager(Format(u"Page %d of storage \"%s\" lies outside the storage's range",
                                 {pageNo, storage.Name()}));
  return {int32_t(firstTile), k, size_t(k) * size_t(tileSize), tileSize >= pageSize ? size_t(tile.Remainder) : 0};
}

TQdbStoragePageSite::TQdbStoragePageSite(TQdbClientStorage& clientStorage)
    : FClientStorage(clientStorage) {
  FClientStorage.FSites.push_back(this);
}

TQdbStoragePageSite::~TQdbStoragePageSite() {
  std::erase(FClientStorage.FSites, this);
  try {
    DetachTile();
  } catch (...) {
    // Nothing to undo: the tile's storage is gone.
  }
}

void TQdbStoragePageSite::DetachTile() {
  if (!FStorageTile) return;
  TQdbStoragePage* tile = FStorageTile;
  FStorageTile = nullptr;
  FClientStorage.PageManager().DetachTile(*tile, tile->IsStale());
}

void TQdbStoragePageSite::AttachTile(bool create) {
  TQdbStorage& storage = FClientStorage.Storage();
  AttachTileAt(storage, Place(storage, FClientStorage.PageSize(), FPageNo), create);
}

void TQdbStoragePageSite::AttachTileAt(TQdbStorage& storage, const TPlace& place, bool create, size_t reach) {
  TQdbPageManager& manager = FClientStorage.PageManager();
  const TQdbTileBytes needed = Needed(place, reach);
  Guard guard(manager.CriticalSection());
  if (FStorageTile) {
    const bool otherSize = FStorageTile->MemorySize() != place.memorySize;
    if (FStorageTile->TileNo() != place.firstTile || otherSize || FStorageTile->IsStale()) {
      TQdbStoragePage* tile = FStorageTile;
      FStorageTile = nullptr;
      manager.DetachTileLocked(*tile, tile->IsStale() || otherSize);
    }
  }
  if (!FStorageTile) {
    // Under the lock taken above: one lock per page a site moves to.
    const TQdbStorageHdl storageHdl = FClientStorage.StorageHdl();
    if (place.firstTile < storage.TileCount())
      FStorageTile = manager.ReadTileLocked(storage, storageHdl, place.firstTile, place.tileCount, needed);
    else if (create)
      FStorageTile = manager.NewTileLocked(storageHdl, place.firstTile, place.tileCount);
    if (FStorageTile) ++FStorageTile->FLocks;
  } else if (!FStorageTile->Holds(needed)) {
    // Another page of the tile held, not loaded with it. A failed read lets the tile go, so
    // that the site's next access asks for the page again rather than reading the last one.
    try {
      manager.LoadMissingParts(storage, *FStorageTile, needed);
    } catch (...) {
      TQdbStoragePage* tile = FStorageTile;
      FStorageTile = nullptr;
      manager.DetachTileLocked(*tile, false);
      throw;
    }
  }
  FTileOffset = place.offset;
  FPlaceSize = place.memorySize;
  FPlacePageSize = FClientStorage.PageSize();
}

void TQdbStoragePageSite::LoadPage(int32_t pageNo, size_t reach) {
  // The page the site holds in a fresh tile lies within the storage: a storage that shrinks
  // below a held tile turns it stale. It needs not even its place worked out again.
  const bool fresh = FStorageTile && !FStorageTile->IsStale();
  if (fresh && pageNo == FPageNo && pageNo >= 0 && FStorageTile->MemorySize() == FPlaceSize &&
      PageSize() == FPlacePageSize && (reach <= size_t(PageSize()) || FStorageTile->Holds({FTileOffset, reach})))
    return;
  // The storage is found once and the page's place worked out once for both ways below.
  TQdbStorage& storage = FClientStorage.Storage();
  if (pageNo < 0 || pageNo >= FClientStorage.PageCountOf(storage))
    FClientStorage.PageManager().RaiseError(
        Format(u"Loading page %d of storage \"%s\"", {pageNo, FClientStorage.Name()}),
        u"Page no is invalid");
  const TPlace place = Place(storage, PageSize(), pageNo);
  FPageNo = pageNo;
  // Another page of the tile the site holds needs no lookup under the lock when it is loaded:
  // the held tile stays cached (its lock keeps it), and AttachTile would keep it too.
  if (fresh && FStorageTile->TileNo() == place.firstTile && FStorageTile->MemorySize() == place.memorySize &&
      FStorageTile->Holds(Needed(place, reach))) {
    FTileOffset = place.offset;
    FPlaceSize = place.memorySize;
    FPlacePageSize = PageSize();
    return;
  }
  AttachTileAt(storage, place, false, reach);
}

void TQdbStoragePageSite::InitPage(int32_t pageNo) {
  if (pageNo < 0)
    FClientStorage.PageManager().RaiseError(
        Format(u"Loading page %d of storage \"%s\"", {pageNo, FClientStorage.Name()}),
        u"Page no is invalid");
  FPageNo = pageNo;
  AttachTile(true);
}

void TQdbStoragePageSite::UnloadPage() {
  DetachTile();
  FPageNo = -1;
}

void TQdbStoragePageSite::Refresh() {
  if (FPageNo < 0)
    throw EQdbPageManager(
        Format(u"No page is loaded for storage \"%s\"", {FClientStorage.Name()}));
  if (!FStorageTile || FStorageTile->IsStale()) AttachTile(false);
  if (!FStorageTile)
    FClientStorage.PageManager().RaiseError(
        Format(u"Loading page %d of storage \"%s\"", {FPageNo, FClientStorage.Name()}),
        u"Page no is invalid");
}

std::span<const uint8_t> TQdbStoragePageSite::GetAddress(size_t offset) {
  const std::span<const uint8_t> page = Memory();
  TvnMemory::CheckRange(page.size(), offset, 0);
  return page.subspan(offset);
}

std::span<uint8_t> TQdbStoragePageSite::Change(size_t offset, size_t count) {
  const size_t pageSize = Memory().size();  // refreshes a stale tile
  TvnMemory::CheckRange(pageSize, offset, count);
  if (FStorageTile->ClientHdl() == 0)
    FClientStorage.PageManager().ModifyTile(*FStorageTile, FClientStorage.ClientHdl());
  return FStorageTile->Change(FTileOffset + offset, count);
}

void TQdbStoragePageSite::WriteInt8(size_t offset, int8_t value) { TvnMemory::WriteInt8(Change(offset, 1), 0, value); }

void TQdbStoragePageSite::WriteInt16(size_t offset, int16_t value) {
  TvnMemory::WriteInt16(Change(offset, 2), 0, value);
}

void TQdbStoragePageSite::WriteInt32(size_t offset, int32_t value) {
  TvnMemory::WriteInt32(Change(offset, 4), 0, value);
}

void TQdbStoragePageSite::Copy(size_t offsetFrom, size_t offsetTo, size_t count) {
  TvnMemory::CheckRange(Memory().size(), offsetFrom, count);
  const std::span<uint8_t> target = Change(offsetTo, count);
  TvnMemory::Copy(Memory(), offsetFrom, count, target, 0);
}

void TQdbStoragePageSite::CopyFrom(std::span<const uint8_t> source, size_t offsetFrom,
                                   size_t offsetTo, size_t count) {
  TvnMemory::CheckRange(source.size(), offsetFrom, count);
  TvnMemory::Copy(source, offsetFrom, count, Change(offsetTo, count), 0);
}

void TQdbStoragePageSite::CopyFrom(TQdbStoragePageSite& source, size_t offsetFrom,
                                   size_t offsetTo, size_t count) {
  TvnMemory::CheckRange(source.Memory().size(), offsetFrom, count);
  const std::span<uint8_t> target = Change(offsetTo, count);
  TvnMemory::Copy(source.Memory(), offsetFrom, count, target, 0);
}

void TQdbStoragePageSite::CopyTo(size_t offsetFrom, std::span<uint8_t> dest, size_t offsetTo,
                                 size_t count) {
  TvnMemory::Copy(Memory(), offsetFrom, count, dest, offsetTo);
}

void TQdbStoragePageSite::Prefetch(size_t offset, size_t count) {
  constexpr size_t kLine = 64;
  const std::span<const uint8_t> page = Memory();
  if (offset >= page.size()) return;
  const size_t end = offset + std::min(count, page.size() - offset);
  // Into the outer caches only: the bytes are read once, and the inner cache keeps what every
  // record's reading uses.
  for (size_t at = offset; at < end; at += kLine) __builtin_prefetch(page.data() + at, 0, 1);
}

// A string's length is known only to its writing: the rest of the page is changed for it.
void TQdbStoragePageSite::WriteWPAnsiString(size_t offset, std::string_view value) {
  TvnMemory::WriteWPAnsiString(ChangeFrom(offset), 0, -1, value);
}

void TQdbStoragePageSite::WriteWPWideString(size_t offset, std::u16string_view value) {
  TvnMemory::WriteWPWideString(ChangeFrom(offset), 0, -1, value);
}

void TQdbStoragePageSite::WriteWPAnsiString(std::string_view value, size_t& offset) {
  offset += TvnMemory::WriteWPAnsiString(ChangeFrom(offset), 0, -1, value);
}

void TQdbStoragePageSite::WriteWPWideString(std::u16string_view value, size_t& offset) {
  offset += TvnMemory::WriteWPWideString(ChangeFrom(offset), 0, -1, value);
}

void TQdbStoragePageSite::MovePage(int32_t pageNo) {
  if (pageNo == FPageNo) return;
  FClientStorage.CheckOpen();
  Guard guard(FClientStorage.PageManager().CriticalSection());
  TQdbStoragePageSite& work = *FClientStorage.FWorkPage;
  work.LoadPage(FPageNo);
  InitPage(pageNo);
  const std::span<uint8_t> target = ChangeFrom(0);
  const std::span<const uint8_t> source = work.Memory();
  std::memmove(target.data(), source.data(), std::min(target.size(), source.size()));
  work.UnloadPage();
}

std::unique_ptr<TQdbStoragePageSite> TQdbStoragePageSite::CreateSibling() const {
  return std::make_unique<TQdbStoragePageSite>(FClientStorage);
}

// ----- TQdbWriteBackScope -----

namespace {
thread_local TQdbWriteBackScope* tOutermostScope = nullptr;
// The lists the thread's last outermost scope left, emptied.
using TSpareLists = TQdbThreadSpare<TQdbWriteBackScope::TLists>;
}  // namespace

void TQdbWriteBackScope::TLists::Clear() {
  Storages.clear();
  Removals.clear();
  Appends.clear();
  Written.clear();
}

TQdbWriteBackScope::TQdbWriteBackScope(TQdbPageManager& pageManager)
    : FPageManager(pageManager), FOuter(tOutermostScope) {
  if (FOuter) return;
  tOutermostScope = this;
  FLists = TSpareLists::Take();
}

TQdbWriteBackScope::~TQdbWriteBackScope() {
  if (tOutermostScope != this) return;
  tOutermostScope = nullptr;
  FLists.Clear();
  TSpareLists::Give(std::move(FLists));
}

TQdbWriteBackScope* TQdbWriteBackScope::Current() { return tOutermostScope; }

void TQdbWriteBackScope::Enlist(TQdbStorageHdl storageHdl) {
  std::vector<TQdbStorageHdl>& storages = Outermost().FLists.Storages;
  if (std::find(storages.begin(), storages.end(), storageHdl) == storages.end()) storages.push_back(storageHdl);
}

bool TQdbWriteBackScope::Withdraw(TQdbStorageHdl storageHdl) {
  return std::erase(Outermost().FLists.Storages, storageHdl) > 0;
}

void TQdbWriteBackScope::Remove(TvnFileSystem& fileSystem, std::u16string fileName) {
  Outermost().FLists.Removals.push_back({&fileSystem, std::move(fileName)});
}

void TQdbWriteBackScope::Append(TQdbPageManager::TQdbAppend append) {
  Outermost().FLists.Appends.push_back(std::move(append));
}

void TQdbWriteBackScope::Commit() {
  if (FOuter) return;
  // Taken out first: a failed write-back leaves the tiles modified for a later flush, not
  // enlisted in a scope that is over. Their room comes back to the scope afterwards.
  struct TTaken {
    TLists& Scope;
    TLists Lists;
    explicit TTaken(TLists& scope) : Scope(scope), Lists(std::exchange(scope, {})) {}
    ~TTaken() {
      Lists.Clear();
      if (Scope.Storages.empty() && Scope.Removals.empty() && Scope.Appends.empty() && Scope.Written.empty())
        Scope = std::move(Lists);
    }
  } taken(FLists);
  FPageManager.WriteBack(taken.Lists.Storages, taken.Lists.Removals, FDurable, taken.Lists.Appends);
  for (const auto& done : taken.Lists.Written) done();
}
