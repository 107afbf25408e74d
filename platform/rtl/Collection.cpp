/*
 * Keeps an ordered list that owns its items and reports changes through the virtual Notify and
 * Update. Adding and deleting both call Notify for the single item, then Changed for the whole
 * list. Changed stays quiet while updateCount_ is above zero, so nested BeginUpdate and EndUpdate
 * pairs merge many changes into one Update when the outermost closes. An item reaches its
 * collection through a plain back pointer, set when it is added.
 */
#include "platform/rtl/Collection.h"

#include <algorithm>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Unicode.h"

namespace {
[[noreturn]] void IndexError(int index) {
  throw EListError(u"List index out of bounds (" + Utf8ToUtf16(std::to_string(index)) + u")");
}
}  // namespace

int TCollectionItem::Index() const {
  // An item outside a collection answers -1, which makes SetIndex do nothing for it.
  if (collection_ == nullptr) return -1;
  const auto& items = collection_->items_;
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i].get() == this) return static_cast<int>(i);
  return -1;
}

void TCollectionItem::SetIndex(int value) {
  const int cur = Index();
  if (cur >= 0 && cur != value) collection_->Move(cur, value);
}

void TCollectionItem::SetDisplayName(const std::u16string&) { Changed(false); }

void TCollectionItem::Changed(bool allItems) {
  if (collection_ != nullptr && collection_->updateCount_ == 0)
    collection_->Update(allItems ? nullptr : this);
}

// Destroying the collection sends neither cnDeleting nor Update, unlike Clear.
TCollection::~TCollection() {
  // Items are destroyed last first; each still sees its collection while it goes.
  while (!items_.empty()) items_.pop_back();
}

TCollectionItem* TCollection::Items(int index) const {
  if (index < 0 || index >= Count()) IndexError(index);
  return items_[static_cast<size_t>(index)].get();
}

std::unique_ptr<TCollectionItem> TCollection::CreateItem() { return std::make_unique<TCollectionItem>(); }

TCollectionItem* TCollection::Add() { return AddItem(CreateItem()); }

TCollectionItem* TCollection::Insert(int index) { return AddItem(CreateItem(), index); }

TCollectionItem* TCollection::AddItem(std::unique_ptr<TCollectionItem> item, int index) {
  TCollectionItem* raw = item.get();
  raw->collection_ = this;
  // The counter only grows, and Clear does not reset it, so an ID is not given out twice by one
  // collection.
  raw->id_ = nextId_++;
  // An index out of range appends instead of raising, unlike in Delete and Move.
  if (index < 0 || index > Count()) index = Count();
  items_.insert(items_.begin() + index, std::move(item));
  Notify(raw, TCollectionNotification::cnAdded);
  Changed();
  return raw;
}

void TCollection::Delete(int index) {
  if (index < 0 || index >= Count()) IndexError(index);
  TCollectionItem* item = items_[static_cast<size_t>(index)].get();
  // Sent while the item is still in the list, so the handler can read its Index.
  Notify(item, TCollectionNotification::cnDeleting);
  // Taken out before the erase, so the item's destructor runs when the list no longer holds it.
  std::unique_ptr<TCollectionItem> owned = std::move(items_[static_cast<size_t>(index)]);
  items_.erase(items_.begin() + index);
  owned.reset();
  Changed();
}

void TCollection::Remove(TCollectionItem* item) {
  const int index = item != nullptr && item->collection_ == this ? item->Index() : -1;
  if (index < 0) throw EListError(u"Item does not belong to this collection");
  Delete(index);
}

void TCollection::Clear() {
  if (items_.empty()) return;
  BeginUpdate();
  try {
    while (!items_.empty()) Delete(Count() - 1);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TCollection::Move(int curIndex, int newIndex) {
  if (curIndex < 0 || curIndex >= Count()) IndexError(curIndex);
  if (newIndex < 0 || newIndex >= Count()) IndexError(newIndex);
  if (curIndex == newIndex) return;
  auto item = std::move(items_[static_cast<size_t>(curIndex)]);
  items_.erase(items_.begin() + curIndex);
  // newIndex is the final position, counted after the removal: in a, b, c, Move(0, 2) first leaves
  // b, c and then gives b, c, a.
  items_.insert(items_.begin() + newIndex, std::move(item));
  Changed();
}

TCollectionItem* TCollection::FindItemID(int id) const {
  for (const auto& item : items_)
    if (item->id_ == id) return item.get();
  return nullptr;
}

void TCollection::BeginUpdate() { ++updateCount_; }

void TCollection::EndUpdate() {
  // A surplus EndUpdate leaves the count at zero but still fires Update.
  if (updateCount_ > 0) --updateCount_;
  Changed();
}

void TCollection::Changed() {
  if (updateCount_ == 0) Update(nullptr);
}

void TCollection::Assign(const TPersistent* source) {
  const auto* other = dynamic_cast<const TCollection*>(source);
  if (other == nullptr) {
    // A null source also lands here and raises EConvertError.
    TPersistent::Assign(source);
    return;
  }
  BeginUpdate();
  try {
    Clear();
    // The copies get new IDs from this collection, not those of the source.
    for (int i = 0; i < other->Count(); ++i) Add()->Assign(other->Items(i));
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}
