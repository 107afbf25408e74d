/*
 * Exercises the sorter with 32-bit integers and counted wide strings, with and without a work
 * stack. The tests follow the usual order of InitSort, append, SortStart, read and ExitSort, then
 * check the read position, SortError and the state restored after nesting. The helpers in the
 * unnamed namespace add integers, compare them and drain the sorter.
 */
#include "engine/foundation/support/QdbSort.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/foundation/support/QdbStack.h"
#include "platform/rtl/Exceptions.h"

namespace {
// Copying the bytes avoids reading an int32_t through a byte pointer of unknown alignment.
int32_t IntOf(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
bool IntLess(const uint8_t* x, const uint8_t* y, void*, uint16_t, bool&) { return IntOf(x) < IntOf(y); }

// Stops when FromSort answers -1, so a full read leaves SortError set.
std::vector<int32_t> ReadAll(TQdbSorter& sorter) {
  std::vector<int32_t> out;
  int32_t v;
  while (sorter.FromSort(&v, sizeof v) == 4) out.push_back(v);
  return out;
}

void Add(TQdbSorter& sorter, std::initializer_list<int32_t> values) {
  for (int32_t v : values) sorter.ToSort(&v, sizeof v);
}
}  // namespace

TEST(TQdbSorter, SortsReadsAndStartsOver) {
  TQdbStack stack;
  TQdbSorter sorter(&stack);
  sorter.InitSort();
  Add(sorter, {3, 1, 2, 9, -4, 7, 7, 0});
  sorter.SortStart(IntLess, 0);
  EXPECT_EQ(ReadAll(sorter), (std::vector<int32_t>{-4, 0, 1, 2, 3, 7, 7, 9}));
  EXPECT_TRUE(sorter.SortError);  // the last FromSort ran past the end
  EXPECT_TRUE(sorter.SortEmpty());
  sorter.ToStart();
  int32_t first = 0;
  EXPECT_EQ(sorter.FromSort(&first, 4), 4);
  EXPECT_EQ(first, -4);
  char tiny[2];
  // The current element has four bytes and the buffer two, so nothing is copied.
  EXPECT_THROW(sorter.FromSort(tiny, sizeof tiny), EInvalidOperation);
  sorter.ExitSort();
  // ExitSort must have popped all three values that InitSort pushed.
  EXPECT_TRUE(stack.IsEmpty());
}

TEST(TQdbSorter, ComparisonGetsSecondHalfFirstAndTheSortVar) {
  TQdbSorter sorter;
  sorter.InitSort();
  int context = 0;
  sorter.InitSortVar(&context);
  Add(sorter, {1, 2});
  std::vector<std::pair<int, int>> calls;
  sorter.SortStart(
      [&](const uint8_t* x, const uint8_t* y, void* z, uint16_t options, bool&) {
        EXPECT_EQ(z, &context);
        EXPECT_EQ(options, 5);
        calls.emplace_back(IntOf(x), IntOf(y));
        return false;
      },
      5);
  // Two elements split into halves of one, so there is a single comparison, with 2 from the second
  // half as x. Answering false keeps 1 in front.
  EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{2, 1}}));
  sorter.ExitSort();
}

TEST(TQdbSorter, NestedSortLeavesTheOuterOneAsItWas) {
  TQdbStack stack;
  TQdbSorter sorter(&stack);
  sorter.InitSort();
  int outerVar = 0;
  sorter.InitSortVar(&outerVar);
  Add(sorter, {5, 4, 6});
  sorter.SortStart(IntLess, 0);
  int32_t v = 0;
  sorter.FromSort(&v, 4);  // read position now at 5

  sorter.InitSort();
  EXPECT_EQ(sorter.SortVar, &sorter.SortList);
  Add(sorter, {100, 50});
  sorter.SortStart(IntLess, 0);
  EXPECT_EQ(ReadAll(sorter), (std::vector<int32_t>{50, 100}));
  sorter.ExitSort();

  EXPECT_EQ(sorter.SortVar, &outerVar);
  // The inner ReadAll set SortError; ExitSort brings back the outer sort's false.
  EXPECT_FALSE(sorter.SortError);
  EXPECT_EQ(ReadAll(sorter), (std::vector<int32_t>{5, 6}));
  Add(sorter, {1});  // appending after a sort keeps both chains whole
  sorter.ToStart();
  // The 1 comes last because no SortStart followed the append.
  EXPECT_EQ(ReadAll(sorter), (std::vector<int32_t>{4, 5, 6, 1}));
  sorter.ExitSort();
  EXPECT_TRUE(stack.IsEmpty());
}

TEST(TQdbSorter, WideStrings) {
  TQdbSorter sorter;
  sorter.InitSort();
  sorter.WStrToSort(u"körte");
  sorter.WStrToSort(u"");
  std::u16string s = u"unchanged";
  sorter.WStrFromSort(s);
  EXPECT_EQ(s, u"körte");
  sorter.WStrFromSort(s);
  EXPECT_EQ(s, u"");
  s = u"unchanged";
  sorter.WStrFromSort(s);
  EXPECT_EQ(s, u"unchanged");
  EXPECT_TRUE(sorter.SortError);
  // The length check throws before anything is appended, so the list still holds two elements.
  EXPECT_THROW(sorter.WStrToSort(std::u16string(40000, u'x')), EInvalidOperation);
  const uint8_t bogus[4] = {9, 0, 'a', 0};  // count 9 in a 4-byte element
  // This becomes the third element, so the two reads after ToStart pass the valid strings and the
  // next one meets the wrong count.
  sorter.ToSort(bogus, 4);
  sorter.ToStart();
  sorter.WStrFromSort(s);
  sorter.WStrFromSort(s);
  EXPECT_THROW(sorter.WStrFromSort(s), EInvalidOperation);
  sorter.ExitSort();
}
