#pragma once
// The master-data members of the export window family: authors (TForm103, the biography
// from the hidden memo in the TXT block), publishers (TForm104) and suppliers (TForm154).
#include "app/core/common/ExportWindow.h"

class TForm103 : public TExportWindow {
public:
  TForm103();
};

class TForm104 : public TExportWindow {
public:
  TForm104();
};

class TForm154 : public TExportWindow {
public:
  TForm154();
};

extern TForm103* Form103;
extern TForm104* Form104;
extern TForm154* Form154;
