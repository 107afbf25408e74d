#pragma once
// Private to the window layer: conversions between the layer's values and Qt's (the part
// the reports and charts layers share is QtSeam.h).
#include <QImage>
#include <QPalette>

#include "platform/widgets/QtSeam.h"  // ToQString, FromQString, ToQColor, ToQFont

// The palette role a system colour follows; QPalette::NoRole for plain colours.
QPalette::ColorRole SystemColorRole(TColor color);

// The picture's pixels as a Qt image, made only to show them: a bitmap as it is, another
// graphic (a JPEG image) through its conversion to a bitmap. A null image when empty.
QImage ToQImage(const TPicture& picture);
