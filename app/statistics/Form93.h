#pragma once
// TForm93, the bar chart of a range run: one bar per row of the statistics work table for
// the measure of the button pressed (see RangeChart.h). The window knows its caller only by
// its caption, which the caller sets to one of the range chart captions before showing it;
// the caller also draws the first view and sets the buttons (and, for invoice ranges, the
// captions and hints of Button2 to Button4, which it gives back afterwards).
#include "platform/charts/Chart.h"
#include "platform/dataset/DataSource.h"
#include "platform/widgets/Buttons.h"
#include "platform/widgets/ExtCtrls.h"
#include "platform/widgets/Forms.h"
#include "platform/widgets/StdCtrls.h"

class TForm93 : public TForm {
public:
  TPanel Panel1{*this, u"Panel1"};
  TButton Button1{Panel1, u"Button1", u"Előfordulás"};
  TButton Button3{Panel1, u"Button3", u"Besz.-i Ár"};
  TButton Button2{Panel1, u"Button2", u"Ár"};
  TButton Button4{Panel1, u"Button4", u"Érték"};
  TBitBtn BitBtn1{Panel1, u"BitBtn1", u"Befejezés"};
  TChart Chart1{*this, u"Chart1"};
  TBarSeries Series1{Chart1, u"Series1"};

  TForm93();

  void Button1Click(TObject* sender) { ShowMeasure(1); }
  void Button2Click(TObject* sender) { ShowMeasure(2); }
  void Button3Click(TObject* sender) { ShowMeasure(3); }
  void Button4Click(TObject* sender) { ShowMeasure(4); }
  void BitBtn1Click(TObject* sender) { Close(); }

  // The data source of the statistics work table whose rows the bars show (the program
  // links the data module's).
  void SetWorkTable(TDataSource* source) { workTable_ = source; }

private:
  // Redraws the chart for the measure when the caption is one of the range chart captions
  // (another caption leaves the chart as it is), then disables the measure's button and
  // enables the other three.
  void ShowMeasure(int measure);
  TDataSource* workTable_ = nullptr;
};
