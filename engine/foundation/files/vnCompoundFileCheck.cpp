// The offline consistency check of a compound file: every tile chain must belong to exactly
// one owner (the master file, the root directory, the free list or a directory entry), no
// two chains may share a tile, and each file's length must fit its chain. The check reads
// the FAT and the directories as stored and never trusts a number it reads: every walk is
// bounded by the tile count.
#include <vector>

#include "engine/foundation/files/vnCompoundFile.h"
#include "engine/foundation/files/vnCompoundFileImpl.h"
#include "platform/rtl/AnsiCodePage.h"
#include "platform/rtl/Format.h"

using namespace vncf;

int32_t TvnCompoundFileImpl::CheckStructure(
    const std::function<void(const std::u16string&, const std::u16string&)>& onDefect) {
  int32_t defects = 0;
  auto report = [&](const std::u16string& path, const std::u16string& msg) {
    ++defects;
    onDefect(path, msg);
  };
  const TvnCompoundHeader header = Header();
  const int32_t count = static_cast<int32_t>(header.TileCount);

  std::vector<int32_t> fat(count);
  try {
    for (int32_t t = 0; t < count; ++t) fat[t] = FatEntry(t);
  } catch (const EvnCompoundFileError& e) {
    report(u"<FAT>", e.Message());
    return defects;
  }
  auto inRange = [count](int64_t t) { return t >= 0 && t < count; };

  // 1. Owners of the start tiles.
  struct Owner {
    std::u16string Name;
    int64_t Length;
  };
  std::vector<Owner> owners;
  std::vector<int32_t> ownerOf(count, -1);
  auto claim = [&](int32_t tile, const std::u16string& name, int64_t length) {
    if (tile == kEndOfChain) return false;
    if (!inRange(tile)) {
      report(name, Format(u"First page %d lies outside the file.", {tile}));
      return false;
    }
    if (ownerOf[tile] >= 0) {
      report(u"", u"Two directory entries use the same start page.");
      return false;
    }
    ownerOf[tile] = static_cast<int32_t>(owners.size());
    owners.push_back({name, length});
    return true;
  };
  claim(0, u"<FAT>", MasterLength(count));
  claim(kRootTile, u"/", header.RootSize);
  if (header.FreeListHead != kEndOfFreeList) claim(header.FreeListHead, u"<Free list>", 0);

  struct Dir {
    std::u16string Path;
    int32_t First;
    int64_t Length;
  };
  std::vector<Dir> pending{{u"", kRootTile, header.RootSize}};
  std::vector<uint8_t> tile(kTileSize);
  while (!pending.empty()) {
    const Dir dir = pending.back();
    pending.pop_back();
    std::vector<uint8_t> bytes;
    const int64_t tiles = TilesFor(dir.Length);
    for (int32_t t = dir.First, n = 0; inRange(t) && n < tiles && n < count; t = fat[t], ++n) {
      ReadTile(t, tile);
      bytes.insert(bytes.end(), tile.begin(), tile.end());
    }
    if (dir.Length % kEntrySize != 0)
      report(dir.Path.empty() ? u"/" : dir.Path,
             Format(u"Directory length %d is not a multiple of the entry size.", {static_cast<long long>(dir.Length)}));
    const int64_t usable = std::min<int64_t>(dir.Length, static_cast<int64_t>(bytes.size()));
    for (int64_t pos = 0; pos + kEntrySize <= usable; pos += kEntrySize) {
      const TvnDirEntry entry = TvnDirEntry::Read(std::span(bytes).subspan(pos, kEntrySize));
      if (entry.IsFree()) continue;
      const std::u16string path = dir.Path + u"/" + AnsiToWide(entry.Name);
      if (claim(entry.FirstTile, path, entry.Length) && entry.IsDirectory())
        pending.push_back({path, entry.FirstTile, entry.Length});
    }
  }

  // 2. Predecessors: a tile that no tile points to starts a chain.
  std::vector<bool> hasPredecessor(count, false);
  for (int32_t t = 0; t < count; ++t)
    if (inRange(fat[t])) hasPredecessor[fat[t]] = true;

  // 3. The chains, each walked once; a tile reached by two walks is shared.
  std::vector<int32_t> walkedBy(count, -1);
  std::vector<std::u16string> chainNames;
  int32_t unassigned = 0;
  auto walk = [&](int32_t start) {
    const int32_t chain = static_cast<int32_t>(chainNames.size());
    std::u16string name;
    if (ownerOf[start] >= 0) {
      name = owners[ownerOf[start]].Name;
    } else {
      name = Format(u"<UnassignedFile%d>", {++unassigned});
      report(name, Format(u"Tile chain starting at tile no %d has no corresponding directory entry.", {start}));
    }
    chainNames.push_back(name);
    int64_t tiles = 0;
    int32_t t = start;
    for (; inRange(t); t = fat[t]) {
      if (walkedBy[t] == chain) {
        report(name, Format(u"Tile chain starting at tile no %d runs in a circle.", {start}));
        break;
      }
      if (walkedBy[t] >= 0) {
        report(name, Format(u"File shares tile %d with file %s.", {t, chainNames[walkedBy[t]]}));
        break;
      }
      if (t != start && ownerOf[t] >= 0) report(owners[ownerOf[t]].Name, Format(u"File starts within file %s.", {name}));
      walkedBy[t] = chain;
      ++tiles;
    }
    if (!inRange(t) && t != kEndOfChain && t != kEndOfFreeList)
      report(name, Format(u"Tile chain starting at tile no %d leads outside the file.", {start}));
    if (ownerOf[start] >= 0 && start != header.FreeListHead) {
      const int64_t length = owners[ownerOf[start]].Length;
      const int64_t bytes = tiles * kTileSize;
      if (length > bytes || length <= bytes - kTileSize)
        report(name, Format(u"File size is different for directory (%d) and FAT (%d).",
                            {static_cast<long long>(length), static_cast<long long>(bytes)}));
    }
  };
  for (int32_t t = 0; t < count; ++t)
    if (!hasPredecessor[t]) walk(t);
  // Tiles left over lie in circles that no chain enters.
  for (int32_t t = 0; t < count; ++t)
    if (walkedBy[t] < 0) walk(t);
  return defects;
}
