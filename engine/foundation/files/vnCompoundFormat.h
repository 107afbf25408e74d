#pragma once
// The bytes of a compound file (a single-file database): one operating-system file divided
// into tiles of 8192 bytes, a file allocation table (FAT) chaining the tiles of each inner
// file, and a tree of directories of fixed-size entries naming the inner files. All numbers
// are little-endian.
//
// Tile 0 starts with the header:
//   0  u32  magic 0x39E47581
//   4  u32  version (1)
//   8  u32  tile size (8192; the reader always takes 8192)
//  12  u32  tile count
//  16  u32  length of the root directory in bytes
//  20  i32  free-list head: the first free tile, 0x80000000 when there is none
//  24  u32  change counter: raised by every process that takes the write lock
// Bytes 28 to 1023 are zero in a new file. Bytes 768 to 777 are the lock area: processes
// hold byte-range locks on them, so they are never read (only written with the whole of
// tile 0, under the write lock).
//
// The FAT starts at byte 1024: one i32 per tile (tile t at 1024 + 4 t). In a chain the entry
// is the next tile or -1 at the end; for a free tile it is the next free tile, the free list
// ending with 0x80000000. The header and the FAT together form the master file, an inner file
// starting at tile 0 of length 1024 + 4 x tile count, chained through the FAT like any other.
//
// Every inner file is a chain of tiles from its first tile (-1 when empty); byte p lies in the
// (p div 8192)-th tile of the chain. A directory is an inner file of 109-byte entries; the
// root directory starts at tile 1 and its length is the header's field at 16. Entry layout:
//   0  80 bytes  name in code page 1252, at most 79 characters, zero-terminated; an empty
//                name marks a free entry
//  80  u8   flags: bit 0 for a directory
//  81  i64  length in bytes
//  89  f64  creation time (days since 1899-12-30, local time)
//  97  f64  modification time
// 105  i32  first tile: -1 when empty, 0x80000000 in a deleted entry
//
// Names compare case-insensitively for the letters A to Z only; a pattern starting with "*"
// matches every named entry (there is no other wildcard). A name that the entry cannot hold
// exactly (more than 79 characters, a character outside code page 1252, a zero character) is
// never stored nor looked up: mapping it would make distinct names collide.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vncf {

inline constexpr uint32_t kMagic = 0x39E47581u;
inline constexpr uint32_t kVersion = 1;
inline constexpr int32_t kTileSize = 8192;
inline constexpr int32_t kHeaderSize = 28;
inline constexpr int32_t kFatOffset = 1024;
inline constexpr int32_t kChangeCounterOffset = 24;
inline constexpr int64_t kLockAreaStart = 768;
inline constexpr int64_t kLockAreaLength = 10;
inline constexpr int32_t kEntrySize = 109;
inline constexpr int32_t kNameSize = 80;
inline constexpr int32_t kMaxNameLength = 79;
inline constexpr int32_t kEndOfChain = -1;
inline constexpr int32_t kEndOfFreeList = INT32_MIN;  // 0x80000000
inline constexpr int32_t kRootTile = 1;
inline constexpr uint8_t kDirectoryFlag = 1;
// Tile numbers are i32 in the FAT and tile positions must stay below the 32-bit lock offsets
// of nothing else; the count is capped so that every tile number stays positive.
inline constexpr int64_t kMaxTileCount = INT32_MAX;

// The master file's length for a tile count.
constexpr int64_t MasterLength(int64_t tileCount) { return kFatOffset + 4 * tileCount; }
// Tiles needed for `bytes` bytes.
constexpr int64_t TilesFor(int64_t bytes) { return (bytes + kTileSize - 1) / kTileSize; }

struct TvnCompoundHeader {
  uint32_t Magic = kMagic;
  uint32_t Version = kVersion;
  uint32_t TileSize = kTileSize;
  uint32_t TileCount = 2;
  uint32_t RootSize = kEntrySize;
  int32_t FreeListHead = kEndOfFreeList;
  uint32_t ChangeCounter = 0;

  // Reads / writes the 28 header bytes at the start of `bytes`.
  static TvnCompoundHeader Read(std::span<const uint8_t> bytes);
  void Write(std::span<uint8_t> bytes) const;
};

struct TvnDirEntry {
  std::string Name;  // code page 1252, at most 79 bytes; empty for a free entry
  uint8_t Flags = 0;
  int64_t Length = 0;
  double Created = 0;
  double Modified = 0;
  int32_t FirstTile = kEndOfChain;

  bool IsFree() const { return Name.empty(); }
  bool IsDirectory() const { return (Flags & kDirectoryFlag) != 0; }

  // Reads / writes one 109-byte entry at the start of `bytes`. The name ends at its first
  // zero byte or after 79 bytes, whichever comes first.
  static TvnDirEntry Read(std::span<const uint8_t> bytes);
  void Write(std::span<uint8_t> bytes) const;
};

// The stored form of a name in code page 1252; empty (which no call stores or finds) when
// the name has more than 79 characters, a character 1252 lacks, or a zero character.
std::string EntryName(std::u16string_view name);

// True when the stored name matches the pattern: an empty pattern matches a free entry, a
// pattern starting with "*" every named entry, any other pattern the name equal to it when
// the letters A to Z are compared without regard to case.
bool EntryMatches(std::string_view storedName, std::string_view pattern);

}  // namespace vncf
