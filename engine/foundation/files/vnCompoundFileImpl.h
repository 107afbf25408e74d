#pragma once
// The shared implementation of a compound file (format: vnCompoundFormat.h). Every view
// (TvnCompoundFileIntf) of the same file in the process shares one TvnCompoundFileImpl, which
// owns the operating-system handle, keeps the inner files in use with their cached tiles,
// commits changed tiles, and runs the locking protocol:
//
// - Client locks. Each view is a client with read and write counts. A granted BeginRead or
//   BeginWrite enters the critical section and keeps it until the matching End, so the other
//   threads of the process wait while one works; the counts decide between clients of one
//   thread. A reader needs that no client writes; a writer that no other client holds a lock.
// - Physical locks. Between processes the lock area (bytes 768 to 777) is locked: a reader
//   holds one of the ten bytes, a writer all ten: the byte of its read lock and the bytes
//   around it, so that a read lock becomes a write lock and a write lock becomes a read lock
//   again without ever being given up (client read counts never stand without a physical
//   lock). Retries sleep through os::TimeSource. An exclusive implementation (file opened
//   unshared) takes no byte locks.
// - Change counter. Taking the write lock raises the header's counter (written with the next
//   commit); a process that finds another value on disk when it locks drops its cached tiles.
// - Idle locks. Physical locks stay held after the last End; ReleaseIdleLocks (run by the
//   idle-lock thread, at close, and when a file's last handle goes) commits and gives up the
//   write lock when no client writes and the read lock (after the journal's checkpoint) when
//   no client holds any lock. A round of the thread that fails makes the next BeginRead or
//   BeginWrite raise its error.
//
// - Commits. Every change stays in the tile cache until a commit (the idle round, a file's
//   last handle, the cache of one file growing past its bound, closing): the new tiles get
//   their places, and every changed tile with the file's new length goes first to the journal
//   beside the file (QdbJournal.h; closing record, synced), then into the file (not synced);
//   a small commit leaves that write to the journal (TvnTileSlot::Deferred), whose bytes are
//   written before the write lock goes (no other process reads the file before), before a
//   slot holding them goes, and by the checkpoint.
//   The journal keeps the commits after each other until its checkpoint syncs the file and
//   empties it: before the last physical lock goes (the idle round, closing), or when the
//   journal has grown past its bound. A commit therefore costs one sync, and while the
//   journal keeps commits this process holds a physical lock, so nobody else writes the file
//   (nor waits for the journal) before the file holds them for good. A file is shortened only
//   by a commit's write, after its journal holds the header and chains without the cut tiles.
//   A commit that appends many tiles past the file's end writes those into the file in place,
//   synced before its commit point, rather than through the journal (QdbJournal.h: extended
//   in place; a crash before the commit point cuts them away).
//   A crash leaves the file as before or as after each commit: a journal left whole is
//   replayed, every commit it keeps in order, by whoever next takes a physical lock (or opens
//   the file), and the others drop their cached tiles by the change counter. A journal kept
//   by a live process is not replayed: its lock byte tells. A write into the file that fails
//   after the commit point keeps the write lock and the changed tiles until the journal is
//   replayed; the next operation reports the failure.
//
// Damaged files (a short file, a bad header, entries or chains pointing outside the file,
// cycles) raise EvnCompoundFileError "Compound file %s is damaged: ...": every walk through
// the FAT is bounded by the tile count and every tile number is checked before it is used.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/foundation/support/TvnCriticalSection.h"
#include "engine/foundation/files/QdbByteRuns.h"
#include "engine/foundation/files/QdbJournal.h"
#include "engine/foundation/files/vnCompoundFormat.h"

class TvnCompoundFileImpl;
class TvnCompoundFileThread;
class TvnOSFileSystem;
class TvnIdleLockPacer;
class TvnVirtualDirectory;

enum class TvnPhysicalLockType { pltNone, pltRead, pltWrite };

// A cached tile of an inner file.
struct TvnTileSlot {
  TvnTileSlot();
  // A part of a tile: 1/64 of it, 128 bytes.
  static constexpr int kPartShift = 7;
  static_assert(vncf::kTileSize == 64 << kPartShift);

  // `count` bytes of Data from `offset` on (within the tile), to change: the slot is flagged
  // modified and the parts the bytes touch are marked. Every change of Data after the slot
  // was filled goes through here.
  std::span<uint8_t> Change(size_t offset, size_t count);

  int32_t TileNo = vncf::kEndOfChain;  // -1 while New
  bool New = false;       // no tile allocated yet (the slot after the file's last tile)
  bool Modified = false;  // changed since read
  bool Locked = false;    // never released (tile 0 of the master file)
  std::vector<uint8_t> Data;  // kTileSize bytes, zero when first made
  // The tile's bytes in the file as the last commit wrote them (empty: not kept). The next
  // commit of the tile journals and writes only the runs that differ from them.
  std::vector<uint8_t> Written;
  // The parts (bit i: the bytes from i << kPartShift on) where Data may differ from Written:
  // none once a commit kept Written, and each part Change gives out from then on. A commit
  // compares only these parts with Written, and copies only these into it.
  uint64_t MarkedParts = ~uint64_t(0);
  // The span [DeferredBegin, DeferredEnd) of Written that commits left in the journal for its
  // checkpoint instead of writing it (see TvnCompoundFileImpl::WriteBack): the file does not
  // hold it yet. Such a slot stays cached, under the write lock, until those bytes are written.
  bool Deferred = false;
  size_t DeferredBegin = 0;
  size_t DeferredEnd = 0;
};

// A changed tile on its way to the file: its number, the first tile of its inner file (for
// the error message), and its 8192 bytes.
struct TvnTileImage {
  int32_t Tile;
  int32_t FirstTile;
  std::span<const uint8_t> Data;
  std::span<const uint8_t> Written;  // the bytes the file holds for it, when kept (TvnTileSlot)
  uint64_t MarkedParts;              // where Data may differ from Written (TvnTileSlot)
  TvnTileSlot* Slot;                 // the slot the image is of
};

// Bytes of a tile image that a commit journals and writes, at their place in the file.
struct TvnTilePiece {
  int64_t Offset;
  std::span<const uint8_t> Bytes;
};

// An inner file in use: a chain of tiles with its length, named by an entry of a directory
// (none for the master file and the root directory).
class TvnVirtualFile {
public:
  TvnVirtualFile(TvnCompoundFileImpl& file, TvnVirtualDirectory* directory, int32_t dirIndex);
  virtual ~TvnVirtualFile();
  TvnVirtualFile(const TvnVirtualFile&) = delete;
  TvnVirtualFile& operator=(const TvnVirtualFile&) = delete;

  int64_t Size();
  int32_t FirstTile();
  // Copies up to data.size() bytes from `pos`, never past the length: the count copied
  // (0 for a negative position or one at or beyond the length).
  int32_t Read(int64_t pos, std::span<uint8_t> data);
  // Copies data into the file at `pos` (not beyond the length: no gaps), extending it:
  // data.size(), or 0 for a negative position or one beyond the length.
  int32_t Write(int64_t pos, std::span<const uint8_t> data);
  // Grows or shrinks the file to `size` bytes (its chain follows; new bytes are zero). The
  // tiles freed or added and the new bytes stay in the cache until the next commit.
  void SetSize(int64_t size);
  // Gives the new tiles their places in the chain and records the first tile and length in
  // the entry: the file is then ready to be committed (CollectImages).
  void Prepare();
  // Adds the tiles changed since the last commit (New ones must have been prepared).
  void CollectImages(std::vector<TvnTileImage>& images);
  // Told that the collected tiles reached the file: with `keepWritten` each one below
  // `tileCount` (the file's) keeps its bytes as written.
  void MarkClean(bool keepWritten, int32_t tileCount);
  // Forgets the bytes as written of the changed tiles, and the bytes they deferred: the file
  // under them is no longer known (their commit waits for the journal's replay).
  void ForgetWritten();
  // Forgets the cached tiles without writing them (the file changed in another process);
  // the first tile and length are read again from the entry on the next use.
  virtual void DropCache();
  // Whether a slot holds bytes the file lacks: changed, new, or deferred to the checkpoint.
  bool IsDirty() const;
  // The tile of chain position `index`, -1 when the chain is shorter.
  int32_t TileAt(int64_t index);
  // The whole chain (checked: in range, no cycle).
  const std::vector<int32_t>& Chain();
  // Frees every tile of the chain and empties the file (used when it is deleted).
  void FreeAllTiles();

  virtual bool IsDirectory() const { return false; }
  int Depth() const;

  TvnVirtualDirectory* Directory() const { return FDirectory; }
  int32_t DirIndex() const { return FDirIndex; }
  int32_t FRefCount = 0;  // open handles

protected:
  friend class TvnCompoundFileImpl;
  // Reads the first tile and the length from wherever the file keeps them.
  virtual void LoadPlace();
  // Stores the first tile and the length after a commit.
  virtual void StorePlace();
  virtual int32_t NextTile(int32_t tile);
  TvnTileSlot& GetSlot(int64_t index, bool forWrite);
  // Every slot still waiting for its tile gets one at the end of the chain.
  void AllocateNewTiles();
  void ExtendChain(int64_t upTo);

  TvnCompoundFileImpl& FFile;
  TvnVirtualDirectory* FDirectory;
  int32_t FDirIndex;
  int32_t FStartPageNo = vncf::kEndOfChain;
  int64_t FSize = -1;  // negative: unknown, read again by LoadPlace
  std::map<int64_t, TvnTileSlot> FSlots;  // by position in the chain
  std::vector<int32_t> FChain;            // the known prefix of the chain
  bool FChainComplete = false;
};

// The header and the FAT as one inner file starting at tile 0.
class TvnMasterFile : public TvnVirtualFile {
public:
  explicit TvnMasterFile(TvnCompoundFileImpl& file);
  void DropCache() override;

protected:
  void LoadPlace() override;
  void StorePlace() override {}
  int32_t NextTile(int32_t tile) override;
};

// A directory: an inner file of 109-byte entries.
class TvnVirtualDirectory : public TvnVirtualFile {
public:
  using TvnVirtualFile::TvnVirtualFile;
  bool IsDirectory() const override { return true; }

  int32_t EntryCount();
  vncf::TvnDirEntry ReadEntry(int32_t index);
  void WriteEntry(int32_t index, const vncf::TvnDirEntry& entry);
  // The first entry from `from` matching `pattern` (stored form), -1 when none.
  int32_t FindEntry(const std::string& pattern, int32_t from);
  // Reuses the first free entry or appends one: the entry's index.
  int32_t AddEntry(const std::string& name, uint8_t flags, int32_t firstTile);
  void DeleteEntry(int32_t index);
  // Stores the first tile and length when either differs, with the modification time now.
  void UpdateEntry(int32_t index, int32_t firstTile, int64_t length);
  bool HasNamedEntries();

protected:
  void LoadPlace() override;
  void StorePlace() override;
};

// A resolved path: the directory holding the name, and the stored form of the name.
struct TvnCompoundPath {
  TvnVirtualDirectory* Directory = nullptr;  // null when a directory on the way is missing
  std::string Name;
};

class TvnCompoundFileImpl {
public:
  TvnCompoundFileImpl(std::u16string fileName, bool readOnly, bool exclusive,
                      std::shared_ptr<TvnIdleLockPacer> pacer);
  // Closes the file when still open (errors are dropped here; Close reports them).
  ~TvnCompoundFileImpl();
  TvnCompoundFileImpl(const TvnCompoundFileImpl&) = delete;
  TvnCompoundFileImpl& operator=(const TvnCompoundFileImpl&) = delete;

  // Creates a new, empty compound file (an existing one is emptied, its journal removed).
  static void NewFile(const std::u16string& fileName);
  // The journal beside a compound file: every commit passes through it, so that a crash
  // leaves the file as before or as after each commit.
  static std::u16string JournalName(const std::u16string& fileName);

  // Opens the file for `client` (which counts one read lock while the header is read) and
  // starts the idle-lock thread. Raises EInOutError for a file that cannot be opened or
  // locked or is not a compound file, EvnCompoundFileError for a damaged one.
  void Open(int32_t client);
  // Stops the thread, commits, frees the inner files and closes the handle. Raises
  // "Closing compound file with active lock." when a client still holds a lock.
  void Close();
  bool IsOpen() const { return FHandle >= 0; }

  const std::u16string& FileName() const { return FFileName; }
  bool ReadOnly() const { return FReadOnly; }
  bool Exclusive() const { return FExclusive; }
  uint32_t FileMode() const;

  // ----- clients -----
  int32_t AddClient();
  // Gives the client handle back: true when it was the last client (the implementation then
  // takes no new client: AddClient answers 0).
  bool RemoveClient(int32_t client);
  // Ends every lock the client still holds (its owner is closing).
  void EndClientLocks(int32_t client);

  // ----- locks -----
  bool BeginRead(int32_t client);
  bool BeginWrite(int32_t client);
  void EndRead(int32_t client);
  void EndWrite(int32_t client);
  // 0 when granted, -32 when refused, -1000 for an error of the operating system.
  int32_t AcquirePhysicalLock(bool write);
  void ReleasePhysicalLock(bool write);
  void ReleaseIdleLocks();
  // ReleaseIdleLocks for callers that must not fail (a file's last handle going, often from a
  // destructor): a failure is raised by the next BeginRead or BeginWrite instead.
  void ReleaseIdleLocksLater() noexcept;
  void DowngradeLock();
  void CheckChangeCounter();
  // A write-back (TvnFileSystem::BeginWriteBack) runs: its changes make one commit.
  void EnterWriteBack() { ++FWriteBacks; }
  void LeaveWriteBack() { --FWriteBacks; }
  bool InWriteBack() const { return FWriteBacks > 0; }
  TvnPhysicalLockType PhysicalLockType() const { return FPhysicalLockType; }
  TvnCriticalSection& CriticalSection() { return FCriticalSection; }

  // ----- format -----
  vncf::TvnCompoundHeader Header();
  void SetHeader(const vncf::TvnCompoundHeader& header);
  int32_t TileCount() { return static_cast<int32_t>(Header().TileCount); }
  int32_t FatEntry(int32_t tile);
  void SetFatEntry(int32_t tile, int32_t value);
  // Appends n tiles after `last` (-1: a new chain): the new tiles in chain order.
  std::vector<int32_t> AppendTiles(int32_t last, int32_t n);
  // Puts the chain from `first` in front of the free list.
  void FreeChain(int32_t first, int32_t chainLength);
  // Drops free tiles from the end of the file and sets the file's length to the tiles.
  void TrimFreeTail();
  int32_t FreeListLength();
  void ReadTile(int32_t tile, std::span<uint8_t> data);
  // Makes every change in the cache durable in one step: the new tiles get their places,
  // and the changed tiles with the file's new length go to the file at once. New tiles past
  // the file's end, when they come to `inPlaceBytes`, go there in place (see WriteBack); a
  // commit of a page cache's write-back passes the view's threshold (the cache's), the others
  // (the idle round, a file's cache bound, closing) go in place from TQdbJournal::kInPlaceBytes.
  void CommitAll(int64_t inPlaceBytes = TQdbJournal::kInPlaceBytes);
  // Writes the bytes every slot deferred to the checkpoint (TvnTileSlot::Deferred) to the
  // file: before anybody else may read it (the write lock goes), before a slot holding them
  // goes, and before the checkpoint syncs the file. Raises on a failed write; the slots not
  // written keep theirs.
  void WriteDeferredSlots();
  // Checks a tile number read from the file.
  void CheckTile(int32_t tile, const char16_t* what);
  [[noreturn]] void Damaged(const std::u16string& what) const;

  // ----- inner files -----
  TvnMasterFile& MasterFile() { return *FMasterFile; }
  TvnVirtualDirectory& RootDir() { return *FRootDir; }
  // Resolves a path ("/" separated; the last name is the file's).
  TvnCompoundPath ResolvePath(const std::u16string& path);
  // The directory named by a whole path, null when missing.
  TvnVirtualDirectory* ResolveDirectory(const std::u16string& path);
  // The registered object of an entry, made on first use.
  TvnVirtualFile& FileOf(TvnVirtualDirectory& dir, int32_t index);
  TvnVirtualFile* FindRegistered(const TvnVirtualDirectory& dir, int32_t index) const;
  void Unregister(TvnVirtualFile& file);
  bool HasOpenFiles() const;
  // Frees registered objects that nobody uses and that have nothing left to commit.
  void SweepUnused();

  // The state check of the locking protocol (vnCompoundFileLockState.cpp): nullptr while
  // the client counts, the physical lock, the journal and the tile cache agree, else the
  // invariant broken. Called (QDB_ASSERT_STATE) at the entries and exits of the locks.
  const char* LockStateFault();

  // The offline check: the number of defects, each told to `onDefect` (path, text).
  int32_t CheckStructure(const std::function<void(const std::u16string&, const std::u16string&)>& onDefect);

private:
  struct ClientLocks {
    int32_t ReadLocks = -1;
    int32_t WriteLocks = -1;
    bool InUse() const { return ReadLocks >= 0; }
  };
  bool AnyWriter() const;
  bool AnyReader() const;
  bool OtherClientLocks(int32_t client) const;
  ClientLocks& Locks(int32_t client);
  void ReadHeaderTile();
  // The lock-area bytes other than the read lock's (FLockPosition): 0 or the OS error.
  uint32_t LockAroundReadByte();
  void UnlockAroundReadByte();
  // Raises the error of a failed idle-lock round not yet reported.
  void RaiseIdleFailure();
  // Syncs the file under the commits the journal keeps and empties it (nothing when it keeps
  // none). Raises when the sync fails; the journal then stays as it was.
  void CheckpointJournal();
  // The inner files with cached slots: the master file, the root directory and the others.
  template <class F>
  void ForEachFile(F&& f) {
    f(*FMasterFile);
    f(*FRootDir);
    for (auto& file : FVirtualFiles) f(*file);
  }
  // Forgets the slots' deferred bytes: a replay of the journal put them in the file.
  void ForgetDeferredSlots();
  // Writes one slot's deferred bytes (never over the lock area of tile 0).
  void WriteDeferredBytes(const TvnTileSlot& slot);
  // Gives up the physical lock held, after the journal's checkpoint (raises, keeping the lock,
  // when that fails).
  void GiveUpPhysicalLock();
  void CloseHandle();
  void IdleRound();
  // What a commit journals of a tile image: the runs that changed since its bytes as written
  // when they are kept and the runs are at most half the tile, else the whole tile.
  static void JournaledRuns(const TvnTileImage& image, std::vector<TQdbByteRun>& runs);
  // The pieces of the image the runs cover (for the file: the span from the first run to the
  // last), never the lock area of tile 0; valid until the next call.
  std::span<const TvnTilePiece> Pieces(const TvnTileImage& image, std::span<const TQdbByteRun> runs, bool forFile);
  // Writes the images' pieces for the file (`runs` per image) in file order, the pieces that
  // follow one another in one gathered write.
  void WriteTiles(std::span<const TvnTileImage> images, std::span<const std::vector<TQdbByteRun>> runs);
  // Writes the images and the file's length (when it changes) through the journal: false
  // when the commit stands but the file could not be written (the journal then waits to be
  // replayed). Raises when the commit failed before its commit point (nothing of it happened).
  // When the images of tiles past the file's end come to `inPlaceBytes`, and the commits the
  // journal keeps leave that end alone (else they are checkpointed first), those tiles go into
  // the file in place before the commit point (QdbJournal.h: extended in place), their
  // images moved behind the others; a commit they take to its new length needs no size record.
  bool WriteBack(std::span<TvnTileImage> images, int64_t length, int64_t inPlaceBytes);
  // The file as the one candidate of a commit to extend in place: its end on disk and the
  // bytes of the images past it (none when all the images come to less than `inPlaceBytes`).
  std::span<const TQdbJournalExtension> InPlaceCandidate(std::span<const TvnTileImage> images, int64_t inPlaceBytes);
  // The file's name in its journal's records.
  std::u16string JournalTargetName() const;
  // Replays a journal that a crash left beside the file (under a physical lock, before the
  // header is trusted); a read-only implementation that finds one raises.
  void RecoverJournal();
  // Whether the journal beside the file holds a write-back and no live process holds its lock.
  bool JournalIsHot() const;
  class JournalTargets;

  std::u16string FFileName;
  bool FReadOnly;
  bool FExclusive;
  int FHandle = -1;
  std::shared_ptr<TvnIdleLockPacer> FPacer;
  std::unique_ptr<TvnMasterFile> FMasterFile;
  std::unique_ptr<TvnVirtualDirectory> FRootDir;
  std::vector<std::unique_ptr<TvnVirtualFile>> FVirtualFiles;  // the other inner files in use
  std::vector<ClientLocks> FLocks;
  bool FClosing = false;
  bool FCommitting = false;
  int32_t FWriteBacks = 0;
  std::optional<std::u16string> FDeferredFailure;  // raised by the next BeginRead or BeginWrite
  std::unique_ptr<TvnOSFileSystem> FJournalFiles;  // the folder of the journal
  std::unique_ptr<TQdbJournal> FJournal;           // none for a read-only implementation
  bool FJournalPending = false;  // a commit stands in the journal but not yet in the file
  // The file's length as this process last set it under its write lock (-1: not known, as
  // before the write lock is taken: another process may have changed it since). A commit
  // that leaves it as it is neither journals nor sets it.
  int64_t FFileLength = -1;
  TvnPhysicalLockType FPhysicalLockType = TvnPhysicalLockType::pltNone;
  int64_t FLockPosition = vncf::kLockAreaStart;
  TvnCriticalSection FCriticalSection;
  std::unique_ptr<TvnCompoundFileThread> FCompoundFileThread;
  // A piece for the file and the image it belongs to.
  struct TPlacedPiece {
    TvnTilePiece Piece;
    size_t Image;
  };
  // A commit's working lists, kept with their room for the next commit (one commit at a
  // time, under the critical section): the inner files in commit order, the changed tiles,
  // the runs journaled of each, the pieces of one, all pieces in file order and the pieces of
  // one gathered write.
  std::vector<TvnVirtualFile*> FCommitOrder;
  std::vector<TvnTileImage> FImages;
  std::vector<std::vector<TQdbByteRun>> FRuns;
  std::vector<TvnTilePiece> FPieces;
  std::vector<TPlacedPiece> FPlaced;
  std::vector<std::span<const uint8_t>> FGathered;
  std::vector<TQdbJournalExtension> FExtension;  // InPlaceCandidate's answer
};
