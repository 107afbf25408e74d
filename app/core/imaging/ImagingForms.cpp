/*
 * Pairs each class-name string with its form variable, so windows can be requested by name.
 */
#include "app/core/imaging/ImagingForms.h"

#include "app/core/imaging/Form120.h"
#include "app/core/imaging/Form900.h"
#include "app/core/shell/FormSeam.h"

void RegisterImagingForms() {
  formseam::RegisterModal(u"TForm900", Form900);
  formseam::RegisterModal(u"TForm120", Form120);
}
