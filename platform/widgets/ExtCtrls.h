#pragma once
// Panels, shapes, bevels, images, timers and scroll boxes.
#include <string>
#include <string_view>

#include "platform/widgets/Controls.h"
#include "platform/widgets/Graphics.h"

enum TPanelBevel { bvNone, bvLowered, bvRaised, bvSpace };

class TPanel : public TWinControl {
public:
  TPanel(TWinControl& parent, std::u16string_view name, std::u16string_view caption = {});
  std::u16string Caption() const { return caption_; }
  void SetCaption(std::u16string_view value);
  TPanelBevel BevelInner() const { return bevelInner_; }
  void SetBevelInner(TPanelBevel value);
  TPanelBevel BevelOuter() const { return bevelOuter_; }
  void SetBevelOuter(TPanelBevel value);
  int BevelWidth() const { return bevelWidth_; }
  void SetBevelWidth(int value);
  int BorderWidth() const { return borderWidth_; }
  void SetBorderWidth(int value);
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment value);

private:
  friend class PanelWidget;
  void Changed();
  std::u16string caption_;
  TPanelBevel bevelInner_ = bvNone;
  TPanelBevel bevelOuter_ = bvRaised;
  int bevelWidth_ = 1;
  int borderWidth_ = 0;
  TAlignment alignment_ = TAlignment::taCenter;
};

enum TShapeType { stRectangle, stSquare, stRoundRect, stRoundSquare, stEllipse, stCircle };

class TShape : public TControl {
public:
  TShape(TWinControl& parent, std::u16string_view name);
  TShapeType Shape() const { return shape_; }
  void SetShape(TShapeType value);
  // The fill (clNone: none) and the outline colours and the outline width.
  TColor BrushColor() const { return brushColor_; }
  void SetBrushColor(TColor value);
  TColor PenColor() const { return penColor_; }
  void SetPenColor(TColor value);
  int PenWidth() const { return penWidth_; }
  void SetPenWidth(int value);

protected:
  TColorTarget ColorTarget() const override { return TColorTarget::None; }

private:
  friend class ShapeWidget;
  TShapeType shape_ = stRectangle;
  TColor brushColor_ = clWhite;
  TColor penColor_ = clBlack;
  int penWidth_ = 1;
};

enum class TBevelShape { bsBox, bsFrame, bsTopLine, bsBottomLine, bsLeftLine, bsRightLine, bsSpacer };
enum class TBevelStyle { bsLowered, bsRaised };

class TBevel : public TControl {
public:
  TBevel(TWinControl& parent, std::u16string_view name);
  TBevelShape Shape() const { return shape_; }
  void SetShape(TBevelShape value);
  TBevelStyle Style() const { return style_; }
  void SetStyle(TBevelStyle value);

protected:
  TColorTarget ColorTarget() const override { return TColorTarget::None; }

private:
  friend class BevelWidget;
  TBevelShape shape_ = TBevelShape::bsBox;
  TBevelStyle style_ = TBevelStyle::bsLowered;
};

// A picture on the window. Center puts it in the middle (else at the top left); Stretch
// scales it to the control; AutoSize makes the control the picture's size.
class TImage : public TControl {
public:
  TImage(TWinControl& parent, std::u16string_view name);
  TPicture& Picture() { return picture_; }
  const TPicture& Picture() const { return picture_; }
  bool Center() const { return center_; }
  void SetCenter(bool value);
  bool Stretch() const { return stretch_; }
  void SetStretch(bool value);
  bool Proportional() const { return proportional_; }
  void SetProportional(bool value);
  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool value);

protected:
  TColorTarget ColorTarget() const override { return TColorTarget::None; }

private:
  void PictureChanged();
  TPicture picture_;
  bool center_ = false;
  bool stretch_ = false;
  bool proportional_ = false;
  bool autoSize_ = false;
};

// Draws a picture into a rectangle as an image control does (shared with data-aware images).
void DrawPicture(class QPainter& painter, const TPicture& picture, const class QRect& area, bool center,
                 bool stretch, bool proportional);

class TTimer : public TComponent {
public:
  TTimer(TComponent& owner, std::u16string_view name);
  ~TTimer() override;
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool value);
  int Interval() const { return interval_; }
  void SetInterval(int value);
  TNotifyEvent OnTimer;
  // Runs OnTimer as an elapsed interval does (the harness uses it).
  void Fire();

private:
  void Update();
  class QTimer* timer_;
  bool enabled_ = true;
  int interval_ = 1000;
};

// A container whose contents scroll when they reach beyond it.
class TScrollBox : public TWinControl {
public:
  TScrollBox(TWinControl& parent, std::u16string_view name);
  // Resizes the scrolled area to the extent of the children.
  void UpdateExtent();
  void Realign() override;
  void ChildBoundsChanged(TControl* child) override;
};
