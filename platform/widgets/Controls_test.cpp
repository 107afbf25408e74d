/*
 * Checks that pointer moves and clicks reach the handlers of the right control. A small form holds
 * a panel with an image on it and a separate button. Their handlers write to one shared log, which
 * is compared as a whole, so a missing, extra or misplaced event fails the test.
 */
#include "platform/widgets/Controls.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

#include "platform/widgets/ExtCtrls.h"
#include "platform/widgets/Forms.h"
#include "platform/widgets/StdCtrls.h"
#include "testing/qt/FormHarness.h"

using testing_support::FormHarness;

namespace {

class TMouseForm : public TForm {
public:
  // Declared before Image1, which takes it as parent. Members are destroyed in reverse, so the
  // image leaves the panel's list while the panel still exists.
  TPanel Panel1{*this, u"Panel1"};
  TImage Image1{Panel1, u"Image1"};
  TButton Button1{*this, u"Button1", u"OK"};
  std::vector<std::u16string> log;

  TMouseForm() {
    Panel1.SetBounds(0, 0, 200, 100);
    Image1.SetBounds(0, 0, 40, 20);
    Button1.SetBounds(0, 120, 80, 24);
    for (TControl* c : {static_cast<TControl*>(&Panel1), static_cast<TControl*>(&Image1),
                        static_cast<TControl*>(&Button1)}) {
      c->OnMouseMove = [this, c](TObject* sender, TShiftState shift, int x, int y) {
        EXPECT_EQ(sender, c);
        log.push_back(c->Name() + u" move " + Num(x) + u"," + Num(y) + u" " + Num(static_cast<int>(shift)));
      };
      c->OnClick = [this, c](TObject*) { log.push_back(c->Name() + u" click"); };
    }
  }

  static std::u16string Num(int value) {
    const std::string s = std::to_string(value);
    return std::u16string(s.begin(), s.end());
  }
};

// The pointer reaches a control before its click; moves over a child control are the
// child's; the keys and buttons held come with the move.
TEST(ControlsTest, MouseMovesComeToTheControlUnderThePointer) {
  FormHarness harness;
  TMouseForm form;
  FormHarness::Click(form, u"Image1");
  FormHarness::Click(form, u"Button1");
  // The centre of the 200 by 100 panel is 100,50, outside the 40 by 20 image, so the move belongs
  // to the panel itself.
  FormHarness::MoveMouse(form, u"Panel1");
  EXPECT_EQ(form.log, (std::vector<std::u16string>{u"Image1 move 20,10 0", u"Image1 click", u"Button1 move 40,12 0",
                                                   u"Button1 click", u"Panel1 move 100,50 0"}));

  form.log.clear();
  QWidget* image = form.Image1.Widget();
  // A move with Shift and the left button held gives 1 + 8, so the log entry ends in 9.
  QMouseEvent drag(QEvent::MouseMove, QPointF(3, 4), image->mapToGlobal(QPointF(3, 4)), Qt::NoButton,
                   Qt::LeftButton, Qt::ShiftModifier);
  QApplication::sendEvent(image, &drag);
  EXPECT_EQ(form.log, std::vector<std::u16string>{u"Image1 move 3,4 " + TMouseForm::Num(ssShift | ssLeft)});
}

}  // namespace
