/*
 * Defines the global window pointers and ties each one to its class name in the form seam. After
 * RegisterMasterForms has run, other code can open a window by name through
 * Application->ExecuteForm without including its header. Registration has to come before the
 * application creates its forms. The includes supply the full class definitions, since
 * MasterForms.h only declares the names.
 */
#include "app/masters/masterdata/MasterForms.h"

#include "app/core/shell/FormSeam.h"
#include "app/masters/masterdata/DeleteForm.h"
#include "app/masters/masterdata/DisplayForm.h"
#include "app/masters/masterdata/EntryForm.h"
#include "app/masters/masterdata/Form130.h"
#include "app/masters/masterdata/Form153.h"
#include "app/masters/masterdata/Form6.h"
#include "app/masters/masterdata/MasterGridForm.h"
#include "app/masters/masterdata/ModifyForm.h"
#include "app/masters/masterdata/RenameDialog.h"
#include "app/masters/searches/FilterForms.h"
#include "app/masters/searches/Form133.h"

// A new window needs four matching entries: the class declaration and the extern in MasterForms.h,
// the definition here and the registration below.
TForm148* Form148 = nullptr;
TForm136* Form136 = nullptr;
TForm157* Form157 = nullptr;
TForm131* Form131 = nullptr;
TForm4* Form4 = nullptr;
TForm5* Form5 = nullptr;
TForm41* Form41 = nullptr;
TForm43* Form43 = nullptr;
TForm6* Form6 = nullptr;
TForm45* Form45 = nullptr;
TForm48* Form48 = nullptr;
TForm163* Form163 = nullptr;
TForm183* Form183 = nullptr;
TForm63* Form63 = nullptr;
TForm147* Form147 = nullptr;
TForm135* Form135 = nullptr;
TForm156* Form156 = nullptr;
TForm129* Form129 = nullptr;
TForm9* Form9 = nullptr;
TForm7* Form7 = nullptr;
TForm152* Form152 = nullptr;
TForm62* Form62 = nullptr;
TForm133* Form133 = nullptr;
TForm146* Form146 = nullptr;
TForm134* Form134 = nullptr;
TForm155* Form155 = nullptr;
TForm128* Form128 = nullptr;
TForm130* Form130 = nullptr;
TForm153* Form153 = nullptr;
TForm46* Form46 = nullptr;
TForm49* Form49 = nullptr;
TForm159* Form159 = nullptr;
TForm64* Form64 = nullptr;

// The order of these calls need not be the creation order, which is handed to
// Application->CreateForms separately.
void RegisterMasterForms() {
  // The name is a plain string that the compiler cannot check against the pointer beside it, so
  // the two must be kept in step by hand.
  formseam::RegisterModal(u"TForm148", Form148);
  formseam::RegisterModal(u"TForm136", Form136);
  formseam::RegisterModal(u"TForm157", Form157);
  formseam::RegisterModal(u"TForm131", Form131);
  // TForm4, TForm5, TForm41 and TForm43 share the base TMasterGridForm, yet each is registered
  // separately because callers ask for the concrete name.
  formseam::RegisterModal(u"TForm4", Form4);
  formseam::RegisterModal(u"TForm5", Form5);
  formseam::RegisterModal(u"TForm41", Form41);
  formseam::RegisterModal(u"TForm43", Form43);
  // The filter button of the category grids opens this window through exactly this name.
  formseam::RegisterModal(u"TForm6", Form6);
  formseam::RegisterModal(u"TForm45", Form45);
  formseam::RegisterModal(u"TForm48", Form48);
  formseam::RegisterModal(u"TForm163", Form163);
  formseam::RegisterModal(u"TForm183", Form183);
  formseam::RegisterModal(u"TForm63", Form63);
  formseam::RegisterModal(u"TForm147", Form147);
  formseam::RegisterModal(u"TForm135", Form135);
  formseam::RegisterModal(u"TForm156", Form156);
  formseam::RegisterModal(u"TForm129", Form129);
  formseam::RegisterModal(u"TForm9", Form9);
  formseam::RegisterModal(u"TForm7", Form7);
  // The supplier entry window; its BitBtn4 leads to TForm153, which is registered further down.
  formseam::RegisterModal(u"TForm152", Form152);
  formseam::RegisterModal(u"TForm62", Form62);
  // This class comes from the searches folder, but is registered here with the others.
  formseam::RegisterModal(u"TForm133", Form133);
  formseam::RegisterModal(u"TForm146", Form146);
  formseam::RegisterModal(u"TForm134", Form134);
  formseam::RegisterModal(u"TForm155", Form155);
  formseam::RegisterModal(u"TForm128", Form128);
  formseam::RegisterModal(u"TForm130", Form130);
  formseam::RegisterModal(u"TForm153", Form153);
  formseam::RegisterModal(u"TForm46", Form46);
  formseam::RegisterModal(u"TForm49", Form49);
  formseam::RegisterModal(u"TForm159", Form159);
  formseam::RegisterModal(u"TForm64", Form64);
}
