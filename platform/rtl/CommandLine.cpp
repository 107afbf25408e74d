/*
 * Turns program arguments into a TCommandLine without printing anything, so parsing can be tested
 * apart from output. An empty exitStatus means the program goes on with the operands and options;
 * otherwise the result holds only a status and the text to show. FinishCommandLine then prints
 * that text and hands the status to the caller, which does the exiting.
 */
#include "platform/rtl/CommandLine.h"

#include <algorithm>
#include <cstdio>

namespace {

std::string UsageLine(const TProgramInfo& info) { return "usage: " + std::string(info.usage) + "\n"; }

TCommandLine Refused(const TProgramInfo& info, const std::string& reason) {
  TCommandLine line;
  line.exitStatus = 2;
  line.error = std::string(info.name) + ": " + reason + "\n" + UsageLine(info) + "Try '" + std::string(info.name) +
               " --help' for more information.\n";
  return line;
}

}  // namespace

TCommandLine ParseCommandLine(std::span<const std::string_view> arguments, const TProgramInfo& info,
                              std::span<const TKnownOption> known) {
  TCommandLine line;
  bool optionsEnded = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    // An empty argument and a lone "-" count as operands. An operand does not end the options;
    // only "--" does.
    if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
      line.operands.emplace_back(argument);
      continue;
    }
    if (argument == "--") {
      optionsEnded = true;
      continue;
    }
    if (argument == "--help" || argument == "-h") {
      // A fresh result drops what was gathered so far, and returning here skips the operand count,
      // so help works without the required operands.
      TCommandLine help;
      help.exitStatus = 0;
      help.output = UsageLine(info) + std::string(info.description) + "\n";
      return help;
    }
    if (argument == "--version") {
      TCommandLine version;
      version.exitStatus = 0;
      version.output = std::string(info.name) + " " + std::string(info.version) + "\n";
      return version;
    }
    // The whole argument must match, so "-platform=x" is not taken for "-platform".
    const auto option = std::find_if(known.begin(), known.end(), [&](const TKnownOption& o) { return o.name == argument; });
    if (option == known.end()) return Refused(info, "unknown option '" + std::string(argument) + "'");
    line.options.emplace_back(argument);
    if (option->takesValue) {
      if (i + 1 >= arguments.size()) return Refused(info, "option '" + std::string(argument) + "' needs a value");
      // The next argument is consumed whatever it looks like: after "-platform", even "--help" is
      // stored as the value.
      line.options.emplace_back(arguments[++i]);
    }
  }
  const int operands = static_cast<int>(line.operands.size());
  // With the default limits of 0 and 0, a single operand is refused.
  if (operands < info.minOperands || operands > info.maxOperands)
    return Refused(info, operands < info.minOperands ? "missing operand" : "too many operands");
  return line;
}

TCommandLine ParseCommandLine(int argc, char** argv, const TProgramInfo& info, std::span<const TKnownOption> known) {
  std::vector<std::string_view> arguments;
  // The views point into argv; the parser copies what it keeps into strings.
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  return ParseCommandLine(arguments, info, known);
}

std::optional<int> FinishCommandLine(const TCommandLine& line) {
  if (!line.output.empty()) std::fputs(line.output.c_str(), stdout);
  if (!line.error.empty()) std::fputs(line.error.c_str(), stderr);
  return line.exitStatus;
}
