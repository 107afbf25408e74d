#pragma once
// The re-index window: rebuilds the indexes of the 14 tables that have any, one step per
// table, each index in a fixed order (app/core/maintenance/MaintenanceWindow.h).
#include "app/core/maintenance/MaintenanceWindow.h"

class TForm23 : public TMaintenanceWindow {
public:
  TForm23();
  std::u16string ClassName() const override { return u"TForm23"; }

private:
  void RunStep(const TMaintenanceStep& step, TQdbTable& table) override;
};

extern TForm23* Form23;
