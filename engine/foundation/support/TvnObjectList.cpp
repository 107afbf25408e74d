/*
 * Holds the parts of the object lists that do not depend on the element type: raising the index
 * error, and reducing void pointers to their first occurrences.
 */
#include "engine/foundation/support/TvnObjectList.h"

#include <unordered_set>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Unicode.h"

namespace vn_detail {

void RaiseListIndexError(long index) {
  throw EListError(u"List index out of bounds (" + Utf8ToUtf16(std::to_string(index)) + u")");
}

void KeepFirstOfEach(std::vector<void*>& items) {
  std::unordered_set<void*> seen;
  std::vector<void*> kept;
  for (void* item : items)
    if (item && seen.insert(item).second) kept.push_back(item);
  items.swap(kept);
}

}  // namespace vn_detail
