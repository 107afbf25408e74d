/*
 * Compares drawn pictures with one another pixel by pixel, without stored images. PixelsOf turns a
 * picture into text and sets of these texts count the different ones, so a drawing may change as
 * long as it stays distinct.
 */
#include "app/core/shell/Pictures.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "app/core/shell/Form1Commands.h"
#include "platform/imaging/Bitmap.h"
#include "platform/imaging/Canvas.h"

namespace {

// The pixels of a picture as one text, to tell pictures apart.
std::string PixelsOf(TPicture& picture) {
  TBitmap& bitmap = picture.Bitmap();
  std::string pixels;
  // Goes row by row, with a comma after each value so that neighbouring numbers cannot run
  // together: 1 and 23 give "1,23,", while 12 and 3 give "12,3,".
  for (int y = 0; y < bitmap.Height(); ++y)
    for (int x = 0; x < bitmap.Width(); ++x) pixels += std::to_string(bitmap.Canvas().Pixel(x, y)) + ",";
  return pixels;
}

TEST(PicturesTest, EveryPictureButtonHasAFaceOfItsOwnAndLetteredButtonsNone) {
  std::set<std::string> faces;
  int pictured = 0;
  for (const mainwindow::ToolEntry& entry : mainwindow::ToolEntries()) {
    if (entry.command.action == mainwindow::Action::Separator) continue;
    TPicture picture;
    const bool painted = PaintToolButton(entry.name, picture);
    // A face is expected exactly for the entries without a caption; the entry's name is printed on
    // failure.
    EXPECT_EQ(painted, entry.caption.empty()) << std::string(entry.name.begin(), entry.name.end());
    if (!painted) {
      EXPECT_TRUE(picture.Empty());
      continue;
    }
    ++pictured;
    EXPECT_EQ(picture.Width(), 16);
    EXPECT_EQ(picture.Height(), 16);
    faces.insert(PixelsOf(picture));
  }
  EXPECT_EQ(pictured, 15);
  // 15 different texts from 15 pictures mean that no two faces are alike; a repeated one would
  // make the set smaller.
  EXPECT_EQ(faces.size(), 15u);
}

// The other windows' faces: the same filter, print and read pictures as the main window's
// buttons of those commands, and four arrows that differ from one another.
TEST(PicturesTest, OtherWindowsShareTheMainWindowsFacesAndPageWithArrows) {
  const std::pair<ButtonFace, std::u16string_view> shared[] = {
      {ButtonFace::Filter, u"SpeedButton21"}, {ButtonFace::Print, u"SpeedButton19"}, {ButtonFace::Read, u"SpeedButton16"}};
  for (const auto& [face, toolButton] : shared) {
    TPicture own, main;
    PaintButtonFace(face, own);
    // Stops the test here on failure, as `main` would then hold no face to compare with.
    ASSERT_TRUE(PaintToolButton(toolButton, main));
    EXPECT_EQ(PixelsOf(own), PixelsOf(main));
  }
  std::set<std::string> arrows;
  for (ButtonFace face : {ButtonFace::First, ButtonFace::Prior, ButtonFace::Next, ButtonFace::Last}) {
    TPicture picture;
    PaintButtonFace(face, picture);
    EXPECT_EQ(picture.Width(), 16);
    arrows.insert(PixelsOf(picture));
  }
  EXPECT_EQ(arrows.size(), 4u);
}

TEST(PicturesTest, TheEmblemIsNotBlank) {
  TPicture emblem;
  PaintEmblem(emblem);
  ASSERT_EQ(emblem.Width(), 57);
  ASSERT_EQ(emblem.Height(), 58);
  std::set<TColor> colours;
  TBitmap& bitmap = emblem.Bitmap();
  for (int y = 0; y < 58; ++y)
    for (int x = 0; x < 57; ++x) colours.insert(bitmap.Canvas().Pixel(x, y));
  // Four are the white ground and the three covers, the last of which has the same navy as the
  // outlines.
  EXPECT_GE(colours.size(), 4u);
}

}  // namespace
