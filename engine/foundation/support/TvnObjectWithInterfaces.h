#pragma once
// Base of engine objects that implement interfaces (record accessors, search-condition
// nodes). Interfaces are abstract classes here and carry no reference count: such objects
// live by explicit freeing by their owner, never by an interface being released.
#include "platform/rtl/Classes.h"

class TvnObjectWithInterfaces : public TObject {
public:
  // The interface I of this object, or null when it does not implement it.
  template <class I>
  I* QueryInterface() {
    return dynamic_cast<I*>(this);
  }
};
