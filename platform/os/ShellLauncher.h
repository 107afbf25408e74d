#pragma once
// Hands documents, mail links, web addresses and programs to the desktop: the one place
// where the program starts anything outside itself. The process-wide launcher is
// replaceable, so tests record the calls instead of starting anything.
#include <optional>
#include <string>
#include <vector>

namespace os {

// How the started program's window should show; the desktop's opener decides for itself,
// so the system launcher passes this on to nobody.
enum ShowCommand : int {
  SW_SHOWNORMAL = 1,
  SW_SHOWMAXIMIZED = 3,
};

class ShellLauncher {
public:
  virtual ~ShellLauncher() = default;
  // Opens a file, a "mailto:" link or a web address with the program the desktop
  // associates with it. False when no opener could be started.
  virtual bool OpenDocument(const std::string& target, ShowCommand show) = 0;
  // Whether web addresses can be opened now (the desktop's opener is there).
  virtual bool CanOpenAddresses() const = 0;
  // Starts `program` (a path; a relative one is taken from `folder`) with `arguments` in the
  // folder `folder` and does not wait for it. False when the program is missing or not
  // executable, or the folder is missing.
  virtual bool StartProgram(const std::string& program, const std::vector<std::string>& arguments,
                            const std::string& folder, ShowCommand show) = 0;
};

// The launcher of the system: documents go to `opener` (a program name looked up in PATH,
// or a path), "xdg-open" unless told otherwise. Started programs run detached in a session
// of their own, with standard input and output on /dev/null, and outlive this process.
class SystemShellLauncher : public ShellLauncher {
public:
  explicit SystemShellLauncher(std::string opener = "xdg-open") : opener_(std::move(opener)) {}
  bool OpenDocument(const std::string& target, ShowCommand show) override;
  bool CanOpenAddresses() const override;
  bool StartProgram(const std::string& program, const std::vector<std::string>& arguments,
                    const std::string& folder, ShowCommand show) override;

private:
  std::string opener_;
};

// The first executable file of that name in the folders of PATH (an empty entry is the current
// folder; without PATH, /usr/local/bin, /usr/bin and /bin); nullopt when there is none.
std::optional<std::string> FindProgram(const std::string& name);

// The process-wide launcher (never null). SetShellLauncher(nullptr) restores the system's.
ShellLauncher& CurrentShellLauncher();
void SetShellLauncher(ShellLauncher* launcher);

// Installs a launcher for the lifetime of the object (tests).
class ScopedShellLauncher {
public:
  explicit ScopedShellLauncher(ShellLauncher& launcher) { SetShellLauncher(&launcher); }
  ~ScopedShellLauncher() { SetShellLauncher(nullptr); }
  ScopedShellLauncher(const ScopedShellLauncher&) = delete;
  ScopedShellLauncher& operator=(const ScopedShellLauncher&) = delete;
};

}  // namespace os
