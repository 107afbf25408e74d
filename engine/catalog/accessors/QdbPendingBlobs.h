#pragma once
// The memo, blob and wide-memo values an accessor holds for its work record until the record
// is posted (then the relation stores every field listed and keeps the other long fields), and
// the values loaded for a blob read. A field has at most one entry; an entry whose FieldNo is
// 0 or less is free for reuse.
//
// The bytes of an entry as a value of its column type: a Memo's 8-bit text; a Blob's bytes,
// whose first two are the blob type; a WideMemo's UTF-16 text, two bytes a character, low
// byte first.
#include <cstdint>
#include <span>

#include "engine/foundation/support/QdbCommon.h"

class TQdbPendingBlobs {
public:
  const TQdbBlobDataList& List() const { return FList; }
  int Count() const { return int(FList.size()); }
  TQdbBlobData& Entry(int Index) { return FList.at(size_t(Index)); }
  const TQdbBlobData& Entry(int Index) const { return FList.at(size_t(Index)); }

  // The entry of FieldNo; -1 when it has none.
  int Find(int32_t FieldNo) const;
  // The field's own entry as it is; otherwise the first free entry, or a new one at the end,
  // given to the field with empty data. The whole list is searched for the field's own entry
  // first, so that no field ever gets a second one.
  int Add(int32_t FieldNo);
  // Frees the entry (its FieldNo becomes 0, its data empty).
  void Free(int Index);
  // Frees every entry; the list keeps its length.
  void Clear() { ClearBlobDataList(FList); }
  void Assign(const TQdbPendingBlobs& Other) { FList = Other.FList; }

  // The value's length in bytes (a Blob's type bytes included; a WideMemo two a character);
  // -1 for a column type that is not Memo, Blob or WideMemo.
  static int64_t ByteSize(const TQdbBlobData& Entry, int16_t ColumnType);
  // Makes the value Size bytes long (a WideMemo Size div 2 characters), new bytes zero.
  static void Resize(TQdbBlobData& Entry, int16_t ColumnType, int32_t Size);
  // Copies Data.size() bytes of the value from byte Start: a Memo's from its first byte, a
  // Blob's from the first byte after its type bytes, a WideMemo's from character Start div 2.
  // False, and nothing copied, when they do not all lie inside the value.
  static bool CopyOut(const TQdbBlobData& Entry, int16_t ColumnType, int64_t Start,
                      std::span<uint8_t> Data);
  // Copies Data into the value at byte Start (Memo and Blob from the first stored byte, so a
  // Blob's type bytes are written too; WideMemo at character Start div 2). False, and
  // nothing copied, when the bytes do not all fit inside the value.
  static bool CopyIn(TQdbBlobData& Entry, int16_t ColumnType, int64_t Start,
                     std::span<const uint8_t> Data);

private:
  // The byte of the value's bytes a transfer of Count bytes from Start begins at; -1 when
  // they do not all lie inside the value.
  static int64_t TransferStart(const TQdbBlobData& Entry, int16_t ColumnType, int64_t Start,
                               size_t Count, bool Reading);

  TQdbBlobDataList FList;
};
