#pragma once
// The run-time library's streams over operating-system files: THandleStream over a handle
// that is already open, and TFileStream, which opens or creates its file by name and
// closes it when destroyed.
#include <string>

#include "platform/rtl/FileUtils.h"
#include "platform/rtl/Stream.h"

class THandleStream : public TStream {
public:
  // Reads and writes through `handle` (not owned) from position 0.
  explicit THandleStream(int handle) : handle_(handle) {}

  // Read and Write transfer at the stream's position and advance it by the bytes moved;
  // a failed transfer moves nothing and answers 0.
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  using TStream::Seek;
  // Moves the position only; the end is the file's current size. Raises EOSError when the
  // size cannot be read.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  using TStream::SetSize;
  // Cuts or extends the file; raises EOSError when that fails.
  void SetSize(int64_t newSize) override;

  int Handle() const { return handle_; }

protected:
  int handle_;
  int64_t position_ = 0;
};

class TFileStream : public THandleStream {
public:
  // mode fmCreate creates the file (an existing one is emptied), shared with nobody; any
  // other mode opens the existing file (FileOpen). Failure raises EFCreateError "Cannot
  // create file "%s". %s" or EFOpenError "Cannot open file "%s". %s" with the expanded name
  // and the operating system's text for the error.
  TFileStream(const std::u16string& fileName, uint32_t mode);
  ~TFileStream() override;

  const std::u16string& FileName() const { return fileName_; }

private:
  std::u16string fileName_;
};
