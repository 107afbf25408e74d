#pragma once
// Runs a shell command for tests that check our files with independent tools (xmllint,
// Python's csv and dBase modules) and gives back what it printed.
#include <string>

namespace testing_support {

struct CommandResult {
  int ExitCode = -1;   // the command's exit status, -1 when it did not end normally
  std::string Output;  // everything it wrote to standard output
};

CommandResult RunCommand(const std::string& command);

// Quotes a text for a POSIX shell.
std::string ShellQuote(const std::string& text);

}  // namespace testing_support
