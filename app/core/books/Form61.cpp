/*
 * Lets the user pick the index of tbl_K_data with radio buttons built from one table of orders.
 * Position i in that table and in buttons_ means the same order, and showing, looking up and
 * applying all rely on this pairing. The choice is kept in the table's index name, which is read
 * back on each show.
 */
#include "app/core/books/Form61.h"

#include "app/core/data/DataModule1.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Unicode.h"

TForm61* Form61 = nullptr;

// Button numbers are not positions: 9 is left out, so the entry at position 8 has number 10.
const std::array<TBookOrder, 15>& BookOrders() {
  static const std::array<TBookOrder, 15> orders{{
      {1, u"Típus", u"TIP"},          {2, u"Kategória", u"KAT"},     {3, u"Keresőszó", u"KSZO"},
      {4, u"Cím", u"CIM"},            {5, u"Szerző", u"SZERZ"},      {6, u"Kiadás éve", u"KEV"},
      {7, u"Ár", u"AR"},              {8, u"Kiadó", u"KIADO"},       {10, u"Média", u"MEDIA"},
      {11, u"Megtalálható", u"MEGT"}, {12, u"Tárolás dátuma", u"TARDAT"}, {13, u"Felvevő", u"FELVEV"},
      {14, u"Besz.-i Ár", u"BAR"},    {15, u"Érték", u"ERT"},        {16, u"Állapot", u"ALLAPOT"},
  }};
  return orders;
}

TForm61::TForm61() {
  SetName(u"Form61");
  SetCaption(u" E-Könyv adatok rendezettsége:");
  SetBorderStyle(TFormBorderStyle::bsSingle);
  SetPosition(poScreenCenter);
  SetShowHint(true);
  SetClientWidth(420);
  SetClientHeight(330);
  GroupBox1.SetBounds(12, 12, 396, 230);
  for (size_t i = 0; i < buttons_.size(); ++i) {
    const TBookOrder& order = BookOrders()[i];
    buttons_[i] = std::make_unique<TRadioButton>(
        GroupBox1, u"RadioButton" + Utf8ToUtf16(std::to_string(order.button)), order.caption);
    // Eight buttons go in the first column and seven in the second: i = 8 gives column 1, row 0,
    // so x = 202 and y = 22.
    buttons_[i]->SetBounds(12 + static_cast<int>(i / 8) * 190, 22 + static_cast<int>(i % 8) * 25, 170, 20);
  }
  GroupBox2.SetBounds(12, 250, 240, 44);
  Label1.SetBounds(12, 20, 200, 16);
  BitBtn2.SetBounds(260, 260, 70, 28);
  BitBtn2.SetHint(u"Beállítás|Kiválasztott index beállítása !");
  BitBtn1.SetBounds(338, 260, 70, 28);
  BitBtn1.SetHint(u"Befejezés !");
  OnShow = [this](TObject* sender) { FormShow(sender); };
  BitBtn2.OnClick = [this](TObject* sender) { BitBtn2Click(sender); };
  BitBtn1.OnClick = [this](TObject*) { Close(); };
}

TForm61::~TForm61() = default;

// Searches by the number in the button's name; a number without an order, such as 9, throws.
TRadioButton& TForm61::RadioButton(int number) const {
  for (size_t i = 0; i < buttons_.size(); ++i)
    if (BookOrders()[i].button == number) return *buttons_[i];
  throw EArgumentException(u"No such radio button");
}

void TForm61::FormShow(TObject*) {
  const std::u16string current = DataModule1->tbl_K_data.IndexName();
  for (size_t i = 0; i < buttons_.size(); ++i)
    if (BookOrders()[i].index == current) {
      buttons_[i]->SetChecked(true);
      Label1.SetCaption(BookOrders()[i].caption);
      return;
    }
  // The table's index is none of the listed orders, so no button may look chosen.
  for (auto& button : buttons_) button->SetChecked(false);
}

// With no button checked, the index and the caption stay as they are.
void TForm61::BitBtn2Click(TObject*) {
  for (size_t i = 0; i < buttons_.size(); ++i)
    if (buttons_[i]->Checked()) {
      DataModule1->tbl_K_data.SetIndexName(std::u16string(BookOrders()[i].index));
      Label1.SetCaption(BookOrders()[i].caption);
      return;
    }
}
