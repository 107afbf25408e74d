#include "engine/foundation/files/QdbJournal.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <mutex>
#include <random>

#include <pthread.h>
#include <unistd.h>

#include "platform/os/Time.h"
#include "platform/rtl/Format.h"

namespace {

// Records gather in memory up to this many bytes before they are written.
constexpr size_t kBufferLimit = size_t(1) << 20;
// The bytes of a record at least this long go to the journal directly, not through the buffer.
constexpr size_t kDirectBytes = size_t(64) << 10;
// A buffer up to this large is kept for the next write-back: one that ran over kBufferLimit
// by its last record (under kDirectBytes) included.
constexpr size_t kKeptBuffer = 2 * kBufferLimit;
// Pause between two tries for another process's lock.
constexpr uint32_t kLockPause = 1;

uint64_t Load64(const uint8_t* p) {
  if constexpr (std::endian::native == std::endian::little) {
    uint64_t value;
    std::memcpy(&value, p, sizeof value);  // the checks run over every byte written: no loop
    return value;
  } else {
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = (value << 8) | p[i];
    return value;
  }
}

void Put(uint8_t* out, uint64_t value, int bytes) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(out, &value, size_t(bytes));  // a record's head per record: no loop
  } else {
    for (int i = 0; i < bytes; ++i) out[i] = uint8_t(value >> (8 * i));
  }
}

void Store(std::vector<uint8_t>& out, uint64_t value, int bytes) {
  const size_t at = out.size();
  out.resize(at + size_t(bytes));
  Put(out.data() + at, value, bytes);
}

uint64_t LoadN(std::span<const uint8_t> bytes, size_t at, int count) {
  uint64_t value = 0;
  for (int i = count - 1; i >= 0; --i) value = (value << 8) | bytes[at + size_t(i)];
  return value;
}

constexpr uint64_t kMul = 0x9FB21C651E98DF25ull;

// One step of a check's lane: a bijection of the lane for each word, so that one changed
// word always changes the lane.
inline uint64_t Mix(uint64_t lane, uint64_t word) {
  lane = (lane ^ word) * kMul;
  return lane ^ (lane >> 29);
}

// The last bytes (fewer than 8) folded into `h`, and `h` finished.
uint64_t Finish(uint64_t h, std::span<const uint8_t> bytes, size_t from) {
  uint64_t tail = 0;
  for (size_t k = bytes.size(); k > from; --k) tail = (tail << 8) | bytes[k - 1];
  h = (h ^ tail) * kMul;
  h ^= h >> 32;
  h *= kMul;
  return h ^ (h >> 29);
}

// A 64-bit check of a record continuing from `seed`, fed in pieces (a record's head and its
// bytes may lie apart: a large record's bytes go to the journal from where they are): a
// multiply-and-fold over 8-byte words, which a torn or stale record fails with overwhelming
// odds. Version 1 folds the words in one chain; version 2 in four lanes of 32-byte strides
// (one chain waits for each multiply, four run side by side: the checks run over every byte
// a commit journals), joined at the end. The pieces are checked as if they were one run of
// `size` bytes.
class TCheck {
public:
  TCheck(uint32_t version, uint64_t seed, size_t size)
      : FVersion(version), FHash(seed ^ (uint64_t(size) * 0xC2B2AE3D27D4EB4Full)) {
    FLanes[0] = FHash;
    FLanes[1] = FHash ^ 0x243F6A8885A308D3ull;
    FLanes[2] = FHash ^ 0x13198A2E03707344ull;
    FLanes[3] = FHash ^ 0xA4093822299F31D0ull;
  }

  void Add(std::span<const uint8_t> bytes) {
    if (bytes.empty()) return;
    if (FVersion == 1) {
      AddChained(bytes);
      return;
    }
    // A stride begun by the piece before is completed first; whole strides are folded where
    // they lie; what is left waits for the next piece or the end.
    if (FCarried > 0) {
      const size_t taken = std::min(bytes.size(), kStride - FCarried);
      std::memcpy(FCarry + FCarried, bytes.data(), taken);
      FCarried += taken;
      bytes = bytes.subspan(taken);
      if (FCarried < kStride) return;
      FoldStride(FCarry);
      FCarried = 0;
    }
    // The lanes in locals: the loop keeps them in registers.
    uint64_t lanes[4] = {FLanes[0], FLanes[1], FLanes[2], FLanes[3]};
    size_t i = 0;
    for (; i + kStride <= bytes.size(); i += kStride)
      for (size_t lane = 0; lane < 4; ++lane) lanes[lane] = Mix(lanes[lane], Load64(bytes.data() + i + 8 * lane));
    std::copy_n(lanes, 4, FLanes);
    std::memcpy(FCarry, bytes.data() + i, bytes.size() - i);
    FCarried = bytes.size() - i;
  }

  uint64_t End() {
    if (FVersion == 1) return Finish(FHash, std::span<const uint8_t>(FCarry, FCarried), 0);
    uint64_t h = FLanes[0];
    for (size_t lane = 1; lane < 4; ++lane) h = Mix(h, FLanes[lane]);
    const std::span<const uint8_t> rest(FCarry, FCarried);
    size_t i = 0;
    for (; i + 8 <= rest.size(); i += 8) h = Mix(h, Load64(rest.data() + i));
    return Finish(h, rest, i);
  }

private:
  static constexpr size_t kStride = 32;

  void FoldStride(const uint8_t* stride) {
    for (size_t lane = 0; lane < 4; ++lane) FLanes[lane] = Mix(FLanes[lane], Load64(stride + 8 * lane));
  }
  // Version 1: words in one chain, the last bytes (fewer than 8) waiting in the carry.
  void AddChained(std::span<const uint8_t> bytes) {
    for (const uint8_t byte : bytes) {
      FCarry[FCarried++] = byte;
      if (FCarried == 8) {
        FHash = Mix(FHash, Load64(FCarry));
        FCarried = 0;
      }
    }
  }

  uint32_t FVersion;
  uint64_t FHash;
  uint64_t FLanes[4];
  uint8_t FCarry[kStride];
  size_t FCarried = 0;
};

uint64_t Check(uint32_t version, uint64_t seed, std::span<const uint8_t> bytes) {
  TCheck check(version, seed, bytes.size());
  check.Add(bytes);
  return check.End();
}

// Counts the children made by fork in this process's line: a child starts from its parent's
// memory, salt sequences included, and must not repeat them.
std::atomic<uint64_t> gForkGeneration{0};

void CountFork() { gForkGeneration.fetch_add(1, std::memory_order_relaxed); }

// A salt for each write-back: a sequence that never repeats within a thread (a step of
// splitmix64, a bijection of its 64-bit state), started at random once per thread and again
// in a child made by fork (which would repeat its parent's sequence), so that two
// write-backs, of this process or of another, never share a salt but by 2^-64 odds. Drawn
// from the system's generator for every write-back it cost a commit more than its checks
// (the processor's seed instruction is slow); a fork is noticed by a handler the first draw
// registers, not by asking the process id at every write-back (a system call per commit).
uint64_t NewSalt() {
  static const int registered = pthread_atfork(nullptr, nullptr, CountFork);
  (void)registered;
  thread_local uint64_t state = 0;
  thread_local bool seeded = false;
  thread_local uint64_t seededIn = 0;
  if (const uint64_t generation = gForkGeneration.load(std::memory_order_relaxed); !seeded || generation != seededIn) {
    std::random_device device;
    state = (uint64_t(device()) << 32) ^ uint64_t(device()) ^ (uint64_t(os::GetTickCount()) << 16) ^
            (uint64_t(getpid()) << 40);
    seeded = true;
    seededIn = generation;
  }
  state += 0x9E3779B97F4A7C15ull;
  uint64_t z = state;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Names compared as bytes (the comparison of 16-bit characters goes one at a time).
bool SameName(std::u16string_view one, std::u16string_view other) {
  return one.size() == other.size() && std::memcmp(one.data(), other.data(), 2 * one.size()) == 0;
}

std::u16string FolderOf(std::u16string_view path) {
  const size_t slash = path.find_last_of(u'/');
  return slash == std::u16string_view::npos ? std::u16string() : std::u16string(path.substr(0, slash));
}

[[noreturn]] void RaiseFile(TvnFileSystem& fileSystem, const char16_t* what, std::u16string_view name) {
  const uint32_t error = fileSystem.LastError();
  throw EQdbJournal(Format(u"Journal: cannot %s \"%s\": %s",
                           {std::u16string(what), std::u16string(name), TvnFileSystem::GetErrorMessage(error)}));
}

// Opens the journal `fileName` shared, creating it (and syncing its folder `folder`) when
// missing.
TvnFileHandle OpenJournalFile(TvnFileSystem& fileSystem, const std::u16string& fileName, const std::u16string& folder) {
  TvnFileHandle handle = fileSystem.OpenFile(fileName, 0x42);
  if (handle >= 0) return handle;
  if (fileSystem.FileExists(fileName)) RaiseFile(fileSystem, u"open", fileName);
  // Made once: its name must outlive a power cut, or a later write-back's journal would.
  handle = fileSystem.CreateFile(fileName);
  if (handle < 0) {
    // Another process may have made it in between.
    handle = fileSystem.OpenFile(fileName, 0x42);
    if (handle < 0) RaiseFile(fileSystem, u"create", fileName);
    return handle;
  }
  // The creating open shares with nobody: reopened shared, so other processes meet it.
  fileSystem.CloseFile(handle);
  handle = fileSystem.OpenFile(fileName, 0x42);
  if (handle < 0) RaiseFile(fileSystem, u"open", fileName);
  if (!fileSystem.FlushDirectory(folder)) {
    const uint32_t error = fileSystem.LastError();
    fileSystem.CloseFile(handle);
    fileSystem.SetLastError(error);
    RaiseFile(fileSystem, u"sync the folder of", fileName);
  }
  return handle;
}

// The check of a write-back's header (its first 16 bytes): seeded with the closing check of
// the write-back before it in the file (version 1 knew no seed).
uint64_t HeaderCheck(uint32_t version, uint64_t salt, uint64_t seed, std::span<const uint8_t> head) {
  return Check(version, version == 1 ? salt : salt ^ seed, head.first(16));
}

// A record read back from the journal.
struct TReadRecord {
  TQdbJournal::TRecordKind Kind;
  std::u16string Target;
  int64_t Value;
  std::vector<uint8_t> Bytes;
};

// Reads the journal's records in order; each Next answers false at the first record that is
// missing, torn or not of this journal (its check fails).
class TJournalReader {
public:
  TJournalReader(TvnFileSystem& fileSystem, TvnFileHandle handle, int64_t size)
      : FFileSystem(fileSystem), FHandle(handle), FSize(size) {}

  // The header of the write-back that starts at `at`, behind the write-back whose closing
  // check is `seed` (0: the first). The write-backs of one file are of one version.
  bool ReadHeader(int64_t at, uint64_t seed) {
    FStart = at;
    std::vector<uint8_t> header(TQdbJournal::kHeaderSize);
    if (!Read(at, header)) return false;
    const uint64_t version = LoadN(header, 4, 4);
    if (LoadN(header, 0, 4) != TQdbJournal::kMagic || (version != 1 && version != TQdbJournal::kVersion) ||
        (FVersion != 0 && version != FVersion))
      return false;
    FSalt = LoadN(header, 8, 8);
    if (HeaderCheck(uint32_t(version), FSalt, seed, header) != LoadN(header, 16, 8)) return false;
    FVersion = version;
    FCheck = FSalt;
    FPos = at + TQdbJournal::kHeaderSize;
    return true;
  }
  // Where the next record (after a complete write-back: the next write-back) starts.
  int64_t Position() const { return FPos; }
  // The check of the last record read (after a complete write-back: the next header's seed).
  uint64_t LastCheck() const { return FCheck; }

  bool Next(TReadRecord& record) {
    std::vector<uint8_t> head(TQdbJournal::kRecordHeadSize);
    if (!Read(FPos, head)) return false;
    const uint64_t kind = head[0];
    const int64_t nameBytes = int64_t(LoadN(head, 1, 2)) * 2;
    const int64_t dataBytes = int64_t(LoadN(head, 11, 4));
    if (kind < TQdbJournal::rkWrite || kind > TQdbJournal::rkExtend) return false;
    const int64_t length = TQdbJournal::kRecordHeadSize + nameBytes + dataBytes;
    if (FPos + length + TQdbJournal::kCheckSize > FSize) return false;
    std::vector<uint8_t> whole(size_t(length + TQdbJournal::kCheckSize));
    if (!Read(FPos, whole)) return false;
    const uint64_t check = Check(uint32_t(FVersion), FCheck, std::span(whole).first(size_t(length)));
    if (check != LoadN(whole, size_t(length), 8)) return false;
    record.Kind = TQdbJournal::TRecordKind(kind);
    record.Value = int64_t(LoadN(whole, 3, 8));
    record.Target.resize(size_t(nameBytes / 2));
    for (size_t c = 0; c < record.Target.size(); ++c)
      record.Target[c] = char16_t(LoadN(whole, size_t(TQdbJournal::kRecordHeadSize) + 2 * c, 2));
    const auto data = whole.begin() + TQdbJournal::kRecordHeadSize + nameBytes;
    record.Bytes.assign(data, data + dataBytes);
    FCheck = check;
    FPos += length + TQdbJournal::kCheckSize;
    return true;
  }

  // Whether the records up to a closing record are all there; Rewind then reads them again.
  bool Complete() {
    TReadRecord record;
    for (int64_t count = 0; Next(record); ++count)
      if (record.Kind == TQdbJournal::rkClose) return record.Value == count;
    return false;
  }
  void Rewind() {
    FPos = FStart + TQdbJournal::kHeaderSize;
    FCheck = FSalt;
  }

private:
  bool Read(int64_t pos, std::span<uint8_t> out) {
    if (pos + int64_t(out.size()) > FSize) return false;
    const int32_t read = FFileSystem.FileRead(FHandle, pos, out.data(), int32_t(out.size()));
    if (read < 0) RaiseFile(FFileSystem, u"read", u"journal");
    return read == int32_t(out.size());
  }

  TvnFileSystem& FFileSystem;
  TvnFileHandle FHandle;
  int64_t FSize;
  int64_t FStart = 0;
  int64_t FPos = 0;
  uint64_t FVersion = 0;  // of the write-backs read (0: none yet)
  uint64_t FSalt = 0;
  uint64_t FCheck = 0;
};

}  // namespace

// ===== file targets =====

TQdbJournalFileTargets::~TQdbJournalFileTargets() { CloseAll(); }

void TQdbJournalFileTargets::CloseAll() {
  for (const TOpenTarget& open : FOpen) FFileSystem.CloseFile(open.Handle);
  FOpen.clear();
}

TvnFileHandle TQdbJournalFileTargets::Open(std::u16string_view target) {
  for (const TOpenTarget& open : FOpen)
    if (open.Name == target) return open.Handle;
  const std::u16string name(target);
  TvnFileHandle handle = FFileSystem.OpenFile(name, 0x42);
  if (handle < 0 && !FFileSystem.FileExists(name)) {
    // A target the write-back made: it is made again, and its folder's names synced with it.
    handle = FFileSystem.CreateFile(name);
    if (handle >= 0) FRemovedFolders.push_back(FolderOf(name));
  }
  if (handle < 0) RaiseFile(FFileSystem, u"open", name);
  FOpen.push_back({name, handle});
  return handle;
}

void TQdbJournalFileTargets::Write(std::u16string_view target, int64_t offset, std::span<const uint8_t> bytes) {
  const TvnFileHandle handle = Open(target);
  if (bytes.size() > size_t(INT32_MAX) ||
      FFileSystem.FileWrite(handle, offset, bytes.data(), int32_t(bytes.size())) != int32_t(bytes.size()))
    RaiseFile(FFileSystem, u"write", target);
}

void TQdbJournalFileTargets::Resize(std::u16string_view target, int64_t size) {
  const TvnFileHandle handle = Open(target);
  try {
    if (FFileSystem.GetFileSize(handle) > size) FFileSystem.SetFileSize(handle, size);
  } catch (const Exception& e) {
    throw EQdbJournal(Format(u"Journal: cannot set the size of \"%s\": %s", {std::u16string(target), e.Message()}));
  }
  // A file grows by the writes: a zero at the new end reaches a size beyond the old one.
  const uint8_t zero = 0;
  if (FFileSystem.GetFileSize(handle) < size && FFileSystem.FileWrite(handle, size - 1, &zero, 1) != 1)
    RaiseFile(FFileSystem, u"write", target);
}

void TQdbJournalFileTargets::Remove(std::u16string_view target) {
  const std::u16string name(target);
  for (auto open = FOpen.begin(); open != FOpen.end(); ++open)
    if (open->Name == name) {
      FFileSystem.CloseFile(open->Handle);
      FOpen.erase(open);
      break;
    }
  if (!FFileSystem.DeleteFile(name) && FFileSystem.FileExists(name)) RaiseFile(FFileSystem, u"remove", name);
  FRemovedFolders.push_back(FolderOf(name));
}

bool TQdbJournalFileTargets::Hold(std::u16string_view target) {
  for (const TOpenTarget& open : FOpen)
    if (open.Name == target) return true;
  const std::u16string name(target);
  // Opened only to be synced: the handle must keep no owner from opening the file for itself
  // alone, or from renaming or removing it (a table being restructured), while it is held.
  const TvnFileHandle handle = FFileSystem.OpenFileForSync(name);
  if (handle < 0) return false;
  FOpen.push_back({name, handle});
  return true;
}

void TQdbJournalFileTargets::Include(std::u16string_view target) {
  if (Hold(target)) return;
  const std::u16string name(target);
  if (!FFileSystem.FileExists(name)) FRemovedFolders.push_back(FolderOf(name));  // removed since: its folder's names
  // Else the file cannot be opened even so (a file system that does not share it), and its
  // owner syncs what it writes itself.
}

void TQdbJournalFileTargets::IncludeRemoved(std::u16string_view target) {
  FRemovedFolders.push_back(FolderOf(target));
}

void TQdbJournalFileTargets::Sync() {
  for (const TOpenTarget& open : FOpen)
    if (!FFileSystem.FlushFile(open.Handle)) RaiseFile(FFileSystem, u"sync", open.Name);
  std::sort(FRemovedFolders.begin(), FRemovedFolders.end());
  FRemovedFolders.erase(std::unique(FRemovedFolders.begin(), FRemovedFolders.end()), FRemovedFolders.end());
  for (const std::u16string& folder : FRemovedFolders)
    if (!FFileSystem.FlushDirectory(folder)) RaiseFile(FFileSystem, u"sync the folder", folder);
  FRemovedFolders.clear();
}

size_t TQdbJournalTargetList::Note(std::u16string_view name, bool removed, int64_t reach) {
  // From the newest: a write-back's records come file by file.
  for (size_t at = FCount; at-- > 0;)
    if (SameName(FEntries[at].Name, name)) {
      FEntries[at].Removed = removed;
      FEntries[at].Reach = std::max(FEntries[at].Reach, reach);
      return at;
    }
  if (FCount == FEntries.size()) FEntries.emplace_back();
  TQdbJournalTarget& entry = FEntries[FCount];
  entry.Name.assign(name);  // into the room of the name listed here before
  entry.Removed = removed;
  entry.Reach = reach;
  return FCount++;
}

// ===== the journal =====

TQdbJournal::TQdbJournal(TvnFileSystem& fileSystem, std::u16string fileName)
    : FFileSystem(fileSystem), FFileName(std::move(fileName)) {
  // Asked at every write-back of every file (Covers): worked out once.
  const std::u16string path = FFileSystem.ExpandFileName(FFileName);
  FFolder = path.substr(0, path.find_last_of(u'/') + 1);
  FHandle = OpenJournalFile(FFileSystem, FFileName, FolderOf(FFolder));
}

TQdbJournal::~TQdbJournal() { FFileSystem.CloseFile(FHandle); }

void TQdbJournal::Lock() {
  FCriticalSection.Enter();
  if (FHeld) return;  // kept since this process's last write-back
  os::TimeSource& time = os::CurrentTimeSource();
  const uint32_t start = time.TickCount();
  bool waiting = false;
  for (;;) {
    const int32_t locked = FFileSystem.LockFile(FHandle, kLockOffset, kLockOffset + 1, true);
    if (locked == 1) break;
    if (locked < 0 || time.TickCount() - start >= kLockWait) {
      if (waiting) FFileSystem.UnlockFile(FHandle, kWaitOffset, kWaitOffset + 1, false);
      FCriticalSection.Leave();
      RaiseFile(FFileSystem, u"lock", FFileName);
    }
    // Tells a process that keeps write-backs for a checkpoint that another one waits.
    if (!waiting) waiting = FFileSystem.LockFile(FHandle, kWaitOffset, kWaitOffset + 1, false) == 1;
    time.Sleep(kLockPause);
  }
  if (waiting) FFileSystem.UnlockFile(FHandle, kWaitOffset, kWaitOffset + 1, false);
  FLength = -1;  // another process may have changed it since
}

bool TQdbJournal::OtherProcessWaits() { return FFileSystem.TestLockFile(FHandle, kWaitOffset, kWaitOffset + 1) != 1; }

void TQdbJournal::Unlock() {
  if (!FHeld) FFileSystem.UnlockFile(FHandle, kLockOffset, kLockOffset + 1, true);
  FCriticalSection.Leave();
}

void TQdbJournal::Checkpoint(IQdbJournalTargets& targets, uint32_t idleMs) {
  std::lock_guard guard(FCriticalSection);
  if (!FHeld) return;
  if (idleMs > 0 && os::CurrentTimeSource().TickCount() - FLastWriteBack < idleMs && !OtherProcessWaits()) return;
  CheckpointLocked(targets, FDurable);
  FHeld = false;
  FFileSystem.UnlockFile(FHandle, kLockOffset, kLockOffset + 1, true);
}

void TQdbJournal::GiveUpToReplay() {
  std::lock_guard guard(FCriticalSection);
  FUnapplied = true;
  if (!FHeld) return;
  FHeld = false;
  FFileSystem.UnlockFile(FHandle, kLockOffset, kLockOffset + 1, true);
}

void TQdbJournal::CheckpointLocked(IQdbJournalTargets& targets, bool durable) {
  // The bytes left to the checkpoint go first: the targets are synced, and the journal
  // emptied, with them in place.
  targets.WriteDeferred();
  // A kept write-back that did not reach every target is applied again first.
  if (FUnapplied) {
    ReplayLocked(targets);
    return;
  }
  for (const TQdbJournalTarget& target : FPending)
    if (target.Removed)
      targets.IncludeRemoved(target.Name);
    else
      targets.Include(target.Name);
  if (durable) targets.Sync();
  Empty(durable);
}

bool TQdbJournal::Recover(IQdbJournalTargets& targets) {
  std::lock_guard guard(FCriticalSection);
  // Write-backs this process keeps for a checkpoint are not hot.
  if (FHeld || !HeaderAtStart()) return false;
  // A process in a write-back holds the lock: its journal is not hot.
  if (FFileSystem.LockFile(FHandle, kLockOffset, kLockOffset + 1, true) != 1) return false;
  struct TRelease {
    TQdbJournal& Journal;
    ~TRelease() { Journal.FFileSystem.UnlockFile(Journal.FHandle, kLockOffset, kLockOffset + 1, true); }
  } release{*this};
  return ReplayLocked(targets);
}

bool TQdbJournal::ReplayLocked(IQdbJournalTargets& targets) {
  const int64_t size = FFileSystem.GetFileSize(FHandle);
  TJournalReader reader(FFileSystem, FHandle, size);
  if (!reader.ReadHeader(0, 0)) return false;  // empty: nothing to replay, nothing to drop
  // Every complete write-back in order, up to the first that is not: that one never passed
  // its commit point, nor did anything after it. Each with its header's seed.
  std::vector<std::pair<int64_t, uint64_t>> complete;
  uint64_t seed = 0;
  int64_t at = 0;
  for (; at < size && reader.ReadHeader(at, seed) && reader.Complete(); at = reader.Position()) {
    complete.emplace_back(at, seed);
    seed = reader.LastCheck();
  }
  TReadRecord record;
  // The first write-back that is not complete may have extended files in place: each is cut
  // back to its committed size (its extensions come first, synced before any appended byte).
  std::vector<TReadRecord> cuts;
  if (at < size && reader.ReadHeader(at, seed))
    while (reader.Next(record) && record.Kind == rkExtend && record.Value >= 0) cuts.push_back(record);
  for (const TReadRecord& cut : cuts)
    if (!Covers(cut.Target))
      throw EQdbJournal(Format(u"The journal %s names a file outside its folder (%s); it is not replayed.",
                               {FFileName, cut.Target}));
  // A journal names only files of its own database, in its folder: one that names a file
  // elsewhere was not made by this system and is not replayed (it would write anywhere).
  for (const auto& [at, seed] : complete) {
    reader.ReadHeader(at, seed);
    while (reader.Next(record) && record.Kind != rkClose)
      if (!Covers(record.Target))
        throw EQdbJournal(Format(u"The journal %s names a file outside its folder (%s); it is not replayed.",
                                 {FFileName, record.Target}));
  }
  for (const auto& [at, seed] : complete) {
    reader.ReadHeader(at, seed);
    while (reader.Next(record) && record.Kind != rkClose) {
      switch (record.Kind) {
        case rkWrite:
          targets.Write(record.Target, record.Value, record.Bytes);
          break;
        case rkSize:
          targets.Resize(record.Target, record.Value);
          break;
        case rkRemove:
          targets.Remove(record.Target);
          break;
        default:
          break;  // an extension: its bytes are in the file
      }
    }
  }
  for (const TReadRecord& cut : cuts) targets.Resize(cut.Target, cut.Value);
  if (FDurable && (!complete.empty() || !cuts.empty())) targets.Sync();
  Empty(FDurable);
  return true;
}

bool TQdbJournal::Covers(std::u16string_view target) const { return LiesInFolder(FFolder, target); }

int64_t TQdbJournal::InPlaceThreshold(int64_t cacheBytes) { return std::clamp(cacheBytes / 8, kMinInPlaceBytes, kInPlaceBytes); }

bool TQdbJournal::MayExtend(std::u16string_view target, int64_t committedSize) {
  std::lock_guard guard(FCriticalSection);
  if (FUnapplied) return false;
  return std::none_of(FPending.begin(), FPending.end(), [&](const TQdbJournalTarget& pending) {
    return pending.Reach > committedSize && SameName(pending.Name, target);
  });
}

int64_t TQdbJournal::ExtensibleBytes(std::span<const TQdbJournalExtension> candidates) {
  int64_t bytes = 0;
  for (const TQdbJournalExtension& candidate : candidates)
    if (MayExtend(candidate.Target, candidate.CommittedSize)) bytes += candidate.Bytes;
  return bytes;
}

void TQdbJournal::ClearForExtensions(IQdbJournalTargets& targets, std::span<const TQdbJournalExtension> candidates,
                                     int64_t threshold) {
  if (!FHeld) return;
  int64_t appended = 0;
  for (const TQdbJournalExtension& candidate : candidates) appended += candidate.Bytes;
  if (appended < threshold || ExtensibleBytes(candidates) >= threshold) return;
  try {
    Checkpoint(targets);
  } catch (const Exception&) {
    // The kept write-backs stay: the appended bytes are journaled.
  }
}

bool LiesInFolder(std::u16string_view folder, std::u16string_view target) {
  if (target.empty()) return false;
  const std::u16string path = target.front() == u'/' ? std::u16string(target) : std::u16string(folder) + std::u16string(target);
  if (path.size() <= folder.size() || path.compare(0, folder.size(), folder) != 0) return false;
  // No step up out of the folder on the way.
  for (size_t start = 0; start <= path.size();) {
    const size_t end = std::min(path.find(u'/', start), path.size());
    if (path.compare(start, end - start, u"..") == 0) return false;
    start = end + 1;
  }
  return true;
}

void TQdbJournal::Empty(bool durable) {
  // A cut need not be synced: a complete journal that comes back is replayed once more, which
  // changes nothing, since every write-back replays the journal before it writes its own (and
  // the journal's next sync makes the cut durable with the write-back after it). A zeroed
  // header is synced: the next write-back overwrites the write-backs behind it, and a power
  // cut must not bring back their start with a part of them.
  const int64_t size = FFileSystem.GetFileSize(FHandle);
  FLength = size;
  if (!FDeferred || size > kKeptBytes) {
    FFileSystem.SetFileSize(FHandle, 0);
    FLength = 0;
  } else if (size > 0) {
    const uint8_t zeros[kHeaderSize] = {};
    WriteAt(0, zeros);
    Sync(durable);
  }
  FEnd = 0;
  FChainCheck = 0;
  FPending.Clear();
  FUnapplied = false;
}

void TQdbJournal::LearnLength(bool durable) {
  if (!FDeferred || !durable || FLength >= 0) return;
  try {
    FLength = FFileSystem.GetFileSize(FHandle);
  } catch (const Exception&) {
    // Not known: the write-back's sync grows the file by its writes alone.
  }
}

void TQdbJournal::GrowFor(int64_t end, bool durable) {
  // Without a sync no size change needs sparing, and a file past what it keeps is cut at its
  // emptying: the length known here is given up (the write-back's writes grew the file).
  if (!FDeferred || !durable || end > kKeptBytes) {
    FLength = -1;
    return;
  }
  if (FLength < 0 || FLength >= end) return;
  // The write-back's writes made the file `end` bytes long: the zeros go behind them, in one
  // write, so that no byte is written twice.
  static const std::vector<uint8_t> zeros(size_t(kGrowStep), 0);
  const int64_t target = std::min(kKeptBytes, (end + kGrowStep - 1) / kGrowStep * kGrowStep);
  FLength = end;
  const int32_t count = int32_t(target - end);
  // A step that fails (a full disk) is no failure: the journal then grows at the next sync.
  if (count > 0 && FFileSystem.FileWrite(FHandle, end, zeros.data(), count) == count) FLength = target;
}

bool TQdbJournal::StartsWriteBack(std::span<const uint8_t> start) {
  if (start.size() < size_t(kHeaderSize) || LoadN(start, 0, 4) != kMagic) return false;
  const uint64_t version = LoadN(start, 4, 4);
  return (version == 1 || version == kVersion) &&
         HeaderCheck(uint32_t(version), LoadN(start, 8, 8), 0, start) == LoadN(start, 16, 8);
}

bool TQdbJournal::HeaderAtStart() {
  uint8_t header[kHeaderSize];
  const int32_t read = FFileSystem.FileRead(FHandle, 0, header, int32_t(kHeaderSize));
  return read == int32_t(kHeaderSize) && StartsWriteBack(header);
}

bool TQdbJournal::HasContent() { return !FHeld && HeaderAtStart(); }

void TQdbJournal::WriteAt(int64_t pos, std::span<const uint8_t> bytes) {
  if (FFileSystem.FileWrite(FHandle, pos, bytes.data(), int32_t(bytes.size())) != int32_t(bytes.size()))
    RaiseFile(FFileSystem, u"write", FFileName);
}


void TQdbJournal::Sync(bool durable) {
  if (durable && !FFileSystem.FlushFile(FHandle)) RaiseFile(FFileSystem, u"sync", FFileName);
}

// ===== one write-back =====

TQdbJournalWriteBack::TQdbJournalWriteBack(TQdbJournal& journal, IQdbJournalTargets& targets)
    : FJournal(journal), FTargets(targets), FDurable(journal.Durable()) {
  FJournal.Lock();
  try {
    // Write-backs this process keeps for a checkpoint reached their targets: they stay.
    if (!FJournal.FHeld || FJournal.FUnapplied) FReplayed = FJournal.ReplayLocked(FTargets);
  } catch (...) {
    FJournal.Unlock();
    throw;
  }
  FStart = FEnd = FJournal.FEnd;
  FSeed = FJournal.FChainCheck;
  // The buffer of the write-back before (one at a time, under the lock): a small commit
  // allocates nothing for its records.
  FBuffer.swap(FJournal.FSpareBuffer);
  std::swap(FNames, FJournal.FSpareNames);
  FSalt = NewSalt();
  FCheck = FSalt;
  Store(FBuffer, TQdbJournal::kMagic, 4);
  Store(FBuffer, TQdbJournal::kVersion, 4);
  Store(FBuffer, FSalt, 8);
  Store(FBuffer, HeaderCheck(TQdbJournal::kVersion, FSalt, FSeed, FBuffer), 8);
}

TQdbJournalWriteBack::~TQdbJournalWriteBack() {
  // Appended bytes of an uncommitted write-back are cut away before its records: a cut
  // that fails leaves them to the journal's replay, at the next write-back or recovery.
  bool cut = true;
  if (!FCommitted && !FExtensions.empty()) {
    try {
      CutExtensions();
    } catch (...) {
      cut = false;
      FJournal.FUnapplied = true;
    }
  }
  if (!FCommitted && FWritten) FJournal.FLength = -1;  // its writes may have grown the file
  if (!FCommitted && FWritten && cut) {
    // Records without a closing record are never replayed; zeroing their header (or cutting
    // them off, when they grew the file past what it keeps) spares the next reader.
    try {
      if (FJournal.FDeferred && FEnd <= TQdbJournal::kKeptBytes) {
        const uint8_t zeros[TQdbJournal::kHeaderSize] = {};
        FJournal.WriteAt(FStart, zeros);
      } else {
        FJournal.FFileSystem.SetFileSize(FJournal.FHandle, FStart);
      }
    } catch (...) {
    }
  }
  // Committed, it may not have reached every target: the next write-back replays it.
  if (FCommitted && !FFinished && FRecords > 0) FJournal.FUnapplied = true;
  FBuffer.clear();
  if (FBuffer.capacity() <= kKeptBuffer) FJournal.FSpareBuffer.swap(FBuffer);
  FNames.Clear();
  std::swap(FJournal.FSpareNames, FNames);
  FJournal.Unlock();
}

void TQdbJournalWriteBack::Append(TQdbJournal::TRecordKind kind, std::u16string_view target, int64_t value,
                                  std::span<const uint8_t> bytes) {
  if (FCommitted) throw EQdbJournal(u"Journal: a record after the closing record");
  if (target.size() > 0xFFFF || bytes.size() > 0xFFFFFFFFu)
    throw EQdbJournal(Format(u"Journal: record for \"%s\" too large", {std::u16string(target)}));
  const size_t start = FBuffer.size();
  const size_t headSize = size_t(TQdbJournal::kRecordHeadSize) + 2 * target.size();
  // Bytes written from where they lie: a copy would pass every byte (a transaction's redo log
  // carries megabytes) through memory the buffer first has to get.
  const bool direct = bytes.size() >= kDirectBytes;
  // Room for the record at once (the bytes are not zeroed first: they are copied in). The
  // buffer grows by doubling, never past what is kept: reserving just the record's room at
  // every record that does not fit would copy the whole buffer again each time.
  const size_t needed = start + headSize + (direct ? 0 : bytes.size()) + size_t(TQdbJournal::kCheckSize);
  if (needed > FBuffer.capacity()) FBuffer.reserve(std::max(needed, std::min(2 * FBuffer.capacity(), kKeptBuffer)));
  FBuffer.resize(start + headSize);
  uint8_t* place = FBuffer.data() + start;
  Put(place, kind, 1);
  Put(place + 1, target.size(), 2);
  Put(place + 3, uint64_t(value), 8);
  Put(place + 11, bytes.size(), 4);
  const size_t name = start + size_t(TQdbJournal::kRecordHeadSize);
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(FBuffer.data() + name, target.data(), 2 * target.size());  // a name per record: no loop
  } else {
    for (size_t c = 0; c < target.size(); ++c) {
      FBuffer[name + 2 * c] = uint8_t(target[c]);
      FBuffer[name + 2 * c + 1] = uint8_t(target[c] >> 8);
    }
  }
  // The records of a write-back come run by run of one target: the target of the record
  // before is noted already, unless the removal changes.
  if (kind != TQdbJournal::rkClose) {
    const bool removes = kind == TQdbJournal::rkRemove;
    const int64_t reach = kind == TQdbJournal::rkWrite    ? value + int64_t(bytes.size())
                          : kind == TQdbJournal::rkExtend ? 0
                                                          : TQdbJournalTarget::kReachesAll;
    if (FLastName >= FNames.Size() || FNames[FLastName].Removed != removes || !SameName(FNames[FLastName].Name, target))
      FLastName = FNames.Note(target, removes, reach);
    else
      FNames[FLastName].Reach = std::max(FNames[FLastName].Reach, reach);
  }
  if (direct) {
    TCheck check(TQdbJournal::kVersion, FCheck, headSize + bytes.size());
    check.Add(std::span(FBuffer).subspan(start));
    check.Add(bytes);
    FCheck = check.End();
    FlushBuffer();
    WriteOut(bytes);
    Store(FBuffer, FCheck, 8);
  } else {
    // Head and bytes lie together: one run for the check.
    FBuffer.insert(FBuffer.end(), bytes.begin(), bytes.end());
    FCheck = Check(TQdbJournal::kVersion, FCheck, std::span(FBuffer).subspan(start));
    Store(FBuffer, FCheck, 8);
  }
  if (kind != TQdbJournal::rkClose) ++FRecords;
  if (FBuffer.size() >= kBufferLimit) FlushBuffer();
}

void TQdbJournalWriteBack::Extend(std::u16string_view target, int64_t committedSize) {
  if (FRecords > int64_t(FExtensions.size()))
    throw EQdbJournal(u"Journal: an extension after other records");
  if (!FJournal.MayExtend(target, committedSize))
    throw EQdbJournal(Format(u"Journal: a kept write-back reaches past the end of \"%s\"", {std::u16string(target)}));
  Append(TQdbJournal::rkExtend, target, committedSize, {});
  FExtensions.push_back({std::u16string(target), committedSize});
}

void TQdbJournalWriteBack::SecureExtensions() {
  FlushBuffer();
  FJournal.GrowFor(FEnd, FDurable);
  FJournal.Sync(FDurable);
}

void TQdbJournalWriteBack::CutExtensions() {
  for (const TExtension& extension : FExtensions) FTargets.Resize(extension.Target, extension.CommittedSize);
  if (FDurable) FTargets.Sync();
}

void TQdbJournalWriteBack::FlushBuffer() {
  if (FBuffer.empty()) return;
  WriteOut(FBuffer);
  FBuffer.clear();
}

void TQdbJournalWriteBack::WriteOut(std::span<const uint8_t> bytes) {
  // The file's length before the write-back's writes tells whether its sync grows the file.
  if (!FWritten) FJournal.LearnLength(FDurable);
  FWritten = true;  // even a failed write may leave bytes behind
  FJournal.WriteAt(FEnd, bytes);
  FEnd += int64_t(bytes.size());
}

void TQdbJournalWriteBack::Write(std::u16string_view target, int64_t offset, std::span<const uint8_t> bytes) {
  Append(TQdbJournal::rkWrite, target, offset, bytes);
}

void TQdbJournalWriteBack::Resize(std::u16string_view target, int64_t size) {
  Append(TQdbJournal::rkSize, target, size, {});
}

void TQdbJournalWriteBack::Remove(std::u16string_view target) { Append(TQdbJournal::rkRemove, target, 0, {}); }

void TQdbJournalWriteBack::Commit() {
  if (FRecords == 0) {
    FCommitted = true;
    return;
  }
  Append(TQdbJournal::rkClose, u"", FRecords, {});
  FlushBuffer();
  FJournal.GrowFor(FEnd, FDurable);
  FJournal.Sync(FDurable);
  FCommitted = true;
  FJournal.FEnd = FEnd;
  FJournal.FChainCheck = FCheck;
  for (const TQdbJournalTarget& target : FNames)
    FJournal.FPending.Note(target.Name, target.Removed, target.Reach);
}

void TQdbJournalWriteBack::Apply() {
  if (!FCommitted) throw EQdbJournal(u"Journal: applied before its commit");
  if (FRecords == 0) return;
  TJournalReader reader(FJournal.FFileSystem, FJournal.FHandle, FEnd);
  if (!reader.ReadHeader(FStart, FSeed)) throw EQdbJournal(u"Journal: its header cannot be read back");
  TReadRecord record;
  while (reader.Next(record) && record.Kind != TQdbJournal::rkClose) {
    if (record.Kind == TQdbJournal::rkWrite)
      FTargets.Write(record.Target, record.Value, record.Bytes);
    else if (record.Kind == TQdbJournal::rkSize)
      FTargets.Resize(record.Target, record.Value);
    else if (record.Kind == TQdbJournal::rkRemove)
      FTargets.Remove(record.Target);
  }
}

void TQdbJournalWriteBack::Finish() {
  if (!FCommitted) throw EQdbJournal(u"Journal: finished before its commit");
  if (FFinished) return;
  if (FRecords > 0) {
    const uint32_t now = os::CurrentTimeSource().TickCount();
    FJournal.FLastWriteBack = now;
    // Another process's wait is looked for once a tick: a waiter tries every tick anyway,
    // and the look costs two lock calls that a run of small commits would pay each time.
    const bool otherWaits = now != FJournal.FLastWaitLook && FJournal.OtherProcessWaits();
    FJournal.FLastWaitLook = now;
    if (FJournal.FDeferred && FEnd < TQdbJournal::kCheckpointBytes && !otherWaits) {
      FJournal.FHeld = true;  // the lock stays with the kept write-backs until a checkpoint
    } else {
      FJournal.CheckpointLocked(FTargets, FDurable);
      FJournal.FHeld = false;  // given back by the destructor
    }
  }
  FFinished = true;
}
