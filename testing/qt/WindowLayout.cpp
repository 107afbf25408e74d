/*
 * Collects the visible controls of a form in one pass, noting blank buttons and controls outside
 * their parent, then compares them in pairs for overlap. Each finding becomes one text, and an
 * empty result means none was found.
 */
#include "testing/qt/WindowLayout.h"

#include <QAbstractButton>
#include <QWidget>

#include "platform/rtl/Unicode.h"
#include "platform/widgets/Buttons.h"

namespace testing_support {

namespace {

std::string Describe(const QRect& r) {
  return "(" + std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
         std::to_string(r.height()) + ")";
}

struct Placed {
  std::string name;
  QWidget* widget;
};

}  // namespace

std::vector<std::string> LayoutFaults(TForm& form) {
  QWidget* window = form.Widget();
  // The pending layout work (label sizes, hidden parts) is done first, as painting would.
  window->ensurePolished();
  std::vector<Placed> shown;
  std::vector<std::string> faults;
  for (int i = 0; i < form.ComponentCount(); ++i) {
    auto* control = dynamic_cast<TControl*>(form.Components(i));
    if (control == nullptr || control->Widget() == nullptr || control->Widget() == window) continue;
    QWidget* widget = control->Widget();
    // Asks about visibility relative to the window, so the check also works before the window
    // itself is shown.
    if (!widget->isVisibleTo(window)) continue;
    const std::string name = Utf16ToUtf8(control->Name());
    shown.push_back({name, widget});
    if (auto* button = dynamic_cast<QAbstractButton*>(widget))
      if (button->text().trimmed().isEmpty() && button->icon().isNull())
        faults.push_back(name + " shows neither a caption nor a picture");
    if (QWidget* parent = widget->parentWidget(); parent != nullptr && parent != window->parentWidget()) {
      // Geometry is relative to the parent, as is its rect. At (290,10 20x25) in a 300x200 window
      // a control ends at x 310 and is reported.
      const QRect inside = parent == window ? window->rect() : parent->rect();
      if (!inside.contains(widget->geometry()))
        faults.push_back(name + " " + Describe(widget->geometry()) + " reaches out of " + Describe(inside));
    }
  }
  // Each pair is compared once, and only between siblings, whose coordinates share an origin.
  // Controls that merely touch, such as (0,0 50x20) and (50,0 50x20), do not intersect.
  for (size_t a = 0; a < shown.size(); ++a)
    for (size_t b = a + 1; b < shown.size(); ++b)
      if (shown[a].widget->parentWidget() == shown[b].widget->parentWidget() &&
          shown[a].widget->geometry().intersects(shown[b].widget->geometry()))
        faults.push_back(shown[a].name + " " + Describe(shown[a].widget->geometry()) + " and " + shown[b].name + " " +
                         Describe(shown[b].widget->geometry()) + " overlap");
  return faults;
}

}  // namespace testing_support
