#pragma once
// The format settings live with the run-time library (Format and the date-time routines
// read them); this header keeps the locale folder's include path working.
#include "platform/rtl/FormatSettings.h"
