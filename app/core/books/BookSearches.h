#pragma once
// The book searches by title (TForm33, index "CIM") and by keyword (TForm34, index "KSZO"),
// two members of the search window family over tbl_K_data.
#include "app/core/common/SearchWindow.h"

class TForm33 : public TSearchWindow {
public:
  TForm33();
};

class TForm34 : public TSearchWindow {
public:
  TForm34();
};

extern TForm33* Form33;
extern TForm34* Form34;
