#pragma once
// The five speed buttons of the book entry and modification windows that open the
// master-data windows, so a missing type, category, author, publisher or supplier can be
// added without leaving the book: "T" TForm4, "K" TForm5, "SZ" TForm9, "KA" TForm7,
// "SL" TForm152 (each shown through the class-name seam where the program has it).
#include <initializer_list>

#include "platform/widgets/Buttons.h"

class TMasterDataButtons {
public:
  explicit TMasterDataButtons(TWinControl& parent);

  // Lays the five buttons out in a row from (left, top), then the window's own buttons after them.
  void PlaceRow(int left, int top, std::initializer_list<TSpeedButton*> after = {});

  TSpeedButton SpeedButton1, SpeedButton2, SpeedButton3, SpeedButton4, SpeedButton5;
};
