#pragma once
// Symbolic links. Directory search reports a link by what it points to, so code that walks
// and deletes a directory tree asks here before descending, and removes a link to a folder
// as the link it is instead of emptying the folder it points to.
#include <string_view>

namespace os {

// True when the path itself (not what it points to) is a symbolic link.
bool IsSymbolicLink(std::string_view path);

}  // namespace os
