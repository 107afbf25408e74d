/*
 * Checks the numbering rules of the slots with index objects that are never opened, so no index
 * files are needed. The tests fill the slots, change them and compare the names slot by slot,
 * which shows both where an index landed and which slots stayed empty. They cover removal, moves,
 * full-text numbers, the stored name list and closing.
 */
#include "engine/storage/tables/QdbTableIndexSlots.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/files/QdbPageMan.h"
#include "engine/foundation/files/vnFileSystem.h"
#include "platform/rtl/Unicode.h"
#include "testing/QdbTableDoubles.h"

namespace {

// Index and full-text objects that are never opened: the slots only hold them.
class Objects {
public:
  std::unique_ptr<TQdbIndexFile> Index(const std::u16string& name, TQdbIndexKind kind = tikUser) {
    auto index = std::make_unique<TQdbIndexFile>(nullptr, 6, Storage());
    index->SetName(name);
    index->SetKind(kind);
    return index;
  }
  std::unique_ptr<IQdbTableFullTextIndex> FullText(const std::u16string& name) {
    return std::make_unique<testing_support::TestFullTextIndex>(name, Storage(), 6);
  }

private:
  std::unique_ptr<TQdbClientStorage> Storage() {
    return std::make_unique<TQdbClientStorage>(pages_, files_, 1, nullptr);
  }
  // The storages are made over these two members, and each test declares its Objects before its
  // slots, so the slots and their indexes are destroyed first.
  TQdbPageManager pages_;
  TvnOSFileSystem files_;
};

// The name in every slot up to the last one in use ("" for an empty slot).
std::vector<std::string> Names(const TQdbTableIndexSlots& slots) {
  std::vector<std::string> names;
  for (TQdbIndexNo i = 0; i <= slots.Last(); ++i)
    names.push_back(slots.Get(i) ? Utf16ToUtf8(slots.Get(i)->Name()) : "");
  return names;
}

}  // namespace

TEST(QdbTableIndexSlots, EmptySlotsKeepTheOtherNumbersAndTheLastSlotFollowsRemovals) {
  Objects objects;
  TQdbTableIndexSlots slots;
  EXPECT_EQ(slots.Last(), -1);
  slots.Put(0, objects.Index(u"A"));
  slots.Put(3, objects.Index(u"D"));
  // Filling slot 1 after slot 3 must not lower Last(), or D would be missing from the names below.
  slots.Put(1, objects.Index(u"B"));
  EXPECT_EQ(Names(slots), (std::vector<std::string>{"A", "B", "", "D"}));
  slots.Remove(1);
  EXPECT_EQ(Names(slots), (std::vector<std::string>{"A", "", "", "D"}));
  // Slots 1 and 2 are already empty, so Last() has to fall from 3 straight to 0.
  slots.Remove(3);
  EXPECT_EQ(slots.Last(), 0);
  // These are the nearest numbers on either side of the valid range.
  for (const TQdbIndexNo outside : {TQdbIndexNo(-1), TQdbIndexNo(TQdbTableIndexSlots::kCount)}) {
    slots.Remove(outside);
    EXPECT_EQ(slots.Get(outside), nullptr);
  }
  slots.Put(TQdbTableIndexSlots::kCount - 1, objects.Index(u"Z"));
  EXPECT_EQ(slots.Last(), TQdbTableIndexSlots::kCount - 1);
  // The slot holds "Z", so a match needs the extension dropped and the case ignored.
  EXPECT_EQ(slots.Find(u"z.qdbi"), TQdbTableIndexSlots::kCount - 1);
  EXPECT_EQ(slots.Find(u"A"), 0);
  EXPECT_EQ(slots.Find(u"B"), -1);
}

TEST(QdbTableIndexSlots, AMovedIndexLandsWhereMovedNumberSaysAndSoDoTheSlotsBetween) {
  struct Case {
    TQdbIndexNo from, to;
    std::vector<std::string> after;
  };
  // Each case starts from A, B, C, an empty slot and E. An empty slot shifts like a used one: in
  // the first case B goes to 3, C to 1 and the gap to 2. The third case moves the last index, so
  // Last() must rise from 4 to 6.
  const Case cases[] = {
      {1, 3, {"A", "C", "", "B", "E"}},  // down: the slots between move up by one
      {3, 0, {"", "A", "B", "C", "E"}},  // up: the slots between move down by one
      {4, 6, {"A", "B", "C", "", "", "", "E"}},
      {2, 2, {"A", "B", "C", "", "E"}},   // the same slot
      {2, 60, {"A", "B", "C", "", "E"}},  // outside the slots
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
    // Move changes the slots, so each case builds its own set.
    Objects objects;
    TQdbTableIndexSlots slots;
    const std::vector<std::pair<TQdbIndexNo, std::u16string>> before = {{0, u"A"}, {1, u"B"}, {2, u"C"}, {4, u"E"}};
    for (const auto& [no, name] : before) slots.Put(no, objects.Index(name));
    slots.Move(c.from, c.to);
    EXPECT_EQ(Names(slots), c.after);
    // The numbers a table keeps of its system indexes follow them the same way.
    for (const auto& [no, name] : before) EXPECT_EQ(slots.Find(name), TQdbTableIndexSlots::MovedNumber(no, c.from, c.to));
  }
}

TEST(QdbTableIndexSlots, FullTextIndexesTakeTheFirstEmptyNumberAndKeepTheOthersNumbers) {
  Objects objects;
  TQdbTableIndexSlots slots;
  EXPECT_EQ(slots.AddFullText(objects.FullText(u"Titles")), 1);
  EXPECT_EQ(slots.AddFullText(objects.FullText(u"Notes")), 2);
  EXPECT_EQ(slots.AddFullText(objects.FullText(u"Names")), 3);
  slots.RemoveFullText(1);
  // Number 1 is empty but still inside the list, because 2 and 3 follow it.
  EXPECT_EQ(slots.FullText(1), nullptr);
  EXPECT_EQ(slots.FindFullText(u"NOTES"), 2);
  // The freed number 1 is used again before a number 4 would be added.
  EXPECT_EQ(slots.AddFullText(objects.FullText(u"Words")), 1);
  // Removing 3 cuts the list to two; removing 2 then leaves only number 1.
  slots.RemoveFullText(3);
  slots.RemoveFullText(2);
  // Empty numbers at the end go; those before a used one stay.
  EXPECT_EQ(slots.FullTextCount(), 1);
  EXPECT_EQ(slots.FindFullText(u"Titles"), 0);
  // With one index left, 0 and 5 lie on either side of the valid numbers and must change nothing.
  slots.RemoveFullText(0);
  slots.RemoveFullText(5);
  EXPECT_EQ(slots.FullTextCount(), 1);
}

TEST(QdbTableIndexSlots, TheStoredNamesAreTheUserAndTemporaryIndexesThenTheFullTextOnesAndCloseAllEmptiesEverything) {
  Objects objects;
  TQdbTableIndexSlots slots;
  // Two of the four kinds are not stored in the name list, and slot 3 stays empty, so the list
  // must skip both sorts of slot.
  slots.Put(0, objects.Index(u"sys_Inr", tikAdl));
  slots.Put(1, objects.Index(u"ByYear"));
  slots.Put(2, objects.Index(u"sys_Primary", tikConstraint));
  slots.Put(4, objects.Index(u"tmp001", tikTemporary));
  slots.AddFullText(objects.FullText(u"Titles"));
  const std::vector<std::u16string> expected = {u"ByYear", u"tmp001", u"Titles.qdbf"};
  EXPECT_EQ(slots.StoredNames(u".qdbf"), expected);
  int indexes = 0, fullText = 0;
  slots.ForEach([&](TQdbIndexFile&) { ++indexes; }, [&](IQdbTableFullTextIndex&) { ++fullText; });
  // Unlike the stored names, ForEach visits every kind, so all four index files count.
  EXPECT_EQ(indexes, 4);
  EXPECT_EQ(fullText, 1);
  int open = 0;
  // The parameter is auto because the same callable receives index files and full-text indexes.
  slots.ForEachOpen([&](auto&) { ++open; });
  EXPECT_EQ(open, 0);
  // None of these objects was opened, so closing must also work on a closed index.
  slots.CloseAll();
  EXPECT_EQ(slots.Last(), -1);
  EXPECT_EQ(slots.FullTextCount(), 0);
  EXPECT_EQ(slots.Get(1), nullptr);
}
