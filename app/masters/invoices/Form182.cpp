/*
 * Offers the indexes in kIndexes as radio buttons and makes the checked one the order of tbl_SZLA.
 * Showing the window looks the table's current index name up in kIndexes and marks its button; the
 * set button goes the other way, from the checked button to the index name. An index name, its
 * caption and its button share one position, so the two arrays and Buttons() must keep the same
 * order.
 */
#include "app/masters/invoices/Form182.h"

TForm182* Form182 = nullptr;

namespace {

constexpr std::array<std::u16string_view, 4> kIndexes{u"SZALL", u"SZLASZ", u"RENDSZAM", u"SZLEVSZ"};
constexpr std::array<std::u16string_view, 4> kCaptions{u"Szállító", u"Számla szám", u"Rendelés szám",
                                                       u"Szállítólevél szám"};

}  // namespace

TForm182::TForm182() {
  SetName(u"Form182");
  SetCaption(u" Számla adatok rendezettsége:");
  SetBorderStyle(TFormBorderStyle::bsSingle);
  SetBorderIcons(biSystemMenu | biMinimize);
  SetPosition(poScreenCenter);
  SetClientWidth(360);
  SetClientHeight(240);
  BitBtn1.SetHint(u"Befejezés !");
  BitBtn2.SetHint(u"Beállítás|Kiválasztott index beállítása !");
  int order = 0;
  for (TWinControl* control : std::initializer_list<TWinControl*>{&BitBtn1, &BitBtn2}) {
    control->SetShowHint(true);
    control->SetTabOrder(order++);
  }
  for (std::size_t i = 0; i < kCaptions.size(); ++i) {
    Buttons()[i]->SetCaption(kCaptions[i]);
    Buttons()[i]->SetBounds(12, 20 + 24 * static_cast<int>(i), 320, 20);
  }
  // The index in force above the choice, the buttons at the foot.
  GroupBox1.SetBounds(8, 8, 344, 46);
  Label1.SetBounds(12, 20, 320, 16);
  GroupBox2.SetBounds(8, 60, 344, 124);
  BitBtn2.SetBounds(166, 196, 90, 28);
  BitBtn1.SetBounds(262, 196, 90, 28);
  BitBtn1.OnClick = [this](TObject* sender) { BitBtn1Click(sender); };
  BitBtn2.OnClick = [this](TObject* sender) { BitBtn2Click(sender); };
  OnShow = [this](TObject* sender) { FormShow(sender); };
}

// An index name that is not in kIndexes leaves the label and the buttons as they were.
void TForm182::FormShow(TObject* sender) {
  const std::u16string& index = DataModule1->tbl_SZLA.IndexName();
  for (std::size_t i = 0; i < kIndexes.size(); ++i)
    if (index == kIndexes[i]) {
      Buttons()[i]->SetChecked(true);
      Label1.SetCaption(kCaptions[i]);
      return;
    }
}

void TForm182::BitBtn2Click(TObject* sender) {
  for (std::size_t i = 0; i < kIndexes.size(); ++i)
    if (Buttons()[i]->Checked()) {
      // The label changes only after the table has taken the index, so it names the order in
      // force.
      DataModule1->tbl_SZLA.SetIndexName(std::u16string(kIndexes[i]));
      Label1.SetCaption(kCaptions[i]);
      return;
    }
}
