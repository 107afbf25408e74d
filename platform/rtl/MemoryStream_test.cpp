/*
 * Exercises the memory stream together with the TStream operations built on it: growth, gaps,
 * short reads, seeks out of bounds and copying. Contents are compared as strings taken directly
 * from the stream's memory, which leaves the position alone.
 */
#include "platform/rtl/MemoryStream.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/rtl/Exceptions.h"

namespace {
// The length comes from the stream size, so zero bytes inside the content are kept.
std::string Content(TMemoryStream& s) {
  return std::string(reinterpret_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size()));
}
}  // namespace

TEST(MemoryStream, WritesReadsAndGrowsInSteps) {
  TMemoryStream s;
  s.WriteBuffer("hello", 5);
  EXPECT_EQ(s.Size(), 5);
  EXPECT_EQ(s.Position(), 5);
  EXPECT_EQ(s.Capacity(), 8192);
  s.SetPosition(1);
  char buf[8] = {};
  // Only four bytes remain from position 1, so the read is short; the next one answers 0 and
  // ReadBuffer raises.
  EXPECT_EQ(s.Read(buf, 8), 4);
  EXPECT_EQ(std::string(buf, 4), "ello");
  EXPECT_EQ(s.Read(buf, 8), 0);
  EXPECT_THROW(s.ReadBuffer(buf, 1), EReadError);
}

TEST(MemoryStream, WriteAfterSeekPastEndFillsTheGapWithZeros) {
  TMemoryStream s;
  s.WriteBuffer("ab", 2);
  s.SetSize(int64_t{1});  // cut "b" off; the byte must not come back
  EXPECT_EQ(s.Position(), 1);
  EXPECT_EQ(s.Seek(int32_t{9000}, soFromBeginning), 9000);
  EXPECT_EQ(s.Size(), 1);  // seeking alone does not change the size
  s.WriteBuffer("z", 1);
  EXPECT_EQ(s.Size(), 9001);
  // 9001 bytes need two steps of 8192.
  EXPECT_EQ(s.Capacity(), 16384);
  const std::string c = Content(s);
  EXPECT_EQ(c[0], 'a');
  EXPECT_EQ(c.substr(1, 8999), std::string(8999, '\0'));
  EXPECT_EQ(c[9000], 'z');
}

TEST(MemoryStream, NegativePositionMovesNothing) {
  TMemoryStream s;
  s.WriteBuffer("abc", 3);
  // Counted from the size: 3 - 5 = -2. The seek itself is accepted, and only the transfers that
  // follow fail.
  EXPECT_EQ(s.Seek(int64_t{-5}, TSeekOrigin::soEnd), -2);
  char c = 0;
  EXPECT_EQ(s.Read(&c, 1), 0);
  EXPECT_THROW(s.WriteBuffer("x", 1), EWriteError);
  EXPECT_EQ(Content(s), "abc");
}

TEST(Stream, ThirtyTwoBitSeekChecksOriginAndRange) {
  TMemoryStream s;
  s.WriteBuffer("abcdef", 6);
  EXPECT_EQ(s.Seek(int32_t{-2}, soFromEnd), 4);
  EXPECT_EQ(s.Seek(int32_t{1}, soFromCurrent), 5);
  EXPECT_THROW(s.Seek(int32_t{0}, uint16_t{3}), EStreamError);
  // 2^33 is a valid position but does not fit the 32-bit result, so even a move by 0 from there
  // raises.
  s.Seek(int64_t{1} << 33, TSeekOrigin::soBeginning);
  EXPECT_THROW(s.Seek(int32_t{0}, soFromCurrent), ERangeError);
}

TEST(Stream, CopyFromZeroCopiesTheWholeSource) {
  TMemoryStream src, dst;
  src.WriteBuffer("0123456789", 10);
  EXPECT_EQ(dst.CopyFrom(src, 0), 10);
  EXPECT_EQ(Content(dst), "0123456789");
  src.SetPosition(8);
  // A nonzero count starts at the source's current position, where only two of the five bytes are
  // left.
  EXPECT_THROW(dst.CopyFrom(src, 5), EReadError);

  TMemoryStream loaded;
  loaded.LoadFromStream(dst);
  EXPECT_EQ(Content(loaded), "0123456789");
  EXPECT_EQ(loaded.Position(), 0);
}
