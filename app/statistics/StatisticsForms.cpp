#include "app/statistics/StatisticsForms.h"

#include <memory>
#include <utility>

#include "app/core/shell/FormSeam.h"
#include "app/statistics/Form84.h"
#include "app/statistics/Form93.h"
#include "app/statistics/GroupedListForm.h"
#include "app/statistics/RangeForm.h"
#include "app/statistics/ResultForm.h"
#include "platform/rtl/Exceptions.h"

namespace {

template <class T>
void Register(std::u16string className) {
  // The application owns the window; the seam finds it by the class name.
  static T* instance = nullptr;
  const std::u16string name = className;
  Application->RegisterForm(std::move(className), instance, [name] {
    if (TForm* form = formseam::FormOf(name)) form->ShowModal();
  });
}

template <template <std::size_t> class Form, class Members, std::size_t... I>
void RegisterEach(const Members& members, std::index_sequence<I...>) {
  (Register<Form<I>>(std::u16string(members[I].className)), ...);
}

}  // namespace

void RegisterStatisticsForms() {
  Register<TForm84>(u"TForm84");
  Register<TForm93>(u"TForm93");
  RegisterEach<TRangeFormAt>(RangeFormMembers(), std::make_index_sequence<12>{});
  RegisterEach<TResultFormAt>(ResultFormMembers(), std::make_index_sequence<12>{});
  RegisterEach<TGroupedListAt>(GroupedListMembers(), std::make_index_sequence<16>{});
}

namespace {

template <class T>
T& Window(std::u16string_view className) {
  auto* form = dynamic_cast<T*>(formseam::FormOf(className));
  if (form == nullptr) throw EInvalidOperation(u"The window " + std::u16string(className) + u" does not exist");
  return *form;
}

}  // namespace

TForm84& PieChartWindow() { return Window<TForm84>(u"TForm84"); }
TForm93& BarChartWindow() { return Window<TForm93>(u"TForm93"); }
