/*
 * Converts the header and directory entries of a compound file between their stored bytes and
 * in-memory structs, and settles how entry names are stored and compared. Read and Write of a
 * struct use the same byte offsets, so a change to one has to be made in the other. EntryName
 * produces the code page form of a name, and EntryMatches compares names in that form.
 */
#include "engine/foundation/files/vnCompoundFormat.h"

#include <algorithm>

#include "engine/foundation/support/vnMemory.h"
#include "platform/rtl/AnsiCodePage.h"

namespace vncf {

TvnCompoundHeader TvnCompoundHeader::Read(std::span<const uint8_t> bytes) {
  TvnCompoundHeader h;
  h.Magic = TvnMemory::ReadUInt32(bytes, 0);
  h.Version = TvnMemory::ReadUInt32(bytes, 4);
  h.TileSize = TvnMemory::ReadUInt32(bytes, 8);
  h.TileCount = TvnMemory::ReadUInt32(bytes, 12);
  h.RootSize = TvnMemory::ReadUInt32(bytes, 16);
  h.FreeListHead = TvnMemory::ReadInt32(bytes, 20);
  h.ChangeCounter = TvnMemory::ReadUInt32(bytes, kChangeCounterOffset);
  return h;
}

// Touches only the 28 header bytes, so whatever else `bytes` holds, such as the FAT further on in
// tile 0, stays as it was.
void TvnCompoundHeader::Write(std::span<uint8_t> bytes) const {
  TvnMemory::WriteUInt32(bytes, 0, Magic);
  TvnMemory::WriteUInt32(bytes, 4, Version);
  TvnMemory::WriteUInt32(bytes, 8, TileSize);
  TvnMemory::WriteUInt32(bytes, 12, TileCount);
  TvnMemory::WriteUInt32(bytes, 16, RootSize);
  TvnMemory::WriteInt32(bytes, 20, FreeListHead);
  TvnMemory::WriteUInt32(bytes, kChangeCounterOffset, ChangeCounter);
}

TvnDirEntry TvnDirEntry::Read(std::span<const uint8_t> bytes) {
  TvnMemory::CheckRange(bytes.size(), 0, kEntrySize);
  TvnDirEntry e;
  // Looking at 79 of the 80 bytes bounds the name even when no zero byte is present: find then
  // returns the end.
  const auto name = bytes.first(kMaxNameLength);
  const auto end = std::find(name.begin(), name.end(), uint8_t{0});
  e.Name.assign(name.begin(), end);
  e.Flags = TvnMemory::ReadUInt8(bytes, 80);
  e.Length = TvnMemory::ReadInt64(bytes, 81);
  e.Created = TvnMemory::ReadDouble(bytes, 89);
  e.Modified = TvnMemory::ReadDouble(bytes, 97);
  e.FirstTile = TvnMemory::ReadInt32(bytes, 105);
  return e;
}

void TvnDirEntry::Write(std::span<uint8_t> bytes) const {
  TvnMemory::CheckRange(bytes.size(), 0, kEntrySize);
  // Clearing the whole field first removes the tail of a longer earlier name and leaves byte 79
  // zero behind a name of 79 bytes.
  std::fill_n(bytes.begin(), kNameSize, uint8_t{0});
  std::copy_n(Name.begin(), std::min<size_t>(Name.size(), kMaxNameLength), bytes.begin());
  TvnMemory::WriteUInt8(bytes, 80, Flags);
  TvnMemory::WriteInt64(bytes, 81, Length);
  TvnMemory::WriteDouble(bytes, 89, Created);
  TvnMemory::WriteDouble(bytes, 97, Modified);
  TvnMemory::WriteInt32(bytes, 105, FirstTile);
}

std::string EntryName(std::u16string_view name) {
  if (name.size() > static_cast<size_t>(kMaxNameLength)) return {};
  std::string stored;
  for (const char16_t ch : name) {
    const uint8_t byte = WideToAnsiChar(ch);
    // Converting back exposes a byte that stands for a merely similar character; one such
    // character rejects the whole name.
    if (byte == 0 || AnsiToWideChar(byte) != ch) return {};
    stored.push_back(static_cast<char>(byte));
  }
  return stored;
}

namespace {
char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
}  // namespace

bool EntryMatches(std::string_view storedName, std::string_view pattern) {
  if (pattern.empty()) return storedName.empty();
  // Tested before the "*" case, so that a wildcard passes over free entries.
  if (storedName.empty()) return false;
  if (pattern.front() == '*') return true;
  return std::equal(storedName.begin(), storedName.end(), pattern.begin(), pattern.end(),
                    [](char a, char b) { return UpperAscii(a) == UpperAscii(b); });
}

}  // namespace vncf
