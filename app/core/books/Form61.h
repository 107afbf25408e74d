#pragma once
// TForm61, the order of the books: one radio button per index of K_data; "Beállít" selects
// the checked one, and every book window, list and report follows that order until another
// is chosen.
#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "platform/widgets/Buttons.h"
#include "platform/widgets/Forms.h"
#include "platform/widgets/StdCtrls.h"

// The 15 orders: radio button number, caption, index of K_data.
struct TBookOrder {
  int button;
  std::u16string_view caption;
  std::u16string_view index;
};
const std::array<TBookOrder, 15>& BookOrders();

class TForm61 : public TForm {
public:
  TForm61();
  ~TForm61() override;

  TGroupBox GroupBox1{*this, u"GroupBox1", u" Kívánt rendezettség "};
  TGroupBox GroupBox2{*this, u"GroupBox2", u" Jelenlegi index "};
  TLabel Label1{GroupBox2, u"Label1"};
  TBitBtn BitBtn2{*this, u"BitBtn2", u"Beállít"};
  TBitBtn BitBtn1{*this, u"BitBtn1", u"Befejezés"};

  TRadioButton& RadioButton(int number) const;

  void FormShow(TObject* sender);
  void BitBtn2Click(TObject* sender);

private:
  std::array<std::unique_ptr<TRadioButton>, 15> buttons_;
};

extern TForm61* Form61;
