#include "platform/widgets/Dialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QFileDialog>
#include <QImage>
#include <QTimer>
#include <fstream>

#include "platform/imaging/Bitmap.h"
#include "platform/rtl/Unicode.h"
#include "platform/widgets/Forms.h"
#include "platform/widgets/Graphics.h"
#include "testing/TempDir.h"
#include "testing/qt/FormHarness.h"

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

// The chosen files come in order; each run starts with an empty list.
TEST(DialogsTest, OpenDialogListsTheChosenFilesOfEachRun) {
  testing_support::FormHarness harness;
  TForm form;
  TOpenDialog dialog(form, u"OpenDialog1");
  dialog.SetOptions(ofAllowMultiSelect);
  harness.AnswerDialog([](TCommonDialog& d) {
    auto& open = dynamic_cast<TOpenDialog&>(d);
    open.Files() = {u"/b.pdf", u"/a.pdf"};
    return true;
  });
  ASSERT_TRUE(dialog.Execute());
  EXPECT_EQ(dialog.Files(), (std::vector<std::u16string>{u"/b.pdf", u"/a.pdf"}));
  harness.AnswerDialog([](TCommonDialog& d) {
    EXPECT_TRUE(dynamic_cast<TOpenDialog&>(d).Files().empty());
    return false;
  });
  EXPECT_FALSE(dialog.Execute());
  EXPECT_TRUE(dialog.Files().empty());
}

// The platform's dialogs: several files may be chosen where allowed, and saving over an
// existing file is not questioned by the dialog.
TEST(DialogsTest, PlatformDialogsChooseSeveralFilesAndAskNoOverwriteQuestion) {
  testing_support::TempDir dir;
  const QString existing = QString::fromStdString(dir.path() + "/old.txt");
  std::ofstream(existing.toStdString()) << "x";
  TForm form;
  TSaveDialog save(form, u"SaveDialog1");
  TOpenDialog open(form, u"OpenDialog1");
  open.SetOptions(ofAllowMultiSelect);
  for (TOpenDialog* dialog : {static_cast<TOpenDialog*>(&save), &open}) {
    bool asks = true;
    QFileDialog::FileMode mode = QFileDialog::AnyFile;
    QTimer::singleShot(0, [&] {
      auto* shown = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(shown, nullptr);
      mode = shown->fileMode();
      asks = !shown->testOption(QFileDialog::DontConfirmOverwrite);
      if (asks && shown->acceptMode() == QFileDialog::AcceptSave) {
        shown->reject();  // accepting would stop at the dialog's own question
        return;
      }
      shown->selectFile(existing);
      static_cast<QDialog*>(shown)->accept();  // as the dialog's own button does
    });
    SCOPED_TRACE(Utf16ToUtf8(dialog->Name()));
    ASSERT_TRUE(dialog->ExecuteReal());
    EXPECT_EQ(dialog->FileName(), Utf8ToUtf16(existing.toStdString()));
    EXPECT_EQ(dialog->Files(), std::vector<std::u16string>{dialog->FileName()});
    EXPECT_EQ(mode, dialog == &open ? QFileDialog::ExistingFiles : QFileDialog::AnyFile);
  }
}

}  // namespace
