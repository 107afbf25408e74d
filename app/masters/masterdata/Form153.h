#pragma once
// TForm153, the address book's transfer to the supplier entry form: finds an address-book
// record by the nearest name per keystroke and copies nine of its fields into the supplier
// form's inputs ("Átadás"); nothing is stored here. The grid's pop-up menu hides and shows
// its columns (width 0 and back). No show handler: the text and the widths stay.
#include <memory>
#include <vector>

#include "platform/widgets/Buttons.h"
#include "platform/widgets/DBGrids.h"
#include "platform/widgets/Forms.h"
#include "platform/widgets/Menus.h"
#include "platform/widgets/StdCtrls.h"

class TForm153 : public TForm {
public:
  TForm153();

  TEdit Edit1{*this, u"Edit1"};
  TDBGrid DBGrid1{*this, u"DBGrid1"};
  TPopupMenu PopupMenu1{*this, u"PopupMenu1"};
  TButton Button1{*this, u"Button1", u"Normál"};
  TBitBtn BitBtn2{*this, u"BitBtn2", u"Átadás"};
  TBitBtn BitBtn1{*this, u"BitBtn1", u"Befejezés"};

  void Edit1Change(TObject* sender);
  void Button1Click(TObject* sender);
  void BitBtn2Click(TObject* sender);
  void BitBtn1Click(TObject* sender) { Close(); }

  std::u16string ClassName() const override { return u"TForm153"; }

private:
  // The pop-up menu's items: one per column, separators between the groups.
  std::vector<std::unique_ptr<TMenuItem>> menuItems_;
};
