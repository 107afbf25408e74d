/*
 * Keeps a last error number for each thread, translates errno values into the engine's numbering
 * and turns such numbers into English text. After a failed system call, SetLastOsErrorFromErrno
 * sends errno through the table in OsErrorFromErrno and stores the result, which GetLastOsError
 * reads back on the same thread. SysErrorMessage stands apart: it works on the number passed in
 * and does not look at the stored one.
 */
#include "platform/os/OsError.h"

#include <cerrno>
#include <string>

namespace os {

namespace {
// Every thread starts with its own copy at ERROR_SUCCESS, so a failure on one thread is not seen
// on another.
thread_local unsigned t_lastError = ERROR_SUCCESS;

// Widens byte by byte up to the terminating zero, which is right for ASCII only. The cast keeps a
// byte such as 0xE9 from being sign-extended to 0xFFE9 where char is signed.
std::u16string Ascii(const char* s) {
  std::u16string out;
  for (; *s; ++s) out.push_back(static_cast<unsigned char>(*s));
  return out;
}
}  // namespace

// Reading does not clear the number: it stays until the next set on this thread, so consult it
// only after a call that reported failure.
unsigned GetLastOsError() { return t_lastError; }
void SetLastOsError(unsigned code) { t_lastError = code; }

unsigned OsErrorFromErrno(int err) {
  switch (err) {
    case 0: return ERROR_SUCCESS;
    // A missing parent folder also gives ENOENT and so becomes 2; 3 arises only when a component
    // used as a folder is something else.
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case EACCES:
    case EPERM:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case EROFS: return ERROR_WRITE_PROTECT;
    case ESPIPE: return ERROR_SEEK;
    case EIO: return ERROR_GEN_FAILURE;
    // A lock call that does not wait reports a lock held elsewhere this way. On Linux EWOULDBLOCK
    // has the same value, so a case of its own would be a duplicate label.
    case EAGAIN: return ERROR_LOCK_VIOLATION;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case EFBIG: return ERROR_HANDLE_DISK_FULL;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case EPIPE: return ERROR_BROKEN_PIPE;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case ECONNREFUSED: return ERROR_PIPE_BUSY;
    case ENOTCONN: return ERROR_PIPE_NOT_CONNECTED;
    case ETIMEDOUT: return ERROR_TIMEOUT;
    case EBUSY: return ERROR_BUSY;
    case ENOSYS:
    case EOPNOTSUPP: return ERROR_NOT_SUPPORTED;
    // EIO gives the same number, so 31 alone does not tell a device error from an errno without a
    // case.
    default: return ERROR_GEN_FAILURE;
  }
}

// Call it straight after the failing call, since a library call in between may change errno.
// PipeClient::Connect therefore sets the error before it closes its socket.
unsigned SetLastOsErrorFromErrno() {
  t_lastError = OsErrorFromErrno(errno);
  return t_lastError;
}

std::u16string SysErrorMessage(unsigned code) {
  switch (code) {
    case ERROR_SUCCESS: return u"The operation completed successfully.";
    case ERROR_INVALID_FUNCTION: return u"Incorrect function.";
    case ERROR_FILE_NOT_FOUND: return u"The system cannot find the file specified.";
    case ERROR_PATH_NOT_FOUND: return u"The system cannot find the path specified.";
    case ERROR_TOO_MANY_OPEN_FILES: return u"The system cannot open the file.";
    case ERROR_ACCESS_DENIED: return u"Access is denied.";
    case ERROR_INVALID_HANDLE: return u"The handle is invalid.";
    case ERROR_NOT_ENOUGH_MEMORY: return u"Not enough memory resources are available to process this command.";
    case ERROR_INVALID_DRIVE: return u"The system cannot find the drive specified.";
    case ERROR_NOT_SAME_DEVICE: return u"The system cannot move the file to a different disk drive.";
    case ERROR_NO_MORE_FILES: return u"There are no more files.";
    case ERROR_WRITE_PROTECT: return u"The media is write protected.";
    case ERROR_NOT_READY: return u"The device is not ready.";
    case ERROR_SEEK: return u"The drive cannot locate a specific area or track on the disk.";
    case ERROR_WRITE_FAULT: return u"The system cannot write to the specified device.";
    case ERROR_READ_FAULT: return u"The system cannot read from the specified device.";
    case ERROR_GEN_FAILURE: return u"A device attached to the system is not functioning.";
    case ERROR_SHARING_VIOLATION: return u"The process cannot access the file because it is being used by another process.";
    case ERROR_LOCK_VIOLATION: return u"The process cannot access the file because another process has locked a portion of the file.";
    case ERROR_HANDLE_EOF: return u"Reached the end of the file.";
    case ERROR_HANDLE_DISK_FULL: return u"The disk is full.";
    case ERROR_NOT_SUPPORTED: return u"The request is not supported.";
    case ERROR_FILE_EXISTS: return u"The file exists.";
    case ERROR_INVALID_PARAMETER: return u"The parameter is incorrect.";
    case ERROR_BROKEN_PIPE: return u"The pipe has been ended.";
    case ERROR_DISK_FULL: return u"There is not enough space on the disk.";
    case ERROR_INSUFFICIENT_BUFFER: return u"The data area passed to a system call is too small.";
    case ERROR_INVALID_NAME: return u"The filename, directory name, or volume label syntax is incorrect.";
    case ERROR_NEGATIVE_SEEK: return u"An attempt was made to move the file pointer before the beginning of the file.";
    case ERROR_DIR_NOT_EMPTY: return u"The directory is not empty.";
    case ERROR_NOT_LOCKED: return u"The segment is already unlocked.";
    case ERROR_LOCK_FAILED: return u"Unable to lock a region of a file.";
    case ERROR_BUSY: return u"The requested resource is in use.";
    case ERROR_ALREADY_EXISTS: return u"Cannot create a file when that file already exists.";
    case ERROR_FILENAME_EXCED_RANGE: return u"The filename or extension is too long.";
    // The header ties this number to a refused lock or a file in use, so the text may appear where
    // no web site is involved.
    case ERROR_FORMS_AUTH_REQUIRED: return u"Access Denied. Before opening files in this location, you must first add the Web site to your trusted sites list, browse to the Web site, and select the option to login automatically.";
    case ERROR_INVALID_EA_NAME: return u"The specified extended attribute name was invalid.";
    case ERROR_EA_LIST_INCONSISTENT: return u"The extended attributes are inconsistent.";
    case ERROR_PIPE_BUSY: return u"All pipe instances are busy.";
    case ERROR_NO_DATA: return u"The pipe is being closed.";
    case ERROR_PIPE_NOT_CONNECTED: return u"No process is on the other end of the pipe.";
    case ERROR_MORE_DATA: return u"More data is available.";
    case ERROR_DIRECTORY: return u"The directory name is invalid.";
    case ERROR_OPERATION_ABORTED: return u"The I/O operation has been aborted because of either a thread exit or an application request.";
    case ERROR_IO_INCOMPLETE: return u"Overlapped I/O event is not in a signaled state.";
    case ERROR_IO_PENDING: return u"Overlapped I/O operation is in progress.";
    case ERROR_TIMEOUT: return u"This operation returned because the timeout period expired.";
    // Takes any number without a case: 99999 gives "Unknown error 99999.". The temporary string
    // lives until the full expression ends, so its c_str() stays valid while Ascii copies it.
    default: return Ascii(("Unknown error " + std::to_string(code) + ".").c_str());
  }
}

}  // namespace os
