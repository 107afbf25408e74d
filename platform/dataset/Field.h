#pragma once
// TField: one column of a data set as the program sees it. A field reads and writes its
// value through its data set's GetFieldData/SetFieldData in the framework's native
// buffer form (see the field classes for each type's form) and converts it to the
// As... kinds. Data fields belong to a data set's record; calculated and lookup fields
// live in the calculated part of the record buffer.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dataset/DBTypes.h"
#include "platform/dataset/Variant.h"
#include "platform/rtl/Component.h"

class TDataSet;
class TField;

using TFieldNotifyEvent = std::function<void(TField* sender)>;
using TFieldGetTextEvent = std::function<void(TField* sender, std::u16string& text, bool displayText)>;
using TFieldSetTextEvent = std::function<void(TField* sender, const std::u16string& text)>;

class TField : public TComponent {
public:
  explicit TField(TComponent* owner);
  ~TField() override;

  // ---- identity and layout
  TDataSet* DataSet() const { return dataSet_; }
  // Moves the field into a data set's field list (the data set must be closed).
  void SetDataSet(TDataSet* dataSet);
  const std::u16string& FieldName() const { return fieldName_; }
  void SetFieldName(const std::u16string& value);
  // DisplayLabel when set, else FieldName.
  std::u16string DisplayName() const;
  const std::u16string& DisplayLabel() const { return displayLabel_; }
  void SetDisplayLabel(const std::u16string& value);
  int DisplayWidth() const;
  void SetDisplayWidth(int value);
  TFieldType DataType() const { return dataType_; }
  TFieldKind FieldKind() const { return fieldKind_; }
  void SetFieldKind(TFieldKind value);
  bool Calculated() const { return fieldKind_ == fkCalculated; }
  bool Lookup() const { return fieldKind_ == fkLookup; }
  // 1-based position of a data field in the record; 0 or less for calculated fields.
  int FieldNo() const { return fieldNo_; }
  void SetFieldNo(int value) { fieldNo_ = value; }
  // Position of a calculated or lookup field's value in the calculated part of a buffer.
  int Offset() const { return offset_; }
  void SetOffset(int value) { offset_ = value; }
  int Index() const;  // position in the data set's field list
  int Size() const { return size_; }
  void SetSize(int value);
  // Bytes of the native buffer GetData fills.
  virtual int DataSize() const { return 0; }
  virtual bool IsBlob() const { return false; }
  // Lets a field class take a related type of its definition (fixed-width strings,
  // the blob kinds); other types are ignored.
  virtual void SetFieldType(TFieldType value) {}
  bool IsIndexField = false;

  // ---- attributes
  bool Required() const { return required_; }
  void SetRequired(bool value) { required_ = value; }
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool value);
  bool Visible() const { return visible_; }
  void SetVisible(bool value);
  // The edit mask a data-aware edit control applies (the mask edit's syntax).
  std::u16string EditMask;
  // Whether a typed character may go into the field's text (numbers take digits, signs
  // and, for floats, the decimal separator and an exponent).
  virtual bool IsValidChar(char16_t c) const { return true; }
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment value);
  // Whether the field may be written now: an open data set in a writing state that can
  // be modified, and a field that is not read-only (and not calculated outside
  // calculation).
  bool CanModify() const;

  // ---- values
  virtual bool IsNull() const;
  virtual std::u16string AsString() const;
  virtual void SetAsString(const std::u16string& value);
  virtual std::u16string AsWideString() const { return AsString(); }
  virtual void SetAsWideString(const std::u16string& value) { SetAsString(value); }
  virtual std::int32_t AsInteger() const;
  virtual void SetAsInteger(std::int32_t value);
  virtual std::int64_t AsLargeInt() const;
  virtual void SetAsLargeInt(std::int64_t value);
  virtual double AsFloat() const;
  virtual void SetAsFloat(double value);
  virtual Currency AsCurrency() const;
  virtual void SetAsCurrency(Currency value);
  virtual bool AsBoolean() const;
  virtual void SetAsBoolean(bool value);
  virtual double AsDateTime() const;
  virtual void SetAsDateTime(double value);
  // Null for a null value.
  virtual Variant AsVariant() const;
  virtual void SetAsVariant(const Variant& value);
  // The text shown in an edit control (Text) and in a grid (DisplayText); OnGetText
  // may replace it, OnSetText may take over setting it.
  std::u16string Text() const { return TextOf(false); }
  void SetText(const std::u16string& value);
  std::u16string DisplayText() const { return TextOf(true); }
  virtual void Clear();
  // Sets the field from a value of any kind: the kind decides which As... setter runs;
  // null and empty clear it; an array is refused.
  void AssignValue(const Variant& value);
  // Field-to-field assignment copies the value (null stays null).
  void Assign(const TPersistent* source) override;

  // Raw access to the native buffer. GetData zero-fills the buffer before asking the
  // data set and answers false for null. SetData with an empty span writes null. A
  // buffer must hold DataSize bytes (8 for the non-native form of dates and times),
  // else EDatabaseError "Invalid value for field '%s'".
  bool GetData(std::span<std::uint8_t> buffer, bool nativeFormat = true) const;
  void SetData(std::span<const std::uint8_t> buffer, bool nativeFormat = true);

  // Runs OnValidate with the value about to be written visible through the field.
  void Validate(std::span<const std::uint8_t> buffer);
  // Fires OnChange (the data set calls it when the field's value changed).
  void Change();
  // Asks the data-aware controls to focus this field's control.
  void FocusControl();

  // ---- lookup definition (fkLookup)
  TDataSet* LookupDataSet = nullptr;
  std::u16string KeyFields;
  std::u16string LookupKeyFields;
  std::u16string LookupResultField;

  // ---- events
  TFieldNotifyEvent OnChange;
  TFieldNotifyEvent OnValidate;
  TFieldGetTextEvent OnGetText;
  TFieldSetTextEvent OnSetText;

  std::u16string ClassName() const override { return u"TField"; }

protected:
  std::u16string TextOf(bool displayText) const;
  // Field classes fix their type at construction.
  void SetDataType(TFieldType value) { dataType_ = value; }
  virtual std::u16string GetText(bool displayText) const;
  virtual void SetTextValue(const std::u16string& value) { SetAsString(value); }
  virtual std::u16string DefaultDisplayWidthText() const { return {}; }
  virtual int DefaultWidth() const { return 10; }
  [[noreturn]] void AccessError(const char16_t* typeName) const;
  // Reads the native value into a zero-filled buffer of DataSize bytes; false for null.
  bool ReadNative(std::vector<std::uint8_t>& buffer) const;
  void PropertyChanged(bool layoutAffected);

private:
  friend class TDataSet;
  TDataSet* dataSet_ = nullptr;
  std::u16string fieldName_;
  std::u16string displayLabel_;
  int displayWidth_ = 0;
  TFieldType dataType_ = ftUnknown;
  TFieldKind fieldKind_ = fkData;
  int fieldNo_ = 0;
  int offset_ = 0;
  int size_ = 0;
  bool required_ = false;
  bool readOnly_ = false;
  bool visible_ = true;
  TAlignment alignment_ = TAlignment::taLeftJustify;
  // While OnValidate runs, reads see the value being validated.
  bool validating_ = false;
  std::span<const std::uint8_t> validatingBuffer_;
};

// Creates a field of one class, owned by owner.
using TFieldClass = TField* (*)(TComponent* owner);
template <class T>
TField* CreateFieldOf(TComponent* owner) {
  return new T(owner);
}

// The fields of a data set in their order. The list does not own its fields: default
// fields are owned by the data set component, persistent ones by their form.
class TFields {
public:
  explicit TFields(TDataSet* dataSet) : dataSet_(dataSet) {}
  int Count() const { return static_cast<int>(fields_.size()); }
  TField* operator[](int index) const { return Field(index); }
  TField* Field(int index) const;
  // The field of that name (ignoring case), or nullptr.
  TField* FindField(std::u16string_view name) const;
  // The field of that name; EDatabaseError "Field '%s' not found" naming the data set.
  TField* FieldByName(std::u16string_view name) const;
  TField* FieldByNumber(int fieldNo) const;
  int IndexOf(const TField* field) const;
  void Add(TField* field);
  void Remove(TField* field);
  void Clear() {
    fields_.clear();
    ++version_;
  }
  auto begin() const { return fields_.begin(); }
  auto end() const { return fields_.end(); }
  // Changes whenever a field joins or leaves the list: a field found earlier is still in it
  // while the version stays.
  std::uint64_t Version() const { return version_; }

private:
  TDataSet* dataSet_;
  std::vector<TField*> fields_;
  std::uint64_t version_ = 0;
};

// Splits a ";"-separated list of field names (blanks around names are dropped).
std::vector<std::u16string> SplitFieldNames(std::u16string_view names);
bool SameFieldName(std::u16string_view a, std::u16string_view b);
