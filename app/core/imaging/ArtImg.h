#pragma once
// The image control that rewrites its own picture with image effects: 3 × 3 filters, colour
// steps, blurs, noise, mirrors, embossing, gradients, frames and stroke drawings. Every method
// works on the picture's bitmap in 24 bits (converting it, or a JPEG image, first), does
// nothing on an empty picture and repaints the control afterwards. The pixel work is in ImageEffects.h and
// ImageCompositions.h.
#include <cstdint>
#include <string_view>

#include "app/core/imaging/ImageCompositions.h"
#include "app/core/imaging/ImageEffects.h"
#include "platform/widgets/ExtCtrls.h"

enum TaiDirection { aiLeft, aiRight, aiUp, aiDown, aiUpLeft, aiUpRight, aiDownLeft, aiDownRight };

enum TaiFrameType {
  ftForest,
  ftAsphalt,
  ftFrost,
  ftRedChaos,
  ftDarkChaos,
  ftLightChaos,
  ftPaper,
  ftWall,
  ftOrangeSkin,
  ftRugged,
  ftSnow,
  ftRain,
  ftColdPoints,
  ftHotPoints,
  ftRock
};

class TArtImg : public TImage {
public:
  TArtImg(TWinControl& parent, std::u16string_view name) : TImage(parent, name) {}

  // Filters of one fixed 3 × 3 kernel each.
  void ai_ChangeRgb(int R, int G, int B);
  void ai_AntiAlias();
  void ai_GrayScale();
  void ai_Laplace();
  void ai_HiPass();
  void ai_Sharpen();
  void ai_Soften();
  void ai_SoftenLess();
  // A direction outside the enumeration changes nothing.
  void ai_FindEdges(TaiDirection Direction);
  void ai_Blur();
  void ai_GaussianBlur(std::uint8_t Amount);
  void ai_SplitBlur(std::uint8_t Amount);
  void ai_EdgeEnhance();
  void ai_DraftOutlines();
  void ai_Invert();
  void ai_Chalk();
  void ai_Emboss(std::uint8_t Amount, TaiDirection Direction, bool isColor);
  void ai_RuggedRustyEmboss(TaiDirection Direction, int Amount, int Roughness, bool isRusty);
  void ai_TopographicalEmboss(TaiDirection Direction, bool isColor, int Amount, int Precision);
  // Raises EDivByZero for a divisor of 0.
  void ai_CustomFilter(const TKernel3x3& FilrerArray_3x3, int Divisor);
  void ai_Contrast(int Amount);
  void ai_Brightness(int Amount);
  void ai_AddColorNoise(int Amount);
  void ai_AddMonoNoise(int Amount);
  void ai_Saturation(int Amount);
  void ai_Mosaic(int Amount);
  void ai_Solarize(int Amount);
  void ai_Posterize(int Amount);
  // Dark pencil strokes where the picture is dark, white where it is light.
  void ai_PencilDrawing(std::uint8_t Density, std::uint8_t Inaccuracy);
  void ai_MonoBrushDrawing(TColor BrushColor, TColor CanvasColor, std::uint8_t BrushWidth, std::uint8_t Density,
                           std::uint8_t Noise);
  // Alpha of 100 or more replaces the picture by the strokes.
  void ai_DrawBrushStrokes(TColor BrushColor, TColor BackgroundColor, int maxPenWidth, int ClrDeviation,
                           int DirDeviation, int Fancyness, int Length, int Density, TBrushStrokeDirection bsDirection,
                           std::uint8_t Alpha);
  void ai_AddAlphaGradient(TColor SColor, TColor DColor, std::uint8_t Alpha, TaiGradShape Shape);
  void ai_Interlaced(TColor LineColor, std::uint8_t LineWidth, std::uint8_t Space, std::uint8_t Alpha);
  void ai_Spray(std::uint8_t Amount);
  // Upside down, and left and right swapped.
  void ai_HorizontalMirror();
  void ai_VerticalMirror();
  // Frames: a band along the figure of frmShape inset by frmWidth, blended Alpha % (at least
  // 1 %) over the picture. With Feathering the band fades into the picture.
  void ai_AddSimpleFrame(int frmWidth, std::uint8_t Alpha, TColor frmColor, TaiGradShape frmShape);
  void ai_AddGradientFrame(int frmWidth, std::uint8_t Alpha, TColor SrcColor, TColor DestColor, TaiGradShape frmShape,
                           bool Feathering);
  void ai_AddArtisticFrame(int frmWidth, std::uint8_t Alpha, TaiGradShape frmShape, TaiFrameType FrameType,
                           bool Feathering);
  void ai_AddBitmapFrame(const TBitmap& Bitmap, int frmWidth, std::uint8_t Alpha, TaiGradShape frmShape,
                         bool Feathering);
  // Where Bitmap does not overlap the picture, the picture stays.
  void ai_AlphaBlend(const TBitmap& Bitmap, std::uint8_t Alpha);
  // OutputBmp keeps its size and is covered with copies of InputBmp.
  void ai_TileBitmap(TBitmap& OutputBmp, const TBitmap& InputBmp);

private:
  // The picture's bitmap in 24 bits (another graphic converted to one), or null for an
  // empty picture.
  TBitmap* Work();
  // Runs a step over the picture's bitmap and repaints; nothing on an empty picture.
  template <typename Step>
  void Apply(Step step);
  void Filter(const TKernel3x3& kernel, int divisor, int red = 0, int green = 0, int blue = 0);
  void AddFrame(const TBitmap& texture, int frmWidth, std::uint8_t Alpha, TaiGradShape frmShape, bool feathered);
};
