#include "engine/storage/datafiles/QdbRecordPin.h"

#include <algorithm>

#include "engine/storage/datafiles/QdbDataFile.h"

TQdbRecordPin::~TQdbRecordPin() { Release(); }

void TQdbRecordPin::Release() {
  FRecNo = 0;
  FTile = nullptr;
  FBytes = {};
  // The site goes first: it lets its tile go through the storage its file still holds open.
  FSite.reset();
  if (FFile != nullptr) std::erase(FFile->FPins, this);
  FFile = nullptr;
}
