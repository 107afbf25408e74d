/*
 * Looks for the break key by pumping the event queue through a temporary application-wide filter.
 * The filter counts break presses and stores clones of other input and timer events, while
 * painting and the rest pass straight through. After the pump the count joins a file-wide tally,
 * which calls draw down one at a time.
 */
#include "platform/widgets/UserBreak.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QThread>
#include <QTimerEvent>
#include <memory>
#include <utility>
#include <vector>

namespace {
bool IsBreakKey(const QEvent* event) {
  const auto* key = static_cast<const QKeyEvent*>(event);
  return key->key() == Qt::Key_U && (key->modifiers() & Qt::ControlModifier);
}

// Holds back input and timer events while the pending events run; counts Ctrl+U presses.
class BreakKeyFilter : public QObject {
public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::ShortcutOverride:
        if (IsBreakKey(event)) {
          const auto* key = static_cast<const QKeyEvent*>(event);
          // Auto-repeat from a key kept down is swallowed but not counted, so one long press gives
          // one break.
          if (event->type() == QEvent::KeyPress && !key->isAutoRepeat()) ++presses;
          return true;
        }
        break;
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseMove:
      case QEvent::Wheel:
      case QEvent::ContextMenu:
        break;
      case QEvent::Timer:
        // A timer that ticked again while held fires once afterwards.
        if (HoldsTimer(watched, static_cast<QTimerEvent*>(event)->timerId())) return true;
        break;
      default:
        return false;
    }
    // Qt keeps ownership of the original event, hence the clone. The guarded pointer turns null if
    // the receiver is destroyed during the pump; its event is then freed, not posted.
    held.emplace_back(QPointer<QObject>(watched), std::unique_ptr<QEvent>(event->clone()));
    return true;
  }

  bool HoldsTimer(const QObject* receiver, int id) const {
    for (const auto& [r, e] : held)
      if (r == receiver && e->type() == QEvent::Timer && static_cast<QTimerEvent*>(e.get())->timerId() == id) return true;
    return false;
  }

  int presses = 0;
  std::vector<std::pair<QPointer<QObject>, std::unique_ptr<QEvent>>> held;
};

// Ctrl+U presses taken out of the queue and not yet answered.
int gPendingBreaks = 0;
bool gChecking = false;
}  // namespace

bool UserBreakKeyPressed() {
  if (qApp == nullptr || QThread::currentThread() != qApp->thread()) return false;
  // A nested call made during the pump skips pumping and only consults the tally.
  if (!gChecking) {
    gChecking = true;
    BreakKeyFilter filter;
    qApp->installEventFilter(&filter);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    qApp->removeEventFilter(&filter);
    gChecking = false;
    gPendingBreaks += filter.presses;
    for (auto& [receiver, event] : filter.held)
      if (receiver) QCoreApplication::postEvent(receiver, event.release());
  }
  // Two presses found in one pump make the tally 2: this call and the next answer true, the third
  // false.
  if (gPendingBreaks == 0) return false;
  --gPendingBreaks;
  return true;
}

