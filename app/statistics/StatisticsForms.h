#pragma once
// Registers the statistics windows with the application by class name, each with its entry
// point (shown modally), so the main window's "Statisztika" commands and the windows of this
// layer find one another through the form seam.
class TForm84;
class TForm93;

void RegisterStatisticsForms();

// The chart windows the statistics windows open; EInvalidOperation when not created.
TForm84& PieChartWindow();
TForm93& BarChartWindow();
