/*
 * Looks up windows by class name in the application and reads or changes them without knowing
 * their types; a failed lookup changes nothing and gives nullptr or false.
 */
#include "app/core/shell/FormSeam.h"

#include "platform/reports/QRPrintable.h"
#include "platform/widgets/StdCtrls.h"

namespace formseam {

// The cast gives nullptr also for an instance that is not a TForm, which is why SetLabel asks a
// second time for a report.
TForm* FormOf(std::u16string_view className) { return dynamic_cast<TForm*>(Application->FormInstance(className)); }

bool IsActive(std::u16string_view className) {
  TForm* form = FormOf(className);
  return form != nullptr && Screen->ActiveForm() == form;
}

void SetLabel(std::u16string_view className, std::u16string_view labelName, std::u16string_view text) {
  if (TForm* form = FormOf(className)) {
    if (auto* label = dynamic_cast<TLabel*>(form->FindControl(labelName))) label->SetCaption(text);
    return;
  }
  // A report template: its labels are components of the report.
  if (auto* report = dynamic_cast<TComponent*>(Application->FormInstance(className)))
    if (auto* label = dynamic_cast<TQRLabel*>(report->FindComponent(labelName))) label->SetCaption(std::u16string(text));
}

}  // namespace formseam
