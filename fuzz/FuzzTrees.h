#pragma once
// What the two tree targets share: the input is a header byte or two, the index file's bytes
// (a u16 length before them) and items to insert and delete after them. The tree is checked,
// walked both ways, searched, changed and checked again. A tree whose check passes must walk
// without damage and give as many items as the check counted, and after changes through the
// tree's own operations it must pass the check again.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/foundation/support/EQdbEngine.h"
#include "engine/storage/indexes/QdbTreeBase.h"
#include "fuzz/FuzzStorage.h"
#include "testing/QdbTreeFixture.h"

namespace fuzzing {

// Walks are bounded so that one input stays well inside the time limit.
constexpr std::int64_t kMaxWalk = 200000;

// True when the check found the tree sound; `count` is its item count then.
inline bool TreeCheckPasses(TQdbTreeBase& tree, std::int64_t& count) {
  std::int64_t wrongSort = 0;
  try {
    tree.Check(count, wrongSort);
  } catch (const Exception&) {
    return false;
  }
  return wrongSort == 0;
}

// The items forward and backward; both walks must agree with the check's count when it passed.
// `foundSize` tells the size of the item a Find operation copied. A tree that keeps equal
// items (`equalItems`) is walked once per group of equal items. A walk ends where a damaged
// tree hands back an item out of order (it would go round for ever); a checked tree must not.
inline void WalkTree(TQdbTreeBase& tree, std::size_t bufferSize, const std::function<std::size_t()>& foundSize,
                     bool equalItems, bool checked, std::int64_t checkedCount) {
  const TVglFun less = testing_support::BytesLess();
  std::vector<std::uint8_t> item(bufferSize), next(bufferSize);
  const auto found = [&](const std::vector<std::uint8_t>& buffer) {
    return TQdbTreeItem(buffer).first(std::min(foundSize(), buffer.size()));
  };
  // Steps from `item` with `step` while each item found lies on the side `after` says.
  const auto walk = [&](TQdbTreeFind first, const auto& step, bool after) {
    std::int64_t count = 0;
    for (TQdbTreeFind r = first; r == TQdbTreeFind::Found && count < kMaxWalk; ++count) {
      const std::vector<std::uint8_t> previous(item.begin(), item.begin() + std::ptrdiff_t(found(item).size()));
      r = step(found(item), next);
      item.swap(next);
      bool unique = true;
      if (r == TQdbTreeFind::Found && !(after ? less(previous, found(item), unique, 0, nullptr) : less(found(item), previous, unique, 0, nullptr))) {
        if (checked) Disagreement("a walk through a checked tree goes back");
        return count + 1;
      }
    }
    return count;
  };
  // Forwards with the items after each step taken from the run it hands over, going on from
  // the last of them.
  const auto walkByRuns = [&] {
    std::vector<std::uint8_t> following(3 * bufferSize);
    std::int64_t count = 0;
    for (TQdbTreeFind r = tree.FindFirst(item); r == TQdbTreeFind::Found && count < kMaxWalk;) {
      std::int32_t handed = 0;
      r = tree.FindNextRun(found(item), next, following, handed);
      count += 1 + (r == TQdbTreeFind::Found ? handed : 0);
      if (r == TQdbTreeFind::Found && handed > 0)
        std::copy_n(following.begin() + std::ptrdiff_t(std::size_t(handed - 1) * bufferSize), bufferSize, next.begin());
      item.swap(next);
    }
    return count;
  };
  std::int64_t forward = 0, backward = 0, byRuns = 0;
  try {
    forward = walk(tree.FindFirst(item), [&](TQdbTreeItem at, TQdbTreeBuffer to) { return tree.FindNext(at, to); }, true);
    backward = walk(tree.FindLast(item), [&](TQdbTreeItem at, TQdbTreeBuffer to) { return tree.FindPrev(at, to); }, false);
    byRuns = walkByRuns();
  } catch (const Exception&) {
    if (checked) Disagreement("the tree check passed a tree that walking finds damaged");
    return;
  }
  const bool countsAgree = (equalItems ? forward == backward && forward <= checkedCount
                                       : forward == checkedCount && backward == checkedCount) &&
                           byRuns == forward;
  if (checked && checkedCount < kMaxWalk && !countsAgree)
    Disagreement("the tree check and the walks disagree on the item count");
}

// Inserts every item, searches for it, deletes every other one; a checked tree must stay sound.
// A tree that keeps equal items (`equalItems`) may then hold repeated items, which its check
// counts as out of order: only damage counts there.
inline void ChangeTree(TQdbTreeBase& tree, const std::vector<std::vector<std::uint8_t>>& items,
                       std::size_t bufferSize, bool equalItems, bool checked) {
  std::vector<std::uint8_t> found(bufferSize);
  Tolerate([&] {
    for (const auto& item : items) {
      tree.Insert(item);
      tree.Find(item, found);
      tree.CalcItemSequenceNo(item);
    }
    for (std::size_t i = 0; i < items.size(); i += 2) tree.Delete(items[i]);
  });
  if (!checked) return;
  std::int64_t count = 0, wrongSort = 0;
  try {
    tree.Check(count, wrongSort);
  } catch (const Exception&) {
    Disagreement("a tree that passed its check is damaged after inserting and deleting");
  }
  if (!equalItems && wrongSort != 0) Disagreement("a tree that passed its check is out of order after inserting and deleting");
}

}  // namespace fuzzing
