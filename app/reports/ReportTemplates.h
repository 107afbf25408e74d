#pragma once
// How a report template joins the program: registered by class name with the application,
// created in the start-up order, and previewed by its entry point (the preview service shows
// it; callers reach it through the seam, e.g. PreviewStaged).
#include <string>

#include "platform/reports/QuickRep.h"
#include "platform/widgets/Forms.h"

template <class T>
void RegisterReportTemplate(std::u16string className, T*& reference) {
  Application->RegisterFormClass(
      className, [&reference] { Application->CreateForm(reference); }, [&reference] { reference->Preview(); });
}
