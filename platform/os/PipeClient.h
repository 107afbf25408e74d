#pragma once
// The client end of a message pipe to a local server process. A pipe is a UNIX-domain
// SOCK_SEQPACKET socket at <pipe root>/<server>/<pipe name>: it keeps message boundaries, so
// one Send is one message and one Receive takes one whole message, whatever its size (the
// size is peeked before the message is read). Failures set the last OS error (OsError.h) and
// are answered with false or PipeReceive::Failed; nothing here throws.
//
// The pipe root belongs to the user: whoever may create or replace a socket in it could
// answer in the server's place, so the client connects only through a root folder that is
// the user's own and closed to everybody else.
//
// Waiting for a reply polls the socket and sleeps between polls through the process's
// os::TimeSource, so tests can run a time-out without waiting for real time.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace os {

// The folder that holds every server's pipes of this user: "qdb-pipes" in the user's
// runtime folder ($XDG_RUNTIME_DIR, when it names an absolute path), else
// "/tmp/.qdb-pipes-<user id>".
std::string PipeRoot();
// True when the folder exists, is owned by this process's user and gives no permission to
// the group or others; else false with ERROR_ACCESS_DENIED (or the failure of lstat).
bool IsPrivateFolder(const std::string& folder);

// The socket path of a server's pipe (names in UTF-8).
std::string PipePath(std::string_view server, std::string_view pipeName);

enum class PipeReceive { Message, TimedOut, Failed };

class PipeClient {
public:
  PipeClient() = default;
  ~PipeClient() { Disconnect(); }
  PipeClient(const PipeClient&) = delete;
  PipeClient& operator=(const PipeClient&) = delete;

  // Connects to the server's pipe; false when nobody listens there (ERROR_FILE_NOT_FOUND),
  // the pipe root is not private to the user (ERROR_ACCESS_DENIED) or the connection fails.
  // A connected client disconnects first.
  bool Connect(std::string_view server, std::string_view pipeName);
  void Disconnect();
  bool Connected() const { return fd_ >= 0; }

  // Sends the bytes as one message; false when the pipe is closed or the message is too
  // long for it (ERROR_INSUFFICIENT_BUFFER).
  bool Send(std::span<const uint8_t> message);
  // Waits up to timeoutMs for the next message and reads it whole into message. A peer that
  // closed the pipe gives Failed with ERROR_BROKEN_PIPE.
  PipeReceive Receive(std::vector<uint8_t>& message, uint32_t timeoutMs);

private:
  int fd_ = -1;
};

}  // namespace os
