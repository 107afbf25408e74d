/*
 * Feeds the queries canned kernel names, /proc texts and counter values through a fake source, and
 * checks the numbers they work out. The clock test also replaces the time source, so it ends
 * without waiting. The scoped installers put the system's sources back at the end of each test,
 * and the last test relies on that to query the real machine.
 */
#include "platform/os/SystemInfo.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "platform/os/Time.h"

namespace {

using namespace os;

// Stands in for the kernel and /proc; a path without an entry in `files` reads as an unreadable
// file.
class FakeSystem : public SystemInfoSource {
public:
  std::map<std::string, std::string> files;
  KernelNames kernel;
  std::vector<uint64_t> counters;  // answered in turn

  std::optional<std::string> ReadText(const std::string& path) override {
    auto it = files.find(path);
    return it == files.end() ? std::nullopt : std::optional(it->second);
  }
  KernelNames Kernel() override { return kernel; }
  // at() throws once the list is used up, so a measurement that reads the counter too often fails
  // the test.
  uint64_t TimeStampCounter() override { return counters.at(next_++); }

private:
  size_t next_ = 0;
};

// Notes each requested sleep and returns at once; the tick count can stay 0 because the
// measurement never asks for it.
class RecordedSleeps : public TimeSource {
public:
  uint32_t TickCount() override { return 0; }
  void Sleep(uint32_t milliseconds) override { sleeps.push_back(milliseconds); }
  std::vector<uint32_t> sleeps;
};

// The second block's values of 99 would show in the results if parsing ran past the blank line,
// and "model name" checks that keys are compared whole.
constexpr const char* kCpuInfo =
    "processor\t: 0\nvendor_id\t: AuthenticAMD\ncpu family\t: 26\nmodel\t\t: 2\nmodel name\t: Some CPU\n"
    "stepping\t: 1\n\nprocessor\t: 1\ncpu family\t: 99\nmodel\t\t: 99\nstepping\t: 99\n";

TEST(SystemInfo, VersionMemoryAndProcessorComeFromTheKernelsNamesAndProc) {
  FakeSystem system;
  // Declared after the source it points to, so it is undone before that source is destroyed.
  ScopedSystemInfoSource scoped(system);
  system.files["/proc/cpuinfo"] = kCpuInfo;
  system.files["/proc/meminfo"] = "MemTotal:       16384000 kB\nMemFree:         1000000 kB\nMemAvailable:    4096000 kB\n";

  struct VersionCase {
    const char* release;
    unsigned major, minor, build;
  };
  // Covers a release with a suffix, one without a third number, one with a number of two digits in
  // third place, and one with no number at all.
  for (const VersionCase& c : {VersionCase{"6.1.0-13-amd64", 6, 1, 0}, VersionCase{"5.15", 5, 15, 0},
                               VersionCase{"6.18.44-fc-v1607", 6, 18, 44}, VersionCase{"odd", 0, 0, 0}}) {
    system.kernel = {"Linux", c.release, "x86_64"};
    const OsVersionInfo version = GetOsVersion();
    EXPECT_EQ(version.platform, "Linux");
    EXPECT_EQ(std::vector<unsigned>({version.majorVersion, version.minorVersion, version.buildNumber}),
              std::vector<unsigned>({c.major, c.minor, c.build}))
        << c.release;
  }

  MemoryStatus memory = GetMemoryStatus();
  EXPECT_EQ(memory.totalPhys, 16384000ull * 1024);
  EXPECT_EQ(memory.availPhys, 4096000ull * 1024);
  // 12288000 of 16384000 kB are in use. Had MemFree been taken instead of MemAvailable, the result
  // would be 93.
  EXPECT_EQ(memory.memoryLoad, 75u);
  system.files["/proc/meminfo"] = "MemTotal: 1000 kB\nMemFree: 333 kB\n";  // an old kernel
  // Without MemAvailable the free memory counts: 667 of 1000 kB are in use, 66.7 percent, rounded
  // down.
  EXPECT_EQ(GetMemoryStatus().memoryLoad, 66u);

  struct ProcessorCase {
    const char* machine;
    const char* cpuinfo;
    unsigned type, revision;
  };
  // The revision holds the model in the high byte and the stepping in the low one: 2 and 1 give
  // 0x0201. Family 6 still reports type 586.
  const ProcessorCase processors[] = {
      {"x86_64", kCpuInfo, 8664, 0x0201},  // the first processor's block only
      {"i686", "cpu family\t: 6\nmodel\t\t: 15\nstepping\t: 11\n", 586, 0x0F0B},
      {"i486", "cpu family\t: 4\nmodel\t\t: 8\nstepping\t: 0\n", 486, 0x0800},
      {"aarch64", "CPU part\t: 0xd0c\n", 0, 0},
  };
  for (const ProcessorCase& c : processors) {
    system.kernel.machine = c.machine;
    system.files["/proc/cpuinfo"] = c.cpuinfo;
    const ProcessorInfo processor = GetProcessorInfo();
    EXPECT_EQ(processor.processorType, c.type) << c.machine;
    EXPECT_EQ(processor.processorRevision, c.revision) << c.machine;
  }
}

TEST(SystemInfo, TheClockIsTheCounterDifferenceOverHalfASecond) {
  FakeSystem system;
  ScopedSystemInfoSource scopedSystem(system);
  RecordedSleeps time;
  ScopedTimeSource scopedTime(time);
  // 2.8 GHz; then 10 GHz, whose difference no longer fits 32 bits.
  system.counters = {1000, 1000 + 1'400'000'000ull, 7, 7 + 5'000'000'000ull};
  // Each measurement takes two counter values: the first pair differs by 1,400,000,000, the second
  // by 5,000,000,000, and both are divided by 500000.
  EXPECT_DOUBLE_EQ(MeasureProcessorClock(), 2800.0);
  EXPECT_DOUBLE_EQ(MeasureProcessorClock(), 10000.0);
  EXPECT_EQ(time.sleeps, (std::vector<uint32_t>{10, 500, 10, 500}));
}

// The real values differ from machine to machine, so only their bounds can be checked.
TEST(SystemInfo, TheSystemsOwnSourceDescribesThisMachine) {
  EXPECT_FALSE(GetOsVersion().platform.empty());
  const MemoryStatus memory = GetMemoryStatus();
  EXPECT_GT(memory.totalPhys, 0u);
  EXPECT_LE(memory.availPhys, memory.totalPhys);
  EXPECT_LE(memory.memoryLoad, 100u);
}

}  // namespace
