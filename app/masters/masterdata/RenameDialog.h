#pragma once
// The rename dialog family: changes the key name of the current record of a master table
// or the address book after a mandatory and a uniqueness check. Only the master record
// changes: books and invoices keep the name they were stored with. One piece configured
// per table:
//
//   TForm147 authors, TForm135 publishers, TForm156 suppliers, TForm129 address book
//
// The dialog remembers the record and its name when shown: "Elvet" puts that name back
// into Edit1, and after a refused name or a failed search the table returns to that record
// by its bookmark (a search by the remembered name would find another record once the name
// has been changed).
#include <string_view>

#include "app/masters/masterdata/MasterRecords.h"
#include "platform/dataset/DataSet.h"
#include "platform/widgets/Buttons.h"
#include "platform/widgets/Forms.h"
#include "platform/widgets/StdCtrls.h"

class TRenameDialog : public TForm {
public:
  struct Setup {
    std::u16string_view className, caption;
    const masters::MasterRecord& record;
    std::u16string_view label;
    int maxLength;
    bool mandatoryColour = false;
    std::u16string_view applyHint, discardHint, emptyMessage, duplicateMessage, searchErrorCaption;
  };

  explicit TRenameDialog(const Setup& setup);

  TLabel Label1{*this, u"Label1"};
  TEdit Edit1{*this, u"Edit1"};
  TBitBtn BitBtn2{*this, u"BitBtn2", u"Beállít"};
  TBitBtn BitBtn3{*this, u"BitBtn3", u"Elvet"};
  TBitBtn BitBtn1{*this, u"BitBtn1", u"Befejezés"};

  // The name the record had when the dialog was shown.
  const std::u16string& RememberedName() const { return remembered_; }

  void FormShow(TObject* sender);
  void BitBtn2Click(TObject* sender);
  void BitBtn3Click(TObject* sender) { Edit1.SetText(remembered_); }
  void BitBtn1Click(TObject* sender) { Close(); }

  std::u16string ClassName() const override { return std::u16string(setup_.className); }

private:
  // True when another record holds the name; the search may move the table.
  bool NameTaken(const std::u16string& name);
  void ReturnToRecord();
  Setup setup_;
  std::u16string remembered_;
  TBookmark bookmark_;
};

class TForm147 : public TRenameDialog {
public:
  TForm147();
};
class TForm135 : public TRenameDialog {
public:
  TForm135();
};
class TForm156 : public TRenameDialog {
public:
  TForm156();
};
class TForm129 : public TRenameDialog {
public:
  TForm129();
};
