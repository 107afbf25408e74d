#pragma once
// A shell launcher that starts nothing and records what it was asked to start; installed
// as the process-wide launcher for its lifetime.
#include <string>
#include <vector>

#include "platform/os/ShellLauncher.h"

namespace testing_support {

struct ShellCall {
  bool isProgram = false;  // StartProgram rather than OpenDocument
  std::string target;      // the document, link, address or program
  std::vector<std::string> arguments;
  std::string folder;
  os::ShowCommand show = os::SW_SHOWNORMAL;

  bool operator==(const ShellCall&) const = default;
};

class RecordingShellLauncher : public os::ShellLauncher {
public:
  RecordingShellLauncher() : scoped_(*this) {}

  bool OpenDocument(const std::string& target, os::ShowCommand show) override {
    calls.push_back({false, target, {}, {}, show});
    return result;
  }
  bool CanOpenAddresses() const override { return canOpenAddresses; }
  bool StartProgram(const std::string& program, const std::vector<std::string>& arguments,
                    const std::string& folder, os::ShowCommand show) override {
    calls.push_back({true, program, arguments, folder, show});
    return result;
  }

  std::vector<ShellCall> calls;
  bool result = true;  // what every call answers
  bool canOpenAddresses = true;

private:
  os::ScopedShellLauncher scoped_;
};

}  // namespace testing_support
