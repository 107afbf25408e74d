/*
 * Checks the stream at its edges: capacity rounding, reads cut at the size, zero-filled gaps,
 * refused seeks, cleared tails, and a block handed in and out.
 */
#include "engine/foundation/support/TvnMemoryStream.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/rtl/Exceptions.h"

TEST(TvnMemoryStream, GrowsInPagesAndReadsUpToTheSize) {
  TvnMemoryStream s;
  std::vector<uint8_t> data(5000, 7);
  s.WriteBuffer(data.data(), 5000);
  // 5000 rounds up to 2 * 4096.
  EXPECT_EQ(s.Capacity(), 8192);
  EXPECT_EQ(s.Size(), 5000);
  s.Seek(int32_t{4998}, soFromBeginning);
  uint8_t buf[10];
  // Only bytes 4998 and 4999 lie before the size.
  EXPECT_EQ(s.Read(buf, 10), 2);
  EXPECT_EQ(s.Read(buf, 10), 0);
  s.SetCapacity(100);  // never shrinks
  EXPECT_EQ(s.Capacity(), 8192);
}

TEST(TvnMemoryStream, WriteAfterSeekPastTheEndMakesRoomForPositionPlusCount) {
  TvnMemoryStream s;
  s.WriteBuffer("ab", 2);
  EXPECT_EQ(s.Seek(int32_t{10000}, soFromBeginning), 10000);
  EXPECT_EQ(s.Size(), 2);  // seeking alone leaves the size
  s.WriteBuffer("xyz", 3);
  EXPECT_EQ(s.Size(), 10003);
  // The write needs 10000 + 3 = 10003 bytes, which rounds up to 3 * 4096.
  EXPECT_EQ(s.Capacity(), 12288);
  EXPECT_EQ(std::memcmp(s.Memory(), "ab", 2), 0);
  for (int i = 2; i < 10000; ++i) ASSERT_EQ(s.Memory()[i], 0) << i;
  EXPECT_EQ(std::memcmp(s.Memory() + 10000, "xyz", 3), 0);
}

TEST(TvnMemoryStream, RefusesANegativePosition) {
  TvnMemoryStream s;
  s.WriteBuffer("abc", 3);
  EXPECT_THROW(s.Seek(int32_t{-1}, soFromBeginning), EStreamError);
  // Size 3 minus 4 gives position -1.
  EXPECT_THROW(s.Seek(int32_t{-4}, soFromEnd), EStreamError);
  EXPECT_THROW(s.Seek(int64_t{-4}, TSeekOrigin::soCurrent), EStreamError);
  EXPECT_EQ(s.Position(), 3);
  EXPECT_EQ(s.Seek(int32_t{-1}, uint16_t{7}), 3);  // unknown origin leaves the position
}

TEST(TvnMemoryStream, SetSizeMovesThePositionBackAndClearsWhatItCuts) {
  TvnMemoryStream s;
  s.WriteBuffer("abcdef", 6);
  s.SetSize(int32_t{2});
  EXPECT_EQ(s.Position(), 2);
  s.SetSize(int32_t{4});
  // Bytes 2 and 3 held c and d before the cut, so zeros here show that shrinking cleared them.
  EXPECT_EQ(std::memcmp(s.Memory(), "ab\0\0", 4), 0);
}

TEST(TvnMemoryStream, AdoptsAndDetachesItsBlock) {
  std::unique_ptr<uint8_t[]> block(new uint8_t[3]{1, 2, 3});
  uint8_t* raw = block.get();
  TvnMemoryStream s(std::move(block), 3);
  EXPECT_EQ(s.Size(), 3);
  // An adopted block keeps its exact size; rounding to 4096 applies only when the stream
  // allocates.
  EXPECT_EQ(s.Capacity(), 3);
  EXPECT_EQ(s.Position(), 0);
  std::unique_ptr<uint8_t[]> back = s.DetachMemory();
  // The same pointer comes back, so the bytes were copied neither on the way in nor out.
  EXPECT_EQ(back.get(), raw);
  EXPECT_EQ(s.Memory(), nullptr);
  EXPECT_EQ(s.Size(), 0);
}
