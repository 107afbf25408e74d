#pragma once
// Private to the window layer: the link between Qt widgets and the controls on them.
#include "platform/widgets/Controls.h"
#include "platform/widgets/QtBridge.h"

class QObject;

// The control a widget belongs to (the nearest registered widget up its parent chain).
TControl* ControlOf(const QWidget* widget);
// Routes the widget's keys, mouse, hint and context-menu events to its control (for inner
// widgets of composite controls, such as the viewport of a grid).
void RouteEvents(QWidget* widget);
// Connects the application's focus changes to the windows' OnEnter and OnExit (once).
void ConnectFocusTracking();
