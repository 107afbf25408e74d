#pragma once
// Data-aware controls: edits, memo, image, navigator and lookup combo box bound to a
// field of a data source's data set. Typing into a bound control puts the data set into
// edit state (when its data source allows it); the control writes its value into the
// field when the data set posts, or when the focus leaves it.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dataset/DataSource.h"
#include "platform/dataset/Variant.h"
#include "platform/widgets/ExtCtrls.h"
#include "platform/widgets/Mask.h"
#include "platform/widgets/StdCtrls.h"

class TField;

// The link of a control to one field of a data source.
class TFieldDataLink : public TDataLink {
public:
  const std::u16string& FieldName() const { return fieldName_; }
  void SetFieldName(const std::u16string& value);
  // The field, while the data set is open and has it.
  TField* Field() const { return field_; }
  // Whether the field may be changed through this link now or after Edit.
  bool CanModify() const;
  // Asks for edit state; answers whether the control may change the field.
  bool EditField();
  // The control's value differs from the field's: it is written at the next UpdateRecord.
  void Modified() { modified_ = true; }
  // Shows the field's value again, dropping the control's change.
  void Reset();
  bool IsModified() const { return modified_; }
  // The user changed the control: edit state first (refused, the field shows again).
  // Answers whether the change stands.
  bool ControlChanged();
  // The focus leaves the control: a pending change is written; a value the field refuses
  // takes the focus back to the control and raises.
  void UpdateOnExit();

  std::function<void()> OnDataChange;     // show the field's value
  std::function<void()> OnEditingChange;  // edit state began or ended
  std::function<void()> OnUpdateData;     // write the control's value into the field
  std::function<void()> OnActiveChange;
  TWinControl* Control = nullptr;         // focused when the field asks for its control

protected:
  void ActiveChanged() override;
  void EditingChanged() override;
  void LayoutChanged() override;
  void RecordChanged(TField* field) override;
  void UpdateData() override;
  void FocusControl(TField* field) override;

private:
  void UpdateField();
  std::u16string fieldName_;
  TField* field_ = nullptr;
  bool modified_ = false;
};

class TDBEdit : public TMaskEdit {
public:
  TDBEdit(TWinControl& parent, std::u16string_view name);
  ~TDBEdit() override;
  TDataSource* DataSource() const { return link_->DataSource(); }
  void SetDataSource(TDataSource* value) { link_->SetDataSource(value); }
  const std::u16string& DataField() const { return link_->FieldName(); }
  void SetDataField(const std::u16string& value) { link_->SetFieldName(value); }
  TField* Field() const { return link_->Field(); }
  // Read-only: shows the field, never changes it.
  bool ReadOnly() const { return link_->ReadOnly(); }
  void SetReadOnly(bool value);

protected:
  // The edit's DisplayLabel, else the field's display name.
  std::u16string MessageLabel() const override;
  void Change() override;
  // A character the field cannot hold (a letter in a number) is refused and announced.
  void KeyPress(char16_t& key) override;
  void DoExit() override;

private:
  void DataChange();
  // Writes the text into the field; a text the field refuses raises EDBEditError, its
  // first line a Hungarian sentence naming the field, the field's own reason after it.
  void UpdateData();
  std::unique_ptr<TFieldDataLink> link_;
  bool showing_ = false;
};

class TDBMemo : public TCustomMemo {
public:
  TDBMemo(TWinControl& parent, std::u16string_view name);
  ~TDBMemo() override;
  TDataSource* DataSource() const { return link_->DataSource(); }
  void SetDataSource(TDataSource* value) { link_->SetDataSource(value); }
  const std::u16string& DataField() const { return link_->FieldName(); }
  void SetDataField(const std::u16string& value) { link_->SetFieldName(value); }
  TField* Field() const { return link_->Field(); }
  bool ReadOnly() const { return link_->ReadOnly(); }
  void SetReadOnly(bool value);

protected:
  void Change() override;
  void KeyPress(char16_t& key) override;
  void DoExit() override;

private:
  void DataChange();
  std::unique_ptr<TFieldDataLink> link_;
  bool showing_ = false;
};

// The picture bytes (a BMP file image) of a picture field, read and written as the
// field's byte-array value.
std::string ReadPictureBytes(const TField& field);
void WritePictureBytes(TField& field, std::string_view bytes);

// A picture bound to a field: it shows the field's bitmap and, when the record is posted,
// stores its picture into the field if it is a bitmap and clears the field otherwise.
// It also works unbound (a plain picture holder). It takes no focus.
class TDBImage : public TWinControl {
public:
  TDBImage(TWinControl& parent, std::u16string_view name);
  ~TDBImage() override;
  TDataSource* DataSource() const { return link_->DataSource(); }
  void SetDataSource(TDataSource* value) { link_->SetDataSource(value); }
  const std::u16string& DataField() const { return link_->FieldName(); }
  void SetDataField(const std::u16string& value) { link_->SetFieldName(value); }
  TField* Field() const { return link_->Field(); }
  bool ReadOnly() const { return link_->ReadOnly(); }
  void SetReadOnly(bool value) { link_->SetReadOnly(value); }

  // Changing the picture of a bound image puts the data set into edit state.
  TPicture& Picture() { return picture_; }
  bool Center() const { return center_; }
  void SetCenter(bool value);
  bool Stretch() const { return stretch_; }
  void SetStretch(bool value);

protected:
  TColorTarget ColorTarget() const override { return TColorTarget::Background; }

private:
  void PictureChanged();
  void DataChange();
  void UpdateData();
  std::unique_ptr<TFieldDataLink> link_;
  TPicture picture_;
  bool center_ = true;
  bool stretch_ = false;
  bool loading_ = false;
};

enum TNavigateBtn { nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbDelete, nbEdit, nbPost, nbCancel, nbRefresh };
using TNavButtonSet = unsigned;  // bit (1 << TNavigateBtn)
constexpr TNavButtonSet NavButtons(std::initializer_list<TNavigateBtn> buttons) {
  TNavButtonSet set = 0;
  for (TNavigateBtn b : buttons) set |= 1u << b;
  return set;
}
using TNavClickEvent = std::function<void(TObject* sender, TNavigateBtn button)>;

class TDBNavigator : public TWinControl {
public:
  TDBNavigator(TWinControl& parent, std::u16string_view name);
  ~TDBNavigator() override;
  TDataSource* DataSource() const;
  void SetDataSource(TDataSource* value);
  TNavButtonSet VisibleButtons() const { return visible_; }
  void SetVisibleButtons(TNavButtonSet value);
  // The hints of the visible buttons, in button order ("short|long" each).
  void SetHints(const std::vector<std::u16string>& hints);
  const std::u16string& ButtonHint(TNavigateBtn button) const;
  // Whether Delete asks "Delete record?" first (on by default): a confirmation box with
  // the caption "Confirm" and OK/Cancel; only OK deletes.
  bool ConfirmDelete() const { return confirmDelete_; }
  void SetConfirmDelete(bool value) { confirmDelete_ = value; }
  bool ButtonEnabled(TNavigateBtn button) const;
  // Clicks a button as the user would: BeforeAction, the data set's action, OnClick.
  // A hidden or disabled button does nothing.
  void BtnClick(TNavigateBtn button);

  TNavClickEvent BeforeAction;
  TNavClickEvent OnNavClick;

private:
  void Arrange();
  void EnableButtons();
  class TNavDataLink;
  std::unique_ptr<TNavDataLink> link_;
  std::vector<class QToolButton*> buttons_;
  std::vector<std::u16string> hints_;
  TNavButtonSet visible_ = NavButtons({nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbDelete, nbEdit, nbPost,
                                       nbCancel, nbRefresh});
  bool confirmDelete_ = true;
};

// A list of one column of another data set (ListSource, ListField; KeyField names the
// value chosen). Bound to a field (DataSource, DataField) it shows and sets that field;
// unbound it just offers the choice. The list reads the data set each time it opens, so
// it shows rows added meanwhile.
class TDBLookupComboBox : public TWinControl {
public:
  TDBLookupComboBox(TWinControl& parent, std::u16string_view name);
  ~TDBLookupComboBox() override;
  TDataSource* ListSource() const;
  void SetListSource(TDataSource* value);
  const std::u16string& ListField() const { return listField_; }
  void SetListField(const std::u16string& value);
  const std::u16string& KeyField() const { return keyField_; }
  void SetKeyField(const std::u16string& value);
  TDataSource* DataSource() const { return link_->DataSource(); }
  void SetDataSource(TDataSource* value) { link_->SetDataSource(value); }
  const std::u16string& DataField() const { return link_->FieldName(); }
  void SetDataField(const std::u16string& value) { link_->SetFieldName(value); }
  bool ReadOnly() const { return link_->ReadOnly(); }
  void SetReadOnly(bool value) { link_->SetReadOnly(value); }

  // The list text shown for the chosen value ("" when nothing is chosen).
  std::u16string Text() const { return text_; }
  const Variant& KeyValue() const { return keyValue_; }
  void SetKeyValue(const Variant& value);
  // Nothing chosen.
  void ClearValue() { SetKeyValue(Variant()); }
  // The list as it stands in the data set now.
  std::vector<std::u16string> ListItems();
  // Chooses the list row with that index as the user would.
  void Choose(int index);

  TNotifyEvent OnChange;

protected:
  TColorTarget ColorTarget() const override { return TColorTarget::Base; }
  bool EnterMovesFocus() const override { return true; }
  bool ClickOnMouseUp() const override { return false; }

private:
  friend class LookupCombo;
  struct Row {
    std::u16string text;
    Variant key;
  };
  std::vector<Row> ReadList();
  void FillList();
  void ShowValue();
  void DataChange();
  std::unique_ptr<TFieldDataLink> link_;
  std::unique_ptr<TDataLink> listLink_;
  std::u16string listField_, keyField_;
  std::u16string text_;
  Variant keyValue_;
  std::vector<Row> rows_;
  bool reading_ = false;
};
