#include "platform/os/PipeClient.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/os/OsError.h"
#include "platform/os/Time.h"

namespace os {

namespace {
// Pause between two polls of a pipe that has no message yet.
constexpr uint32_t kPollPauseMs = 1;

// Sets the last error of a failed socket call; a peer that went away is a broken pipe.
void SetPipeError() {
  if (errno == EPIPE || errno == ECONNRESET || errno == ENOTCONN) {
    SetLastOsError(ERROR_BROKEN_PIPE);
  } else {
    SetLastOsErrorFromErrno();
  }
}

// Size of the next waiting message, -1 when none is waiting, -2 on failure (last error set).
long PeekMessageSize(int fd) {
  for (;;) {
    char probe;
    const ssize_t n = recv(fd, &probe, 1, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return -1;
    SetPipeError();
    return -2;
  }
}
}  // namespace

std::string PipeRoot() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') return std::string(runtime) + "/qdb-pipes";
  return "/tmp/.qdb-pipes-" + std::to_string(geteuid());
}

bool IsPrivateFolder(const std::string& folder) {
  struct stat status {};
  if (lstat(folder.c_str(), &status) != 0) {
    SetLastOsErrorFromErrno();
    return false;
  }
  if (!S_ISDIR(status.st_mode) || status.st_uid != geteuid() || (status.st_mode & 077) != 0) {
    SetLastOsError(ERROR_ACCESS_DENIED);
    return false;
  }
  return true;
}

std::string PipePath(std::string_view server, std::string_view pipeName) {
  std::string path = PipeRoot();
  path += '/';
  path += server;
  path += '/';
  path += pipeName;
  return path;
}

bool PipeClient::Connect(std::string_view server, std::string_view pipeName) {
  Disconnect();
  const std::string path = PipePath(server, pipeName);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof(address.sun_path)) {
    SetLastOsError(ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  std::memcpy(address.sun_path, path.data(), path.size());
  if (!IsPrivateFolder(PipeRoot())) {
    // No root at all is no server at all; a root others may write in is refused.
    if (GetLastOsError() == ERROR_PATH_NOT_FOUND || GetLastOsError() == ERROR_FILE_NOT_FOUND)
      SetLastOsError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    SetLastOsErrorFromErrno();
    return false;
  }
  int rc;
  do {
    rc = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    // A path without a listener is a pipe that does not exist.
    const bool missing = errno == ENOENT || errno == ECONNREFUSED || errno == ENOTDIR;
    if (missing) {
      SetLastOsError(ERROR_FILE_NOT_FOUND);
    } else {
      SetLastOsErrorFromErrno();
    }
    close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

void PipeClient::Disconnect() {
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
}

bool PipeClient::Send(std::span<const uint8_t> message) {
  if (fd_ < 0) {
    SetLastOsError(ERROR_INVALID_HANDLE);
    return false;
  }
  for (;;) {
    const ssize_t n = send(fd_, message.data(), message.size(), MSG_NOSIGNAL);
    if (n == static_cast<ssize_t>(message.size())) return true;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EMSGSIZE) {
      SetLastOsError(ERROR_INSUFFICIENT_BUFFER);
    } else if (n < 0) {
      SetPipeError();
    } else {
      SetLastOsError(ERROR_WRITE_FAULT);
    }
    return false;
  }
}

PipeReceive PipeClient::Receive(std::vector<uint8_t>& message, uint32_t timeoutMs) {
  if (fd_ < 0) {
    SetLastOsError(ERROR_INVALID_HANDLE);
    return PipeReceive::Failed;
  }
  TimeSource& time = CurrentTimeSource();
  const uint32_t start = time.TickCount();
  long size;
  while ((size = PeekMessageSize(fd_)) == -1) {
    const uint32_t waited = time.TickCount() - start;
    if (waited >= timeoutMs) {
      SetLastOsError(ERROR_TIMEOUT);
      return PipeReceive::TimedOut;
    }
    time.Sleep(kPollPauseMs);
  }
  if (size == -2) return PipeReceive::Failed;
  message.resize(static_cast<size_t>(size));
  ssize_t n;
  do {
    n = recv(fd_, message.data(), message.size(), MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    SetPipeError();
    return PipeReceive::Failed;
  }
  if (size == 0) {
    // The protocol has no empty messages: a read of nothing is the peer's end.
    SetLastOsError(ERROR_BROKEN_PIPE);
    return PipeReceive::Failed;
  }
  return PipeReceive::Message;
}

}  // namespace os
