/*
 * Turns the kernel's uname strings and the text of two /proc files into version, memory and
 * processor numbers, and times the processor clock. Each query goes through the current source,
 * and FieldValue and Number pick the figures out of the text, a missing field counting as 0. The
 * source pointer is a plain global without a lock, so it is to be set while no other thread is
 * asking.
 */
#include "platform/os/SystemInfo.h"

#include <sys/utsname.h>

#include <cstdlib>
#include <sstream>

#include "platform/os/TextFile.h"
#include "platform/os/Time.h"

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

namespace os {

namespace {

class SystemSource : public SystemInfoSource {
public:
  std::optional<std::string> ReadText(const std::string& path) override { return ReadTextFile(path); }
  KernelNames Kernel() override {
    struct utsname names;
    // Empty names then lead to version 0.0.0 and processor type 0.
    if (::uname(&names) != 0) return {};
    return {names.sysname, names.release, names.machine};
  }
  uint64_t TimeStampCounter() override {
#if defined(__x86_64__) || defined(__i386__)
    return __rdtsc();
#else
    return 0;
#endif
  }
};

SystemSource g_systemSource;
SystemInfoSource* g_source = &g_systemSource;

// The value of the first "key<blanks or tabs>: value" line of the text's first block (up to
// a blank line: /proc/cpuinfo has one block per processor).
std::optional<std::string> FieldValue(const std::string& text, std::string_view key) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line) && !line.empty();) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    // With the colon first in the line, colon - 1 wraps to npos and the whole line is compared,
    // which matches no key free of colons.
    const size_t keyEnd = line.find_last_not_of(" \t", colon - 1);
    // The whole key must match, so "model" does not take the "model name" line.
    if (keyEnd == std::string::npos || std::string_view(line).substr(0, keyEnd + 1) != key) continue;
    const size_t valueStart = line.find_first_not_of(" \t", colon + 1);
    return valueStart == std::string::npos ? std::string() : line.substr(valueStart);
  }
  return std::nullopt;
}

// Parsing stops at the first character that is no digit: "16384000 kB" gives 16384000.
uint64_t Number(const std::optional<std::string>& text) {
  return text ? std::strtoull(text->c_str(), nullptr, 10) : 0;
}

}  // namespace

SystemInfoSource& CurrentSystemInfoSource() { return *g_source; }
void SetSystemInfoSource(SystemInfoSource* source) { g_source = source ? source : &g_systemSource; }

OsVersionInfo GetOsVersion() {
  const KernelNames names = CurrentSystemInfoSource().Kernel();
  OsVersionInfo info;
  info.platform = names.sysname;
  unsigned* parts[] = {&info.majorVersion, &info.minorVersion, &info.buildNumber};
  const char* p = names.release.c_str();
  // "6.1.0-13-amd64" fills 6, 1 and 0; "5.15" stops after 15, as no dot follows, and leaves the
  // build number 0.
  for (unsigned* part : parts) {
    char* end;
    const unsigned long value = std::strtoul(p, &end, 10);
    if (end == p) break;
    *part = static_cast<unsigned>(value);
    if (*end != '.') break;
    p = end + 1;
  }
  return info;
}

MemoryStatus GetMemoryStatus() {
  MemoryStatus status;
  const auto meminfo = CurrentSystemInfoSource().ReadText("/proc/meminfo");
  if (!meminfo) return status;
  // The values are in kB.
  status.totalPhys = Number(FieldValue(*meminfo, "MemTotal")) * 1024;
  auto available = FieldValue(*meminfo, "MemAvailable");
  status.availPhys = Number(available ? available : FieldValue(*meminfo, "MemFree")) * 1024;
  // The test keeps out a division by zero and an unsigned difference below zero. 16384000 kB in
  // all with 4096000 kB available gives 75.
  if (status.totalPhys > 0 && status.availPhys <= status.totalPhys)
    status.memoryLoad = static_cast<unsigned>((status.totalPhys - status.availPhys) * 100 / status.totalPhys);
  return status;
}

ProcessorInfo GetProcessorInfo() {
  SystemInfoSource& source = CurrentSystemInfoSource();
  const std::string machine = source.Kernel().machine;
  const bool x86_64 = machine == "x86_64";
  // Matches "i386" to "i686": four characters, an "i" in front and "86" at the end.
  const bool x86 = machine.size() == 4 && machine[0] == 'i' && machine.ends_with("86");
  if (!x86_64 && !x86) return {};
  const std::string cpuinfo = source.ReadText("/proc/cpuinfo").value_or("");
  const uint64_t family = Number(FieldValue(cpuinfo, "cpu family"));
  ProcessorInfo info;
  // On 32-bit machines family 5 and all later ones count as 586; a missing family reads as 0 and
  // gives 386.
  info.processorType = x86_64 ? 8664 : family >= 5 ? 586 : family == 4 ? 486 : 386;
  // Each half is cut to one byte so that neither spills into the other: model 15, stepping 11
  // gives 0x0F0B.
  info.processorRevision =
      static_cast<unsigned>((Number(FieldValue(cpuinfo, "model")) & 0xFF) << 8 | (Number(FieldValue(cpuinfo, "stepping")) & 0xFF));
  return info;
}

double MeasureProcessorClock() {
  SystemInfoSource& source = CurrentSystemInfoSource();
  TimeSource& time = CurrentTimeSource();
  time.Sleep(10);
  const uint64_t start = source.TimeStampCounter();
  time.Sleep(500);
  const uint64_t end = source.TimeStampCounter();
  // 500 ms are 500000 microseconds, and ticks per microsecond are MHz: 1,400,000,000 ticks give
  // 2800.
  return static_cast<double>(end - start) / 500000.0;
}

}  // namespace os
