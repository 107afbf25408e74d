/*
 * Runs the hand-off in a temporary folder with a recording launcher and compares the written file
 * with one encoded by Python, so that a mistake in the program's own encoder cannot slip into the
 * expected value. The second test blocks the write in two ways and checks that the launcher is not
 * called.
 */
#include "app/core/shell/UpdateHandOff.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/rtl/Exceptions.h"
#include "testing/RecordingShellLauncher.h"
#include "testing/RunCommand.h"
#include "testing/TempDir.h"

namespace {

using testing_support::RecordingShellLauncher;
using testing_support::ShellCall;
using testing_support::TempDir;

std::string ReadFile(const std::string& path) {
  // Binary mode keeps each CR LF as it was written. A file that cannot be opened reads as an empty
  // string, which then fails the comparison.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The file as Python's binascii encodes the key lines (standard alphabet, "`" for zero).
std::string IndependentlyEncodedFile() {
  // b2a_uu ends its result with a line feed; [:-1] cuts it off so that CR LF can follow. The raw
  // string leaves the backslash escapes for Python to interpret.
  static const char* kScript = R"(
import binascii, sys
keys = [('PROGRAM NAME', 'Volumica'), ('PROGRAM VERSION', '2.0.0.0'), ('PROGRAM TYPE', 'Linux'),
        ('SERVER DIR', 'anon_ftp/updatesb'), ('SERVER INF FILE', '419avt-volumicad.cfg'),
        ('AFTER RUN', 'Volumica.exe'), ('PROXY USING', '0'), ('PROXY HOST', 'Nil'),
        ('PROXY USER', 'Nil'), ('PROXY PASSWORD', 'Nil'), ('PROXY PORT', 'Nil'), ('PROXY TYPE', 'Nil')]
out = b''.join(binascii.b2a_uu((k.ljust(16) + ': ' + v).encode('latin-1'), backtick=True)[:-1] + b'\r\n'
               for k, v in keys)
sys.stdout.buffer.write(out)
)";
  const auto result = testing_support::RunCommand("/usr/bin/python3 -c " + testing_support::ShellQuote(kScript));
  EXPECT_EQ(result.ExitCode, 0);
  return result.Output;
}

TEST(UpdateHandOff, WritesTheTwelveEncodedKeyLinesAndStartsTheUpdater) {
  TempDir dir;
  RecordingShellLauncher launcher;
  HandOffUpdate(dir.path16());
  HandOffUpdate(dir.path16());  // a second run replaces the file

  const std::string file = ReadFile(dir.file("update.nfo"));
  EXPECT_EQ(file, IndependentlyEncodedFile());
  // "PROXY USING     : 0" has 19 bytes: its line starts with the character 32 + 19.
  EXPECT_NE(file.find("\r\n3"), std::string::npos);
  const ShellCall start{true, "Update.exe", {"update.nfo"}, dir.path(), os::SW_SHOWNORMAL};
  EXPECT_EQ(launcher.calls, (std::vector<ShellCall>{start, start}));
}

TEST(UpdateHandOff, AFileThatCannotBeWrittenRaisesAndStartsNothing) {
  TempDir dir;
  // A folder of the same name blocks the creation even for a superuser, whom file modes would not
  // stop.
  std::filesystem::create_directory(dir.file("update.nfo"));  // in the way of the file
  RecordingShellLauncher launcher;
  EXPECT_THROW(HandOffUpdate(dir.path16()), EInOutError);
  EXPECT_THROW(HandOffUpdate(dir.file16("missing-folder")), EInOutError);
  EXPECT_TRUE(launcher.calls.empty());
}

}  // namespace
