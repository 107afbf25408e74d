#pragma once
// The standard controls: edits, memo, combo box, labels, buttons, check and radio
// buttons, group box and scroll bar.
//
// Enter in an edit or a combo box moves the focus to the next tab stop (after OnKeyPress,
// which may swallow it by setting the key to 0); in a memo it starts a new line. OnChange
// runs after every change of the text, typed (once per character) or set by the program.
#include <memory>
#include <string>
#include <string_view>

#include "platform/rtl/StringList.h"
#include "platform/widgets/Controls.h"

class QLineEdit;
class QPlainTextEdit;
class QComboBox;

// The text part shared by edits, mask edits and data-aware edits.
class TCustomEdit : public TWinControl {
public:
  virtual std::u16string Text() const;
  virtual void SetText(std::u16string_view value);
  int MaxLength() const { return maxLength_; }
  void SetMaxLength(int value);
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool value);
  int SelStart() const;
  void SetSelStart(int value);
  int SelLength() const;
  void SetSelLength(int value);
  void SelectAll();
  virtual void Clear() { SetText(u""); }

  TNotifyEvent OnChange;

protected:
  TCustomEdit(TWinControl* parent, std::u16string_view name, QLineEdit* edit);
  QLineEdit* LineEdit() const;
  TColorTarget ColorTarget() const override { return TColorTarget::Base; }
  bool EnterMovesFocus() const override { return true; }
  // Runs after every change of the text (OnChange by default).
  virtual void Change();

private:
  int maxLength_ = 0;
  bool readOnly_ = false;
};

class TEdit : public TCustomEdit {
public:
  TEdit(TWinControl& parent, std::u16string_view name);
};

class TMemoLines;

class TCustomMemo : public TWinControl {
public:
  ~TCustomMemo() override;
  // The memo's lines: the lines as displayed when WordWrap is on (a long paragraph gives
  // several), else the paragraphs. Changing lines changes paragraphs.
  TStrings& Lines();
  // The text with CR LF between lines.
  std::u16string Text() const;
  void SetText(std::u16string_view value);
  bool WordWrap() const { return wordWrap_; }
  void SetWordWrap(bool value);
  TScrollStyle ScrollBars() const { return scrollBars_; }
  void SetScrollBars(TScrollStyle value);
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool value);
  int MaxLength() const { return maxLength_; }
  void SetMaxLength(int value) { maxLength_ = value; }
  void Clear() { SetText(u""); }

  TNotifyEvent OnChange;

protected:
  TCustomMemo(TWinControl* parent, std::u16string_view name);
  QPlainTextEdit* TextEdit() const;
  TColorTarget ColorTarget() const override { return TColorTarget::Base; }
  void KeyPress(char16_t& key) override;
  virtual void Change();

private:
  friend class TMemoLines;
  std::unique_ptr<TMemoLines> lines_;
  bool wordWrap_ = true;
  bool readOnly_ = false;
  int maxLength_ = 0;
  TScrollStyle scrollBars_ = ssNone;
};

class TMemo : public TCustomMemo {
public:
  TMemo(TWinControl& parent, std::u16string_view name);
};

enum TComboBoxStyle { csDropDown, csDropDownList };

class TComboItems;

class TComboBox : public TWinControl {
public:
  TComboBox(TWinControl& parent, std::u16string_view name);
  ~TComboBox() override;

  TComboBoxStyle Style() const { return style_; }
  void SetStyle(TComboBoxStyle value);
  TStrings& Items();
  int ItemIndex() const;
  void SetItemIndex(int value);
  // The edit text (csDropDown) or the chosen item's text (csDropDownList).
  std::u16string Text() const;
  void SetText(std::u16string_view value);
  int MaxLength() const { return maxLength_; }
  void SetMaxLength(int value);
  void Clear();

  // Choosing an item runs OnClick, then OnChange; typing runs OnChange per character.
  // Setting Text or ItemIndex from the program runs neither.
  TNotifyEvent OnChange;
  TNotifyEvent OnSelect;

  // Chooses an item as the user would.
  void Choose(int index);

protected:
  TColorTarget ColorTarget() const override { return TColorTarget::Base; }
  bool EnterMovesFocus() const override { return true; }
  bool ClickOnMouseUp() const override { return false; }

private:
  QComboBox* Combo() const;
  std::unique_ptr<TComboItems> items_;
  TComboBoxStyle style_ = csDropDown;
  int maxLength_ = 0;
};

class TLabel : public TControl {
public:
  TLabel(TWinControl& parent, std::u16string_view name, std::u16string_view caption = {});
  std::u16string Caption() const { return caption_; }
  void SetCaption(std::u16string_view value);
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment value);
  // The label takes the size of its text (on by default).
  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool value);
  bool WordWrap() const { return wordWrap_; }
  void SetWordWrap(bool value);
  bool Transparent() const { return Color() == clNone; }
  void SetTransparent(bool value) { SetColor(value ? clNone : clDefault); }

private:
  void Refresh();
  std::u16string caption_;
  TAlignment alignment_ = TAlignment::taLeftJustify;
  bool autoSize_ = true;
  bool wordWrap_ = false;
};

enum TStaticBorderStyle { sbsNone, sbsSingle, sbsSunken };

class TStaticText : public TWinControl {
public:
  TStaticText(TWinControl& parent, std::u16string_view name, std::u16string_view caption = {});
  std::u16string Caption() const;
  void SetCaption(std::u16string_view value);
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment value);
  TStaticBorderStyle BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TStaticBorderStyle value);

private:
  TAlignment alignment_ = TAlignment::taLeftJustify;
  TStaticBorderStyle borderStyle_ = sbsNone;
};

class TButton : public TWinControl {
public:
  TButton(TWinControl& parent, std::u16string_view name, std::u16string_view caption = {});
  std::u16string Caption() const;
  void SetCaption(std::u16string_view value);
  // Clicking sets the window's ModalResult to this value (when not mrNone) before OnClick.
  int ModalResult() const { return modalResult_; }
  void SetModalResult(int value) { modalResult_ = value; }
  // Escape in the window clicks a Cancel button. Enter never presses a default button.
  bool Cancel() const { return cancel_; }
  void SetCancel(bool value);
  bool Default() const { return default_; }
  void SetDefault(bool value) { default_ = value; }
  void Click() override;

protected:
  TButton(TWinControl* parent, std::u16string_view name, std::u16string_view caption, QWidget* widget);
  bool ClickOnMouseUp() const override { return false; }

private:
  int modalResult_ = 0;
  bool cancel_ = false;
  bool default_ = false;
};

enum TCheckBoxState { cbUnchecked, cbChecked, cbGrayed };

// Check and radio buttons run OnClick whenever their check changes, by a click or by the
// program setting Checked.
class TCheckBox : public TWinControl {
public:
  TCheckBox(TWinControl& parent, std::u16string_view name, std::u16string_view caption = {});
  std::u16string Caption() const;
  void SetCaption(std::u16string_view value);
  bool Checked() const;
  void SetChecked(bool value);
  TCheckBoxState State() const;
  void SetState(TCheckBoxState value);
  bool AllowGrayed() const;
  void SetAllowGrayed(bool value);
  void Click() override;

protected:
  bool ClickOnMouseUp() const override { return false; }
};

class TRadioButton : public TWinControl {
public:
  TRadioButton(TWinControl& parent, std::u16string_view name, std::u16string_view caption = {});
  std::u16string Caption() const;
  void SetCaption(std::u16string_view value);
  bool Checked() const;
  // Checking one radio button unchecks the others of the same parent.
  void SetChecked(bool value);
  void Click() override;

protected:
  bool ClickOnMouseUp() const override { return false; }
};

class TGroupBox : public TWinControl {
public:
  TGroupBox(TWinControl& parent, std::u16string_view name, std::u16string_view caption = {});
  std::u16string Caption() const;
  void SetCaption(std::u16string_view value);
};

enum TScrollBarKind { sbHorizontal, sbVertical };

class TScrollBar : public TWinControl {
public:
  TScrollBar(TWinControl& parent, std::u16string_view name, TScrollBarKind kind = sbHorizontal);
  TScrollBarKind Kind() const { return kind_; }
  void SetKind(TScrollBarKind value);
  int Min() const;
  int Max() const;
  int Position() const;
  void SetMin(int value);
  void SetMax(int value);
  // Runs OnChange when the position changes, also when the program sets it.
  void SetPosition(int value);
  void SetParams(int position, int min, int max);
  int SmallChange() const;
  void SetSmallChange(int value);
  int LargeChange() const;
  void SetLargeChange(int value);
  TNotifyEvent OnChange;

private:
  TScrollBarKind kind_;
};
