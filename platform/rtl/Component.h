#pragma once
// TComponent: the owner tree of the component model. An owner owns the components
// created with it and destroys them when it is destroyed; a component created without
// an owner belongs to whoever created it. Components that refer to each other ask for
// removal notification (FreeNotification) so that a reference never outlives its target.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/Classes.h"

enum class TOperation { opInsert, opRemove };

// Component state flags (a set: combine with |).
enum TComponentStateFlag : unsigned {
  csLoading = 1u << 0,     // being built from its stored definition; Loaded() ends it
  csReading = 1u << 1,     // its stored properties are being read
  csWriting = 1u << 2,
  csDestroying = 1u << 3,  // its destructor has started
  csDesigning = 1u << 4,   // used by a design tool rather than the running program
  csInline = 1u << 5,
};
using TComponentState = unsigned;

class TComponent : public TPersistent {
public:
  explicit TComponent(TComponent* owner);
  ~TComponent() override;

  TComponent* Owner() const { return owner_; }
  const std::u16string& Name() const { return name_; }
  // Renames the component: the name must be a valid identifier (or empty) and unique
  // among the components of the same owner (ignoring case); EComponentError otherwise.
  virtual void SetName(const std::u16string& value);

  int ComponentCount() const { return static_cast<int>(components_.size()); }
  TComponent* Components(int index) const;
  int ComponentIndex() const;
  // The owned component of that name (ignoring case), or nullptr.
  TComponent* FindComponent(std::u16string_view name) const;

  TComponentState ComponentState() const { return state_; }
  bool Has(TComponentStateFlag flag) const { return (state_ & flag) != 0; }
  // Design mode of this component and everything it owns.
  void SetDesigning(bool value);

  // Loading: BeginLoading puts this component and everything it owns into the loading
  // and reading states; EndLoading calls Loaded() on every owned component and then on
  // this one, which ends the loading state. A form builder sets the stored properties
  // in between, as reading a stored form did.
  void BeginLoading();
  void EndLoading();

  // Asks for a Notification(this, opRemove)-style call on `component` when this one is
  // destroyed; the relation is mutual, so either side may go first.
  void FreeNotification(TComponent* component);
  void RemoveFreeNotification(TComponent* component);

  // Marks the component as being destroyed (called by the destructor, and by owners
  // before they start destroying their components).
  void Destroying();

  std::intptr_t Tag = 0;

  std::u16string GetNamePath() const override { return name_; }
  std::u16string ClassName() const override { return u"TComponent"; }

  // Inserts a component created without owner into this one's list (takes ownership).
  void InsertComponent(TComponent* component);
  // Removes an owned component from the list; the caller takes ownership.
  void RemoveComponent(TComponent* component);

protected:
  virtual void Notification(TComponent* component, TOperation operation);
  virtual void Loaded();
  virtual void ValidateRename(TComponent* component, const std::u16string& curName,
                              const std::u16string& newName);
  void SetComponentState(TComponentState flags, bool on);

private:
  void Insert(TComponent* component);
  void Remove(TComponent* component);
  void RemoveNotification(TComponent* component);

  TComponent* owner_ = nullptr;
  std::u16string name_;
  TComponentState state_ = 0;
  std::vector<TComponent*> components_;      // owned
  std::vector<TComponent*> freeNotifies_;    // not owned
};

// True for a valid identifier: a letter or "_" followed by letters, digits and "_".
bool IsValidIdent(std::u16string_view name);
