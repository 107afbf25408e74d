#pragma once
// The relation entries of one record's relation column as a data set caches them: the
// target ids stored in the relation table, the ids wanted after an edit and the display text
// of each target.
#include <cstdint>
#include <string>
#include <vector>

struct TRelation {
  // The target id stored in the relation table; -1 for an entry added in this edit.
  std::int32_t OldRecordId = -1;
  // The target id wanted; 0 for an entry removed in this edit.
  std::int32_t NewRecordId = 0;
  std::u16string Indication;
};

class TRelations {
public:
  int Count() const { return static_cast<int>(items_.size()); }
  TRelation& Items(int index) { return items_.at(static_cast<size_t>(index)); }
  const TRelation& Items(int index) const { return items_.at(static_cast<size_t>(index)); }
  // An entry read from the relation table.
  void AddStored(std::int32_t recordId, std::u16string indication);
  void Clear() { items_.clear(); }
  // Every entry is to be removed.
  void RemoveAllLinks();
  // Entry index (counted from 0) is to name recordId; missing entries are added as new.
  void SetLink(int index, std::int32_t recordId, std::u16string indication);
  // The texts of the entries that name a target, joined with "/".
  std::u16string Text() const;
  // The stored ids become the wanted ones (after the relation table was written).
  void Commit();

private:
  std::vector<TRelation> items_;
};
