#pragma once
// TQdbTableIndexSlots: the index files and full-text indexes of one base table, owned in
// numbered slots.
//
// Index slots run from 0 to kCount - 1; an empty slot keeps the numbers of the others, and
// Last() is the highest slot in use (-1 when none). Full-text indexes are numbered from 1;
// an empty full-text slot keeps the numbers of the others too, and empty slots at the end
// are dropped. The slots own their objects: taking an object out of its slot, or closing all,
// frees it. Opening an index is its owner's business (TQdbRelation::OpenIndex): the slots
// only tell which objects are open.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/expressions/QdbCondition.h"
#include "engine/storage/indexes/QdbIndexFile.h"
#include "engine/storage/tables/QdbTableFullTextIndex.h"

class TQdbTableIndexSlots {
public:
  static constexpr int kCount = 52;

  // --- Index files ---

  // The index in a slot; nullptr for an empty slot or a number outside the slots.
  TQdbIndexFile* Get(TQdbIndexNo IndexNo) const {
    return IndexNo >= 0 && IndexNo < kCount ? FFiles[size_t(IndexNo)].get() : nullptr;
  }
  TQdbIndexNo Last() const { return FLast; }
  // Puts Index into the empty slot IndexNo (inside the slots).
  void Put(TQdbIndexNo IndexNo, std::unique_ptr<TQdbIndexFile> Index);
  // Frees the index of a slot (the file is not touched); a number outside the slots does
  // nothing.
  void Remove(TQdbIndexNo IndexNo);
  // Moves the index of slot From to slot To; the slots between shift by one towards From.
  // Numbers outside the slots, or equal ones, do nothing.
  void Move(TQdbIndexNo From, TQdbIndexNo To);
  // The number an index in slot IndexNo has after Move(From, To).
  static TQdbIndexNo MovedNumber(TQdbIndexNo IndexNo, TQdbIndexNo From, TQdbIndexNo To);
  // The slot of the index named Name (its file's extension ignored: TQdbIndexFile::IsSameName),
  // -1 when none.
  TQdbIndexNo Find(std::u16string_view Name) const;

  // --- Full-text indexes ---

  // Puts Index into the first empty full-text slot (or a new one at the end): its number.
  int16_t AddFullText(std::unique_ptr<IQdbTableFullTextIndex> Index);
  // Frees a full-text index; a number outside the list does nothing.
  void RemoveFullText(int16_t IndexNo);
  // Numbers from 1; nullptr for an empty slot or a number outside the list.
  IQdbTableFullTextIndex* FullText(int16_t IndexNo) const {
    return IndexNo >= 1 && IndexNo <= FullTextCount() ? FFullText[size_t(IndexNo - 1)].get() : nullptr;
  }
  int16_t FullTextCount() const { return int16_t(FFullText.size()); }
  // The number of the full-text index named Name (built-in comparison, any case), 0 when none.
  int16_t FindFullText(std::u16string_view Name) const;

  // --- All of them ---

  // Calls Call on every index file, then on every full-text index, open or not.
  template <class IndexCall, class FullTextCall>
  void ForEach(IndexCall OnIndex, FullTextCall OnFullText) const {
    for (const auto& index : FFiles)
      if (index) OnIndex(*index);
    for (const auto& index : FFullText)
      if (index) OnFullText(*index);
  }
  // Calls Call on every open index file and every open full-text index (both know Update,
  // UpdateDir, Flush and Undo).
  template <class Call>
  void ForEachOpen(Call OnOpen) const {
    for (const auto& index : FFiles)
      if (index && index->IsOpen) OnOpen(*index);
    for (const auto& index : FFullText)
      if (index && index->IsOpen()) OnOpen(*index);
  }
  // The names the data file lists: the user and temporary indexes in slot order, then the
  // full-text indexes with FullTextExtension appended.
  std::vector<std::u16string> StoredNames(std::u16string_view FullTextExtension) const;
  // Closes and frees every index file, then every full-text index (a full-text close that
  // raises leaves the full-text slots as they are).
  void CloseAll();

private:
  void FindLast();

  std::array<std::unique_ptr<TQdbIndexFile>, kCount> FFiles;
  TQdbIndexNo FLast = -1;
  // Element 0 is number 1.
  std::vector<std::unique_ptr<IQdbTableFullTextIndex>> FFullText;
};
