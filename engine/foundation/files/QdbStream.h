#pragma once
// Byte streams over files for the engine's files that are not paged through the cache (lock
// files, record-move files, redo logs, dBase files of data exchange). Operations read and
// write at explicit positions and report through 16-bit results instead of raising:
//
//   code (Error)  result  meaning
//   0              0      success
//   1             -1      the file could not be opened
//   2             -2      a read returned fewer bytes than asked (the handle is closed)
//   3             -3      a write returned fewer bytes than asked (the handle is closed), or
//                         the file could not be created, cut or deleted
//   6             -6      the file system reported a lock error (a negative lock result)
//   9             -9      the region is locked by another handle (error 33 on a read or
//                         write), or the whole-file lock could not be obtained in time
//
// A stream keeps its file's name and mode and reopens the file by itself when its handle
// was closed after an I/O error. No stream of the engine is encrypted: the `encrypted`
// arguments are accepted and have no effect.
#include <cstdint>
#include <string>

#include "engine/foundation/files/vnFileSystem.h"

// Access rights given to Rewrite (bit 1 << right); the file-system stream ignores them.
enum TQdbLowFileRight : uint8_t {
  lfrReadUser,
  lfrWriteUser,
  lfrReadGroup,
  lfrWriteGroup,
  lfrReadOthers,
  lfrWriteOthers,
};
using TQdbLowFileRights = uint8_t;

class TQdbStream {
public:
  TQdbStream() = default;
  virtual ~TQdbStream() = default;
  TQdbStream(const TQdbStream&) = delete;
  TQdbStream& operator=(const TQdbStream&) = delete;

  // Stores name and mode and opens the existing file (closing an open handle first).
  virtual int16_t Reset(const std::u16string& name, uint8_t access) = 0;
  // Stores name and mode, creates the file (an existing one is emptied) and opens it again
  // in `access`.
  virtual int16_t Rewrite(const std::u16string& name, uint8_t access, TQdbLowFileRights rights) = 0;
  // Closes an open handle; always 0.
  virtual int16_t Close() = 0;
  virtual int16_t ReadNBytes(int64_t ab, int32_t n, void* v, bool encrypted) = 0;
  virtual int16_t WriteNBytes(int64_t ab, int32_t n, const void* v, bool encrypted) = 0;
  // WriteNBytes without encryption.
  virtual int16_t TestNBytes(int64_t ab, int32_t n, const void* v) = 0;
  // The file size, or the negated error code when the file cannot be opened.
  virtual int64_t Size() = 0;
  // Cuts the file to `pos` bytes.
  virtual int16_t Cut(int64_t pos) = 0;
  // Deletes the file by name.
  virtual int16_t Erase() = 0;
  // Whole-file lock (nested); see TvnFileSystemQdbStream.
  virtual int16_t Lock() = 0;
  virtual void Unlock() = 0;
  // Byte-range locks; they never raise.
  virtual bool LockRange(int64_t startPos, int64_t length, bool forWrite) = 0;
  virtual void UnlockRange(int64_t startPos, int64_t length, bool forWrite) = 0;
  // True when someone holds part of the range; a free range is left unlocked.
  virtual bool IsRangeLocked(int64_t startPos, int64_t length) = 0;

  int16_t Error() const { return FError; }

protected:
  int16_t FError = 0;
};

// A TQdbStream over one file of a file system (not owned).
class TvnFileSystemQdbStream : public TQdbStream {
public:
  // Sleeps between attempts of Lock come from the process's time source
  // (platform/os/Time.h): Random(100) + 100 milliseconds, at most kLockRetries times.
  static constexpr int kLockRetries = 1000;

  explicit TvnFileSystemQdbStream(TvnFileSystem& fileSystem) : FFileSystem(fileSystem) {}
  // Closes a handle the owner left open.
  ~TvnFileSystemQdbStream() override;

  int16_t Reset(const std::u16string& name, uint8_t access) override;
  int16_t Rewrite(const std::u16string& name, uint8_t access, TQdbLowFileRights rights) override;
  int16_t Close() override;
  // Reads exactly n bytes at ab; a short read closes the handle (code 2) unless another
  // handle's lock stopped it (code 9, the handle stays open).
  int16_t ReadNBytes(int64_t ab, int32_t n, void* v, bool encrypted) override;
  // The same for writing, with code 3.
  int16_t WriteNBytes(int64_t ab, int32_t n, const void* v, bool encrypted) override;
  int16_t TestNBytes(int64_t ab, int32_t n, const void* v) override;
  // The size through the file system (which may raise when the size cannot be read).
  int64_t Size() override;
  int16_t Cut(int64_t pos) override;
  // Deletes the file by name without closing the handle first.
  int16_t Erase() override;
  // Locks the file's first byte, exclusively, once for any number of nested calls. While
  // another handle holds it, sleeps and tries again; after kLockRetries + 1 busy answers
  // the result is -9. A negative answer of the file system gives -6. A failed lock leaves
  // the nesting count as it was.
  int16_t Lock() override;
  // Ends one Lock; the last one releases the first byte.
  void Unlock() override;
  bool LockRange(int64_t startPos, int64_t length, bool forWrite) override;
  void UnlockRange(int64_t startPos, int64_t length, bool forWrite) override;
  bool IsRangeLocked(int64_t startPos, int64_t length) override;

  bool IsOpen() const { return TvnFileSystem::IsValidHandle(FHandle); }
  // Makes what was written through the handle durable (TvnFileSystem::FlushFile); false when
  // that fails or the stream is closed.
  bool Sync() { return IsOpen() && FFileSystem.FlushFile(FHandle); }
  const std::u16string& FileName() const { return FFileName; }
  uint8_t FileMode() const { return FFileMode; }

private:
  // Makes sure the handle is valid, reopening the stored name in the stored mode.
  bool EnsureOpen();
  void CloseHandle();
  bool WriteLock() const { return (FFileMode & 3) != 0; }

  TvnFileSystem& FFileSystem;
  TvnFileHandle FHandle = -1;
  std::u16string FFileName;
  uint8_t FFileMode = 0;
  int FLockCount = 0;
};
