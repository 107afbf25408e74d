#pragma once
// TForm8, the book modification window: the book's controls bound to the current record of
// K_data, a navigator, the book's linked files (added to K_All at once) and the title change
// dialog "C". Every navigator action is preceded by the checks; a failed one sets v_hiba,
// which makes the data module cancel the post that follows; the flag does not outlive the
// action. Closing with a pending change asks whether to store it (Igen/Nem/Mégse): Yes posts
// it as the post button does (a failed check or post keeps the window open with the change),
// No drops it, Cancel keeps the window open.
#include <memory>
#include <vector>

#include "app/core/books/BookRecordControls.h"
#include "app/core/books/DiskInfo.h"
#include "app/core/books/MasterDataButtons.h"
#include "app/core/imaging/CoverPhoto.h"
#include "app/core/shell/FormSeam.h"
#include "platform/widgets/Buttons.h"
#include "platform/widgets/DBCtrls.h"
#include "platform/widgets/DBGrids.h"
#include "platform/widgets/Dialogs.h"
#include "platform/widgets/Forms.h"
#include "platform/widgets/Menus.h"
#include "platform/widgets/StdCtrls.h"

class TForm8 : public TForm, public TModificationCheckFlag {
public:
  TForm8();

  TBookRecordControls book{*this, false};
  TCoverPhotoMenu photo{book.DBImage1};
  TLabel Label2{*this, u"Label2"};
  TLabel Label26{*this, u"Label26"};
  TPopupMenu PopupMenu2{*this, u"PopupMenu2"};
  TMenuItem llomnytrlse1{PopupMenu2, u"llomnytrlse1", u"Állomány törlése"};
  TMenuItem Indt1{PopupMenu2, u"Indt1", u"Indító"};
  TMenuItem Indtvisszavons1{PopupMenu2, u"Indtvisszavons1", u"Indító visszavonás"};
  TOpenDialog OpenDialog1{*this, u"OpenDialog1"};
  TDiskInfo DiskInfo1{*this, u"DiskInfo1"};
  TBitBtn BitBtn1{*this, u"BitBtn1", u"Befejezés"};
  TBitBtn BitBtn2{*this, u"BitBtn2", u"Állományok"};
  TMasterDataButtons masters{*this};
  TSpeedButton SpeedButton6{*this, u"SpeedButton6", u"C"};

  void FormShow(TObject* sender);
  void FormCloseQuery(TObject* sender, bool& canClose);
  // The checks before every navigator action.
  void DBNavigator1BeforeAction(TObject* sender, TNavigateBtn button);
  void DBNavigator1Click(TObject* sender, TNavigateBtn button) { v_hiba = 0; }
  void SpeedButton6Click(TObject* sender);
  void BitBtn1Click(TObject* sender) { Close(); }
  // "Állományok": the chosen files linked to the book at once.
  void BitBtn2Click(TObject* sender);
  void llomnytrlse1Click(TObject* sender);
  void Indt1Click(TObject* sender) { MarkStarter(true); }
  void Indtvisszavons1Click(TObject* sender) { MarkStarter(false); }

private:
  // Runs the checks on the texts the controls show; false (message shown, v_hiba set) when one fails.
  bool CheckBook();
  void MarkStarter(bool starter);
  // The captions beside the counts.
  std::vector<std::unique_ptr<TLabel>> captions_;
};

extern TForm8* Form8;
