#pragma once
// The record display family: the current record of a master table shown read-only, moved by
// a navigator of four buttons, with the table's filter builder (SpeedButton1) and the record
// sheet print (SpeedButton2: the record staged, its template previewed, the staging table
// emptied however the preview ends). The e-mail field's double click opens a "mailto:" link;
// the web field's opens the address through the desktop when it can open addresses
// ("http://" before a text without "://"; only http, https and ftp; nothing for an empty
// field), always as one argument. One piece configured per table:
//
//   TForm46 authors, TForm49 publishers, TForm159 suppliers, TForm64 address book
#include <memory>
#include <string>
#include <string_view>

#include "app/masters/masterdata/MasterRecords.h"
#include "app/masters/masterdata/RecordControls.h"
#include "platform/widgets/Buttons.h"
#include "platform/widgets/DBCtrls.h"
#include "platform/widgets/Forms.h"
#include "platform/widgets/StdCtrls.h"

// The address a web field's text opens, or "" when it opens nothing.
std::u16string WebAddressOf(std::u16string_view text);

class TMasterDisplayForm : public TForm {
public:
  struct Setup {
    std::u16string_view className, caption;
    const masters::MasterRecord& record;
    TQdbTable TDataModule1::*staging;
    std::u16string_view report, filterBuilder, filterHint;
    int mailEdit = 0, webEdit = 0;  // DBEdit numbers; 0: none
    std::u16string_view mailHint = {};
  };

  explicit TMasterDisplayForm(const Setup& setup);

  TSpeedButton SpeedButton1{*this, u"SpeedButton1"};
  TSpeedButton SpeedButton2{*this, u"SpeedButton2"};
  TLabel Label1{*this, u"Label1", u"Tárolt rekordok száma"};
  TLabel Label2{*this, u"Label2", u"0"};
  TBitBtn BitBtn1{*this, u"BitBtn1", u"Befejezés"};
  TDBNavigator DBNavigator1{*this, u"DBNavigator1"};

  TDBEdit& DBEdit(int number) const { return record_->DBEdit(number); }
  TDBMemo* DBMemo1() const { return record_->DBMemo1(); }

  void FormShow(TObject* sender);
  void SpeedButton1Click(TObject* sender) { Application->ExecuteForm(setup_.filterBuilder); }
  void SpeedButton2Click(TObject* sender);
  void MailDblClick(TObject* sender);
  void WebDblClick(TObject* sender);
  void BitBtn1Click(TObject* sender) { Close(); }

  std::u16string ClassName() const override { return std::u16string(setup_.className); }

private:
  Setup setup_;
  std::unique_ptr<TRecordControls> record_;
};

class TForm46 : public TMasterDisplayForm {
public:
  TForm46();
};
class TForm49 : public TMasterDisplayForm {
public:
  TForm49();
};
class TForm159 : public TMasterDisplayForm {
public:
  TForm159();
};
class TForm64 : public TMasterDisplayForm {
public:
  TForm64();
};
