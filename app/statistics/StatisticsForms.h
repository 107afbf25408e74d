#pragma once
// Registers the statistics windows with the application by class name, each with its entry
// point (shown modally), so the main window's "Statisztika" commands and the windows of this
// layer find one another through the form seam.
void RegisterStatisticsForms();
