#pragma once
// The setting of the window tests of app/masters: a catalogue folder (seeded by each test) made the
// current one, a stand-in of the main window, the data module and the windows of app/masters
// created through their registrations, every table open as the main window leaves them.
// Not part of the product.
#include <memory>
#include <string>
#include <vector>

#include "app/core/data/DataModule1.h"
#include "app/masters/masterdata/MasterForms.h"
#include "testing/CatalogueFolder.h"
#include "testing/qt/FormHarness.h"

namespace masters_testing {

class MasterWindowsTest : public ::testing::Test {
protected:
  // Creates the windows (the data module after some of them, as the start-up does) and
  // opens the tables.
  void Start() {
    here = std::make_unique<testing_support::CurrentFolder>(folder.path());
    TForm* mainStandIn = nullptr;
    Application->CreateForm(mainStandIn);
    Application->RegisterForm(u"TDataModule1", DataModule1);
    RegisterMasterForms();
    Application->CreateForms({u"TForm131", u"TDataModule1", u"TForm4", u"TForm5", u"TForm6", u"TForm148",
                              u"TForm136", u"TForm157", u"TForm41", u"TForm43", u"TForm45", u"TForm48", u"TForm163", u"TForm183", u"TForm63",
                              u"TForm147", u"TForm135", u"TForm156", u"TForm129", u"TForm9", u"TForm7",
                              u"TForm152", u"TForm62", u"TForm133", u"TForm146",
                              u"TForm134", u"TForm155", u"TForm128", u"TForm130", u"TForm153", u"TForm46",
                              u"TForm49", u"TForm159", u"TForm64"});
    for (TQdbTable* table : DataModule1->Tables()) table->Open();
  }
  void TearDown() override {
    Application->DestroyForms();
    Application->ClearFormClasses();
    DataModule1 = nullptr;
    here.reset();
  }
  static TForm& Window(std::u16string_view className) {
    return *dynamic_cast<TForm*>(Application->FormInstance(className));
  }

  testing_support::CatalogueFolder folder;
  std::unique_ptr<testing_support::CurrentFolder> here;
};

}  // namespace masters_testing
