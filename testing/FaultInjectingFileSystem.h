#pragma once
// A file system that passes every call on to another one (which it owns) and fails the Nth
// write or the Nth read of whatever runs through it: the way to prove that a layer reports
// every failed transfer and loses no data when the disk fills up or a sector cannot be read.
//
// Counting starts at 1 and runs over all files. A failed write moves half of the bytes (a
// disk that filled up in the middle) and leaves "disk full" (112) as the last error; a failed
// read moves nothing and leaves a data error (23). A fault strikes once, and every later
// transfer succeeds again, so that a layer that keeps its unwritten pages can write them once
// the fault is gone; an onward fault strikes at every transfer from the Nth on until
// StopFailing. A write can throw std::bad_alloc instead (ExhaustMemoryAtWrite). While
// paused, transfers pass uncounted and the armed fault waits. The wrapped file system may be
// a directory's or a compound file's (whose grouped write-backs it passes on). Files whose
// names end in a given text can be made read-only: opening them for writing is refused with
// "access denied" (5), as the operating system refuses it to a user without the right (which
// a test run by the superuser could not show). Files whose names end in another text can be
// kept from removal: deleting them is refused with "access denied" too, as a folder without
// the right to remove names refuses it.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "engine/foundation/files/vnFileSystem.h"

namespace testing_support {

class FaultInjectingFileSystem : public TvnFileSystem {
public:
  static constexpr uint32_t kWriteFault = 112;  // the disk is full
  static constexpr uint32_t kReadFault = 23;    // data error (cyclic redundancy check)
  static constexpr uint32_t kAccessDenied = 5;

  explicit FaultInjectingFileSystem(std::unique_ptr<TvnFileSystem> inner) : inner_(std::move(inner)) {}

  // Fails the nth write (n >= 1) counting from the next one, once or (onward) from then on;
  // 0 disarms. Arming clears Struck.
  void FailWrite(int64_t n, bool onward = false) {
    writes_.Arm(n, onward);
    struck_ = false;
    writeThrowsBadAlloc_ = false;
  }
  // Makes the nth write (n >= 1) from the next one throw std::bad_alloc instead, once: memory
  // that runs out on the way to the disk, which reaches the caller as an exception of the
  // standard library rather than as a failed transfer.
  void ExhaustMemoryAtWrite(int64_t n) {
    FailWrite(n);
    writeThrowsBadAlloc_ = true;
  }
  // The same for reads.
  void FailRead(int64_t n, bool onward = false) {
    reads_.Arm(n, onward);
    struck_ = false;
  }
  void StopFailing() {
    writes_.Arm(0, false);
    reads_.Arm(0, false);
  }
  // Refuses to open files whose names end in NameEnd (case-insensitive ASCII) for writing;
  // an empty text makes every file writable again.
  void MakeReadOnly(std::u16string nameEnd) { readOnlyEnd_ = std::move(nameEnd); }
  // Refuses to delete files whose names end in NameEnd (case-insensitive ASCII); an empty
  // text lets every file be deleted again.
  void KeepFiles(std::u16string nameEnd) { keptEnd_ = std::move(nameEnd); }
  // Lets transfers through uncounted until Resume, which goes on counting towards the armed
  // fault where it stood.
  void Pause() { paused_ = true; }
  void Resume() { paused_ = false; }
  // Whether a fault struck since the last one was armed.
  bool Struck() const { return struck_; }
  // Transfers counted through this file system, and those of them that were made to fail.
  int64_t Writes() const { return writes_.count; }
  int64_t Reads() const { return reads_.count; }
  int64_t FailedWrites() const { return writes_.failed; }
  int64_t FailedReads() const { return reads_.failed; }
  TvnFileSystem& Inner() { return *inner_; }

  int32_t FileWrite(TvnFileHandle handle, int64_t pos, const void* data, int32_t count) override {
    if (paused_ || !writes_.Next()) return inner_->FileWrite(handle, pos, data, count);
    struck_ = true;
    if (writeThrowsBadAlloc_) throw std::bad_alloc();
    const int32_t half = count / 2;
    const int32_t written = half > 0 ? inner_->FileWrite(handle, pos, data, half) : 0;
    inner_->SetLastError(kWriteFault);
    return written < 0 ? -1 : written;
  }
  // One transfer, as the write of the joined pieces it stands for: a failed one moves the first
  // half of their bytes.
  int64_t FileWriteGathered(TvnFileHandle handle, int64_t pos, std::span<const std::span<const uint8_t>> pieces) override {
    if (paused_ || !writes_.Next()) return inner_->FileWriteGathered(handle, pos, pieces);
    struck_ = true;
    if (writeThrowsBadAlloc_) throw std::bad_alloc();
    size_t half = 0;
    for (const std::span<const uint8_t> piece : pieces) half += piece.size();
    half /= 2;
    std::vector<std::span<const uint8_t>> moved;
    for (size_t p = 0; p < pieces.size() && half > 0; ++p) {
      moved.push_back(pieces[p].first(std::min(half, pieces[p].size())));
      half -= moved.back().size();
    }
    inner_->FileWriteGathered(handle, pos, moved);
    inner_->SetLastError(kWriteFault);
    return -1;
  }
  int32_t FileRead(TvnFileHandle handle, int64_t pos, void* data, int32_t count) override {
    if (paused_ || !reads_.Next()) return inner_->FileRead(handle, pos, data, count);
    struck_ = true;
    inner_->SetLastError(kReadFault);
    return -1;
  }
  // One transfer, as the read of the joined pieces it stands for.
  int64_t FileReadScattered(TvnFileHandle handle, int64_t pos, std::span<const std::span<uint8_t>> pieces) override {
    if (paused_ || !reads_.Next()) return inner_->FileReadScattered(handle, pos, pieces);
    struck_ = true;
    inner_->SetLastError(kReadFault);
    return -1;
  }

  std::u16string GetBaseDirectory() override { return inner_->GetBaseDirectory(); }
  std::u16string GetContainerFileName() override { return inner_->GetContainerFileName(); }
  int32_t GetPageSize() override { return inner_->GetPageSize(); }
  void SetPageSize(int32_t pageSize) override { inner_->SetPageSize(pageSize); }
  void SetLastError(uint32_t errorCode) override { inner_->SetLastError(errorCode); }
  void Open() override { inner_->Open(); }
  void Close() override { inner_->Close(); }
  bool SupportsExclusiveFiles() override { return inner_->SupportsExclusiveFiles(); }
  uint32_t GetLastError() override { return inner_->GetLastError(); }
  bool PhysicallyExclusive() const override { return inner_->PhysicallyExclusive(); }
  void SetPhysicallyExclusive(bool value) override { inner_->SetPhysicallyExclusive(value); }
  TvnFileHandle CreateFile(const std::u16string& filePath) override { return inner_->CreateFile(filePath); }
  TvnFileHandle OpenFile(const std::u16string& filePath, uint32_t mode) override {
    constexpr uint32_t kWriteAccess = 0x03;  // write or read-write in the access nibble
    if ((mode & kWriteAccess) != 0 && EndsIn(filePath, readOnlyEnd_)) {
      inner_->SetLastError(kAccessDenied);
      return -1;
    }
    return inner_->OpenFile(filePath, mode);
  }
  int64_t GetFileSize(TvnFileHandle handle) override { return inner_->GetFileSize(handle); }
  void SetFileSize(TvnFileHandle handle, int64_t size) override { inner_->SetFileSize(handle, size); }
  bool EndOfFile(TvnFileHandle handle, int64_t pos) override { return inner_->EndOfFile(handle, pos); }
  void CloseFile(TvnFileHandle handle) override { inner_->CloseFile(handle); }
  bool FlushFile(TvnFileHandle handle) override { return inner_->FlushFile(handle); }
  bool FlushDirectory(const std::u16string& dirPath) override { return inner_->FlushDirectory(dirPath); }
  // A compound file's write-backs stay grouped into its commits, as the tables meet them
  // without the wrapper.
  void BeginWriteBack() override { inner_->BeginWriteBack(); }
  void CommitWriteBack() override { inner_->CommitWriteBack(); }
  void EndWriteBack() override { inner_->EndWriteBack(); }
  bool GroupsWriteBacks() const override { return inner_->GroupsWriteBacks(); }
  int32_t LockFile(TvnFileHandle handle, int64_t startPos, int64_t endPos, bool writeLock) override {
    return inner_->LockFile(handle, startPos, endPos, writeLock);
  }
  void UnlockFile(TvnFileHandle handle, int64_t startPos, int64_t endPos, bool writeLock) override {
    inner_->UnlockFile(handle, startPos, endPos, writeLock);
  }
  int32_t TestLockFile(TvnFileHandle handle, int64_t startPos, int64_t endPos) override {
    return inner_->TestLockFile(handle, startPos, endPos);
  }
  bool CreateDir(const std::u16string& dirPath) override { return inner_->CreateDir(dirPath); }
  bool RemoveDir(const std::u16string& dirPath) override { return inner_->RemoveDir(dirPath); }
  bool FindFirstFile(const std::u16string& path, int32_t attr, TvnFindFileRec& rec) override {
    return inner_->FindFirstFile(path, attr, rec);
  }
  bool FindNextFile(TvnFindFileRec& rec) override { return inner_->FindNextFile(rec); }
  void FindFileClose(TvnFindFileRec& rec) override { inner_->FindFileClose(rec); }
  bool DeleteFile(const std::u16string& fileName) override {
    if (!EndsIn(fileName, keptEnd_)) return inner_->DeleteFile(fileName);
    inner_->SetLastError(kAccessDenied);
    return false;
  }
  int32_t Clear() override { return inner_->Clear(); }
  bool RenameFile(const std::u16string& oldName, const std::u16string& newName) override {
    return inner_->RenameFile(oldName, newName);
  }
  std::u16string ExpandFileName(const std::u16string& fileName) override { return inner_->ExpandFileName(fileName); }
  bool CanStoreName(const std::u16string& filePath) override { return inner_->CanStoreName(filePath); }
  bool ForcePath(const std::u16string& dirPath) override { return inner_->ForcePath(dirPath); }
  bool IsSameFile(TvnFileHandle handle, const std::u16string& fileName, int64_t& size) override {
    return inner_->IsSameFile(handle, fileName, size);
  }
  std::u16string FileNameOnDisk(TvnFileHandle handle, const std::u16string& fileName) override {
    return inner_->FileNameOnDisk(handle, fileName);
  }

private:
  static bool EndsIn(const std::u16string& filePath, const std::u16string& nameEnd) {
    if (nameEnd.empty() || filePath.size() < nameEnd.size()) return false;
    const auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
    return std::equal(nameEnd.begin(), nameEnd.end(), filePath.end() - nameEnd.size(),
                      [&](char16_t a, char16_t b) { return lower(a) == lower(b); });
  }

  // The transfers of one direction and the fault armed for them.
  struct Fault {
    int64_t count = 0;   // transfers so far
    int64_t failAt = 0;  // the number of the transfer that fails first; 0: none
    bool onward = false;
    int64_t failed = 0;

    void Arm(int64_t n, bool failOnward) {
      failAt = n > 0 ? count + n : 0;
      onward = failOnward;
    }
    // Counts a transfer; true when it is to fail.
    bool Next() {
      ++count;
      const bool fails = failAt > 0 && (count == failAt || (onward && count > failAt));
      failed += fails ? 1 : 0;
      return fails;
    }
  };

  std::unique_ptr<TvnFileSystem> inner_;
  Fault writes_, reads_;
  bool struck_ = false;
  bool writeThrowsBadAlloc_ = false;
  bool paused_ = false;
  std::u16string readOnlyEnd_;
  std::u16string keptEnd_;
};

}  // namespace testing_support
