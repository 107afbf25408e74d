/*
 * Runs the help and update commands in a temporary folder, with a launcher that records calls
 * instead of starting programs and a harness that collects the message boxes. The launcher's
 * `result` sets whether a start succeeds. Each test checks both sides: what was launched and what
 * the user was told.
 */
#include "app/core/shell/HelpCommands.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/widgets/Controls.h"
#include "testing/RecordingShellLauncher.h"
#include "testing/TempDir.h"
#include "testing/qt/FormHarness.h"

namespace {

using testing_support::FormHarness;
using testing_support::RecordingShellLauncher;
using testing_support::ShellCall;
using testing_support::ShownMessage;
using testing_support::TempDir;

// Keeps the process's current folder across a test that changes it.
class CurrentFolderKept {
public:
  // Has to be created before the command under test, as it takes the folder that is current at
  // that moment; the destructor puts it back also when an ASSERT leaves the test early.
  CurrentFolderKept() : folder_(std::filesystem::current_path()) {}
  ~CurrentFolderKept() { std::filesystem::current_path(folder_); }

private:
  std::filesystem::path folder_;
};

using Shown = std::vector<std::pair<std::u16string, std::u16string>>;

// The texts and captions of the message boxes shown.
Shown Messages(const FormHarness& harness) {
  Shown shown;
  for (const ShownMessage& m : harness.Messages()) shown.emplace_back(m.text, m.caption);
  return shown;
}

TEST(HelpCommands, TheGuideIsOpenedMaximisedOrReportedMissing) {
  TempDir dir;
  FormHarness harness;
  RecordingShellLauncher launcher;
  // An answer is set ahead of each call that should show a message box.
  harness.AnswerMessage(IDOK);
  OpenHelpDocument(dir.path16());
  EXPECT_TRUE(launcher.calls.empty());
  EXPECT_EQ(Messages(harness), (Shown{{u"Nem található a Leírás.pdf állomány !!!", u"Hiba:"}}));

  // The temporary stream closes at the end of the statement, so the file is complete when the
  // command looks for it.
  std::ofstream(dir.file("Leírás.pdf")) << "%PDF-1.4\n";
  OpenHelpDocument(dir.path16());
  EXPECT_EQ(launcher.calls, (std::vector<ShellCall>{{false, dir.file("Leírás.pdf"), {}, {}, os::SW_SHOWMAXIMIZED}}));
  // Still the one message from the first call: a successful opening says nothing.
  EXPECT_EQ(harness.Messages().size(), 1u);
  // No program to open it: said, naming the file.
  launcher.result = false;
  harness.AnswerMessage(IDOK);
  OpenHelpDocument(dir.path16());
  ASSERT_EQ(harness.Messages().size(), 2u);
  EXPECT_EQ(harness.Messages()[1].caption, u"Megnyitási hiba:");
  // Only the text up to the first line break is compared; the path is looked for separately
  // because it depends on the temporary folder.
  EXPECT_EQ(harness.Messages()[1].text.substr(0, harness.Messages()[1].text.find(u'\n')), u"Nem nyitható meg az állomány:");
  EXPECT_NE(harness.Messages()[1].text.find(dir.path16() + u"/Leírás.pdf"), std::u16string::npos);
}

TEST(HelpCommands, UpdateStartsTheUpdaterInTheStartFolderAndEndsOnlyWhenItStarted) {
  CurrentFolderKept kept;
  TempDir dir;
  FormHarness harness;
  RecordingShellLauncher launcher;
  EXPECT_TRUE(RunUpdateCommand(dir.path16()));
  EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(dir.path()));
  const ShellCall start{true, "Update.exe", {"update.nfo"}, dir.path(), os::SW_SHOWNORMAL};
  EXPECT_EQ(launcher.calls, std::vector<ShellCall>{start});
  EXPECT_TRUE(harness.Messages().empty());

  launcher.result = false;  // no updater to start
  harness.AnswerMessage(IDOK);
  EXPECT_FALSE(RunUpdateCommand(dir.path16()));
  EXPECT_EQ(Messages(harness), (Shown{{u"Nem indítható a frissítő program (Update.exe) !!!", u"Hiba:"}}));
  EXPECT_TRUE(std::filesystem::exists(dir.file("update.nfo")));
}

TEST(HelpCommands, AnUpdateFileThatCannotBeWrittenShowsTheErrorBoxAndStartsNothing) {
  CurrentFolderKept kept;
  TempDir dir;
  std::filesystem::create_directory(dir.file("update.nfo"));  // in the way of the file
  FormHarness harness;
  RecordingShellLauncher launcher;
  // Starts as true, so a command that returned false in the normal way would fail the check below.
  bool terminate = true;
  harness.AnswerMessage(IDOK);
  // The exception ends here as a message box, which the checks below then read.
  CallGuarded([&] { terminate = RunUpdateCommand(dir.path16()); });  // as the menu handler runs
  EXPECT_TRUE(terminate);  // not reached: the handler ended with the error
  ASSERT_EQ(harness.Messages().size(), 1u);
  EXPECT_NE(harness.Messages()[0].text.find(u"update.nfo"), std::u16string::npos);
  EXPECT_TRUE(launcher.calls.empty());
}

}  // namespace
