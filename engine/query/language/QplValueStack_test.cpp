/*
 * Exercises the stack on its own, without compiler or interpreter: offsets, growth, refused
 * accesses and typed objects. Types are compared by address, since the stack hands back the very
 * pointer it was given.
 */
#include "engine/query/language/QplValueStack.h"

#include <gtest/gtest.h>

#include "platform/rtl/Exceptions.h"

namespace {

TEST(QplValueStack, PushesAndPopsByNegativeOffsets) {
  TQplValueStack stack;
  stack.PushInteger(1);
  stack.PushInteger(2);
  stack.PushEmpty();
  EXPECT_EQ(stack.Height(), 3);
  EXPECT_EQ(stack.GetStackDataType(-1), TQplValueStack::EmptyType());
  EXPECT_TRUE(TQdbDataType::IsEmpty(stack.GetStackDataValue(-1)));
  EXPECT_EQ(stack.GetStackDataType(-2)->GetInteger(stack.GetStackDataValue(-2)), 2);
  EXPECT_EQ(stack.GetStackDataType(-3)->GetInteger(stack.GetStackDataValue(-3)), 1);
  stack.Pop(2);
  EXPECT_EQ(stack.Height(), 1);
  // After Pop(2) the integer 1, formerly at -3, is the top and is overwritten in place.
  TQdbDataValue& slot = stack.ReplaceEmptyStackItem(-1, TQplValueStack::IntegerType());
  TQplValueStack::IntegerType()->SetInteger(slot, 7);
  EXPECT_EQ(stack.GetStackDataType(-1)->GetInteger(stack.GetStackDataValue(-1)), 7);
}

TEST(QplValueStack, GrowsWithoutLimitAndKeepsReferencedEntriesInPlace) {
  TQplValueStack stack;
  const TQdbDataType* text = TQdbDataType::GetQarnuPLDataType(ctWideString);
  text->SetWideString(stack.Push(text), u"first");
  stack.PushValueReference(text, stack.GetStackDataValue(-1));
  // The 250 pushes on top of two entries pass the initial 100 and make the stack grow six times,
  // to 280.
  for (int i = 0; i < 250; ++i) stack.PushInteger(i);
  EXPECT_EQ(stack.Height(), 252);
  EXPECT_EQ(stack.GetStackDataType(-1)->GetInteger(stack.GetStackDataValue(-1)), 249);
  // Of 252 entries the text is at -252 and the reference to it at -251, so this reads through the
  // reference after the growth.
  EXPECT_EQ(text->GetWideString(stack.GetStackDataValue(-251)), u"first");
  stack.Reset();
  EXPECT_EQ(stack.Height(), 0);
}

TEST(QplValueStack, AccessOutsideTheEntriesIsADefectProgram) {
  TQplValueStack stack;
  stack.PushInteger(1);
  // With one entry only -1 is valid; these are the nearest offsets on both sides.
  for (int offset : {0, -2, 1})
    EXPECT_THROW(stack.GetStackDataValue(offset), Exception) << offset;
  try {
    stack.Pop(2);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"Program is defect");
  }
  // The refused pop must not have released the one entry.
  EXPECT_EQ(stack.Height(), 1);
}

TEST(QplValueStack, ObjectsAreTypedByTheirClass) {
  TQplLanguageClass cls(u"Thing", u"Ding");
  TQplObject object(&cls);
  // Declared last and so destroyed first, while the object and class its entry refers to still
  // exist.
  TQplValueStack stack;
  stack.PushObject(&object);
  EXPECT_EQ(stack.GetStackDataType(-1), &cls);
  EXPECT_EQ(cls.GetObject(stack.GetStackDataValue(-1)), &object);
  stack.PushObject(nullptr);
  EXPECT_EQ(stack.GetStackDataType(-1), TQplValueStack::EmptyType());
}

}  // namespace
