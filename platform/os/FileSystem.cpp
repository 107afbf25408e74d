/*
 * Wraps POSIX calls on paths and descriptors, turning a failure into nullopt, false or an invalid
 * UniqueFd. OpenForAppend supplies the descriptor that WriteAll writes to.
 */
#include "platform/os/FileSystem.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace os {

std::optional<FileStatus> GetFileStatus(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return FileStatus{.size = static_cast<int64_t>(status.st_size),
                    .modified = status.st_mtime,
                    .regular = S_ISREG(status.st_mode)};
}

std::tm LocalTime(std::time_t seconds) {
  std::tm local{};
  ::localtime_r(&seconds, &local);
  return local;
}

UniqueFd OpenForAppend(const std::string& path) {
  // O_APPEND moves each write to the end at that moment, even if the file has grown since the
  // open.
  return UniqueFd(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666));
}

bool WriteAll(const UniqueFd& file, std::string_view bytes) {
  for (size_t written = 0; written < bytes.size();) {
    // A write may take fewer bytes than asked: if 4 of 10 are taken, the next call starts at byte
    // 4 with 6 left.
    const ssize_t n = ::write(file.get(), bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    written += static_cast<size_t>(n);
  }
  return true;
}

std::optional<std::string> CreateUniqueFolder(const std::string& prefix) {
  std::string path = prefix + "XXXXXX";
  // mkdtemp replaces the six X's in place, so path then holds the real name.
  if (::mkdtemp(path.data()) == nullptr) return std::nullopt;
  return path;
}

bool CanCreateFileIn(const std::string& folder) {
  std::string scratch = folder + "/.newXXXXXX";
  const UniqueFd file(::mkstemp(scratch.data()));
  if (!file.valid()) return false;
  ::unlink(scratch.c_str());
  return true;
}

bool SetCurrentFolder(const std::string& path) { return ::chdir(path.c_str()) == 0; }

}  // namespace os
