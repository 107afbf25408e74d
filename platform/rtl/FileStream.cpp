/*
 * Implements streams that keep their own position and pass it with every transfer to the os layer.
 * Reads and writes advance that position by what was really moved, while seeking just changes the
 * number. TFileStream adds ownership: it obtains the handle before its base is built and closes it
 * on destruction, which THandleStream does not do.
 */
#include "platform/rtl/FileStream.h"

#include "platform/os/File.h"
#include "platform/os/OsError.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"

int32_t THandleStream::Read(void* buffer, int32_t count) {
  if (count <= 0) return 0;
  const int64_t n = os::ReadFileAt(handle_, position_, {static_cast<uint8_t*>(buffer), static_cast<size_t>(count)});
  if (n <= 0) return 0;
  // n may be less than count, as at the end of the file.
  position_ += n;
  return static_cast<int32_t>(n);
}

int32_t THandleStream::Write(const void* buffer, int32_t count) {
  if (count <= 0) return 0;
  const int64_t n = os::WriteFileAt(handle_, position_, {static_cast<const uint8_t*>(buffer), static_cast<size_t>(count)});
  if (n <= 0) return 0;
  position_ += n;
  return static_cast<int32_t>(n);
}

int64_t THandleStream::Seek(int64_t offset, TSeekOrigin origin) {
  switch (origin) {
    case TSeekOrigin::soBeginning: position_ = offset; break;
    case TSeekOrigin::soCurrent: position_ += offset; break;
    case TSeekOrigin::soEnd: {
      const int64_t size = os::GetFileSize(handle_);
      if (size < 0) RaiseLastOSError();
      position_ = size + offset;
      break;
    }
  }
  return position_;
}

void THandleStream::SetSize(int64_t newSize) {
  if (!os::SetEndOfFile(handle_, newSize)) RaiseLastOSError();
  // A position past the new end is pulled back to it; extending the file leaves the position where
  // it was.
  if (position_ > newSize) position_ = newSize;
}

namespace {
int OpenOrCreate(const std::u16string& fileName, uint32_t mode) {
  // The whole mode is compared, so fmCreate combined with sharing bits would be taken as an open.
  const bool create = mode == fmCreate;
  const int handle = create ? FileCreate(fileName) : FileOpen(fileName, mode);
  if (handle >= 0) return handle;
  const std::u16string message =
      Format(create ? u"Cannot create file \"%s\". %s" : u"Cannot open file \"%s\". %s",
             {ExpandFileName(fileName), os::SysErrorMessage(os::GetLastOsError())});
  if (create) throw EFCreateError(message);
  throw EFOpenError(message);
}
}  // namespace

// If opening raises, no object exists yet and the destructor does not run, so there is no handle
// to close.
TFileStream::TFileStream(const std::u16string& fileName, uint32_t mode)
    : THandleStream(OpenOrCreate(fileName, mode)), fileName_(fileName) {}

TFileStream::~TFileStream() { os::CloseHandle(handle_); }
