#pragma once
// The window test harness: answers message boxes, modal windows and common dialogs from a
// script and records what was shown; drives controls by name as a person would (a click
// moves the focus first, so exit handlers run before the button acts; typing sends one key
// per character; Enter is a key like any other); grabs a window as a PNG image.
//
//   FormHarness h;                        // installs the scripted services
//   h.AnswerMessage(IDYES);               // the next message box is answered Yes
//   h.OnModal([&](TForm& f) { FormHarness::Click(f, u"BitBtn1"); });
//   FormHarness::Click(form, u"SpeedButton1");
//   EXPECT_EQ(h.Messages()[0].text, u"...");
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/widgets/Dialogs.h"
#include "platform/widgets/Forms.h"

namespace testing_support {

struct ShownMessage {
  std::u16string text;
  std::u16string caption;
  int flags;
};

class FormHarness {
public:
  FormHarness();
  // Restores the real services; scripted answers left unused fail the test.
  ~FormHarness();
  FormHarness(const FormHarness&) = delete;
  FormHarness& operator=(const FormHarness&) = delete;

  // ---- scripted answers, used in order ----
  void AnswerMessage(int answer) { answers_.push_back(answer); }
  // Acts inside the next modal window (drives its controls) and must close it (set its
  // ModalResult, click a closing button or call Close). A window left open fails the test
  // and is closed with mrCancel.
  void OnModal(std::function<void(TForm&)> act) { modals_.push_back(std::move(act)); }
  // Answers the next common dialog: the function fills it (file name, colour) and says
  // whether the user confirmed.
  void AnswerDialog(std::function<bool(TCommonDialog&)> answer) { dialogs_.push_back(std::move(answer)); }

  // ---- what was shown ----
  const std::vector<ShownMessage>& Messages() const { return messages_; }
  // The captions of the modal windows shown, in order (nested ones included).
  const std::vector<std::u16string>& ModalCaptions() const { return modalCaptions_; }

  // ---- driving controls by name ----
  template <class T>
  static T& Find(TForm& form, std::u16string_view name) {
    T* found = dynamic_cast<T*>(FindAny(form, name));
    if (found == nullptr) Fail(form, name, "has no component of the expected class");
    return *found;
  }
  // Makes the window the active one (it is shown if needed), as a person working in it.
  static void Activate(TForm& form);
  static void Focus(TForm& form, std::u16string_view name);
  // Moves the pointer to the middle of a control (its OnMouseMove runs); the window is not
  // activated by it.
  static void MoveMouse(TForm& form, std::u16string_view name);
  // Clicks a control: the pointer moves over it, focusable controls take the focus first.
  static void Click(TForm& form, std::u16string_view name);
  static void DoubleClick(TForm& form, std::u16string_view name);
  // Types the text into the control, one key per character, after focusing it.
  static void Type(TForm& form, std::u16string_view name, std::u16string_view text);
  // Presses a key with a character ("\r" Enter, "\b" Backspace) in the focused control.
  static void Press(TForm& form, char16_t key);
  static void PressEnter(TForm& form) { Press(form, u'\r'); }
  // Presses a key without a character in the focused control, with Ctrl when asked.
  enum class Key { Up, Down, Insert, Delete, Left, Right, Tab };
  static void PressKey(TForm& form, Key key, bool control = false);
  // Selects the whole text of the focused control with Ctrl+A.
  static void SelectAll(TForm& form);
  // Clicks a control with the left button at a point of its own (the focus moves to it
  // first, as a click does).
  static void ClickAt(TForm& form, std::u16string_view name, int x, int y);
  // Types a key (with Ctrl when asked) ahead into the focused control while the program is
  // busy: the key waits among the pending events until events are processed (the window
  // must be active already, see Activate and Focus).
  static void TypeAhead(TForm& form, char16_t key, bool control = false);
  // Chooses an item of a combo box from its list.
  static void Choose(TForm& form, std::u16string_view name, int index);
  // Chooses a menu item (of the main menu or a pop-up menu; for a pop-up the pointer moves
  // over the control given, then the pop-up's OnPopup runs for it).
  static void ClickMenuItem(TForm& form, std::u16string_view name, std::u16string_view popupControl = {});
  static void FireTimer(TForm& form, std::u16string_view name);
  // The name of the focused control of the window ("" when none).
  static std::u16string FocusedName(TForm& form);
  // The window as painted now, as PNG bytes; written to `path` when given.
  static std::string Grab(TForm& form, const std::string& path = {});

private:
  static TComponent* FindAny(TForm& form, std::u16string_view name);
  [[noreturn]] static void Fail(TForm& form, std::u16string_view name, const char* what);
  std::deque<int> answers_;
  std::deque<std::function<void(TForm&)>> modals_;
  std::deque<std::function<bool(TCommonDialog&)>> dialogs_;
  std::vector<ShownMessage> messages_;
  std::vector<std::u16string> modalCaptions_;
};

}  // namespace testing_support
