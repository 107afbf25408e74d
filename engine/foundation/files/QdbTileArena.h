#pragma once
// Memory for the tiles of the page cache. Tiles of kSlotSize bytes (the tile of the operating
// system's file system and of the compound file) are cut from runs of huge-page memory
// (os::HugePageRun): reading the records of an index range jumps between the tiles of a large
// cache in random order, which then misses the processor's address translation far less
// often than with tiles spread over small pages. Other sizes come from the heap. A freed slot
// is reused before a new run is taken; the runs go with the arena, which must outlive the
// memory it gave. Allocate and Free may be called from any thread.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/os/HugePageRun.h"

class TQdbTileArena {
public:
  static constexpr size_t kSlotSize = 8192;

  TQdbTileArena() = default;
  ~TQdbTileArena();
  TQdbTileArena(const TQdbTileArena&) = delete;
  TQdbTileArena& operator=(const TQdbTileArena&) = delete;

  // Size bytes, their content undefined; raises EOutOfMemory.
  uint8_t* Allocate(size_t size);
  // Memory that Allocate gave for that size (nullptr: nothing).
  void Free(uint8_t* memory, size_t size) noexcept;
  // The huge-page runs taken so far.
  size_t RunCount() const;

private:
  mutable std::mutex FLock;
  std::vector<std::unique_ptr<os::HugePageRun>> FRuns;
  std::vector<uint8_t*> FFreeSlots;
};

// A tile's memory from an arena, given back when it goes. Resizing keeps the bytes up to the
// smaller size; the bytes added are undefined.
class TQdbTileMemory {
public:
  TQdbTileMemory(TQdbTileArena& Arena, size_t Size) : FArena(&Arena), FBytes(Arena.Allocate(Size)), FSize(Size) {}
  ~TQdbTileMemory() { FArena->Free(FBytes, FSize); }
  TQdbTileMemory(const TQdbTileMemory&) = delete;
  TQdbTileMemory& operator=(const TQdbTileMemory&) = delete;

  uint8_t* Data() const { return FBytes; }
  size_t Size() const { return FSize; }
  void Resize(size_t Size);

private:
  TQdbTileArena* FArena;
  uint8_t* FBytes;
  size_t FSize;
};
