#include "platform/os/ShellLauncher.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <sstream>

extern char** environ;

namespace os {

namespace {

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The opener as given when it is a path, else the first executable of that name in PATH.
std::optional<std::string> FindOpener(const std::string& program) {
  if (program.find('/') != std::string::npos)
    return IsExecutableFile(program) ? std::optional(program) : std::nullopt;
  return FindProgram(program);
}

// Runs `command` with `arguments` in `folder` through a shell that puts it in the
// background, so the command is nobody's child here and leaves no zombie. The shell ends at
// once, or (`watch`) when the command ends within two seconds, with its exit status: an
// opener that finds no program for a document says so by its status ("xdg-open" answers 3
// or 4), while one that goes on running has started something.
bool SpawnDetached(const std::string& command, const std::vector<std::string>& arguments,
                   const std::string& folder, bool watch = false) {
  const std::string script =
      watch ? "folder=$1; shift; cd -- \"$folder\" || exit 1; "
              "setsid \"$@\" </dev/null >/dev/null 2>&1 & pid=$!; i=0; "
              "while [ $i -lt 20 ] && kill -0 $pid 2>/dev/null; do sleep 0.1; i=$((i + 1)); done; "
              "if kill -0 $pid 2>/dev/null; then exit 0; fi; wait $pid"
            : "folder=$1; shift; cd -- \"$folder\" || exit 1; "
              "setsid \"$@\" </dev/null >/dev/null 2>&1 &";
  std::vector<std::string> argv = {"sh", "-c", script, "sh", folder, command};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<char*> pointers;
  for (std::string& arg : argv) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  pid_t pid;
  if (::posix_spawn(&pid, "/bin/sh", nullptr, nullptr, pointers.data(), environ) != 0) return false;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

SystemShellLauncher g_systemLauncher;
ShellLauncher* g_launcher = &g_systemLauncher;

}  // namespace

bool SystemShellLauncher::OpenDocument(const std::string& target, ShowCommand) {
  const auto opener = FindOpener(opener_);
  return opener && SpawnDetached(*opener, {target}, ".", true);
}

bool SystemShellLauncher::CanOpenAddresses() const { return FindOpener(opener_).has_value(); }

bool SystemShellLauncher::StartProgram(const std::string& program, const std::vector<std::string>& arguments,
                                       const std::string& folder, ShowCommand) {
  struct stat st;
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  const std::string path = program.starts_with("/") ? program : folder + "/" + program;
  return IsExecutableFile(path) && SpawnDetached(path, arguments, folder);
}

std::optional<std::string> FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path ? path : "/usr/local/bin:/usr/bin:/bin");
  for (std::string folder; std::getline(folders, folder, ':');) {
    const std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
    if (IsExecutableFile(candidate)) return candidate;
  }
  return std::nullopt;
}

ShellLauncher& CurrentShellLauncher() { return *g_launcher; }
void SetShellLauncher(ShellLauncher* launcher) { g_launcher = launcher ? launcher : &g_systemLauncher; }

}  // namespace os
