#pragma once
// The program's own files and folders by path (logs, archives, linked files, work folders,
// the current folder); the engine reaches its files through the handles of File.h instead.
// A failure leaves errno telling its cause.
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "platform/os/UniqueFd.h"

namespace os {

struct FileStatus {
  int64_t size = 0;
  std::time_t modified = 0;  // the last write, in seconds since 1970
  bool regular = false;      // a plain file, not a folder or a device
};

// What the path names, links followed; nullopt when it names nothing that can be reached.
std::optional<FileStatus> GetFileStatus(const std::string& path);
// A time of the file system as the local calendar date and clock time.
std::tm LocalTime(std::time_t seconds);

// Opens the file for writing at its end, creating it when missing (invalid on a failure).
UniqueFd OpenForAppend(const std::string& path);
// Writes every byte, going on after interrupted writes; false on a failure.
bool WriteAll(const UniqueFd& file, std::string_view bytes);

// Makes a new folder named `prefix` and six characters that no folder of that name had;
// nullopt when it cannot be made.
std::optional<std::string> CreateUniqueFolder(const std::string& prefix);
// Whether a new file can be made in the folder: one is created and removed at once.
bool CanCreateFileIn(const std::string& folder);

// Makes the folder the process's current one.
bool SetCurrentFolder(const std::string& path);

}  // namespace os
