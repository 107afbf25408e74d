#pragma once
// Registers the cover imaging windows with the application's class-name seam: the scanning
// window TForm900 (shown modally by the book windows' "Beolvasás szkennerről") and the photo
// gallery TForm120 (shown modally by the main window's "Fotók"); each is created in the
// start-up order.
void RegisterImagingForms();
