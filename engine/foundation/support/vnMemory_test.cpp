/*
 * Checks the byte-buffer access, the file-name helpers and the identifier rules from the caller's
 * side. The buffer cases write into a small vector, then compare raw bytes or read the value back,
 * which fixes both the stored layout and the round trip. A vector turns into a span at each call,
 * so its size is the limit the range checks work with. Cases about refused writes compare the
 * entire buffer afterwards. The cases share no state, and the file lookup alone touches the disk,
 * inside a temporary directory.
 */
#include "engine/foundation/support/vnMemory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "testing/TempDir.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(vnMemory, NumbersAreLittleEndianAtAnyOffset) {
  // The filler 0xEE reveals a stray write: bytes 0 to 2 and byte 7 must still hold it after the
  // number went to bytes 3 to 6.
  Bytes buf(24, 0xEE);
  TvnMemory::WriteInt32(buf, 3, 16909060);  // 0x01020304
  EXPECT_EQ((Bytes{0xEE, 0xEE, 0xEE, 0x04, 0x03, 0x02, 0x01, 0xEE}), Bytes(buf.begin(), buf.begin() + 8));
  EXPECT_EQ(16909060, TvnMemory::ReadInt32(buf, 3));

  TvnMemory::WriteInt16(buf, 9, -2);
  EXPECT_EQ(0xFE, buf[9]);
  EXPECT_EQ(0xFF, buf[10]);
  EXPECT_EQ(-2, TvnMemory::ReadInt16(buf, 9));
  EXPECT_EQ(0xFFFE, TvnMemory::ReadUInt16(buf, 9));

  TvnMemory::WriteInt64(buf, 11, -1234567890123456789LL);
  EXPECT_EQ(-1234567890123456789LL, TvnMemory::ReadInt64(buf, 11));
  // Bytes 1 to 8 overlap the 32-bit number, which has been checked by now. -0.125 is -2^-3, so the
  // biased exponent is 1020 (0x3FC); with the sign bit in front, the top byte is 0xBF.
  TvnMemory::WriteDouble(buf, 1, -0.125);
  EXPECT_EQ(-0.125, TvnMemory::ReadDouble(buf, 1));
  EXPECT_EQ(0xBF, buf[8]);  // sign and exponent in the last byte

  // Offset 23 is the last byte of the 24, so an access that ends exactly at the buffer's end must
  // pass. The same byte reads as -5 signed and 256 - 5 = 251 unsigned.
  TvnMemory::WriteInt8(buf, 23, -5);
  EXPECT_EQ(-5, TvnMemory::ReadInt8(buf, 23));
  EXPECT_EQ(251, TvnMemory::ReadUInt8(buf, 23));
}

TEST(vnMemory, AccessOutsideTheBufferRaisesAndTouchesNothing) {
  Bytes buf(8, 0);
  EXPECT_THROW(TvnMemory::ReadInt32(buf, 5), ERangeError);
  EXPECT_THROW(TvnMemory::ReadInt64(buf, 1), ERangeError);
  EXPECT_THROW(TvnMemory::ReadInt8(buf, 8), ERangeError);
  // The offset is compared with the size before the count is looked at. A plain sum of offset and
  // count would wrap here to 1 and seem to fit.
  EXPECT_THROW(TvnMemory::ReadInt16(buf, SIZE_MAX), ERangeError);
  EXPECT_THROW(TvnMemory::WriteInt32(buf, 6, -1), ERangeError);
  EXPECT_THROW(TvnMemory::ReadGuid(buf, 0), ERangeError);
  EXPECT_THROW(TvnMemory::Fill(buf, 4, 5, 1), ERangeError);
  // The source range 0 to 3 fits, but the target would need bytes 5 to 8 of 8: both ends of a copy
  // are checked.
  EXPECT_THROW(TvnMemory::Copy(buf, 0, 4, buf, 5), ERangeError);
  EXPECT_EQ(Bytes(8, 0), buf);
}

TEST(vnMemory, GuidKeepsItsStoredLayout) {
  const TGUID g{0x01020304, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 16}};
  Bytes buf(17, 0);
  TvnMemory::WriteGuid(buf, 1, g);
  // The first three fields are stored low byte first, the last eight bytes in their given order.
  // Offset 1 plus 16 bytes fills the buffer to its end.
  EXPECT_EQ((Bytes{0, 4, 3, 2, 1, 6, 5, 8, 7, 9, 10, 11, 12, 13, 14, 15, 16}), buf);
  EXPECT_EQ(g, TvnMemory::ReadGuid(buf, 1));
}

TEST(vnMemory, CopyAllowsOverlapAndFillSetsBytes) {
  Bytes buf{1, 2, 3, 4, 5, 6};
  // The target starts inside the source. A simple forward byte loop would read bytes it had
  // already replaced and give 1, 2, 1, 2, 1, 2.
  TvnMemory::Copy(buf, 0, 4, buf, 2);
  EXPECT_EQ((Bytes{1, 2, 1, 2, 3, 4}), buf);
  const Bytes src{9, 8};
  TvnMemory::Copy(src, buf, 4);
  EXPECT_EQ((Bytes{1, 2, 1, 2, 9, 8}), buf);
  TvnMemory::Fill(buf, 1, 2, 0x7F);
  EXPECT_EQ((Bytes{1, 0x7F, 0x7F, 2, 9, 8}), buf);
}

// Every length up to a little beyond two words, and a difference at every position of it
// (in the words and in the bytes after them); spans of different lengths are never the same.
TEST(vnMemory, SameBytesFindsADifferenceAnywhere) {
  // Lengths 0 to 3 take the byte loop, 4 to 7 two overlapping 4-byte reads, and longer ones whole
  // words plus an overlapping last word: for 19 these start at 0, 8 and 11.
  for (size_t n = 0; n <= 19; ++n) {
    std::vector<uint8_t> a(n), b(n);
    for (size_t i = 0; i < n; ++i) a[i] = b[i] = uint8_t(i * 37 + 1);
    EXPECT_TRUE(TvnMemory::SameBytes(a, b)) << n;
    for (size_t i = 0; i < n; ++i) {
      // Flips one bit at one position; the second flip restores it, so each round differs in a
      // single byte.
      b[i] ^= 0x80;
      EXPECT_FALSE(TvnMemory::SameBytes(a, b)) << n << " at " << i;
      b[i] ^= 0x80;
    }
    if (n > 0) {
      // The shorter span agrees in all its bytes, so only the length test can tell the two apart.
      EXPECT_FALSE(TvnMemory::SameBytes(std::span(a), std::span(b).first(n - 1))) << n;
    }
  }
}

TEST(vnMemory, BlocksAllocateZeroedAndGrowKeepingContent) {
  auto block = TvnMemory::AllocMemory(16, true);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(0, block[i]);
  // The last byte of the old size is marked, to show that growing keeps the content right up to
  // its end. The added bytes are undefined and therefore not looked at.
  block[15] = 42;
  TvnMemory::ReallocMemory(block, 4096);
  EXPECT_EQ(42, block[15]);
  TvnMemory::FreeMemory(block);
  EXPECT_EQ(nullptr, block.get());
}

TEST(vnMemory, Real48ConvertsBothWays) {
  // 1.0: exponent 129, fraction 0; -1.5: fraction bit 38 set and the sign bit.
  EXPECT_EQ(1.0, TvnMemory::Real48ToDouble(TReal48{129, 0, 0, 0, 0, 0}));
  EXPECT_EQ(-1.5, TvnMemory::Real48ToDouble(TReal48{129, 0, 0, 0, 0, 0xC0}));
  // Exponent byte 0 means the value 0, whatever the fraction bytes hold.
  EXPECT_EQ(0.0, TvnMemory::Real48ToDouble(TReal48{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ((TReal48{129, 0, 0, 0, 0, 0xC0}), TvnMemory::DoubleToReal48(-1.5));

  for (double v : {0.0, 1.0, -2.0, 100.25, 123456.789, -1e-30, 3.5e37, 0.1}) {
    const double back = TvnMemory::Real48ToDouble(TvnMemory::DoubleToReal48(v));
    // Rounding to 39 fraction bits is off by at most 2^-40 of the value, about 9e-13, well within
    // the 1e-11 allowed. For 0.0 the tolerance is 0, so that result must be exact.
    EXPECT_NEAR(v, back, std::fabs(v) * 1e-11) << v;
  }
  // 1 + 2^-39 is the last bit the form holds; 1 + 2^-41 rounds away.
  const double fine = 1.0 + std::ldexp(1.0, -39);
  EXPECT_EQ(fine, TvnMemory::Real48ToDouble(TvnMemory::DoubleToReal48(fine)));
  // One step at 1.0 is 2^-39, so 2^-41 is a quarter step and rounds down.
  EXPECT_EQ(1.0, TvnMemory::Real48ToDouble(TvnMemory::DoubleToReal48(1.0 + std::ldexp(1.0, -41))));

  Bytes buf(9, 0);
  TvnMemory::WriteReal48(buf, 3, TvnMemory::DoubleToReal48(-100.25));
  EXPECT_EQ(-100.25, TvnMemory::ReadReal48(buf, 3));
  EXPECT_THROW(TvnMemory::ReadReal48(buf, 4), ERangeError);
  EXPECT_THROW(TvnMemory::DoubleToReal48(1e300), EOverflow);
  EXPECT_THROW(TvnMemory::DoubleToReal48(NAN), EInvalidOp);
  EXPECT_EQ(0.0, TvnMemory::Real48ToDouble(TvnMemory::DoubleToReal48(1e-300)));
}

TEST(vnMemory, CountedAnsiStringsAreCutByMaxLen) {
  Bytes buf(300, 0);
  const std::string text(300, 'x');
  // The count is a single byte, so 300 characters are cut to 255; with the count byte that makes
  // 256 bytes.
  EXPECT_EQ(256u, TvnMemory::WriteBPAnsiString(buf, 0, -1, text));
  EXPECT_EQ(255, buf[0]);
  EXPECT_EQ(std::string(255, 'x'), TvnMemory::ReadBPAnsiString(buf, 0));

  EXPECT_EQ(12u, TvnMemory::WriteWPAnsiString(buf, 7, 10, "abcdefghijkl"));
  EXPECT_EQ(10, TvnMemory::ReadInt16(buf, 7));
  EXPECT_EQ("abcdefghij", TvnMemory::ReadWPAnsiString(buf, 7));

  // 1252 bytes pass unchanged.
  TvnMemory::WriteBPAnsiString(buf, 100, 5, "\xC1rv\xEDz");
  EXPECT_EQ("\xC1rv\xEDz", TvnMemory::ReadBPAnsiString(buf, 100));
}

TEST(vnMemory, WideStringsRoundTrip) {
  Bytes buf(40, 0xAA);
  const std::u16string text = u"Árvíztűrő";
  EXPECT_EQ(2u + 18, TvnMemory::WriteWPWideString(buf, 1, -1, text));
  EXPECT_EQ(text, TvnMemory::ReadWPWideString(buf, 1));
  // The shorter text overwrites only the start of the longer one, whose other characters stay in
  // the buffer. The count alone must end the text.
  TvnMemory::WriteWPWideString(buf, 1, 3, text);
  EXPECT_EQ(u"Árv", TvnMemory::ReadWPWideString(buf, 1));

  // A stored count of 0 reads no characters; a count with bit 15 set reads as empty.
  Bytes empty{0, 0};
  EXPECT_EQ(u"", TvnMemory::ReadWPWideString(empty, 0));
  // These two bytes are 0x8000, or -32768 as a signed count. It is taken as empty text, not as a
  // range error.
  Bytes negative{0x00, 0x80, 'a', 0};
  EXPECT_EQ(u"", TvnMemory::ReadWPWideString(negative, 0));
  EXPECT_EQ("", TvnMemory::ReadWPAnsiString(negative, 0));

  // Four characters and the closing zero character take 5 * 2 = 10 bytes.
  EXPECT_EQ(10u, TvnMemory::WriteZTWideString(buf, 3, 4, u"abcdef"));
  EXPECT_EQ(u"abcd", TvnMemory::ReadZTWideString(buf, 3));
  EXPECT_EQ(4u, TvnMemory::WriteZTAnsiString(buf, 20, -1, "xyz"));
  EXPECT_EQ("xyz", TvnMemory::ReadZTAnsiString(buf, 20));
}

TEST(vnMemory, StoredCountsAreBoundedByTheSlot) {
  // A byte count of 10 in a 6-byte slot, a word count of 300, a wide count of 3 with five
  // bytes left, a zero-terminated text without its zero: each is an error, not a read.
  Bytes bp{10, 'a', 'b', 'c', 'd', 'e'};
  EXPECT_THROW(TvnMemory::ReadBPAnsiString(bp, 0), ERangeError);
  EXPECT_EQ("abcde", TvnMemory::ReadBPAnsiString(Bytes{5, 'a', 'b', 'c', 'd', 'e'}, 0));
  // 0x2C, 0x01 is 0x012C = 300, with two bytes left to read.
  Bytes wp{0x2C, 0x01, 'a', 'b'};
  EXPECT_THROW(TvnMemory::ReadWPAnsiString(wp, 0), ERangeError);
  Bytes wide{3, 0, 'a', 0, 'b', 0, 'c'};
  EXPECT_THROW(TvnMemory::ReadWPWideString(wide, 0), ERangeError);
  Bytes zt{'a', 'b', 'c'};
  EXPECT_THROW(TvnMemory::ReadZTAnsiString(zt, 0), ERangeError);
  Bytes ztw{'a', 0, 'b', 0, 0};  // the odd last byte is no terminator
  EXPECT_THROW(TvnMemory::ReadZTWideString(ztw, 0), ERangeError);
  // Offset 6 is the end of the slot, so the count byte itself lies outside.
  EXPECT_THROW(TvnMemory::ReadBPAnsiString(bp, 6), ERangeError);
  EXPECT_THROW(TvnMemory::ReadZTAnsiString(zt, 3), ERangeError);
  EXPECT_THROW(TvnMemory::ReadZTAnsiString(TvnConstBytes(), 0), ERangeError);
  EXPECT_THROW(TvnMemory::ReadZTWideString(zt, 4), ERangeError);
}

TEST(vnMemory, WritersRefuseTextsTheSlotCannotHold) {
  Bytes slot(6, 0);
  EXPECT_THROW(TvnMemory::WriteBPAnsiString(slot, 0, -1, "abcdef"), ERangeError);
  EXPECT_THROW(TvnMemory::WriteWPWideString(slot, 0, -1, u"abc"), ERangeError);
  // Only 5 bytes remain from offset 1, while the five characters need a sixth for the zero.
  EXPECT_THROW(TvnMemory::WriteZTAnsiString(slot, 1, -1, "abcde"), ERangeError);
  EXPECT_THROW(TvnMemory::WriteZTWideString(slot, 0, -1, u"abc"), ERangeError);
  EXPECT_EQ(Bytes(6, 0), slot);  // nothing written
  // The cut comes before the range check: 1 + 5 bytes fill the slot exactly.
  EXPECT_EQ(6u, TvnMemory::WriteBPAnsiString(slot, 0, 5, "abcdef"));  // cut to the slot

  // A word count above 32767 would read back as empty: refused.
  Bytes big(70000, 0);
  // The buffer could hold the 40002 bytes, so it is the count limit that refuses this text. The
  // next call stores the longest one allowed, 2 + 32767 bytes.
  EXPECT_THROW(TvnMemory::WriteWPAnsiString(big, 0, -1, std::string(40000, 'x')), ERangeError);
  EXPECT_EQ(32769u, TvnMemory::WriteWPAnsiString(big, 0, -1, std::string(32767, 'x')));
  EXPECT_EQ(32767u, TvnMemory::ReadWPAnsiString(big, 0).size());
}

TEST(vnMemory, SplitAndComposeFileNames) {
  struct Case {
    std::u16string path, dir, base, ext;
  } cases[] = {
      {u"/data/books.qdbt", u"/data/", u"books", u".qdbt"},
      {u"/data/K_data!CIM.qdbi", u"/data/", u"K_data!CIM", u".qdbi"},
      {u"a.b.c", u"", u"a.b", u".c"},
      {u"/data.d/noext", u"/data.d/", u"noext", u""},
      {u"/data/.hidden", u"/data/", u"", u".hidden"},
      {u"/", u"/", u"", u""},
  };
  // The table includes a point in a directory name, which must not start an extension, and a name
  // that begins with its only point, which leaves the base empty.
  for (const Case& c : cases) {
    std::u16string dir, base, ext;
    SplitFileName(c.path, dir, base, ext);
    EXPECT_EQ(c.dir, dir);
    EXPECT_EQ(c.base, base);
    EXPECT_EQ(c.ext, ext);
    EXPECT_EQ(c.base, ExtractFileBaseName(c.path));
  }
  // The directory and extension of the given file name are both dropped, and the missing "/" after
  // "/db" is added.
  EXPECT_EQ(u"/db/books.qdbm", ComposeFileName(u"/db", u"/old/books.qdbt", u".qdbm"));
  EXPECT_EQ(u"/db/books.qdbm", ComposeFileName(u"/db/", u"books", u".qdbm"));
  EXPECT_EQ(u"books.qdbm", ComposeFileName(u"", u"books.x", u".qdbm"));
}

TEST(vnMemory, IsExistingFileRejectsFoldersAndMissingNames) {
  testing_support::TempDir dir;
  // The stream is a temporary, so the file is written and closed before the lookups below.
  std::ofstream(dir.file("k\xC3\xB6nyv.qdbt")) << "x";
  EXPECT_TRUE(IsExistingFile(dir.path16() + u"/könyv.qdbt"));
  // No entry has exactly this spelling, so the match must ignore case, also for Ö and ö.
  EXPECT_TRUE(IsExistingFile(dir.path16() + u"/KÖNYV.QDBT"));
  EXPECT_FALSE(IsExistingFile(dir.path16()));
  EXPECT_FALSE(IsExistingFile(dir.file16("missing")));
  EXPECT_FALSE(IsExistingFile(u""));
}

TEST(vnMemory, IdentifierRules) {
  EXPECT_EQ(0, CheckIdentifier(u"Größe_1"));
  EXPECT_EQ(0, CheckIdentifier(u"Über-2"));
  EXPECT_EQ(2, CheckIdentifier(u"1abc"));
  EXPECT_EQ(2, CheckIdentifier(u"ab c"));
  EXPECT_EQ(2, CheckIdentifier(u"café"));
  EXPECT_EQ(2, CheckIdentifier(u"ßa"));  // ß is valid, but no letter
  EXPECT_EQ(1, CheckIdentifier(u""));
  EXPECT_EQ(1, CheckIdentifier(std::u16string(40, u'a')));
  EXPECT_EQ(0, CheckIdentifier(std::u16string(39, u'a')));

  // "9" is no letter and becomes "A", the blank becomes "_" and "!" is dropped.
  EXPECT_EQ(u"A_Leben", MakeIdentifier(u"9 Leben!"));
  EXPECT_EQ(u"Ärger_über", MakeIdentifier(u"Ärger über"));
  EXPECT_EQ(u"A", MakeIdentifier(u"é"));
  // Empty text stays empty instead of becoming "A", so the result can still fail CheckIdentifier.
  // The same holds for the 45 characters below, which are not cut.
  EXPECT_EQ(u"", MakeIdentifier(u""));
  EXPECT_EQ(45u, MakeIdentifier(std::u16string(45, u'x')).size());
}

}  // namespace
