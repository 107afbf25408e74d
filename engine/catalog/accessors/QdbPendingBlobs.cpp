#include "engine/catalog/accessors/QdbPendingBlobs.h"

#include <algorithm>

#include "engine/foundation/values/QdbColumnTypes.h"

int TQdbPendingBlobs::Find(int32_t FieldNo) const {
  for (size_t i = 0; i < FList.size(); ++i)
    if (FList[i].FieldNo == FieldNo) return int(i);
  return -1;
}

int TQdbPendingBlobs::Add(int32_t FieldNo) {
  if (const int own = Find(FieldNo); own >= 0) return own;
  auto isFree = [](const TQdbBlobData& entry) { return entry.FieldNo <= 0; };
  auto freeEntry = std::find_if(FList.begin(), FList.end(), isFree);
  if (freeEntry == FList.end()) freeEntry = FList.insert(FList.end(), TQdbBlobData{});
  *freeEntry = TQdbBlobData{FieldNo, {}, {}};
  return int(freeEntry - FList.begin());
}

void TQdbPendingBlobs::Free(int Index) { Entry(Index) = TQdbBlobData{}; }

int64_t TQdbPendingBlobs::ByteSize(const TQdbBlobData& Entry, int16_t ColumnType) {
  switch (ColumnType) {
    case ctMemo:
    case ctBlob:
      return int64_t(Entry.AnsiData.size());
    case ctWideMemo:
      return 2 * int64_t(Entry.WideData.size());
    default:
      return -1;
  }
}

void TQdbPendingBlobs::Resize(TQdbBlobData& Entry, int16_t ColumnType, int32_t Size) {
  const size_t size = size_t(std::max<int32_t>(Size, 0));
  if (ColumnType == ctWideMemo)
    Entry.WideData.resize(size / 2, u'\0');
  else
    Entry.AnsiData.resize(size, '\0');
}

namespace {

// Where the bytes a transfer addresses begin in the value's bytes.
int64_t FirstByte(int16_t ColumnType, int64_t Start, bool Reading) {
  if (ColumnType == ctWideMemo) return (Start / 2) * 2;
  if (ColumnType == ctBlob && Reading) return Start + 2;
  return Start;
}

bool Inside(int64_t From, size_t Count, int64_t Size) {
  return From >= 0 && From <= Size && int64_t(Count) <= Size - From;
}

}  // namespace

bool TQdbPendingBlobs::CopyOut(const TQdbBlobData& Entry, int16_t ColumnType, int64_t Start,
                               std::span<uint8_t> Data) {
  const int64_t size = ByteSize(Entry, ColumnType);
  const int64_t from = FirstByte(ColumnType, Start, true);
  if (size < 0 || Start < 0 || !Inside(from, Data.size(), size)) return false;
  if (ColumnType == ctWideMemo) {
    for (size_t i = 0; i < Data.size(); ++i) {
      const size_t byte = size_t(from) + i;
      const char16_t c = Entry.WideData[byte / 2];
      Data[i] = uint8_t(byte % 2 == 0 ? c & 0xFF : c >> 8);
    }
  } else {
    std::copy_n(Entry.AnsiData.begin() + from, Data.size(), Data.begin());
  }
  return true;
}

bool TQdbPendingBlobs::CopyIn(TQdbBlobData& Entry, int16_t ColumnType, int64_t Start,
                              std::span<const uint8_t> Data) {
  const int64_t size = ByteSize(Entry, ColumnType);
  const int64_t from = FirstByte(ColumnType, Start, false);
  if (size < 0 || Start < 0 || !Inside(from, Data.size(), size)) return false;
  if (ColumnType == ctWideMemo) {
    for (size_t i = 0; i < Data.size(); ++i) {
      const size_t byte = size_t(from) + i;
      char16_t& c = Entry.WideData[byte / 2];
      c = byte % 2 == 0 ? char16_t((c & 0xFF00) | Data[i]) : char16_t((c & 0x00FF) | (Data[i] << 8));
    }
  } else {
    std::copy(Data.begin(), Data.end(), Entry.AnsiData.begin() + from);
  }
  return true;
}
