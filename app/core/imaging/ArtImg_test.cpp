/*
 * Compares the effects of the image control, pixel by pixel, with pictures written beforehand by a
 * script, and checks by rule those that have no such picture. Cases lists the scripted effects
 * under the names of their expected files; the main test runs them on each input size with a
 * freshly seeded generator, so that random effects repeat the script's numbers. The other tests
 * cover empty pictures, conversion to 24 bits, the reach of frames, and the layers, alpha and pen
 * widths of the stroke drawings.
 */
#include "app/core/imaging/ArtImg.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/rtl/Random.h"
#include "platform/widgets/Forms.h"

namespace {

// The sizes the picture script writes (testing/art_img_pictures.py).
constexpr std::pair<int, int> kSizes[] = {{1, 1}, {1, 9}, {13, 1}, {2, 3}, {4, 4}, {7, 5}, {31, 17}, {64, 48}};

// Builds names such as in_7x5.bmp. A missing file throws, which fails the test with the path
// instead of comparing against an empty bitmap.
void LoadPicture(TBitmap& bitmap, const std::string& name, int w, int h) {
  const std::string path = std::string(ART_IMG_PICTURES) + "/" + name + "_" + std::to_string(w) + "x" +
                           std::to_string(h) + ".bmp";
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("missing picture " + path + " (written by testing/art_img_pictures.py)");
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
  bitmap.LoadFromBytes(bytes);
}

// Empty when both pictures are equal, else where they first differ.
std::string Difference(const TBitmap& actual, const TBitmap& expected) {
  if (actual.Width() != expected.Width() || actual.Height() != expected.Height())
    return "size " + std::to_string(actual.Width()) + "x" + std::to_string(actual.Height());
  // The count rises for differing pixels alone, because && stops before count++ when they are
  // equal. The first hit in row order is described.
  int count = 0;
  std::string first;
  for (int y = 0; y < actual.Height(); ++y)
    for (int x = 0; x < actual.Width(); ++x)
      if (actual.Pixel(x, y) != expected.Pixel(x, y) && count++ == 0)
        first = "(" + std::to_string(x) + ", " + std::to_string(y) + "): " + std::to_string(actual.Pixel(x, y)) +
                " instead of " + std::to_string(expected.Pixel(x, y));
  return count == 0 ? std::string() : std::to_string(count) + " pixels differ, first " + first;
}

// The tests' generator, which the picture script replays: a linear congruential sequence
// from a fixed state, each number the state modulo n.
TRandomGenerator Scripted(std::uint32_t seed = 20261212) {
  // The state is shared, so copies of the returned function continue one sequence instead of each
  // starting again from the seed.
  auto state = std::make_shared<std::uint32_t>(seed);
  return [state](int n) {
    *state = (*state * 1103515245u + 12345u) & 0x7FFFFFFFu;
    // For a state of 100 and n = 7 this gives 2. A range of 0 would divide by zero, so n has to be
    // positive.
    return int(*state % std::uint32_t(n));
  };
}

struct TInputs {
  TBitmap picture, other, mask, tile;
};

// The name is also the file name of the expected picture, so renaming a case needs a new file from
// the script.
struct TCase {
  std::string name;
  std::function<void(TArtImg&, const TInputs&)> run;
};

// For pictures that already hold a bitmap or nothing: asking a JPEG picture for its bitmap would
// replace it by an empty one.
TBitmap& Bitmap(TArtImg& image) { return image.Picture().Bitmap(); }

std::vector<TCase> Cases() {
  std::vector<TCase> cases = {
      {"AntiAlias", [](TArtImg& i, const TInputs&) { i.ai_AntiAlias(); }},
      {"HiPass", [](TArtImg& i, const TInputs&) { i.ai_HiPass(); }},
      {"Laplace", [](TArtImg& i, const TInputs&) { i.ai_Laplace(); }},
      {"Sharpen", [](TArtImg& i, const TInputs&) { i.ai_Sharpen(); }},
      {"Soften", [](TArtImg& i, const TInputs&) { i.ai_Soften(); }},
      {"SoftenLess", [](TArtImg& i, const TInputs&) { i.ai_SoftenLess(); }},
      {"Blur", [](TArtImg& i, const TInputs&) { i.ai_Blur(); }},
      {"EdgeEnhance", [](TArtImg& i, const TInputs&) { i.ai_EdgeEnhance(); }},
      {"DraftOutlines", [](TArtImg& i, const TInputs&) { i.ai_DraftOutlines(); }},
      {"CustomNegativeDivisor", [](TArtImg& i, const TInputs&) { i.ai_CustomFilter({1, -2, 3, 0, 5, -1, 2, 2, -7}, -3); }},
      {"CustomLargeCells",
       [](TArtImg& i, const TInputs&) { i.ai_CustomFilter({100000000, -7, 0, 0, 1, 0, -99999999, 0, 3}, 9999); }},
      {"ChangeRgbZero", [](TArtImg& i, const TInputs&) { i.ai_ChangeRgb(0, 0, 0); }},
      {"ChangeRgb", [](TArtImg& i, const TInputs&) { i.ai_ChangeRgb(40, -20, 300); }},
      {"BrightnessUp", [](TArtImg& i, const TInputs&) { i.ai_Brightness(300); }},
      {"BrightnessDown", [](TArtImg& i, const TInputs&) { i.ai_Brightness(-300); }},
      {"Brightness17", [](TArtImg& i, const TInputs&) { i.ai_Brightness(17); }},
      {"GrayScale", [](TArtImg& i, const TInputs&) { i.ai_GrayScale(); }},
      {"Invert", [](TArtImg& i, const TInputs&) { i.ai_Invert(); }},
      {"SplitBlur2", [](TArtImg& i, const TInputs&) { i.ai_SplitBlur(2); }},
      {"SplitBlur255", [](TArtImg& i, const TInputs&) { i.ai_SplitBlur(255); }},
      {"HorizontalMirror", [](TArtImg& i, const TInputs&) { i.ai_HorizontalMirror(); }},
      {"VerticalMirror", [](TArtImg& i, const TInputs&) { i.ai_VerticalMirror(); }},
      {"Chalk", [](TArtImg& i, const TInputs&) { i.ai_Chalk(); }},
      {"TopographicalEmboss", [](TArtImg& i, const TInputs&) { i.ai_TopographicalEmboss(aiDownRight, true, 2, 64); }},
      {"ColorNoise", [](TArtImg& i, const TInputs&) { i.ai_AddColorNoise(40); }},
      {"MonoNoise", [](TArtImg& i, const TInputs&) { i.ai_AddMonoNoise(41); }},
      {"Spray", [](TArtImg& i, const TInputs&) { i.ai_Spray(3); }},
      {"RuggedRustyEmboss", [](TArtImg& i, const TInputs&) { i.ai_RuggedRustyEmboss(aiRight, 300, 30, true); }},
      {"MaskBlend", [](TArtImg& i, const TInputs& in) { MaskBlend(Bitmap(i), in.picture, in.other, in.mask); }},
      {"AlphaBlend",
       [](TArtImg& i, const TInputs& in) {
         // A smaller copy checks that the picture stays where the two do not overlap. For 7x5 it
         // is 4x3; for 1x1 both sides stay at 1, as the height may not drop to 0.
         TBitmap part;
         part.Assign(in.other);
         part.SetSize(in.other.Width() / 2 + 1, std::max(1, in.other.Height() - 2));
         i.ai_AlphaBlend(part, 60);
       }},
      {"TileBitmap",
       [](TArtImg& i, const TInputs& in) {
         // The output keeps its 23 × 17 whatever the input's size. It is copied into the image
         // afterwards because the effect leaves the control's picture alone, and that picture is
         // what gets compared.
         TBitmap output(23, 17);
         i.ai_TileBitmap(output, in.picture);
         Bitmap(i).Assign(output);
       }},
      {"Interlaced1x1", [](TArtImg& i, const TInputs&) { i.ai_Interlaced(RGB(200, 10, 60), 1, 1, 100); }},
      {"Interlaced3x2", [](TArtImg& i, const TInputs&) { i.ai_Interlaced(RGB(200, 10, 60), 3, 2, 40); }},
      {"Interlaced0x0", [](TArtImg& i, const TInputs&) { i.ai_Interlaced(clWhite, 0, 0, 0); }},
  };
  for (int d = aiLeft; d <= aiDownRight; ++d) {
    // The lambdas run after this loop has ended, so they hold the direction by value.
    const auto direction = TaiDirection(d);
    cases.push_back({"FindEdges" + std::to_string(d), [=](TArtImg& i, const TInputs&) { i.ai_FindEdges(direction); }});
    cases.push_back({"Emboss" + std::to_string(d) + "Color", [=](TArtImg& i, const TInputs&) { i.ai_Emboss(3, direction, true); }});
    cases.push_back({"Emboss" + std::to_string(d) + "Grey", [=](TArtImg& i, const TInputs&) { i.ai_Emboss(2, direction, false); }});
  }
  for (int amount : {1, 5, -30}) cases.push_back({"Contrast" + std::to_string(amount), [=](TArtImg& i, const TInputs&) { i.ai_Contrast(amount); }});
  for (int amount : {-128, 0, 70, -50})
    cases.push_back({"Saturation" + std::to_string(amount), [=](TArtImg& i, const TInputs&) { i.ai_Saturation(amount); }});
  for (int amount : {0, 1, 64, 300, -5})
    cases.push_back({"Posterize" + std::to_string(amount), [=](TArtImg& i, const TInputs&) { i.ai_Posterize(amount); }});
  for (int amount : {0, 128, 255}) cases.push_back({"Solarize" + std::to_string(amount), [=](TArtImg& i, const TInputs&) { i.ai_Solarize(amount); }});
  for (int amount : {0, 3, 5}) cases.push_back({"Mosaic" + std::to_string(amount), [=](TArtImg& i, const TInputs&) { i.ai_Mosaic(amount); }});
  for (int amount : {0, 10, 50})
    cases.push_back({"GaussianBlur" + std::to_string(amount), [=](TArtImg& i, const TInputs&) { i.ai_GaussianBlur(std::uint8_t(amount)); }});
  for (int percent : {0, 37, 100, 250})
    cases.push_back(
        {"BlendToward" + std::to_string(percent), [=](TArtImg& i, const TInputs& in) { BlendToward(Bitmap(i), in.picture, in.other, percent); }});
  const std::pair<const char*, TaiGradShape> shapes[] = {{"Rect", gsRect}, {"HorizCenter", gsHorizCenter},
                                                         {"VertCenter", gsVertCenter}, {"Left", gsLeft},
                                                         {"Right", gsRight}, {"Up", gsUp}, {"Down", gsDown}};
  // Seven cases per shape, with names such as SimpleFrameRectAlpha0. The ellipse and radial shapes
  // are left to the test of frame insets.
  for (const auto& [name, shape] : shapes) {
    cases.push_back({"Gradient" + std::string(name), [=](TArtImg& i, const TInputs&) {
                       i.ai_AddAlphaGradient(RGB(0x30, 0x20, 0x10), RGB(0xD0, 0xE0, 0xF0), 70, shape);
                     }});
    cases.push_back({"SimpleFrame" + std::string(name), [=](TArtImg& i, const TInputs&) { i.ai_AddSimpleFrame(3, 100, RGB(255, 128, 32), shape); }});
    cases.push_back({"SimpleFrame" + std::string(name) + "Alpha0", [=](TArtImg& i, const TInputs&) { i.ai_AddSimpleFrame(2, 0, clWhite, shape); }});
    cases.push_back({"GradientFrame" + std::string(name), [=](TArtImg& i, const TInputs&) {
                       i.ai_AddGradientFrame(4, 80, RGB(255, 0, 0), RGB(0, 128, 255), shape, false);
                     }});
    cases.push_back({"GradientFrame" + std::string(name) + "Feathered", [=](TArtImg& i, const TInputs&) {
                       i.ai_AddGradientFrame(5, 100, RGB(0, 255, 0), clBlack, shape, true);
                     }});
    cases.push_back(
        {"BitmapFrame" + std::string(name), [=](TArtImg& i, const TInputs& in) { i.ai_AddBitmapFrame(in.tile, 3, 100, shape, false); }});
    cases.push_back(
        {"BitmapFrame" + std::string(name) + "Feathered", [=](TArtImg& i, const TInputs& in) { i.ai_AddBitmapFrame(in.tile, 6, 55, shape, true); }});
  }
  return cases;
}

struct ArtImgTest : ::testing::Test {
  // The generator is global, and one test installs a lambda that refers to its own locals, so it
  // must not outlive the test.
  ~ArtImgTest() override { SetRandomGenerator(nullptr); }
  // Declared before the image, which takes it as parent, and therefore destroyed after it.
  TForm form;
  TArtImg image{form, u"ArtImg1"};
};

TEST_F(ArtImgTest, EveryEffectGivesTheScriptedPictures) {
  const std::vector<TCase> cases = Cases();
  for (const auto& [w, h] : kSizes) {
    TInputs in;
    LoadPicture(in.picture, "in", w, h);
    LoadPicture(in.other, "other", w, h);
    LoadPicture(in.mask, "mask", w, h);
    LoadPicture(in.tile, "tile", w, h);
    TBitmap expected;
    for (std::size_t c = 0; c < cases.size(); ++c) {
      // Effects rewrite the picture in place, so each case starts from a new copy of the input.
      Bitmap(image).Assign(in.picture);
      // Seeding again per case makes its numbers independent of how many the earlier cases drew,
      // so cases can be added or moved.
      SetRandomGenerator(Scripted());
      cases[c].run(image, in);
      LoadPicture(expected, cases[c].name, w, h);
      EXPECT_EQ(Difference(Bitmap(image), expected), "") << cases[c].name << " on " << w << "x" << h;
    }
  }
}

// A picture of seeded noise, so that any change of a pixel shows.
void Noise(TBitmap& bitmap, int w, int h) {
  bitmap.SetSize(w, h);
  // A fixed start gives the same picture for the same size on each call. The top byte of the state
  // is used because the low bits of such a sequence repeat after a few steps.
  std::uint32_t state = 99;
  for (int y = 0; y < h; ++y)
    for (std::uint8_t& byte : bitmap.ScanLine(y)) byte = std::uint8_t((state = state * 1664525u + 1013904223u) >> 24);
}

TEST_F(ArtImgTest, OnAnEmptyPictureEveryEffectDoesNothing) {
  TBitmap tile(3, 3);
  std::vector<std::function<void()>> calls;
  // The cases left out write to the bitmap themselves and would fill the empty picture. The
  // function is copied into the lambda, since the list returned by Cases ends with this loop and
  // the calls run later.
  for (const TCase& c : Cases())
    if (c.name != "MaskBlend" && !c.name.starts_with("BlendToward") && c.name != "TileBitmap")
      calls.push_back([&, run = c.run] {
        const TInputs in;
        run(image, in);
      });
  // From here on come mainly effects that Cases does not list, as they have no scripted picture.
  calls.push_back([&] { image.ai_PencilDrawing(10, 1); });
  calls.push_back([&] { image.ai_MonoBrushDrawing(clRed, clWhite, 3, 10, 5); });
  calls.push_back([&] { image.ai_DrawBrushStrokes(clRed, clWhite, 3, 10, 10, 10, 10, 10, bsdCross, 50); });
  calls.push_back([&] { image.ai_AddArtisticFrame(5, 50, gsEllipse, ftRock, true); });
  calls.push_back([&] { image.ai_AddBitmapFrame(tile, 5, 50, gsRect, false); });
  calls.push_back([&] { image.ai_CustomFilter({1, 1, 1, 1, 1, 1, 1, 1, 1}, 9); });
  for (const auto& call : calls) {
    // Cleared before each call, so a picture made by one effect cannot blur the result of the
    // next.
    image.Picture().Clear();
    call();
    EXPECT_TRUE(image.Picture().Empty());
  }
}

TEST_F(ArtImgTest, EffectsConvertThePictureTo24BitsKeepingItsColours) {
  TBitmap& bitmap = Bitmap(image);
  bitmap.SetSize(4, 2);
  bitmap.SetPixelFormat(pf8bit);
  bitmap.SetPixel(1, 1, clRed);
  bitmap.SetPixel(3, 0, clBlue);
  // Adding 0 to the channels changes no colour, so what remains to be seen is the conversion from
  // 8 to 24 bits.
  image.ai_ChangeRgb(0, 0, 0);
  EXPECT_EQ(Bitmap(image).PixelFormat(), pf24bit);
  EXPECT_EQ(Bitmap(image).Pixel(1, 1), clRed);
  EXPECT_EQ(Bitmap(image).Pixel(3, 0), clBlue);
  EXPECT_EQ(Bitmap(image).Pixel(0, 0), clBlack);

  image.ai_FindEdges(TaiDirection(8));  // outside the enumeration
  EXPECT_EQ(Bitmap(image).Pixel(1, 1), clRed);

  // A JPEG picture turns into the bitmap of its decoded pixels instead of being lost.
  image.Picture().LoadFromFile(u"" ART_IMG_PICTURES "/photo.jpg");
  // The expected result takes the same steps as the control, decoding and then inverting. It has
  // to be read before the effect runs, since that replaces the JPEG graphic.
  TBitmap decoded;
  decoded.Assign(*image.Picture().Graphic());
  Invert(decoded);
  image.ai_Invert();
  EXPECT_EQ(Difference(Bitmap(image), decoded), "");
}

TEST_F(ArtImgTest, FramesKeepThePixelsWellInsideTheFigureInsetByTheirWidth) {
  constexpr int w = 48, h = 40, width = 6, margin = 3;
  TBitmap picture, tile;
  Noise(picture, w, h);
  Noise(tile, 5, 3);
  // The simple frame has no feathering argument, so it ignores the flag and runs twice alike.
  std::vector<std::pair<std::string, std::function<void(TaiGradShape, bool)>>> frames = {
      {"simple", [&](TaiGradShape s, bool) { image.ai_AddSimpleFrame(width, 100, clRed, s); }},
      {"gradient", [&](TaiGradShape s, bool f) { image.ai_AddGradientFrame(width, 100, clRed, clBlue, s, f); }},
      {"bitmap", [&](TaiGradShape s, bool f) { image.ai_AddBitmapFrame(tile, width, 100, s, f); }},
  };
  // The type is captured by value, because the lambda is called after the loop variable is gone.
  for (int type = ftForest; type <= ftRock; ++type)
    frames.emplace_back("artistic " + std::to_string(type), [&, type](TaiGradShape s, bool f) {
      image.ai_AddArtisticFrame(width, 100, s, TaiFrameType(type), f);
    });
  for (int s = gsRect; s <= gsRadDownRight; ++s) {
    const auto shape = TaiGradShape(s);
    // The figure is inset by 6 + 3 = 9 pixels, three more than the frame's width, so soft or
    // rounded edges of the band do not count as changes inside.
    TBitmap inside(w, h);  // white where a pixel must keep its value
    inside.Canvas().Pen.Color = inside.Canvas().Brush.Color = clWhite;
    DrawShapeFigure(inside.Canvas(), shape, w, h, width + margin);
    for (const auto& [name, frame] : frames)
      for (const bool feathering : {false, true}) {
        Bitmap(image).Assign(picture);
        frame(shape, feathering);
        // No change inside shows that the frame keeps to its band; some change outside shows that
        // it was drawn, without which the first check would prove nothing.
        int changedInside = 0, changedOutside = 0;
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x)
            if (Bitmap(image).Pixel(x, y) != picture.Pixel(x, y)) ++(inside.Pixel(x, y) == clWhite ? changedInside : changedOutside);
        EXPECT_EQ(changedInside, 0) << name << " shape " << s << " feathering " << feathering;
        EXPECT_GT(changedOutside, 0) << name << " shape " << s << " feathering " << feathering;
      }
  }
}

TEST_F(ArtImgTest, PencilStrokesStayInTheDarkHalf) {
  // With an inaccuracy whose posterisation keeps 0 and 255, the mask is exactly black and
  // white: the dark half shows the dark layer alone, the light half the light layer alone.
  // The strokes do not depend on the picture, so all-black and all-white pictures drawn
  // with the same numbers give the two layers.
  constexpr int w = 60, h = 40;
  // Both 5 and 17 divide 255 (51 × 5 and 15 × 17).
  for (const std::uint8_t inaccuracy : {0, 5, 17}) {
    TBitmap layers[2];
    for (int light = 0; light < 2; ++light) {
      Bitmap(image).SetSize(w, h);
      Bitmap(image).Canvas().Brush.Color = light ? clWhite : clBlack;
      Bitmap(image).Canvas().FillRect(Rect(0, 0, w, h));
      // The same seed before each of the three drawings gives the same strokes, which lets the
      // mixed picture be compared with the two layers.
      SetRandomGenerator(Scripted());
      image.ai_PencilDrawing(30, inaccuracy);
      layers[light].Assign(Bitmap(image));
    }
    // Just the left half is filled; the right half still holds what the light pass has drawn.
    Bitmap(image).Canvas().Brush.Color = clBlack;
    Bitmap(image).Canvas().FillRect(Rect(0, 0, w / 2, h));
    SetRandomGenerator(Scripted());
    image.ai_PencilDrawing(30, inaccuracy);
    int strokes = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const bool dark = x < w / 2;
        ASSERT_EQ(Bitmap(image).Pixel(x, y), layers[dark ? 0 : 1].Pixel(x, y)) << x << ", " << y;
        // Counts where the layers differ in the dark half. If they were equal, the comparison
        // above would hold whichever layer was shown.
        if (dark && layers[0].Pixel(x, y) != layers[1].Pixel(x, y)) ++strokes;
      }
    EXPECT_GT(strokes, 0) << int(inaccuracy);
  }
}

TEST_F(ArtImgTest, BrushStrokesOfFullAlphaReplaceThePicture) {
  TBitmap strokes;
  SetRandomGenerator(Scripted());
  // The expected strokes come from the painting function itself, with the seed, size and numbers
  // later passed to the effect. Both draw the same random sequence, so the pictures must match
  // exactly.
  PaintStrokes(strokes, clNavy, clYellow, 50, 30, {4, 20, 5, 30, 12, 40}, bsdCross);
  for (const std::uint8_t alpha : {100, 255}) {
    // Noise underneath would show through if the strokes were blended instead of put in its place.
    Noise(Bitmap(image), 50, 30);
    SetRandomGenerator(Scripted());
    image.ai_DrawBrushStrokes(clNavy, clYellow, 4, 20, 5, 30, 12, 40, bsdCross, alpha);
    EXPECT_EQ(Difference(Bitmap(image), strokes), "") << int(alpha);
  }
}

TEST_F(ArtImgTest, MonoBrushPenWidthsStayUnderTheLimit) {
  // Pen widths are Random(limit); the other ranges asked for are 7, 30, 50 and the picture's
  // sides plus 50, so the limits 6 and 20 show among the ranges.
  for (const auto& [brushWidth, limit] : {std::pair{1, 6}, std::pair{20, 20}, std::pair{200, 20}}) {
    // The limit is the width plus 5, at most 20: 1 gives 6, while 20 and 200 both give 20.
    std::set<int> ranges;
    auto scripted = Scripted();
    // Notes the range of each request and passes it on to the scripted sequence, so the drawing
    // itself runs as usual.
    SetRandomGenerator([&](int n) {
      ranges.insert(n);
      return scripted(n);
    });
    Noise(Bitmap(image), 40, 30);
    image.ai_MonoBrushDrawing(clGray, clWhite, std::uint8_t(brushWidth), 10, 0);
    EXPECT_TRUE(ranges.contains(limit)) << brushWidth;
    EXPECT_FALSE(ranges.contains(limit == 6 ? 20 : 6)) << brushWidth;
  }
}

}  // namespace
