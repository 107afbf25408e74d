/*
 * Exercises pending long values in two ways. One test drives a whole list through adding, freeing,
 * finding and clearing entries, and watches which index each field gets. The others build single
 * entries by hand and pass them to the static transfer functions, which need no list, checking
 * both the bytes moved and the refusals.
 */
#include "engine/catalog/accessors/QdbPendingBlobs.h"

#include <gtest/gtest.h>

#include "engine/foundation/values/QdbColumnTypes.h"

namespace {

TEST(PendingBlobs, AFieldNeverGetsASecondEntry) {
  TQdbPendingBlobs blobs;
  const int first = blobs.Add(4);
  const int second = blobs.Add(5);
  blobs.Entry(second).AnsiData = "new value";
  blobs.Free(first);  // a free entry now lies before field 5's own one
  EXPECT_EQ(blobs.Add(5), second);
  EXPECT_EQ(blobs.Entry(second).AnsiData, "new value");
  EXPECT_EQ(blobs.Count(), 2);
  // Field 6 has no entry, so the search falls back to the first free one, index 0, which Free left
  // behind.
  EXPECT_EQ(blobs.Add(6), first);  // the free entry is reused, emptied
  EXPECT_TRUE(blobs.Entry(first).AnsiData.empty());
  EXPECT_EQ(blobs.Add(7), 2);  // none free: a new one at the end
  EXPECT_EQ(blobs.Find(8), -1);
  blobs.Clear();
  EXPECT_EQ(blobs.Count(), 3);
  EXPECT_EQ(blobs.Find(5), -1);
}

TEST(PendingBlobs, ChunksOutsideTheValueAreRefused) {
  TQdbBlobData memo{1, "abcdef", {}};
  TQdbBlobData blob{2, std::string("\x07\x00" "xyz", 5), {}};
  TQdbBlobData wide{3, {}, u"\u0151w"};
  struct Case {
    TQdbBlobData* entry;
    int16_t type;
    int64_t start;
    size_t size;
    bool inside;
    std::string expected;
  };
  // The blob holds 5 bytes, 2 of them its type, so reading 3 from byte 1 would need 4 data bytes
  // where 3 exist. The memo case at 7 shows that a start past the 6 bytes is refused even for an
  // empty chunk.
  const Case cases[] = {
      {&memo, ctMemo, 0, 6, true, "abcdef"},  {&memo, ctMemo, 4, 2, true, "ef"},
      {&memo, ctMemo, 4, 3, false, ""},       {&memo, ctMemo, -1, 1, false, ""},
      {&memo, ctMemo, 7, 0, false, ""},       {&blob, ctBlob, 0, 3, true, "xyz"},  // after the type bytes
      {&blob, ctBlob, 1, 3, false, ""},       {&wide, ctWideMemo, 0, 4, true, std::string("\x51\x01w\x00", 4)},
      {&wide, ctWideMemo, 3, 2, true, std::string("w\x00", 2)},  // from character 3 div 2
      {&wide, ctWideMemo, 2, 3, false, ""},   {&memo, ctLongInt, 0, 1, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << " " << c.start << " " << c.size);
    // The question marks make an unwanted write visible when the copy is refused.
    std::string out(c.size, '?');
    EXPECT_EQ(TQdbPendingBlobs::CopyOut(*c.entry, c.type, c.start, std::span(reinterpret_cast<uint8_t*>(out.data()), out.size())), c.inside);
    if (c.inside) EXPECT_EQ(out, c.expected);
    else EXPECT_EQ(out, std::string(c.size, '?'));  // nothing copied
  }
}

TEST(PendingBlobs, WritesLandInsideTheResizedValue) {
  TQdbBlobData blob{2, {}, {}};
  TQdbPendingBlobs::Resize(blob, ctBlob, 4);
  const uint8_t typeAndData[] = {9, 0, 'a', 'b'};
  EXPECT_TRUE(TQdbPendingBlobs::CopyIn(blob, ctBlob, 0, typeAndData));  // type bytes included
  EXPECT_EQ(blob.AnsiData, std::string("\x09\x00" "ab", 4));
  // Four bytes from byte 3 would end at 7, past the 4 bytes of the value.
  EXPECT_FALSE(TQdbPendingBlobs::CopyIn(blob, ctBlob, 3, typeAndData));
  EXPECT_EQ(TQdbPendingBlobs::ByteSize(blob, ctBlob), 4);

  TQdbBlobData wide{3, {}, {}};
  TQdbPendingBlobs::Resize(wide, ctWideMemo, 4);
  const uint8_t letters[] = {0x51, 0x01, 'w', 0};
  EXPECT_TRUE(TQdbPendingBlobs::CopyIn(wide, ctWideMemo, 0, letters));
  EXPECT_EQ(wide.WideData, u"\u0151w");
  EXPECT_EQ(TQdbPendingBlobs::ByteSize(wide, ctWideMemo), 4);
  EXPECT_EQ(TQdbPendingBlobs::ByteSize(wide, ctLongInt), -1);
}

}  // namespace
