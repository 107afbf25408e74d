/*
 * Implements the panel, shape, bevel, image, timer and scroll box on top of Qt. The painted
 * controls each create a small QWidget that points back to them and reads their fields in
 * paintEvent, so a setter stores its value and asks for a repaint. Panel bevels and borders also
 * change the room for children, and the scroll box sizes an inner widget around its children, so
 * both take part in realigning. The timer has no widget and wraps a QTimer. DrawEdge serves both
 * panel and bevel.
 */
#include "platform/widgets/ExtCtrls.h"

#include <QApplication>
#include <QFrame>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>

#include "platform/widgets/WidgetsPrivate.h"

namespace {
// A raised or lowered frame one pixel wide, as the original's 3-D edges.
void DrawEdge(QPainter& p, QRect r, bool raised, int width) {
  const QPalette& palette = QApplication::palette();
  const QColor light = palette.color(QPalette::Light);
  const QColor dark = palette.color(QPalette::Dark);
  // The rectangle is a copy, shrunk by one pixel on each side per round, so a width of 2 draws two
  // nested rings and the caller's rectangle stays as it was.
  for (int i = 0; i < width; ++i) {
    p.setPen(raised ? light : dark);
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    p.setPen(raised ? dark : light);
    // Drawn after the top and left lines, so the bottom left and top right corners take the second
    // colour.
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());
    r.adjust(1, 1, -1, -1);
  }
}
}  // namespace

// ---- TPanel ----------------------------------------------------------------------------

class PanelWidget : public QFrame {
public:
  // The pointer is only stored here: the widget is created while the base class of TPanel is being
  // constructed, before the panel's own fields exist.
  explicit PanelWidget(TPanel* panel) : panel_(panel) {}

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    QRect r = rect().adjusted(0, 0, -1, -1);
    if (panel_->bevelOuter_ == bvLowered || panel_->bevelOuter_ == bvRaised)
      DrawEdge(p, r, panel_->bevelOuter_ == bvRaised, panel_->bevelWidth_);
    // A bevel that is neither none, lowered nor raised takes up its width without being drawn.
    if (panel_->bevelOuter_ != bvNone) r.adjust(panel_->bevelWidth_, panel_->bevelWidth_, -panel_->bevelWidth_, -panel_->bevelWidth_);
    // The border lies between the outer and the inner bevel.
    r.adjust(panel_->borderWidth_, panel_->borderWidth_, -panel_->borderWidth_, -panel_->borderWidth_);
    if (panel_->bevelInner_ == bvLowered || panel_->bevelInner_ == bvRaised)
      DrawEdge(p, r, panel_->bevelInner_ == bvRaised, panel_->bevelWidth_);
    if (!panel_->caption_.empty()) {
      p.setPen(palette().color(QPalette::WindowText));
      const int flags = panel_->alignment_ == TAlignment::taLeftJustify    ? Qt::AlignLeft
                        : panel_->alignment_ == TAlignment::taRightJustify ? Qt::AlignRight
                                                               : Qt::AlignHCenter;
      // The caption is laid out in the whole widget, not inside the bevels, and is drawn last so
      // that it lies above them.
      p.drawText(rect(), flags | Qt::AlignVCenter, ToQString(panel_->caption_));
    }
  }

private:
  TPanel* panel_;
};

TPanel::TPanel(TWinControl& parent, std::u16string_view name, std::u16string_view caption)
    : TWinControl(&parent, name, new PanelWidget(this), false) {
  Widget()->resize(185, 41);
  SetCaption(caption);
  // Sets the margins that belong to the default bevels.
  Changed();
}

// Caption and alignment do not affect the children's area, so a repaint is enough; the bevel and
// border setters go through Changed.
void TPanel::SetCaption(std::u16string_view value) {
  caption_ = std::u16string(value);
  Widget()->update();
}
void TPanel::SetBevelInner(TPanelBevel value) {
  bevelInner_ = value;
  Changed();
}
void TPanel::SetBevelOuter(TPanelBevel value) {
  bevelOuter_ = value;
  Changed();
}
void TPanel::SetBevelWidth(int value) {
  bevelWidth_ = value;
  Changed();
}
void TPanel::SetBorderWidth(int value) {
  borderWidth_ = value;
  Changed();
}
void TPanel::SetAlignment(TAlignment value) {
  alignment_ = value;
  Widget()->update();
}

// With an outer bevel of width 1, a border of 3 and no inner bevel the edge is 1 + 3 + 0 = 4 on
// each side. Realign follows the new margins so that the children are placed by them. The sum must
// agree with the insets used in PanelWidget::paintEvent.
void TPanel::Changed() {
  // The children's area lies inside the bevels and the border.
  const int edge = (bevelOuter_ != bvNone ? bevelWidth_ : 0) + borderWidth_ + (bevelInner_ != bvNone ? bevelWidth_ : 0);
  Widget()->setContentsMargins(edge, edge, edge, edge);
  Widget()->update();
  Realign();
}

// ---- TShape ----------------------------------------------------------------------------

class ShapeWidget : public QWidget {
public:
  explicit ShapeWidget(TShape* shape) : shape_(shape) {}

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int pw = shape_->penWidth_;
    // Qt draws a pen of width 0 as a one pixel line, so no outline has to be requested as NoPen.
    p.setPen(pw > 0 ? QPen(ToQColor(shape_->penColor_), pw) : QPen(Qt::NoPen));
    p.setBrush(shape_->brushColor_ == clNone ? QBrush(Qt::NoBrush) : QBrush(ToQColor(shape_->brushColor_)));
    // A pen is centred on the outline, so half its width is taken off each side to keep the stroke
    // inside the widget. At 65 by 65 with a pen of 1 the rectangle runs from 0.5 to 64.
    QRectF r = QRectF(rect()).adjusted(pw / 2.0, pw / 2.0, -pw / 2.0 - 0.5, -pw / 2.0 - 0.5);
    const TShapeType type = shape_->shape_;
    if (type == stSquare || type == stRoundSquare || type == stCircle) {
      const qreal side = std::min(r.width(), r.height());
      // The square takes the shorter side and is centred: an area 100 wide and 40 high gives a
      // side of 40, starting 30 from the left.
      r = QRectF(r.center().x() - side / 2, r.center().y() - side / 2, side, side);
    }
    switch (type) {
      case stEllipse:
      case stCircle: p.drawEllipse(r); break;
      case stRoundRect:
      case stRoundSquare: {
        const qreal radius = std::min(r.width(), r.height()) / 4;
        p.drawRoundedRect(r, radius, radius);
        break;
      }
      // stSquare ends here too, its rectangle having been made square above.
      default: p.drawRect(r); break;
    }
  }

private:
  TShape* shape_;
};

TShape::TShape(TWinControl& parent, std::u16string_view name) : TControl(&parent, name, new ShapeWidget(this)) {
  Widget()->resize(65, 65);
}
void TShape::SetShape(TShapeType value) {
  shape_ = value;
  Invalidate();
}
void TShape::SetBrushColor(TColor value) {
  brushColor_ = value;
  Invalidate();
}
void TShape::SetPenColor(TColor value) {
  penColor_ = value;
  Invalidate();
}
void TShape::SetPenWidth(int value) {
  penWidth_ = value;
  Invalidate();
}

// ---- TBevel ----------------------------------------------------------------------------

class BevelWidget : public QWidget {
public:
  // Mouse events pass through to whatever lies beneath, so a bevel drawn around or over other
  // controls does not catch their clicks.
  explicit BevelWidget(TBevel* bevel) : bevel_(bevel) { setAttribute(Qt::WA_TransparentForMouseEvents); }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const bool raised = bevel_->style_ == TBevelStyle::bsRaised;
    const QColor light = palette().color(QPalette::Light), dark = palette().color(QPalette::Dark);
    // The line shapes draw two adjacent lines, first and then second, which together look like a
    // ridge when raised and a groove when lowered.
    const QColor first = raised ? light : dark, second = raised ? dark : light;
    const QRect r = rect().adjusted(0, 0, -1, -1);
    switch (bevel_->shape_) {
      case TBevelShape::bsBox: DrawEdge(p, r, raised, 1); break;
      case TBevelShape::bsFrame:
        // The two rings have opposite slopes: for a raised style the outer one is lowered and the
        // inner one raised. The inner rectangle is adjusted here because DrawEdge changes only its
        // copy.
        DrawEdge(p, r, !raised, 1);
        DrawEdge(p, r.adjusted(1, 1, -1, -1), raised, 1);
        break;
      case TBevelShape::bsTopLine:
        p.setPen(first);
        p.drawLine(r.left(), 0, r.right(), 0);
        p.setPen(second);
        p.drawLine(r.left(), 1, r.right(), 1);
        break;
      case TBevelShape::bsBottomLine:
        p.setPen(first);
        p.drawLine(r.left(), r.bottom() - 1, r.right(), r.bottom() - 1);
        p.setPen(second);
        p.drawLine(r.left(), r.bottom(), r.right(), r.bottom());
        break;
      case TBevelShape::bsLeftLine:
        p.setPen(first);
        p.drawLine(0, r.top(), 0, r.bottom());
        p.setPen(second);
        p.drawLine(1, r.top(), 1, r.bottom());
        break;
      case TBevelShape::bsRightLine:
        p.setPen(first);
        p.drawLine(r.right() - 1, r.top(), r.right() - 1, r.bottom());
        p.setPen(second);
        p.drawLine(r.right(), r.top(), r.right(), r.bottom());
        break;
      // Draws nothing; the control merely occupies its space.
      case TBevelShape::bsSpacer: break;
    }
  }

private:
  TBevel* bevel_;
};

TBevel::TBevel(TWinControl& parent, std::u16string_view name) : TControl(&parent, name, new BevelWidget(this)) {
  Widget()->resize(50, 50);
}
void TBevel::SetShape(TBevelShape value) {
  shape_ = value;
  Invalidate();
}
void TBevel::SetStyle(TBevelStyle value) {
  style_ = value;
  Invalidate();
}

// ---- TImage ----------------------------------------------------------------------------

void DrawPicture(QPainter& painter, const TPicture& picture, const QRect& area, bool center, bool stretch,
                 bool proportional) {
  if (picture.Empty()) return;
  const QImage image = ToQImage(picture);
  QSize size = image.size();
  if (stretch) {
    // A 200 by 100 picture in a 100 by 100 area becomes 100 by 50 when proportional, and 100 by
    // 100 otherwise.
    size = proportional ? image.size().scaled(area.size(), Qt::KeepAspectRatio) : area.size();
  } else if (proportional && (size.width() > area.width() || size.height() > area.height())) {
    size = image.size().scaled(area.size(), Qt::KeepAspectRatio);
  }
  QPoint origin = area.topLeft();
  // For a picture larger than the area the offset is negative, so it sticks out equally on both
  // sides: 200 in 100 starts at -50.
  if (center) origin += QPoint((area.width() - size.width()) / 2, (area.height() - size.height()) / 2);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(QRect(origin, size), image);
}

namespace {
class ImageWidget : public QWidget {
public:
  explicit ImageWidget(TImage* image) : image_(image) {}

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    // The properties are read at each paint, so the setters need no more than Invalidate.
    DrawPicture(p, image_->Picture(), rect(), image_->Center(), image_->Stretch(), image_->Proportional());
  }

private:
  TImage* image_;
};
}  // namespace

TImage::TImage(TWinControl& parent, std::u16string_view name) : TControl(&parent, name, new ImageWidget(this)) {
  Widget()->resize(105, 105);
  // Changes made directly to the picture arrive here too. The callback holds this object's address
  // and lives in its own member.
  picture_.OnChange = [this] { PictureChanged(); };
}

void TImage::PictureChanged() {
  // An empty picture leaves the control at its current size.
  if (autoSize_ && !picture_.Empty()) Widget()->resize(picture_.Width(), picture_.Height());
  Invalidate();
}

void TImage::SetCenter(bool value) {
  center_ = value;
  Invalidate();
}
void TImage::SetStretch(bool value) {
  stretch_ = value;
  Invalidate();
}
void TImage::SetProportional(bool value) {
  proportional_ = value;
  Invalidate();
}
void TImage::SetAutoSize(bool value) {
  autoSize_ = value;
  // Goes through PictureChanged so that a picture already loaded sets the size at once. Turning
  // the property off does not bring back the earlier size.
  PictureChanged();
}

// ---- TTimer ----------------------------------------------------------------------------

TTimer::TTimer(TComponent& owner, std::u16string_view name) : TComponent(&owner), timer_(new QTimer) {
  if (!name.empty()) SetName(std::u16string(name));
  // The connection ends when the destructor deletes timer_, so the captured pointer is not used
  // after that.
  QObject::connect(timer_, &QTimer::timeout, [this] { Fire(); });
  Update();
}

// The QTimer has no Qt parent, so it must be deleted here.
TTimer::~TTimer() { delete timer_; }

void TTimer::SetEnabled(bool value) {
  enabled_ = value;
  Update();
}

void TTimer::SetInterval(int value) {
  interval_ = value;
  Update();
}

void TTimer::Update() {
  timer_->stop();
  // Stopping first means that setting either property starts the waiting time again from zero. An
  // interval of 0 keeps the timer off, whereas Qt would fire such a timer as often as its event
  // loop allows.
  if (enabled_ && interval_ > 0) timer_->start(interval_);
}

void TTimer::Fire() {
  if (OnTimer) CallGuarded([this] { OnTimer(this); });
}

// ---- TScrollBox ------------------------------------------------------------------------

TScrollBox::TScrollBox(TWinControl& parent, std::u16string_view name)
    : TWinControl(&parent, name, new QScrollArea, false) {
  auto* area = static_cast<QScrollArea*>(Widget());
  area->resize(185, 41);
  // The inner widget's size is set by UpdateExtent; a resizable scroll area would manage that size
  // itself.
  area->setWidgetResizable(false);
  auto* inside = new QWidget;
  // The scroll area takes ownership of the inner widget.
  area->setWidget(inside);
  SetContainer(inside);
  // The inner widget and the viewport cover the scroll area, so mouse events reach them first and
  // both must be routed to this control.
  RouteEvents(inside);
  RouteEvents(area->viewport());
}

void TScrollBox::UpdateExtent() {
  auto* area = static_cast<QScrollArea*>(Widget());
  // Starting from the viewport keeps the content at least as large as the visible area. A child at
  // 150 with a width of 100 widens a viewport of 180 to 250, which brings up scrolling.
  int width = area->viewport()->width(), height = area->viewport()->height();
  for (int i = 0; i < ControlCount(); ++i) {
    const TControl* c = Controls(i);
    // Aligned children take their size from the container, so counting them would keep it from
    // shrinking again; hidden ones need no room.
    if (c->Align() != alNone || !c->Visible()) continue;
    width = std::max(width, c->Left() + c->Width());
    height = std::max(height, c->Top() + c->Height());
  }
  if (Container()->size() != QSize(width, height)) Container()->resize(width, height);
}

void TScrollBox::Realign() {
  // The extent comes first because the base class aligns children within the container, whose size
  // must be current.
  UpdateExtent();
  TWinControl::Realign();
}

void TScrollBox::ChildBoundsChanged(TControl* child) {
  // A moved or resized child can change the extent, so it is recomputed before the base class
  // reacts.
  UpdateExtent();
  TWinControl::ChildBoundsChanged(child);
}
