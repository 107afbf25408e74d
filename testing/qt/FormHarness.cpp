/*
 * Stands between a test and the windows it drives. Message boxes, modal windows and common dialogs
 * are answered from three queues filled beforehand, while the static drivers need no harness
 * object and act on a form through synthetic Qt events or direct control calls. Drivers that take
 * a name look it up through FindAny, and keys go to the widget KeyTarget picks. A missing control
 * records a GoogleTest failure and throws; a request with no scripted answer records one too, as
 * do answers still queued at destruction.
 */
#include "testing/qt/FormHarness.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <QWidget>
#include <stdexcept>

#include "platform/rtl/Unicode.h"
#include "platform/widgets/ExtCtrls.h"
#include "platform/widgets/Menus.h"
#include "platform/widgets/StdCtrls.h"

namespace testing_support {

FormHarness::FormHarness() {
  Application->SetMessageBoxService([this](std::u16string_view text, std::u16string_view caption, int flags) {
    // Recorded before the queue is checked, so an unexpected box also appears in Messages().
    messages_.push_back({std::u16string(text), std::u16string(caption), flags});
    if (answers_.empty()) {
      ADD_FAILURE() << "unexpected message box: " << Utf16ToUtf8(text) << " [" << Utf16ToUtf8(caption) << "]";
      return IDCANCEL;
    }
    const int answer = answers_.front();
    answers_.pop_front();
    return answer;
  });
  Application->SetModalService([this](TForm& form) {
    modalCaptions_.push_back(form.Caption());
    if (modals_.empty()) {
      ADD_FAILURE() << "unexpected modal window: " << Utf16ToUtf8(form.Caption());
      form.SetModalResult(mrCancel);
      return;
    }
    // The script leaves the queue before it runs: if it opens another modal window, this service
    // is entered again and must find the next script at the front.
    auto act = std::move(modals_.front());
    modals_.pop_front();
    Activate(form);
    act(form);
    // mrNone while the form is still modal means the script neither set a result nor closed the
    // window.
    if (form.ModalResult() == mrNone && form.Modal()) {
      ADD_FAILURE() << "modal window left open: " << Utf16ToUtf8(form.Caption());
      // Closing again would run the same refusal: the window ends without asking.
      throw std::logic_error("modal window left open");
    }
  });
  Application->SetDialogService([this](TCommonDialog& dialog) {
    if (dialogs_.empty()) {
      ADD_FAILURE() << "unexpected common dialog " << Utf16ToUtf8(dialog.Name());
      return false;
    }
    auto answer = std::move(dialogs_.front());
    dialogs_.pop_front();
    return answer(dialog);
  });
}

// The services capture this, so they are taken out before the queues go away. EXPECT does not stop
// at the first failure, so leftovers of all three kinds are reported together.
FormHarness::~FormHarness() {
  Application->SetMessageBoxService({});
  Application->SetModalService({});
  Application->SetDialogService({});
  EXPECT_TRUE(answers_.empty()) << answers_.size() << " message box answers left unused";
  EXPECT_TRUE(modals_.empty()) << modals_.size() << " modal window scripts left unused";
  EXPECT_TRUE(dialogs_.empty()) << dialogs_.size() << " dialog answers left unused";
}

// Returns null when neither the controls nor the menus know the name; Find and ClickMenuItem turn
// that into Fail. A control wins over a menu item of the same name.
TComponent* FormHarness::FindAny(TForm& form, std::u16string_view name) {
  if (TComponent* c = form.FindControl(name)) return c;
  // Menu items are found through their menus too.
  for (int i = 0; i < form.ComponentCount(); ++i)
    if (auto* menu = dynamic_cast<TMenu*>(form.Components(i)))
      if (TMenuItem* item = menu->FindItem(name)) return item;
  return nullptr;
}

// Records the failure and also throws, since callers go on to dereference what they looked up. The
// test stays failed even if something on the way catches the exception.
void FormHarness::Fail(TForm& form, std::u16string_view name, const char* what) {
  const std::string message = "window \"" + Utf16ToUtf8(form.Caption()) + "\" " + what + ": " + Utf16ToUtf8(name);
  ADD_FAILURE() << message;
  throw std::logic_error(message);
}

// Handles the pending events before returning, so that the activation has been processed when the
// caller sets the focus or sends keys.
void FormHarness::Activate(TForm& form) {
  if (!form.Visible()) form.Show();
  QWidget* window = form.Widget();
  window->activateWindow();
  QApplication::processEvents();
}

void FormHarness::Focus(TForm& form, std::u16string_view name) {
  auto& control = Find<TWinControl>(form, name);
  Activate(form);
  if (!control.CanFocus()) Fail(form, name, "cannot focus a disabled or invisible control");
  control.SetFocus();
}

// Sends the move straight to the widget without touching the real pointer. The middle uses whole
// pixels: a 75x25 control gets the point (37,12).
void FormHarness::MoveMouse(TForm& form, std::u16string_view name) {
  QWidget* widget = Find<TControl>(form, name).Widget();
  const QPointF at(widget->width() / 2, widget->height() / 2);
  QMouseEvent move(QEvent::MouseMove, at, widget->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(widget, &move);
}

// The enabled and visible check comes first, so a refused click runs no mouse or focus handler.
void FormHarness::Click(TForm& form, std::u16string_view name) {
  auto& control = Find<TControl>(form, name);
  if (!control.Enabled() || !control.Visible()) Fail(form, name, "cannot click a disabled or invisible control");
  MoveMouse(form, name);
  Activate(form);
  if (auto* win = dynamic_cast<TWinControl*>(&control); win != nullptr && win->TabStop() && win->CanFocus())
    win->SetFocus();
  // Qt buttons are clicked through Qt, so its own button behaviour, such as toggling a checkable
  // button, takes part; other controls get their Click called directly.
  if (auto* button = dynamic_cast<QAbstractButton*>(control.Widget()))
    button->click();
  else
    control.Click();
}

// Calls DblClick alone, with no single click before it, and unlike Click does not check that the
// control is enabled and visible.
void FormHarness::DoubleClick(TForm& form, std::u16string_view name) {
  auto& control = Find<TControl>(form, name);
  MoveMouse(form, name);
  Activate(form);
  if (auto* win = dynamic_cast<TWinControl*>(&control); win != nullptr && win->TabStop() && win->CanFocus())
    win->SetFocus();
  control.DblClick();
}

namespace {
// Picks the widget that receives keys. A control may hold inner widgets, so the parents of Qt's
// focus widget are climbed: if the active control is among them, the inner widget gets the key,
// otherwise the control's own widget. Without an active control the window itself gets it.
QWidget* KeyTarget(TForm& form) {
  TWinControl* active = form.ActiveControl();
  if (active == nullptr) return form.Widget();
  QWidget* focus = QApplication::focusWidget();
  // The widget Qt gave the focus to, when it lies in the active control.
  for (QWidget* w = focus; w != nullptr; w = w->parentWidget())
    if (w == active->Widget()) return focus;
  return active->Widget();
}

// Both cases of a letter give one code, as 'c' and 'C' both become Key_A + 2; the case survives
// only in the event's text. A character outside the list travels as Key_unknown with its text.
int KeyCode(char16_t key) {
  switch (key) {
    case u'\r': return Qt::Key_Return;
    case u'\b': return Qt::Key_Backspace;
    case u'\x1b': return Qt::Key_Escape;
    case u'\t': return Qt::Key_Tab;
    case u' ': return Qt::Key_Space;
    default:
      if (key >= u'0' && key <= u'9') return Qt::Key_0 + (key - u'0');
      if (key >= u'A' && key <= u'Z') return Qt::Key_A + (key - u'A');
      if (key >= u'a' && key <= u'z') return Qt::Key_A + (key - u'a');
      return Qt::Key_unknown;
  }
}

// sendEvent delivers before it returns and does not take ownership, so the events can live on the
// stack and the handlers have run when this ends.
void SendKey(QWidget* target, int code, Qt::KeyboardModifiers modifiers, const QString& text) {
  QKeyEvent press(QEvent::KeyPress, code, modifiers, text);
  QApplication::sendEvent(target, &press);
  QKeyEvent release(QEvent::KeyRelease, code, modifiers, text);
  QApplication::sendEvent(target, &release);
}

void SendKey(QWidget* target, char16_t key) { SendKey(target, KeyCode(key), Qt::NoModifier, QString(QChar(key))); }
}  // namespace

void FormHarness::Type(TForm& form, std::u16string_view name, std::u16string_view text) {
  Focus(form, name);
  // The target is looked up again for each character, because a key handler may move the focus;
  // the rest of the text then follows it.
  for (char16_t c : text) SendKey(KeyTarget(form), c);
}

void FormHarness::Press(TForm& form, char16_t key) {
  Activate(form);
  SendKey(KeyTarget(form), key);
}

void FormHarness::PressKey(TForm& form, Key key, bool control) {
  Activate(form);
  // Indexed by the value of Key, so the order here must match the enum in the header; a new key
  // needs an entry at the same position.
  static constexpr Qt::Key kCodes[] = {Qt::Key_Up,   Qt::Key_Down,  Qt::Key_Insert, Qt::Key_Delete,
                                       Qt::Key_Left, Qt::Key_Right, Qt::Key_Tab};
  SendKey(KeyTarget(form), kCodes[static_cast<int>(key)], control ? Qt::ControlModifier : Qt::NoModifier, QString());
}

void FormHarness::SelectAll(TForm& form) {
  Activate(form);
  // The text is character 1, which a keyboard gives for Ctrl+A.
  SendKey(KeyTarget(form), Qt::Key_A, Qt::ControlModifier, QString(QChar(u'\x01')));
}

// The point is in the widget's own coordinates, counted from its top left corner.
void FormHarness::ClickAt(TForm& form, std::u16string_view name, int x, int y) {
  auto& control = Find<TWinControl>(form, name);
  if (!control.Enabled() || !control.Visible()) Fail(form, name, "cannot click a disabled or invisible control");
  Activate(form);
  // A real press gives the focus first (Qt does it only for events of the window system).
  if (control.TabStop() && control.CanFocus()) control.SetFocus();
  QWidget* widget = control.Widget();
  const QPointF at(x, y);
  QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(widget, &press);
  // On release the left button is the cause of the event but no longer held, hence NoButton for
  // the buttons still down.
  QMouseEvent release(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(widget, &release);
  QApplication::processEvents();
}

// Neither activates the window nor processes events, since either could deliver the key too early.
// The target is fixed now, so a later focus change does not redirect the key.
void FormHarness::TypeAhead(TForm& form, char16_t key, bool control) {
  QWidget* target = KeyTarget(form);
  const Qt::KeyboardModifiers modifiers = control ? Qt::ControlModifier : Qt::NoModifier;
  // With Ctrl a letter key gives its control character (Ctrl+U: 21).
  const QString text{QChar(control && KeyCode(key) >= Qt::Key_A && KeyCode(key) <= Qt::Key_Z
                               ? static_cast<char16_t>(KeyCode(key) - Qt::Key_A + 1)
                               : key)};
  // Posted events must be on the heap: Qt's queue owns them and deletes them after delivery.
  QApplication::postEvent(target, new QKeyEvent(QEvent::KeyPress, KeyCode(key), modifiers, text));
  QApplication::postEvent(target, new QKeyEvent(QEvent::KeyRelease, KeyCode(key), modifiers, text));
}

void FormHarness::Choose(TForm& form, std::u16string_view name, int index) {
  Focus(form, name);
  Find<TComboBox>(form, name).Choose(index);
}

void FormHarness::ClickMenuItem(TForm& form, std::u16string_view name, std::u16string_view popupControl) {
  auto* item = dynamic_cast<TMenuItem*>(FindAny(form, name));
  if (item == nullptr) Fail(form, name, "has no menu item");
  if (!item->Enabled() || !item->Visible()) Fail(form, name, "cannot choose a disabled or invisible menu item");
  if (!popupControl.empty()) MoveMouse(form, popupControl);
  // Climbs from a nested item to its top-level ancestor, because a pop-up's Items lists only the
  // first level.
  TMenuItem* top = item;
  while (top->Parent() != nullptr) top = top->Parent();
  // Only the pop-up holding that ancestor is opened, so its OnPopup runs before the item's click.
  // For a main menu item no pop-up matches and the click follows directly.
  for (int i = 0; i < form.ComponentCount(); ++i)
    if (auto* popup = dynamic_cast<TPopupMenu*>(form.Components(i)))
      for (int k = 0; k < popup->Count(); ++k)
        if (popup->Items(k) == top)
          popup->DoPopup(popupControl.empty() ? nullptr : &Find<TControl>(form, popupControl));
  item->Click();
}

void FormHarness::FireTimer(TForm& form, std::u16string_view name) { Find<TTimer>(form, name).Fire(); }

std::u16string FormHarness::FocusedName(TForm& form) {
  return form.ActiveControl() != nullptr ? form.ActiveControl()->Name() : std::u16string();
}

std::string FormHarness::Grab(TForm& form, const std::string& path) {
  // Painted through Qt's grab, so the window need not be in front or on a real screen.
  const QPixmap pixmap = form.Widget()->grab();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  pixmap.save(&buffer, "PNG");
  if (!path.empty()) pixmap.save(QString::fromStdString(path), "PNG");
  // The length is passed explicitly because PNG data contains zero bytes.
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

}  // namespace testing_support
