#pragma once
// Private to the window layer: conversions between the layer's values and Qt's (the part
// the reports and charts layers share is QtSeam.h).
#include <QPalette>

#include "platform/widgets/QtSeam.h"  // ToQString, FromQString, ToQColor, ToQFont, ToQImage

// The palette role a system colour follows; QPalette::NoRole for plain colours.
QPalette::ColorRole SystemColorRole(TColor color);
