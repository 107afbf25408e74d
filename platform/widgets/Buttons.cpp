/*
 * Wraps Qt push and tool buttons as a picture button and a speed button. Both hook their glyph's
 * change event, so a new picture reaches the icon through ApplyGlyph. Speed button clicks come
 * from Qt's clicked signal into Click, which settles the group state, kept in Qt's own check flag,
 * before the inherited click runs. The picture button turns its kind into a modal result or a
 * window close.
 */
#include "platform/widgets/Buttons.h"

#include <QIcon>
#include <QPixmap>
#include <QPushButton>
#include <QToolButton>

#include "platform/widgets/Forms.h"
#include "platform/widgets/WidgetsPrivate.h"


TBitBtn::TBitBtn(TWinControl& parent, std::u16string_view name, std::u16string_view caption)
    : TButton(&parent, name, caption, new PushButton) {
  glyph_.OnChange = [this] { ApplyGlyph(); };
}

// bkCustom, bkHelp and bkClose fall to default and leave the modal result as it was; bkClose acts
// in Click instead.
void TBitBtn::SetKind(TBitBtnKind value) {
  kind_ = value;
  switch (value) {
    case bkOK: SetModalResult(mrOk); break;
    case bkCancel: SetModalResult(mrCancel); SetCancel(true); break;
    case bkYes: SetModalResult(mrYes); break;
    case bkNo: SetModalResult(mrNo); break;
    case bkAbort: SetModalResult(mrAbort); break;
    case bkRetry: SetModalResult(mrRetry); break;
    case bkIgnore: SetModalResult(mrIgnore); break;
    case bkAll: SetModalResult(mrAll); break;
    default: break;
  }
}

void TBitBtn::Click() {
  if (kind_ == bkClose) {
    // TButton::Click is bypassed on this path; with no parent form the button acts as a plain
    // TButton.
    if (TForm* form = ParentForm()) {
      TWinControl::Click();
      form->Close();
      return;
    }
  }
  TButton::Click();
}

void TBitBtn::ApplyGlyph() {
  auto* button = static_cast<QPushButton*>(Widget());
  button->setIcon(glyph_.Empty() ? QIcon() : QIcon(QPixmap::fromImage(ToQImage(glyph_))));
}

TSpeedButton::TSpeedButton(TWinControl& parent, std::u16string_view name, std::u16string_view caption)
    : TControl(&parent, name, new QToolButton) {
  auto* button = static_cast<QToolButton*>(Widget());
  button->setFocusPolicy(Qt::NoFocus);
  button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  button->resize(23, 22);
  SetCaption(caption);
  glyph_.OnChange = [this] { ApplyGlyph(); };
  QObject::connect(button, &QToolButton::clicked, [this] { Click(); });
}

std::u16string TSpeedButton::Caption() const { return FromQString(static_cast<QToolButton*>(Widget())->text()); }

// The glyph is applied again because the button style depends on whether the caption is empty.
void TSpeedButton::SetCaption(std::u16string_view value) {
  static_cast<QToolButton*>(Widget())->setText(ToQString(value));
  ApplyGlyph();
}

bool TSpeedButton::Flat() const { return static_cast<QToolButton*>(Widget())->autoRaise(); }
void TSpeedButton::SetFlat(bool value) { static_cast<QToolButton*>(Widget())->setAutoRaise(value); }

// Qt drops the check when a button stops being checkable, so leaving a group also raises the
// button.
void TSpeedButton::SetGroupIndex(int value) {
  groupIndex_ = value;
  static_cast<QToolButton*>(Widget())->setCheckable(value > 0);
}

bool TSpeedButton::Down() const { return static_cast<QToolButton*>(Widget())->isChecked(); }

void TSpeedButton::SetDown(bool value) {
  auto* button = static_cast<QToolButton*>(Widget());
  if (groupIndex_ == 0) return;
  button->setChecked(value);
  // Only pressing a button raises the others of its group. setChecked does not emit clicked, so
  // their Click does not run.
  if (!value || Parent() == nullptr) return;
  for (int i = 0; i < Parent()->ControlCount(); ++i) {
    auto* other = dynamic_cast<TSpeedButton*>(Parent()->Controls(i));
    if (other != nullptr && other != this && other->groupIndex_ == groupIndex_)
      static_cast<QToolButton*>(other->Widget())->setChecked(false);
  }
}

void TSpeedButton::Click() {
  if (!Enabled()) return;
  // A clicked button of a group is down (Qt has flipped its check already); a down button
  // clicked again comes up only when the group allows all up.
  if (groupIndex_ > 0) SetDown(Down() || !allowAllUp_);
  TControl::Click();
}

void TSpeedButton::ApplyGlyph() {
  auto* button = static_cast<QToolButton*>(Widget());
  if (glyph_.Empty()) {
    button->setIcon(QIcon());
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
  } else {
    button->setIcon(QIcon(QPixmap::fromImage(ToQImage(glyph_))));
    // Without this Qt would shrink a larger picture to the style's default icon size.
    button->setIconSize(QSize(glyph_.Width(), glyph_.Height()));
    button->setToolButtonStyle(Caption().empty() ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
  }
}
