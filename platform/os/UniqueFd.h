#pragma once
// Ownership of a POSIX file descriptor: closed when the owner goes.
#include <unistd.h>

#include <utility>

namespace os {

class UniqueFd {
public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  ~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes now; false when the close reports an error (a write that failed late).
  bool Close() { return ::close(std::exchange(fd_, -1)) == 0; }

private:
  int fd_;
};

}  // namespace os
