#pragma once
// What the about box tells of the computer: the operating system's name and version, the
// physical memory and how much of it is in use, the processor's type and revision, and the
// processor clock measured with the time-stamp counter. The numbers keep the original
// platform's conventions where it had any (processor type 386, 486, 586 or 8664; revision
// model << 8 | stepping). Everything read from the system comes through a replaceable
// SystemInfoSource; the measurement sleeps through os::TimeSource (platform/os/Time.h).
#include <cstdint>
#include <optional>
#include <string>

namespace os {

struct OsVersionInfo {
  std::string platform;  // the kernel's name, "Linux"
  unsigned majorVersion = 0;
  unsigned minorVersion = 0;
  unsigned buildNumber = 0;  // the third number of the kernel's release
};

struct MemoryStatus {
  unsigned memoryLoad = 0;  // percent of the physical memory in use
  uint64_t totalPhys = 0;   // bytes
  uint64_t availPhys = 0;   // bytes
};

struct ProcessorInfo {
  unsigned processorType = 0;  // 0 for processors other than x86
  unsigned processorRevision = 0;
};

// The kernel's own names (uname).
struct KernelNames {
  std::string sysname;  // "Linux"
  std::string release;  // "6.1.0-13-amd64"
  std::string machine;  // "x86_64"
};

class SystemInfoSource {
public:
  virtual ~SystemInfoSource() = default;
  // The whole text of a file (/proc/meminfo, /proc/cpuinfo); nullopt when unreadable.
  virtual std::optional<std::string> ReadText(const std::string& path) = 0;
  virtual KernelNames Kernel() = 0;
  // The processor's time-stamp counter; 0 where the processor has none.
  virtual uint64_t TimeStampCounter() = 0;
};

// The process-wide source (never null). SetSystemInfoSource(nullptr) restores the system's.
SystemInfoSource& CurrentSystemInfoSource();
void SetSystemInfoSource(SystemInfoSource* source);

class ScopedSystemInfoSource {
public:
  explicit ScopedSystemInfoSource(SystemInfoSource& source) { SetSystemInfoSource(&source); }
  ~ScopedSystemInfoSource() { SetSystemInfoSource(nullptr); }
  ScopedSystemInfoSource(const ScopedSystemInfoSource&) = delete;
  ScopedSystemInfoSource& operator=(const ScopedSystemInfoSource&) = delete;
};

// The version numbers are the first three numbers of the kernel's release (missing ones 0).
OsVersionInfo GetOsVersion();
// From /proc/meminfo: the total, the available memory (MemAvailable, else MemFree) and the
// percentage in use, rounded down; all 0 when the file cannot be read.
MemoryStatus GetMemoryStatus();
// From the machine name and the first processor of /proc/cpuinfo.
ProcessorInfo GetProcessorInfo();
// The processor clock in MHz: after a sleep of 10 ms the counter is read, again after a
// sleep of 500 ms, and the difference divided by 500000. 0 without a counter.
double MeasureProcessorClock();

}  // namespace os
