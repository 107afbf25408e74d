// The window layer's colours and pictures are the imaging layer's: a unit may include both.
#include "platform/imaging/Graphic.h"
#include "platform/widgets/Graphics.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <type_traits>

#include "platform/imaging/Bitmap.h"
#include "platform/imaging/JPEGImage.h"
#include "platform/widgets/QtBridge.h"

static_assert(std::is_same_v<decltype(clMoneyGreen), const TColor>);
static_assert(RGB(0xC0, 0xDC, 0xC0) == clMoneyGreen && GetBValue(clBlue) == 0xFF);
static_assert(!IsSystemColor(clWhite) && IsSystemColor(clBtnFace));

namespace {

TEST(GraphicsTest, ShowsEveryPixelFormatAndOtherGraphicsThroughABitmap) {
  for (TPixelFormat format : {pf1bit, pf4bit, pf8bit, pf24bit, pf32bit}) {
    SCOPED_TRACE(format);
    TPicture picture;
    TBitmap& bitmap = picture.Bitmap();
    bitmap.SetPixelFormat(format);
    bitmap.SetSize(3, 2);
    bitmap.Canvas().Brush.Color = clWhite;
    bitmap.Canvas().FillRect(Rect(0, 0, 3, 2));
    bitmap.SetPixel(2, 1, clBlack);
    const QImage image = ToQImage(picture);
    ASSERT_EQ(image.size(), QSize(3, 2));
    EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(2, 1), QColor(Qt::black));
  }

  // A JPEG image shows through its decoded bitmap; an empty picture gives a null image.
  QImage blue(8, 8, QImage::Format_RGB32);
  blue.fill(Qt::blue);
  QByteArray file;
  QBuffer buffer(&file);
  buffer.open(QIODevice::WriteOnly);
  ASSERT_TRUE(blue.save(&buffer, "JPEG"));
  TJPEGImage jpeg;
  jpeg.LoadFromBytes(std::span(reinterpret_cast<const std::uint8_t*>(file.constData()), size_t(file.size())));
  TPicture picture;
  EXPECT_TRUE(ToQImage(picture).isNull());
  picture.SetGraphic(&jpeg);
  const QColor shown = ToQImage(picture).pixelColor(4, 4);
  EXPECT_LE(shown.red(), 8);
  EXPECT_GE(shown.blue(), 247);
  picture.Clear();
  EXPECT_TRUE(ToQImage(picture).isNull());
  EXPECT_THROW(picture.Bitmap().LoadFromBytes({}), EInvalidGraphic);  // one error class for both layers
}

}  // namespace
