/*
 * Lets the user fill a fixed-length display text place by place. MaskLineEdit sends keys and
 * clicks to TMaskEdit, which asks TEditMask for the place, builds a new display text and writes it
 * back through ShowDisplay. The display has one character for each mask place, literals included,
 * so a cursor position is also a mask place. User changes pass through Edited, which sets
 * modified_, while SetText under a mask clears it; Reset and ValidateEdit act only when it is set.
 * DoEnter keeps the display that Reset restores, and DoExit validates before the base class sees
 * the exit.
 */
#include "platform/widgets/Mask.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTimer>

#include "platform/rtl/Format.h"
#include "platform/widgets/Forms.h"
#include "platform/widgets/WidgetsPrivate.h"

namespace {
// The line edit of a mask edit: editing keys go to the mask's rules.
class MaskLineEdit : public QLineEdit {
public:
  // Set by the TMaskEdit constructor once the widget exists; until then the handlers behave as a
  // plain line edit.
  TMaskEdit* edit = nullptr;

protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (edit == nullptr || !edit->IsMasked() || isReadOnly()) {
      QLineEdit::keyPressEvent(event);
      return;
    }
    if (event->matches(QKeySequence::Paste)) {
      // Characters are typed one by one, and the first refused one ends the paste, so a long
      // unsuitable text gives one message and not a series.
      for (QChar c : QApplication::clipboard()->text())
        if (!edit->TypeChar(c.unicode())) break;
      return;
    }
    if (event->matches(QKeySequence::Cut)) {
      QApplication::clipboard()->setText(selectedText());
      // DeleteChar blanks the selected places instead of removing them, which keeps the length.
      edit->DeleteChar();
      return;
    }
    switch (event->key()) {
      case Qt::Key_Backspace: edit->Backspace(); return;
      case Qt::Key_Delete: edit->DeleteChar(); return;
      case Qt::Key_Escape:
        // Escape is taken here just while there is a change to undo; otherwise it goes on to
        // QLineEdit.
        if (edit->Modified()) {
          edit->Reset();
          return;
        }
        break;
      default: break;
    }
    const QString text = event->text();
    // Control characters and Ctrl combinations are left to QLineEdit, so its shortcuts keep
    // working.
    if (text.size() == 1 && text[0] >= QChar(u' ') && !(event->modifiers() & Qt::ControlModifier)) {
      edit->TypeChar(text[0].unicode());
      return;
    }
    QLineEdit::keyPressEvent(event);
  }

  void mouseReleaseEvent(QMouseEvent* event) override {
    // The base class runs first, because it settles the cursor and selection read below.
    QLineEdit::mouseReleaseEvent(event);
    if (edit != nullptr && edit->IsMasked() && event->button() == Qt::LeftButton && !hasSelectedText())
      edit->ClickedAt(cursorPosition());
  }
};
}  // namespace

TMaskEdit::TMaskEdit(TWinControl& parent, std::u16string_view name) : TCustomEdit(&parent, name, new MaskLineEdit) {
  auto* line = static_cast<MaskLineEdit*>(LineEdit());
  line->edit = this;
  // QLineEdit would insert a dropped text itself, past the mask's rules.
  line->setAcceptDrops(false);
}

void TMaskEdit::SetEditMask(std::u16string_view value) {
  // Read before mask_ changes, since Text() decodes the display with the current mask.
  const std::u16string text = Text();
  maskText_ = std::u16string(value);
  mask_ = TEditMask(value);
  // The standard menu's commands edit the line directly and would break the fixed length.
  LineEdit()->setContextMenuPolicy(IsMasked() ? Qt::NoContextMenu : Qt::DefaultContextMenu);
  SetText(text);
}

std::u16string TMaskEdit::Text() const {
  const std::u16string display = TCustomEdit::Text();
  return IsMasked() ? mask_.TextFromDisplay(display) : display;
}

void TMaskEdit::SetText(std::u16string_view value) {
  if (!IsMasked()) {
    TCustomEdit::SetText(value);
    return;
  }
  modified_ = false;
  ShowDisplay(mask_.DisplayFromText(value), 0);
}

std::u16string TMaskEdit::EditText() const { return TCustomEdit::Text(); }

void TMaskEdit::Clear() { SetText(u""); }

void TMaskEdit::Edited(const std::u16string& display, int cursor) {
  modified_ = true;
  ShowDisplay(display, cursor);
}

void TMaskEdit::Reset() {
  if (!IsMasked() || !modified_) return;
  modified_ = false;
  // The kept display has another length when the mask changed after the focus arrived; the blank
  // display is used then.
  ShowDisplay(enterDisplay_.size() == static_cast<size_t>(mask_.Length()) ? enterDisplay_ : mask_.BlankDisplay(), 0);
  SelectAll();
}

void TMaskEdit::ValidateEdit() {
  if (!IsMasked() || !modified_) return;
  const int missing = mask_.FirstMissing(EditText());
  if (missing < 0) return;
  QApplication::beep();
  // Tells DoEnter that the coming focus is a return, so it keeps enterDisplay_.
  reEnter_ = true;
  // The focus has already gone on when the exit runs: it is given back once the focus
  // change is over, with the cursor at the place to fill.
  QTimer::singleShot(0, LineEdit(), [this, missing] {
    // The edit may have been hidden or disabled before the timer ran.
    if (CanFocus()) {
      SetFocus();
      LineEdit()->setCursorPosition(missing);
    }
    // Needed when the focus could not be given back; otherwise the next real arrival would be
    // taken for a return.
    reEnter_ = false;
  });
  const std::u16string label = MessageLabel();
  throw EDBEditError((label.empty() ? std::u16string(u"A") : label + u": a") +
                     u" beírt érték hiányos, minden helyét ki kell tölteni (Esc: az eredeti érték) !\n"
                     u"Invalid input value.  Use escape key to abandon changes");
}

void TMaskEdit::DoEnter() {
  // Coming back to a refused text is no new arrival: Escape still restores the text the
  // user started from.
  if (reEnter_) {
    reEnter_ = false;
    return;
  }
  enterDisplay_ = EditText();
  // Arriving selects the whole text, so that typing starts at the first place (a click
  // places the cursor afterwards).
  if (IsMasked()) SelectAll();
  TCustomEdit::DoEnter();
}

// When ValidateEdit throws, the base class's exit step does not run.
void TMaskEdit::DoExit() {
  ValidateEdit();
  TCustomEdit::DoExit();
}

void TMaskEdit::ShowDisplay(const std::u16string& display, int cursor) {
  QLineEdit* line = LineEdit();
  // An equal text is not set again; the cursor comes last because setText moves it to the end.
  if (FromQString(line->text()) != display) line->setText(ToQString(display));
  line->setCursorPosition(cursor);
}

// Answers false with nothing selected, so the caller goes on with a single place. Selecting "4.1"
// in "2024.12.  " gives "202 . 2.  ": the point is a literal and stays.
bool TMaskEdit::BlankSelection() {
  QLineEdit* line = LineEdit();
  if (!line->hasSelectedText()) return false;
  std::u16string display = EditText();
  const int start = line->selectionStart();
  const int end = start + static_cast<int>(line->selectedText().size());
  for (int i = start; i < end && i < mask_.Length(); ++i)
    if (!mask_.IsLiteral(i)) display[static_cast<size_t>(i)] = mask_.Blank();
  Edited(display, start);
  return true;
}

void TMaskEdit::ClickedAt(int cursor) {
  const int end = mask_.FilledEnd(EditText());
  if (cursor > end) LineEdit()->setCursorPosition(end);
}

void TMaskEdit::Refuse(char16_t c, bool full) {
  std::u16string text;
  if (full)
    text = Format(mask_.DigitsOnly() ? u"legfeljebb %d számjegy írható be" : u"legfeljebb %d karakter írható be",
                  {mask_.EditableCount()});
  else if (mask_.DigitsOnly())
    text = u"csak számjegy írható be";
  else
    text = u"itt nem írható be: „" + std::u16string(1, c) + u"”";
  Announce(std::move(text));
}

// The text must not be empty and starts in lower case, as it may follow a label; without one its
// first letter is raised.
void TMaskEdit::Announce(std::u16string text) const {
  QApplication::beep();
  const std::u16string label = MessageLabel();
  if (label.empty())
    text[0] = static_cast<char16_t>(QChar(text[0]).toUpper().unicode());
  else
    text = label + u": " + text;
  Application->MessageBox(text + u" !", u"Beviteli hiba:", MB_OK | MB_ICONWARNING);
}

bool TMaskEdit::TypeChar(char16_t c) {
  if (!IsMasked()) {
    LineEdit()->insert(QString(QChar(c)));
    return true;
  }
  // Blanking a selection also moves the cursor to its start, where the character then goes.
  BlankSelection();
  const int place = mask_.NextEditable(LineEdit()->cursorPosition());
  if (place < 0 || !mask_.Accepts(place, c)) {
    Refuse(c, place < 0);
    return false;
  }
  std::u16string display = EditText();
  if (display.size() != static_cast<size_t>(mask_.Length())) display = mask_.BlankDisplay();
  display[static_cast<size_t>(place)] = mask_.Convert(place, c);
  // Under "9999.99.99" a digit at place 3 moves the cursor to 5, past the point; after place 9 it
  // stands at 10, the end.
  const int next = mask_.NextEditable(place + 1);
  Edited(display, next < 0 ? place + 1 : next);
  return true;
}

void TMaskEdit::Backspace() {
  if (BlankSelection()) return;
  // From cursor 8 in "2024.12.  " the search starts at 7, skips the point and blanks place 6.
  const int place = mask_.PrevEditable(LineEdit()->cursorPosition() - 1);
  if (place < 0) return;
  std::u16string display = EditText();
  display[static_cast<size_t>(place)] = mask_.Blank();
  Edited(display, place);
}

void TMaskEdit::DeleteChar() {
  if (BlankSelection()) return;
  const int cursor = LineEdit()->cursorPosition();
  const int place = mask_.NextEditable(cursor);
  if (place < 0) return;
  std::u16string display = EditText();
  display[static_cast<size_t>(place)] = mask_.Blank();
  // Unlike Backspace, the cursor stays where it was, even when the blanked place lies behind a
  // literal.
  Edited(display, cursor);
}
