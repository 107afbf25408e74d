#pragma once
// The component model the window layer builds on: TObject (the sender of every event),
// TNotifyEvent and TComponent (owner tree and names). The run-time library provides them;
// until it does, this header supplies the small part the window layer uses.
#if __has_include("platform/rtl/Component.h")
#include "platform/rtl/Component.h"
#else
#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class TObject {
public:
  TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
  virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* sender)>;

class TComponent : public TObject {
public:
  explicit TComponent(TComponent* owner) : owner_(owner) {
    if (owner_ != nullptr) owner_->components_.push_back(this);
  }
  ~TComponent() override {
    if (owner_ != nullptr)
      owner_->components_.erase(std::remove(owner_->components_.begin(), owner_->components_.end(), this),
                                owner_->components_.end());
  }
  TComponent* Owner() const { return owner_; }
  const std::u16string& Name() const { return name_; }
  void SetName(const std::u16string& value) { name_ = value; }
  int ComponentCount() const { return static_cast<int>(components_.size()); }
  TComponent* Components(int index) const { return components_.at(static_cast<size_t>(index)); }
  TComponent* FindComponent(std::u16string_view name) const {
    for (TComponent* c : components_)
      if (c->name_ == name) return c;
    return nullptr;
  }

private:
  TComponent* owner_;
  std::u16string name_;
  std::vector<TComponent*> components_;
};
#endif
