#include "platform/os/ShellLauncher.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <thread>

#include "testing/RecordingShellLauncher.h"
#include "testing/TempDir.h"

namespace {

using namespace os;
using testing_support::TempDir;

void WriteScript(const std::string& path, const std::string& body) {
  std::ofstream(path) << "#!/bin/sh\n" << body;
  ::chmod(path.c_str(), 0755);
}

// What a started program wrote, once it has finished writing (it moves its file into place
// last). Started programs run detached, so this waits for them.
std::string WaitForFile(const std::string& path) {
  for (int i = 0; i < 3000; ++i) {
    std::ifstream in(path);
    if (in) return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return "(never written)";
}

// A program that writes its folder and arguments to "<folder>/report".
constexpr const char* kReporter = "{ pwd; for a in \"$@\"; do echo \"[$a]\"; done; } > report.tmp && mv report.tmp report\n";

TEST(ShellLauncher, StartsAProgramInItsFolderWithItsArguments) {
  TempDir dir;
  WriteScript(dir.file("Update.exe"), kReporter);
  SystemShellLauncher launcher;
  ASSERT_TRUE(launcher.StartProgram("Update.exe", {"update.nfo", "two words", "$HOME"}, dir.path(), SW_SHOWNORMAL));
  EXPECT_EQ(WaitForFile(dir.file("report")), dir.path() + "\n[update.nfo]\n[two words]\n[$HOME]\n");
}

TEST(ShellLauncher, OpensDocumentsLinksAndAddressesThroughTheOpener) {
  TempDir dir;
  const std::string opener = dir.file("opener");
  WriteScript(opener, std::string("cd ") + dir.path() + " && " + kReporter);
  SystemShellLauncher launcher(opener);
  ASSERT_TRUE(launcher.OpenDocument("mailto:someone@example.org?subject=a b", SW_SHOWMAXIMIZED));
  EXPECT_EQ(WaitForFile(dir.file("report")), dir.path() + "\n[mailto:someone@example.org?subject=a b]\n");
}

TEST(ShellLauncher, WhatCannotBeStartedIsReportedAsFalse) {
  TempDir dir;
  std::ofstream(dir.file("plain.exe")) << "not executable";
  WriteScript(dir.file("run"), "exit 0\n");
  SystemShellLauncher launcher;
  EXPECT_FALSE(launcher.StartProgram("missing.exe", {}, dir.path(), SW_SHOWNORMAL));
  EXPECT_FALSE(launcher.StartProgram("plain.exe", {}, dir.path(), SW_SHOWNORMAL));
  EXPECT_FALSE(launcher.StartProgram(dir.file("run"), {}, dir.file("no-folder"), SW_SHOWNORMAL));
  EXPECT_FALSE(SystemShellLauncher("no-such-opener-program").OpenDocument("file.pdf", SW_SHOWNORMAL));
}

// An opener that finds no program for the document ends with a failing status (as
// "xdg-open" does without a handler): the document is reported as not opened. One that ends
// well, or goes on running, opened it.
TEST(ShellLauncher, AnOpenerThatFailsIsReportedAsFalse) {
  TempDir dir;
  const struct {
    const char* body;
    bool opened;
  } cases[] = {{"exit 3\n", false}, {"exit 4\n", false}, {"exit 0\n", true}, {"sleep 5\n", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    WriteScript(dir.file("opener"), c.body);
    EXPECT_EQ(SystemShellLauncher(dir.file("opener")).OpenDocument("Leírás.pdf", SW_SHOWNORMAL), c.opened);
  }
}

TEST(ShellLauncher, ProgramsAreFoundInTheFoldersOfPathInTheirOrder) {
  const TempDir first, second;
  WriteScript(second.file("tool"), "exit 0\n");
  std::ofstream(first.file("tool")) << "not executable";
  const char* old = std::getenv("PATH");
  const std::string kept = old ? old : "";
  ::setenv("PATH", (first.path() + "::" + second.path()).c_str(), 1);
  EXPECT_EQ(os::FindProgram("tool"), second.file("tool"));  // the first one may not be run
  EXPECT_EQ(os::FindProgram("no-such-tool-of-volumica"), std::nullopt);
  ::setenv("PATH", kept.c_str(), 1);
}

TEST(ShellLauncher, AddressesCanBeOpenedWhenTheOpenerIsThere) {
  EXPECT_TRUE(os::SystemShellLauncher("sh").CanOpenAddresses());
  EXPECT_FALSE(os::SystemShellLauncher("no-such-opener-of-volumica").CanOpenAddresses());
}

TEST(ShellLauncher, TheProcessWideLauncherCanBeReplaced) {
  {
    testing_support::RecordingShellLauncher recorder;
    EXPECT_TRUE(CurrentShellLauncher().OpenDocument("https://example.org/", SW_SHOWNORMAL));
    EXPECT_EQ(recorder.calls, (std::vector<testing_support::ShellCall>{{false, "https://example.org/", {}, {}, SW_SHOWNORMAL}}));
  }
  EXPECT_NE(dynamic_cast<SystemShellLauncher*>(&CurrentShellLauncher()), nullptr);
}

}  // namespace
