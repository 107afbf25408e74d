#pragma once
// Private to the window layer: the link between Qt widgets and the controls on them.
#include "platform/widgets/Controls.h"
#include "platform/widgets/QtBridge.h"

#include <QKeyEvent>
#include <QPushButton>

class QObject;

// A push button that Enter clicks when it has the focus (and no dialog presses it for
// Enter elsewhere).
class PushButton : public QPushButton {
public:
  PushButton() { setAutoDefault(false); }

protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
      click();
      return;
    }
    QPushButton::keyPressEvent(event);
  }
};

// The control a widget belongs to (the nearest registered widget up its parent chain).
TControl* ControlOf(const QWidget* widget);
// Routes the widget's keys, mouse, hint and context-menu events to its control (for inner
// widgets of composite controls, such as the viewport of a grid).
void RouteEvents(QWidget* widget);
// Connects the application's focus changes to the windows' OnEnter and OnExit (once).
void ConnectFocusTracking();
