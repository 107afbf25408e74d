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

// The application makes a form of a class without arguments, so each row of a family's
// member table gets a class of its own that makes the family's window from that row; the
// window is known by the row's class name alone.
template <class Family, auto Members, std::size_t Row>
class TMemberForm : public Family {
public:
  TMemberForm() : Family(Members()[Row]) {}
};

template <class Family, auto Members>
void RegisterMembers() {
  []<std::size_t... Row>(std::index_sequence<Row...>) {
    (Register<TMemberForm<Family, Members, Row>>(std::u16string(Members()[Row].className)), ...);
  }(std::make_index_sequence<decltype(Members())::extent>{});
}

}  // namespace

void RegisterStatisticsForms() {
  Register<TForm84>(u"TForm84");
  Register<TForm93>(u"TForm93");
  RegisterMembers<TCategoryRangeForm, &RangeFormMembers>();
  RegisterMembers<TRangeResultForm, &ResultFormMembers>();
  RegisterMembers<TGroupedListForm, &GroupedListMembers>();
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
