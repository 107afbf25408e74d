#pragma once
// The setting of the invoice window tests: a catalogue folder (seeded by each test) made the
// current one, a stand-in of the main window, recording doubles of the windows other layers
// own, the data module and the invoice windows created through their registrations, every
// table open. Not part of the product.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/data/DataModule1.h"
#include "app/masters/invoices/InvoiceForms.h"
#include "testing/CatalogueFolder.h"
#include "testing/CatalogueWindowDoubles.h"
#include "platform/widgets/StdCtrls.h"
#include "testing/qt/FormHarness.h"

namespace invoice_testing {

// The windows the invoice and search code of app/masters registers.
inline const std::vector<std::u16string> kInvoiceWindows{
    u"TForm164", u"TForm165", u"TForm166", u"TForm167", u"TForm168", u"TForm169", u"TForm25",  u"TForm29",
    u"TForm158", u"TForm66",  u"TForm171", u"TForm172", u"TForm173", u"TForm174", u"TForm181", u"TForm182", u"TForm150", u"TForm137", u"TForm161", u"TForm132", u"TForm175", u"TForm177",
    u"TForm103", u"TForm104", u"TForm154", u"TForm170"};

class InvoiceWindowsTest : public ::testing::Test {
protected:
  void Start() {
    here = std::make_unique<testing_support::CurrentFolder>(folder.path());
    doubles.emplace(std::vector<std::u16string>{u"TForm152", u"TForm46", u"TForm49", u"TForm159", u"TForm64", u"TForm183",
                                                 u"TQuickReport176"});
    TForm* mainStandIn = nullptr;
    Application->CreateForm(mainStandIn);
    Application->RegisterForm(u"TDataModule1", DataModule1);
    RegisterInvoiceForms();
    std::vector<std::u16string> windows{u"TDataModule1", u"TForm152", u"TForm46",  u"TForm49",
                                        u"TForm159",     u"TForm64",  u"TForm183", u"TQuickReport176"};
    windows.insert(windows.end(), kInvoiceWindows.begin(), kInvoiceWindows.end());
    Application->CreateForms(windows);
    for (TQdbTable* table : DataModule1->Tables()) table->Open();
  }
  void TearDown() override {
    doubles.reset();  // destroys every window
    DataModule1 = nullptr;
    here.reset();
  }
  static TForm& Window(std::u16string_view className) {
    return *dynamic_cast<TForm*>(Application->FormInstance(className));
  }
  static std::u16string Text(TForm& form, std::u16string_view name) {
    return testing_support::FormHarness::Find<TCustomEdit>(form, name).Text();
  }
  static std::u16string Caption(TForm& form, std::u16string_view name) {
    return testing_support::FormHarness::Find<TLabel>(form, name).Caption();
  }

  testing_support::CatalogueFolder folder;
  std::unique_ptr<testing_support::CurrentFolder> here;
  std::optional<testing_support::CatalogueWindowDoubles> doubles;
};

}  // namespace invoice_testing
