#pragma once
// The invoice finders: a grid of the stored invoices positioned by typing an invoice number
// (nearest number per keystroke), whose command or double click opens the modification
// (TForm166 -> TForm167) or the deletion window (TForm168 -> TForm169) for the current
// invoice. One piece configured per window.
#include "app/core/DataModule1.h"
#include "platform/widgets/Buttons.h"
#include "platform/widgets/DBGrids.h"
#include "platform/widgets/Forms.h"
#include "platform/widgets/StdCtrls.h"

class TInvoiceFinder : public TForm {
public:
  struct Setup {
    std::u16string_view className, caption, buttonCaption, buttonHint, target, emptyCaption, gridHint;
    bool keepsIndex;  // the index of tbl_SZLA is put back on closing
  };
  explicit TInvoiceFinder(const Setup& setup);

  TBitBtn BitBtn1{*this, u"BitBtn1", u"Befejezés"};
  TEdit Edit1{*this, u"Edit1"};
  TBitBtn BitBtn2{*this, u"BitBtn2"};
  TDBGrid DBGrid1{*this, u"DBGrid1"};

  void FormShow(TObject* sender);
  void FormClose(TObject* sender, TCloseAction& action);
  void Edit1Change(TObject* sender);
  void BitBtn2Click(TObject* sender);
  void BitBtn1Click(TObject* sender) { Close(); }

  std::u16string ClassName() const override { return std::u16string(setup_.className); }

private:
  Setup setup_;
  std::u16string savedIndex_;
};

class TForm166 : public TInvoiceFinder {
public:
  TForm166();
};
class TForm168 : public TInvoiceFinder {
public:
  TForm168();
};

extern TForm166* Form166;
extern TForm168* Form168;
