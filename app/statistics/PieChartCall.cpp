#include "app/statistics/PieChartCall.h"

#include "app/statistics/Percentage.h"
#include "platform/rtl/Format.h"

namespace {

// Puts the chart window back as its own design has it when the call ends, however it ends.
class TPieCallEnd {
public:
  explicit TPieCallEnd(TForm84& form) : form_(form) {}
  ~TPieCallEnd() {
    form_.v_szamla = false;
    form_.SetMeasureButtons(TPieCaller::BookLike);
  }
  TPieCallEnd(const TPieCallEnd&) = delete;
  TPieCallEnd& operator=(const TPieCallEnd&) = delete;

private:
  TForm84& form_;
};

}  // namespace

bool ShowPieChart(TForm84& form, const TPieChartCall& call) {
  // The count total is what every share is taken of: without occurrences there is none.
  if (call.wholes[0] <= 0) {
    Application->MessageBox(u"Az eljárás nem hajtható végre !!!", u"Egészhez viszonyítás:", MB_OK);
    return false;
  }
  const int measures = call.caller == TPieCaller::LinkedFile ? 2 : 4;

  form.Label1.SetCaption(call.groupKind);
  form.v_dcsz = call.sliceLabel;
  form.Label4.SetCaption(call.groupValue);
  form.Label5.SetCaption(Format(u"%d", {call.group[0]}));
  form.Label6.SetCaption(PercentageText(call.group[0], call.wholes[0]));

  std::int64_t* wholes[] = {&form.v_all_elof, &form.v_all_bar, &form.v_all_ar, &form.v_all_ert};
  std::int64_t* groups[] = {&form.v_elof, &form.v_bar, &form.v_ar, &form.v_ert};
  std::u16string* titles[] = {&form.v_t_elof, &form.v_t_bar, &form.v_t_ar, &form.v_t_ert};
  for (int i = 0; i < measures; ++i) {
    *wholes[i] = call.wholes[static_cast<size_t>(i)];
    *groups[i] = call.group[static_cast<size_t>(i)];
    *titles[i] = call.titlePrefix + u" szerinti megoszlás /" + PieMeasureName(call.caller, i + 1) + u"/";
  }

  TPieCallEnd end(form);
  form.SetMeasureButtons(call.caller);
  form.ShowMeasure(1);
  form.v_szamla = call.caller == TPieCaller::Invoice;
  form.ShowModal();
  return true;
}
