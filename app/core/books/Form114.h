#pragma once
// TForm114, the books as a table: 21 columns the user hides and shows through the grid's
// pop-up menu (each column keeps its place), the count of books in view and the name of
// the current order.
#include <array>
#include <memory>

#include "platform/widgets/Buttons.h"
#include "platform/widgets/DBGrids.h"
#include "platform/widgets/Forms.h"
#include "platform/widgets/Menus.h"
#include "platform/widgets/StdCtrls.h"

// The caption of an index of K_data as the table view names the order ("" for an index it
// does not name).
std::u16string BookOrderName(std::u16string_view indexName);

class TForm114 : public TForm {
public:
  static constexpr int kColumns = 21;

  TForm114();
  ~TForm114() override;

  TDBGrid DBGrid1{*this, u"DBGrid1"};
  TPopupMenu PopupMenu1{*this, u"PopupMenu1"};
  TLabel Label1{*this, u"Label1", u"Tárolt rekordok száma"};
  TLabel Label2{*this, u"Label2"};
  TLabel Label3{*this, u"Label3", u"Rendezettség"};
  TLabel Label4{*this, u"Label4"};
  TSpeedButton SpeedButton1{*this, u"SpeedButton1"};
  TButton Button1{*this, u"Button1", u"Normál"};
  TBitBtn BitBtn1{*this, u"BitBtn1", u"Befejezés"};

  // The menu item of a column (0 to 20).
  TMenuItem& ColumnItem(int column) const { return *items_[static_cast<size_t>(column)]; }

  void FormShow(TObject* sender);

private:
  std::array<std::unique_ptr<TMenuItem>, kColumns> items_;
  std::vector<std::unique_ptr<TMenuItem>> separators_;
};

extern TForm114* Form114;
