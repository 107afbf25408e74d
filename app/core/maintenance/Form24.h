#pragma once
// The repair window: repairs each of the 21 tables (restructured unchanged), one step per
// table (app/core/maintenance/MaintenanceWindow.h).
#include "app/core/maintenance/MaintenanceWindow.h"

class TForm24 : public TMaintenanceWindow {
public:
  TForm24();
  std::u16string ClassName() const override { return u"TForm24"; }

private:
  void RunStep(const TMaintenanceStep& step, TQdbTable& table) override;
};

extern TForm24* Form24;
