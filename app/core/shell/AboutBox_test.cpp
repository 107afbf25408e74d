/*
 * Checks the about box at three levels: the formatter alone with fixed values, the window over
 * substitute system data, and the window over the real machine. The second test puts its own
 * system source, clock, PATH and shell launcher in place before it creates the box, so the labels
 * and the recorded launch do not depend on the computer. Modal showings are ended by a callback
 * that clicks the closing button.
 */
#include "app/core/shell/AboutBox.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <map>

#include "platform/os/Time.h"
#include "testing/ManualClock.h"
#include "testing/RecordingShellLauncher.h"
#include "testing/TempDir.h"
#include "testing/qt/FormHarness.h"

namespace {

using testing_support::FormHarness;
using testing_support::RecordingShellLauncher;
using testing_support::TempDir;

// Serves file texts from a map and moves its counter on by a fixed step, so two successive
// readings always differ by exactly that step.
class FakeSystem : public os::SystemInfoSource {
public:
  std::map<std::string, std::string> files;
  uint64_t counter = 0;
  uint64_t step = 0;  // added to the counter at each reading

  std::optional<std::string> ReadText(const std::string& path) override {
    auto it = files.find(path);
    // A path that the map does not hold gives no text at all, which differs from an empty file.
    return it == files.end() ? std::nullopt : std::optional(it->second);
  }
  os::KernelNames Kernel() override { return {"Linux", "6.1.0-13-amd64", "x86_64"}; }
  uint64_t TimeStampCounter() override { return counter += step; }
};

// PATH for the duration of a test.
class ScopedPath {
public:
  // getenv returns null for an unset variable, from which no string may be built; PATH is then
  // remembered as empty.
  explicit ScopedPath(const std::string& value) : old_(std::getenv("PATH") ? std::getenv("PATH") : "") {
    ::setenv("PATH", value.c_str(), 1);
  }
  // Runs at the end of the test even when a failed ASSERT leaves it early, so later tests find the
  // old PATH.
  ~ScopedPath() { ::setenv("PATH", old_.c_str(), 1); }

private:
  std::string old_;
};

void ShowAndClose(TAboutBox& box) {
  FormHarness harness;
  // Must be set before ShowModal, which returns only once the form has been closed.
  harness.OnModal([](TForm& form) { FormHarness::Click(form, u"BitBtn2"); });
  box.ShowModal();
}

TEST(AboutBox, FormatsTheFiveValueLabelsWithHungarianSeparators) {
  struct Case {
    os::OsVersionInfo version;
    os::MemoryStatus memory;
    os::ProcessorInfo processor;
    double clock;
    TSystemSummary expected;
  };
  // The revisions are printed in decimal: 0x0201 is 513 and 0x0F0B is 3851. 2^50 bytes are 2^40
  // KB, that is 1 099 511 627 776, grouped with no-break spaces. The clock is rounded to two
  // decimals, so 4999.999 shows as 5000,00.
  const Case cases[] = {
      {{"Linux", 6, 1, 0}, {45, 16384000ull * 1024, 0}, {8664, 0x0201}, 2800.004,
       {u"Linux  (6.1.0)", u"16\u00A0384\u00A0000 KB", u"45 %", u"8664  Rev. 513", u"2800,00 MHz"}},
      {{"Linux", 5, 15, 44}, {0, 999ull * 1024, 0}, {586, 0x0F0B}, 0.5,
       {u"Linux  (5.15.44)", u"999 KB", u"0 %", u"586  Rev. 3851", u"0,50 MHz"}},
      {{"Linux", 0, 0, 0}, {100, 0, 0}, {0, 0}, 0,  // "#,###" shows nothing for 0
       {u"Linux  (0.0.0)", u" KB", u"100 %", u"0  Rev. 0", u"0,00 MHz"}},
      {{"Linux", 6, 18, 0}, {7, 1ull << 50, 0}, {8664, 0}, 4999.999,  // a 64-bit memory size
       {u"Linux  (6.18.0)", u"1\u00A0099\u00A0511\u00A0627\u00A0776 KB", u"7 %", u"8664  Rev. 0", u"5000,00 MHz"}},
  };
  for (const Case& c : cases) {
    const TSystemSummary s = FormatSystemSummary(c.version, c.memory, c.processor, c.clock);
    // Compared as one vector, so a failure prints all five texts together.
    EXPECT_EQ(std::vector({s.platform, s.memory, s.load, s.processor, s.clock}),
              std::vector({c.expected.platform, c.expected.memory, c.expected.load, c.expected.processor,
                           c.expected.clock}));
  }
}

TEST(AboutBox, ShowingFillsTheLabelsFromTheSystemSourceAndMsInfoFollowsTheProgram) {
  FakeSystem system;
  system.files["/proc/meminfo"] = "MemTotal: 2048000 kB\nMemAvailable: 512000 kB\n";
  system.files["/proc/cpuinfo"] = "cpu family\t: 6\nmodel\t\t: 158\nstepping\t: 10\n";
  system.step = 1'400'000'000;  // 2800 MHz over the 500 ms between the two readings
  os::ScopedSystemInfoSource scopedSystem(system);
  testing_support::ManualClock clock;
  os::ScopedTimeSource scopedClock(clock);
  TempDir bin;
  // The first folder does not exist, so the lookup has to go on to the second, which is still
  // empty.
  ScopedPath path("/nonexistent:" + bin.path());
  RecordingShellLauncher launcher;

  TAboutBox box;
  EXPECT_EQ(box.Caption(), u" Névjegy:");
  EXPECT_FALSE(box.ProgramIcon.Picture().Graphic() == nullptr);  // the program's emblem
  ShowAndClose(box);
  EXPECT_EQ(box.Label9.Caption(), u"Linux  (6.1.0)");
  EXPECT_EQ(box.Label10.Caption(), u"2\u00A0048\u00A0000 KB");
  // (2048000 - 512000) / 2048000 = 0.75.
  EXPECT_EQ(box.Label11.Caption(), u"75 %");
  EXPECT_EQ(box.Label13.Caption(), u"8664  Rev. 40458");  // 158 * 256 + 10
  EXPECT_EQ(box.Label12.Caption(), u"2800,00 MHz");
  EXPECT_FALSE(box.BitBtn1.Enabled());  // no system-information program

  const std::string program = bin.file("hardinfo");
  // The temporary stream is destroyed at the end of this statement, so the file is written and
  // closed before it is made executable.
  std::ofstream(program) << "#!/bin/sh\n";
  ::chmod(program.c_str(), 0755);
  // The same box is shown again: FormShow repeats the lookup and now finds the program.
  ShowAndClose(box);
  ASSERT_TRUE(box.BitBtn1.Enabled());
  FormHarness harness;
  // Both buttons are clicked in one showing: starting the program leaves the window open, so the
  // second click has to close it.
  harness.OnModal([](TForm& form) {
    FormHarness::Click(form, u"BitBtn1");
    FormHarness::Click(form, u"BitBtn2");
  });
  box.ShowModal();
  // Exactly one launch is expected, with the program's own folder as the working folder.
  EXPECT_EQ(launcher.calls, (std::vector<testing_support::ShellCall>{{true, program, {}, bin.path(), os::SW_SHOWNORMAL}}));
  EXPECT_EQ(box.BitBtn1.Hint(), u"MS Info|Microsoft Rendszerinformáció megjelenítése !");
  EXPECT_EQ(box.BitBtn2.Hint(), u"Befejezés|Befejezés !");
}

TEST(AboutBox, TheRealSystemGivesPlausibleValues) {
  TAboutBox box;
  ShowAndClose(box);  // measures the real clock over half a second
  // rfind with position 0 can match only at the start, so this tests the prefix.
  EXPECT_EQ(box.Label9.Caption().rfind(u"Linux  (", 0), 0u);
  // The unit takes three characters, so more than three must come before it.
  EXPECT_TRUE(box.Label10.Caption().ends_with(u" KB") && box.Label10.Caption().size() > 6);
  EXPECT_TRUE(box.Label11.Caption().ends_with(u" %"));
#if defined(__x86_64__)
  EXPECT_EQ(box.Label13.Caption().rfind(u"8664  Rev. ", 0), 0u);
  const std::u16string clock = box.Label12.Caption();
  ASSERT_TRUE(clock.ends_with(u" MHz"));
  // The comma stands before two decimals and the four characters of " MHz": in "2800,00 MHz", 11
  // characters long, at 11 - 7 = 4. It is turned into the point that stod expects in the C locale.
  const double mhz = std::stod(std::string(clock.begin(), clock.end() - 4).replace(clock.size() - 7, 1, "."));
  EXPECT_GT(mhz, 100.0);
#endif
}

}  // namespace
