/*
 * Lays out the bar chart window and turns a button press into a redraw. ShowMeasure looks up the
 * window's caption, draws from the linked work table if the caption is known, and then updates the
 * buttons.
 */
#include "app/statistics/Form93.h"

#include "app/statistics/RangeChart.h"
#include "platform/rtl/Exceptions.h"

TForm93::TForm93() {
  SetCaption(u" Megoszlás:");
  SetBorderStyle(TFormBorderStyle::bsSingle);
  SetBorderIcons(biSystemMenu | biMinimize);
  SetPosition(poScreenCenter);
  SetShowHint(true);
  SetClientWidth(554);
  SetClientHeight(456);

  Panel1.SetAlign(alTop);
  Panel1.SetHeight(41);
  int left = 8;
  // Listed in screen order, not by number: Button1, 3, 2, 4 at 8, 114, 220 and 326.
  for (auto [button, hint] : {std::pair{&Button1, u"Tárolt mennyiség szerint !"}, {&Button3, u"Besz.-i ár szerint !"},
                              {&Button2, u"Ár szerint !"}, {&Button4, u"Érték szerint !"}}) {
    button->SetBounds(left, 8, 100, 25);
    button->SetHint(hint);
    left += 106;
  }
  BitBtn1.SetBounds(446, 8, 100, 25);
  BitBtn1.SetHint(u"Befejezés !");
  Chart1.SetAlign(alClient);

  Button1.OnClick = [this](TObject* sender) { Button1Click(sender); };
  Button2.OnClick = [this](TObject* sender) { Button2Click(sender); };
  Button3.OnClick = [this](TObject* sender) { Button3Click(sender); };
  Button4.OnClick = [this](TObject* sender) { Button4Click(sender); };
  BitBtn1.OnClick = [this](TObject* sender) { BitBtn1Click(sender); };
}

void TForm93::ShowMeasure(int measure) {
  if (const TRangeChartCaption* caption = FindRangeChartCaption(Caption())) {
    // Checked only for a known caption, since no other one needs the table. Throwing here leaves
    // chart and buttons untouched.
    if (workTable_ == nullptr || workTable_->DataSet() == nullptr)
      throw EInvalidOperation(u"The bar chart has no work table");
    DrawRangeChart(Chart1, Series1, *caption, measure, *workTable_->DataSet());
  }
  // Ordered by measure, unlike the screen order, so that index i stands for measure i + 1.
  TButton* const buttons[] = {&Button1, &Button2, &Button3, &Button4};
  for (int i = 0; i < 4; ++i) buttons[i]->SetEnabled(i + 1 != measure);
}
