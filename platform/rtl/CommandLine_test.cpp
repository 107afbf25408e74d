/*
 * Checks ParseCommandLine against one fixed program description and two known options. The cases
 * go through Parse, which feeds a literal argument list to the parser and hands back the resulting
 * TCommandLine. An exit status of 0 comes with output text, 2 comes with error text, and an empty
 * status means the program should go on with the parsed options and operands.
 */
#include "platform/rtl/CommandLine.h"

#include <gtest/gtest.h>

namespace {

constexpr TProgramInfo kInfo{"volumica_catalogue", "1.0.0.0", "volumica_catalogue FOLDER",
                             "Makes the empty catalogue in FOLDER.", 1, 1};
constexpr TKnownOption kKnown[] = {{"-platform", true}, {"-reverse", false}};

// The array behind the initializer_list lives until the end of the caller's full expression, so
// the span is valid for the whole parse.
TCommandLine Parse(std::initializer_list<std::string_view> arguments) {
  return ParseCommandLine(std::span<const std::string_view>(arguments.begin(), arguments.size()), kInfo, kKnown);
}

// Help and version answer and end the program, whatever else the line holds; nothing is
// taken as an operand then (a folder named "--help" is never made).
TEST(CommandLine, HelpAndVersionEndTheProgramWithTheirTexts) {
  for (std::string_view help : {"--help", "-h"}) {
    const TCommandLine line = Parse({help, "mappa"});
    EXPECT_EQ(line.exitStatus, 0);
    EXPECT_EQ(line.output, "usage: volumica_catalogue FOLDER\nMakes the empty catalogue in FOLDER.\n");
    EXPECT_TRUE(line.operands.empty());
    EXPECT_TRUE(line.error.empty());
  }
  const TCommandLine version = Parse({"--version"});
  EXPECT_EQ(version.exitStatus, 0);
  EXPECT_EQ(version.output, "volumica_catalogue 1.0.0.0\n");
}

TEST(CommandLine, UnknownOptionsAndWrongOperandCountsAreRefused) {
  struct Case {
    std::initializer_list<std::string_view> arguments;
    const char* reason;
  };
  // The argument lists are initialised in place, so their arrays live as long as `cases`; a Case
  // copied out of this scope would refer to dead arrays.
  const Case cases[] = {
      {{"--verbose", "mappa"}, "unknown option '--verbose'"},
      {{"-x"}, "unknown option '-x'"},
      {{}, "missing operand"},
      {{"a", "b"}, "too many operands"},
      {{"-platform"}, "option '-platform' needs a value"},
  };
  for (const Case& c : cases) {
    const TCommandLine line = Parse(c.arguments);
    EXPECT_EQ(line.exitStatus, 2) << c.reason;
    EXPECT_EQ(line.error, std::string("volumica_catalogue: ") + c.reason +
                              "\nusage: volumica_catalogue FOLDER\nTry 'volumica_catalogue --help' for more information.\n");
    EXPECT_TRUE(line.output.empty());
  }
}

TEST(CommandLine, KnownOptionsTheirValuesAndOperands) {
  // "offscreen" is taken as the value of -platform and stays among the options. After "--" even
  // "-mappa" is an operand, despite its dash.
  const TCommandLine line = Parse({"-platform", "offscreen", "-reverse", "--", "-mappa"});
  EXPECT_FALSE(line.exitStatus.has_value());
  EXPECT_EQ(line.options, (std::vector<std::string>{"-platform", "offscreen", "-reverse"}));
  EXPECT_EQ(line.operands, (std::vector<std::string>{"-mappa"}));
  // A lone "-" is an operand.
  EXPECT_EQ(Parse({"-"}).operands, (std::vector<std::string>{"-"}));
}

}  // namespace
