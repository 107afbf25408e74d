#pragma once
// TQdbRecordPin: a reader's own hold on the page-cache tiles of a record it reads in place
// (TQdbDataFile::RecordInPlace) instead of copying it out. The pin keeps page sites of its
// own on the data file's storage, so the tiles stay locked in the cache whatever the file's
// other readers and writers do with the file's page site, and it remembers where the record's
// bytes lie in those tiles. It answers them only while each site still holds that very tile,
// fresh (not dropped by an undo or invalidation) and at the same memory. A data file lets its
// pins go before it closes its storage, so a pin never holds a site of a closed storage.
//
// A reader that needs only some fields reads a part of the record: the pin then holds the
// record's bytes that lie in the tile of that part, so a record across two tiles costs only
// the tile its fields are in. Each part read of one record takes a window of its own (a site
// and the bytes it holds), so bytes handed out for one part stay where they are while another
// part of the same record is read; reading another record starts over with the first window,
// and the windows beyond the ones it needs let their tiles go.
//
// A part (or a whole record) across pages that do not lie one after the other in one tile's
// memory is copied into its window instead (through the window's own site, so the file's site
// keeps its tile); the copy serves until the pin forgets it: the accessor that owns it does so
// when it learns of a change, and the file makes every pin forget on every write, undo and
// invalidation.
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

  // The Size bytes from Offset of record RecNo where a read in place of the record found
  // them, while their tile is still held, fresh and at the same place; else empty (read them
  // again).
  std::span<const uint8_t> Part(int32_t RecNo, size_t Offset, size_t Size) const {
    if (RecNo != FRecNo || RecNo < 1) return {};
    for (size_t w = 0; w < FUsed; ++w) {
      const TWindow& window = *FWindows[w];
      if (Offset >= window.From && Offset - window.From <= window.Bytes.size() &&
          Size <= window.Bytes.size() - (Offset - window.From) && window.Holds())
        return window.Bytes.subspan(Offset - window.From, Size);
    }
    return {};
  }
  // The Size bytes from Offset of record RecNo where it lies whole in the run of records that
  // the tile held for the record read last holds (see HoldRun), while that tile is still held,
  // fresh and at the same place: the next record of a scan, without asking the file. The
  // record becomes the one held, as a read in place makes it. Empty otherwise (read it). The
  // caller holds the table's read level with nothing of its own writing it, as a read in place
  // through the table requires: the pin does not ask the table.
  std::span<const uint8_t> FromHeldRun(int32_t RecNo, size_t Offset, size_t Size) {
    if (RecNo < FRunFirst || RecNo > FRunLast || Offset > FRunRecordSize || Size > FRunRecordSize - Offset ||
        Size == 0)
      return {};
    TWindow& window = *FWindows[0];
    if (!window.Holds()) return {};
    if (FUsed > 1) LetLaterWindowsGo();
    FUsed = 1;
    FRecNo = RecNo;
    window.From = 0;
    window.Bytes = {FRunStart + size_t(RecNo - FRunFirst) * FRunRecordSize, FRunRecordSize};
    return window.Bytes.subspan(Offset, Size);
  }
  // The records from RecNo to the run's last one as the run holds them, one after the other
  // (RunRecordSize bytes each), while the run's tile is still held, fresh and at the same
  // place; empty otherwise. Nothing changes: the record held stays the one held. (The caller
  // holds the read level as for FromHeldRun.)
  std::span<const uint8_t> RunFrom(int32_t RecNo) const {
    if (RecNo < FRunFirst || RecNo > FRunLast || !FWindows[0]->Holds()) return {};
    return {FRunStart + size_t(RecNo - FRunFirst) * FRunRecordSize, size_t(FRunLast - RecNo + 1) * FRunRecordSize};
  }
  size_t RunRecordSize() const { return FRunRecordSize; }
  // For a file whose records lie one after the other (record RecNo - 1 RecordSize bytes
  // before record RecNo, down to record 1), after its read in place of record RecNo that the
  // first window alone holds whole in its tile: the records up to LastRecNo that lie whole in
  // that tile (all its pages) make the run FromHeldRun serves. No run where the window does
  // not hold the record so.
  void HoldRun(int32_t RecNo, size_t RecordSize, int32_t LastRecNo);
  // Whether record RecNo lies in the run HoldRun made: a record of the file as long as the
  // run is held, whether or not the run's tile still is (a write, undo, invalidation or
  // change of the record count drops the run).
  bool RunHolds(int32_t RecNo) const { return RecNo >= FRunFirst && RecNo <= FRunLast; }
  // Whether a read in place of record RecNo took some of its bytes since the pin last forgot.
  bool HoldsPartsOf(int32_t RecNo) const { return RecNo >= 1 && RecNo == FRecNo && FUsed > 0; }
  // The whole record (of RecordSize bytes), as Part gives it.
  std::span<const uint8_t> Bytes(int32_t RecNo, size_t RecordSize) const { return Part(RecNo, 0, RecordSize); }
  // Forgets the record; the tiles stay held until the next record is read or the pin released.
  void Forget() {
    FRecNo = 0;
    ForgetRun();
  }
  // Lets the tiles go and leaves the data file.
  void Release();

private:
  friend class TQdbDataFile;

  // One part of the record: a site and the bytes it holds.
  struct TWindow {
    std::unique_ptr<TQdbStoragePageSite> Site;
    TQdbStoragePage* Tile = nullptr;  // null: the bytes are the copy
    const uint8_t* TileMemory = nullptr;
    size_t TileSize = 0;
    size_t From = 0;                  // the record offset of the first byte
    std::span<const uint8_t> Bytes;   // in Tile's memory, or Copy
    std::vector<uint8_t> Copy;
    bool Holds() const {
      if (Tile == nullptr) return true;
      TQdbStoragePage* tile = Site->StorageTile();
      return tile == Tile && !tile->IsStale() && tile->Memory().data() == TileMemory && tile->MemorySize() == TileSize;
    }
  };

  // A window for another part of record RecNo (the first one when the record is not the one
  // held), with a site on Storage.
  TWindow& NextWindow(int32_t RecNo, TQdbClientStorage& Storage);
  // Record RecNo, a record other than the one held, whole from the page the first window's
  // site holds, where the record lies within that page and the window's tile is still held,
  // fresh and at the same place (the next record of a scan, mostly): the first window takes
  // it without loading a page. Empty otherwise.
  std::span<const uint8_t> FromHeldPage(int32_t RecNo, int64_t RecordPosition, size_t RecordSize);
  void ForgetRun() {
    FRunFirst = 1;
    FRunLast = 0;
  }
  // The windows beyond the first let their tiles go (a new record needs only the first).
  void LetLaterWindowsGo();

  TQdbDataFile* FFile = nullptr;  // the file whose pins list this pin
  int32_t FRecNo = 0;             // the record whose parts the windows hold (0: none)
  size_t FUsed = 0;               // the windows that hold parts of it
  // Records FRunFirst to FRunLast (none when FRunFirst > FRunLast) lie one after the other
  // from FRunStart in the tile the first window holds.
  int32_t FRunFirst = 1;
  int32_t FRunLast = 0;
  const uint8_t* FRunStart = nullptr;
  size_t FRunRecordSize = 0;
  // Owned one by one: a window's bytes and copy stay where they are when the list grows.
  std::vector<std::unique_ptr<TWindow>> FWindows;
};
