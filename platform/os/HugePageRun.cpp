#include "platform/os/HugePageRun.h"

#include <sys/mman.h>

#include <new>

namespace os {

HugePageRun::HugePageRun() {
  // Twice the size is mapped, so that a boundary of the size lies inside; what lies before
  // and after the aligned run is given back at once.
  void* mapped = mmap(nullptr, 2 * kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  const auto base = reinterpret_cast<std::uintptr_t>(mapped);
  const std::uintptr_t start = (base + kSize - 1) & ~(std::uintptr_t(kSize) - 1);
  if (start > base) munmap(mapped, start - base);
  if (const std::uintptr_t tail = base + 2 * kSize - (start + kSize); tail > 0)
    munmap(reinterpret_cast<void*>(start + kSize), tail);
  start_ = reinterpret_cast<std::uint8_t*>(start);
  // Advice only: without transparent huge pages the run stays on small pages.
  (void)madvise(start_, kSize, MADV_HUGEPAGE);
}

HugePageRun::~HugePageRun() { munmap(start_, kSize); }

}  // namespace os
