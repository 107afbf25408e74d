#pragma once
// The read system calls of the process so far and the bytes they returned, as the kernel
// counts them (/proc/self/io: syscr, rchar), cached or not: a step's difference tells how
// often it went to its files and how much it copied from them. Zeros where the file is
// missing.
#include <cstdint>
#include <fstream>
#include <string>

struct ReadCalls {
  int64_t calls = 0, bytes = 0;

  static ReadCalls Now() {
    ReadCalls now;
    std::ifstream io("/proc/self/io");
    std::string key;
    int64_t value = 0;
    while (io >> key >> value) {
      if (key == "syscr:") now.calls = value;
      if (key == "rchar:") now.bytes = value;
    }
    return now;
  }
  ReadCalls operator-(const ReadCalls& before) const { return {calls - before.calls, bytes - before.bytes}; }
};
