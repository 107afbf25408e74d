/*
 * Builds a progress bar, a status bar and a tool bar with its buttons on Qt widgets. The progress
 * bar keeps range and position in its own fields and pushes them to Qt after a change. The status
 * bar shows either one simple text or a row of panels, and Layout decides which and places them.
 * Tool buttons make their bar run Arrange when they are created or change style.
 */
#include "platform/widgets/ComCtrls.h"

#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QToolButton>

#include "platform/widgets/Forms.h"
#include "platform/widgets/WidgetsPrivate.h"

// ---- TProgressBar ----------------------------------------------------------------------

TProgressBar::TProgressBar(TWinControl& parent, std::u16string_view name)
    : TWinControl(&parent, name, new QProgressBar, false) {
  auto* bar = static_cast<QProgressBar*>(Widget());
  bar->resize(150, 16);
  bar->setTextVisible(false);
  Apply();
}

void TProgressBar::Apply() {
  auto* bar = static_cast<QProgressBar*>(Widget());
  // The range goes first because QProgressBar ignores a value outside its current range.
  bar->setRange(min_, max_);
  bar->setValue(position_);
}

// Keeps min_ <= position_ <= max_, as std::clamp needs: with a range of 0 to 100, a minimum of 150
// lifts maximum and position to 150.
void TProgressBar::SetMin(int value) {
  min_ = value;
  if (max_ < min_) max_ = min_;
  position_ = std::clamp(position_, min_, max_);
  Apply();
}

void TProgressBar::SetMax(int value) {
  max_ = value;
  if (min_ > max_) min_ = max_;
  position_ = std::clamp(position_, min_, max_);
  Apply();
}

void TProgressBar::SetPosition(int value) {
  position_ = std::clamp(value, min_, max_);
  Apply();
}

// Passing the maximum wraps round, while falling below the minimum stops there. From 95 in 0 to
// 100, a step of 10 gives 105, then 0 + (105 - 100 - 1) % 101 = 4; landing on 100 stays at 100.
// The sum is a long long so that it cannot overflow int.
void TProgressBar::StepBy(int delta) {
  long long next = static_cast<long long>(position_) + delta;
  if (next > max_) next = min_ + (next - max_ - 1) % (static_cast<long long>(max_) - min_ + 1);
  if (next < min_) next = min_;
  position_ = static_cast<int>(next);
  Apply();
}

void TProgressBar::StepIt() { StepBy(step_); }

// ---- TStatusBar ------------------------------------------------------------------------

void TStatusPanel::SetText(std::u16string value) {
  text_ = std::move(value);
  // The label comes from AddPanel; without one the text is only stored.
  if (label_ != nullptr) label_->setText(ToQString(text_));
}

void TStatusPanel::SetWidth(int value) {
  width_ = value;
  if (bar_ != nullptr) bar_->Layout();
}

TStatusBar::TStatusBar(TWinControl& parent, std::u16string_view name)
    : TWinControl(&parent, name, new QFrame, false), simpleLabel_(new QLabel(Widget())) {
  auto* frame = static_cast<QFrame*>(Widget());
  frame->resize(200, 19);
  simpleLabel_->setFrameShape(QFrame::Panel);
  simpleLabel_->setFrameShadow(QFrame::Sunken);
  simpleLabel_->setTextFormat(Qt::PlainText);
  SetAlign(alBottom);
  Layout();
}

// The hint listener captures this, so it must be removed before the bar is gone.
TStatusBar::~TStatusBar() { SetAutoHint(false); }

void TStatusBar::SetSimplePanel(bool value) {
  simplePanel_ = value;
  Layout();
}

void TStatusBar::SetSimpleText(std::u16string_view value) {
  simpleText_ = std::u16string(value);
  simpleLabel_->setText(ToQString(simpleText_));
}

void TStatusBar::SetAutoHint(bool value) {
  if (value == AutoHint()) return;
  if (value) {
    hintListener_ = Application->AddHintListener([this](const std::u16string& hint) {
      // The same test as in Layout, so the hint goes to a text that is showing.
      if (simplePanel_ || panels_.empty())
        SetSimpleText(hint);
      else
        panels_.front()->SetText(hint);
    });
  } else {
    Application->RemoveHintListener(hintListener_);
    hintListener_ = 0;
  }
}

// The bar owns the panel; it lives on the heap, so the returned reference stays valid as more
// panels are added.
TStatusPanel& TStatusBar::AddPanel() {
  auto panel = std::make_unique<TStatusPanel>();
  panel->bar_ = this;
  panel->label_ = new QLabel(Widget());
  panel->label_->setFrameShape(QFrame::Panel);
  panel->label_->setFrameShadow(QFrame::Sunken);
  panel->label_->setTextFormat(Qt::PlainText);
  panels_.push_back(std::move(panel));
  Layout();
  return *panels_.back();
}

void TStatusBar::Realign() { Layout(); }

void TStatusBar::Layout() {
  const int h = Height();
  const bool simple = simplePanel_ || panels_.empty();
  simpleLabel_->setVisible(simple);
  simpleLabel_->setGeometry(0, 0, Width(), h);
  int x = 0;
  for (size_t i = 0; i < panels_.size(); ++i) {
    QLabel* label = panels_[i]->label_;
    label->setVisible(!simple);
    const bool last = i + 1 == panels_.size();
    // The last panel takes the rest of the bar, whatever its own width: in a bar 200 wide, panels
    // of 50 and 60 get 50 and 150. The floor of 0 covers earlier panels that already fill the bar.
    label->setGeometry(x, 0, last ? std::max(Width() - x, 0) : panels_[i]->width_, h);
    x += panels_[i]->width_;
  }
}

// ---- TToolBar --------------------------------------------------------------------------

TToolBar::TToolBar(TWinControl& parent, std::u16string_view name) : TWinControl(&parent, name, new QFrame, false) {
  Widget()->resize(200, 29);
  SetAlign(alTop);
}

void TToolBar::SetButtonWidth(int value) {
  buttonWidth_ = value;
  Arrange();
}

void TToolBar::SetButtonHeight(int value) {
  buttonHeight_ = value;
  Arrange();
}

// Places the controls in one row, in index order, with no gap for hidden ones. With a button width
// of 23, a button, a separator and a button start at 0, 23 and 31.
void TToolBar::Arrange() {
  int x = 0;
  for (int i = 0; i < ControlCount(); ++i) {
    TControl* c = Controls(i);
    if (!c->Visible()) continue;
    auto* tool = dynamic_cast<TToolButton*>(c);
    const bool separator = tool != nullptr && (tool->Style() == tbsSeparator || tool->Style() == tbsDivider);
    const int width = separator ? 8 : (tool != nullptr ? buttonWidth_ : c->Width());
    c->SetBounds(x, 2, width, separator ? buttonHeight_ : (tool != nullptr ? buttonHeight_ : c->Height()));
    x += width;
  }
}

TToolButton::TToolButton(TToolBar& parent, std::u16string_view name, TToolButtonStyle style)
    : TControl(&parent, name, new QToolButton), style_(style) {
  auto* button = static_cast<QToolButton*>(Widget());
  button->setFocusPolicy(Qt::NoFocus);
  button->setAutoRaise(true);
  QObject::connect(button, &QToolButton::clicked, [this] { Click(); });
  SetStyle(style);
  parent.Arrange();
}

void TToolButton::SetStyle(TToolButtonStyle value) {
  style_ = value;
  auto* button = static_cast<QToolButton*>(Widget());
  const bool separator = value == tbsSeparator || value == tbsDivider;
  button->setEnabled(!separator);
  button->setCheckable(value == tbsCheck);
  // A separator has another width than a button, so a new style can move every later control.
  if (auto* bar = dynamic_cast<TToolBar*>(Parent())) bar->Arrange();
}

std::u16string TToolButton::Caption() const { return FromQString(static_cast<QToolButton*>(Widget())->text()); }
void TToolButton::SetCaption(std::u16string_view value) { static_cast<QToolButton*>(Widget())->setText(ToQString(value)); }
bool TToolButton::Down() const { return static_cast<QToolButton*>(Widget())->isChecked(); }
void TToolButton::SetDown(bool value) { static_cast<QToolButton*>(Widget())->setChecked(value); }

void TToolButton::Click() {
  // Disabling the widget stops only mouse clicks; this also covers Click called from code.
  if (style_ == tbsSeparator || style_ == tbsDivider) return;
  TControl::Click();
}
