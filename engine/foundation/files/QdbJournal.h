#pragma once
// The journal of a database: one file beside the database (a folder of table files, or a
// single-file database) through which every write-back of changed pages passes, so that a
// crash leaves each write-back whole or not begun.
//
// A write-back first appends to the journal the new bytes of every page it writes (of a page
// written before, the page cache gives only the runs that changed since: every other byte is
// in the file already, or put there by the replay of the write-backs before), every change
// of a file's size and every file it removes (records naming their target file), then a
// closing record, and syncs the journal: that is the write-back's commit point. Only
// then are the target files written, and synced, and the journal emptied. At the next
// chance (the next write-back, or a recovery) a journal that holds a closing record is
// replayed: its records are applied again in order, which is harmless when they had
// reached the targets already. A journal without its closing record is dropped: nothing of
// it reached the targets.
//
// File (little-endian, unaligned):
//   header, 24 bytes:
//     0 u32 magic 0x4C4A4451
//     4 u32 version 2
//     8 u64 salt: drawn afresh for every write-back
//    16 u64 check of bytes 0..15, seeded with the salt mixed with the closing check of the
//           write-back before it in the file (0 for the first), so that a header only
//           passes behind the write-back it was written after (version 1: the salt alone)
//   records, one after the other:
//     0 u8  kind: 1 bytes written at a position, 2 a file's new size, 3 a file removed,
//               4 the closing record, 5 a file extended in place
//     1 u16 n: characters of the target's name (0 for the closing record)
//     3 i64 kind 1: the position; kind 2: the size; kind 3: 0; kind 4: the count of the
//               records before it; kind 5: the file's size before the write-back
//    11 u32 m: bytes that follow the name (kind 1 only, else 0)
//    15 2n  the target's name in UTF-16
//       m   the bytes written (kind 1)
//       u64 check of the record's bytes before it, chained from the previous check
// A check is a 64-bit multiply-and-fold over the bytes' 8-byte words (version 2: in four
// lanes, joined at the end; version 1: in one chain). The checks are salted with the
// header's salt: a record left behind by an earlier, longer write-back never passes as a
// part of the current one. The journal is emptied when a write-back is complete; its name
// is kept, so its folder is synced once, when it is made.
// With deferred checkpoints the file is kept at its size and its first header zeroed: the
// next write-backs overwrite the blocks the file has, which a sync writes without the file
// system's own records (a file that grows needs them synced each time). Behind the last
// complete write-back lie the bytes of earlier ones, which its successor's header seed
// keeps from ever passing as a part of the journal; the zeroing is synced (durable mode)
// before any of their bytes are overwritten, so a power cut never brings back a part of
// them. Such a file grows ahead of its synced write-backs by steps of zeros (kGrowStep), which a
// header never starts with: a write-back that passes the file's end writes them once behind
// its own bytes, before its sync. A file grown beyond kKeptBytes, and the journal of immediate
// checkpoints, are cut to size 0 instead.
//
// With deferred checkpoints (SetDeferredCheckpoints) a complete write-back stays in the
// journal: the next one follows it, header and all, and a commit costs one sync of the
// journal. The targets are written at once (or, by a writer that keeps the bytes itself,
// at the checkpoint: IQdbJournalTargets::WriteDeferred) but synced only at a checkpoint (Checkpoint:
// when the journal has grown past kCheckpointBytes, when it has been idle, or when it is
// given up), which then empties the journal. Replay applies every complete write-back in
// order and stops at the first that is not. Between checkpoints the process keeps the lock
// byte: the journal is its own, not hot, and another process's write-back waits for the
// checkpoint.
//
// Extended in place (kind 5): a write-back that appends many pages to a file writes them
// straight into the file past its committed end rather than through the journal. Its
// extension records come first, and are synced before any of those bytes reach the file;
// the appended bytes are written and synced before the closing record. A complete write-back
// replays without them (its appended bytes are in the file); the replay of a journal whose
// last write-back is not complete cuts each file it extended back to the size its record
// gives, so that nothing the dead write-back appended survives. A write-back extends in place
// only files whose records in the write-backs kept in the journal neither change their size
// nor remove them and write nothing at or past their size now (MayExtend): the replay of
// those leaves the appended bytes alone and never cuts them, and the cut back to that size
// keeps every byte they wrote. A single-file database, whose every write-back names its one
// file, appends its new pages so one commit after the other: an extension that reaches the
// file's new length needs no size record. For any other file the caller checkpoints the
// journal first (ClearForExtensions).
//
// Between processes: every process opens the journal shared and holds a byte-range lock on
// byte kLockOffset (far beyond any content) for as long as a write-back lasts; within a
// process one TQdbJournal serves every session, its critical section held as long. A
// journal with content whose lock is free was left by a process that died in a
// write-back: it is hot, and the next process to find it replays or drops it.
//
// Durable mode (the default) syncs the journal before its commit point is passed and the
// targets before it is emptied. The fast mode skips the syncs: a killed process still never
// leaves half a write-back, a power cut may.
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/files/vnFileSystem.h"
#include "engine/foundation/support/TvnCriticalSection.h"
#include "platform/rtl/Exceptions.h"

// A failed read, write, sync or lock of a journal or of its targets.
VOLUMICA_EXCEPTION(EQdbJournal, Exception);

// Where a journal's records go: the files a write-back changes. Each call raises on failure.
class IQdbJournalTargets {
public:
  virtual ~IQdbJournalTargets() = default;
  virtual void Write(std::u16string_view target, int64_t offset, std::span<const uint8_t> bytes) = 0;
  // Cuts or extends the target to `size` bytes.
  virtual void Resize(std::u16string_view target, int64_t size) = 0;
  // Removes the target; a missing one is removed already.
  virtual void Remove(std::u16string_view target) = 0;
  // Makes every change made so far durable: the targets' bytes and sizes and the removals.
  virtual void Sync() = 0;
  // Writes the bytes of kept write-backs that their writer left to the checkpoint (it holds
  // them elsewhere and did not write them to the targets): a checkpoint calls it before it
  // syncs the targets and empties the journal.
  virtual void WriteDeferred() {}
  // Takes a target an earlier write-back changed into the next Sync (a checkpoint's). A
  // target this cannot reach (a file held open by its owner alone, which syncs it itself) is
  // left out.
  virtual void Include(std::u16string_view target) {}
  // Takes a target an earlier write-back removed into the next Sync: only its folder's
  // names. It is not opened: a file made under that name since (the next transaction's redo
  // log) belongs to its owner, who may be opening it for itself alone at this moment.
  virtual void IncludeRemoved(std::u16string_view target) {}
};

// Targets that are files of a file system, named as it names them; each is opened when first
// written and stays open until the targets are destroyed.
class TQdbJournalFileTargets : public IQdbJournalTargets {
public:
  explicit TQdbJournalFileTargets(TvnFileSystem& fileSystem) : FFileSystem(fileSystem) {}
  ~TQdbJournalFileTargets() override;
  TQdbJournalFileTargets(const TQdbJournalFileTargets&) = delete;
  TQdbJournalFileTargets& operator=(const TQdbJournalFileTargets&) = delete;

  void Write(std::u16string_view target, int64_t offset, std::span<const uint8_t> bytes) override;
  void Resize(std::u16string_view target, int64_t size) override;
  void Remove(std::u16string_view target) override;
  void Sync() override;
  void Include(std::u16string_view target) override;
  void IncludeRemoved(std::u16string_view target) override;
  // Holds `target` open for the next Sync: false when it cannot be opened so (a file its
  // owner holds for itself alone, or one that is gone).
  bool Hold(std::u16string_view target);
  // Closes every file held open (written or held for a sync).
  void CloseAll();

private:
  struct TOpenTarget {
    std::u16string Name;
    TvnFileHandle Handle;
  };
  TvnFileHandle Open(std::u16string_view target);

  TvnFileSystem& FFileSystem;
  std::vector<TOpenTarget> FOpen;
  std::vector<std::u16string> FRemovedFolders;  // folders whose names changed since the last sync
};

// A file a write-back names, whether the last of its records removes it, and how far its
// records reach into it: the end of the furthest write, kReachesAll after a size change or a
// removal.
struct TQdbJournalTarget {
  static constexpr int64_t kReachesAll = INT64_MAX;
  std::u16string Name;
  bool Removed = false;
  int64_t Reach = 0;
};

// The files journal records name, each listed once, marked by whether its last record
// removed it and by the furthest reach of its records. Cleared, the list keeps its entries
// and their names' room for the files of the next write-backs, which are mostly the same.
class TQdbJournalTargetList {
public:
  // Notes a record for `name` that reaches `reach` into it. Answers the place of its entry.
  size_t Note(std::u16string_view name, bool removed, int64_t reach);
  void Clear() { FCount = 0; }
  size_t Size() const { return FCount; }
  TQdbJournalTarget& operator[](size_t at) { return FEntries[at]; }
  const TQdbJournalTarget* begin() const { return FEntries.data(); }
  const TQdbJournalTarget* end() const { return FEntries.data() + FCount; }

private:
  std::vector<TQdbJournalTarget> FEntries;  // the first FCount are listed
  size_t FCount = 0;
};

// A file a write-back may extend in place: its size before the write-back and the bytes the
// write-back appends past it.
struct TQdbJournalExtension {
  std::u16string Target;
  int64_t CommittedSize;
  int64_t Bytes;
};

// Whether the file `target` lies in `folder` (expanded, with its closing "/"; empty: every
// file) or in a folder in it, with no step up out of it on the way. A name without a folder
// is one of `folder`.
bool LiesInFolder(std::u16string_view folder, std::u16string_view target);

class TQdbJournal {
public:
  static constexpr uint32_t kMagic = 0x4C4A4451;
  static constexpr uint32_t kVersion = 2;
  static constexpr int64_t kHeaderSize = 24;
  static constexpr int64_t kRecordHeadSize = 15;
  static constexpr int64_t kCheckSize = 8;
  // The byte whose lock marks a write-back in progress (within the 32-bit ranges every file
  // system locks, beyond any journal's content).
  static constexpr int64_t kLockOffset = 0x7FFFFFF0;
  // The byte a process waiting for kLockOffset holds shared, so that a process keeping
  // write-backs for a checkpoint gives the lock back soon.
  static constexpr int64_t kWaitOffset = 0x7FFFFFF1;
  enum TRecordKind : uint8_t { rkWrite = 1, rkSize = 2, rkRemove = 3, rkClose = 4, rkExtend = 5 };

  // Opens `fileName` of `fileSystem` shared, creating it (and syncing its folder) when
  // missing. Raises EQdbJournal when that fails. Nothing is replayed yet: see Recover.
  TQdbJournal(TvnFileSystem& fileSystem, std::u16string fileName);
  ~TQdbJournal();
  TQdbJournal(const TQdbJournal&) = delete;
  TQdbJournal& operator=(const TQdbJournal&) = delete;

  const std::u16string& FileName() const { return FFileName; }
  bool Durable() const { return FDurable; }
  // Durable by default; the fast mode is for bulk work the caller can repeat.
  void SetDurable(bool durable) { FDurable = durable; }
  // Keeps complete write-backs in the journal until a checkpoint (see above).
  void SetDeferredCheckpoints(bool deferred) { FDeferred = deferred; }
  bool DeferredCheckpoints() const { return FDeferred; }
  // Whether this process keeps write-backs in the journal that await a checkpoint.
  bool Held() const { return FHeld; }
  // Gives the kept write-backs up to the replay, as a process that died would: bytes of them
  // did not reach their targets (their writer could not write what it left to the
  // checkpoint, and let go of them). The lock byte goes back, so the journal is hot: whoever
  // next recovers it or writes back, this process or another, replays it first.
  void GiveUpToReplay();
  // The journal beyond which a write-back checkpoints at once.
  static constexpr int64_t kCheckpointBytes = int64_t(4) << 20;
  // The largest journal file an emptying keeps for the next write-backs to overwrite.
  static constexpr int64_t kKeptBytes = 2 * kCheckpointBytes;
  // A journal that keeps its size grows ahead of its synced write-backs by this many zeros at a
  // time, so that the syncs of the write-backs that fill them change no size either.
  static constexpr int64_t kGrowStep = int64_t(1) << 20;
  // Syncs the targets of the write-backs kept in the journal and empties it, giving the lock
  // back: at once, or (`idleMs` above 0) only when no write-back came for that long. Raises
  // EQdbJournal when a sync fails; the journal then stays as it was.
  void Checkpoint(IQdbJournalTargets& targets, uint32_t idleMs = 0);
  // Whether a file is one of the journal's folder (or a folder in it), the only files its
  // write-backs name: a journal naming another file is not replayed.
  bool Covers(std::u16string_view target) const;

  // A write-back that appends at least this many bytes past its files' committed ends writes
  // them in place (see above): below it, the journal's sync of its extensions and the files'
  // own syncs before the commit cost more than the journal's copy. A small cache, whose
  // write-backs never grow that large, goes in place from an eighth of it (a spill of its
  // changed tiles mid-way through a transaction), but not below kMinInPlaceBytes.
  static constexpr int64_t kInPlaceBytes = int64_t(1) << 20;
  static constexpr int64_t kMinInPlaceBytes = int64_t(16) << 10;
  // The bytes from which the write-backs of a cache of `cacheBytes` go in place.
  static int64_t InPlaceThreshold(int64_t cacheBytes);
  // Whether a write-back may write bytes into `target` past `committedSize`, its size now,
  // itself: no kept write-back is unapplied, and none changed its size, removed it or wrote
  // at or past that size.
  bool MayExtend(std::u16string_view target, int64_t committedSize);
  // Before a write-back: checkpoints the kept write-backs when the candidates append at
  // least `threshold` bytes, but those they let be extended in place do not. A failed
  // checkpoint keeps them (the write-back then journals the appended bytes).
  void ClearForExtensions(IQdbJournalTargets& targets, std::span<const TQdbJournalExtension> candidates,
                          int64_t threshold);

  // Whether the file holds anything: a look without any lock, for a caller that asks often
  // (a hot journal stays hot until someone replays it, so a look that misses one being made
  // misses nothing).
  bool HasContent();
  // Whether `start`, the first bytes of a journal file, begin a write-back: the file holds
  // something to replay or drop.
  static bool StartsWriteBack(std::span<const uint8_t> start);
  // Replays a hot journal onto `targets` (or drops it when it has no closing record): false
  // when the journal is empty or a live process is in a write-back. Raises EQdbJournal when
  // the replay fails; the journal then stays hot.
  bool Recover(IQdbJournalTargets& targets);

  // Waits up to this many milliseconds for another process's write-back (then raises).
  static constexpr uint32_t kLockWait = 60000;

private:
  friend class TQdbJournalWriteBack;

  // Takes the critical section and the lock byte, waiting for other processes.
  void Lock();
  void Unlock();
  // Under the lock: replays a complete journal onto `targets` and empties the journal; true
  // when it held anything.
  bool ReplayLocked(IQdbJournalTargets& targets);

  // Empties the journal; `durable`: the emptying is synced before any later write-back
  // overwrites what it held.
  void Empty(bool durable);
  // Whether the file begins a write-back.
  bool HeaderAtStart();
  // Under the lock, before a sync: a file that keeps its size, which the write-back's writes
  // made `end` bytes long, is filled with zeros up to the next step when the write-back is
  // synced (`durable`).
  void GrowFor(int64_t end, bool durable);
  // Under the lock, before a write-back's first write: notes the file's length for GrowFor
  // when it is not known (a file that keeps its size, a synced write-back).
  void LearnLength(bool durable);
  void WriteAt(int64_t pos, std::span<const uint8_t> bytes);
  void Sync(bool durable);
  // Under the lock: syncs the kept write-backs' targets (with `targets`) and empties the journal.
  void CheckpointLocked(IQdbJournalTargets& targets, bool durable);
  // The bytes the candidates that MayExtend lets be extended append.
  int64_t ExtensibleBytes(std::span<const TQdbJournalExtension> candidates);
  // Whether another process waits for the lock byte.
  bool OtherProcessWaits();

  TvnFileSystem& FFileSystem;
  std::u16string FFileName;
  std::u16string FFolder;  // the journal's folder, expanded, with its closing "/"
  TvnFileHandle FHandle = -1;
  TvnCriticalSection FCriticalSection;
  bool FDurable = true;
  bool FDeferred = false;
  std::atomic<bool> FHeld{false};  // the lock byte is kept: write-backs await a checkpoint
  int64_t FEnd = 0;                // end of the complete write-backs in the file
  uint64_t FChainCheck = 0;        // closing check of the last of them (0: none), the next header's seed
  int64_t FLength = -1;            // the file's size as seen under the lock (-1: not known)
  bool FUnapplied = false;         // a kept write-back did not reach all its targets
  // Targets of the kept write-backs, each with whether its last record removed it.
  TQdbJournalTargetList FPending;
  uint32_t FLastWriteBack = 0;     // tick of the last write-back's end
  uint32_t FLastWaitLook = 0;      // tick of the last look for another process's wait
  std::vector<uint8_t> FSpareBuffer;  // the records' buffer, kept for the next write-back
  TQdbJournalTargetList FSpareNames;  // the list of a write-back's targets, kept likewise
};

// One write-back through a journal: holds the journal (its critical section and its lock
// between processes) from construction to destruction. A complete journal left by an earlier
// write-back whose targets failed is replayed first. Then: Write/Resize/Remove as often as
// needed; Commit (the commit point); the caller writes the targets itself or calls
// Apply; Finish syncs the targets and empties the journal. Destroyed committed but
// unfinished, it leaves the journal for the next write-back or recovery to replay;
// destroyed uncommitted, it leaves nothing that will be replayed.
class TQdbJournalWriteBack {
public:
  TQdbJournalWriteBack(TQdbJournal& journal, IQdbJournalTargets& targets);
  ~TQdbJournalWriteBack();
  TQdbJournalWriteBack(const TQdbJournalWriteBack&) = delete;
  TQdbJournalWriteBack& operator=(const TQdbJournalWriteBack&) = delete;

  void Write(std::u16string_view target, int64_t offset, std::span<const uint8_t> bytes);
  void Resize(std::u16string_view target, int64_t size);
  void Remove(std::u16string_view target);
  // Extends targets in place, before any other record, when the candidates the journal lets
  // be extended (TQdbJournal::MayExtend) append at least `threshold` bytes: notes each of them
  // with its committed size, makes the notes durable, and only then calls `write(i)` for each
  // (i: its place in `candidates`), which writes the appended bytes into the target and
  // (durable) syncs them. Answers whether it did. Uncommitted, the write-back cuts the targets
  // back to their committed sizes (the journal's replay does so when the process dies first).
  template <class Write>
  bool ExtendInPlace(std::span<const TQdbJournalExtension> candidates, int64_t threshold, Write&& write) {
    if (FJournal.ExtensibleBytes(candidates) < threshold) return false;
    std::vector<size_t> extended;
    for (size_t i = 0; i < candidates.size(); ++i)
      if (FJournal.MayExtend(candidates[i].Target, candidates[i].CommittedSize)) {
        Extend(candidates[i].Target, candidates[i].CommittedSize);
        extended.push_back(i);
      }
    SecureExtensions();
    for (const size_t i : extended) write(i);
    return true;
  }
  // No record yet.
  bool IsEmpty() const { return FRecords == 0; }
  // Whether the construction replayed an earlier write-back (the targets changed under any
  // copy of them the caller keeps).
  bool Replayed() const { return FReplayed; }
  // Syncs this write-back whatever the journal's mode.
  void SetDurable(bool durable) { FDurable = durable; }
  // Appends the closing record and (durable) syncs the journal. Raises EQdbJournal on a failure:
  // the write-back has then not happened.
  void Commit();
  bool Committed() const { return FCommitted; }
  // Applies the committed records to the targets, read back from the journal.
  void Apply();
  // Syncs the targets (durable) and empties the journal.
  void Finish();

private:
  void Append(TQdbJournal::TRecordKind kind, std::u16string_view target, int64_t value,
              std::span<const uint8_t> bytes);
  void FlushBuffer();
  // Writes `bytes` to the journal behind the write-back's bytes so far.
  void WriteOut(std::span<const uint8_t> bytes);
  // Notes that the write-back writes bytes into `target` past `committedSize` itself.
  void Extend(std::u16string_view target, int64_t committedSize);
  // Makes the extensions' notes durable: from here the caller may write the appended bytes.
  void SecureExtensions();
  // Uncommitted: cuts the extended targets back to their committed sizes.
  void CutExtensions();

  TQdbJournal& FJournal;
  IQdbJournalTargets& FTargets;
  uint64_t FSeed = 0;  // the closing check of the write-back before this one in the file
  uint64_t FSalt = 0;
  uint64_t FCheck = 0;
  int64_t FRecords = 0;
  int64_t FStart = 0;            // where this write-back begins in the journal
  int64_t FEnd = 0;              // journal bytes written so far
  TQdbJournalTargetList FNames;           // the targets named
  size_t FLastName = SIZE_MAX;            // the entry of FNames the last record noted (none yet)
  std::vector<uint8_t> FBuffer;  // records not yet written
  struct TExtension {
    std::u16string Target;
    int64_t CommittedSize;
  };
  std::vector<TExtension> FExtensions;  // targets extended in place
  bool FCommitted = false;
  bool FFinished = false;
  bool FReplayed = false;
  bool FWritten = false;  // the journal file was written to
  bool FDurable;
};
