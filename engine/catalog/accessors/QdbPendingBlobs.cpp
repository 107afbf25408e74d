/*
 * Keeps blob and memo contents per field in a list of reusable slots and copies byte ranges in and
 * out of them. Add gives a field its slot, Resize sets the length, and CopyIn and CopyOut then
 * move bytes within that length. Both copies get their offset from TransferStart, which rejects a
 * range that does not fit before a byte is touched.
 */
#include "engine/catalog/accessors/QdbPendingBlobs.h"

#include <algorithm>

#include "engine/foundation/values/QdbColumnTypes.h"

int TQdbPendingBlobs::Find(int32_t FieldNo) const {
  for (size_t i = 0; i < FList.size(); ++i)
    if (FList[i].FieldNo == FieldNo) return int(i);
  return -1;
}

int TQdbPendingBlobs::Add(int32_t FieldNo) {
  // A field that already has a slot keeps it along with its data; only a newly taken slot starts
  // empty.
  if (const int own = Find(FieldNo); own >= 0) return own;
  auto isFree = [](const TQdbBlobData& entry) { return entry.FieldNo <= 0; };
  auto freeEntry = std::find_if(FList.begin(), FList.end(), isFree);
  // Growing the list can move its entries, so references to them may not survive an Add, while
  // indexes do.
  if (freeEntry == FList.end()) freeEntry = FList.insert(FList.end(), TQdbBlobData{});
  *freeEntry = TQdbBlobData{FieldNo, {}, {}};
  return int(freeEntry - FList.begin());
}

// The slot is reset, not erased, so the indexes of later entries stay valid.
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

// A negative size counts as 0. Wide memos hold whole characters, so 5 bytes become 2 characters
// and ByteSize then reports 4.
void TQdbPendingBlobs::Resize(TQdbBlobData& Entry, int16_t ColumnType, int32_t Size) {
  const size_t size = size_t(std::max<int32_t>(Size, 0));
  if (ColumnType == ctWideMemo)
    Entry.WideData.resize(size / 2, u'\0');
  else
    Entry.AnsiData.resize(size, '\0');
}

namespace {

// A UTF-16 character's low (0) or high (1) byte.
uint8_t WideByte(char16_t C, size_t Half) { return uint8_t(Half == 0 ? C & 0xFF : C >> 8); }
void SetWideByte(char16_t& C, size_t Half, uint8_t Byte) {
  C = Half == 0 ? char16_t((C & 0xFF00) | Byte) : char16_t((C & 0x00FF) | (Byte << 8));
}

}  // namespace

int64_t TQdbPendingBlobs::TransferStart(const TQdbBlobData& Entry, int16_t ColumnType, int64_t Start,
                                        size_t Count, bool Reading) {
  const int64_t size = ByteSize(Entry, ColumnType);
  // A wide memo is addressed by characters, a blob being read after its type bytes.
  const int64_t from = ColumnType == ctWideMemo ? (Start / 2) * 2
                       : ColumnType == ctBlob && Reading ? Start + 2
                                                        : Start;
  // Subtracting avoids overflow in from + Count. Reading a 10-byte blob at Start 0 gives from = 2,
  // so 8 bytes fit and 9 fail.
  if (size < 0 || Start < 0 || from > size || int64_t(Count) > size - from) return -1;
  return from;
}

bool TQdbPendingBlobs::CopyOut(const TQdbBlobData& Entry, int16_t ColumnType, int64_t Start,
                               std::span<uint8_t> Data) {
  const int64_t from = TransferStart(Entry, ColumnType, Start, Data.size(), true);
  if (from < 0) return false;
  for (size_t i = 0; i < Data.size(); ++i) {
    // In a wide memo, byte 5 is the high byte of character 2.
    const size_t byte = size_t(from) + i;
    Data[i] = ColumnType == ctWideMemo ? WideByte(Entry.WideData[byte / 2], byte % 2)
                                       : uint8_t(Entry.AnsiData[byte]);
  }
  return true;
}

bool TQdbPendingBlobs::CopyIn(TQdbBlobData& Entry, int16_t ColumnType, int64_t Start,
                              std::span<const uint8_t> Data) {
  // Writes to a blob are not shifted by 2, so Start 0 addresses the type bytes themselves. The
  // entry never grows here.
  const int64_t from = TransferStart(Entry, ColumnType, Start, Data.size(), false);
  if (from < 0) return false;
  for (size_t i = 0; i < Data.size(); ++i) {
    const size_t byte = size_t(from) + i;
    if (ColumnType == ctWideMemo)
      SetWideByte(Entry.WideData[byte / 2], byte % 2, Data[i]);
    else
      Entry.AnsiData[byte] = char(Data[i]);
  }
  return true;
}
