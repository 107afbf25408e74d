/*
 * Builds an edit or memo for each field of a record, and a label when captions are wanted, then
 * binds them to the table in a second walk over the same field list. Both walks must take the
 * fields in the same order, because edits are matched to fields by position alone. The record is
 * kept by reference and has to outlive the controls.
 */
#include "app/masters/masterdata/RecordControls.h"

#include "platform/rtl/Unicode.h"

namespace {

constexpr int kRowHeight = 26, kLabelLeft = 8;

std::u16string Numbered(std::u16string_view prefix, std::size_t number) {
  return std::u16string(prefix) + Utf8ToUtf16(std::to_string(number));
}

}  // namespace

TRecordControls::TRecordControls(TForm& form, const masters::MasterRecord& record, bool captions, int& top)
    : record_(record) {
  int row = 0;
  for (const masters::MasterField& field : record.fields) {
    if (captions) {
      // The size is read before the new label is added, so the first caption is Label3.
      captions_.push_back(std::make_unique<TLabel>(form, Numbered(u"Label", captions_.size() + 3), field.caption));
      captions_.back()->SetBounds(kLabelLeft, top + 3, kEditLeft - kLabelLeft - 4, 16);
    }
    TWinControl* control = nullptr;
    // A maxLength of 0 selects the memo; memo_ holds one, so a record can have at most one such
    // field.
    if (field.maxLength == 0) {
      memo_ = std::make_unique<TDBMemo>(form, u"DBMemo1");
      memo_->SetScrollBars(ssVertical);
      memo_->SetBounds(kEditLeft, top, kEditWidth, 120);
      top += 120 + 6;
      control = memo_.get();
    } else {
      edits_.push_back(std::make_unique<TDBEdit>(form, Numbered(u"DBEdit", edits_.size() + 1)));
      // The edit sits behind a unique_ptr, so the reference captured below stays good when the
      // vector grows.
      TDBEdit& edit = *edits_.back();
      edit.SetBounds(kEditLeft, top, kEditWidth, 21);
      top += kRowHeight;
      // Enter moves on; the key itself is passed on.
      edit.OnKeyPress = [&form, &edit](TObject*, char16_t& key) {
        if (key == u'\r') form.SelectNext(&edit);
      };
      control = &edit;
    }
    control->SetTabOrder(row++);
  }
}

void TRecordControls::BindWhenReady(TDBNavigator* navigator) {
  // The callback may run later, so this object and the navigator must still exist then.
  WhenDataModuleReady([this, navigator](TDataModule1&) {
    TDataSource& source = record_.Source();
    navigator->SetDataSource(&source);
    Bind(source);
  });
}

void TRecordControls::Bind(TDataSource& source) {
  // Counts edits only: a memo field takes no place in edits_, so the field index would be off
  // after it.
  std::size_t edit = 0;
  for (const masters::MasterField& field : record_.fields) {
    if (field.maxLength == 0) {
      memo_->SetDataSource(&source);
      memo_->SetDataField(std::u16string(field.name));
    } else {
      edits_[edit]->SetDataSource(&source);
      edits_[edit++]->SetDataField(std::u16string(field.name));
    }
  }
}

void TRecordControls::SetReadOnly(bool value) {
  for (auto& edit : edits_) edit->SetReadOnly(value);
  if (memo_) memo_->SetReadOnly(value);
}
