#pragma once
// The generated pictures that the image control composes over its own (ArtImg.h): shaped
// colour gradients and frame masks, random pen strokes, tiling, and the blend weighed by a
// mask. All bitmaps made here are 24-bit; like ImageEffects.h they need no window layer.
#include "app/core/imaging/ImageEffects.h"
#include "platform/imaging/Bitmap.h"

enum TaiGradShape {
  gsRect,
  gsRoundRect,
  gsEllipse,
  gsHorizCenter,
  gsVertCenter,
  gsLeft,
  gsRight,
  gsUp,
  gsDown,
  gsRadUpLeft,
  gsRadUp,
  gsRadUpRight,
  gsRadLeft,
  gsRadRight,
  gsRadDownLeft,
  gsRadDown,
  gsRadDownRight
};

enum TBrushStrokeDirection { bsdLeft, bsdRight, bsdCross };

// The target becomes a blended toward b pixel by pixel: the grey of the mask pixel f (0..255)
// moves each channel f / 255 of the way, rounded. b and the mask count as cut or extended
// (black) to a's size.
void MaskBlend(TBitmap& target, const TBitmap& a, const TBitmap& b, const TBitmap& mask);

// The number of steps a gradient of the shape takes on a w × h picture: the given steps when
// fixed, else the shape's own number; at least 1, but no more than the shape allows before its
// figures turn inside out (0 where a side of 1 allows no inset at all).
int GradientStepCount(TaiGradShape shape, int w, int h, int steps, bool fixedSteps);

// Draws the figure of the shape inset by m on a w × h picture, filled and outlined in the
// canvas's colours: rectangles, rounded rectangles with m × m corners or ellipses, the radial
// shapes centred on a side or corner.
void DrawShapeFigure(TCanvas& canvas, TaiGradShape shape, int w, int h, int m);

// The target becomes a w × h bitmap in outerColor with nested figures of the shape inset by
// m = 0..GradientStepCount, each in the colour m / steps of the way toward innerColor (with
// no steps, outerColor only). Fixed steps smooth the result.
// In mask mode only the figure inset by steps is drawn, and the result is a mask: black
// outside that figure, white inside, softened at the border.
void ShapeGradient(TBitmap& target, TColor outerColor, TColor innerColor, int w, int h, int steps, TaiGradShape shape,
                   bool fixedSteps, bool maskMode);

struct TStrokeStyle {
  int PenLimit = 1;         // pen widths are Random(PenLimit)
  int CommonDeviation = 0;  // one shift of all three channels per stroke
  int EndJitter = 0;        // random shortening of the stroke's end
  int ChannelDeviation = 0; // a further shift per channel
  int Length = 0;
  int Density = 0;
};

// The target becomes a w × h bitmap in backgroundColor with random pen strokes around
// strokeColor: falling strokes (bsdLeft), rising ones (bsdRight) or both, one pair per round
// (bsdCross; half the rounds). Every number comes from Random, in a fixed order.
void PaintStrokes(TBitmap& target, TColor strokeColor, TColor backgroundColor, int w, int h, const TStrokeStyle& style,
                  TBrushStrokeDirection direction);

// The target becomes a w × h bitmap covered by copies of the tile side by side from the
// top-left corner, cut at the right and bottom edges. An empty tile covers nothing: the
// target is left as it was.
void TileInto(TBitmap& target, const TBitmap& tile, int w, int h);
