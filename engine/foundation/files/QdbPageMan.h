#pragma once
// The page cache: every engine file that is read page by page (data, index, blob, memo and
// full-text files) goes through the one process-wide page manager.
//
// Storage file layout: a sequence of T-byte tiles (T = the file system's PageSize, 8192 for
// the operating-system file system) with no header of the cache's own. Tile n starts at byte
// n * T; after a flush the file length is a whole number of tiles. A storage with an
// encryption encrypts every T-byte block at file offset m * T by itself, in place, just before
// it is written, and decrypts it after it is read, so the cache always holds plain data.
//
// Geometry: the clients' page size P; tiles per page k = 1 when T >= P, else P / T. A cached
// tile holds k * T bytes and covers the file bytes from n * T to (n + k) * T. Page p of a
// client storage lies in the tile group starting at tile ((p * P) / T) / k * k, at byte
// (p * P) mod T of it when T >= P, else at byte 0.
//
// Tiles are always cleared before use: a new tile, a tile taken from the free lists, the part
// of a tile past the end of the file and the bytes added when a tile grows hold zeros, so no
// byte of another file (nor a decrypted page of an encrypted one) can reach the disk. A tile
// loaded from the file holds the file's bytes where the file reaches and zeros behind.
//
// Memory limit: when the cache reaches its limit it first frees the free lists, then releases
// idle tiles (held by no page site and not modified) until the tiles in use take at most
// fifteen sixteenths of the limit; idle stale tiles always go. The others go in this order:
// tiles not read again since their load from a file whose page sites seldom find the tile
// they take cached (the records that look-ups at random reach one each: see TQdbTakings),
// newest first, so that the pages of an index that every look-up descends through stay;
// tiles not read again since a load that was not lately either (not within the last two
// turnovers of the cache, counted in tiles loaded; a quarter of a turnover while released
// tiles come back as look-ups' do, see below), oldest first: an earlier phase's, which the
// newest-first release would keep for good; tiles read again since they were loaded but not
// lately, oldest first; tiles not read again since they were loaded, newest first; tiles read
// again lately, oldest first. A file read round and round in
// an order larger than the cache so keeps a part of its tiles cached rather than none, and
// one pass over a large file does not push out what is read often, however many of its
// records are read. A tile loaded at random (not after the one its storage gave last) that
// the walk released lately while not read again is loaded as read again: look-ups that come
// back to their tiles within about half the cache's tiles of releases (a loop of look-ups
// the newest-first release would keep out while the tiles of an earlier phase count as read
// lately) get them kept by their use. Tiles loaded at random and released after being read
// again, asked for soon after, show that doing so pushes out a part kept of a file read round
// and round: each counts eight against one such load, and while the balance is not positive
// tiles load fresh. Tiles made or read by a scan and read again are not remembered when
// released: that a new phase of look-ups asks for some of them (a table filled, then
// searched) says nothing against keeping the look-ups' own tiles.
// Modified tiles stay until they are written, held ones
// until their sites let them go. Each class keeps its tiles listed in the order of their last
// use (to within a sixteenth of a turnover: a cache hit mostly leaves the lists alone), so
// that a release reads the tiles it releases rather than the whole cache.
//
// Partial loads: a tile of a file of plain bytes whose pages are smaller than its tiles, asked
// for at random (a look-up, not a scan) while the file has no modified tiles, is loaded with
// the page asked for alone (and the pages after it that the site asks for with it: a record
// that runs on into them comes with the same read); the tile's other pages are read when a
// page site asks for them,
// and all of them before the tile is first modified, so that every write-back finds whole
// tiles. (A file being changed loads whole tiles: its tiles are likely to be changed too.)
//
// Read-ahead: tiles asked for one after the other are a scan. A scan that has to load a tile
// reads the tiles after it along in the same read (more the longer the scan, at most 64 KB);
// the missing ones get tiles, cached ones keep theirs. A tile read ahead counts as read again
// only from its second taking.
//
// Locking: one re-entrant critical section (the page-cache lock) guards the file-system list,
// the storage list, the tile tables, the modified chains, the free lists and the cache
// counters. File-system calls run inside it: the lock order is page cache, then the file
// system's own lock, then the operating system. Page content is read and written by page
// sites without it; the table locks keep writers and flushers apart from readers.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/files/QdbByteRuns.h"
#include "engine/foundation/files/QdbReleasedTiles.h"
#include "engine/foundation/files/QdbTileArena.h"
#include "engine/foundation/files/QdbTileTable.h"
#include "engine/foundation/support/TvnCriticalSection.h"
#include "engine/foundation/support/vnMemory.h"
#include "platform/rtl/Exceptions.h"

class TvnFileSystem;
class TvnCryptor;
class TQdbJournal;
class TQdbJournalWriteBack;
class TQdbEncryption;
class TQdbPageManager;
class TvnLog;

VOLUMICA_EXCEPTION(EQdbPageManager, Exception);
VOLUMICA_EXCEPTION(EQdbPMStorageNotFound, EQdbPageManager);
VOLUMICA_EXCEPTION(EQdbPMStorageAccessDenied, EQdbPageManager);

// A byte position or size (not negative) divided by a page or tile size (positive): every
// page access places its page so, and the sizes in use are powers of two, which shift and
// mask instead of dividing.
struct TQdbSizeQuotient {
  int64_t Quotient;
  int64_t Remainder;
};
inline TQdbSizeQuotient DivideBySize(int64_t value, int64_t size) {
  // (The bit test, not std::has_single_bit: without a popcount instruction that is a call.)
  if (value >= 0 && size > 0 && (size & (size - 1)) == 0) {
    const int shift = std::countr_zero(uint64_t(size));
    return {value >> shift, value & (size - 1)};
  }
  return {value / size, value % size};
}

// A storage handle (0 for none): the storage's slot in the manager's list plus 1 in the low 16
// bits, and above them the slot's generation when the storage was opened. A slot is reused once
// its storage closed, with the next generation: a handle kept past the close then names no
// storage and is refused, instead of reaching the file that took the slot since.
using TQdbStorageHdl = int32_t;
// The session that works through a client storage.
using TQdbClientHdl = int32_t;

class TQdbTileList;

// The bytes of a tile a caller needs loaded (see partial loads above): a page site asks for
// its page's; the default, the whole tile.
struct TQdbTileBytes {
  size_t Offset = 0;
  size_t Count = SIZE_MAX;
};

// One cached tile. Its client handle is 0 when clean, the handle of the client that modified
// it first when modified, and -1 when stale (still hashed, skipped by lookups, read again by
// the page site that holds it).
class TQdbStoragePage {
public:
  // Memory from `arena`; `cleared`: zero-filled, else the caller overwrites every byte before use.
  TQdbStoragePage(TQdbTileArena& arena, size_t size, bool cleared);
  ~TQdbStoragePage();
  TQdbStoragePage(const TQdbStoragePage&) = delete;
  TQdbStoragePage& operator=(const TQdbStoragePage&) = delete;

  // The tile's bytes, to read.
  std::span<const uint8_t> Memory() const { return {FMemory.Data(), FMemorySize}; }
  // `count` bytes from `offset` on, to change (ERangeError beyond the tile): every change of a
  // cached tile's bytes takes them here, which marks their parts for the write-back (see
  // FMarkedParts). Flagging the tile modified is the page manager's (ModifyTile).
  std::span<uint8_t> Change(size_t offset, size_t count);
  size_t MemorySize() const { return FMemorySize; }
  TQdbClientHdl ClientHdl() const { return FClientHdl; }
  TQdbStorageHdl StorageHdl() const { return FStorageHdl; }
  int32_t TileNo() const { return FTileNo; }
  int32_t Locks() const { return FLocks; }
  bool IsStale() const { return FClientHdl < 0; }
  bool IsModified() const { return FClientHdl > 0; }
  // Whether the tile holds the file's bytes in `bytes` (they are in no part left to load). A
  // part once loaded stays so while the tile is cached, so a page site that holds the tile
  // asks without the lock.
  bool Holds(TQdbTileBytes bytes) const {
    const uint32_t missing = FMissingParts.load(std::memory_order_acquire);
    return missing == 0 || (missing & LoadParts(bytes)) == 0;
  }
  // Whether every part of the tile is loaded.
  bool IsWhole() const { return FMissingParts.load(std::memory_order_acquire) == 0; }

private:
  friend class TQdbPageManager;
  friend class TQdbStorage;
  friend class TQdbStoragePageSite;
  friend class TQdbTileList;

  // Resizes to `size` bytes, all of them zero when `clear` is set.
  void Reset(size_t size, bool clear);
  // Grows to `size` bytes; the added bytes are zero.
  void Grow(size_t size);
  // The tile's bytes for the page manager's own transfers (reads, encryption), which mark
  // nothing: they leave the tile as the file holds it.
  std::span<uint8_t> Bytes() { return {FMemory.Data(), FMemorySize}; }
  // A part of the tile is 1/64 of it rounded up to a power of two, at least 64 bytes: the
  // shift from a byte offset to its part.
  int PartShift() const {
    return FMemorySize <= 64 * 64 ? 6 : int(std::bit_width((FMemorySize - 1) >> 6));
  }
  // The load parts (of 1 << FLoadPartShift bytes, see FMissingParts) that hold `bytes`.
  uint32_t LoadParts(TQdbTileBytes bytes) const {
    if (bytes.Offset >= FMemorySize || bytes.Count == 0) return 0;
    const size_t last = std::min(bytes.Count, FMemorySize - bytes.Offset) + bytes.Offset - 1;
    const int first = int(bytes.Offset >> FLoadPartShift), end = int(last >> FLoadPartShift);
    return (~uint32_t(0) >> (31 - end)) & (~uint32_t(0) << first);
  }

  TQdbTileMemory FMemory;
  size_t FMemorySize = 0;
  // The bytes the file holds for the tile as the cache's last journaled write-back of it left
  // them (FMemorySize bytes; nullptr: not kept). A later write-back of the tile journals and
  // writes only the runs that differ from them. Kept only for tiles of unencrypted storages,
  // and only as long as the tile object holds the same bytes of the same file.
  std::unique_ptr<uint8_t[]> FWritten;
  // The parts of the tile (bit i: part i, see PartShift) whose bytes may differ from those the
  // file holds under it (and from FWritten): all of them for a tile made or reused, none once
  // it is loaded from the file or written, and each part Change gives out from then on. A
  // write-back compares only these parts with the file's bytes, so a change that bypassed
  // Change would be lost.
  uint64_t FMarkedParts = ~uint64_t(0);
  // The load parts (bit i: the bytes from i << FLoadPartShift on, one page of a tile loaded
  // partly) that hold zeros instead of the file's bytes: none but for a tile loaded for one
  // page of it (see partial loads above). Written under the page-cache lock after the part's
  // bytes; read by page sites without it.
  std::atomic<uint32_t> FMissingParts{0};
  int FLoadPartShift = 0;
  // The span [FChangedBegin, FChangedEnd) where the tile differs from the bytes the file
  // holds, as the journaling of the write-back in progress found it (empty: nothing changed;
  // the whole tile when it was journaled whole); the write that follows writes it.
  // Meaningful only from that journaling until that write.
  size_t FChangedBegin = 0;
  size_t FChangedEnd = 0;
  // The span [FDeferredBegin, FDeferredEnd) of the kept written bytes (FWritten) that
  // committed write-backs left in the journal for its checkpoint instead of writing them
  // (see TQdbPageManager::DeferWrites): the file does not hold it yet. Such a tile stays
  // cached until those bytes are written (a checkpoint, WriteDeferred, or before anything
  // drops, turns stale or reshapes the storage's tiles).
  bool FDeferred = false;
  size_t FDeferredBegin = 0;
  size_t FDeferredEnd = 0;
  TQdbClientHdl FClientHdl = 0;
  TQdbStorageHdl FStorageHdl = 0;
  int32_t FTileNo = 0;
  int32_t FLocks = 0;
  // The manager's load clock when the tile last went to the newest end of its list: the
  // lists stay in the order of these stamps (see TQdbPageManager::Touch).
  uint64_t FListedLoads = 0;
  bool FReused = false;   // a page site took the tile again after it was loaded or made
  bool FAhead = false;    // read ahead of a scan and not taken yet: its first taking is no reuse
  // Loaded from the file by itself at random (not made, not by a scan): taken again, it is
  // remembered when released (see TQdbPageManager::ReleasedTooSoon).
  bool FRandomLoad = false;
  // Loaded from a file whose page sites seldom find the tile they take cached (see
  // TQdbTakings): until it is taken again, it is the first to go.
  bool FSeldomTaken = false;
  // The manager's list of the tile's release class while the tile is cached, and its
  // neighbours there.
  TQdbTileList* FList = nullptr;
  TQdbStoragePage* FOlder = nullptr;
  TQdbStoragePage* FNewer = nullptr;
};

// The cached tiles of one release class in the order of their last use, oldest first, linked
// through the tiles themselves: a use moves its tile to the newest end (unless it went there
// a moment ago, see TQdbPageManager::Touch), and the
// release walk reads the tiles it releases (and the held or modified ones between them)
// rather than every cached tile.
class TQdbTileList {
public:
  TQdbTileList() = default;
  TQdbTileList(const TQdbTileList&) = delete;
  TQdbTileList& operator=(const TQdbTileList&) = delete;

  TQdbStoragePage* Oldest() const { return FOldest; }
  TQdbStoragePage* Newest() const { return FNewest; }
  size_t Count() const { return FCount; }
  int64_t Bytes() const { return FBytes; }
  // Puts `tile` (on no list) at the newest end.
  void Append(TQdbStoragePage& tile);
  // Takes `tile` off the list that holds it, if any.
  static void Remove(TQdbStoragePage& tile);
  // The tile on the list grew by `bytes`.
  static void Grown(TQdbStoragePage& tile, size_t bytes) {
    if (tile.FList) tile.FList->FBytes += int64_t(bytes);
  }

private:
  TQdbStoragePage* FOldest = nullptr;
  TQdbStoragePage* FNewest = nullptr;
  size_t FCount = 0;
  int64_t FBytes = 0;
};

using TQdbTilePtr = std::unique_ptr<TQdbStoragePage>;

// How often the page sites of one file find the tile they take already cached, over its last
// takings (both counts halve once they reach kSpan): the data pages that look-ups at random
// reach one each are seldom found so, the pages of an index that every look-up descends
// through mostly are. A tile read ahead of a scan and taken for the first time counts as not
// found.
class TQdbTakings {
public:
  void Count(bool cached) {
    ++FTakings;
    FCached += cached ? 1 : 0;
    if (FTakings >= kSpan) {
      FTakings /= 2;
      FCached /= 2;
    }
  }
  // Whether fewer than one taking in four found its tile cached, judged from half a span on.
  bool Seldom() const { return FTakings >= kSpan / 2 && FCached * 4 < FTakings; }

private:
  static constexpr uint32_t kSpan = 1024;
  uint32_t FTakings = 0;
  uint32_t FCached = 0;
};

// What the write-backs' comparisons of a file's tiles with the file's bytes found: of the
// marked bytes compared, how many had changed (both counts halve once the marked ones reach
// kSpan). Where the changes rewrite their bytes with others (items shifted along a page,
// records added), most are found changed: the read of the file's bytes spares the journal
// little of them, and the file's tiles go by their marked parts instead, but for one
// write-back in kProbe, which compares and so tells whether that still holds.
class TQdbComparisons {
public:
  void Count(size_t marked, size_t changed) {
    FMarked += marked;
    FChanged += changed;
    if (FMarked >= kSpan) {
      FMarked /= 2;
      FChanged /= 2;
    }
  }
  // Whether a write-back compares its tiles: until the comparisons have looked at kJudged
  // marked bytes and while they find at least half of them unchanged, else once in kProbe.
  bool Compare() {
    if (FMarked < kJudged || FChanged * 2 <= FMarked) return true;
    return ++FSkipped % kProbe == 0;
  }

private:
  static constexpr uint64_t kJudged = 64 * 1024;
  static constexpr uint64_t kSpan = 1 << 20;
  static constexpr uint32_t kProbe = 8;
  uint64_t FMarked = 0;
  uint64_t FChanged = 0;
  uint32_t FSkipped = 0;
};

// One open file of the cache, shared by every client that opened it.
class TQdbStorage {
public:
  TQdbStorage(std::u16string name, TvnFileSystem& fileSystem, int32_t fileHdl,
              std::unique_ptr<TQdbEncryption> encryption);
  ~TQdbStorage();
  TQdbStorage(const TQdbStorage&) = delete;
  TQdbStorage& operator=(const TQdbStorage&) = delete;

  const std::u16string& Name() const { return FName; }
  TvnFileSystem& FileSystem() const { return FFileSystem; }
  bool ReadOnly() const { return FReadOnly; }
  bool Exclusive() const { return FExclusive; }
  int32_t FileHdl() const { return FFileHdl; }
  TQdbEncryption* Encryption() const { return FEncryption.get(); }
  int32_t TileCount() const { return FTileCount; }
  int32_t TileSize() const { return FTileSize; }
  int32_t PageSize() const { return FPageSize; }
  int32_t RefCounter() const { return FRefCounter; }
  // Whether the file holds the tiles' bytes as the cache holds them (no encryption, or one
  // that keeps them), so that a part of a tile can be compared with the file and written.
  bool StoresPlainBytes() const;
  // 1 when T >= P (or P is not set yet), else P / T.
  int32_t TilesPerPage() const { return TilesPerPageFor(FPageSize); }
  int32_t TilesPerPageFor(int32_t pageSize) const;
  // Raises EQdbPageManager unless pages of `pageSize` bytes fill whole tiles or whole tile
  // groups (the page size divides T or T divides it): other sizes would let pages overlap.
  void CheckPageSize(int32_t pageSize) const;
  // Tiles on the modified chain, newest first.
  std::vector<TQdbStoragePage*> ModifiedTiles() const;
  // Whether a write-back would change the file: tiles modified, or a file of write rights
  // longer than its tiles, which a write-back cuts.
  bool NeedsWriteBack();
  // The tiles still modified, by their place in the file, into `tiles` (emptied first).
  void ModifiedTilesInFileOrder(std::vector<TQdbStoragePage*>& tiles) const;
  // The first tile of `tileNo` that is not stale, or nullptr.
  TQdbStoragePage* FindTile(int32_t tileNo) const;

private:
  friend class TQdbPageManager;
  friend class TQdbClientStorage;
  friend class TQdbStorageTargets;

  // Calls `callback` on every cached tile; a true result releases the tile (the manager files
  // it in the free lists). Afterwards tiles that are no longer modified leave the modified chain.
  void ForEachCachedPage(TQdbPageManager& manager, const std::function<bool(TQdbStoragePage&)>& callback);
  // The tile count from the file's size, rounded up to whole tiles.
  void UpdateTileCount();
  void SetTileCountFromSize(int64_t size);
  // The file's size for a write-back: asked of the file system only when the file may be
  // longer than its tiles (see FMayExceedTiles); else the tiles' end, which it does not pass.
  int64_t WriteBackSize();
  void AddToHash(TQdbTilePtr tile);
  // Takes the tile out of the table and off its release list.
  TQdbTilePtr UnlinkFromHash(TQdbStoragePage& tile);

  std::u16string FName;
  TvnFileSystem& FFileSystem;
  bool FReadOnly = false;
  bool FExclusive = false;
  int32_t FFileHdl;
  std::unique_ptr<TQdbEncryption> FEncryption;
  int32_t FTileSize;
  int32_t FTileCount = 0;
  int32_t FPageSize = 0;
  int32_t FRefCounter = 0;
  TQdbTileTable<TQdbStoragePage> FCachedPages;
  int32_t FHighestTileNo = -1;   // no cached tile has a higher number
  // Every cached tile numbered above FListedAbove has its number in FKeptBeyondEnd: the tiles
  // a cut of the file kept beyond its end (a site held them), which the next cut looks up
  // rather than walking every number up to the highest.
  int32_t FListedAbove = INT32_MAX;
  std::vector<int32_t> FKeptBeyondEnd;
  int32_t FNextReadTileNo = -1;  // the tile after the last one asked for: a scan asks for it next
  int32_t FScanLength = 0;       // the tiles asked for one after the other up to the last one (capped)
  TQdbTakings FTakings;
  TQdbComparisons FComparisons;
  std::vector<TQdbStoragePage*> FModified;             // the modified chain, newest last
  std::vector<TQdbStoragePage*> FDeferredTiles;        // the tiles with bytes deferred (FDeferred)
  // The file may be longer than FTileCount tiles, so that a write-back must ask its size and
  // cut it: set where the tile count comes down, where bytes reach the file outside the tiles
  // (direct writes, a journal's replay, a new handle) and by a write-back that fails or
  // writes past the tiles; cleared where the size is read and by a write-back that cut the
  // file to its tiles. Spares a commit one size request per file.
  bool FMayExceedTiles = true;
  // Whether FCoveringJournal covers the file (see TQdbJournal::Covers): asked at every
  // write-back, answered once per journal.
  const TQdbJournal* FCoveringJournal = nullptr;
  bool FCovered = false;
};

// The process-wide page cache.
class TQdbPageManager {
public:
  TQdbPageManager();
  ~TQdbPageManager();
  TQdbPageManager(const TQdbPageManager&) = delete;
  TQdbPageManager& operator=(const TQdbPageManager&) = delete;

  // ----- file systems (each takes the lock) -----
  // Registers `fileSystem` under `name` with no references. False when the name is taken: that
  // entry then counts one more reference and `fileSystem` is freed.
  bool AddFileSystem(std::u16string_view name, std::unique_ptr<TvnFileSystem> fileSystem);
  // The file system registered under `name` (built-in name comparison) with one more
  // reference, or nullptr.
  TvnFileSystem* GetFileSystem(std::u16string_view name);
  // Drops a reference; with none left closes and frees the file system. An unregistered file
  // system raises EQdbPageManager "Releasing file system: File system "%s" not fond".
  void ReleaseFileSystem(TvnFileSystem* fileSystem);

  // ----- memory limit (each takes the lock) -----
  // Each open database adds its cache size (KB) to the limit and takes it back when closed.
  void RegisterClient(TQdbClientHdl clientHdl, int32_t cacheSizeKB);
  void UnregisterClient(TQdbClientHdl clientHdl, int32_t cacheSizeKB);
  int64_t CacheLimit() const { return FCacheLimit; }
  int64_t CacheSize() const { return FCacheSize; }
  // Whether the cache has reached its limit with modified tiles, which only a write-back
  // frees (under the lock, for a caller without it). A cache full of clean tiles is not.
  bool ChangesFillCache();

  // Attaches a log (not owned) for the cache's lines, subsystem "Page Manager".
  void SetLog(TvnLog* log) { FLog = log; }

  // ----- storages (each takes the lock, which is re-entrant: callers may hold it) -----
  // Opens `fileName` or takes another reference to it when it is open already. Raises
  // EQdbPMStorageNotFound for a missing file and EQdbPMStorageAccessDenied when the file
  // cannot be opened, when either open is exclusive, or when the encryptions differ.
  TQdbStorageHdl OpenStorage(TvnFileSystem& fileSystem, const std::u16string& fileName,
                             TvnCryptor* cryptor, bool exclusive, bool readOnly);
  // Creates (or empties) `fileName` as a new storage with one reference. Raises
  // EQdbPageManager "Cannot create storage <name>: Error <code>" when that fails.
  TQdbStorageHdl CreateStorage(TvnFileSystem& fileSystem, const std::u16string& fileName,
                               TvnCryptor* cryptor);
  // Drops a reference; the last one releases the cached tiles (modified ones unwritten:
  // clients flush first), closes the file and frees the slot for the next storage opened or
  // created (under a new generation: this handle names no storage any more).
  void CloseStorage(TQdbClientHdl clientHdl, TQdbStorageHdl storageHdl);
  // The open storage of a handle; EQdbPageManager for a handle of no open storage (also one
  // whose storage closed, whatever took its slot since).
  TQdbStorage& Storage(TQdbStorageHdl storageHdl) const;
  // The length of the storage list: the most storages open at once so far.
  int32_t StorageSlots() const { return int32_t(FStorages.size()); }

  // The cached tile `tileNo` (grown to `tileCount` tiles and to the page size when smaller,
  // the added bytes read from the file) or one loaded with `tileCount` tiles from the file.
  // A failed read raises EQdbPageManager "Loading tile: Cannot read tile from storage".
  TQdbStoragePage* ReadStorageTile(TQdbClientHdl clientHdl, TQdbStorageHdl storageHdl,
                                   int32_t tileNo, int32_t tileCount);
  // A cleared tile for a position at or beyond the end, extending the tile count. Nothing is
  // read.
  TQdbStoragePage* NewStorageTile(TQdbClientHdl clientHdl, TQdbStorageHdl storageHdl,
                                  int32_t tileNo, int32_t tileCount);
  // Starts the byte at each position of the storage on its way to the processor's cache when
  // its tile is cached (a hint for a read soon after: nothing is loaded, nothing changes). One
  // call for several takes the lock once, and their lookups wait for memory together.
  void PrefetchBytes(TQdbStorageHdl storageHdl, std::span<const int64_t> positions);
  // Has the cache hold the `count` bytes of the storage from `position` on that run from one
  // tile group into the next (a record across two tiles), ahead of the page sites that read
  // them next: what the first group lacks at its end and the second at its start comes with
  // one read. A group not cached is made as a look-up's load makes it (see partial loads) and
  // counts as read ahead: its first taking by a site is no reuse. Nothing is taken or held.
  // Bytes within one group or over more than two, of a file whose tiles load whole, or whose
  // missing parts are no one stretch of the file are left to the sites. A failed read raises
  // "Loading tile: ..." and leaves the parts unloaded.
  void LoadBytes(TQdbStorageHdl storageHdl, int64_t position, size_t count);
  // Reopens the storage's file with mode 0x42 so that the file system records its size.
  void UpdateStorageDir(TQdbStorageHdl storageHdl);

  // ----- journals (each takes the lock) -----
  // Gives the registered file system `fileSystem` the journal `fileName` (one of its files),
  // unless it has one: from then on every write-back of its storages goes through the
  // journal, whole or not at all. Raises EQdbJournal when the journal cannot be opened.
  void AttachJournal(TvnFileSystem& fileSystem, const std::u16string& fileName);
  // The file system's journal, or nullptr.
  TQdbJournal* Journal(TvnFileSystem& fileSystem) const;
  // Opens the files of the registered file system `fileSystem` in `folder` (empty: all its
  // files) for reading only: the files of a database whose journal could not be made, or
  // whose file is read-only. From then on a write-back of the file system without a journal
  // that would change one of them (a modified tile, a cut, bytes added, a removal) raises
  // EQdbPageManager before anything is written, its tiles left modified, so that no path
  // writes them unjournalled; a journal attached later writes them whole. A file system never
  // opened so (a test bench's) writes without a journal as before.
  void SetReadOnly(TvnFileSystem& fileSystem, std::u16string_view folder);
  // Whether write-backs of the file system are synced: true without a journal (nothing to
  // choose) and in a journal's durable mode.
  bool IsDurable(TvnFileSystem& fileSystem) const;
  // Replays a hot journal of the file system (left by a process that died in a write-back) and
  // drops the clean cached tiles of its storages, which the replay may have changed: true when
  // one was replayed. Cheap when the journal is empty: a table lock asks every time.
  bool RecoverJournal(TvnFileSystem& fileSystem);
  // Writes the bytes that committed write-backs of the file system's storages left in the
  // journal for its checkpoint (see DeferWrites) to their files, so that a reader outside
  // this cache finds them there: another process's session once a table's write level is
  // given back, a copy of the files. Raises EQdbPageManager when a write fails; the tiles
  // not written keep their bytes deferred (the journal holds them).
  void WriteDeferred(TvnFileSystem& fileSystem);
  // Checkpoints every journal that keeps write-backs and has been idle for `idleMs` (or that
  // another process waits for): its files are synced and it is emptied. Failures are logged;
  // the write-backs stay whole in the journal. With `idleMs` above 0 it does nothing while
  // another thread holds the cache (a write-back looks for a waiting process itself).
  void CheckpointJournals(uint32_t idleMs);

  // ----- what client storages ask of a storage (each takes the lock) -----
  // Writes every modified tile; see TQdbClientStorage::Flush. Inside a TQdbWriteBackScope of
  // the calling thread it only enlists the storage for the scope's write-back.
  void FlushStorage(TQdbStorageHdl storageHdl);
  // A file of a file system that a write-back removes.
  struct TQdbRemoval {
    TvnFileSystem* FileSystem;
    std::u16string FileName;
  };
  // Bytes a write-back adds to a file that is no storage of the cache (a redo log), written
  // in the same write-back as the tiles: after a crash the file holds them exactly when the
  // tiles are in their files. `Write` puts them into the file through its owner's own handle
  // (synced, with the file's name, when asked) and raises on failure. `Bytes` are the
  // owner's, not copied (a transaction's log carries megabytes): they stay as they are until
  // the write-back is over.
  struct TQdbAppend {
    TvnFileSystem* FileSystem;
    std::u16string FileName;
    int64_t Offset;
    std::span<const uint8_t> Bytes;
    std::function<void(bool sync)> Write;
  };
  // One write-back: the modified tiles of `storages` (each file shortened to its tile count
  // first), the bytes of `appends` and the removal of `removals`. Through a journal, every file system's part is
  // whole or not begun after a crash; `durable` syncs it even in a journal's fast mode. A
  // failure before the write-back's commit point raises EQdbPageManager and leaves the tiles
  // modified and the files to remove in place; one after it is logged, the tiles stay
  // modified and the journal holds the write-back for the next one (or a recovery) to replay.
  void WriteBack(std::span<const TQdbStorageHdl> storages, std::span<const TQdbRemoval> removals,
                 bool durable = false, std::span<const TQdbAppend> appends = {});
  void UndoStorage(TQdbStorageHdl storageHdl);
  void InvalidateStorage(TQdbStorageHdl storageHdl);
  void SetStorageTileCount(TQdbStorageHdl storageHdl, int32_t tileCount);
  // A page site lets go of `tile`. When no site holds it any more and `discard` is set (a
  // stale tile, or one of another size), it leaves the hash for the free lists.
  void DetachTile(TQdbStoragePage& tile, bool discard);
  // Pushes a clean tile on its storage's modified chain for `clientHdl`, its missing parts
  // loaded first (a failed read raises and leaves the tile clean).
  void ModifyTile(TQdbStoragePage& tile, TQdbClientHdl clientHdl);

  void Lock() { FCriticalSection.Enter(); }
  void Unlock() { FCriticalSection.Leave(); }
  TvnCriticalSection& CriticalSection() { return FCriticalSection; }

  // Free tiles in the list of memory size class `sizeClass` (size / 8192).
  size_t FreeTileCount(size_t sizeClass) const;

  // Raises EQdbPageManager "<context>: <reason>", logging the context at severity 3.
  [[noreturn]] void RaiseError(const std::u16string& context, const std::u16string& reason);

private:
  friend class TQdbStorage;
  friend class TQdbStorageTargets;
  friend class TQdbStoragePageSite;
  struct TQdbFileSystemEntry;

  // ReadStorageTile, NewStorageTile and DetachTile for a caller that holds the lock.
  TQdbStoragePage* ReadTileLocked(TQdbStorageHdl storageHdl, int32_t tileNo, int32_t tileCount);
  // The same for a caller that has found the open storage of the handle; a page site names
  // the bytes it needs, which may leave the tile's others unloaded (see partial loads above).
  TQdbStoragePage* ReadTileLocked(TQdbStorage& storage, TQdbStorageHdl storageHdl, int32_t tileNo, int32_t tileCount,
                                  TQdbTileBytes bytes = {});
  // Reads the parts of a cached tile that hold `bytes` and are not loaded yet, each stretch of
  // neighbouring ones with one read; a failed read raises "Loading tile: ..." and leaves the
  // parts not read unloaded.
  void LoadMissingParts(TQdbStorage& storage, TQdbStoragePage& tile, TQdbTileBytes bytes = {});
  // The shift of the load parts of a tile of `size` bytes loaded at random for part of it: the
  // page size's for a file of plain bytes without modified tiles whose pages (a power of two)
  // split the tile into 2 to 32 of them; 0 (the tile loads whole) otherwise.
  static int PartialLoadShift(const TQdbStorage& storage, size_t size);
  TQdbStoragePage* NewTileLocked(TQdbStorageHdl storageHdl, int32_t tileNo, int32_t tileCount);
  void DetachTileLocked(TQdbStoragePage& tile, bool discard);

  void Log(int16_t severity, std::u16string_view msg);
  void CheckCacheLimit();
  void TrimTileCaches();
  // The free-tile list with the most tiles (the first of equals), or nullptr when all are empty.
  std::vector<TQdbTilePtr>* LargestTileCache();
  // Frees free tiles, one at a time from the list with the most, until the cache is under its
  // limit.
  void FreeTilesOverLimit();
  // Releases idle tiles in the order the memory limit above gives.
  void ReleaseIdleTiles();
  // A tile of `size` bytes, zero-filled when `clear` is set.
  TQdbTilePtr AllocTile(size_t size, bool clear);
  TQdbTileList& ClassList(const TQdbStoragePage& tile) {
    if (tile.IsStale()) return FStaleTiles;
    if (tile.FReused) return FReusedTiles;
    return tile.FSeldomTaken ? FSeldomTakenTiles : FFreshTiles;
  }
  // The tiles on the release lists but the stale one.
  size_t ListedTiles() const { return FSeldomTakenTiles.Count() + FFreshTiles.Count() + FReusedTiles.Count(); }
  // A page site takes or leaves a cached tile. A tile that went to the newest end of its
  // list within the last sixteenth of a turnover (counted in loads) stays where it is: a
  // tile taken again and again (the upper nodes of a tree, a record's tile) costs no list
  // move per taking, the lists keep the order of their stamps, and a tile's place is off its
  // last use by at most that sixteenth, far below the two turnovers that tell tiles used
  // lately from the others. While nothing is loaded, no use reorders anything.
  void Touch(TQdbStoragePage& tile) {
    if (tile.FList == &ClassList(tile) &&
        FLoadClock - tile.FListedLoads <= ListedTiles() / 16)
      return;
    ListTile(tile);
  }
  // Puts a cached tile at the newest end of its release class's list, stamped with the load
  // clock: after a use, or when it turned stale (the stale list keeps no order).
  void ListTile(TQdbStoragePage& tile) {
    TQdbTileList& list = ClassList(tile);
    tile.FListedLoads = FLoadClock;
    if (tile.FList == &list && list.Newest() == &tile) return;
    TQdbTileList::Remove(tile);
    list.Append(tile);
  }
  // Adds a tile just made or loaded (the newest use) to the storage's table and its list.
  void CacheTile(TQdbStorage& storage, TQdbTilePtr tile);
  std::vector<TQdbTilePtr>& GetTileCache(size_t size);
  // Loads tile `tileNo` of `tileCount` tiles and, with the same read, the groups of as many
  // tiles after it up to `ahead` of them within the file that are not cached. `random`: the
  // tile does not follow the one its storage gave last (no scan asks for it), so that it counts
  // as read again when ReleasedTooSoon says so.
  // A tile loaded at random by itself reads only the parts that hold `bytes` when
  // PartialLoadShift allows.
  TQdbStoragePage* LoadTile(TQdbStorage& storage, TQdbStorageHdl storageHdl, int32_t tileNo,
                            int32_t tileCount, int32_t ahead = 0, bool random = false, TQdbTileBytes bytes = {});
  // The tiles the release walk remembers: half as many as the limit holds tiles of 8 KB.
  size_t ReleasedMemory() const { return size_t(std::max<int64_t>(FCacheLimit, 0) / 8192 / 2); }
  // Whether a tile loaded at random, which the release walk let go lately (FReleased), is to
  // count as read again from its load (see the memory limit above).
  bool ReleasedTooSoon(TQdbStorageHdl storageHdl, int32_t tileNo);
  void ReleaseTile(TQdbTilePtr tile);
  // Writes the tile's memory at its place in the file, encrypted in place for the write and
  // decrypted again afterwards. Answers the file system's count.
  int32_t WriteTile(TQdbStorage& storage, TQdbStoragePage& tile);
  // What the journaling of a write-back tells the writing of a storage's tiles: the file's
  // size before the write-back, and whether tiles without kept written bytes keep them now.
  struct TJournaledWrite {
    int64_t FileSize;
    bool KeepWritten;
  };
  // Shortens the storage's file to its tile count and writes its modified tiles in the order
  // of their places, neighbours in one write; a failed write raises "Saving tile: ..." and
  // leaves its tiles and those not written yet modified. After the journaling (`journaled`) a
  // tile of a file of plain bytes writes only the span the journaling found changed, and keeps
  // its written bytes when asked, within the cache's allowance; otherwise tiles are written
  // whole and forget their kept bytes.
  void WriteModifiedTiles(TQdbStorage& storage, const TJournaledWrite* journaled = nullptr);
  // Keeps the tile's bytes as written, when the allowance (an eighth of the cache) has room.
  void KeepWritten(TQdbStoragePage& tile);
  // Whether the committed write-back of `storages` (records of their tiles only, no size, removal or
  // appended bytes) can leave its tiles' bytes to the journal's checkpoint: every file of
  // plain bytes and of write rights, and every modified tile's bytes keepable as written
  // within the allowance.
  bool CanDeferWrites(const std::vector<TQdbStorage*>& storages) const;
  // Leaves the journaled changes of the storage's modified tiles in the journal, which
  // keeps them until its checkpoint, instead of writing them: each tile keeps its bytes as
  // written (those the journal's replay gives the file) and the span the file lacks, and is
  // clean from then on. A commit of a few rows then writes the journal alone, as the
  // checkpoint writes each tile once for all the commits that changed it. (After
  // CanDeferWrites; nothing here fails.)
  void DeferWrites(TQdbStorage& storage);
  // Writes the storage's deferred bytes to its file (see FDeferred); raises "Saving tile: ..."
  // on a failed write, the tiles not written keeping theirs deferred.
  void WriteDeferredTiles(TQdbStorage& storage);
  // Forgets the tile's written bytes (its memory changes under them, or it leaves the file).
  void DropWritten(TQdbStoragePage& tile);
  // Whether the journal covers the storage's file (worked out once per storage and journal).
  static bool Covers(const TQdbJournal& journal, TQdbStorage& storage);
  // Journals the storage's modified tiles (see JournalTile), each compared with the bytes
  // the file holds under it: its kept written bytes, else those read from the file when the
  // tile lies below `unchangedEnd` (where the file keeps its bytes through the write-back's
  // records) and the file holds plain bytes; such a tile with few parts marked goes by them
  // (JournalMarkedParts), unread, as does every such tile of a write-back that the file's
  // comparisons tell not to compare (TQdbComparisons). Tiles from `inPlaceFrom` on were written in place (see
  // WriteTilesInPlace): they are not journaled, and the write after the commit skips them.
  // Answers the count of tiles journaled.
  size_t JournalTiles(TQdbJournalWriteBack& writeBack, TQdbStorage& storage, int64_t unchangedEnd,
                      int64_t inPlaceFrom);
  // The bytes of the storage's modified tiles, when its file may be extended in place (plain
  // bytes, writable, not longer than its tiles); else 0.
  static int64_t InPlaceCandidateBytes(const TQdbStorage& storage);
  // The bytes of the storage's modified tiles that lie at or past `fileSize`, the file's
  // committed end (0 when the file is longer than its tiles).
  static int64_t AppendedBytes(const TQdbStorage& storage, int64_t fileSize);
  // Writes the modified tiles that lie at or past `from` into the file, neighbours in one
  // write, and (`durable`) syncs it. The tiles stay modified until the write-back after the
  // commit, which finds their spans empty. Raises "Saving tile: ..." on a failure.
  void WriteTilesInPlace(TQdbStorage& storage, int64_t from, bool durable);
  // Journals the modified tile: the runs that differ from `was`, the bytes the file holds
  // under it, when given and they are at most half the tile, else the whole tile; sets the
  // span the write that follows writes.
  void JournalTile(TQdbJournalWriteBack& writeBack, TQdbStorage& storage, TQdbStoragePage& tile,
                   const uint8_t* was);
  // Journals the tile's stretches of marked parts as they are, for a tile that equals the
  // file's bytes outside them; sets the span the write that follows writes.
  void JournalMarkedParts(TQdbJournalWriteBack& writeBack, TQdbStorage& storage, TQdbStoragePage& tile);
  // Journals the runs in FChangedRuns of the tile and sets their span for the write.
  void JournalRuns(TQdbJournalWriteBack& writeBack, TQdbStorage& storage, TQdbStoragePage& tile);
  // Raises EQdbPageManager when a write-back without a journal would change a file in
  // `folder`, opened for reading only (see SetReadOnly): nothing is written then.
  // The lists of a write-back, kept between write-backs for their room: a commit of a few
  // tiles takes none of them from the heap. A write-back takes them (TKeptWriteBackLists) and
  // gives them back emptied; one that came in meanwhile would make its own.
  struct TWriteBackLists {
    std::vector<TvnFileSystem*> FileSystems;
    // One file system's part: its storages, the files it removes and the bytes it appends.
    std::vector<TQdbStorage*> Storages;
    std::vector<std::u16string_view> Removals;
    std::vector<const TQdbAppend*> Appends;
    // The journaled part's storages that its journal covers, each file's size before the
    // write-back and where its tiles are written in place from.
    std::vector<TQdbStorage*> Covered;
    std::vector<int64_t> FileSizes;
    std::vector<int64_t> InPlaceFrom;
    void Clear();
  };
  class TKeptWriteBackLists;
  void RefuseReadOnlyWriteBack(const std::u16string& folder, const TWriteBackLists& part);
  // The part of a write-back that goes through `journal`: every storage belongs to its file system.
  void JournaledWriteBack(TQdbJournal& journal, TvnFileSystem& fileSystem, TWriteBackLists& part, bool durable);
  // Drops the clean tiles of every storage of the file system (after its files changed under them).
  void DropCleanTiles(TvnFileSystem& fileSystem);
  TQdbFileSystemEntry* EntryOf(TvnFileSystem& fileSystem) const;
  // Reads the file from byte `position` (a tile's start, or a load part's in a file of plain
  // bytes) on into `blocks` and decrypts the blocks that were read; a failed read raises
  // "Loading tile: ...". Bytes past the end of the file are cleared.
  void ReadBlocks(TQdbStorage& storage, int64_t position, std::span<uint8_t> blocks);
  // The same for the blocks from byte `position` (a tile's start, or a load part's in a file of
  // plain bytes) on read into `pieces` one after the other, with one read of the file system.
  void ReadRun(TQdbStorage& storage, int64_t position, std::span<const std::span<uint8_t>> pieces);
  // The cached group from tile `tileNo` of `tileCount` tiles, or one made for LoadBytes with no
  // part loaded, read ahead; nullptr for a cached one of another size.
  TQdbStoragePage* GroupAhead(TQdbStorage& storage, TQdbStorageHdl storageHdl, int32_t tileNo, int32_t tileCount);
  // Releases unheld tiles at or above `tileCount` that are not modified; the others there
  // turn stale.
  void DropTilesFrom(TQdbStorage& storage, int32_t tileCount);
  void EncryptTile(TQdbStorage& storage, TQdbStoragePage& tile);
  // Decrypts the T-byte blocks of `blocks` that begin below `count`.
  void DecryptBlocks(TQdbStorage& storage, std::span<uint8_t> blocks, size_t count);
  TQdbStorageHdl FindStorage(TvnFileSystem& fileSystem, const std::u16string& fileName) const;
  // Puts a storage into the highest free slot, or a new one when none is free.
  TQdbStorageHdl AddStorage(std::unique_ptr<TQdbStorage> storage);
  // A place in the storage list; `FGeneration` counts the storages closed in it.
  struct TQdbStorageSlot {
    std::unique_ptr<TQdbStorage> FStorage;
    uint16_t FGeneration = 0;
  };
  // The slot of a handle; past every slot for a handle without one (its low bits 0).
  static size_t SlotOf(TQdbStorageHdl storageHdl) { return size_t(storageHdl & 0xFFFF) - 1; }
  // The open storage of a handle of the slot's current generation, or nullptr. A negative
  // handle has a generation above every slot's.
  TQdbStorage* FindOpen(TQdbStorageHdl storageHdl) const {
    const size_t slot = SlotOf(storageHdl);
    if (slot >= FStorages.size()) return nullptr;
    const TQdbStorageSlot& place = FStorages[slot];
    return place.FGeneration == uint32_t(storageHdl) >> 16 ? place.FStorage.get() : nullptr;
  }
  std::unique_ptr<TQdbStorage> NewStorage(TvnFileSystem& fileSystem, const std::u16string& fileName,
                                          int32_t fileHdl, TvnCryptor* cryptor);

  // Before everything that holds tiles: it outlives them.
  TQdbTileArena FTileArena;
  // The cached tiles by release class (see the memory limit above): not read again since
  // their load from a file whose tiles are seldom taken again, the other ones not read again
  // since their load, read again, stale. Before the storages, whose tiles leave them when
  // destroyed.
  TQdbTileList FSeldomTakenTiles;
  TQdbTileList FFreshTiles;
  TQdbTileList FReusedTiles;
  TQdbTileList FStaleTiles;
  std::vector<std::unique_ptr<TQdbFileSystemEntry>> FFileSystems;
  std::vector<TQdbStorageSlot> FStorages;
  std::vector<std::vector<TQdbTilePtr>> FTileCaches;
  TvnCriticalSection FCriticalSection;
  TvnLog* FLog = nullptr;
  std::vector<uint8_t> FRunBuffer;  // where a run reads the bytes of groups already cached
  // Tiles' bytes as the file holds them, read by JournalTiles.
  std::vector<uint8_t> FFileImage;
  // Neighbouring tiles' changed spans, written by WriteModifiedTiles in one gathered write.
  std::vector<std::span<const uint8_t>> FGatheredSpans;
  // A write-back's tiles of one file in file order, and the changed runs of one tile: kept,
  // so that a small commit takes no memory from the heap for them.
  std::vector<TQdbStoragePage*> FTilesInOrder;
  std::vector<TQdbByteRun> FChangedRuns;
  TWriteBackLists FWriteBackLists;
  int64_t FCacheLimit = 0;
  int64_t FCacheSize = 0;
  int64_t FWrittenSize = 0;      // bytes of the tiles' kept written images (FWritten)
  int64_t FNextReleaseWalk = 0;  // cache size from which idle tiles are looked for again
  uint64_t FLoadClock = 0;       // counts the tiles loaded or made: the cache's turnover
  // The clean tiles the release walk let go lately, and the balance of those asked for again
  // soon after: each that had not been read again counts one for taking such tiles in as read
  // again, each that had been counts eight against (see ReleasedTooSoon).
  TQdbReleasedTiles FReleased;
  int64_t FReleaseScore = 0;
};

// The one page manager of the process, created on first use.
TQdbPageManager& GetPageManager();

// Gathers the flushes of the calling thread into one write-back: while a scope lives, a
// storage flushed on this thread is only enlisted, and Commit of the outermost scope writes
// every enlisted storage (and removes the files named by Remove) in one write-back. An inner
// scope adds to the outermost one and its Commit does nothing. A scope destroyed uncommitted
// leaves the enlisted tiles modified, for a later flush.
class TQdbWriteBackScope {
public:
  explicit TQdbWriteBackScope(TQdbPageManager& pageManager);
  ~TQdbWriteBackScope();
  TQdbWriteBackScope(const TQdbWriteBackScope&) = delete;
  TQdbWriteBackScope& operator=(const TQdbWriteBackScope&) = delete;

  // The outermost scope of the calling thread, or nullptr.
  static TQdbWriteBackScope* Current();
  bool IsOutermost() const { return FOuter == nullptr; }
  void Enlist(TQdbStorageHdl storageHdl);
  // Leaves a storage out again (it is closing and writes its tiles itself).
  bool Withdraw(TQdbStorageHdl storageHdl);
  // Removes the file in the same write-back.
  void Remove(TvnFileSystem& fileSystem, std::u16string fileName);
  // Adds bytes to a file in the same write-back (see TQdbPageManager::TQdbAppend).
  void Append(TQdbPageManager::TQdbAppend append);
  // Syncs the write-back even in a journal's fast mode.
  void RequireDurable() { Outermost().FDurable = true; }
  // Runs `written` once the outermost scope's write-back has happened (never when it fails).
  void OnWritten(std::function<void()> written) { Outermost().FLists.Written.push_back(std::move(written)); }
  // See TQdbPageManager::WriteBack; nothing for an inner scope.
  void Commit();

  // What a scope gathers for its write-back. The outermost scope of a thread takes the lists
  // the thread's last one left, emptied, for their room: a statement's commit takes none of
  // them from the heap.
  struct TLists {
    std::vector<TQdbStorageHdl> Storages;
    std::vector<TQdbPageManager::TQdbRemoval> Removals;
    std::vector<TQdbPageManager::TQdbAppend> Appends;
    std::vector<std::function<void()>> Written;
    void Clear();
  };

private:
  TQdbWriteBackScope& Outermost() { return FOuter ? *FOuter : *this; }

  TQdbPageManager& FPageManager;
  TQdbWriteBackScope* FOuter;
  TLists FLists;
  bool FDurable = false;
};

class TQdbStoragePageSite;

// One session's view of one storage: it names the file, chooses the page size, opens or
// creates the storage and flushes, undoes or invalidates its tiles.
class TQdbClientStorage {
public:
  TQdbClientStorage(TQdbPageManager& pageManager, TvnFileSystem& fileSystem,
                    TQdbClientHdl clientHdl, TvnCryptor* cryptor);
  // Closes the storage when open.
  ~TQdbClientStorage();
  TQdbClientStorage(const TQdbClientStorage&) = delete;
  TQdbClientStorage& operator=(const TQdbClientStorage&) = delete;

  // A closed view with the same page manager, file system and client, without cryptor, name
  // or page size.
  std::unique_ptr<TQdbClientStorage> CreateSibling() const;

  // Opens the storage named Name; the page size is the storage's when another client set it,
  // else this client's, else the file system's. The page manager's exceptions pass on and
  // leave the view closed.
  void Open(bool readOnly, bool exclusive);
  // Creates the file as a new storage.
  void NewStorage();
  // Frees the work page, lets every page site of this view go of its tile (a site keeps no
  // pointer into a closed storage) and closes this view's reference to the storage.
  void Close();
  bool IsOpen() const { return FStorageHdl != 0; }

  // Writes the storage's modified tiles (of every client) after cutting the file to the tile
  // count. A failed write raises EQdbPageManager "Saving tile: Cannot write tile to storage"
  // and leaves that tile and the older ones modified.
  void Flush();
  // Drops every modified tile of the storage: held ones turn stale and are read again.
  void Undo();
  // Drops every cached tile so that it is read again (after another process may have
  // changed the file).
  void Invalidate();
  // Sets the storage's length to the tiles that hold `pageCount` pages (at least one tile);
  // the file shrinks at the next Flush.
  void SetPageCount(int32_t pageCount);
  // A page size with another tile count per page writes the modified tiles and drops the
  // cached ones.
  void SetPageSize(int32_t pageSize);
  void UpdateDir();

  std::unique_ptr<TQdbStoragePageSite> CreatePageSite();
  std::unique_ptr<TQdbStoragePageSite> ReadPage(int32_t pageNo);
  std::unique_ptr<TQdbStoragePageSite> NewPage(int32_t pageNo);

  // TQdbPageManager::PrefetchBytes for this storage; nothing when closed.
  void PrefetchBytes(std::span<const int64_t> positions) {
    if (FStorageHdl != 0) FPageManager.PrefetchBytes(FStorageHdl, positions);
  }
  // TQdbPageManager::LoadBytes for this storage; nothing when closed.
  void LoadBytes(int64_t position, size_t count) {
    if (FStorageHdl != 0) FPageManager.LoadBytes(FStorageHdl, position, count);
  }
  // Reads or writes the file directly, bypassing the cache and its lock. A failed or short
  // transfer raises EQdbPageManager naming the storage, the position and the reason.
  void ReadDirect(int64_t pos, std::span<uint8_t> buffer);
  void WriteDirect(int64_t pos, std::span<const uint8_t> buffer);

  const std::u16string& Name() const { return FName; }
  void SetName(std::u16string name) { FName = std::move(name); }
  TQdbClientHdl ClientHdl() const { return FPageManClientHdl; }
  TQdbPageManager& PageManager() const { return FPageManager; }
  TvnFileSystem& FileSystem() const { return FFileSystem; }
  TQdbStorageHdl StorageHdl() const { return FStorageHdl; }
  bool ReadOnly() const;
  bool Exclusive() const;
  // Tile count * T.
  int64_t Size() const;
  int32_t PageSize() const { return FPageSize; }
  // Size / P rounded up.
  int32_t PageCount() const;

  // The open storage; EQdbPageManager when the view is closed.
  TQdbStorage& Storage() const;

private:
  friend class TQdbStoragePageSite;

  void CheckOpen() const;
  // PageCount of the open storage the view has found.
  int32_t PageCountOf(const TQdbStorage& storage) const;
  [[noreturn]] void RaiseDirectError(const char16_t* what, int64_t pos, size_t size, int32_t done);

  TQdbPageManager& FPageManager;
  TvnFileSystem& FFileSystem;
  TvnCryptor* FCryptor;
  int32_t FPageSize = 0;
  TQdbClientHdl FPageManClientHdl;
  TQdbStorageHdl FStorageHdl = 0;
  std::u16string FName;
  std::unique_ptr<TQdbStoragePageSite> FWorkPage;
  std::vector<TQdbStoragePageSite*> FSites;  // the live page sites of this view (not owned)
};

// A cursor on one page of a client storage: it keeps the tile that holds the page attached
// (locked in the cache) and reads and writes little-endian values at offsets in the page.
// Every access first re-reads a tile that has turned stale; an offset outside the page
// raises ERangeError, an access without a current page EQdbPageManager. A page site must not
// outlive its client storage.
class TQdbStoragePageSite {
public:
  explicit TQdbStoragePageSite(TQdbClientStorage& clientStorage);
  // Releases the attached tile under the page-cache lock.
  ~TQdbStoragePageSite();
  TQdbStoragePageSite(const TQdbStoragePageSite&) = delete;
  TQdbStoragePageSite& operator=(const TQdbStoragePageSite&) = delete;

  // Makes an existing page current; a page outside the storage raises EQdbPageManager
  // "Loading page %d of storage "%s": Page no is invalid".
  void LoadPage(int32_t pageNo) { LoadPage(pageNo, 0); }
  // The same, the tile holding besides the page the `reach` bytes from the page's start on as
  // far as its memory goes (bytes that run on from the page into the next ones of the tile, a
  // record across pages): what of them a look-up's load left unloaded comes with one read.
  void LoadPage(int32_t pageNo, size_t reach);
  // Makes a page current that may lie beyond the end; such a page gets a new cleared tile
  // and extends the storage.
  void InitPage(int32_t pageNo);
  void UnloadPage();
  // Copies the current page to page `pageNo` (made current with InitPage) and flags it
  // modified; the old page keeps its content.
  void MovePage(int32_t pageNo);
  // `count` bytes of the page from `offset` on, to change (ERangeError outside the page): the
  // attached tile is flagged modified by this client (the first modifier keeps it) and the
  // bytes marked for its write-back. Every change of a page's bytes goes through here (the
  // writes below do), and only within the bytes it gave out.
  std::span<uint8_t> Change(size_t offset, size_t count);
  // The page's bytes from `offset` on, to change.
  std::span<uint8_t> ChangeFrom(size_t offset) {
    const size_t size = Memory().size();
    return Change(offset, offset <= size ? size - offset : 0);
  }

  int32_t PageNo() const { return FPageNo; }
  int32_t PageSize() const { return FClientStorage.PageSize(); }
  TQdbClientStorage& ClientStorage() const { return FClientStorage; }
  // The current page's bytes to read (re-read when stale). Index and data pages are read through
  // it for every item, so an attached fresh tile is answered here.
  std::span<const uint8_t> Memory() {
    if (FPageNo < 0 || !FStorageTile || FStorageTile->IsStale()) Refresh();
    const std::span<const uint8_t> tile = FStorageTile->Memory();
    if (FTileOffset >= tile.size()) return {};
    return tile.subspan(FTileOffset, std::min(size_t(PageSize()), tile.size() - FTileOffset));
  }
  // The page's bytes from `offset` on (ERangeError past the page).
  std::span<const uint8_t> GetAddress(size_t offset);
  TQdbStoragePage* StorageTile() const { return FStorageTile; }

  int8_t ReadInt8(size_t offset) { return TvnMemory::ReadInt8(Memory(), offset); }
  int16_t ReadInt16(size_t offset) { return TvnMemory::ReadInt16(Memory(), offset); }
  int32_t ReadInt32(size_t offset) { return TvnMemory::ReadInt32(Memory(), offset); }
  void WriteInt8(size_t offset, int8_t value);
  void WriteInt16(size_t offset, int16_t value);
  void WriteInt32(size_t offset, int32_t value);

  // Moves `count` bytes inside the page (overlapping ranges allowed).
  void Copy(size_t offsetFrom, size_t offsetTo, size_t count);
  void CopyFrom(std::span<const uint8_t> source, size_t offsetFrom, size_t offsetTo, size_t count);
  void CopyFrom(TQdbStoragePageSite& source, size_t offsetFrom, size_t offsetTo, size_t count);
  void CopyTo(size_t offsetFrom, std::span<uint8_t> dest, size_t offsetTo, size_t count);
  // Asks the processor to fetch the page's bytes from `offset` on (at most `count`, within the
  // page) into its caches ahead of a read that is likely to follow; changes nothing.
  void Prefetch(size_t offset, size_t count);

  // Word-prefixed strings: a 16-bit length, then the characters.
  std::string ReadWPAnsiString(size_t offset) { return TvnMemory::ReadWPAnsiString(Memory(), offset); }
  std::u16string ReadWPWideString(size_t offset) { return TvnMemory::ReadWPWideString(Memory(), offset); }
  void WriteWPAnsiString(size_t offset, std::string_view value);
  void WriteWPWideString(size_t offset, std::u16string_view value);
  // The same, advancing `offset` past the string.
  void WriteWPAnsiString(std::string_view value, size_t& offset);
  void WriteWPWideString(std::u16string_view value, size_t& offset);

  std::unique_ptr<TQdbStoragePageSite> CreateSibling() const;

private:
  // Where a page lies: the first tile of its group, the group's tile count and memory size,
  // and the page's offset in the tile.
  struct TPlace {
    int32_t firstTile;
    int32_t tileCount;
    size_t memorySize;
    size_t offset;
  };
  static TPlace Place(const TQdbStorage& storage, int32_t pageSize, int32_t pageNo);
  // The bytes of the page's tile a load of the page holds: the page's, and `reach` bytes from
  // its start on.
  TQdbTileBytes Needed(const TPlace& place, size_t reach) const {
    return {place.offset, std::max(reach, size_t(PageSize()))};
  }

  // Attaches the tile of the current page, creating one beyond the end when `create` is set.
  void AttachTile(bool create);
  // The same for the page's place in the open storage, both worked out by the caller, the
  // tile holding the page and the `reach` bytes from its start on (see LoadPage).
  void AttachTileAt(TQdbStorage& storage, const TPlace& place, bool create, size_t reach = 0);
  // Re-attaches a stale tile; raises when no page is current.
  void Refresh();
  // Drops the attached tile (under the page-cache lock).
  void DetachTile();

  TQdbClientStorage& FClientStorage;
  int32_t FPageNo = -1;
  size_t FTileOffset = 0;
  // The tile memory and page size of the page's place when it was worked out.
  size_t FPlaceSize = 0;
  int32_t FPlacePageSize = 0;
  TQdbStoragePage* FStorageTile = nullptr;
};
