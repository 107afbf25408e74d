/*
 * Tests the bit array's lengths, growth and set operations mostly through nBits, which would
 * reveal any stray bit left beyond the length.
 */
#include "engine/foundation/support/QdbBitArray.h"

#include <gtest/gtest.h>

#include "platform/rtl/Exceptions.h"

TEST(TQdbBitArray, FillSetsExactlyTheBitsBelowTheLength) {
  TQdbBitArray bits(10, false);
  EXPECT_EQ(bits.MaxBytes(), 2u);
  bits.Fill();
  EXPECT_EQ(bits.nBits(), 10u);
  EXPECT_FALSE(bits.TestBit(10));
  bits.SetLength(3);  // shrinking keeps the buffer but clears what lies beyond
  EXPECT_EQ(bits.MaxBytes(), 2u);
  bits.Fill();
  EXPECT_EQ(bits.nBits(), 3u);
  bits.SetLength(16);
  EXPECT_EQ(bits.nBits(), 3u);  // bits that came back are clear
}

TEST(TQdbBitArray, AutoGrowDoublesOrTakesTheIndex) {
  TQdbBitArray a(10, true);
  a.SetBit(20);
  // Doubling 10 gives 20, which does not cover index 20, so index + 1 decides.
  EXPECT_EQ(a.Length(), 21u);
  TQdbBitArray b(16, true);
  b.SetBit(20);
  // Here doubling 16 to 32 exceeds 21 and wins.
  EXPECT_EQ(b.Length(), 32u);
  EXPECT_TRUE(b.GetBit(20));
  // Reading far beyond the buffer answers false and does not grow it.
  EXPECT_FALSE(b.TestBit(1000000));
  b.ResetBit(20);
  EXPECT_EQ(b.nBits(), 0u);
}

TEST(TQdbBitArray, IndexBeyondTheLengthWithoutGrowthIsRefused) {
  TQdbBitArray bits(10, false);
  EXPECT_THROW(bits.SetBit(10), ERangeError);
  EXPECT_THROW(bits.AssignBit(5000, true), ERangeError);
  EXPECT_EQ(bits.Length(), 10u);
  EXPECT_EQ(bits.nBits(), 0u);
}

TEST(TQdbBitArray, SetOperationsKeepSpareBitsClear) {
  TQdbBitArray b1(10, false), b2(10, false);
  b1.SetBit(0);
  b2.SetBit(1);
  TQdbBitArray::OrNotBitArray(b1, b2);  // every bit except 1
  EXPECT_EQ(b1.nBits(), 9u);
  EXPECT_FALSE(b1.TestBit(1));

  TQdbBitArray wide(24, false);
  wide.Fill();
  TQdbBitArray narrow(4, false);
  TQdbBitArray::OrBitArray(narrow, wide);
  // The one shared byte becomes 0xFF and is trimmed to 4 bits.
  EXPECT_EQ(narrow.nBits(), 4u);

  TQdbBitArray c(24, false), d(8, false);
  c.Fill();
  d.SetBit(3);
  TQdbBitArray::AndBitArray(c, d);  // bytes beyond d stay
  // Byte 0 keeps only bit 3, while bytes 1 and 2 hold their 16 bits.
  EXPECT_EQ(c.nBits(), 1u + 16u);
  TQdbBitArray::AndNotBitArray(c, d);
  EXPECT_EQ(c.nBits(), 16u);
  TQdbBitArray::AssignBitArray(d, c);
  // d takes over c's byte 0, which the previous step emptied.
  EXPECT_EQ(d.nBits(), 0u);

  auto copy = c.Clone();
  EXPECT_EQ(copy->Length(), 24u);
  EXPECT_EQ(copy->nBits(), 16u);
  copy->Clear();
  // The copy has its own buffer, so clearing it leaves the source alone.
  EXPECT_EQ(c.nBits(), 16u);
}
