/*
 * Fixes the byte layout of blob values: a type word first, then either embedded data or a
 * length-prefixed file name. It also covers rejection of truncated values and the rewriting of
 * file paths relative to the database folder.
 */
#include "components/QdbBlobStream.h"

#include <gtest/gtest.h>

#include "platform/dataset/DatabaseError.h"

namespace {

TEST(QdbBlobValues, TypeWordsTellEmbeddedValuesFromLinkedFiles) {
  EXPECT_EQ(BlobTypeWord(tbfUnknown, true), 0);
  EXPECT_EQ(BlobTypeWord(tbfBMP, true), 2);
  EXPECT_EQ(BlobTypeWord(tbfBMP, false), 1);
  EXPECT_EQ(BlobTypeWord(tbfJPG, true), 12);
  const std::vector<std::uint8_t> linked = LinkedBlobValue(u"covers/a.bmp");
  EXPECT_EQ(BlobTypeWordOf(linked), 1);
  EXPECT_TRUE(IsLinkedBlob(linked));
  // The type word and the name length take two bytes each and the name 12, so the data starts at
  // 16.
  EXPECT_EQ(BlobDataStart(linked, u"FOTO"), 4u + 12u);
  EXPECT_EQ(LinkedBlobName(linked, u"FOTO"), u"covers/a.bmp");
  const std::vector<std::uint8_t> embedded = {0, 0, 'B', 'M'};
  EXPECT_FALSE(IsLinkedBlob(embedded));
  EXPECT_EQ(BlobDataStart(embedded, u"FOTO"), 2u);
  EXPECT_EQ(LinkedBlobName(embedded, u"FOTO"), u"");
  // An empty value has no type word to skip and is accepted, unlike a single byte, which counts as
  // damage.
  EXPECT_EQ(BlobDataStart({}, u"FOTO"), 0u);
}

TEST(QdbBlobValues, ANameLengthBeyondTheValueIsDamage) {
  const std::vector<std::vector<std::uint8_t>> damaged = {
      {1},                      // no room for the type word
      {1, 0, 9},                // no room for the name length
      {1, 0, 9, 0, 'a', 'b'},   // a name longer than the value
      {1, 0, 0xFF, 0xFF},       // the largest length, nothing behind it
  };
  for (const auto& value : damaged) {
    try {
      BlobDataStart(value, u"FOTO");
      // FAIL leaves the test at once, so the first value accepted without an exception ends the
      // loop.
      FAIL();
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(e.Message(), u"The value of blob field FOTO is damaged");
    }
  }
}

TEST(QdbBlobValues, LinkedNamesAreRelativeToTheDatabaseFolder) {
  const struct {
    const char16_t* Folder;
    const char16_t* File;
    const char16_t* Relative;
  } cases[] = {
      {u"/data/books", u"/data/books/covers/a.bmp", u"covers/a.bmp"},
      {u"/data/books/", u"/data/books/covers/a.bmp", u"covers/a.bmp"},
      {u"/data/books", u"/data/photos/a.bmp", u"../photos/a.bmp"},
      {u"/data/books", u"/elsewhere/a.bmp", u"../../elsewhere/a.bmp"},
      {u"/data/books", u"covers/a.bmp", u"covers/a.bmp"},
  };
  // A trailing slash on the folder makes no difference, and an already relative name stays
  // unchanged.
  for (const auto& c : cases) EXPECT_EQ(RelativeBlobName(c.Folder, c.File), c.Relative);
}

}  // namespace
