#pragma once
// The multi-user lock file and the record-move file of one opened table.
//
// Every session that opens a table joins the table's lock file with a slot of its own;
// through the file the sessions agree on table lock levels, record edit locks and waiting.
// A session that moves a record (the data file fills a deleted record's place with the
// last record) tells the others through the record-move file. The base table creates one
// TQdbLockFile per opened table and serialises its calls with its own mutex; the object
// itself takes no in-process lock.
//
// Files, named from the base name the table hands in (directory + table name):
//   level 6 and above         base + ".qdbl"   base + ".qdbv"
//   relation table below 6    base + ".rnt"    base + ".rmv"
//   other table below 6       base + ".net"    base + ".mov"
// The lock file is found as every file is (an existing one in any letter case); the
// record-move file takes the lock file's base as the lock file is named on disk, and is
// opened or made by that exact name: the sessions that meet in one lock file meet in one
// record-move file, however each spelled the table's name, without listing the folder.
//
// Lock file (little-endian, packed). Header, 30 bytes at 0:
//    0 u32 Tag 0x834BCF55          16 i16 ReadLocks        24 i16 WriteWaiters
//    4 i16 Version 7               18 i16 UpgradeLocks     26 i16 ItemCount (slots)
//    6 i64 ChangeCount             20 i16 WriteLocks       28 i16 SessionCount (live)
//   14 i16 IndexCount              22 i16 LockWaiters
// Session slot i (from 0), 56 bytes at 30 + 56 * i:
//    0 i64 Id (0: free slot)       50 u8  DesiredLock (waited for, tltNone when not waiting)
//    8 41 bytes Name (u8 length,   51 i32 EditRecNo (0: none)
//      at most 40 ANSI chars)      55 u8  VitalSign, 255
//   49 u8  TableLock
// After log-in a slot is read and written as bytes 0..54 only: byte 55 is written once with
// the whole slot and is then held by its owner's operating-system lock (the vital sign),
// which the system drops with the owner's process. A slot whose vital sign can be locked by
// someone else belongs to a dead session and is freed by the next sweep. Bytes 0..3 are the
// guard: a session holds them while it reads, decides and writes (Enter ... Leave).
//
// ChangeCount grows by one with every write or upgrade lock given back, and with every write
// lock a sweep takes from a dead session (whose commits may have reached the files or the
// journal before it died), and wraps from the largest i64 to the smallest; a session
// that saw another value than the file holds now knows the table changed.
//
// Record-move file: no header; pairs {i32 to, i32 from} appended at the end; made by the
// first session that moves a record (a log-in opens it only when it is there: most tables
// are opened, read and closed without a move, and making a file costs more than looking
// for it); deleted by the last session that logs out.
//
// Waits sleep through os::CurrentTimeSource() (platform/os/Time.h).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/support/vnMemory.h"

class TvnFileSystem;
class TvnFileSystemStream;

enum TQdbTableLockType : uint8_t { tltNone, tltRead, tltUpgrade, tltWrite };

// Pause base in milliseconds and tries of a waiting table lock.
inline int LockWaitBase = 5;
inline int LockRetryCount = 4000;

// The lock-file header.
struct TQdbTableLockData {
  static constexpr std::size_t kSize = 30;
  static constexpr uint32_t kTag = 0x834BCF55;
  static constexpr int16_t kVersion = 7;

  uint32_t Tag = kTag;
  int16_t Version = kVersion;
  int64_t ChangeCount = 0;
  int16_t IndexCount = 0;
  int16_t ReadLocks = 0;
  int16_t UpgradeLocks = 0;
  int16_t WriteLocks = 0;
  int16_t LockWaiters = 0;
  int16_t WriteWaiters = 0;
  int16_t ItemCount = 0;
  int16_t SessionCount = 0;

  void Load(TvnConstBytes bytes);
  void Store(TvnBytes bytes) const;
};

// One session slot of the lock file.
struct TQdbSessionLockData {
  static constexpr std::size_t kSize = 56;
  static constexpr std::size_t kVitalSignOffset = 55;  // bytes before it are read and written
  static constexpr int kMaxName = 40;

  int64_t Id = 0;
  std::string Name;  // ANSI (code page 1252)
  TQdbTableLockType TableLock = tltNone;
  TQdbTableLockType DesiredLock = tltNone;
  int32_t EditRecNo = 0;
  uint8_t VitalSign = 0;

  // A stored name longer than 40 characters reads as its first 40; a lock level above
  // tltWrite as tltNone (the sweep then treats the slot like one without a lock).
  void Load(TvnConstBytes bytes);
  void Store(TvnBytes bytes) const;
};

// What GetLockInfo tells about a table's users.
struct TQdbUserInfo {
  std::string Name;
  int32_t SessionId = 0;  // low half of the id
  bool Active = false;    // the slot is taken
  int32_t Lock = 0;       // 0 none, 1 read, 2 upgrade, -1 write
  int32_t EditRecNo = 0;
};

struct TQdbTableUsage {
  static constexpr std::size_t kMaxUsers = 1000;
  static constexpr std::size_t kUserInfoSize = 276;
  static constexpr std::size_t kHeaderSize = 32;

  int32_t ItemCount = 0;
  int32_t UserCount = 0;
  int32_t ReadCount = 0;
  int32_t UpgradeCount = 0;
  int32_t WriteCount = 0;
  int32_t WaitCount = 0;
  int32_t WaitWriteCount = 0;
  int32_t UpdateCount = 0;
  std::vector<TQdbUserInfo> UserInfo;  // one per slot in slot order, at most kMaxUsers

  // The record image of the engine interface: eight i32 counters, then kMaxUsers entries of
  // 276 bytes (name length-prefixed in 256 bytes, i32 id at 256, u8 active at 260, i32 lock
  // at 264, i32 0 at 268, i32 edited record at 272); entries beyond UserInfo are zero.
  std::vector<uint8_t> Image() const;
};

class TQdbLockFile {
public:
  // Raised after a sweep freed the slots of dead sessions.
  using THijackEvent = std::function<void(TQdbLockFile&)>;

  // Touches no file.
  explicit TQdbLockFile(TvnFileSystem& fileSystem);
  // Logs out; errors while doing so are swallowed.
  ~TQdbLockFile();
  TQdbLockFile(const TQdbLockFile&) = delete;
  TQdbLockFile& operator=(const TQdbLockFile&) = delete;

  // Opens (creating where needed) the lock file, takes a slot, and opens the record-move
  // file when there is one. Raises EQdbEngine: 115 when
  // the lock file cannot be created, 106 for another failure to open it, 185 when it is not
  // a lock file of this version or is damaged while a session is alive in it (it is closed,
  // not deleted; a damaged one without live sessions is rebuilt), 109 when its live slots hold
  // contradictory locks. A file held for a moment in a mode that refuses this open is
  // waited for, and a file whose name was removed or reused after this open (the last
  // session out deleting it) is left for the one the name now names.
  // With WithRead the read level is taken in the log-in's own write when no session holds or
  // waits for the write level: an opener about to read the table saves the file a round of
  // its own. The next LockTable(tltNone, tltRead) then answers at once (TableLock tells the
  // level from then on); any other level request gives the read level back first.
  // AsWritten: the caller knows that no lock file of another letter case is there; the file is
  // opened or made by the name as written, without a listing of its folder.
  void LogIn(const std::u16string& baseFileName, int16_t tableLevel, bool isRelTable, bool withRead = false,
             bool asWritten = false);
  // The names LogIn gives the lock file and the record-move file.
  static std::u16string LockFileNameOf(const std::u16string& baseFileName, int16_t tableLevel, bool isRelTable);
  static std::u16string MoveFileNameOf(const std::u16string& baseFileName, int16_t tableLevel, bool isRelTable);
  // Frees the slot and closes both files; the last session out deletes them.
  void LogOut();

  // Takes ToLock, coming from FromLock (tltNone, or a lower level held). Without Immediate
  // a busy lock is waited for: up to LockRetryCount short random pauses, with a sweep of the
  // dead sessions every few of them and after the last, each followed by a try. True when
  // taken.
  bool LockTable(TQdbTableLockType fromLock, TQdbTableLockType toLock, bool immediate);
  // Gives back the level held and takes ToLock (tltNone, tltRead or tltUpgrade).
  void UnlockTable(TQdbTableLockType fromLock, TQdbTableLockType toLock);
  // UnlockTable only when other sessions wait for a table lock; true when it did.
  bool UnlockTableIfRequired(TQdbTableLockType fromLock, TQdbTableLockType toLock);
  // True when this is the only session; the guard then stays taken, so every other
  // session waits in its next operation until UnlockExclusive.
  bool LockExclusive();
  void UnlockExclusive();

  // Edit lock on a record: false when another session edits it or holds a write lock. Under
  // the write level only the first one goes through the file (see FOthersEditing); the slot
  // then shows the session's edit lock once the level is given back.
  bool LockRecord(int32_t recordNo);
  // Clears this session's edit lock, whatever record is given.
  void UnlockRecord(int32_t recordNo);
  // Moves every session's edit lock on FromRecNo to ToRecNo (the record moved).
  void SwitchRecordLock(int32_t fromRecNo, int32_t toRecNo);
  int32_t GetLockedRecord() const { return FSessionLockData.EditRecNo; }

  // Opens the record-move file, making it when it is missing: a session about to move a
  // record calls it before it changes anything, so that a file it cannot make fails the
  // change instead of leaving the others unaware of the move. AddRecordMove opens it too.
  void PrepareRecordMoves();
  // Tells the other sessions that a record moved; this session never reads its own moves.
  // Under the write level nobody else reads the moves: with Defer (a transaction's delete)
  // the pair waits in memory, with the others of the transaction, for WriteRecordMoves, which
  // the table calls when the transaction ends and giving the level back calls too. Without
  // Defer, or without the write level, the pair (after any waiting ones) is written at once.
  void AddRecordMove(int32_t fromRecNo, int32_t toRecNo, bool defer);
  // Writes the pairs that wait in memory, in their places at the file's end.
  void WriteRecordMoves();
  // The next move made by another session since log-in; false when there is none (yet).
  bool ReadRecordMove(int32_t& fromRecNo, int32_t& toRecNo);

  // True when another session changed the table since SessionChangeCount (the file's change
  // counter is no longer the session's).
  bool CheckUpdate();
  void GetLockInfo(TQdbTableUsage& usage);
  int16_t ReadLockWaiters();
  // Whether other sessions wait for a table level, as the header tells in one read outside
  // the guard: a hint as of that read (a session that starts waiting after it is not seen).
  // True when the header cannot be read or is not sound.
  bool OthersWaitingHint();
  void WriteIndexCount(int16_t indexCount);

  int64_t SessionId() const { return FSessionId; }
  void SetSessionId(int64_t value) { FSessionId = value; }
  const std::u16string& SessionName() const { return FSessionName; }
  void SetSessionName(std::u16string value) { FSessionName = std::move(value); }
  int64_t SessionChangeCount() const { return FChangeCount; }
  void SetSessionChangeCount(int64_t value) { FChangeCount = value; }
  TQdbTableLockType TableLock() const { return FTableLock; }
  int64_t TableChangeCount() const { return FTableLockData.ChangeCount; }
  int16_t TableIndexCount() const { return FTableLockData.IndexCount; }
  int32_t TableRecordCount() const { return 0; }
  int16_t SessionCount() const { return FTableLockData.SessionCount; }
  bool LoggedIn() const { return FSessionDataPos >= 0; }
  const std::u16string& LockFileName() const { return FNetFileName; }
  // The lock file's name as it is spelled on disk (after LogIn): the one name every session
  // that meets the others in the file agrees on, however each spelled its table's name.
  const std::u16string& LockFileNameOnDisk() const { return FNetFileNameOnDisk; }
  const std::u16string& MoveFileName() const { return FMovFileName; }

  THijackEvent OnHijack;

private:
  class TEntered;

  // Whether a file whose open failed with OpenError is missing (the name is looked up only
  // when the error does not tell).
  bool Missing(uint32_t OpenError, const std::u16string& FileName);
  void OpenNetFile();
  // Opens the lock file and takes a free slot, with the read level where WithRead asks for
  // it and it is free; false when the name no longer names the file opened (it was replaced
  // meanwhile), which is then left open for the caller to drop.
  bool TakeSlot(bool withRead);
  void OpenMovFile();
  // Opens the record-move file when it is there (another session made it); true when open.
  bool OpenExistingMovFile();
  // Takes the guard (nested entries count); with ReadState the header and this session's
  // slot are read under it, else the caller reads what it needs (a log-in, which first
  // checks that its file is still the one its name names).
  void Enter(bool readState = true);
  void Leave();
  bool CheckSessions();
  // Reads the header into FTableLockData; a file without a sound header that no live
  // session uses starts again as a new lock file (else 185).
  void ReadHeader();
  void WriteHeader();
  // Whether the vital sign of any slot the file holds is locked.
  bool AnySessionAlive();
  // False when the file ends before the slot.
  bool ReadSessionSlot(int32_t index, TQdbSessionLockData& slot);
  void WriteSessionSlot(int32_t index, const TQdbSessionLockData& slot);
  void WriteOwnSlot() {
    WriteSessionSlot(FSessionDataPos, FSessionLockData);
    FOwnEditUnwritten = false;
  }
  // Writes slot `index` (with its vital sign, for the log-in that takes it) and the header.
  // The first slot follows the header directly: both go in one write, which a killed process
  // never leaves half done.
  void WriteSlotAndHeader(int32_t index, const TQdbSessionLockData& slot, bool vitalSign);
  void WriteOwnSlotAndHeader() {
    WriteSlotAndHeader(FSessionDataPos, FSessionLockData, false);
    FOwnEditUnwritten = false;
  }
  // Reads the header and this session's slot, in one read where its slot is the first,
  // without asking the file's size: false when the session is not logged in, the file is too
  // short or the header is not sound (then read as a log-in reads it).
  bool ReadHeaderAndOwnSlot();
  // The file's size: read once per entry of the guard, else asked.
  int64_t FileSize();
  void SetFileSize(int64_t size);
  int32_t SlotsInFile();
  void RandomWait();
  bool TryLock(TQdbTableLockType fromLock, TQdbTableLockType toLock);
  bool TryLockRecord(int32_t recordNo);
  // Whether the edit locks of the other sessions are known (see FOthersEditing).
  bool KnowsOthersEditing() const;
  void ForgetOthersEditing();
  // Sets this session's edit lock in memory only, for the write level's end to write.
  void SetOwnEdit(int32_t recordNo);
  void GiveBack(TQdbTableLockType lock);
  void ChangeLock(TQdbTableLockType fromLock, TQdbTableLockType toLock);
  void ReadAt(int64_t pos, TvnBytes bytes);
  void WriteAt(int64_t pos, TvnConstBytes bytes);
  void CloseFiles(bool erase);

  TvnFileSystem& FFileSystem;
  int64_t FSessionId = 0;
  std::u16string FSessionName;
  std::u16string FNetFileName;
  std::u16string FNetFileNameOnDisk;
  std::u16string FMovFileName;
  std::unique_ptr<TvnFileSystemStream> FNetFile;
  std::unique_ptr<TvnFileSystemStream> FMovFile;
  int64_t FChangeCount = 0;
  TQdbTableLockData FTableLockData;
  TQdbTableLockType FTableLock = tltNone;
  int32_t FSessionDataPos = -1;
  TQdbSessionLockData FSessionLockData;
  int64_t FMovePos = 0;
  std::vector<int64_t> FOwnMoves;  // positions of this session's pairs not yet passed
  int64_t FMovEnd = -1;  // the move file's end while this session holds the write level, else -1
  // Pairs of deferred moves not yet written, from FUnwrittenFrom in the file to FMovEnd; at
  // kUnwrittenMovesLimit bytes they are written.
  static constexpr std::size_t kUnwrittenMovesLimit = 64 * 1024;
  std::vector<uint8_t> FUnwrittenMoves;
  int64_t FUnwrittenFrom = 0;
  int16_t FEntered = 0;
  int64_t FFileSize = -1;  // the lock file's size once asked while entered, else -1
  bool FGuarded = false;   // the guard is held (from Enter to the last Leave)
  // While this session holds the write level no other session takes an edit lock
  // (TryLockRecord refuses them) or writes this session's slot, and the edit locks the others
  // held when the level was taken can only go. The first edit lock taken under the level notes
  // them; later edit locks are checked against the notes and kept in this session's slot in
  // memory, without a round trip through the file. Giving the level back writes the slot.
  std::vector<int32_t> FOthersEditing;
  bool FOthersEditingKnown = false;
  bool FOwnEditUnwritten = false;  // the slot's edit lock in memory is not in the file yet
  bool FNamedAsWritten = false;     // the log-in's caller found no other spelling of the name
  bool FReadFromLogIn = false;     // the read level the log-in took, not asked for by LockTable yet
};
