/*
 * Keeps index files in a fixed array and full-text indexes in a growing vector, and holds their
 * numbers steady as objects come and go. FLast caches the highest used array slot: adding raises
 * it, removing and moving recompute it, and the name search stops at it.
 */
#include "engine/storage/tables/QdbTableIndexSlots.h"

#include <algorithm>

#include "engine/foundation/text/vnCollation.h"

// IndexNo is not checked here, so the caller must keep it from 0 to kCount - 1.
void TQdbTableIndexSlots::Put(TQdbIndexNo IndexNo, std::unique_ptr<TQdbIndexFile> Index) {
  FFiles[size_t(IndexNo)] = std::move(Index);
  FLast = std::max(FLast, IndexNo);
}

void TQdbTableIndexSlots::Remove(TQdbIndexNo IndexNo) {
  if (IndexNo < 0 || IndexNo >= kCount) return;
  FFiles[size_t(IndexNo)].reset();
  FindLast();
}

void TQdbTableIndexSlots::Move(TQdbIndexNo From, TQdbIndexNo To) {
  if (From < 0 || From >= kCount || To < 0 || To >= kCount || From == To) return;
  const auto from = FFiles.begin() + From, to = FFiles.begin() + To;
  // With A B C D in slots 0 to 3, moving 3 to 0 gives D A B C, and moving 1 to 3 gives A C D B.
  if (To < From)
    std::rotate(to, from, from + 1);
  else
    std::rotate(from, from + 1, to + 1);
  FindLast();
}

// Mirrors the rotation in Move and must change with it: for 1 to 3, slot 1 becomes 3, 2 becomes 1
// and 3 becomes 2.
TQdbIndexNo TQdbTableIndexSlots::MovedNumber(TQdbIndexNo IndexNo, TQdbIndexNo From, TQdbIndexNo To) {
  if (From < 0 || From >= kCount || To < 0 || To >= kCount) return IndexNo;
  if (IndexNo == From) return To;
  if (To < From && IndexNo >= To && IndexNo < From) return TQdbIndexNo(IndexNo + 1);
  if (To > From && IndexNo > From && IndexNo <= To) return TQdbIndexNo(IndexNo - 1);
  return IndexNo;
}

TQdbIndexNo TQdbTableIndexSlots::Find(std::u16string_view Name) const {
  // The name's index extension taken off once for all slots.
  const std::u16string bare = StripIndexExtension(Name);
  for (TQdbIndexNo i = 0; i <= FLast; ++i)
    if (const TQdbIndexFile* index = Get(i); index && index->HasBareName(bare)) return i;
  return -1;
}

int16_t TQdbTableIndexSlots::AddFullText(std::unique_ptr<IQdbTableFullTextIndex> Index) {
  auto empty = std::find(FFullText.begin(), FFullText.end(), nullptr);
  // insert may reallocate the vector, so its returned iterator replaces the old one.
  if (empty == FFullText.end()) empty = FFullText.insert(empty, nullptr);
  *empty = std::move(Index);
  return int16_t(empty - FFullText.begin() + 1);
}

void TQdbTableIndexSlots::RemoveFullText(int16_t IndexNo) {
  if (IndexNo < 1 || IndexNo > FullTextCount()) return;
  // With number 2 already empty, removing 3 drops both, and the count falls to 1.
  FFullText[size_t(IndexNo - 1)].reset();
  while (!FFullText.empty() && !FFullText.back()) FFullText.pop_back();
}

int16_t TQdbTableIndexSlots::FindFullText(std::u16string_view Name) const {
  for (int16_t i = 1; i <= FullTextCount(); ++i)
    if (const IQdbTableFullTextIndex* index = FullText(i); index && CompareTextBuiltIn(index->Name(), Name) == 0)
      return i;
  return 0;
}

std::vector<std::u16string> TQdbTableIndexSlots::StoredNames(std::u16string_view FullTextExtension) const {
  std::vector<std::u16string> names;
  for (const auto& index : FFiles)
    if (index && (index->Kind() == tikUser || index->Kind() == tikTemporary)) names.push_back(index->Name());
  for (const auto& index : FFullText)
    if (index) names.push_back(index->Name() + std::u16string(FullTextExtension));
  return names;
}

void TQdbTableIndexSlots::CloseAll() {
  for (auto& index : FFiles) {
    if (index) index->Close();
    index.reset();
  }
  FLast = -1;
  // Nothing is freed until all have closed, so a raising close leaves the numbers intact.
  for (auto& index : FFullText)
    if (index) index->Close();
  FFullText.clear();
}

void TQdbTableIndexSlots::FindLast() {
  FLast = -1;
  // The FLast < 0 test ends the walk at the first used slot from the top.
  for (TQdbIndexNo i = kCount - 1; i >= 0 && FLast < 0; --i)
    if (FFiles[size_t(i)]) FLast = i;
}
