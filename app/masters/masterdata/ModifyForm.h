#pragma once
// The modify form family: edits the current record of a master table in place through
// data-aware edits and a navigator (first, prior, next, last, post, cancel). The name is
// read-only here and changed through the rename dialog of SpeedButton1. Leaving the postal
// code or the settlement completes both from the postal-code table and posts at once.
// Closing stores a pending change as the post button does (see PendingRecord.h). One piece
// configured per table:
//
//   TForm146 authors, TForm134 publishers, TForm155 suppliers (tax number and bank account
//   warnings), TForm128 address book (read-only kind, SpeedButton2 opens TForm130)
#include <memory>
#include <string_view>

#include "app/masters/masterdata/MasterRecords.h"
#include "app/masters/masterdata/RecordControls.h"
#include "platform/widgets/Buttons.h"
#include "platform/widgets/DBCtrls.h"
#include "platform/widgets/Forms.h"
#include "platform/widgets/StdCtrls.h"

class TMasterModifyForm : public TForm {
public:
  struct Setup {
    std::u16string_view className, caption;
    const masters::MasterRecord& record;
    int readOnlyEdits;  // the name (and the address book's kind)
    std::u16string_view renameCaption, renameHint, renameDialog;
    int postalEdit = 0, settlementEdit = 0;  // DBEdit numbers; 0: no completion
    bool supplierChecks = false;
    bool typeButton = false;
  };

  explicit TMasterModifyForm(const Setup& setup);

  TDBNavigator DBNavigator1{*this, u"DBNavigator1"};
  TLabel Label1{*this, u"Label1", u"Tárolt rekordok száma"};
  TLabel Label2{*this, u"Label2"};
  TSpeedButton SpeedButton1{*this, u"SpeedButton1"};
  TBitBtn BitBtn1{*this, u"BitBtn1", u"Befejezés"};

  TDBEdit& DBEdit(int number) const { return record_->DBEdit(number); }
  int EditCount() const { return record_->EditCount(); }
  TDBMemo* DBMemo1() const { return record_->DBMemo1(); }
  TSpeedButton* SpeedButton2() const { return typeButton_.get(); }

  void FormShow(TObject* sender);
  void FormCloseQuery(TObject* sender, bool& canClose);
  void SpeedButton1Click(TObject* sender) { Application->ExecuteForm(setup_.renameDialog); }
  void SpeedButton2Click(TObject* sender) { Application->ExecuteForm(u"TForm130"); }
  void BitBtn1Click(TObject* sender) { Close(); }
  // The supplier form's warnings, armed by a mouse click into the tax number (DBEdit2) or
  // the bank account (DBEdit3), run before any navigator action, which then runs anyway.
  void DBNavigator1BeforeAction(TObject* sender, TNavigateBtn button);
  void CompleteAddress(bool byPostalCode);

  std::u16string ClassName() const override { return std::u16string(setup_.className); }

private:
  Setup setup_;
  std::unique_ptr<TRecordControls> record_;
  std::unique_ptr<TSpeedButton> typeButton_;
  bool taxArmed_ = false, accountArmed_ = false;
};

class TForm146 : public TMasterModifyForm {
public:
  TForm146();
};
class TForm134 : public TMasterModifyForm {
public:
  TForm134();
};
class TForm155 : public TMasterModifyForm {
public:
  TForm155();
};
class TForm128 : public TMasterModifyForm {
public:
  TForm128();
};
