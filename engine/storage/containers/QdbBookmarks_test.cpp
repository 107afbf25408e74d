/*
 * Tests the bookmark list through its public methods, looking at raw slots, live count and
 * capacity separately. Fill builds a list with holes at chosen positions and Slots reads them
 * back, zeros included, so a test can tell a hole from a removed slot. The cases cover growth,
 * deletion, navigation, refused arguments, serialization and the exchange with bit arrays.
 */
#include "engine/storage/containers/QdbBookmarks.h"

#include <gtest/gtest.h>

#include <array>
#include <initializer_list>
#include <vector>

#include "engine/foundation/support/QdbBitArray.h"
#include "platform/rtl/Exceptions.h"

namespace {

// Builds a list from slots, 0 standing for a deleted slot.
void Fill(TQdbBookmarkList& list, std::initializer_list<int32_t> slots) {
  list.Clear();
  // Append refuses 0, so a 1 holds the place until the second loop deletes it. Doing this in two
  // passes keeps the indexes equal to the positions in the argument.
  for (int32_t value : slots) list.Append(value == 0 ? 1 : value);
  int32_t i = 0;
  for (int32_t value : slots) {
    // A zero at the end of the argument does not survive, since deleting the last slot trims it:
    // {4, 0} would give {4}. Lists meant to show holes therefore end in a live number.
    if (value == 0) list.SetItem(i, 0);
    ++i;
  }
}

std::vector<int32_t> Slots(const TQdbBookmarkList& list) {
  std::vector<int32_t> out;
  for (int32_t i = 0; i < list.Size(); ++i) out.push_back(list.GetItem(i));
  return out;
}

}  // namespace

TEST(TQdbBookmarkList, CapacityStartsAt1024AndDoubles) {
  // The request for 10000 yields 1024 because the list has no slots yet.
  TQdbBookmarkList list(10000);
  EXPECT_EQ(list.Capacity(), 1024);
  list.SetCapacity(500);  // only grows
  EXPECT_EQ(list.Capacity(), 1024);
  // Exactly fills the capacity; the 1025th entry is the one that doubles it.
  for (int32_t i = 1; i <= 1024; ++i) list.Append(i);
  EXPECT_EQ(list.Capacity(), 1024);
  list.Append(1025);
  EXPECT_EQ(list.Capacity(), 2048);
  // With a capacity already set, the requested value is taken as it is, not rounded to a doubling.
  list.SetCapacity(3000);
  EXPECT_EQ(list.Capacity(), 3000);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Capacity(), 3000);
  list.Append(4);
  // One entry is left after Clear and Append, so the capacity falls from 3000 to 1.
  list.Shrink();
  EXPECT_EQ(list.Capacity(), 1);

  TQdbBookmarkList empty(0);
  EXPECT_EQ(empty.Capacity(), 0);
  empty.Append(3);
  EXPECT_EQ(empty.Capacity(), 1024);
}

TEST(TQdbBookmarkList, DeletionLeavesHolesAndTrimsTheTail) {
  TQdbBookmarkList list;
  Fill(list, {4, 0, 7});
  EXPECT_EQ(list.Size(), 3);
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.FindNext(0), 2);
  EXPECT_EQ(list.FindPrev(2), 0);
  // The ordinal skips the hole: slot 2, but second among the live entries.
  EXPECT_EQ(list.FindSequence(7), 1);
  EXPECT_EQ(list.FindSequence(5), -1);
  // Removing the last entry exposes the hole in slot 1, and both leave the size together.
  list.Delete(7);
  EXPECT_EQ(Slots(list), (std::vector<int32_t>{4}));
  EXPECT_EQ(list.Count(), 1);

  list.DeleteAt(5);   // outside: nothing
  list.DeleteAt(-1);
  EXPECT_EQ(list.Count(), 1);
  list.Delete(4);
  EXPECT_EQ(list.Size(), 0);
  EXPECT_EQ(list.FindFirst(), -1);
  EXPECT_EQ(list.FindLast(), -1);
}

TEST(TQdbBookmarkList, FindAndNavigation) {
  TQdbBookmarkList list;
  // Slots 0 and 3 are holes and 5 appears twice, so first match, skipping and ordinals can all be
  // told apart.
  Fill(list, {0, 5, 3, 0, 5, 8});
  EXPECT_EQ(list.Find(5), 1);
  EXPECT_EQ(list.Find(0), -1);
  EXPECT_EQ(list.Find(-5), -1);
  EXPECT_EQ(list.FindFirst(), 1);
  EXPECT_EQ(list.FindLast(), 5);
  // Steps from slot 2 over the hole in slot 3 to slot 4.
  EXPECT_EQ(list.FindNext(2), 4);
  EXPECT_EQ(list.FindNext(5), -1);
  // Index 6 equals Size and lies outside the slots, whereas 5 above is the last slot with nothing
  // behind it; both answer -1.
  EXPECT_EQ(list.FindNext(6), -1);
  EXPECT_EQ(list.FindPrev(1), -1);
  EXPECT_EQ(list.FindPrev(-1), -1);
  // Three live entries, 5, 3 and 5, come before the 8.
  EXPECT_EQ(list.FindSequence(8), 3);
}

// The first Flip appends and the second deletes; trimming then brings the size back to 0 as well.
TEST(TQdbBookmarkList, FlipTwiceLeavesTheListAsItWas) {
  TQdbBookmarkList list;
  list.Flip(5);
  EXPECT_EQ(list.Count(), 1);
  list.Flip(5);
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Size(), 0);
}

TEST(TQdbBookmarkList, InsertAtShiftsTheSlots) {
  TQdbBookmarkList list;
  Fill(list, {4, 0, 7});
  list.InsertAt(1, 9);
  // The list has four slots by now, so index 4 is the position behind the last one, the highest
  // that is allowed.
  list.InsertAt(4, 2);
  EXPECT_EQ(Slots(list), (std::vector<int32_t>{4, 9, 0, 7, 2}));
  EXPECT_EQ(list.Count(), 4);
}

// Checks that Compress keeps the order, that Sort drops the holes before ordering, and that
// repeated numbers are all kept.
TEST(TQdbBookmarkList, CompressAndSort) {
  TQdbBookmarkList list;
  Fill(list, {9, 0, 3, 5});
  list.Sort();
  EXPECT_EQ(Slots(list), (std::vector<int32_t>{3, 5, 9}));
  EXPECT_EQ(list.Size(), 3);

  // Repeated record numbers (Append does not check) sort too.
  Fill(list, {7, 7, 0, 1, 7, 1, 0, 3});
  list.Compress();
  EXPECT_EQ(Slots(list), (std::vector<int32_t>{7, 7, 1, 7, 1, 3}));
  list.Sort();
  EXPECT_EQ(Slots(list), (std::vector<int32_t>{1, 1, 3, 7, 7, 7}));
}

TEST(TQdbBookmarkList, NonRecordNumbersAndBadIndexesAreRefused) {
  TQdbBookmarkList list;
  Fill(list, {4, 0, 7});
  EXPECT_THROW(list.Append(0), EListError);
  EXPECT_THROW(list.Append(-3), EListError);
  // -3 is not found, so Flip goes on to Append, and the refusal comes from there.
  EXPECT_THROW(list.Flip(-3), EListError);
  // With three slots, index 3 would still be accepted; 4 is the first one refused.
  EXPECT_THROW(list.InsertAt(4, 1), EListError);
  EXPECT_THROW(list.InsertAt(-1, 1), EListError);
  EXPECT_THROW(list.GetItem(3), EListError);
  EXPECT_THROW(list.SetItem(3, 1), EListError);
  EXPECT_THROW(list.SetItem(0, -1), EListError);
  // None of the refused calls may have altered a slot or the count.
  EXPECT_EQ(Slots(list), (std::vector<int32_t>{4, 0, 7}));
  EXPECT_EQ(list.Count(), 2);

  // SetItem keeps the count and the trimmed tail true.
  list.SetItem(1, 6);
  // Revives the hole, so the count rises to 3; overwriting the same slot with 8 then leaves it
  // there.
  EXPECT_EQ(list.Count(), 3);
  list.SetItem(1, 8);
  EXPECT_EQ(list.Count(), 3);
  list.SetItem(2, 0);
  EXPECT_EQ(Slots(list), (std::vector<int32_t>{4, 8}));
  EXPECT_EQ(list.Count(), 2);
}

TEST(TQdbBookmarkList, WriteToGivesTheLiveEntriesLittleEndian) {
  TQdbBookmarkList list;
  Fill(list, {0x01020304, 0, 7});
  // Eight bytes are just enough for the two live entries, as the hole is not written; the 7-byte
  // buffer further down is one short.
  std::array<uint8_t, 8> buffer{};
  EXPECT_EQ(list.WriteTo(buffer), 8u);
  EXPECT_EQ(buffer, (std::array<uint8_t, 8>{4, 3, 2, 1, 7, 0, 0, 0}));
  std::array<uint8_t, 7> small{};
  EXPECT_THROW(list.WriteTo(small), ERangeError);
}

TEST(TQdbBookmarkList, CopiesAndBitArrays) {
  TQdbBookmarkList source;
  Fill(source, {4, 0, 7});
  TQdbBookmarkList copy;
  // Must be gone afterwards, which shows that CopyFrom replaces the contents instead of adding to
  // them.
  copy.Append(99);
  copy.CopyFrom(source);
  EXPECT_EQ(Slots(copy), (std::vector<int32_t>{4, 7}));
  source.CopyFrom(source);  // copying a list into itself keeps its entries
  EXPECT_EQ(Slots(source), (std::vector<int32_t>{4, 7}));

  TQdbBitArray bits(10, false);
  // Bits 0 and 2 stand for records 1 and 3.
  bits.SetBit(0);
  bits.SetBit(2);
  copy.CopyFromBitArray(bits);
  EXPECT_EQ(Slots(copy), (std::vector<int32_t>{1, 3}));

  Fill(copy, {3, 2, 1, 50});
  // The 50 at the end is trimmed away, while the 2 in the middle leaves a hole.
  copy.IntersectWithBitArray(bits);  // 2 is not set; 50 lies beyond the bits
  EXPECT_EQ(Slots(copy), (std::vector<int32_t>{3, 0, 1}));
  EXPECT_EQ(copy.Count(), 2);
}
