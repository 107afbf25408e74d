/*
 * Builds five small buttons that open the master-data windows. The constructor pairs them by index
 * with a table of caption, hint and window class name, and a click opens the window through
 * Application by that name. PlaceRow sets their positions separately, so each window can choose
 * its own place for the row.
 */
#include "app/core/books/MasterDataButtons.h"

#include <array>
#include <string_view>

#include "platform/widgets/Forms.h"

namespace {

struct TButtonText {
  std::u16string_view caption, hint, window;
};

// Row 0 belongs to SpeedButton1 and so on, so the order is fixed. In a hint, "|" parts the short
// text from the long one.
constexpr std::array<TButtonText, 5> kButtons{{
    {u"T", u"Típus törzs|Típus törzs karbantartása !", u"TForm4"},
    {u"K", u"Kategória törzs|Kategória törzs karbantartása !", u"TForm5"},
    {u"SZ", u"Szerző törzs (felvétel)|Szerző adatok felvétele !", u"TForm9"},
    {u"KA", u"Kiadó törzs (felvétel)|Kiadó adatok felvétele !", u"TForm7"},
    {u"SL", u"Szállító törzs (felvétel)|Szállító adatok felvétele !", u"TForm152"},
}};

}  // namespace

TMasterDataButtons::TMasterDataButtons(TWinControl& parent)
    : SpeedButton1(parent, u"SpeedButton1"),
      SpeedButton2(parent, u"SpeedButton2"),
      SpeedButton3(parent, u"SpeedButton3"),
      SpeedButton4(parent, u"SpeedButton4"),
      SpeedButton5(parent, u"SpeedButton5") {
  const std::array<TSpeedButton*, 5> buttons{&SpeedButton1, &SpeedButton2, &SpeedButton3, &SpeedButton4, &SpeedButton5};
  for (size_t i = 0; i < buttons.size(); ++i) {
    const TButtonText& text = kButtons[i];
    buttons[i]->SetCaption(text.caption);
    buttons[i]->SetHint(std::u16string(text.hint));
    // The handler keeps its own copy of the name; when CanExecuteForm says no, the click does
    // nothing.
    buttons[i]->OnClick = [window = std::u16string(text.window)](TObject*) {
      if (Application->CanExecuteForm(window)) Application->ExecuteForm(window);
    };
  }
}

void TMasterDataButtons::PlaceRow(int left, int top, std::initializer_list<TSpeedButton*> after) {
  constexpr int kWidth = 26, kHeight = 22, kStep = 28;
  for (TSpeedButton* button : {&SpeedButton1, &SpeedButton2, &SpeedButton3, &SpeedButton4, &SpeedButton5}) {
    // With left at 10 the five stand at 10, 38, 66, 94 and 122, and the first of the window's own
    // buttons at 150.
    button->SetBounds(left, top, kWidth, kHeight);
    left += kStep;
  }
  for (TSpeedButton* button : after) {
    button->SetBounds(left, top, kWidth, kHeight);
    left += kStep;
  }
}
