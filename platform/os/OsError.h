#pragma once
// Operating-system error numbers in the numbering of the platform the engine was written
// for. The engine compares these numbers (2 file not found, 32 sharing violation, ...) and
// shows their texts; errno values are mapped here so that no engine code sees errno.
#include <string>

namespace os {

enum OsErrorCode : unsigned {
  ERROR_SUCCESS = 0,
  ERROR_INVALID_FUNCTION = 1,
  ERROR_FILE_NOT_FOUND = 2,
  ERROR_PATH_NOT_FOUND = 3,
  ERROR_TOO_MANY_OPEN_FILES = 4,
  ERROR_ACCESS_DENIED = 5,
  ERROR_INVALID_HANDLE = 6,
  ERROR_NOT_ENOUGH_MEMORY = 8,
  ERROR_INVALID_DRIVE = 15,
  ERROR_CURRENT_DIRECTORY = 16,
  ERROR_NOT_SAME_DEVICE = 17,
  ERROR_NO_MORE_FILES = 18,
  ERROR_WRITE_PROTECT = 19,
  ERROR_NOT_READY = 21,
  ERROR_SEEK = 25,
  ERROR_WRITE_FAULT = 29,
  ERROR_READ_FAULT = 30,
  ERROR_GEN_FAILURE = 31,
  ERROR_SHARING_VIOLATION = 32,
  ERROR_LOCK_VIOLATION = 33,
  ERROR_HANDLE_EOF = 38,
  ERROR_HANDLE_DISK_FULL = 39,
  ERROR_NOT_SUPPORTED = 50,
  ERROR_FILE_EXISTS = 80,
  ERROR_INVALID_PARAMETER = 87,
  ERROR_BROKEN_PIPE = 109,
  ERROR_DISK_FULL = 112,
  ERROR_INSUFFICIENT_BUFFER = 122,
  ERROR_INVALID_NAME = 123,
  ERROR_NEGATIVE_SEEK = 131,
  ERROR_DIR_NOT_EMPTY = 145,
  ERROR_ALREADY_EXISTS = 183,
  ERROR_FILENAME_EXCED_RANGE = 206,
  // The compound file system reports a refused lock or a file in use with this number.
  ERROR_FORMS_AUTH_REQUIRED = 224,
  ERROR_PIPE_BUSY = 231,
  ERROR_NO_DATA = 232,
  ERROR_PIPE_NOT_CONNECTED = 233,
  ERROR_MORE_DATA = 234,
  ERROR_INVALID_EA_NAME = 254,
  ERROR_EA_LIST_INCONSISTENT = 255,
  ERROR_DIRECTORY = 267,
  ERROR_NOT_LOCKED = 158,
  ERROR_LOCK_FAILED = 167,
  ERROR_BUSY = 170,
  ERROR_OPERATION_ABORTED = 995,
  ERROR_IO_INCOMPLETE = 996,
  ERROR_IO_PENDING = 997,
  ERROR_USER_MAPPED_FILE = 1224,
  ERROR_TIMEOUT = 1460,
};

// The calling thread's last error, as the platform kept it per thread.
unsigned GetLastOsError();
void SetLastOsError(unsigned code);

// Maps an errno value onto the numbering above (unknown values to ERROR_GEN_FAILURE).
unsigned OsErrorFromErrno(int err);
// Sets the last error from errno and returns it.
unsigned SetLastOsErrorFromErrno();

// The text of an error number, without a trailing line break.
std::u16string SysErrorMessage(unsigned code);

}  // namespace os
