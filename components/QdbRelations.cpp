/*
 * Keeps the relation entries of one record through an edit: stored ids are loaded first, links are
 * then cleared or set by position, and Commit makes the wanted ids the stored ones.
 */
#include "components/QdbRelations.h"

void TRelations::AddStored(std::int32_t recordId, std::u16string indication) {
  items_.push_back({recordId, recordId, std::move(indication)});
}

void TRelations::RemoveAllLinks() {
  for (TRelation& item : items_) item.NewRecordId = 0;
}

void TRelations::SetLink(int index, std::int32_t recordId, std::u16string indication) {
  if (index < 0) return;
  // With two entries, index 3 grows the list to four; entry 2 keeps the defaults -1 and 0.
  if (static_cast<size_t>(index) >= items_.size()) items_.resize(static_cast<size_t>(index) + 1);
  TRelation& item = items_[static_cast<size_t>(index)];
  item.NewRecordId = recordId;
  item.Indication = std::move(indication);
}

std::u16string TRelations::Text() const {
  std::u16string text;
  for (const TRelation& item : items_) {
    if (item.NewRecordId <= 0 || item.Indication.empty()) continue;
    if (!text.empty()) text += u'/';
    text += item.Indication;
  }
  return text;
}

void TRelations::Commit() {
  for (TRelation& item : items_) item.OldRecordId = item.NewRecordId;
}
