/*
 * Implements the standard form controls (edits, memo, combo box, labels, buttons, check and radio
 * buttons, group box, scroll bar) on top of Qt widgets. A constructor hands its Qt widget to the
 * control's base class, and methods get it back by casting Widget(), so each cast must match the
 * widget made there. Contents such as text, check state and scroll position live in the Qt widget,
 * while settings that Qt cannot give back unchanged are also kept in fields. Qt signals connected
 * in the constructors lead to Fire, which runs the user's handlers. The memo and the combo box
 * offer their strings through TStrings adapters that keep no copy and work on the widget at each
 * call.
 */
#include "platform/widgets/StdCtrls.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QCheckBox>
#include <QRadioButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>

#include "platform/widgets/Forms.h"
#include "platform/widgets/WidgetsPrivate.h"

namespace {
// The list error of an index outside 0..limit-1.
void CheckIndex(int index, int limit) {
  // The limit itself is excluded, so insertions pass the count plus one to allow a position just
  // past the end. With a limit of 0 every index throws.
  if (index < 0 || index >= limit) throw EListError(u"List index out of bounds");
}

// A caption as displayed: "&" marks the accelerator and is not shown; "&&" shows "&".
QString DisplayCaption(std::u16string_view caption) {
  QString out;
  for (size_t i = 0; i < caption.size(); ++i) {
    if (caption[i] == u'&') {
      // A pair is consumed whole, so its second "&" cannot mark an accelerator: "A && &B" gives "A
      // & B", and "&&&x" gives "&x". A single "&" at the very end is dropped.
      if (i + 1 < caption.size() && caption[i + 1] == u'&') {
        out += QChar(u'&');
        ++i;
      }
      continue;
    }
    out += QChar(caption[i]);
  }
  return out;
}

// Every result is centered vertically; TLabel masks that part out and keeps only the horizontal
// flag.
Qt::Alignment ToQtAlignment(TAlignment alignment) {
  switch (alignment) {
    case TAlignment::taRightJustify: return Qt::AlignRight | Qt::AlignVCenter;
    case TAlignment::taCenter: return Qt::AlignHCenter | Qt::AlignVCenter;
    default: return Qt::AlignLeft | Qt::AlignVCenter;
  }
}

}  // namespace

// ---- TCustomEdit -----------------------------------------------------------------------

TCustomEdit::TCustomEdit(TWinControl* parent, std::u16string_view name, QLineEdit* edit)
    : TWinControl(parent, name, edit, true) {
  edit->resize(121, 21);
  // Qt emits textChanged for changes made by code as well as by typing, so SetText with a
  // different text also reaches OnChange.
  QObject::connect(edit, &QLineEdit::textChanged, [this] { CallGuarded([this] { Change(); }); });
}

QLineEdit* TCustomEdit::LineEdit() const { return static_cast<QLineEdit*>(Widget()); }
std::u16string TCustomEdit::Text() const { return FromQString(LineEdit()->text()); }
void TCustomEdit::SetText(std::u16string_view value) { LineEdit()->setText(ToQString(value)); }

void TCustomEdit::SetMaxLength(int value) {
  maxLength_ = value;
  // Zero or a negative value means no limit of our own. Qt would take 0 as "no characters at all",
  // so its default limit of 32767 is passed instead, while maxLength_ keeps the value as given.
  LineEdit()->setMaxLength(value > 0 ? value : 32767);
}

void TCustomEdit::SetReadOnly(bool value) {
  readOnly_ = value;
  LineEdit()->setReadOnly(value);
}

int TCustomEdit::SelStart() const {
  // Qt reports a selection start of -1 when nothing is selected, hence the cursor position then.
  // With a selection the cursor may stand at either end: characters 1 to 4 selected backwards or
  // forwards both give 1.
  return LineEdit()->hasSelectedText() ? LineEdit()->selectionStart() : LineEdit()->cursorPosition();
}
// Moving the cursor drops the selection, so callers set the start first and the length afterwards.
void TCustomEdit::SetSelStart(int value) { LineEdit()->setCursorPosition(value); }
int TCustomEdit::SelLength() const { return static_cast<int>(LineEdit()->selectedText().size()); }
// The selection is anchored at the current SelStart, which is read before Qt replaces the old
// selection.
void TCustomEdit::SetSelLength(int value) { LineEdit()->setSelection(SelStart(), value); }
void TCustomEdit::SelectAll() { LineEdit()->selectAll(); }

void TCustomEdit::Change() { Fire(OnChange); }

TEdit::TEdit(TWinControl& parent, std::u16string_view name) : TCustomEdit(&parent, name, new QLineEdit) {}

// ---- TCustomMemo -----------------------------------------------------------------------

class TMemoLines : public TStrings {
public:
  // Count and Get work on the rows as displayed, while Put, Insert and Delete work on the
  // paragraphs of the text. Without word wrap the two are the same. The adapter is owned by the
  // memo it refers to, so the reference stays valid for its whole life.
  explicit TMemoLines(TCustomMemo& memo) : memo_(memo) {}

  int Count() const override { return static_cast<int>(Lines().size()); }
  std::u16string Get(int index) const override {
    // The rows are laid out afresh on each call, as in Count, so a loop over a long wrapped memo
    // repeats the whole layout for every line.
    const auto lines = Lines();
    CheckIndex(index, static_cast<int>(lines.size()));
    return lines[static_cast<size_t>(index)];
  }
  void Put(int index, const std::u16string& s) override {
    auto paragraphs = Paragraphs();
    CheckIndex(index, static_cast<int>(paragraphs.size()));
    paragraphs[static_cast<size_t>(index)] = s;
    // The text is written back as a whole, so a string holding a line feed comes back as several
    // paragraphs on the next read.
    SetParagraphs(paragraphs);
  }
  void Insert(int index, const std::u16string& s) override {
    auto paragraphs = Paragraphs();
    // Adding after the last displayed line (Add) appends a paragraph, however many lines the
    // wrapped paragraphs show.
    if (index == Count()) index = static_cast<int>(paragraphs.size());
    // One past the last paragraph is allowed and appends. With 2 paragraphs shown as 5 rows,
    // Insert(5) has become index 2 by now and passes the limit of 3.
    CheckIndex(index, static_cast<int>(paragraphs.size()) + 1);
    paragraphs.insert(paragraphs.begin() + index, s);
    SetParagraphs(paragraphs);
  }
  void Delete(int index) override {
    auto paragraphs = Paragraphs();
    CheckIndex(index, static_cast<int>(paragraphs.size()));
    paragraphs.erase(paragraphs.begin() + index);
    SetParagraphs(paragraphs);
  }
  void Clear() override { memo_.TextEdit()->setPlainText(QString()); }

private:
  // The paragraphs; an empty memo has none.
  std::vector<std::u16string> Paragraphs() const {
    std::vector<std::u16string> out;
    const QString text = memo_.TextEdit()->toPlainText();
    // Splitting an empty text would give one empty string, so without this return an empty memo
    // would count one line. A text ending in a line feed does have an empty last paragraph: "a\n"
    // gives "a" and "".
    if (text.isEmpty()) return out;
    for (const QString& line : text.split(u'\n')) out.push_back(FromQString(line));
    return out;
  }
  void SetParagraphs(const std::vector<std::u16string>& paragraphs) {
    QStringList lines;
    for (const auto& p : paragraphs) lines << ToQString(p);
    // Replacing the whole text resets the cursor, the selection and the undo history, and the
    // textChanged signal it raises leads to OnChange.
    memo_.TextEdit()->setPlainText(lines.join(u'\n'));
  }
  // The lines as the memo shows them: each paragraph broken where the display wraps it.
  std::vector<std::u16string> Lines() const {
    if (!memo_.WordWrap()) return Paragraphs();
    QPlainTextEdit* edit = memo_.TextEdit();
    const qreal margin = edit->document()->documentMargin();
    // The document margin lies on both sides: a viewport 185 wide with a margin of 4 leaves 177
    // for text. The lower bound of 1 keeps the width positive when the memo is narrower than its
    // margins.
    const qreal width = std::max<qreal>(1, edit->viewport()->width() - 2 * margin);
    QTextOption option;
    // This is the wrap mode QPlainTextEdit uses by default; the rows computed here match the
    // display only while both agree. A word wider than the memo is broken inside.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    std::vector<std::u16string> out;
    const QString text = edit->toPlainText();
    if (text.isEmpty()) return out;
    for (const QString& paragraph : text.split(u'\n')) {
      // An empty paragraph still takes up one row on the display, so it is added directly without
      // a layout.
      if (paragraph.isEmpty()) {
        out.emplace_back();
        continue;
      }
      QTextLayout layout(paragraph, edit->font());
      layout.setTextOption(option);
      layout.beginLayout();
      for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width must be set before the line's start and length are read, since it decides how
        // much text the line takes. createLine then continues after that text and returns an
        // invalid line once the paragraph is used up.
        line.setLineWidth(width);
        out.push_back(FromQString(paragraph.mid(line.textStart(), line.textLength())));
      }
      layout.endLayout();
    }
    return out;
  }
  TCustomMemo& memo_;
};

TCustomMemo::TCustomMemo(TWinControl* parent, std::u16string_view name)
    : TWinControl(parent, name, new QPlainTextEdit, true), lines_(std::make_unique<TMemoLines>(*this)) {
  // The lines adapter built in the initializer list only stores its reference to the memo, so it
  // does not matter that the memo is still under construction there.
  QPlainTextEdit* edit = TextEdit();
  edit->resize(185, 89);
  // Tab moves on to the next control instead of putting a tab character into the text.
  edit->setTabChangesFocus(true);
  edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  // In a Qt scroll area the mouse events arrive at the viewport, not at the edit around it, so the
  // viewport has to be routed by itself.
  RouteEvents(edit->viewport());
  QObject::connect(edit, &QPlainTextEdit::textChanged, [this] { CallGuarded([this] { Change(); }); });
  SetScrollBars(ssNone);
}

TCustomMemo::~TCustomMemo() = default;

QPlainTextEdit* TCustomMemo::TextEdit() const { return static_cast<QPlainTextEdit*>(Widget()); }
TStrings& TCustomMemo::Lines() { return *lines_; }

std::u16string TCustomMemo::Text() const {
  std::u16string text = FromQString(TextEdit()->toPlainText());
  std::u16string out;
  for (char16_t c : text) {
    // Qt separates lines with a single line feed, while callers get the CR LF pair: "a\nb" with 3
    // characters is returned as 4. SetText does the reverse.
    if (c == u'\n') out += u'\r';
    out += c;
  }
  return out;
}

void TCustomMemo::SetText(std::u16string_view value) {
  QString text = ToQString(value);
  // The pairs must go first; if single carriage returns were replaced before them, each CR LF
  // would turn into two line breaks. "a\r\nb\rc" becomes "a\nb\nc".
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(u'\r', u'\n');
  TextEdit()->setPlainText(text);
}

void TCustomMemo::SetWordWrap(bool value) {
  wordWrap_ = value;
  // Besides the display, this changes what Lines() reports: wrapped rows when on, whole paragraphs
  // when off.
  TextEdit()->setLineWrapMode(value ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
}

void TCustomMemo::SetScrollBars(TScrollStyle value) {
  scrollBars_ = value;
  // A bar is either always shown or always hidden, never shown on demand, so the viewport width
  // used for wrapping does not change as the text grows.
  TextEdit()->setVerticalScrollBarPolicy(value == ssVertical || value == ssBoth ? Qt::ScrollBarAlwaysOn
                                                                               : Qt::ScrollBarAlwaysOff);
  TextEdit()->setHorizontalScrollBarPolicy(value == ssHorizontal || value == ssBoth ? Qt::ScrollBarAlwaysOn
                                                                                   : Qt::ScrollBarAlwaysOff);
}

void TCustomMemo::SetReadOnly(bool value) {
  readOnly_ = value;
  TextEdit()->setReadOnly(value);
}

void TCustomMemo::Change() { Fire(OnChange); }

// The key is refused by setting it to 0 through the reference. A line break counts as one
// character here, although Text() returns two: with a limit of 5, "ab\ncd" is already full. Escape
// passes too, and with a selection any key passes, since typing replaces the selected text.
// SetText does not apply this limit.
void TCustomMemo::KeyPress(char16_t& key) {
  // A full memo takes no more characters (Backspace still works).
  if (maxLength_ > 0 && key != u'\b' && key != u'\x1b' && TextEdit()->toPlainText().size() >= maxLength_ &&
      !TextEdit()->textCursor().hasSelection())
    key = 0;
}

TMemo::TMemo(TWinControl& parent, std::u16string_view name) : TCustomMemo(&parent, name) {}

// ---- TComboBox -------------------------------------------------------------------------

class TComboItems : public TStrings {
public:
  // The items are those of the Qt combo box itself; the pointer is borrowed and not deleted here.
  explicit TComboItems(QComboBox* combo) : combo_(combo) {}
  int Count() const override { return combo_->count(); }
  std::u16string Get(int index) const override {
    CheckIndex(index, combo_->count());
    return FromQString(combo_->itemText(index));
  }
  void Put(int index, const std::u16string& s) override {
    CheckIndex(index, combo_->count());
    combo_->setItemText(index, ToQString(s));
  }
  void Insert(int index, const std::u16string& s) override {
    CheckIndex(index, combo_->count() + 1);
    // The typed text must be saved before the insertion, because Qt makes the first item put into
    // an empty list current and shows it in the edit part. A box that is not editable has nothing
    // to save.
    const QString keep = combo_->isEditable() ? combo_->currentText() : QString();
    combo_->insertItem(index, ToQString(s));
    RestoreEditText(keep);
  }
  void Delete(int index) override {
    CheckIndex(index, combo_->count());
    combo_->removeItem(index);
  }
  void Clear() override {
    const QString keep = combo_->isEditable() ? combo_->currentText() : QString();
    combo_->clear();
    RestoreEditText(keep);
  }

private:
  // Changing the list leaves the text typed into an editable box as it was.
  void RestoreEditText(const QString& text) {
    if (!combo_->isEditable()) return;
    const QSignalBlocker block(combo_);
    // The order matters: changing the current index overwrites the edit text, so the saved text is
    // put back last. Afterwards no item is current, even if one was before.
    combo_->setCurrentIndex(-1);
    combo_->setEditText(text);
  }
  QComboBox* combo_;
};

TComboBox::TComboBox(TWinControl& parent, std::u16string_view name)
    : TWinControl(&parent, name, new QComboBox, true),
      items_(std::make_unique<TComboItems>(static_cast<QComboBox*>(Widget()))) {
  QComboBox* combo = Combo();
  combo->resize(145, 21);
  // Without this, Qt would add the typed text to the list when Enter is pressed.
  combo->setInsertPolicy(QComboBox::NoInsert);
  SetStyle(csDropDown);
  // Qt emits activated when the user picks an item, even the one already current, but not when
  // code changes the index. One choice therefore runs OnSelect, OnClick and OnChange, in this
  // order.
  QObject::connect(combo, &QComboBox::activated, [this](int) {
    Fire(OnSelect);
    Fire(OnClick);
    Fire(OnChange);
  });
}

TComboBox::~TComboBox() = default;

QComboBox* TComboBox::Combo() const { return static_cast<QComboBox*>(Widget()); }
TStrings& TComboBox::Items() { return *items_; }

void TComboBox::SetStyle(TComboBoxStyle value) {
  style_ = value;
  QComboBox* combo = Combo();
  // The text is read first because switching the box to or from editable creates or removes the
  // edit part. It is put back below only if there is an edit.
  const QString text = combo->currentText();
  combo->setEditable(value == csDropDown);
  QLineEdit* edit = combo->lineEdit();
  // The property marks an edit that is already connected. Setting csDropDown twice keeps the same
  // edit, and a second connection would run OnChange twice for each key.
  if (edit != nullptr && !edit->property("volumicaRouted").toBool()) {
    // A new edit part (the box became editable): its typing runs OnChange.
    edit->setProperty("volumicaRouted", true);
    RouteEvents(edit);
    // textEdited comes only from the user's editing, so SetText and restoring the text do not run
    // OnChange.
    QObject::connect(edit, &QLineEdit::textEdited, [this] { Fire(OnChange); });
  }
  if (edit != nullptr) {
    // A newly created edit starts with Qt's own limit, so the stored one has to be applied again.
    edit->setMaxLength(maxLength_ > 0 ? maxLength_ : 32767);
    const QSignalBlocker block(combo);
    combo->setEditText(text);
  }
}

int TComboBox::ItemIndex() const { return Combo()->currentIndex(); }

void TComboBox::SetItemIndex(int value) {
  const QSignalBlocker block(Combo());
  // An index outside the list clears the selection instead of throwing: with 3 items, 5 becomes
  // -1. The item list, by contrast, raises an error for such an index.
  Combo()->setCurrentIndex(value >= 0 && value < Combo()->count() ? value : -1);
  if (value < 0 && Combo()->isEditable()) Combo()->setEditText(QString());
}

std::u16string TComboBox::Text() const { return FromQString(Combo()->currentText()); }

void TComboBox::SetText(std::u16string_view value) {
  const QSignalBlocker block(Combo());
  const QString text = ToQString(value);
  if (Combo()->isEditable()) {
    // The match covers the whole string and respects case, so "red" does not find "Red". A text
    // not in the list gives -1 and is still shown, because the edit text is set after the index,
    // which would otherwise overwrite it.
    const int index = Combo()->findText(text, Qt::MatchFixedString | Qt::MatchCaseSensitive);
    Combo()->setCurrentIndex(index);
    Combo()->setEditText(text);
  } else {
    const int index = Combo()->findText(text, Qt::MatchFixedString | Qt::MatchCaseSensitive);
    // A fixed list can only show its own items, so an unknown text leaves the selection as it is.
    // An empty text clears the selection, unless the list has an empty item to select.
    if (index >= 0 || value.empty()) Combo()->setCurrentIndex(index);
  }
}

void TComboBox::SetMaxLength(int value) {
  maxLength_ = value;
  if (QLineEdit* edit = Combo()->lineEdit()) edit->setMaxLength(value > 0 ? value : 32767);
}

void TComboBox::Clear() {
  // Clearing the items deliberately keeps what was typed into an editable box, so the text needs
  // its own step afterwards.
  items_->Clear();
  SetText(u"");
}

void TComboBox::Choose(int index) {
  if (index < 0 || index >= Combo()->count()) throw EListError(u"List index out of bounds");
  Combo()->setCurrentIndex(index);
  // Setting the index alone does not emit activated, so it is emitted by hand to run the same
  // three events as a choice by the user.
  emit Combo()->activated(index);
}

// ---- labels ----------------------------------------------------------------------------

TLabel::TLabel(TWinControl& parent, std::u16string_view name, std::u16string_view caption)
    : TControl(&parent, name, new QLabel) {
  // Otherwise Qt would guess the format, and a caption that looks like HTML would be rendered as
  // such instead of shown as written.
  static_cast<QLabel*>(Widget())->setTextFormat(Qt::PlainText);
  SetCaption(caption);
  // The new font must reach the widget before Refresh, which measures the text to size the label.
  Font().OnChange = [this] {
    ApplyFont();
    Refresh();
  };
}

void TLabel::SetCaption(std::u16string_view value) {
  // The caption is kept with its accelerator marks; only the displayed copy loses them, so "&Name"
  // is stored but "Name" is shown.
  caption_ = std::u16string(value);
  Refresh();
}

void TLabel::SetAlignment(TAlignment value) {
  alignment_ = value;
  Refresh();
}

void TLabel::SetAutoSize(bool value) {
  autoSize_ = value;
  Refresh();
}

void TLabel::SetWordWrap(bool value) {
  wordWrap_ = value;
  Refresh();
}

// Applies all stored settings at once; the setters only store a value and call this. Text and
// wrapping must be set before the size hint is read, because it depends on both.
void TLabel::Refresh() {
  auto* label = static_cast<QLabel*>(Widget());
  label->setText(DisplayCaption(caption_));
  label->setWordWrap(wordWrap_);
  // Only the horizontal flag is kept, and the text stays at the top when the label is taller than
  // it needs to be.
  label->setAlignment((ToQtAlignment(alignment_) & Qt::AlignHorizontal_Mask) | Qt::AlignTop);
  // A wrapping label keeps its size, since its width decides where the lines break.
  if (autoSize_ && !wordWrap_) label->resize(label->sizeHint());
}

TStaticText::TStaticText(TWinControl& parent, std::u16string_view name, std::u16string_view caption)
    : TWinControl(&parent, name, new QLabel, false) {
  static_cast<QLabel*>(Widget())->setTextFormat(Qt::PlainText);
  SetCaption(caption);
}

std::u16string TStaticText::Caption() const { return FromQString(static_cast<QLabel*>(Widget())->text()); }

void TStaticText::SetCaption(std::u16string_view value) {
  auto* label = static_cast<QLabel*>(Widget());
  label->setText(ToQString(value));
  // The control grows to fit but never shrinks: at a width of 80, a text needing 60 changes
  // nothing, while one needing 100 takes the full size hint, height included.
  if (label->width() < label->sizeHint().width()) label->resize(label->sizeHint());
}

void TStaticText::SetAlignment(TAlignment value) {
  alignment_ = value;
  static_cast<QLabel*>(Widget())->setAlignment(ToQtAlignment(value));
}

void TStaticText::SetBorderStyle(TStaticBorderStyle value) {
  borderStyle_ = value;
  auto* label = static_cast<QLabel*>(Widget());
  // Every style but sbsNone draws a panel; sbsSunken differs from the rest only in its shadow.
  label->setFrameShape(value == sbsNone ? QFrame::NoFrame : QFrame::Panel);
  label->setFrameShadow(value == sbsSunken ? QFrame::Sunken : QFrame::Plain);
}

// ---- buttons ---------------------------------------------------------------------------

TButton::TButton(TWinControl* parent, std::u16string_view name, std::u16string_view caption, QWidget* widget)
    : TWinControl(parent, name, widget, true) {
  // The widget comes from the caller, so a derived class can supply its own kind of button. It
  // must be a QAbstractButton, because the casts here are unchecked.
  widget->resize(75, 25);
  SetCaption(caption);
  QObject::connect(static_cast<QAbstractButton*>(widget), &QAbstractButton::clicked, [this] { Click(); });
}

TButton::TButton(TWinControl& parent, std::u16string_view name, std::u16string_view caption)
    : TButton(&parent, name, caption, new PushButton) {}

std::u16string TButton::Caption() const { return FromQString(static_cast<QAbstractButton*>(Widget())->text()); }
void TButton::SetCaption(std::u16string_view value) { static_cast<QAbstractButton*>(Widget())->setText(ToQString(value)); }

void TButton::SetCancel(bool value) {
  cancel_ = value;
  Widget()->setProperty("volumicaCancel", value);
}

// The form receives the modal result before the inherited Click runs, so anything that call
// triggers already finds it set. With mrNone, or without a parent form, the form is left alone.
void TButton::Click() {
  if (modalResult_ != mrNone)
    if (TForm* form = ParentForm()) form->SetModalResult(modalResult_);
  TWinControl::Click();
}

// ---- check and radio buttons -------------------------------------------------------------

TCheckBox::TCheckBox(TWinControl& parent, std::u16string_view name, std::u16string_view caption)
    : TWinControl(&parent, name, new QCheckBox, true) {
  Widget()->resize(97, 17);
  SetCaption(caption);
  // The signal follows each change of state, whether by the user or by code, so SetChecked(true)
  // on an unchecked box runs OnClick, and repeating it does nothing.
  QObject::connect(static_cast<QCheckBox*>(Widget()), &QCheckBox::stateChanged, [this](int) { Fire(OnClick); });
}

std::u16string TCheckBox::Caption() const { return FromQString(static_cast<QCheckBox*>(Widget())->text()); }
void TCheckBox::SetCaption(std::u16string_view value) { static_cast<QCheckBox*>(Widget())->setText(ToQString(value)); }
bool TCheckBox::Checked() const { return static_cast<QCheckBox*>(Widget())->checkState() == Qt::Checked; }
void TCheckBox::SetChecked(bool value) { SetState(value ? cbChecked : cbUnchecked); }

TCheckBoxState TCheckBox::State() const {
  switch (static_cast<QCheckBox*>(Widget())->checkState()) {
    case Qt::Checked: return cbChecked;
    case Qt::PartiallyChecked: return cbGrayed;
    default: return cbUnchecked;
  }
}

void TCheckBox::SetState(TCheckBoxState value) {
  static_cast<QCheckBox*>(Widget())->setCheckState(value == cbChecked   ? Qt::Checked
                                                   : value == cbGrayed ? Qt::PartiallyChecked
                                                                       : Qt::Unchecked);
}

bool TCheckBox::AllowGrayed() const { return static_cast<QCheckBox*>(Widget())->isTristate(); }
void TCheckBox::SetAllowGrayed(bool value) { static_cast<QCheckBox*>(Widget())->setTristate(value); }

// OnClick is not fired here: SetState changes the Qt state, and the signal connected in the
// constructor does the rest.
void TCheckBox::Click() {
  // A click moves unchecked -> checked -> grayed (when allowed) -> unchecked.
  switch (State()) {
    case cbUnchecked: SetState(cbChecked); break;
    case cbChecked: SetState(AllowGrayed() ? cbGrayed : cbUnchecked); break;
    default: SetState(cbUnchecked); break;
  }
}

TRadioButton::TRadioButton(TWinControl& parent, std::u16string_view name, std::u16string_view caption)
    : TWinControl(&parent, name, new QRadioButton, true) {
  Widget()->resize(113, 17);
  SetCaption(caption);
  QObject::connect(static_cast<QRadioButton*>(Widget()), &QRadioButton::toggled, [this](bool on) {
    // Choosing one button of a group toggles two, the new one on and the old one off. Only the one
    // switched on reports a click.
    if (on) Fire(OnClick);
  });
}

std::u16string TRadioButton::Caption() const { return FromQString(static_cast<QRadioButton*>(Widget())->text()); }
void TRadioButton::SetCaption(std::u16string_view value) {
  static_cast<QRadioButton*>(Widget())->setText(ToQString(value));
}
bool TRadioButton::Checked() const { return static_cast<QRadioButton*>(Widget())->isChecked(); }

void TRadioButton::SetChecked(bool value) {
  auto* radio = static_cast<QRadioButton*>(Widget());
  if (!value) {
    // Qt keeps one of an exclusive group checked: unchecking takes the group's exclusivity
    // away for the moment.
    radio->setAutoExclusive(false);
    radio->setChecked(false);
    // Restoring exclusivity checks nothing by itself, so the group may stay without a checked
    // button until one is chosen.
    radio->setAutoExclusive(true);
    return;
  }
  radio->setChecked(true);
}

// On a button that is already checked nothing toggles, so OnClick does not run.
void TRadioButton::Click() { SetChecked(true); }

TGroupBox::TGroupBox(TWinControl& parent, std::u16string_view name, std::u16string_view caption)
    : TWinControl(&parent, name, new QGroupBox, false) {
  Widget()->resize(185, 105);
  SetCaption(caption);
}

std::u16string TGroupBox::Caption() const { return FromQString(static_cast<QGroupBox*>(Widget())->title()); }
void TGroupBox::SetCaption(std::u16string_view value) { static_cast<QGroupBox*>(Widget())->setTitle(ToQString(value)); }

// ---- TScrollBar ------------------------------------------------------------------------

TScrollBar::TScrollBar(TWinControl& parent, std::u16string_view name, TScrollBarKind kind)
    : TWinControl(&parent, name, new QScrollBar, true), kind_(kind) {
  auto* bar = static_cast<QScrollBar*>(Widget());
  bar->setRange(0, 100);
  bar->setPageStep(1);
  SetKind(kind);
  // Connected last, so that setting up the range and the orientation cannot fire OnChange.
  QObject::connect(bar, &QScrollBar::valueChanged, [this](int) { Fire(OnChange); });
}

void TScrollBar::SetKind(TScrollBarKind value) {
  kind_ = value;
  auto* bar = static_cast<QScrollBar*>(Widget());
  bar->setOrientation(value == sbHorizontal ? Qt::Horizontal : Qt::Vertical);
  // Changing the kind also resets the size to the default of the new orientation, so a size of
  // your own has to be set afterwards.
  bar->resize(value == sbHorizontal ? QSize(121, 17) : QSize(17, 121));
}

int TScrollBar::Min() const { return static_cast<QScrollBar*>(Widget())->minimum(); }
int TScrollBar::Max() const { return static_cast<QScrollBar*>(Widget())->maximum(); }
int TScrollBar::Position() const { return static_cast<QScrollBar*>(Widget())->value(); }
// Each setter passes the other two values on unchanged, so the range must be valid after every
// single step. To go from 0..100 to 200..300, set Max before Min, or call SetParams once.
void TScrollBar::SetMin(int value) { SetParams(Position(), value, Max()); }
void TScrollBar::SetMax(int value) { SetParams(Position(), Min(), value); }
void TScrollBar::SetPosition(int value) { SetParams(value, Min(), Max()); }

void TScrollBar::SetParams(int position, int min, int max) {
  // Checked before the bar is touched, so a refused call changes nothing. Equal limits are allowed
  // and leave one possible position.
  if (max < min) throw EInvalidOperation(u"Scroll bar property out of range");
  auto* bar = static_cast<QScrollBar*>(Widget());
  const int before = bar->value();
  {
    // Both setRange and setValue can move the value, so the signals are held back and the values
    // compared afterwards. At position 80, SetMax(50) moves the bar to 50 and fires OnChange once.
    // A position outside the range is clamped, not refused: 150 in 0..100 becomes 100.
    const QSignalBlocker block(bar);
    bar->setRange(min, max);
    bar->setValue(std::clamp(position, min, max));
  }
  if (bar->value() != before) Fire(OnChange);
}

int TScrollBar::SmallChange() const { return static_cast<QScrollBar*>(Widget())->singleStep(); }
void TScrollBar::SetSmallChange(int value) { static_cast<QScrollBar*>(Widget())->setSingleStep(value); }
// The large step is only a step: it does not shorten the range, so Position can still reach Max.
int TScrollBar::LargeChange() const { return static_cast<QScrollBar*>(Widget())->pageStep(); }
void TScrollBar::SetLargeChange(int value) { static_cast<QScrollBar*>(Widget())->setPageStep(value); }
