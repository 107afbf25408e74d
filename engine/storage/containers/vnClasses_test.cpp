/*
 * Exercises three containers of fixed-size byte items: a growing array, a stack and a linked list
 * with a current row. MakeItem packs a number and a tag into five bytes, ValueOf takes the number
 * out again, and whole sequences are compared through Values and Rows. CompareValues gives the
 * array the three-way comparison that IndexOf and sorted insertion work with. Refusals are
 * expected as EListError, and some tests then check that contents or position stayed as they were.
 */
#include "engine/storage/containers/vnClasses.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "platform/rtl/Exceptions.h"

namespace {

// Items of these tests: a 4-byte number and a 1-byte tag.
using Item = std::array<uint8_t, 5>;

// The number goes in with memcpy in native byte order, and ValueOf reads it back the same way. The
// default tag, a space, is the one Rows leaves out of its text.
Item MakeItem(int32_t value, char tag = ' ') {
  Item item{};
  std::memcpy(item.data(), &value, 4);
  item[4] = static_cast<uint8_t>(tag);
  return item;
}

int32_t ValueOf(TvnItem item) {
  int32_t value;
  std::memcpy(&value, item.data(), 4);
  return value;
}

int CompareValues(TvnItem a, TvnItem b) { return ValueOf(a) < ValueOf(b) ? -1 : ValueOf(a) > ValueOf(b) ? 1 : 0; }

std::vector<int32_t> Values(const TDynArray& array) {
  std::vector<int32_t> out;
  for (int32_t i = 0; i < array.Count(); ++i) out.push_back(ValueOf(array.GetItemAddr(i)));
  return out;
}

// Moves the list's own cursor: after the last row Next brings Position to Count, which ends the
// loop, so on return the list has no current row.
std::string Rows(TDoubleLinkedList& list) {
  std::string out;
  for (list.First(); list.Position() < list.Count(); list.Next()) {
    out += std::to_string(ValueOf(list.Data()));
    if (list.Data()[4] != ' ') out += static_cast<char>(list.Data()[4]);
    out += ' ';
  }
  return out;
}

}  // namespace

TEST(TDynArray, AppendGrowsByDoubling) {
  TDynArray array(1000, 40);
  for (int i = 0; i < 1000; ++i) array.Append();
  EXPECT_EQ(array.Capacity(), 1000);
  EXPECT_EQ(array.Append(), 1000);
  EXPECT_EQ(array.Capacity(), 2000);
  EXPECT_EQ(array.Count(), 1001);
  EXPECT_EQ(array.List().size(), 1001u * 40u);

  TDynArray empty(0, 4);  // a block of no items still grows
  EXPECT_EQ(empty.Append(), 0);
  EXPECT_EQ(empty.Append(), 1);
  EXPECT_EQ(empty.Capacity(), 2);
}

TEST(TDynArray, InsertDeleteAndItemCopies) {
  TDynArray array(2, 5);
  array.SetCompareProc(CompareValues);
  for (int32_t v : {10, 30}) array.Insert(MakeItem(v));
  array.InsertAt(1, MakeItem(20));
  array.InsertAt(3, MakeItem(40));
  EXPECT_EQ(Values(array), (std::vector<int32_t>{10, 20, 30, 40}));
  array.Delete(0);
  EXPECT_EQ(Values(array), (std::vector<int32_t>{20, 30, 40}));

  array.PutItem(2, MakeItem(41, 'x'));
  Item out{};
  array.GetItem(2, out);
  EXPECT_EQ(out, MakeItem(41, 'x'));
  EXPECT_EQ(array.IndexOf(MakeItem(30)), 1);
  EXPECT_EQ(array.IndexOf(MakeItem(99)), -1);
  // Starting from -5 shows that FindItem writes the index on a miss too: in this unsorted array it
  // becomes Count, here 3.
  int32_t index = -5;
  EXPECT_FALSE(array.FindItem(index, MakeItem(99)));
  EXPECT_EQ(index, 3);
  array.Clear();
  EXPECT_EQ(array.Count(), 0);
  EXPECT_EQ(array.Capacity(), 4);
}

TEST(TDynArray, WrongIndexesAndItemSizesAreRefused) {
  TDynArray array(4, 5);
  array.Insert(MakeItem(1));
  Item out{};
  std::array<uint8_t, 4> shortItem{};
  // Bounds follow Count, not Capacity: with one item in four slots index 1 is already refused.
  // InsertAt would still take 1 as the end position, so 2 is its first wrong index.
  EXPECT_THROW(array.GetItem(1, out), EListError);
  EXPECT_THROW(array.GetItemAddr(-1), EListError);
  EXPECT_THROW(array.PutItem(1, MakeItem(2)), EListError);
  EXPECT_THROW(array.Delete(1), EListError);
  EXPECT_THROW(array.InsertAt(2, MakeItem(2)), EListError);
  EXPECT_THROW(array.Insert(shortItem), EListError);
  EXPECT_THROW(array.GetItem(0, shortItem), EListError);
  EXPECT_THROW(array.IndexOf(MakeItem(1)), EListError);  // no comparison function
  EXPECT_THROW(array.SetCapacity(0), EListError);        // would lose the item
  EXPECT_THROW(TDynArray(4, 0), EListError);
  EXPECT_EQ(Values(array), (std::vector<int32_t>{1}));
}

TEST(TDynArray, SortedInsertKeepsTheOrder) {
  struct Case {
    TDynArraySortOrder order;
    std::vector<int32_t> expected;
  };
  for (const Case& c : {Case{dasoAscending, {1, 3, 5, 7, 9}}, Case{dasoDescending, {9, 7, 5, 3, 1}}}) {
    TDynArray array(2, 5);
    array.SetCompareProc(CompareValues);
    array.SetSortOrder(c.order);
    for (int32_t v : {5, 1, 9, 3, 7}) array.Insert(MakeItem(v));
    EXPECT_EQ(Values(array), c.expected);
    int32_t index = -1;
    EXPECT_TRUE(array.FindItem(index, MakeItem(3)));
    EXPECT_EQ(ValueOf(array.GetItemAddr(index)), 3);
    EXPECT_FALSE(array.FindItem(index, MakeItem(4)));
    // The index of a miss is the place where the item would go: 4 belongs before 5 in 1 3 5 7 9,
    // place 2, and before 3 in 9 7 5 3 1, place 3.
    EXPECT_EQ(index, c.order == dasoAscending ? 2 : 3);

    try {
      array.Insert(MakeItem(7));
      ADD_FAILURE() << "duplicate accepted";
    } catch (const EListError& e) {
      EXPECT_EQ(e.Message(), u"Duplicates not allowed.");
    }
    array.SetDuplicates(true);
    array.Insert(MakeItem(7));
    EXPECT_EQ(array.Count(), 6);
  }
}

TEST(TvnStack, PushPopAndTop) {
  TvnStack stack(1, 5);
  stack.Push();
  // Push only makes room; the caller fills the item through the view from Top, which is asked for
  // anew after each Push.
  std::memcpy(stack.Top().data(), MakeItem(1).data(), 5);
  stack.Push();  // beyond the capacity the block grows
  std::memcpy(stack.Top().data(), MakeItem(2).data(), 5);
  EXPECT_EQ(stack.Count(), 2);
  EXPECT_EQ(ValueOf(stack.Top()), 2);
  stack.Pop();
  EXPECT_EQ(ValueOf(stack.Top()), 1);
  stack.Pop();
  EXPECT_THROW(stack.Pop(), EListError);
  EXPECT_THROW(stack.Top(), EListError);
}

TEST(TDoubleLinkedList, InsertBeforeTheCurrentRow) {
  TDoubleLinkedList list(5);
  EXPECT_TRUE(list.Empty());
  EXPECT_TRUE(list.Data().empty());
  for (int32_t v : {1, 2, 3}) list.Insert(MakeItem(v));  // no current row: appended
  EXPECT_EQ(list.Position(), 3);
  list.SetPosition(1);
  list.Insert(MakeItem(9));
  // The cursor stays on the row it was on: 9 goes in before 2, so row 2 moves from position 1 to
  // 2.
  EXPECT_EQ(list.Position(), 2);
  EXPECT_EQ(ValueOf(list.Data()), 2);
  EXPECT_EQ(Rows(list), "1 9 2 3 ");
}

// A list of three rows has four stops, positions 0 to 2 and then 3, which is no current row; Next
// and Previous go round through that stop.
TEST(TDoubleLinkedList, NavigationWrapsThroughNoCurrentRow) {
  TDoubleLinkedList list(5);
  for (int32_t v : {1, 2, 3}) list.Insert(MakeItem(v));
  list.Last();
  EXPECT_EQ(list.Position(), 2);
  list.Next();
  EXPECT_EQ(list.Position(), 3);
  EXPECT_TRUE(list.Data().empty());
  list.Next();
  EXPECT_EQ(ValueOf(list.Data()), 1);
  list.Previous();
  EXPECT_EQ(list.Position(), 3);
  list.Previous();
  EXPECT_EQ(ValueOf(list.Data()), 3);

  list.SetPosition(3);
  EXPECT_TRUE(list.Data().empty());
  list.SetPosition(1);
  EXPECT_EQ(ValueOf(list.Data()), 2);
  EXPECT_THROW(list.SetPosition(4), EListError);
  EXPECT_THROW(list.SetPosition(-1), EListError);
  EXPECT_EQ(list.Position(), 1);

  TDoubleLinkedList empty(5);
  empty.Last();
  EXPECT_EQ(empty.Position(), 0);
  empty.Next();
  EXPECT_TRUE(empty.Data().empty());
}

TEST(TDoubleLinkedList, DeleteMovesToTheSuccessor) {
  TDoubleLinkedList list(5);
  for (int32_t v : {1, 2, 3}) list.Insert(MakeItem(v));
  list.SetPosition(1);
  list.Delete();
  EXPECT_EQ(list.Position(), 1);
  EXPECT_EQ(ValueOf(list.Data()), 3);
  list.Delete();
  // The deleted row was the last and has no successor, so position 1 now equals Count and a
  // further Delete has nothing to remove.
  EXPECT_EQ(list.Position(), 1);
  EXPECT_TRUE(list.Data().empty());
  EXPECT_THROW(list.Delete(), EListError);
  EXPECT_EQ(list.Count(), 1);
  list.Clear();
  EXPECT_TRUE(list.Empty());
  EXPECT_EQ(list.Position(), 0);
  EXPECT_THROW(list.Insert(std::array<uint8_t, 4>{}), EListError);
}

TEST(TDoubleLinkedList, SortIsStable) {
  TDoubleLinkedList list(5);
  for (const Item& item : {MakeItem(5), MakeItem(3), MakeItem(5, '\''), MakeItem(1)}) list.Insert(item);
  list.Last();
  // The function answers true when a belongs after b and false for equal numbers, so the two fives
  // keep their order: the plain one stays ahead of the one tagged with a quote.
  list.Sort([](TvnItem a, TvnItem b) { return ValueOf(a) > ValueOf(b); });
  EXPECT_EQ(list.Position(), 0);
  EXPECT_EQ(Rows(list), "1 3 5 5' ");
}
