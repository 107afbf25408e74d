#include "engine/storage/datafiles/QdbRecordPin.h"

#include <algorithm>

#include "engine/storage/datafiles/QdbDataFile.h"

TQdbRecordPin::~TQdbRecordPin() { Release(); }

TQdbRecordPin::TWindow& TQdbRecordPin::NextWindow(int32_t RecNo, TQdbClientStorage& Storage) {
  // The window taken may be the first, which then holds another page.
  ForgetRun();
  if (RecNo != FRecNo) {
    // A new record: the windows an earlier record used beyond the first let their tiles go,
    // so that a pin holds the tiles of one record only.
    LetLaterWindowsGo();
    FUsed = 0;
    FRecNo = RecNo;
  }
  // A window of this record whose bytes went stale or that a failed read left empty holds
  // nothing a reader may still use: it takes the part.
  for (size_t w = 0; w < FUsed; ++w) {
    TWindow& window = *FWindows[w];
    if (window.Bytes.empty() || !window.Holds()) {
      window.Tile = nullptr;
      window.Bytes = {};
      return window;
    }
  }
  if (FUsed == FWindows.size()) {
    FWindows.push_back(std::make_unique<TWindow>());
    FWindows.back()->Site = Storage.CreatePageSite();
  }
  TWindow& window = *FWindows[FUsed++];
  window.Tile = nullptr;
  window.Bytes = {};
  return window;
}

std::span<const uint8_t> TQdbRecordPin::FromHeldPage(int32_t RecNo, int64_t RecordPosition, size_t RecordSize) {
  if (RecNo == FRecNo || FUsed == 0) return {};
  TWindow& window = *FWindows[0];
  if (window.Tile == nullptr || window.Site->PageNo() < 0 || !window.Holds()) return {};
  const int64_t pageSize = window.Site->PageSize();
  const int64_t pageStart = int64_t(window.Site->PageNo()) * pageSize;
  if (RecordPosition < pageStart || RecordPosition - pageStart + int64_t(RecordSize) > pageSize) return {};
  const std::span<const uint8_t> page = window.Site->Memory();
  const size_t at = size_t(RecordPosition - pageStart);
  if (at + RecordSize > page.size()) return {};
  // As NextWindow starts a new record: the windows beyond the first let their tiles go.
  LetLaterWindowsGo();
  FUsed = 1;
  FRecNo = RecNo;
  window.From = 0;
  window.Bytes = page.subspan(at, RecordSize);
  return window.Bytes;
}

void TQdbRecordPin::HoldRun(int32_t RecNo, size_t RecordSize, int32_t LastRecNo) {
  ForgetRun();
  if (RecNo != FRecNo || RecNo < 1 || RecNo > LastRecNo || FUsed != 1 || RecordSize == 0) return;
  TWindow& window = *FWindows[0];
  if (window.Tile == nullptr || window.From != 0 || window.Bytes.size() != RecordSize || window.Site->PageNo() < 0 ||
      !window.Holds())
    return;
  // The whole tile the site holds, not only its page: a tile's memory holds the file's bytes
  // from its first byte on, so the records around this one lie in it as in the file, and a
  // scan steps through every record of the tile without asking the file. A tile a look-up
  // loaded for one page holds no others yet: no run then.
  if (!window.Tile->IsWhole()) return;
  const std::span<const uint8_t> tile(window.TileMemory, window.TileSize);
  const uint8_t* const record = window.Bytes.data();
  if (record < tile.data() || RecordSize > tile.size() || size_t(record - tile.data()) > tile.size() - RecordSize)
    return;
  const size_t before = size_t(record - tile.data()) / RecordSize;
  const size_t after = (tile.size() - size_t(record - tile.data()) - RecordSize) / RecordSize;
  FRunFirst = RecNo - int32_t(std::min(before, size_t(RecNo - 1)));
  FRunLast = RecNo + int32_t(std::min(after, size_t(LastRecNo - RecNo)));
  FRunStart = record - size_t(RecNo - FRunFirst) * RecordSize;
  FRunRecordSize = RecordSize;
}

void TQdbRecordPin::LetLaterWindowsGo() {
  for (size_t w = 1; w < FUsed; ++w) FWindows[w]->Site->UnloadPage();
}

void TQdbRecordPin::Release() {
  FRecNo = 0;
  ForgetRun();
  FUsed = 0;
  // The sites go first: they let their tiles go through the storage the file still holds open.
  FWindows.clear();
  if (FFile != nullptr) std::erase(FFile->FPins, this);
  FFile = nullptr;
}
