#pragma once
// TCollection and TCollectionItem: an owned, ordered list of items. Every item gets an
// ID when it joins its collection that stays the same while it lives (moving the item
// changes its Index, never its ID), so other lists can pair their items with it.
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/Classes.h"

class TCollection;

class TCollectionItem : public TPersistent {
public:
  TCollectionItem() = default;
  TCollection* Collection() const { return collection_; }
  int ID() const { return id_; }
  int Index() const;
  void SetIndex(int value);
  // The name shown in lists; the default is the class name.
  virtual std::u16string DisplayName() const { return ClassName(); }
  virtual void SetDisplayName(const std::u16string& value);
  std::u16string ClassName() const override { return u"TCollectionItem"; }

protected:
  // Tells the collection that this item (or, with allItems, every item) changed.
  void Changed(bool allItems);

private:
  friend class TCollection;
  TCollection* collection_ = nullptr;
  int id_ = -1;
};

enum class TCollectionNotification { cnAdded, cnExtracting, cnDeleting };

class TCollection : public TPersistent {
public:
  TCollection() = default;
  ~TCollection() override;

  int Count() const { return static_cast<int>(items_.size()); }
  TCollectionItem* Items(int index) const;
  // Creates an item of the collection's kind (CreateItem) and appends it.
  TCollectionItem* Add();
  TCollectionItem* Insert(int index);
  // Appends an item built by the caller and gives it its ID.
  TCollectionItem* AddItem(std::unique_ptr<TCollectionItem> item, int index = -1);
  void Delete(int index);
  // Destroys the item (which must belong to this collection).
  void Remove(TCollectionItem* item);
  void Clear();
  void Move(int curIndex, int newIndex);
  TCollectionItem* FindItemID(int id) const;
  int NextID() const { return nextId_; }

  void BeginUpdate();
  void EndUpdate();
  int UpdateCount() const { return updateCount_; }

  // Copies another collection of the same kind item by item (Assign of each item).
  void Assign(const TPersistent* source) override;
  std::u16string ClassName() const override { return u"TCollection"; }

protected:
  // The kind of item Add creates; the default is a plain TCollectionItem.
  virtual std::unique_ptr<TCollectionItem> CreateItem();
  // Called with the changed item, or nullptr when the whole collection changed; not
  // called while an update is open (EndUpdate calls it once with nullptr).
  virtual void Update(TCollectionItem* item) {}
  virtual void Notify(TCollectionItem* item, TCollectionNotification action) {}
  void Changed();

private:
  friend class TCollectionItem;
  std::vector<std::unique_ptr<TCollectionItem>> items_;
  int nextId_ = 0;
  int updateCount_ = 0;
};
