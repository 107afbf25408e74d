/*
 * Checks the photo reading on real files written to a temporary folder, then the menu on a small
 * window with one image. The reading tests compare size and depth and expect exceptions for bad
 * input. The menu tests click items through the form harness; answers to dialogs and message boxes
 * are registered before the click that opens them. The bound-field test follows one record through
 * load, failed loads and deletion, using the table state to tell whether the picture was changed.
 */
#include "app/core/imaging/CoverPhoto.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/imaging/Bitmap.h"
#include "platform/imaging/Graphic.h"
#include "platform/rtl/Unicode.h"
#include "platform/widgets/DBCtrls.h"
#include "testing/BookWindowFixture.h"
#include "testing/PictureFiles.h"
#include "testing/TempDir.h"

namespace {

using testing_support::BookWindowFixture;
using testing_support::FormHarness;
using testing_support::TempDir;

enum class Kind { Jpeg, Bmp, Tiff };

// Writes a picture of the given kind and returns its path in the form ReadCoverPhoto takes. The
// kind chooses the content and the name chooses the extension, so a caller has to keep the two in
// step.
std::u16string WritePicture(const TempDir& dir, Kind kind, const std::string& name, int width, int height) {
  const std::string path = dir.file(name);
  switch (kind) {
    case Kind::Jpeg: testing_support::WriteJpegFile(path, width, height); break;
    // Eight bits per pixel lets the depth check tell an untouched bitmap (8) from a scaled one
    // (24).
    case Kind::Bmp: testing_support::WriteBmpFile(path, width, height, pf8bit); break;
    case Kind::Tiff: testing_support::WriteTiffFile(path, width, height); break;
  }
  return Utf8ToUtf16(path);
}

// The size table for every kind, with the depth the photo keeps: its own when it fits, 24
// bits when it was scaled.
TEST(CoverPhoto, SizesAndDepthsOfEveryKind) {
  struct Case {
    Kind kind;
    const char* name;
    int width, height, photoWidth, photoHeight, bits;
  };
  // The rows cover both sides of the limit. 105 × 105 just fits and keeps its 8 bits, while 105 ×
  // 106 is one pixel too high: the height becomes 105 and the width 105 · 105 / 106, about 104.06,
  // so 104. The names mix upper and lower case to exercise the extension matching.
  const Case cases[] = {
      {Kind::Jpeg, "a.jpg", 210, 140, 105, 70, 24},   {Kind::Jpeg, "b.JPEG", 140, 210, 70, 105, 24},
      {Kind::Jpeg, "c.Jpg", 100, 80, 100, 80, 24},    {Kind::Bmp, "d.bmp", 300, 300, 105, 105, 24},
      {Kind::Bmp, "e.BMP", 105, 106, 104, 105, 24},   {Kind::Bmp, "f.bmp", 105, 105, 105, 105, 8},
      {Kind::Tiff, "g.tif", 210, 140, 105, 70, 24},   {Kind::Tiff, "h.TIFF", 60, 50, 60, 50, 32},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::unique_ptr<TBitmap> photo = ReadCoverPhoto(WritePicture(dir, c.kind, c.name, c.width, c.height));
    EXPECT_EQ(photo->Width(), c.photoWidth);
    EXPECT_EQ(photo->Height(), c.photoHeight);
    EXPECT_EQ(photo->BitsPerPixel(), c.bits);
  }
}

TEST(CoverPhoto, UnreadableFilesAndOtherExtensionsAreRefused) {
  TempDir dir;
  std::ofstream(dir.file("broken.tif")) << "not a picture";
  std::ofstream(dir.file("broken.jpg")) << "not a picture";
  // The content is a proper bitmap, so it is the extension alone that gets this file refused. The
  // two broken files have accepted extensions and fail in decoding, and missing.bmp is never
  // created.
  testing_support::WriteBmpFile(dir.file("photo.png"), 10, 10);
  for (const char* name : {"broken.tif", "broken.jpg", "photo.png", "missing.bmp"})
    EXPECT_ANY_THROW(ReadCoverPhoto(Utf8ToUtf16(dir.file(name)))) << name;
}

// A minimal window for the menu. The image is declared before the menu because the menu's
// constructor already uses it and its parent form; destruction runs the other way round, menu
// first.
class TPhotoWindow : public TForm {
public:
  TDBImage DBImage1{*this, u"DBImage1"};
  TCoverPhotoMenu photo{DBImage1};
};

// The modification window's bound field: a photo that cannot be read shows the error box
// and leaves the record alone; "Törlés" then post empties FOTO.
TEST(CoverPhotoMenu, BoundFieldKeepsItsPhotoOnAFailedLoadAndClearsOnDeletion) {
  BookWindowFixture fixture;
  TempDir dir;
  // The row is seeded without FOTO, so the bytes found after the first post come from the loaded
  // picture.
  fixture.folder.Seed(u"K_data", {{{u"CIM", u"Kert"}, {u"BAR", 1}, {u"AR", 1}, {u"ERT", 1}}});
  TDataModule1& module = fixture.OpenModule();
  TPhotoWindow window;
  window.DBImage1.SetDataSource(&module.dsr_K_data);
  window.DBImage1.SetDataField(u"FOTO");
  EXPECT_EQ(window.photo.OpenPictureDialog1.Title(), u"Tárolandó fotó állomány:");
  EXPECT_TRUE(window.photo.Igaztskzpre1.Checked());

  const std::u16string good = WritePicture(dir, Kind::Jpeg, "good.jpg", 210, 140);
  // The answer plays the user: it puts a file name into the dialog and returns true for
  // acceptance. It has to be set after the handler's own clearing of the name, which holds because
  // it runs inside Execute.
  fixture.harness.AnswerDialog([&](TCommonDialog& d) {
    static_cast<TOpenDialog&>(d).SetFileName(good);
    return true;
  });
  FormHarness::ClickMenuItem(window, u"Betltsfjlbl1", u"DBImage1");
  // Loading changes the bound picture, and that alone puts the record into edit state; the test
  // makes no Edit call.
  ASSERT_EQ(module.tbl_K_data.State(), dsEdit);
  module.tbl_K_data.Post();
  EXPECT_FALSE(module.tbl_K_data.FieldByName(u"FOTO")->IsNull());
  // Kept as the reference for the comparison after the failed loads.
  const std::string stored = ReadPictureBytes(*module.tbl_K_data.FieldByName(u"FOTO"));

  // The first file fails in the TIFF decoder and the second on its extension, so both ways of
  // failing pass through the handler's catch.
  for (const char* bad : {"broken.tif", "photo.png"}) {
    std::ofstream(dir.file(bad)) << "not a picture";
    // Answers the error box that the handler shows for the exception.
    fixture.harness.AnswerMessage(IDOK);
    fixture.harness.AnswerDialog([&](TCommonDialog& d) {
      static_cast<TOpenDialog&>(d).SetFileName(Utf8ToUtf16(dir.file(bad)));
      return true;
    });
    FormHarness::ClickMenuItem(window, u"Betltsfjlbl1", u"DBImage1");
    // Browse state shows that the picture was not assigned, since an assignment would have started
    // an edit. The width of 105 is that of the good photo, scaled from 210 × 140 to 105 × 70.
    EXPECT_EQ(module.tbl_K_data.State(), dsBrowse) << bad;
    EXPECT_EQ(window.DBImage1.Picture().Width(), 105) << bad;
  }
  // One box for each bad file; the good load showed none.
  EXPECT_EQ(fixture.harness.Messages().size(), 2u);
  EXPECT_EQ(ReadPictureBytes(*module.tbl_K_data.FieldByName(u"FOTO")), stored);

  FormHarness::ClickMenuItem(window, u"rls1", u"DBImage1");
  ASSERT_EQ(module.tbl_K_data.State(), dsEdit);
  module.tbl_K_data.Post();
  EXPECT_TRUE(module.tbl_K_data.FieldByName(u"FOTO")->IsNull());
  window.DBImage1.SetDataSource(nullptr);
}

TEST(CoverPhotoMenu, CentringAndStretchingFollowTheirItems) {
  FormHarness harness;
  TPhotoWindow window;
  // The menu starts with centring on and stretching off, so one click on each item reverses both.
  FormHarness::ClickMenuItem(window, u"Igaztskzpre1", u"DBImage1");
  FormHarness::ClickMenuItem(window, u"Kitlts1", u"DBImage1");
  EXPECT_FALSE(window.DBImage1.Center());
  EXPECT_TRUE(window.DBImage1.Stretch());
  // A cancelled dialog changes nothing.
  harness.AnswerDialog([](TCommonDialog&) { return false; });
  FormHarness::ClickMenuItem(window, u"Betltsfjlbl1", u"DBImage1");
  EXPECT_TRUE(window.DBImage1.Picture().Empty());
}

}  // namespace
