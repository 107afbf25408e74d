#pragma once
// Memory in runs of 2 MB on a 2 MB boundary that the system is asked to back with huge pages
// (transparent huge pages on request). Data read in random order over many megabytes (a page
// cache) then misses the processor's address translation far less often than on small
// pages. Where the system declines the advice, a run is ordinary memory. A run starts zeroed.
#include <cstddef>
#include <cstdint>
#include <span>

namespace os {

class HugePageRun {
public:
  static constexpr std::size_t kSize = std::size_t(2) << 20;

  // Raises std::bad_alloc when the system gives no memory.
  HugePageRun();
  ~HugePageRun();
  HugePageRun(const HugePageRun&) = delete;
  HugePageRun& operator=(const HugePageRun&) = delete;

  std::span<std::uint8_t> Bytes() const { return {start_, kSize}; }

private:
  std::uint8_t* start_;
};

}  // namespace os
