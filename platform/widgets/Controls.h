#pragma once
// The base classes of every control: TControl (position, visibility, colour, font, hint,
// clicks) and TWinControl (focus, tab order, keys, children). A window class holds its
// controls as named members and passes its handlers to their events:
//
//   TEdit Edit1{*this, u"Edit1"};
//   TBitBtn BitBtn1{Panel1, u"BitBtn1"};
//   ... BitBtn1.OnClick = [this](TObject* sender) { BitBtn1Click(sender); };
//
// The first constructor argument is the parent (the form, a panel, a group box); the
// control belongs to the parent's window, which finds it by its name. Every handler runs
// through the application's catch-all: an exception escaping it shows the standard error
// box (EAbort shows nothing) and the program goes on.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/Classes.h"  // TAlignment, shared by controls and fields
#include "platform/rtl/Component.h"
#include "platform/widgets/Graphics.h"

class QWidget;
class TWinControl;
class TForm;
class TPopupMenu;

enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };
enum TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };

// The keys and mouse buttons held during a mouse event.
enum TShiftStateFlag : unsigned { ssShift = 1, ssAlt = 2, ssCtrl = 4, ssLeft = 8, ssRight = 16, ssMiddle = 32 };
using TShiftState = unsigned;
// The pointer moved over the control to (x, y), in the control's own coordinates.
using TMouseMoveEvent = std::function<void(TObject* sender, TShiftState shift, int x, int y)>;

// A key event: the handler may change the character or set it to 0 to swallow it.
using TKeyPressEvent = std::function<void(TObject* sender, char16_t& key)>;

// The parts of a hint "short|long": the short part is the tool tip, the long part goes to
// the status line. A hint without "|" is both.
std::u16string GetShortHint(std::u16string_view hint);
std::u16string GetLongHint(std::u16string_view hint);

// Runs an event handler: an exception escaping it goes to Application->HandleException.
void CallGuarded(const std::function<void()>& handler);

class TControl : public TComponent {
public:
  ~TControl() override;

  TWinControl* Parent() const { return parent_; }
  // The window the control sits on (the form itself for a form).
  TForm* ParentForm() const;

  int Left() const;
  int Top() const;
  int Width() const;
  int Height() const;
  void SetLeft(int value);
  void SetTop(int value);
  void SetWidth(int value);
  void SetHeight(int value);
  void SetBounds(int left, int top, int width, int height);

  bool Visible() const { return visible_; }
  virtual void SetVisible(bool value);
  bool Enabled() const { return enabled_; }
  virtual void SetEnabled(bool value);

  const std::u16string& Hint() const { return hint_; }
  void SetHint(std::u16string value);
  // Whether the tool tip shows; follows the parent until set.
  bool ShowHint() const;
  void SetShowHint(bool value) { showHint_ = value; }

  TColor Color() const { return color_; }
  void SetColor(TColor value);
  TFont& Font() { return font_; }
  const TFont& Font() const { return font_; }

  TAlign Align() const { return align_; }
  void SetAlign(TAlign value);

  TPopupMenu* PopupMenu() const { return popupMenu_; }
  void SetPopupMenu(TPopupMenu* menu);

  // Paints the control now.
  void Repaint();
  void Invalidate();

  // The click behaviour of the control, as a mouse click would run it.
  virtual void Click();
  void DblClick();

  TNotifyEvent OnClick;
  TNotifyEvent OnDblClick;
  // Runs for every move of the pointer over the control (not over its child controls).
  TMouseMoveEvent OnMouseMove;

  // The control's Qt widget: for the window layer, reports and charts only.
  QWidget* Widget() const;

protected:
  enum class TColorTarget { Background, Base, None };
  // Creates the control on the parent with its widget, which the control owns.
  TControl(TWinControl* parent, std::u16string_view name, QWidget* widget);
  // Where Color paints: the background of a panel, the text area of an edit.
  virtual TColorTarget ColorTarget() const { return TColorTarget::Background; }
  // Whether a mouse click on the widget runs Click (controls with their own click signal
  // say no).
  virtual bool ClickOnMouseUp() const { return true; }
  void ApplyColor();
  void ApplyFont();
  // Calls an event handler with this control as sender, through the catch-all.
  void Fire(const TNotifyEvent& handler);

private:
  friend class TWinControl;
  friend class TForm;
  friend class ControlEventFilter;
  TWinControl* parent_;
  struct Impl;
  std::unique_ptr<Impl> impl_;
  bool visible_ = true;
  bool enabled_ = true;
  std::u16string hint_;
  std::optional<bool> showHint_;
  TColor color_ = clDefault;
  TFont font_;
  TAlign align_ = alNone;
  TPopupMenu* popupMenu_ = nullptr;
};

class TWinControl : public TControl {
public:
  ~TWinControl() override;

  bool TabStop() const { return tabStop_; }
  void SetTabStop(bool value) { tabStop_ = value; }
  // The position among the parent's focusable children (0 first).
  int TabOrder() const;
  void SetTabOrder(int value);

  // Gives the control the keyboard focus; its window's previous control runs its OnExit
  // first, then this one its OnEnter.
  void SetFocus();
  bool Focused() const;
  // Visible and enabled, up to its window.
  bool CanFocus() const;

  int ControlCount() const { return static_cast<int>(controls_.size()); }
  TControl* Controls(int index) const { return controls_.at(static_cast<size_t>(index)); }

  TNotifyEvent OnEnter;
  TNotifyEvent OnExit;
  TKeyPressEvent OnKeyPress;

  // The widget the children are placed on.
  QWidget* Container() const { return container_; }
  // Lays the aligned children out again (after a size change).
  virtual void Realign();
  // A child moved or changed its size (aligned children are laid out again).
  virtual void ChildBoundsChanged(TControl* child);

protected:
  TWinControl(TWinControl* parent, std::u16string_view name, QWidget* widget, bool tabStop);
  void SetContainer(QWidget* container) { container_ = container; }
  // Whether Enter moves the focus to the next tab stop (edits, lists) rather than
  // reaching the widget.
  virtual bool EnterMovesFocus() const { return false; }
  // What the control itself does with a typed character after OnKeyPress (0 swallows it).
  virtual void KeyPress(char16_t& key) {}
  // Focus arriving and leaving: OnEnter and OnExit by default; data-aware controls write
  // their value first.
  virtual void DoEnter() { Fire(OnEnter); }
  virtual void DoExit() { Fire(OnExit); }

private:
  friend class TControl;
  friend class TForm;
  friend class ControlEventFilter;
  // Handles a typed character: the window's preview, OnKeyPress, Enter. True when the
  // character was used up.
  bool KeyPressed(char16_t& key);
  void CollectTabStops(std::vector<TWinControl*>& out);
  QWidget* container_ = nullptr;
  bool tabStop_;
  std::vector<TControl*> controls_;      // children, in creation order
  std::vector<TWinControl*> tabOrder_;   // windowed children, in tab order
};
