/*
 * Reads in blocks until read() returns 0, asking for no size beforehand.
 */
#include "platform/os/TextFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os/UniqueFd.h"

namespace os {

std::optional<std::string> ReadTextFile(const std::string& path) {
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return std::nullopt;
  std::string text;
  char buffer[4096];
  ssize_t got;
  while ((got = ::read(fd.get(), buffer, sizeof buffer)) != 0) {
    if (got < 0) {
      // A signal interrupted the call before it read anything; the same read is tried again.
      if (errno == EINTR) continue;
      break;
    }
    text.append(buffer, static_cast<size_t>(got));
  }
  // Negative only after a real error; the part read so far is dropped.
  if (got < 0) return std::nullopt;
  return text;
}

}  // namespace os
