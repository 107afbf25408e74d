#pragma once
// The command line of the project's programs. "--help" and "-h" answer the usage and the
// description, "--version" the program's name and version, each for standard output and
// ending the program with status 0. An option the program does not know is refused for
// standard error with the usage, status 2, and so is a wrong number of operands; nothing is
// done then. Options come before the operands; "--" ends them, so an operand may begin with
// "-". A program that takes options of its own (the window layer's "-platform NAME") names
// them, with whether a value follows.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The version every program of the project answers to --version.
inline constexpr std::string_view kVolumicaVersion = "1.0.0.0";

struct TProgramInfo {
  std::string_view name;         // "volumica_catalogue"
  std::string_view version;      // "1.0.0.0"
  std::string_view usage;        // "volumica_catalogue FOLDER"
  std::string_view description;  // what the program does, one or more lines
  int minOperands = 0;
  int maxOperands = 0;
};

struct TKnownOption {
  std::string_view name;  // with its dashes: "-platform"
  bool takesValue = false;
};

struct TCommandLine {
  std::vector<std::string> operands;
  // The options the program named, each followed by its value when it takes one.
  std::vector<std::string> options;
  // Set when the program must end now with this status, having printed these texts.
  std::optional<int> exitStatus;
  std::string output;  // for standard output
  std::string error;   // for standard error
};

TCommandLine ParseCommandLine(std::span<const std::string_view> arguments, const TProgramInfo& info,
                              std::span<const TKnownOption> known = {});
// The same from main's arguments (the program's own name first, left out).
TCommandLine ParseCommandLine(int argc, char** argv, const TProgramInfo& info, std::span<const TKnownOption> known = {});
// Prints the texts of a parsed command line and answers its exit status when the program must
// end now.
std::optional<int> FinishCommandLine(const TCommandLine& line);
