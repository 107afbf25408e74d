#pragma once
// The hourglass over every window while work runs, and the default cursor again on every way
// out of it (a return or an exception).
#include "platform/widgets/Forms.h"

class TBusyCursor {
public:
  TBusyCursor() { Screen->SetCursor(crHourGlass); }
  ~TBusyCursor() { Screen->SetCursor(crDefault); }
  TBusyCursor(const TBusyCursor&) = delete;
  TBusyCursor& operator=(const TBusyCursor&) = delete;
};
