#include "engine/foundation/files/QdbTileArena.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/rtl/Exceptions.h"

// Under the address checker a free slot is unreadable, so that a tile used after it went is
// reported as with heap memory.
#if defined(__SANITIZE_ADDRESS__)
#define VOLUMICA_ADDRESS_CHECKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VOLUMICA_ADDRESS_CHECKS 1
#endif
#endif
#if defined(VOLUMICA_ADDRESS_CHECKS)
#include <sanitizer/asan_interface.h>
#define VOLUMICA_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define VOLUMICA_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define VOLUMICA_POISON(p, n) ((void)(p), (void)(n))
#define VOLUMICA_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

TQdbTileArena::~TQdbTileArena() {
  // Free slots are marked unreadable for the address checker; the runs' addresses may be
  // mapped again.
  for (const std::unique_ptr<os::HugePageRun>& run : FRuns) VOLUMICA_UNPOISON(run->Bytes().data(), run->Bytes().size());
}

uint8_t* TQdbTileArena::Allocate(size_t size) {
  if (size != kSlotSize) {
    void* memory = std::malloc(std::max<size_t>(size, 1));
    if (memory == nullptr) throw EOutOfMemory(u"Out of memory");
    return static_cast<uint8_t*>(memory);
  }
  const std::lock_guard guard(FLock);
  if (FFreeSlots.empty()) {
    std::unique_ptr<os::HugePageRun> run;
    try {
      run = std::make_unique<os::HugePageRun>();
    } catch (const std::bad_alloc&) {
      throw EOutOfMemory(u"Out of memory");
    }
    const std::span<uint8_t> bytes = run->Bytes();
    // Room for every slot of every run: Free never needs to grow the list.
    FFreeSlots.reserve((FRuns.size() + 1) * (os::HugePageRun::kSize / kSlotSize));
    FRuns.push_back(std::move(run));
    // Slots are handed out from the run's start.
    for (size_t at = bytes.size(); at >= kSlotSize; at -= kSlotSize) {
      FFreeSlots.push_back(bytes.data() + at - kSlotSize);
      VOLUMICA_POISON(FFreeSlots.back(), kSlotSize);
    }
  }
  uint8_t* slot = FFreeSlots.back();
  FFreeSlots.pop_back();
  VOLUMICA_UNPOISON(slot, kSlotSize);
  return slot;
}

void TQdbTileArena::Free(uint8_t* memory, size_t size) noexcept {
  if (memory == nullptr) return;
  if (size != kSlotSize) {
    std::free(memory);
    return;
  }
  VOLUMICA_POISON(memory, kSlotSize);
  const std::lock_guard guard(FLock);
  FFreeSlots.push_back(memory);
}

size_t TQdbTileArena::RunCount() const {
  const std::lock_guard guard(FLock);
  return FRuns.size();
}

void TQdbTileMemory::Resize(size_t Size) {
  if (Size == FSize) return;
  uint8_t* bytes = FArena->Allocate(Size);
  std::memcpy(bytes, FBytes, std::min(Size, FSize));
  FArena->Free(FBytes, FSize);
  FBytes = bytes;
  FSize = Size;
}
