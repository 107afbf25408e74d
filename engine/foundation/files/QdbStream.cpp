/*
 * Gives positioned reads and writes, resizing and locking on one named file, all passed on to
 * FFileSystem. Reset and Rewrite set the name and mode; reads, writes, Size, Cut and Lock then
 * open the handle on demand through EnsureOpen, so a handle dropped after a failure is reopened by
 * the next such call. FError keeps the last error as a positive code, and methods returning a
 * status hand it back negated, 0 meaning success.
 */
#include "engine/foundation/files/QdbStream.h"

#include <random>
#include <utility>

#include "platform/os/OsError.h"
#include "platform/os/Time.h"

namespace {

enum : int16_t { kOpenError = 1, kReadError = 2, kWriteError = 3, kLockError = 6, kLocked = 9 };

// Random(100) + 100: the pause between two attempts of the whole-file lock, so that
// competing processes do not retry in step.
uint32_t LockPause() {
  thread_local std::minstd_rand generator(os::GetTickCount() ^ static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&generator)));
  // The remainder lies in 0 to 99, so the pause is 100 to 199: a draw of 250 gives 150.
  return 100 + generator() % 100;
}

}  // namespace

TvnFileSystemQdbStream::~TvnFileSystemQdbStream() {
  try {
    CloseHandle();
  } catch (...) {
    // A file system that writes when a file closes (a compound file committing) may fail
    // here; an owner that must know closes the stream itself first.
  }
}

void TvnFileSystemQdbStream::CloseHandle() {
  // The handle is given up before the file system hears of it: closing it never runs twice.
  const TvnFileHandle handle = std::exchange(FHandle, -1);
  if (TvnFileSystem::IsValidHandle(handle)) FFileSystem.CloseFile(handle);
}

bool TvnFileSystemQdbStream::EnsureOpen() {
  if (IsOpen()) return true;
  FHandle = FFileSystem.OpenFile(FFileName, FFileMode);
  if (IsOpen()) {
    FError = 0;
    return true;
  }
  FHandle = -1;
  FError = kOpenError;
  return false;
}

int16_t TvnFileSystemQdbStream::Reset(const std::u16string& name, uint8_t access) {
  FFileName = name;
  FFileMode = access;
  // The old handle has to go first: EnsureOpen returns at once while one is open and would keep
  // the previous file.
  CloseHandle();
  EnsureOpen();
  return -FError;
}

int16_t TvnFileSystemQdbStream::Rewrite(const std::u16string& name, uint8_t access, TQdbLowFileRights) {
  FFileName = name;
  FFileMode = access;
  CloseHandle();
  const TvnFileHandle created = FFileSystem.CreateFile(name);
  if (!TvnFileSystem::IsValidHandle(created)) {
    FError = kWriteError;
    return -FError;
  }
  // CreateFile is given no access mode, so its handle is closed and EnsureOpen opens the file
  // again with FFileMode.
  FFileSystem.CloseFile(created);
  EnsureOpen();
  return -FError;
}

int16_t TvnFileSystemQdbStream::Close() {
  CloseHandle();
  FError = 0;
  return 0;
}

int16_t TvnFileSystemQdbStream::ReadNBytes(int64_t ab, int32_t n, void* v, bool) {
  if (!EnsureOpen()) return -FError;
  // A short transfer counts as a failure: 100 bytes of 512 give -2, or -9 on a lock violation.
  // Only the violation keeps the handle, so the caller can simply try again.
  if (FFileSystem.FileRead(FHandle, ab, v, n) == n) {
    FError = 0;
  } else if (FFileSystem.GetLastError() == os::ERROR_LOCK_VIOLATION) {
    FError = kLocked;
  } else {
    CloseHandle();
    FError = kReadError;
  }
  return -FError;
}

int16_t TvnFileSystemQdbStream::WriteNBytes(int64_t ab, int32_t n, const void* v, bool) {
  if (!EnsureOpen()) return -FError;
  if (FFileSystem.FileWrite(FHandle, ab, v, n) == n) {
    FError = 0;
  } else if (FFileSystem.GetLastError() == os::ERROR_LOCK_VIOLATION) {
    FError = kLocked;
  } else {
    CloseHandle();
    FError = kWriteError;
  }
  return -FError;
}

// Really writes: the n bytes at ab are replaced by those of v.
int16_t TvnFileSystemQdbStream::TestNBytes(int64_t ab, int32_t n, const void* v) {
  return WriteNBytes(ab, n, v, false);
}

int64_t TvnFileSystemQdbStream::Size() {
  if (!EnsureOpen()) return -FError;
  return FFileSystem.GetFileSize(FHandle);
}

int16_t TvnFileSystemQdbStream::Cut(int64_t pos) {
  if (!EnsureOpen()) return -FError;
  try {
    FFileSystem.SetFileSize(FHandle, pos);
    FError = 0;
  } catch (const std::exception&) {
    FError = kWriteError;
  }
  return -FError;
}

int16_t TvnFileSystemQdbStream::Erase() {
  FError = FFileSystem.DeleteFile(FFileName) ? 0 : kWriteError;
  return -FError;
}

int16_t TvnFileSystemQdbStream::Lock() {
  FError = 0;
  if (!EnsureOpen()) return -FError;
  // Nested calls only raise the count; the file system is asked by the outermost one.
  if (FLockCount++ > 0) return 1;
  for (int busy = 0;;) {
    const int32_t result = FFileSystem.LockFile(FHandle, 0, 1, WriteLock());
    // The low 16 bits are read as signed: above 0 is granted, below 0 an error (0xFFFF gives -1),
    // and 0 means busy, to be tried again.
    const int16_t low = static_cast<int16_t>(result & 0xFFFF);
    if (low > 0) return low;
    if (low < 0) {
      --FLockCount;
      FError = kLockError;
      return -FError;
    }
    if (++busy > kLockRetries) {
      --FLockCount;
      FError = kLocked;
      return -FError;
    }
    os::CurrentTimeSource().Sleep(LockPause());
  }
}

void TvnFileSystemQdbStream::Unlock() {
  if (FLockCount <= 0) return;
  if (--FLockCount == 0) FFileSystem.UnlockFile(FHandle, 0, 1, WriteLock());
}

bool TvnFileSystemQdbStream::LockRange(int64_t startPos, int64_t length, bool forWrite) {
  try {
    // The file system takes an end position, not a length: 10 bytes from 100 are passed as 100 and
    // 110.
    return FFileSystem.LockFile(FHandle, startPos, startPos + length, forWrite) == 1;
  } catch (const std::exception&) {
    return false;
  }
}

void TvnFileSystemQdbStream::UnlockRange(int64_t startPos, int64_t length, bool forWrite) {
  FFileSystem.UnlockFile(FHandle, startPos, startPos + length, forWrite);
}

bool TvnFileSystemQdbStream::IsRangeLocked(int64_t startPos, int64_t length) {
  return FFileSystem.TestLockFile(FHandle, startPos, startPos + length) <= 0;
}
