#pragma once
// TQdbRecordPin: a reader's own hold on the page-cache tile of a record it reads in place
// (TQdbDataFile::RecordInPlace) instead of copying it out. The pin keeps a page site of its
// own on the data file's storage, so the tile stays locked in the cache whatever the file's
// other readers and writers do with the file's page site, and it remembers where the record's
// bytes lie in that tile. Bytes answers them only while the site still holds that very tile,
// fresh (not dropped by an undo or invalidation) and at the same memory. A data file lets its
// pins go before it closes its storage, so a pin never holds a site of a closed storage.
//
// A record across pages that do not lie one after the other in one tile's memory is copied
// into the pin instead (through the pin's own site, so the file's site keeps its tile); the
// copy serves until the pin forgets it: the accessor that owns it does so when it learns of a
// change, and the file makes every pin forget on every write, undo and invalidation.
//
// The bytes are the file's own: a pin serves files without encryption only, and readers that
// hold the table's read level with nothing of theirs writing it (the base table refuses
// otherwise), so the bytes do not change while they are read. A pin is used by one thread.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/foundation/files/QdbPageMan.h"

class TQdbDataFile;

class TQdbRecordPin {
public:
  TQdbRecordPin() = default;
  // Releases the pin.
  ~TQdbRecordPin();
  TQdbRecordPin(const TQdbRecordPin&) = delete;
  TQdbRecordPin& operator=(const TQdbRecordPin&) = delete;

  // The bytes of record RecNo where the last in-place read of it found them, while its tile is
  // still held, fresh and at the same place; else empty (read it again).
  std::span<const uint8_t> Bytes(int32_t RecNo) const {
    if (RecNo != FRecNo || RecNo < 1 || !FSite) return {};
    if (FTile == nullptr) return FBytes;  // the copy
    TQdbStoragePage* tile = FSite->StorageTile();
    if (tile != FTile || tile == nullptr || tile->IsStale() || tile->Memory().data() != FTileMemory ||
        tile->MemorySize() != FTileSize)
      return {};
    return FBytes;
  }
  // Forgets the record; the tile stays held until the next record is read or the pin released.
  void Forget() { FRecNo = 0; }
  // Lets the tile go and leaves the data file.
  void Release();

private:
  friend class TQdbDataFile;

  TQdbDataFile* FFile = nullptr;  // the file whose pins list this pin
  std::unique_ptr<TQdbStoragePageSite> FSite;
  int32_t FRecNo = 0;  // the record whose bytes FBytes are (0: none)
  TQdbStoragePage* FTile = nullptr;
  const uint8_t* FTileMemory = nullptr;
  size_t FTileSize = 0;
  std::span<const uint8_t> FBytes;  // in FTile's memory, or FCopy (FTile null)
  std::vector<uint8_t> FCopy;        // a record across tiles, copied
};
