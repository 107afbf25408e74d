#pragma once
// The statistics windows over a seeded catalogue for window tests: the data module open on
// the folder, the statistics layer's windows registered and created, a form harness
// answering. Not part of the product.
#include <functional>
#include <string>
#include <vector>

#include "app/statistics/GroupedListForm.h"
#include "app/statistics/RangeForm.h"
#include "app/statistics/ResultForm.h"
#include "app/statistics/StatisticsForms.h"
#include "app/core/shell/FormSeam.h"
#include "testing/OpenCatalogue.h"
#include "testing/StatisticsSeed.h"
#include "testing/qt/FormHarness.h"

namespace testing_support {

class StatisticsWindows {
public:
  // `more` adds rows of its own to the folder before it is opened.
  explicit StatisticsWindows(const StatisticsSeed& seed,
                             const std::function<void(CatalogueFolder&)>& more = {}) {
    seed.SeedInto(catalogue.folder);
    if (more) more(catalogue.folder);
    catalogue.Open();
    Application->ClearFormClasses();
    RegisterStatisticsForms();
    std::vector<std::u16string> names{u"TForm84", u"TForm93"};
    for (const auto& m : RangeFormMembers()) names.emplace_back(m.className);
    for (const auto& m : ResultFormMembers()) names.emplace_back(m.className);
    for (const auto& m : GroupedListMembers()) names.emplace_back(m.className);
    Application->CreateForms(names);
  }
  ~StatisticsWindows() {
    Application->DestroyForms();
    Application->ClearFormClasses();
  }
  StatisticsWindows(const StatisticsWindows&) = delete;
  StatisticsWindows& operator=(const StatisticsWindows&) = delete;

  template <class T = TForm>
  T& Form(std::u16string_view className) {
    auto* form = dynamic_cast<T*>(formseam::FormOf(className));
    if (form == nullptr) throw std::runtime_error("no window " + Utf16ToUtf8(std::u16string(className)));
    return *form;
  }

  // The rows of Stat_tmp in the table's order: SZOV, TAR, BAR, AR, ERT as texts.
  std::vector<std::vector<std::u16string>> StatRows() {
    std::vector<std::vector<std::u16string>> rows;
    TQdbTable& table = catalogue.module->tbl_Stat_tmp;
    for (table.First(); !table.Eof(); table.Next()) {
      std::vector<std::u16string> row;
      for (const char16_t* field : {u"SZOV", u"TAR", u"BAR", u"AR", u"ERT"})
        row.push_back(table.FieldByName(field)->AsString());
      rows.push_back(std::move(row));
    }
    return rows;
  }

  FormHarness harness;
  OpenCatalogue catalogue;
};

}  // namespace testing_support
