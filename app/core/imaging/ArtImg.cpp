/*
 * Turns the control's effect methods into steps over its picture's bitmap. Work supplies that
 * bitmap in 24 bits, Apply runs a step on it and repaints, and Filter is the short form for a
 * single 3 × 3 convolution. Composite effects call other effects in a fixed order and so repaint
 * at each stage. The pencil and mono brush drawings paint two stroke layers and choose between
 * them with a mask made from the picture. The frame methods differ in the texture they prepare,
 * which AddFrame then lays over the picture.
 */
#include "app/core/imaging/ArtImg.h"

#include <algorithm>

namespace {

// The kernel that embosses toward a direction: +amount on the lit side, -amount opposite.
TKernel3x3 EmbossKernel(std::uint8_t amount, TaiDirection direction, bool isColor) {
  // Kernel positions of the lit and the shaded cell per direction.
  static constexpr int kLit[8] = {3, 5, 1, 7, 0, 2, 6, 8};
  // The opposite cell across the centre cell 4, so a pair adds up to 8. For aiUpLeft and amount 2,
  // cell 0 gets 2 and cell 8 gets -2.
  static constexpr int kShaded[8] = {5, 3, 7, 1, 8, 6, 2, 0};
  TKernel3x3 kernel{};
  // The lit and shaded cells cancel on a flat area. A centre of 1 therefore keeps the area's
  // colour, and a centre of 0 leaves nothing but the offset the caller adds.
  kernel[4] = isColor ? 1 : 0;
  if (direction >= aiLeft && direction <= aiDownRight) {
    kernel[kLit[direction]] = amount;
    kernel[kShaded[direction]] = -amount;
  }
  return kernel;
}

// Doubles the difference between the neighbours under cells 3 and 5. Without the centre and with
// offset 128, values of 100 and 110 there give 2 × 10 + 128 = 148, and a flat area becomes 128.
void Relief(TBitmap& bitmap, bool withCentre, int offset) {
  Convolve3x3(bitmap, {0, 0, 0, -2, withCentre ? 1 : 0, 2, 0, 0, 0}, 1, offset, offset, offset);
}

struct TFrameTexture {
  TColor strokes, background;
  TStrokeStyle style;
  TBrushStrokeDirection direction;
  // reliefA and reliefAGrey drop the texture's own colour for a relief around 128, the second also
  // in grey; reliefB adds the relief to the colour.
  enum { none, reliefA, reliefAGrey, reliefB } finishing;
};

// The stroke textures of the artistic frames, in the order of TaiFrameType. Style: pen limit,
// common deviation, end jitter, channel deviation, length, density.
constexpr TFrameTexture kFrameTextures[] = {
    {RGB(0, 128, 0), RGB(0, 128, 128), {3, 70, 0, 10, 50, 200}, bsdCross, TFrameTexture::none},
    {RGB(128, 128, 128), RGB(128, 128, 128), {4, 20, 20, 0, 0, 255}, bsdCross, TFrameTexture::reliefAGrey},
    {RGB(194, 226, 245), clWhite, {5, 100, 50, 0, 30, 50}, bsdCross, TFrameTexture::none},
    {RGB(255, 0, 0), RGB(255, 128, 128), {5, 50, 0, 160, 30, 100}, bsdCross, TFrameTexture::none},
    {clBlack, clWhite, {5, 50, 0, 100, 30, 100}, bsdCross, TFrameTexture::none},
    {clWhite, clWhite, {5, 50, 0, 100, 30, 100}, bsdCross, TFrameTexture::none},
    {clWhite, RGB(219, 238, 247), {2, 5, 0, 0, 5, 255}, bsdCross, TFrameTexture::reliefB},
    {clWhite, RGB(234, 234, 234), {3, 10, 0, 0, 3, 255}, bsdCross, TFrameTexture::reliefB},
    {RGB(255, 128, 0), RGB(255, 128, 64), {10, 10, 0, 0, 5, 255}, bsdCross, TFrameTexture::reliefB},
    {clWhite, clBlack, {1, 40, 0, 0, 20, 255}, bsdCross, TFrameTexture::reliefA},
    {clWhite, RGB(190, 222, 239), {2, 15, 2, 0, 4, 255}, bsdCross, TFrameTexture::none},
    {RGB(132, 132, 255), RGB(198, 204, 244), {1, 70, 0, 0, 10, 255}, bsdLeft, TFrameTexture::none},
    {RGB(132, 132, 255), RGB(198, 204, 244), {10, 70, 0, 50, 1, 255}, bsdCross, TFrameTexture::none},
    {RGB(255, 128, 128), RGB(255, 0, 0), {10, 70, 0, 50, 1, 255}, bsdCross, TFrameTexture::none},
    {RGB(255, 128, 128), RGB(255, 128, 128), {15, 10, 0, 0, 1, 255}, bsdCross, TFrameTexture::reliefA},
};

}  // namespace

TBitmap* TArtImg::Work() {
  if (Picture().Empty()) return nullptr;
  if (!dynamic_cast<TBitmap*>(Picture().Graphic())) {
    // Asking the picture for its bitmap would replace another graphic (a JPEG image) by an
    // empty bitmap and lose it: the graphic is converted instead.
    TBitmap converted;
    converted.Assign(*Picture().Graphic());
    Picture().SetGraphic(&converted);
  }
  // Read from the picture again, because the converted bitmap above ends with its block.
  TBitmap& bitmap = Picture().Bitmap();
  Ensure24Bit(bitmap);
  return &bitmap;
}

// The step runs before Apply returns, so lambdas may capture the caller's arguments and locals by
// reference. Repaint stands outside the condition and runs for an empty picture too.
template <typename Step>
void TArtImg::Apply(Step step) {
  if (TBitmap* bitmap = Work()) step(*bitmap);
  Repaint();
}

void TArtImg::Filter(const TKernel3x3& kernel, int divisor, int red, int green, int blue) {
  Apply([&](TBitmap& b) { Convolve3x3(b, kernel, divisor, red, green, blue); });
}

void TArtImg::ai_ChangeRgb(int R, int G, int B) { Filter({0, 0, 0, 0, 1, 0, 0, 0, 0}, 1, R, G, B); }
void TArtImg::ai_Brightness(int Amount) { ai_ChangeRgb(Amount, Amount, Amount); }
// Where the divisor equals the sum of the cells, flat areas keep their brightness: here 4 × 1 + 4
// = 8, in ai_Sharpen 16 - 8 = 8, in ai_Blur 8 × 3 + 8 = 32. Change cells and divisor together.
void TArtImg::ai_AntiAlias() { Filter({0, 1, 0, 1, 4, 1, 0, 1, 0}, 8); }
void TArtImg::ai_HiPass() { Filter({-1, -1, -1, -1, 9, -1, -1, -1, -1}, 1); }
// These cells add up to 0, so flat areas turn black and just the edges remain; the 9 in ai_HiPass
// keeps the picture itself.
void TArtImg::ai_Laplace() { Filter({-1, -1, -1, -1, 8, -1, -1, -1, -1}, 1); }
void TArtImg::ai_Sharpen() { Filter({-1, -1, -1, -1, 16, -1, -1, -1, -1}, 8); }
void TArtImg::ai_Soften() { Filter({2, 2, 2, 2, 0, 2, 2, 2, 2}, 16); }
void TArtImg::ai_SoftenLess() { Filter({0, 1, 0, 1, 2, 1, 0, 1, 0}, 6); }
void TArtImg::ai_Blur() { Filter({3, 3, 3, 3, 8, 3, 3, 3, 3}, 32); }
void TArtImg::ai_EdgeEnhance() { Filter({0, -1, 0, -1, 5, -1, 0, -1, 0}, 1); }
void TArtImg::ai_DraftOutlines() { Filter({3, 0, 3, 0, -10, 0, 3, 0, 3}, 2); }
void TArtImg::ai_CustomFilter(const TKernel3x3& FilrerArray_3x3, int Divisor) { Filter(FilrerArray_3x3, Divisor); }

void TArtImg::ai_FindEdges(TaiDirection Direction) {
  // Indexed by TaiDirection, so the order must match the enumeration. The -1 cells lie toward the
  // direction, and each kernel adds up to 0, which turns flat areas black.
  static constexpr TKernel3x3 kKernels[8] = {
      {-1, 1, 1, -1, -2, 1, -1, 1, 1},  {1, 1, -1, 1, -2, -1, 1, 1, -1}, {-1, -1, -1, 1, -2, 1, 1, 1, 1},
      {1, 1, 1, 1, -2, 1, -1, -1, -1},  {-1, -1, 1, -1, -2, 1, 1, 1, 1}, {1, -1, -1, 1, -2, -1, 1, 1, 1},
      {1, 1, 1, -1, -2, 1, -1, -1, 1},  {1, 1, 1, 1, -2, -1, 1, -1, -1},
  };
  if (Direction >= aiLeft && Direction <= aiDownRight)
    Filter(kKernels[Direction], 1);
  else
    Repaint();
}

void TArtImg::ai_Emboss(std::uint8_t Amount, TaiDirection Direction, bool isColor) {
  // The grey kernel adds up to 0, so a flat area shows this offset alone, and slopes go lighter or
  // darker around it. The colour kernel adds up to 1 and needs no offset.
  const int offset = isColor ? 0 : 125;
  Apply([&](TBitmap& b) {
    Convolve3x3(b, EmbossKernel(Amount, Direction, isColor), 1, offset, offset, offset);
    if (!isColor) GrayScale(b);
  });
}

void TArtImg::ai_RuggedRustyEmboss(TaiDirection Direction, int Amount, int Roughness, bool isRusty) {
  ai_AddMonoNoise(Roughness);
  // The cast keeps the low eight bits, so an Amount of 300 acts as 44. The tint has to follow the
  // emboss, whose grey step would remove it.
  ai_Emboss(std::uint8_t(Amount), Direction, false);
  if (isRusty) ai_ChangeRgb(80, 20, -32);
}

void TArtImg::ai_TopographicalEmboss(TaiDirection Direction, bool isColor, int Amount, int Precision) {
  // Posterising first leaves flat steps of colour, and the emboss then raises their borders like
  // contour lines.
  ai_Posterize(Precision);
  ai_Emboss(std::uint8_t(Amount), Direction, isColor);
}

void TArtImg::ai_Chalk() {
  ai_DraftOutlines();
  ai_SplitBlur(2);
  ai_Emboss(2, aiUpLeft, false);
  ai_FindEdges(aiUpLeft);
  ai_GrayScale();
}

void TArtImg::ai_GrayScale() { Apply([](TBitmap& b) { GrayScale(b); }); }
void TArtImg::ai_Invert() { Apply([](TBitmap& b) { Invert(b); }); }
void TArtImg::ai_Contrast(int Amount) { Apply([=](TBitmap& b) { Contrast(b, Amount); }); }
void TArtImg::ai_Saturation(int Amount) { Apply([=](TBitmap& b) { Saturation(b, Amount); }); }
void TArtImg::ai_Posterize(int Amount) { Apply([=](TBitmap& b) { Posterize(b, Amount); }); }
void TArtImg::ai_Solarize(int Amount) { Apply([=](TBitmap& b) { Solarize(b, Amount); }); }
void TArtImg::ai_AddColorNoise(int Amount) { Apply([=](TBitmap& b) { AddColorNoise(b, Amount); }); }
void TArtImg::ai_AddMonoNoise(int Amount) { Apply([=](TBitmap& b) { AddMonoNoise(b, Amount); }); }
void TArtImg::ai_Mosaic(int Amount) { Apply([=](TBitmap& b) { Mosaic(b, Amount); }); }
void TArtImg::ai_Spray(std::uint8_t Amount) { Apply([=](TBitmap& b) { Spray(b, Amount); }); }
void TArtImg::ai_SplitBlur(std::uint8_t Amount) { Apply([=](TBitmap& b) { SplitBlurPass(b, Amount); }); }
void TArtImg::ai_GaussianBlur(std::uint8_t Amount) { Apply([=](TBitmap& b) { GaussianBlur(b, Amount); }); }
void TArtImg::ai_HorizontalMirror() { Apply([](TBitmap& b) { FlipRows(b); }); }
void TArtImg::ai_VerticalMirror() { Apply([](TBitmap& b) { FlipColumns(b); }); }

void TArtImg::ai_PencilDrawing(std::uint8_t Density, std::uint8_t Inaccuracy) {
  Apply([&](TBitmap& b) {
    const int w = b.Width(), h = b.Height();
    const TStrokeStyle style{2, 80, 10, 0, 80, Density + 20};
    TBitmap dark, light, mask;
    PaintStrokes(dark, RGB(50, 50, 50), clWhite, w, h, style, bsdLeft);
    PaintStrokes(light, clWhite, clWhite, w, h, style, bsdCross);
    for (TBitmap* strokes : {&dark, &light}) Convolve3x3(*strokes, {0, 1, 0, 0, 2, 0, 0, 1, 0}, 4, 0, 0, 0);
    // The mask is a copy, since the blend below writes its result into b. Contrast and posterising
    // push it toward a few levels; black picks the dark layer and white the light one.
    mask.Assign(b);
    Contrast(mask, 20);
    Posterize(mask, 15);
    Posterize(mask, Inaccuracy);
    MaskBlend(b, dark, light, mask);
  });
}

void TArtImg::ai_MonoBrushDrawing(TColor BrushColor, TColor CanvasColor, std::uint8_t BrushWidth, std::uint8_t Density,
                                  std::uint8_t Noise) {
  Apply([&](TBitmap& b) {
    const int w = b.Width(), h = b.Height();
    // The brush width plus 5, at most 20: a width of 1 gives 6, a width of 20 gives 20.
    const int penLimit = std::min<int>(std::uint8_t(BrushWidth + 5), 20);
    // Moves the three channels by the same amount within their range: a grey of 128 gives 28 for
    // the dark layer and 228 for the light one.
    auto shifted = [&](int by) {
      return RGB(ClampChannel(GetRValue(BrushColor) + by), ClampChannel(GetGValue(BrushColor) + by),
                 ClampChannel(GetBValue(BrushColor) + by));
    };
    const TStrokeStyle style{penLimit, 30, 7, Noise, 50, Density / 3 + 10};
    TBitmap dark, light, mask;
    PaintStrokes(dark, shifted(-100), CanvasColor, w, h, style, bsdCross);
    PaintStrokes(light, shifted(100), CanvasColor, w, h, style, bsdCross);
    for (TBitmap* strokes : {&dark, &light}) Convolve3x3(*strokes, {0, -2, 0, 0, 2, 0, 0, 2, 0}, 1, 0, 0, 0);
    mask.Assign(b);
    Convolve3x3(mask, {0, 0, 0, 0, 1, 0, 0, 0, 0}, 1, 50, 50, 50);
    Contrast(mask, 20);
    Posterize(mask, 100);
    MaskBlend(b, dark, light, mask);
  });
}

void TArtImg::ai_DrawBrushStrokes(TColor BrushColor, TColor BackgroundColor, int maxPenWidth, int ClrDeviation,
                                  int DirDeviation, int Fancyness, int Length, int Density,
                                  TBrushStrokeDirection bsDirection, std::uint8_t Alpha) {
  Apply([&](TBitmap& b) {
    TBitmap strokes;
    PaintStrokes(strokes, BrushColor, BackgroundColor, b.Width(), b.Height(),
                 {maxPenWidth, ClrDeviation, DirDeviation, Fancyness, Length, Density}, bsDirection);
    if (Alpha >= 100)
      b.Assign(strokes);
    else
      BlendToward(b, b, strokes, Alpha);
  });
}

void TArtImg::ai_AddAlphaGradient(TColor SColor, TColor DColor, std::uint8_t Alpha, TaiGradShape Shape) {
  Apply([&](TBitmap& b) {
    TBitmap gradient;
    ShapeGradient(gradient, SColor, DColor, b.Width(), b.Height(), 0, Shape, false, false);
    BlendToward(b, b, gradient, Alpha);
  });
}

void TArtImg::ai_Interlaced(TColor LineColor, std::uint8_t LineWidth, std::uint8_t Space, std::uint8_t Alpha) {
  Apply([&](TBitmap& b) {
    // With at least 1 for both, a group is 2 or more rows high and the division below never meets
    // 0.
    const int lineWidth = std::max<int>(LineWidth, 1), space = std::max<int>(Space, 1);
    TBitmap lined;
    lined.Assign(b);
    TCanvas& canvas = lined.Canvas();
    canvas.Pen.Color = LineColor;
    canvas.Pen.Width = 1;
    canvas.Pen.Style = psSolid;
    // One group more than fits whole, to cover a partial one at the bottom. For height 17 with
    // lines of 3 and gaps of 2, 17 / 5 + 1 = 4 groups start at rows 0, 5, 10 and 15; row 17 of the
    // last one falls below the picture.
    const int groups = b.Height() / (lineWidth + space) + 1;
    for (int group = 0, y = 0; group < groups; ++group, y += space)
      for (int line = 0; line < lineWidth; ++line, ++y) {
        canvas.MoveTo(0, y);
        canvas.LineTo(b.Width(), y);
      }
    Convolve3x3(lined, {0, 1, 0, 1, 4, 1, 0, 1, 0}, 8, 0, 0, 0);
    BlendToward(b, b, lined, Alpha);
  });
}

// Black in the mask takes the texture and white keeps the picture. The masked result goes to a
// bitmap of its own because the last blend still needs the unchanged picture. The texture must
// have the picture's size, which the four callers see to.
void TArtImg::AddFrame(const TBitmap& texture, int frmWidth, std::uint8_t Alpha, TaiGradShape frmShape,
                       bool feathered) {
  Apply([&](TBitmap& b) {
    TBitmap mask, framed;
    ShapeGradient(mask, clBlack, clWhite, b.Width(), b.Height(), frmWidth, frmShape, true, !feathered);
    MaskBlend(framed, texture, b, mask);
    BlendToward(b, b, framed, Alpha);
  });
}

void TArtImg::ai_AddSimpleFrame(int frmWidth, std::uint8_t Alpha, TColor frmColor, TaiGradShape frmShape) {
  // Work comes before the size is read, so that a JPEG image has already become the bitmap the
  // frame is drawn on.
  if (!Work()) return Repaint();
  TBitmap colour(Picture().Width(), Picture().Height());
  colour.Canvas().Brush.Color = frmColor;
  colour.Canvas().FillRect(Rect(0, 0, colour.Width(), colour.Height()));
  AddFrame(colour, frmWidth, Alpha, frmShape, false);
}

void TArtImg::ai_AddGradientFrame(int frmWidth, std::uint8_t Alpha, TColor SrcColor, TColor DestColor,
                                  TaiGradShape frmShape, bool Feathering) {
  if (!Work()) return Repaint();
  TBitmap gradient;
  ShapeGradient(gradient, SrcColor, DestColor, Picture().Width(), Picture().Height(), frmWidth, frmShape, true, false);
  AddFrame(gradient, frmWidth, Alpha, frmShape, Feathering);
}

void TArtImg::ai_AddArtisticFrame(int frmWidth, std::uint8_t Alpha, TaiGradShape frmShape, TaiFrameType FrameType,
                                  bool Feathering) {
  // An unknown frame type draws nothing, though Work has converted the picture by then. The type
  // indexes the texture table, so the table and TaiFrameType must keep the same order.
  if (!Work() || FrameType < ftForest || FrameType > ftRock) return Repaint();
  const TFrameTexture& kind = kFrameTextures[FrameType];
  TBitmap texture;
  PaintStrokes(texture, kind.strokes, kind.background, Picture().Width(), Picture().Height(), kind.style, kind.direction);
  if (kind.finishing == TFrameTexture::reliefB)
    Relief(texture, true, 0);
  else if (kind.finishing != TFrameTexture::none)
    Relief(texture, false, 128);
  if (kind.finishing == TFrameTexture::reliefAGrey) GrayScale(texture);
  AddFrame(texture, frmWidth, Alpha, frmShape, Feathering);
}

void TArtImg::ai_AddBitmapFrame(const TBitmap& Bitmap, int frmWidth, std::uint8_t Alpha, TaiGradShape frmShape,
                                bool Feathering) {
  if (!Work()) return Repaint();
  TBitmap texture;
  TileInto(texture, Bitmap, Picture().Width(), Picture().Height());
  AddFrame(texture, frmWidth, Alpha, frmShape, Feathering);
}

void TArtImg::ai_AlphaBlend(const TBitmap& Bitmap, std::uint8_t Alpha) {
  Apply([&](TBitmap& b) { BlendToward(b, b, Bitmap, Alpha); });
}

void TArtImg::ai_TileBitmap(TBitmap& OutputBmp, const TBitmap& InputBmp) {
  // Writes to OutputBmp and leaves the control's own picture alone, so it also works while that
  // picture is empty.
  TileInto(OutputBmp, InputBmp, OutputBmp.Width(), OutputBmp.Height());
  Repaint();
}
