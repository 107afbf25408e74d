#pragma once
// The backup log window: the whole log "M_Naplo.txt" of the catalogue's folder, read-only,
// with its number of lines (the empty lines between the blocks count).
#include "platform/widgets/Buttons.h"
#include "platform/widgets/Forms.h"
#include "platform/widgets/StdCtrls.h"

class TForm81 : public TForm {
public:
  TForm81();

  TLabel Label1{*this, u"Label1", u"Napló sorainak száma"};
  TLabel Label2{*this, u"Label2"};
  TMemo Memo1{*this, u"Memo1"};
  TBitBtn BitBtn1{*this, u"BitBtn1", u"Befejezés"};

  void FormShow(TObject* sender);
  void BitBtn1Click(TObject* sender) { Close(); }

  std::u16string ClassName() const override { return u"TForm81"; }
};

extern TForm81* Form81;
