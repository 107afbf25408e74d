#include "platform/imaging/Picture.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/imaging/Bitmap.h"
#include "platform/imaging/JPEGImage.h"
#include "platform/rtl/Unicode.h"
#include "testing/TempDir.h"

namespace {

using testing_support::TempDir;

void SaveBitmap(const std::string& path, int width, int height, TColor colour) {
  TBitmap bitmap(width, height);
  bitmap.Canvas().Brush.Color = colour;
  bitmap.Canvas().FillRect(Rect(0, 0, width, height));
  bitmap.SaveToFile(Utf8ToUtf16(path));
}

TEST(PictureTest, LoadsByExtensionInAnyCase) {
  TempDir dir;
  SaveBitmap(dir.file("a.BMP"), 3, 2, clYellow);
  TPicture picture;
  picture.LoadFromFile(dir.file16("a.BMP"));
  ASSERT_NE(dynamic_cast<TBitmap*>(picture.Graphic()), nullptr);
  EXPECT_EQ(picture.Width(), 3);
  EXPECT_EQ(picture.Bitmap().Pixel(2, 1), clYellow);

  // A bitmap file named as a JPEG is read as a JPEG and refused; the picture stays.
  SaveBitmap(dir.file("b.jpeg"), 1, 1, clRed);
  EXPECT_THROW(picture.LoadFromFile(dir.file16("b.jpeg")), EInvalidGraphic);
  EXPECT_EQ(picture.Width(), 3);

  try {
    picture.LoadFromFile(dir.file16("c.Gif"));
    ADD_FAILURE();
  } catch (const EInvalidGraphic& e) {
    EXPECT_EQ(e.Message(), u"Unknown picture file extension (.gif)");
  }
  EXPECT_THROW(picture.LoadFromFile(dir.file16("missing.bmp")), EStreamError);
  EXPECT_EQ(picture.Width(), 3);
}

TEST(PictureTest, HoldsCopiesAndTurnsIntoABitmapOnRequest) {
  TBitmap bitmap(4, 4);
  TPicture picture;
  int changes = 0;
  picture.OnChange = [&] { ++changes; };
  EXPECT_TRUE(picture.Empty());
  picture.SetGraphic(&bitmap);
  EXPECT_EQ(changes, 1);
  bitmap.SetSize(1, 1);  // the picture holds its own copy
  EXPECT_EQ(picture.Width(), 4);

  TPicture other;
  other.Assign(picture);
  EXPECT_EQ(other.Height(), 4);
  picture.Clear();
  EXPECT_TRUE(picture.Empty());
  EXPECT_EQ(changes, 2);
  picture.Bitmap();  // a new bitmap in place of nothing is a change; the same bitmap is not
  picture.Bitmap();
  EXPECT_EQ(changes, 3);
  EXPECT_EQ(other.Height(), 4);

  TJPEGImage jpeg;
  other.SetGraphic(&jpeg);
  EXPECT_NE(dynamic_cast<TJPEGImage*>(other.Graphic()), nullptr);
  TBitmap& fresh = other.Bitmap();  // the JPEG image gives way to an empty bitmap
  EXPECT_TRUE(fresh.Empty());
  EXPECT_EQ(other.Graphic(), &fresh);
}

TEST(PictureTest, SavesWhatItHolds) {
  TempDir dir;
  SaveBitmap(dir.file("a.bmp"), 2, 2, clAqua);
  TPicture picture;
  picture.LoadFromFile(dir.file16("a.bmp"));
  picture.SaveToFile(dir.file16("b.bmp"));
  TBitmap back;
  back.LoadFromFile(dir.file16("b.bmp"));
  EXPECT_EQ(back.Pixel(1, 1), clAqua);
}

}  // namespace
