#pragma once
// Fitting a picture into a box: the size rule of the cover photos (at most 105 pixels a
// side) and of the scanner's working copy (at most 204 wide and 153 high).
#include <memory>

#include "platform/imaging/Canvas.h"

class TBitmap;
class TGraphic;

// The size a width × height picture takes in a maxWidth × maxHeight box: unchanged when it
// fits; otherwise, when width ≤ height, maxHeight high and Round(width × maxHeight / height)
// wide, else maxWidth wide and Round(height × maxWidth / width) high. The products are exact
// integers, the division is in floating point and Round takes halves to the even neighbour;
// a side that would round to 0 is 1.
// (A wide picture of a narrower shape than the box may come out higher than maxHeight, as
// the rule has it: 300 × 250 into 204 × 153 gives 204 × 170.)
TPoint FitSize(int width, int height, int maxWidth, int maxHeight);

// A new 24-bit bitmap of FitSize's size with the graphic stretched over it, or null when the
// graphic fits unchanged (the caller keeps the graphic itself then).
std::unique_ptr<TBitmap> StretchToFit(const TGraphic& graphic, int maxWidth, int maxHeight);
