/*
 * Connects controls to their Qt widgets: a control stores its own address as a property on its
 * widget, and one shared event filter reads it back to find the control an event is for. The
 * filter turns key, mouse, hint, menu and resize events into calls on that control. Position and
 * size live in the widget alone, while visibility and enabled state are also flags in the control.
 * Parents hold plain pointer lists of children and tab order, which constructors fill and
 * destructors empty.
 */
#include "platform/widgets/Controls.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QToolTip>
#include <QVariant>
#include <QWidget>
#include <algorithm>

#include "platform/widgets/Forms.h"
#include "platform/widgets/Menus.h"
#include "platform/widgets/WidgetsPrivate.h"

namespace {
constexpr const char* kControlProperty = "volumicaControl";

// The hint of a control, or of the nearest parent that has one.
std::u16string InheritedHint(const TControl* control) {
  while (control != nullptr && control->Hint().empty()) control = control->Parent();
  return control != nullptr ? control->Hint() : std::u16string();
}
}  // namespace

std::u16string GetShortHint(std::u16string_view hint) {
  const size_t bar = hint.find(u'|');
  return std::u16string(bar == std::u16string_view::npos ? hint : hint.substr(0, bar));
}

std::u16string GetLongHint(std::u16string_view hint) {
  const size_t bar = hint.find(u'|');
  return std::u16string(bar == std::u16string_view::npos ? hint : hint.substr(bar + 1));
}

// An empty handler is skipped, since calling an empty std::function throws. Exceptions have to
// stop here because they must not travel back through Qt's event loop.
void CallGuarded(const std::function<void()>& handler) {
  if (!handler) return;
  try {
    handler();
  } catch (...) {
    Application->HandleException();
  }
}

// Climbs from the widget to the nearest ancestor that carries a control's address, so an inner
// widget such as a grid's viewport resolves to the control around it. Gives null when there is
// none.
TControl* ControlOf(const QWidget* widget) {
  for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
    const QVariant v = w->property(kControlProperty);
    if (v.isValid()) return reinterpret_cast<TControl*>(v.value<quintptr>());
  }
  return nullptr;
}

namespace {
TShiftState ShiftOf(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons) {
  TShiftState shift = 0;
  if (modifiers & Qt::ShiftModifier) shift |= ssShift;
  if (modifiers & Qt::AltModifier) shift |= ssAlt;
  if (modifiers & Qt::ControlModifier) shift |= ssCtrl;
  if (buttons & Qt::LeftButton) shift |= ssLeft;
  if (buttons & Qt::RightButton) shift |= ssRight;
  if (buttons & Qt::MiddleButton) shift |= ssMiddle;
  return shift;
}
}  // namespace

// One filter serves every control: it turns Qt's events into the control's events.
class ControlEventFilter : public QObject {
public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    TControl* control = ControlOf(widget);
    if (control == nullptr) return false;
    switch (event->type()) {
      case QEvent::KeyPress: return KeyPress(widget, control, static_cast<QKeyEvent*>(event));
      case QEvent::MouseButtonDblClick: {
        auto* me = static_cast<QMouseEvent*>(event);
        if (me->button() != Qt::LeftButton || FromChildControl(widget, control, me->position().toPoint()))
          return false;
        control->DblClick();
        return false;
      }
      case QEvent::MouseButtonRelease: {
        auto* me = static_cast<QMouseEvent*>(event);
        // Controls with their own click signal answer false to ClickOnMouseUp, else one click
        // would run Click twice. A release after dragging off the widget is no click. Qt also
        // sends a release after the double click, so a double click runs Click, DblClick, Click.
        if (me->button() != Qt::LeftButton || !control->ClickOnMouseUp() || !control->Enabled() ||
            !widget->rect().contains(me->position().toPoint()) ||
            FromChildControl(widget, control, me->position().toPoint()))
          return false;
        control->Click();
        return false;
      }
      case QEvent::MouseMove: {
        auto* me = static_cast<QMouseEvent*>(event);
        const QPoint at = me->position().toPoint();
        if (!control->OnMouseMove || FromChildControl(widget, control, at)) return false;
        // An inner widget (a grid's viewport) reports in its own coordinates.
        const QPoint inControl = widget->mapTo(control->Widget(), at);
        const TShiftState shift = ShiftOf(me->modifiers(), me->buttons());
        CallGuarded([&] { control->OnMouseMove(control, shift, inControl.x(), inControl.y()); });
        return false;
      }
      case QEvent::ContextMenu: {
        auto* ce = static_cast<QContextMenuEvent*>(event);
        // The nearest control with a menu wins, but the menu is passed the control that was
        // clicked. Returning true keeps Qt from offering the event to the parent widget as well.
        for (TControl* c = control; c != nullptr; c = c->Parent())
          if (c->PopupMenu() != nullptr) {
            c->PopupMenu()->Popup(ce->globalPos().x(), ce->globalPos().y(), control);
            return true;
          }
        return false;
      }
      case QEvent::Enter:
        Application->SetHint(GetLongHint(InheritedHint(control)));
        return false;
      case QEvent::ToolTip: {
        const std::u16string hint = GetShortHint(InheritedHint(control));
        auto* he = static_cast<QHelpEvent*>(event);
        if (Application->ShowHint() && control->ShowHint() && !hint.empty())
          QToolTip::showText(he->globalPos(), ToQString(hint), widget);
        else
          QToolTip::hideText();
        return true;
      }
      case QEvent::Resize: {
        auto* win = dynamic_cast<TWinControl*>(control);
        if (win != nullptr && (win->Container() == widget || win->Widget() == widget)) win->Realign();
        return false;
      }
      default: return false;
    }
  }

  // Focus leaving for another application, or for a widget of no window, changes nothing:
  // a window keeps its active control while the user works elsewhere, as the original did.
  static void FocusMoved(QWidget* now) {
    if (now == nullptr) return;
    auto* control = dynamic_cast<TWinControl*>(ControlOf(now));
    if (control == nullptr) return;
    if (TForm* form = control->ParentForm(); form != nullptr && form != control) form->FocusChanged(control);
  }

private:
  // A mouse event that reached this widget from a child control's widget (Qt passes
  // events a child ignores up to its parent).
  static bool FromChildControl(QWidget* widget, TControl* control, QPoint pos) {
    QWidget* child = widget->childAt(pos);
    return child != nullptr && ControlOf(child) != control;
  }

  bool KeyPress(QWidget* widget, TControl* control, QKeyEvent* event) {
    // Qt offers an ignored key to the parent widgets in turn; the focus check keeps them from
    // handling it again. Keys that type nothing, such as the arrows, have empty text and go
    // straight to the widget, as does Tab, which Qt uses to move the focus.
    if (replaying_ || QApplication::focusWidget() != widget) return false;
    auto* win = dynamic_cast<TWinControl*>(control);
    const QString text = event->text();
    if (win == nullptr || text.size() != 1 || text[0] == QChar(u'\t')) return false;
    const char16_t typed = text[0].unicode();
    char16_t key = typed;
    if (win->KeyPressed(key)) return true;
    if (key == typed) return false;
    // The handler changed the character: the widget receives the new one instead.
    QKeyEvent replaced(QEvent::KeyPress, 0, event->modifiers(), QString(QChar(key)));
    // sendEvent passes through this same filter before the widget sees the event. Without the flag
    // the handlers would run again on the character they had just produced. When a handler turns
    // ',' into '.', the widget gets '.' and the original event ends here.
    replaying_ = true;
    QApplication::sendEvent(widget, &replaced);
    replaying_ = false;
    return true;
  }

  bool replaying_ = false;
};

namespace {
ControlEventFilter& Filter() {
  static ControlEventFilter* filter = new ControlEventFilter;
  return *filter;
}
}  // namespace

void RouteEvents(QWidget* widget) { widget->installEventFilter(&Filter()); }

void ConnectFocusTracking() {
  // Each control's constructor calls this, so the flag keeps one focus change from being reported
  // many times. It is set only once an application exists, so a call made too early can be
  // repeated.
  static bool connected = false;
  if (connected || qApp == nullptr) return;
  connected = true;
  QObject::connect(qApp, &QApplication::focusChanged, qApp,
                   [](QWidget*, QWidget* now) { ControlEventFilter::FocusMoved(now); });
}

// ---- TControl --------------------------------------------------------------------------

struct TControl::Impl {
  // Turns null by itself when Qt deletes the widget together with its parent widget, so the
  // destructor can tell whether anything is left to delete.
  QPointer<QWidget> widget;
};

// The owner is the form at the root of the parent chain, not the direct parent, so a control
// nested in a panel is still registered with its window. The widget must not be null.
TControl::TControl(TWinControl* parent, std::u16string_view name, QWidget* widget)
    : TComponent(parent != nullptr ? static_cast<TComponent*>(parent->ParentForm()) : nullptr),
      parent_(parent),
      impl_(std::make_unique<Impl>()) {
  ConnectFocusTracking();
  if (!name.empty()) SetName(std::u16string(name));
  impl_->widget = widget;
  widget->setProperty(kControlProperty, QVariant::fromValue(reinterpret_cast<quintptr>(this)));
  RouteEvents(widget);
  // Moves of the pointer reach the control with no button held too (OnMouseMove).
  widget->setMouseTracking(true);
  if (parent_ != nullptr) {
    widget->setParent(parent_->Container());
    // Qt hides a widget when setParent moves it, so it has to be shown again.
    widget->setVisible(true);
    parent_->controls_.push_back(this);
  }
  font_.OnChange = [this] { ApplyFont(); };
}

TControl::~TControl() {
  if (TForm* form = ParentForm(); form != nullptr && form != this && form->activeControl_ == this)
    form->activeControl_ = nullptr;
  if (parent_ != nullptr) {
    auto& list = parent_->controls_;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }
  if (impl_->widget) {
    // With the address removed first, events sent during the deletion no longer lead from this
    // widget to a half-destroyed control.
    impl_->widget->setProperty(kControlProperty, QVariant());
    delete impl_->widget.data();
  }
}

QWidget* TControl::Widget() const { return impl_->widget.data(); }

TForm* TControl::ParentForm() const {
  const TControl* c = this;
  while (c->parent_ != nullptr) c = c->parent_;
  return dynamic_cast<TForm*>(const_cast<TControl*>(c));
}

int TControl::Left() const { return Widget()->x(); }
int TControl::Top() const { return Widget()->y(); }
int TControl::Width() const { return Widget()->width(); }
int TControl::Height() const { return Widget()->height(); }
void TControl::SetLeft(int value) { SetBounds(value, Top(), Width(), Height()); }
void TControl::SetTop(int value) { SetBounds(Left(), value, Width(), Height()); }
void TControl::SetWidth(int value) { SetBounds(Left(), Top(), value, Height()); }
void TControl::SetHeight(int value) { SetBounds(Left(), Top(), Width(), value); }

void TControl::SetBounds(int left, int top, int width, int height) {
  // Negative sizes become 0. Realign is called directly because Qt holds back the resize event of
  // a hidden widget until it is shown. The parent is told last and may then place an aligned
  // control anew.
  Widget()->setGeometry(left, top, std::max(width, 0), std::max(height, 0));
  if (auto* win = dynamic_cast<TWinControl*>(this)) win->Realign();
  if (parent_ != nullptr) parent_->ChildBoundsChanged(this);
}

void TControl::SetVisible(bool value) {
  visible_ = value;
  Widget()->setVisible(value);
  if (align_ != alNone && parent_ != nullptr) parent_->Realign();
}

void TControl::SetEnabled(bool value) {
  enabled_ = value;
  Widget()->setEnabled(value);
}

void TControl::SetHint(std::u16string value) { hint_ = std::move(value); }

bool TControl::ShowHint() const {
  if (showHint_.has_value()) return *showHint_;
  return parent_ != nullptr && parent_->ShowHint();
}

void TControl::SetColor(TColor value) {
  color_ = value;
  ApplyColor();
}

void TControl::ApplyColor() {
  QWidget* w = Widget();
  const TColorTarget target = ColorTarget();
  if (target == TColorTarget::None) return;
  QPalette palette = w->palette();
  const QPalette::ColorRole role = target == TColorTarget::Base ? QPalette::Base : QPalette::Window;
  if (color_ == clDefault) {
    // The application's brush is copied back, since the earlier colour would otherwise stay in the
    // widget's palette.
    palette.setBrush(role, QApplication::palette().brush(role));
    if (target == TColorTarget::Background) w->setAutoFillBackground(false);
  } else {
    palette.setColor(role, ToQColor(color_));
    if (target == TColorTarget::Background) w->setAutoFillBackground(color_ != clNone);
  }
  w->setPalette(palette);
}

void TControl::ApplyFont() {
  QWidget* w = Widget();
  w->setFont(ToQFont(font_));
  QPalette palette = w->palette();
  const QColor text = ToQColor(font_.Color());
  // Labels, edits and buttons draw their text with different palette roles, so all three get the
  // colour.
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) palette.setColor(role, text);
  w->setPalette(palette);
}

void TControl::SetAlign(TAlign value) {
  align_ = value;
  if (parent_ != nullptr) parent_->Realign();
}

void TControl::SetPopupMenu(TPopupMenu* menu) {
  popupMenu_ = menu;
}

void TControl::Repaint() { Widget()->repaint(); }
void TControl::Invalidate() { Widget()->update(); }

void TControl::Click() { Fire(OnClick); }
void TControl::DblClick() { Fire(OnDblClick); }

void TControl::Fire(const TNotifyEvent& handler) {
  if (handler) CallGuarded([&] { handler(this); });
}

// ---- TWinControl -----------------------------------------------------------------------

TWinControl::TWinControl(TWinControl* parent, std::u16string_view name, QWidget* widget, bool tabStop)
    : TControl(parent, name, widget), container_(widget), tabStop_(tabStop) {
  if (parent != nullptr) parent->tabOrder_.push_back(this);
  widget->setFocusPolicy(tabStop ? Qt::StrongFocus : Qt::NoFocus);
}

TWinControl::~TWinControl() {
  if (Parent() != nullptr) {
    auto& list = Parent()->tabOrder_;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }
}

int TWinControl::TabOrder() const {
  if (Parent() == nullptr) return -1;
  const auto& list = Parent()->tabOrder_;
  return static_cast<int>(std::find(list.begin(), list.end(), this) - list.begin());
}

void TWinControl::SetTabOrder(int value) {
  if (Parent() == nullptr) return;
  auto& list = Parent()->tabOrder_;
  // Removing first makes the range count only the other controls: with A, B, C, moving A to 5
  // leaves B, C, clamps to 2 and gives B, C, A.
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  value = std::clamp(value, 0, static_cast<int>(list.size()));
  list.insert(list.begin() + value, this);
}

bool TWinControl::CanFocus() const {
  for (const TControl* c = this; c != nullptr; c = c->Parent())
    if (!c->Visible() || !c->Enabled()) return false;
  return true;
}

bool TWinControl::Focused() const {
  const TForm* form = ParentForm();
  return form != nullptr && form->ActiveControl() == this && Widget()->isVisible();
}

void TWinControl::SetFocus() {
  TForm* form = ParentForm();
  if (form == nullptr || form == this) return;
  // In a hidden window the request is only noted as the active control, without the CanFocus check
  // and without running handlers.
  if (!form->Visible()) {
    form->activeControl_ = this;
    return;
  }
  if (!CanFocus()) throw EInvalidOperation(u"Cannot focus a disabled or invisible window");
  Widget()->setFocus(Qt::OtherFocusReason);
  // Qt reports focus changes only inside the active window; the window's own bookkeeping
  // runs the exit and enter handlers either way.
  form->FocusChanged(this);
}

void TWinControl::CollectTabStops(std::vector<TWinControl*>& out) {
  for (TWinControl* child : tabOrder_) {
    // A hidden or disabled control takes its children out of the tab sequence with it, while a
    // container without a tab stop is still searched. A control comes before its own children.
    if (!child->Visible() || !child->Enabled()) continue;
    if (child->TabStop()) out.push_back(child);
    child->CollectTabStops(out);
  }
}

bool TWinControl::KeyPressed(char16_t& key) {
  TForm* form = ParentForm();
  // Each stage sees the character as the one before left it, and 0 ends the chain: if the window's
  // handler turns 'a' into 'A', the control's OnKeyPress gets 'A'. After an exception the next
  // stage goes on with the current character.
  if (form != nullptr && form != this && form->KeyPreview() && form->OnKeyPress) {
    CallGuarded([&] { form->OnKeyPress(form, key); });
    if (key == 0) return true;
  }
  if (OnKeyPress) {
    CallGuarded([&] { OnKeyPress(this, key); });
    if (key == 0) return true;
  }
  CallGuarded([&] { KeyPress(key); });
  if (key == 0) return true;
  if (key == u'\r' && EnterMovesFocus() && form != nullptr) {
    form->SelectNext(this);
    return true;
  }
  return false;
}

void TWinControl::ChildBoundsChanged(TControl* child) {
  if (child->Align() != alNone) Realign();
}

// Deals out the container's area in a fixed order of passes, and in creation order within a pass.
// In a 200 by 100 area, a top child of height 20 and a bottom one of height 10 leave rows 20 to
// 89. A left child of width 30 then gets 30 by 70, and a client child 170 by 70 at (30, 20).
// Client children do not reduce the area, so several would cover each other.
void TWinControl::Realign() {
  QWidget* area = container_;
  if (area == nullptr) return;
  QRect rect = area->contentsRect();
  // Sets the geometry directly, since SetBounds would report back through ChildBoundsChanged and
  // start this layout again without end.
  auto place = [](TControl* c, int l, int t, int w, int h) {
    c->Widget()->setGeometry(l, t, std::max(w, 0), std::max(h, 0));
    if (auto* win = dynamic_cast<TWinControl*>(c)) win->Realign();
  };
  for (TAlign pass : {alTop, alBottom, alLeft, alRight, alClient}) {
    for (TControl* c : controls_) {
      if (c->Align() != pass || !c->Visible()) continue;
      switch (pass) {
        case alTop:
          place(c, rect.left(), rect.top(), rect.width(), c->Height());
          rect.setTop(rect.top() + c->Height());
          break;
        case alBottom:
          // QRect's bottom is the last row inside the area, hence the + 1: with bottom 99 and
          // height 10 the child starts at row 90.
          place(c, rect.left(), rect.bottom() + 1 - c->Height(), rect.width(), c->Height());
          rect.setBottom(rect.bottom() - c->Height());
          break;
        case alLeft:
          place(c, rect.left(), rect.top(), c->Width(), rect.height());
          rect.setLeft(rect.left() + c->Width());
          break;
        case alRight:
          place(c, rect.right() + 1 - c->Width(), rect.top(), c->Width(), rect.height());
          rect.setRight(rect.right() - c->Width());
          break;
        default: place(c, rect.left(), rect.top(), rect.width(), rect.height()); break;
      }
    }
  }
}
