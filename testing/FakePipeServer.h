#pragma once
// A stand-in database server for tests of the remote client: it listens on a private pipe
// (a SOCK_SEQPACKET socket at <pipe root>/<server>/<pipe name>, the server name unique
// to the process and the object), records every message it receives and answers each with
// the messages its handler returns. It serves one connection at a time on its own thread.
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/PipeClient.h"

namespace testing_support {

class FakePipeServer {
public:
  using Message = std::vector<uint8_t>;
  // The replies to one request (none: the request stays unanswered).
  using Handler = std::function<std::vector<Message>(const Message& request)>;

  explicit FakePipeServer(std::string pipeName = "QarnuDBServer6") : pipeName_(std::move(pipeName)) {
    static std::atomic<int> counter{0};
    server_ = "fake-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
    ::mkdir(os::PipeRoot().c_str(), 0700);  // private to the user, as the client checks
    folder_ = os::PipeRoot() + "/" + server_;
    ::mkdir(folder_.c_str(), 0700);
    path_ = folder_ + "/" + pipeName_;
    listener_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path_.data(), path_.size());
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listener_, 4) != 0)
      throw std::runtime_error("fake pipe server cannot listen at " + path_);
    stop_ = ::eventfd(0, EFD_CLOEXEC);
    thread_ = std::thread([this] { Serve(); });
  }

  ~FakePipeServer() {
    const uint64_t one = 1;
    (void)!::write(stop_, &one, sizeof(one));
    thread_.join();
    ::close(stop_);
    ::close(listener_);
    ::unlink(path_.c_str());
    ::rmdir(folder_.c_str());
  }

  FakePipeServer(const FakePipeServer&) = delete;
  FakePipeServer& operator=(const FakePipeServer&) = delete;

  const std::string& ServerName() const { return server_; }

  void SetHandler(Handler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
  }

  std::vector<Message> Requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

  // Waits until count requests have come in.
  void WaitForRequests(size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return requests_.size() >= count; });
  }

  // Sends a message on the current connection outside any request (a late reply).
  void Send(const Message& message) {
    std::lock_guard lock(mutex_);
    ::send(connection_, message.data(), message.size(), MSG_NOSIGNAL);
  }

  // Connections accepted so far.
  int Connections() {
    std::lock_guard lock(mutex_);
    return connections_;
  }

private:
  // Waits for fd to be readable; false when the server is to stop.
  bool WaitReadable(int fd) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {stop_, POLLIN, 0}};
    while (::poll(fds, 2, -1) < 0) {
    }
    return (fds[1].revents & POLLIN) == 0;
  }

  void Serve() {
    while (WaitReadable(listener_)) {
      const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      {
        std::lock_guard lock(mutex_);
        connection_ = connection;
        ++connections_;
      }
      const bool more = ServeConnection(connection);
      {
        std::lock_guard lock(mutex_);
        connection_ = -1;
      }
      ::close(connection);
      if (!more) return;
    }
  }

  bool ServeConnection(int connection) {
    for (;;) {
      if (!WaitReadable(connection)) return false;
      char probe;
      const ssize_t size = ::recv(connection, &probe, 1, MSG_PEEK | MSG_TRUNC);
      if (size <= 0) return true;  // the client went away
      Message request(static_cast<size_t>(size));
      if (::recv(connection, request.data(), request.size(), 0) != size) return true;
      std::vector<Message> replies;
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
        if (handler_) replies = handler_(request);
      }
      changed_.notify_all();
      for (const Message& reply : replies) ::send(connection, reply.data(), reply.size(), MSG_NOSIGNAL);
    }
  }

  std::string pipeName_;
  std::string server_;
  std::string folder_;
  std::string path_;
  int listener_ = -1;
  int stop_ = -1;
  int connection_ = -1;
  int connections_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  Handler handler_;
  std::vector<Message> requests_;
  std::thread thread_;
};

}  // namespace testing_support
