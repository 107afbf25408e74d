/*
 * Exercises the work stack through its public calls: mixed entries come back last in, first out, a
 * refused pop leaves its entry in place, and unwinding to a saved position drops just what was
 * pushed since.
 */
#include "engine/foundation/support/QdbStack.h"

#include <gtest/gtest.h>

#include "platform/rtl/Exceptions.h"

TEST(TQdbStack, StringsAndBlocksComeBackInReverseOrder) {
  TQdbStack stack;
  const int32_t n = 0x12345678;
  stack.PushValue(n);
  stack.PushAnsiStr("\xE9t\xE9");
  stack.PushStringW(u"abc");
  // A 4-byte count plus 3 UTF-16 units of 2 bytes each: 4 + 6 = 10.
  EXPECT_EQ(stack.StackGetTopSize(), 10u);
  std::u16string w;
  stack.PopString(w);
  EXPECT_EQ(w, u"abc");
  std::string a;
  stack.PopString(a);
  EXPECT_EQ(a, "\xE9t\xE9");
  int32_t back = 0;
  stack.PopValue(back);
  EXPECT_EQ(back, n);
  EXPECT_TRUE(stack.IsEmpty());
}

TEST(TQdbStack, PopChecksTheEntryItTakes) {
  TQdbStack stack;
  EXPECT_THROW(stack.Pop(), EInvalidOperation);
  const uint16_t small = 7;
  stack.PushValue(small);
  uint64_t big = 0;
  EXPECT_THROW(stack.PopValue(big), EInvalidOperation);  // 8 bytes asked of a 2-byte entry
  std::u16string w;
  // The entry's 2 bytes cannot even hold the 4-byte character count.
  EXPECT_THROW(stack.PopString(w), EInvalidOperation);
  EXPECT_EQ(stack.StackGetTopSize(), 2u);  // still there
  stack.PushAnsiStr("abc");                // 7 bytes: not a wide string
  // Read as wide text, the stored count 3 would need 4 + 3 * 2 = 10 bytes.
  EXPECT_THROW(stack.PopString(w), EInvalidOperation);
  stack.Pop();
  uint16_t back = 0;
  stack.PopValue(back);
  EXPECT_EQ(back, 7);
}

TEST(TQdbStack, UnwindReturnsToASavedPosition) {
  TQdbStack stack;
  stack.PushAnsiStr("keep");
  const TQdbStackPosition mark = stack.GetStackPosition();
  for (int i = 0; i < 5; ++i) stack.PushValue(i);
  stack.UnwindStack(mark);
  EXPECT_EQ(stack.GetStackPosition(), mark);
  std::string s;
  stack.PopString(s);
  EXPECT_EQ(s, "keep");
  stack.UnwindStack(mark);  // already below: nothing happens
  EXPECT_TRUE(stack.IsEmpty());
}
