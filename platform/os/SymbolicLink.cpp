/*
 * Asks lstat, which does not follow a final link; a path it fails on counts as no link.
 */
#include "platform/os/SymbolicLink.h"

#include <sys/stat.h>

#include <string>

namespace os {

bool IsSymbolicLink(std::string_view path) {
  struct stat st;
  return lstat(std::string(path).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace os
