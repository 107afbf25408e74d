#include "platform/widgets/Dialogs.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <fstream>

#include "platform/imaging/Bitmap.h"
#include "platform/rtl/Unicode.h"
#include "platform/widgets/Forms.h"
#include "platform/widgets/Graphics.h"
#include "testing/TempDir.h"

namespace {

// The picture dialog offers by default what a picture loads by extension, and nothing
// else: TIFF files are read by the program through LoadTiffBitmap, with a filter of its own.
TEST(DialogsTest, PictureDialogOffersWhatAPictureLoads) {
  TForm form;
  TOpenPictureDialog dialog(form, u"OpenPictureDialog1");
  testing_support::TempDir dir;

  TBitmap bitmap(2, 2);
  QImage image(4, 4, QImage::Format_RGB32);
  image.fill(Qt::red);
  QByteArray jpeg;
  QBuffer buffer(&jpeg);
  buffer.open(QIODevice::WriteOnly);
  ASSERT_TRUE(image.save(&buffer, "JPEG"));

  int tried = 0;
  for (const TFilterEntry& entry : ParseFilter(dialog.Filter())) {
    for (const std::u16string& pattern : entry.patterns) {
      ASSERT_EQ(pattern.substr(0, 2), u"*.");
      const std::u16string name = Utf8ToUtf16(dir.path()) + u"/photo" + pattern.substr(1);
      if (pattern == u"*.bmp") {
        bitmap.SaveToFile(name);
      } else {
        std::ofstream(Utf16ToUtf8(name), std::ios::binary).write(jpeg.constData(), jpeg.size());
      }
      TPicture picture;
      SCOPED_TRACE(Utf16ToUtf8(pattern));
      EXPECT_NO_THROW(picture.LoadFromFile(name));
      EXPECT_FALSE(picture.Empty());
      ++tried;
    }
  }
  EXPECT_GE(tried, 3);
  TPicture picture;
  EXPECT_THROW(picture.LoadFromFile(Utf8ToUtf16(dir.path()) + u"/photo.tif"), EInvalidGraphic);
}

}  // namespace
