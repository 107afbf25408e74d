#pragma once
// Whole small text files of the system (/proc, /sys), read to their end: such files report
// no size of their own.
#include <optional>
#include <string>

namespace os {

// The file's bytes; nullopt when it cannot be opened or read.
std::optional<std::string> ReadTextFile(const std::string& path);

}  // namespace os
