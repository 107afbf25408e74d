#pragma once
// The entry form family: adds records to the author, publisher, supplier and address-book
// tables. "Tárol" checks the name (mandatory, not yet stored), for suppliers also the tax
// number and the bank account, inserts the record with every input's text and empties the
// inputs; a refusal or a failure stores nothing and keeps the inputs. Leaving the postal
// code or the settlement completes the other from the postal-code table and prefills the
// phone with the area code. One piece configured per table:
//
//   TForm9 authors, TForm7 publishers, TForm152 suppliers, TForm62 address book
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "app/masters/masterdata/MasterRecords.h"
#include "platform/widgets/Buttons.h"
#include "platform/widgets/Forms.h"
#include "platform/widgets/StdCtrls.h"

class TMasterEntryForm : public TForm {
public:
  enum class Kind { Edit, Mask, Memo, Combo };
  struct Input {
    std::u16string_view control, field;
    Kind kind = Kind::Edit;
  };
  struct Setup {
    std::u16string_view className, caption;
    const masters::MasterRecord& record;
    std::vector<Input> inputs;  // in tab order
    std::u16string_view countCaption, emptyMessage, duplicateMessage, messageCaption, searchErrorCaption;
    bool supplierChecks = false;
    // Postal code, settlement and phone controls ("": no completion).
    std::u16string_view postal, settlement, phone;
    std::vector<std::u16string_view> kinds = {};  // the address book's kind list
    bool clearOnShow = false;                // the address book starts empty each time
    bool resetShowsCount = true;             // the author form's reset leaves the count
    bool transferButton = false;             // the supplier form takes over address-book records
  };

  explicit TMasterEntryForm(const Setup& setup);
  ~TMasterEntryForm() override;

  TLabel Label1{*this, u"Label1"};
  TLabel Label2{*this, u"Label2"};
  TBitBtn BitBtn2{*this, u"BitBtn2", u"Tárol"};
  TBitBtn BitBtn3{*this, u"BitBtn3", u"Alaphelyzet"};
  TBitBtn BitBtn1{*this, u"BitBtn1", u"Befejezés"};

  // The text of an input control by its name, as the store reads it; setting it runs no
  // completion (no focus leaves the control).
  std::u16string InputText(std::u16string_view control) const;
  void SetInputText(std::u16string_view control, std::u16string_view text);
  // "Címt.-ból átv." of the supplier form: the address-book transfer window.
  TBitBtn* BitBtn4() const { return transferButton_.get(); }
  void BitBtn4Click(TObject* sender) { Application->ExecuteForm(u"TForm153"); }

  void FormShow(TObject* sender);
  void BitBtn2Click(TObject* sender);
  void BitBtn3Click(TObject* sender);
  void BitBtn1Click(TObject* sender) { Close(); }
  // Completion when the focus leaves the postal code (byPostalCode) or the settlement.
  void CompleteAddress(bool byPostalCode);

  std::u16string ClassName() const override { return std::u16string(setup_.className); }

private:
  struct Control {
    Input input;
    std::unique_ptr<TWinControl> widget;
    std::function<std::u16string()> text;
    std::function<void(std::u16string_view)> setText;
  };
  const Control& ControlNamed(std::u16string_view name) const;
  bool Refused(std::u16string_view message, std::u16string_view caption);
  bool Checked();
  void ClearInputs();
  void ShowCount();
  Setup setup_;
  std::vector<std::unique_ptr<TLabel>> captions_;
  std::vector<Control> controls_;
  std::unique_ptr<TBitBtn> transferButton_;
};

class TForm9 : public TMasterEntryForm {
public:
  TForm9();
};
class TForm7 : public TMasterEntryForm {
public:
  TForm7();
};
class TForm152 : public TMasterEntryForm {
public:
  TForm152();
};
class TForm62 : public TMasterEntryForm {
public:
  TForm62();
};
