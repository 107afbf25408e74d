#pragma once
// The delete form family: a read-only view of the current record of a master table or the
// address book with a navigator that moves and deletes. The data module confirms every
// deletion and writes the new count into the window's Label2; the navigator asks nothing
// of its own, so one question shows. One piece configured per table:
//
//   TForm148 authors, TForm136 publishers, TForm157 suppliers, TForm131 address book
//
// The fields show in DBEdit1 ... in the table's order; the authors' biography in DBMemo1.
#include <memory>
#include <string_view>
#include <vector>

#include "app/masters/masterdata/MasterRecords.h"
#include "app/masters/masterdata/RecordControls.h"
#include "platform/widgets/Buttons.h"
#include "platform/widgets/DBCtrls.h"
#include "platform/widgets/Forms.h"
#include "platform/widgets/StdCtrls.h"

class TMasterDeleteForm : public TForm {
public:
  struct Setup {
    std::u16string_view className;
    std::u16string_view caption;
    const masters::MasterRecord& record;
    bool fieldCaptions = false;  // the suppliers' form shows none
  };

  explicit TMasterDeleteForm(const Setup& setup);

  TLabel Label1{*this, u"Label1", u"Tárolt rekordok száma"};
  TLabel Label2{*this, u"Label2"};
  TDBNavigator DBNavigator1{*this, u"DBNavigator1"};
  TBitBtn BitBtn1{*this, u"BitBtn1", u"Befejezés"};

  // DBEdit1 ... (from 1) in tab order; DBMemo1 when the table has a memo.
  TDBEdit& DBEdit(int number) const { return record_->DBEdit(number); }
  int EditCount() const { return record_->EditCount(); }
  TDBMemo* DBMemo1() const { return record_->DBMemo1(); }

  void FormShow(TObject* sender);
  void BitBtn1Click(TObject* sender) { Close(); }

  std::u16string ClassName() const override { return std::u16string(setup_.className); }

private:
  Setup setup_;
  std::unique_ptr<TRecordControls> record_;
};

class TForm148 : public TMasterDeleteForm {
public:
  TForm148();
};
class TForm136 : public TMasterDeleteForm {
public:
  TForm136();
};
class TForm157 : public TMasterDeleteForm {
public:
  TForm157();
};
class TForm131 : public TMasterDeleteForm {
public:
  TForm131();
};
