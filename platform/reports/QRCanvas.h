#pragma once
// Private to the report layer: the drawing context of one rendering and the pieces a band is
// laid out into. Lengths of the layout are millimetres; the canvas turns them into device
// pixels.
#include <QPainter>
#include <QPaintDevice>
#include <QPointF>
#include <functional>
#include <vector>

#include "platform/rtl/DateTime.h"

struct TQRCanvas {
  QPaintDevice& device;
  QPainter& painter;
  double pixelsPerMm = 1;
  int pageNumber = 0;
  TDateTime printedAt = 0;  // one moment for every page of a rendering

  double ToPixels(double mm) const { return mm * pixelsPerMm; }
  double ToMm(double pixels) const { return pixels / pixelsPerMm; }
};

// One piece of a laid-out band (a line of text, a picture, a shape): its extent in mm from
// the band's top, and how to draw it with the band's top left corner at `origin` (device
// pixels). A band is only ever split between pieces, never through one.
struct TQRElement {
  double top = 0;
  double bottom = 0;
  std::function<void(TQRCanvas& canvas, QPointF origin)> draw;
};

// A band laid out for the current row: its height (grown by stretching items) and pieces.
struct TQRBandLayout {
  double height = 0;
  std::vector<TQRElement> elements;
};
