#pragma once
// Runs an action when a scope ends, however it ends: the engine's form of a finally block
// for steps that have no owner object of their own (restoring a shared state, giving a
// stack entry back). The action must not throw.
#include <utility>

template <class Action>
class TQdbScopeExit {
public:
  explicit TQdbScopeExit(Action OnExit) : FAction(std::move(OnExit)) {}
  ~TQdbScopeExit() { FAction(); }
  TQdbScopeExit(const TQdbScopeExit&) = delete;
  TQdbScopeExit& operator=(const TQdbScopeExit&) = delete;

private:
  Action FAction;
};
