/*
 * Ties six class names to the global form pointers through formseam::RegisterModal, so that a
 * caller can open these windows by name without including their headers.
 */
#include "app/core/shell/ToolWindows.h"

#include "app/core/archive/Form79.h"
#include "app/core/archive/Form80.h"
#include "app/core/archive/Form81.h"
#include "app/core/maintenance/Form23.h"
#include "app/core/maintenance/Form24.h"
#include "app/core/shell/AboutBox.h"
#include "app/core/shell/FormSeam.h"

void RegisterToolWindows() {
  formseam::RegisterModal(u"TForm23", Form23);
  formseam::RegisterModal(u"TForm24", Form24);
  formseam::RegisterModal(u"TForm79", Form79);
  formseam::RegisterModal(u"TForm80", Form80);
  formseam::RegisterModal(u"TForm81", Form81);
  formseam::RegisterModal(u"TAboutBox", AboutBox);
}
