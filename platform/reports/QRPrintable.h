#pragma once
// The items of a report band: labels, data texts, system data, pictures from blob fields and
// shapes. An item sits on a band at Left, Top (millimetres from the band's left edge, which
// is the page's left margin, and from the band's top) and has a Width and Height in
// millimetres; fonts are in points (Arial 10 unless set).
//
// Texts: a Width of 0 gives the item the width of its text; with a Width the text is placed
// by Alignment in it and, on one line, cut after the last character that fits, so a rule of
// "-" characters ends at its width. WordWrap breaks the text into lines of the Width
// (anywhere inside a word too long for it); CR LF, CR or LF always start a new line. Height 0
// is one line of the font. Without AutoStretch the item prints the whole lines that fit its
// Height (the first line always) and cuts the rest; with AutoStretch it grows downwards to
// hold all its lines, and its band grows by as much.
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/Classes.h"
#include "platform/rtl/Component.h"
#include "platform/widgets/Graphics.h"

class TDataSet;
class TField;
class TQRBand;
struct TQRCanvas;
struct TQRElement;

class TQRPrintable : public TComponent {
public:
  // The item joins the band's items and belongs to the band's report (found by its name).
  TQRPrintable(TQRBand& band, std::u16string_view name);
  ~TQRPrintable() override;

  TQRBand& Band() const { return band_; }
  double Left() const { return left_; }
  double Top() const { return top_; }
  double Width() const { return width_; }
  double Height() const { return height_; }
  void SetLeft(double mm) { left_ = mm; }
  void SetTop(double mm) { top_ = mm; }
  void SetWidth(double mm) { width_ = mm; }
  void SetHeight(double mm) { height_ = mm; }
  void SetBounds(double left, double top, double width, double height);

  // Lays the item out for the current row: appends its pieces (mm from the band's top) and
  // returns how far below its Top it reaches.
  virtual double Arrange(const TQRCanvas& canvas, std::vector<TQRElement>& out) const = 0;
  // The height the item has in the band's design (what stretching is measured against).
  virtual double DesignHeight(const TQRCanvas& canvas) const { return height_; }

private:
  TQRBand& band_;
  double left_ = 0, top_ = 0, width_ = 0, height_ = 0;
};

// What the text items share: font, alignment, wrapping and stretching (see above).
class TQRCustomLabel : public TQRPrintable {
public:
  TQRCustomLabel(TQRBand& band, std::u16string_view name);

  TFont& Font() { return font_; }
  const TFont& Font() const { return font_; }
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment value) { alignment_ = value; }
  bool WordWrap() const { return wordWrap_; }
  void SetWordWrap(bool value) { wordWrap_ = value; }
  bool AutoStretch() const { return autoStretch_; }
  void SetAutoStretch(bool value) { autoStretch_ = value; }

  double Arrange(const TQRCanvas& canvas, std::vector<TQRElement>& out) const override;
  double DesignHeight(const TQRCanvas& canvas) const override;

protected:
  // The text to print now.
  virtual std::u16string PrintText(const TQRCanvas& canvas) const = 0;

private:
  TFont font_;
  TAlignment alignment_ = TAlignment::taLeftJustify;
  bool wordWrap_ = false;
  bool autoStretch_ = false;
};

// A fixed text.
class TQRLabel : public TQRCustomLabel {
public:
  TQRLabel(TQRBand& band, std::u16string_view name, std::u16string caption = {});
  const std::u16string& Caption() const { return caption_; }
  void SetCaption(std::u16string value) { caption_ = std::move(value); }
  std::u16string ClassName() const override { return u"TQRLabel"; }

protected:
  std::u16string PrintText(const TQRCanvas& canvas) const override { return caption_; }

private:
  std::u16string caption_;
};

// Which field of which data set a data-bound item prints; the reference is dropped when the
// data set goes.
class TQRFieldBinding {
public:
  TDataSet* DataSet() const { return dataSet_; }
  const std::u16string& DataField() const { return dataField_; }
  void SetDataSet(TComponent& item, TDataSet* value);
  void SetDataField(std::u16string value) { dataField_ = std::move(value); }
  // The field on the data set's current row; nullptr without a data set or field name. An
  // unknown field name raises the data set's error.
  TField* Field() const;
  void Forget(TComponent* component);

private:
  TDataSet* dataSet_ = nullptr;
  std::u16string dataField_;
};

// A field's display text on the current row of its data set, a memo's whole text (empty for
// null and for an empty data set). Growing descriptions and postal codes set WordWrap and AutoStretch.
class TQRDBText : public TQRCustomLabel {
public:
  TQRDBText(TQRBand& band, std::u16string_view name);
  TDataSet* DataSet() const { return binding_.DataSet(); }
  void SetDataSet(TDataSet* value) { binding_.SetDataSet(*this, value); }
  const std::u16string& DataField() const { return binding_.DataField(); }
  void SetDataField(std::u16string value) { binding_.SetDataField(std::move(value)); }
  std::u16string ClassName() const override { return u"TQRDBText"; }

protected:
  std::u16string PrintText(const TQRCanvas& canvas) const override;
  void Notification(TComponent* component, TOperation operation) override;

private:
  TQRFieldBinding binding_;
};

// A memo field in a box: its paragraphs wrapped to the Width, cut at the box's lower edge
// unless AutoStretch.
class TQRDBRichText : public TQRDBText {
public:
  TQRDBRichText(TQRBand& band, std::u16string_view name);
  std::u16string ClassName() const override { return u"TQRDBRichText"; }
};

enum TQRSysDataType { qrsDateTime, qrsPageNumber };

// Data of the printing: the date and time (short date and long time of the format settings,
// from the report clock) or the number of the page, with a text printed before and after it
// ("1. oldal": suffix ". oldal").
class TQRSysData : public TQRCustomLabel {
public:
  TQRSysData(TQRBand& band, std::u16string_view name, TQRSysDataType data);
  TQRSysDataType Data() const { return data_; }
  void SetPrefix(std::u16string value) { prefix_ = std::move(value); }
  void SetSuffix(std::u16string value) { suffix_ = std::move(value); }
  std::u16string ClassName() const override { return u"TQRSysData"; }

protected:
  std::u16string PrintText(const TQRCanvas& canvas) const override;

private:
  TQRSysDataType data_;
  std::u16string prefix_, suffix_;
};

// A picture kept as BMP bytes in a blob field. It keeps its proportions and its size at 96
// pixels per inch, shrunk to fit the box when larger (Stretch fills the box instead); it sits
// at the box's top left, or in its middle with Center. An empty field prints nothing; bytes
// that are no bitmap raise the picture's error.
class TQRDBImage : public TQRPrintable {
public:
  TQRDBImage(TQRBand& band, std::u16string_view name);
  TDataSet* DataSet() const { return binding_.DataSet(); }
  void SetDataSet(TDataSet* value) { binding_.SetDataSet(*this, value); }
  const std::u16string& DataField() const { return binding_.DataField(); }
  void SetDataField(std::u16string value) { binding_.SetDataField(std::move(value)); }
  bool Stretch() const { return stretch_; }
  void SetStretch(bool value) { stretch_ = value; }
  bool Center() const { return center_; }
  void SetCenter(bool value) { center_ = value; }

  double Arrange(const TQRCanvas& canvas, std::vector<TQRElement>& out) const override;
  std::u16string ClassName() const override { return u"TQRDBImage"; }

protected:
  void Notification(TComponent* component, TOperation operation) override;

private:
  TQRFieldBinding binding_;
  bool stretch_ = false;
  bool center_ = false;
};

enum TQRShapeType { qrsRectangle, qrsHorLine, qrsVertLine };

// A rectangle outline, or a horizontal or vertical line through the middle of the box, drawn
// 0.2 mm wide in black.
class TQRShape : public TQRPrintable {
public:
  TQRShape(TQRBand& band, std::u16string_view name, TQRShapeType shape);
  TQRShapeType Shape() const { return shape_; }
  double Arrange(const TQRCanvas& canvas, std::vector<TQRElement>& out) const override;
  std::u16string ClassName() const override { return u"TQRShape"; }

private:
  TQRShapeType shape_;
};
