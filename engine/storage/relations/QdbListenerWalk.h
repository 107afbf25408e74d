#pragma once
// The walk over a relation's listeners that its notifications make.
#include <algorithm>
#include <array>
#include <cstddef>
#include <span>
#include <vector>

#include "engine/storage/relations/QdbRelation.h"

// Calls Call on every listener of Listeners still registered, in registration order, until
// Call answers true; answers whether one did. A listener may remove itself or others while
// it is told: the walk goes over the listeners as they were and skips those gone by the
// time their turn comes. Every record a write changes is told, so the few listeners a
// relation mostly has are held on the stack rather than copied to the heap.
template <class Call>
bool CallListenersUntil(const std::vector<IRelationListener*>& Listeners, Call call) {
  constexpr std::size_t kHeld = 8;
  std::array<IRelationListener*, kHeld> held;
  std::vector<IRelationListener*> many;
  std::span<IRelationListener* const> walked;
  if (Listeners.size() <= kHeld) {
    std::copy(Listeners.begin(), Listeners.end(), held.begin());
    walked = std::span(held).first(Listeners.size());
  } else {
    many = Listeners;
    walked = many;
  }
  for (IRelationListener* listener : walked)
    if (std::find(Listeners.begin(), Listeners.end(), listener) != Listeners.end() && call(*listener)) return true;
  return false;
}
