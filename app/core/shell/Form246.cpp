/*
 * Lays out a small borderless window in its constructor and lets a timer close it. An instance is
 * ready to show once constructed; its progress bar is moved from outside, through the public
 * member.
 */
#include "app/core/shell/Form246.h"

#include "app/core/shell/Pictures.h"

TForm246::TForm246() {
  SetName(u"Form246");
  SetBorderStyle(TFormBorderStyle::bsNone);
  SetBorderIcons(0);
  SetPosition(poScreenCenter);
  SetClientWidth(346);
  SetClientHeight(129);
  SetColor(clMoneyGreen);

  // The panels leave 4 pixels at the edges and between them: 4 + 338 + 4 = 346 across, 4 + 96 + 4
  // + 21 + 4 = 129 down.
  Panel1.SetBounds(4, 4, 338, 96);
  Panel1.SetColor(clInfoBk);
  Panel1.SetBevelInner(bvLowered);
  Image1.SetBounds(8, 19, 57, 58);
  Image1.SetCenter(true);
  PaintEmblem(Image1.Picture());
  for (TLabel* label : {&Label1, &Label2, &Label3}) label->SetAlignment(TAlignment::taCenter);
  Label1.SetBounds(72, 10, 258, 24);
  Label1.Font().SetName(u"Arial");
  Label1.Font().SetHeight(19);
  Label1.Font().SetStyle(fsBold);
  Label1.Font().SetColor(clBlue);
  Label2.SetBounds(72, 42, 258, 18);
  Label2.Font().SetName(u"Arial");
  Label2.Font().SetHeight(13);
  Label2.Font().SetColor(clNavy);
  Label3.SetBounds(72, 68, 258, 16);

  Panel2.SetBounds(4, 104, 338, 21);
  Panel2.SetColor(clSkyBlue);
  ProgressBar1.SetBounds(4, 3, 330, 15);
  ProgressBar1.SetSmooth(true);
  ProgressBar1.SetMin(0);
  ProgressBar1.SetMax(142);
  ProgressBar1.SetStep(1);

  // Five seconds, in milliseconds; the Close it leads to also ends a ShowModal of this window.
  Timer1.SetInterval(5000);
  Timer1.OnTimer = [this](TObject* sender) { Timer1Timer(sender); };
}

void TForm246::Timer1Timer(TObject* sender) { Close(); }
