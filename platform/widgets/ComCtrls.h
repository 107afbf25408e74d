#pragma once
// Progress bar, status bar, tool bar and tool buttons.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/widgets/Controls.h"

class TProgressBar : public TWinControl {
public:
  TProgressBar(TWinControl& parent, std::u16string_view name);
  int Min() const { return min_; }
  void SetMin(int value);
  int Max() const { return max_; }
  void SetMax(int value);
  int Position() const { return position_; }
  void SetPosition(int value);
  int Step() const { return step_; }
  void SetStep(int value) { step_ = value; }
  // Advances by Step; past Max the bar starts again from Min, as the original's did.
  void StepIt();
  void StepBy(int delta);
  bool Smooth() const { return smooth_; }
  void SetSmooth(bool value) { smooth_ = value; }

private:
  void Apply();
  int min_ = 0, max_ = 100, position_ = 0, step_ = 10;
  bool smooth_ = false;
};

class TStatusBar;

class TStatusPanel {
public:
  const std::u16string& Text() const { return text_; }
  void SetText(std::u16string value);
  int Width() const { return width_; }
  void SetWidth(int value);

private:
  friend class TStatusBar;
  TStatusBar* bar_ = nullptr;
  class QLabel* label_ = nullptr;
  std::u16string text_;
  int width_ = 50;
};

// The status line at the bottom of a window: one simple text (SimplePanel) or panels. With
// AutoHint it shows the long part of the hint under the mouse.
class TStatusBar : public TWinControl {
public:
  TStatusBar(TWinControl& parent, std::u16string_view name);
  ~TStatusBar() override;
  bool SimplePanel() const { return simplePanel_; }
  void SetSimplePanel(bool value);
  std::u16string SimpleText() const { return simpleText_; }
  void SetSimpleText(std::u16string_view value);
  bool AutoHint() const { return hintListener_ != 0; }
  void SetAutoHint(bool value);
  TStatusPanel& AddPanel();
  int PanelCount() const { return static_cast<int>(panels_.size()); }
  TStatusPanel& Panels(int index) { return *panels_.at(static_cast<size_t>(index)); }
  void Realign() override;

private:
  friend class TStatusPanel;
  void Layout();
  bool simplePanel_ = false;
  std::u16string simpleText_;
  class QLabel* simpleLabel_;
  std::vector<std::unique_ptr<TStatusPanel>> panels_;
  int hintListener_ = 0;
};

// A row of buttons along the top of the window. Its controls (speed buttons, tool buttons,
// separators) are laid out left to right in the order they were created.
class TToolBar : public TWinControl {
public:
  TToolBar(TWinControl& parent, std::u16string_view name);
  // Lays the buttons out again (after adding or resizing buttons).
  void Arrange();
  int ButtonWidth() const { return buttonWidth_; }
  void SetButtonWidth(int value);
  int ButtonHeight() const { return buttonHeight_; }
  void SetButtonHeight(int value);
  void Realign() override { Arrange(); }

private:
  int buttonWidth_ = 23;
  int buttonHeight_ = 22;
};

enum TToolButtonStyle { tbsButton, tbsCheck, tbsSeparator, tbsDivider };

class TToolButton : public TControl {
public:
  TToolButton(TToolBar& parent, std::u16string_view name, TToolButtonStyle style = tbsButton);
  TToolButtonStyle Style() const { return style_; }
  void SetStyle(TToolButtonStyle value);
  std::u16string Caption() const;
  void SetCaption(std::u16string_view value);
  bool Down() const;
  void SetDown(bool value);
  void Click() override;

protected:
  bool ClickOnMouseUp() const override { return false; }

private:
  TToolButtonStyle style_;
};
