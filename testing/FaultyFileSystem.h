/*
 * Wraps a file system and makes chosen transfers fail, so that a test can see how the code above
 * copes with a faulty disk. Reads and writes each have their own countdown, which runs over all
 * files together. FileRead and FileWrite ask Fails before they forward: a refused transfer never
 * reaches the wrapped object, while the other overrides forward their call unchanged. Error codes
 * are stored in the wrapped object, so injected and real errors are read back through the same
 * GetLastError.
 */
#pragma once
// A file system that passes everything to another one and fails writes or reads on request:
// FailWriteAt(n) fails the n-th write from now (n = 1: the next one), and with `onward` every
// write after it too, until Heal; reads likewise. A failed transfer answers -1 with the
// operating system's write (29) or read (30) fault as the last error and moves no byte.
#include <memory>
#include <string>

#include "engine/foundation/files/vnFileSystem.h"

namespace testing_support {

class FaultyFileSystem : public TvnFileSystem {
public:
  // Takes ownership of the wrapped file system, which must not be null because the calls
  // dereference it unchecked.
  explicit FaultyFileSystem(std::unique_ptr<TvnFileSystem> inner) : inner_(std::move(inner)) {}

  // Only sets the countdown; the fault strikes later, inside FileWrite. An n of 0 or less cancels
  // a fault that has not struck yet. Once onward failing has begun, a new call does not end it;
  // Heal does.
  void FailWriteAt(int n, bool onward = false) {
    writeCountdown_ = n;
    writeOnward_ = onward;
  }
  void FailReadAt(int n, bool onward = false) {
    readCountdown_ = n;
    readOnward_ = onward;
  }
  // Clears both directions at once, including faults still waiting to strike. The failure counts
  // stay, so a test can read them afterwards.
  void Heal() {
    writeCountdown_ = readCountdown_ = 0;
    writeOnward_ = readOnward_ = failingWrites_ = failingReads_ = false;
  }
  // Count the injected failures only; a transfer that the wrapped file system itself fails is not
  // added.
  int FailedWrites = 0, FailedReads = 0;
  // Transfers made directly on this reference bypass the countdowns and cannot be made to fail.
  TvnFileSystem& Inner() { return *inner_; }

  std::u16string GetBaseDirectory() override { return inner_->GetBaseDirectory(); }
  int32_t GetPageSize() override { return inner_->GetPageSize(); }
  void SetPageSize(int32_t pageSize) override { inner_->SetPageSize(pageSize); }
  void SetLastError(uint32_t errorCode) override { inner_->SetLastError(errorCode); }
  void Open() override { inner_->Open(); }
  void Close() override { inner_->Close(); }
  bool SupportsExclusiveFiles() override { return inner_->SupportsExclusiveFiles(); }
  uint32_t GetLastError() override { return inner_->GetLastError(); }
  TvnFileHandle CreateFile(const std::u16string& filePath) override { return inner_->CreateFile(filePath); }
  TvnFileHandle OpenFile(const std::u16string& filePath, uint32_t mode) override {
    return inner_->OpenFile(filePath, mode);
  }
  int32_t FileRead(TvnFileHandle handle, int64_t pos, void* data, int32_t count) override {
    if (Fails(readCountdown_, readOnward_, failingReads_)) {
      ++FailedReads;
      // Must go to the wrapped object, since GetLastError reads it there.
      inner_->SetLastError(30);
      return -1;
    }
    return inner_->FileRead(handle, pos, data, count);
  }
  int32_t FileWrite(TvnFileHandle handle, int64_t pos, const void* data, int32_t count) override {
    if (Fails(writeCountdown_, writeOnward_, failingWrites_)) {
      ++FailedWrites;
      inner_->SetLastError(29);
      return -1;
    }
    return inner_->FileWrite(handle, pos, data, count);
  }
  int64_t GetFileSize(TvnFileHandle handle) override { return inner_->GetFileSize(handle); }
  void SetFileSize(TvnFileHandle handle, int64_t size) override { inner_->SetFileSize(handle, size); }
  bool EndOfFile(TvnFileHandle handle, int64_t pos) override { return inner_->EndOfFile(handle, pos); }
  void CloseFile(TvnFileHandle handle) override { inner_->CloseFile(handle); }
  int32_t LockFile(TvnFileHandle handle, int64_t startPos, int64_t endPos, bool writeLock) override {
    return inner_->LockFile(handle, startPos, endPos, writeLock);
  }
  void UnlockFile(TvnFileHandle handle, int64_t startPos, int64_t endPos, bool writeLock) override {
    inner_->UnlockFile(handle, startPos, endPos, writeLock);
  }
  bool CreateDir(const std::u16string& dirPath) override { return inner_->CreateDir(dirPath); }
  bool RemoveDir(const std::u16string& dirPath) override { return inner_->RemoveDir(dirPath); }
  bool FindFirstFile(const std::u16string& path, int32_t attr, TvnFindFileRec& rec) override {
    return inner_->FindFirstFile(path, attr, rec);
  }
  bool FindNextFile(TvnFindFileRec& rec) override { return inner_->FindNextFile(rec); }
  void FindFileClose(TvnFindFileRec& rec) override { inner_->FindFileClose(rec); }
  bool DeleteFile(const std::u16string& fileName) override { return inner_->DeleteFile(fileName); }
  int32_t Clear() override { return inner_->Clear(); }
  bool RenameFile(const std::u16string& oldName, const std::u16string& newName) override {
    return inner_->RenameFile(oldName, newName);
  }
  std::u16string ExpandFileName(const std::u16string& fileName) override { return inner_->ExpandFileName(fileName); }
  bool CanStoreName(const std::u16string& filePath) override { return inner_->CanStoreName(filePath); }
  bool ForcePath(const std::u16string& dirPath) override { return inner_->ForcePath(dirPath); }
  bool IsSameFile(TvnFileHandle handle, const std::u16string& fileName) override {
    return inner_->IsSameFile(handle, fileName);
  }

private:
  // Counts a transfer down to its failure; true while it fails.
  static bool Fails(int& countdown, bool onward, bool& failing) {
    if (failing) return true;
    // With a countdown of 3, two transfers lower it to 2 and 1 and pass; the third brings it to 0
    // and fails. At 0 it stays idle, so a single fault strikes once.
    if (countdown <= 0 || --countdown > 0) return false;
    failing = onward;
    return true;
  }

  std::unique_ptr<TvnFileSystem> inner_;
  int writeCountdown_ = 0, readCountdown_ = 0;
  bool writeOnward_ = false, readOnward_ = false;
  // Set when an onward fault first strikes. The countdown is 0 by then, just as when nothing is
  // armed, so this flag tells the two states apart.
  bool failingWrites_ = false, failingReads_ = false;
};

}  // namespace testing_support
