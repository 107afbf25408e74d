/*
 * Lays out a window of read-only fields from a record description and lets the navigator delete
 * the current record. The forms at the end differ only in the Setup they pass. The constructor
 * places the controls from top to bottom, a fixup binds them to the data source once the data
 * module exists, and each showing refreshes the record count.
 */
#include "app/masters/DeleteForm.h"

#include "platform/rtl/Unicode.h"

namespace {

constexpr int kRowHeight = 26, kLabelLeft = 8, kEditLeft = 112, kEditWidth = 320, kTop = 8;

std::u16string Numbered(std::u16string_view prefix, int number) {
  return std::u16string(prefix) + Utf8ToUtf16(std::to_string(number));
}

}  // namespace

TMasterDeleteForm::TMasterDeleteForm(const Setup& setup) : setup_(setup) {
  // The component name is the class name without its first letter: "TForm148" gives "Form148".
  SetName(std::u16string(setup.className.substr(1)));
  SetCaption(setup.caption);
  SetBorderStyle(TFormBorderStyle::bsSingle);
  SetBorderIcons(biSystemMenu | biMinimize);
  SetPosition(poScreenCenter);

  // `top` moves down 26 for an edit and 126 for a memo: three edits and a memo take it from 8 to 8
  // + 78 + 126 = 212.
  int top = kTop;
  for (const masters::MasterField& field : setup.record.fields) {
    const int row = static_cast<int>(captions_.size());
    if (setup.fieldCaptions) {
      // Label1 and Label2 belong to the navigator's row, so the first field, at row 0, gets
      // Label3.
      captions_.push_back(std::make_unique<TLabel>(*this, Numbered(u"Label", row + 3), field.caption));
      captions_.back()->SetBounds(kLabelLeft, top + 3, kEditLeft - kLabelLeft - 4, 16);
    }
    TWinControl* control = nullptr;
    // A maximum length of 0 marks a memo field. memo_ holds a single control, so a record may have
    // at most one such field.
    if (field.maxLength == 0) {
      memo_ = std::make_unique<TDBMemo>(*this, u"DBMemo1");
      memo_->SetReadOnly(true);
      memo_->SetScrollBars(ssVertical);
      memo_->SetBounds(kEditLeft, top, kEditWidth, 120);
      top += 120 + 6;
      control = memo_.get();
    } else {
      edits_.push_back(std::make_unique<TDBEdit>(*this, Numbered(u"DBEdit", static_cast<int>(edits_.size()) + 1)));
      // The edit lives on the heap, so the reference captured by its key handler stays valid when
      // the vector grows.
      TDBEdit& edit = *edits_.back();
      edit.SetReadOnly(true);
      edit.SetBounds(kEditLeft, top, kEditWidth, 21);
      top += kRowHeight;
      // Enter moves on; the key itself is passed on.
      edit.OnKeyPress = [this, &edit](TObject*, char16_t& key) {
        if (key == u'\r') SelectNext(&edit);
      };
      control = &edit;
    }
    control->SetTabOrder(row);
  }

  DBNavigator1.SetBounds(kEditLeft, top + 4, 150, 25);
  DBNavigator1.SetVisibleButtons(NavButtons({nbFirst, nbPrior, nbNext, nbLast, nbDelete}));
  DBNavigator1.SetHints({u"Első rekord|Első rekord !", u"Előző rekord|Előző rekord !",
                         u"Következő rekord|Következő rekord !", u"Utolsó rekord|Utolsó rekord !",
                         u"Rekord törlése|Rekord törlése !"});
  DBNavigator1.SetConfirmDelete(false);
  DBNavigator1.SetShowHint(true);
  Label1.SetBounds(kEditLeft + kEditWidth - 150, top + 4, 150, 16);
  Label2.SetBounds(kEditLeft + kEditWidth - 150, top + 22, 150, 16);
  top += 44;
  BitBtn1.SetBounds(kEditLeft + kEditWidth - 100, top, 100, 28);
  BitBtn1.SetHint(u"Befejezés !");
  BitBtn1.SetShowHint(true);
  BitBtn1.OnClick = [this](TObject* sender) { BitBtn1Click(sender); };
  SetClientWidth(kEditLeft + kEditWidth + 8);
  SetClientHeight(top + 36);
  OnShow = [this](TObject* sender) { FormShow(sender); };

  // The data module may be created after the window.
  Application->AddFixup([this] {
    // False leaves the fixup pending for another try; true completes it.
    if (DataModule1 == nullptr) return false;
    Bind();
    return true;
  });
}

// Walks the fields in the same order and with the same length test as the constructor, which is
// what pairs edits_[edit] with its field. Change both loops together.
void TMasterDeleteForm::Bind() {
  TDataSource& source = setup_.record.Source();
  DBNavigator1.SetDataSource(&source);
  std::size_t edit = 0;
  for (const masters::MasterField& field : setup_.record.fields) {
    if (field.maxLength == 0) {
      memo_->SetDataSource(&source);
      memo_->SetDataField(std::u16string(field.name));
    } else {
      edits_[edit]->SetDataSource(&source);
      edits_[edit++]->SetDataField(std::u16string(field.name));
    }
  }
}

void TMasterDeleteForm::FormShow(TObject* sender) { Label2.SetCaption(masters::CountText(setup_.record.Table())); }

TForm148::TForm148() : TMasterDeleteForm({u"TForm148", u" Szerző adatok törlése:", masters::Authors(), true}) {}
TForm136::TForm136() : TMasterDeleteForm({u"TForm136", u" Kiadó adatok törlése:", masters::Publishers(), true}) {}
TForm157::TForm157() : TMasterDeleteForm({u"TForm157", u" Szállító adatok törlése:", masters::Suppliers(), false}) {}
TForm131::TForm131() : TMasterDeleteForm({u"TForm131", u" Címtár adatok törlése:", masters::AddressBook(), true}) {}
