/*
 * Keeps a tree of components in which an owner deletes what it owns, and tells interested
 * components before one disappears. Insert and Remove alone change the owned list and owner_
 * together; InsertComponent and RemoveComponent add the name check and the notifications around
 * them. Removal news reaches a component in two ways: down the owner tree through Notification,
 * and across trees through the mutual freeNotifies_ lists. State flags such as loading and
 * designing are passed down the same tree.
 */
#include "platform/rtl/Component.h"

#include <algorithm>

#include "platform/rtl/Exceptions.h"

namespace {
// Handles ASCII only, which is enough because IsValidIdent admits no other letters in a name.
char16_t Upper(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c; }

bool SameIdent(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) { return Upper(x) == Upper(y); });
}

bool IsLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_'; }
}  // namespace

bool IsValidIdent(std::u16string_view name) {
  // The empty test must come first: name[0] and begin() + 1 below need at least one character.
  if (name.empty() || !IsLetter(name[0])) return false;
  return std::all_of(name.begin() + 1, name.end(),
                     [](char16_t c) { return IsLetter(c) || (c >= u'0' && c <= u'9'); });
}

TComponent::TComponent(TComponent* owner) {
  // The name is still empty here, so the clash check passes at once. The derived part is not built
  // yet, so an opInsert handler may not rely on it.
  if (owner != nullptr) owner->InsertComponent(this);
}

TComponent::~TComponent() {
  Destroying();
  // Tell every component that asked about this one that it is going away.
  while (!freeNotifies_.empty()) {
    // The entry is popped before the call, so the loop ends whatever the handler does. The derived
    // part of this object is already gone: handlers may compare the pointer but not use derived
    // members.
    TComponent* other = freeNotifies_.back();
    freeNotifies_.pop_back();
    other->RemoveNotification(this);
    other->Notification(this, TOperation::opRemove);
  }
  // Destroy owned components, last created first.
  for (TComponent* c : components_) c->Destroying();
  while (!components_.empty()) {
    TComponent* c = components_.back();
    // Unlinking first clears the child's owner_, so its destructor does not call back into this
    // list. The remaining siblings then hear of the removal while the child is still whole.
    Remove(c);
    Notification(c, TOperation::opRemove);
    delete c;
  }
  if (owner_ != nullptr) owner_->RemoveComponent(this);
}

TComponent* TComponent::Components(int index) const {
  if (index < 0 || index >= ComponentCount()) throw EListError(u"List index out of bounds");
  return components_[static_cast<size_t>(index)];
}

int TComponent::ComponentIndex() const {
  if (owner_ == nullptr) return -1;
  const auto& list = owner_->components_;
  return static_cast<int>(std::find(list.begin(), list.end(), this) - list.begin());
}

TComponent* TComponent::FindComponent(std::u16string_view name) const {
  // Unnamed components hold an empty name, so without this test an empty search would find the
  // first of them.
  if (name.empty()) return nullptr;
  for (TComponent* c : components_)
    if (SameIdent(c->name_, name)) return c;
  return nullptr;
}

void TComponent::SetDesigning(bool value) {
  SetComponentState(csDesigning, value);
  for (TComponent* c : components_) c->SetDesigning(value);
}

void TComponent::BeginLoading() {
  SetComponentState(csLoading | csReading, true);
  for (TComponent* c : components_) c->BeginLoading();
}

void TComponent::EndLoading() {
  // Siblings leave the reading state together, before the first Loaded runs, so a Loaded handler
  // never sees a sibling from this list still marked as reading.
  for (TComponent* c : components_) c->SetComponentState(csReading, false);
  SetComponentState(csReading, false);
  // Loaded may create or free components: walk a snapshot.
  const std::vector<TComponent*> snapshot = components_;
  for (TComponent* c : snapshot)
    if (c->Has(csLoading)) c->EndLoading();
  Loaded();
}

// An override must call this one, or csLoading stays set.
void TComponent::Loaded() { SetComponentState(csLoading, false); }

void TComponent::FreeNotification(TComponent* component) {
  if (component == nullptr || component == this) return;
  if (std::find(freeNotifies_.begin(), freeNotifies_.end(), component) == freeNotifies_.end())
    freeNotifies_.push_back(component);
  if (std::find(component->freeNotifies_.begin(), component->freeNotifies_.end(), this) ==
      component->freeNotifies_.end())
    component->freeNotifies_.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* component) {
  if (component == nullptr) return;
  RemoveNotification(component);
  component->RemoveNotification(this);
}

void TComponent::RemoveNotification(TComponent* component) {
  freeNotifies_.erase(std::remove(freeNotifies_.begin(), freeNotifies_.end(), component), freeNotifies_.end());
}

void TComponent::Destroying() { state_ |= csDestroying; }

void TComponent::InsertComponent(TComponent* component) {
  // The check may throw, so it comes before the list changes; on a name clash both components stay
  // as they were.
  ValidateRename(component, u"", component->name_);
  Insert(component);
  Notification(component, TOperation::opInsert);
}

void TComponent::RemoveComponent(TComponent* component) {
  // Told while the component is still in the list; Notification skips the component itself, so
  // only this one and the other branches hear of it.
  Notification(component, TOperation::opRemove);
  Remove(component);
}

void TComponent::Insert(TComponent* component) {
  components_.push_back(component);
  component->owner_ = this;
}

void TComponent::Remove(TComponent* component) {
  components_.erase(std::remove(components_.begin(), components_.end(), component), components_.end());
  component->owner_ = nullptr;
}

void TComponent::Notification(TComponent* component, TOperation operation) {
  // Notifications travel down the owner tree, so that references between siblings are
  // cleared before the removed component goes.
  if (operation == TOperation::opRemove && component != nullptr) RemoveFreeNotification(component);
  const std::vector<TComponent*> snapshot = components_;
  for (TComponent* c : snapshot)
    if (c != component) c->Notification(component, operation);
}

void TComponent::SetName(const std::u16string& value) {
  // An exact comparison, so a change of case alone goes on to the checks and is stored.
  if (value == name_) return;
  if (!value.empty() && !IsValidIdent(value))
    throw EComponentError(u"'" + value + u"' is not a valid component name");
  if (owner_ != nullptr)
    owner_->ValidateRename(this, name_, value);
  else
    ValidateRename(nullptr, name_, value);
  name_ = value;
}

void TComponent::ValidateRename(TComponent* component, const std::u16string& curName,
                                const std::u16string& newName) {
  // Renaming "Table1" to "TABLE1" stops here as the same identifier. InsertComponent passes an
  // empty current name, so that a named newcomer is compared with the list.
  if (component == nullptr || newName.empty() || SameIdent(curName, newName)) return;
  TComponent* existing = FindComponent(newName);
  if (existing != nullptr && existing != component)
    throw EComponentError(u"A component named " + newName + u" already exists");
}

void TComponent::SetComponentState(TComponentState flags, bool on) {
  if (on)
    state_ |= flags;
  else
    state_ &= ~flags;
}
