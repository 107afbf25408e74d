/*
 * Implements the behaviour fields share whatever their type, and the ordered field list of a data
 * set. Values travel as raw bytes: GetData and SetData check the buffer size and hand it to the
 * data set, except during Validate, when GetData answers with the value under test. The As
 * accessors here either raise an access error or convert through another accessor. Setters that
 * change presentation report to an open data set through PropertyChanged, while those for kind,
 * size and owning data set first call CheckInactive.
 */
#include "platform/dataset/Field.h"

#include <algorithm>
#include <cstring>

#include "platform/dataset/DBConsts.h"
#include "platform/dataset/DataSet.h"
#include "platform/dataset/DatabaseError.h"

namespace {
// Folds only a to z, so accented letters that differ in case stay different.
char16_t FoldAscii(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c; }

std::u16string_view TrimView(std::u16string_view s) {
  while (!s.empty() && (s.front() == u' ' || s.front() == u'\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == u' ' || s.back() == u'\t')) s.remove_suffix(1);
  return s;
}
}  // namespace

bool SameFieldName(std::u16string_view a, std::u16string_view b) {
  // The size test comes first because std::equal reads as many characters from b as a has.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) { return FoldAscii(x) == FoldAscii(y); });
}

// Blank parts are dropped: "ID; Name;;" gives "ID" and "Name". A missing semicolon makes find
// return npos, which min turns into the length; pos then passes the length and the loop ends.
std::vector<std::u16string> SplitFieldNames(std::u16string_view names) {
  std::vector<std::u16string> result;
  size_t pos = 0;
  while (pos <= names.size()) {
    const size_t end = std::min(names.find(u';', pos), names.size());
    const std::u16string_view part = TrimView(names.substr(pos, end - pos));
    if (!part.empty()) result.emplace_back(part);
    pos = end + 1;
  }
  return result;
}

// ---- TField

TField::TField(TComponent* owner) : TComponent(owner) {}

TField::~TField() {
  // Takes the field off its data set's list, which would otherwise keep a pointer to a destroyed
  // object.
  if (dataSet_ != nullptr) dataSet_->RemoveField(this);
}

// All checks on both data sets run before either list changes, so an error leaves the field where
// it was.
void TField::SetDataSet(TDataSet* dataSet) {
  if (dataSet == dataSet_) return;
  if (dataSet_ != nullptr) dataSet_->CheckInactive();
  if (dataSet != nullptr) {
    dataSet->CheckInactive();
    if (!fieldName_.empty() && dataSet->FindField(fieldName_) != nullptr)
      DatabaseErrorFmt(DBConsts::SDuplicateFieldName, {fieldName_}, dataSet);
  }
  if (dataSet_ != nullptr) dataSet_->RemoveField(this);
  if (dataSet != nullptr) dataSet->AddField(this);
}

void TField::SetFieldName(const std::u16string& value) {
  if (dataSet_ != nullptr && !value.empty()) {
    TField* other = dataSet_->FindField(value);
    // Finding this same field is no clash, which lets a rename change only the letter case.
    if (other != nullptr && other != this) DatabaseErrorFmt(DBConsts::SDuplicateFieldName, {value}, dataSet_);
  }
  fieldName_ = value;
  PropertyChanged(true);
}

std::u16string TField::DisplayName() const { return displayLabel_.empty() ? fieldName_ : displayLabel_; }

void TField::SetDisplayLabel(const std::u16string& value) {
  // A label equal to the field name is stored as empty, so DisplayName follows a later rename:
  // with name and label "ID", renaming to "Code" shows "Code".
  displayLabel_ = value == fieldName_ ? std::u16string() : value;
  PropertyChanged(true);
}

// Zero or a negative stored width selects the default width.
int TField::DisplayWidth() const { return displayWidth_ > 0 ? displayWidth_ : DefaultWidth(); }

void TField::SetDisplayWidth(int value) {
  displayWidth_ = value;
  PropertyChanged(true);
}

void TField::SetFieldKind(TFieldKind value) {
  // Checked before the assignment, so a refusal leaves the kind unchanged.
  if (dataSet_ != nullptr) dataSet_->CheckInactive();
  fieldKind_ = value;
}

int TField::Index() const { return dataSet_ != nullptr ? dataSet_->Fields().IndexOf(this) : -1; }

void TField::SetSize(int value) {
  if (dataSet_ != nullptr) dataSet_->CheckInactive();
  size_ = value;
}

void TField::SetReadOnly(bool value) {
  readOnly_ = value;
  PropertyChanged(false);
}

void TField::SetVisible(bool value) {
  visible_ = value;
  PropertyChanged(true);
}

void TField::SetAlignment(TAlignment value) {
  alignment_ = value;
  PropertyChanged(false);
}

// Changes that affect layout send deLayoutChange, the others deDataSetChange; without an open data
// set nothing is sent.
void TField::PropertyChanged(bool layoutAffected) {
  if (dataSet_ != nullptr && dataSet_->Active())
    dataSet_->DataEvent(layoutAffected ? deLayoutChange : deDataSetChange, 0);
}

bool TField::CanModify() const {
  if (readOnly_ || dataSet_ == nullptr || !dataSet_->Active()) return false;
  if (fieldKind_ == fkCalculated || fieldKind_ == fkLookup) return false;
  return dataSet_->CanModify();
}

bool TField::IsNull() const {
  std::vector<std::uint8_t> buffer;
  // Null is known only from GetData's result, so this reads the value into a scratch buffer.
  // Inside OnValidate it describes the value under test.
  return !ReadNative(buffer);
}

bool TField::ReadNative(std::vector<std::uint8_t>& buffer) const {
  // Sized to the native length so that GetData's size check passes; a negative DataSize counts as
  // 0.
  buffer.assign(static_cast<size_t>(std::max(DataSize(), 0)), 0);
  return GetData(buffer, true);
}

namespace {
// Bytes a buffer must hold: the native size, or a date-time float for the non-native
// form of dates and times.
size_t NeededBytes(const TField& field, bool nativeFormat) {
  const TFieldType t = field.DataType();
  if (!nativeFormat && (t == ftDate || t == ftTime || t == ftDateTime)) return 8;
  return static_cast<size_t>(std::max(field.DataSize(), 0));
}
}  // namespace

bool TField::GetData(std::span<std::uint8_t> buffer, bool nativeFormat) const {
  if (buffer.size() < NeededBytes(*this, nativeFormat)) DatabaseErrorFmt(DBConsts::SFieldValueError, {DisplayName()});
  // Zeroed before reading, so the null return below leaves no old bytes in the buffer.
  std::fill(buffer.begin(), buffer.end(), 0);
  if (validating_) {
    // An empty span under validation means null, the same convention that SetData and Clear use.
    if (validatingBuffer_.empty()) return false;
    std::copy_n(validatingBuffer_.begin(), std::min(buffer.size(), validatingBuffer_.size()), buffer.begin());
    return true;
  }
  if (dataSet_ == nullptr) DatabaseErrorFmt(DBConsts::SDataSetMissing, {DisplayName()});
  return dataSet_->GetFieldData(const_cast<TField*>(this), buffer, nativeFormat);
}

void TField::SetData(std::span<const std::uint8_t> buffer, bool nativeFormat) {
  // An empty buffer skips the size check because it stands for null, not for a short value.
  if (!buffer.empty() && buffer.size() < NeededBytes(*this, nativeFormat))
    DatabaseErrorFmt(DBConsts::SFieldValueError, {DisplayName()});
  if (dataSet_ == nullptr) DatabaseErrorFmt(DBConsts::SDataSetMissing, {DisplayName()});
  dataSet_->SetFieldData(this, buffer, nativeFormat);
}

// Lets the OnValidate handler read the proposed value through the field's normal accessors. Only a
// view of the buffer is kept, so the bytes must live until the handler returns. An exception
// resets the state and goes on to the caller; otherwise GetData would keep reading a buffer that
// may be gone.
void TField::Validate(std::span<const std::uint8_t> buffer) {
  if (!OnValidate) return;
  validating_ = true;
  validatingBuffer_ = buffer;
  try {
    OnValidate(this);
  } catch (...) {
    validating_ = false;
    validatingBuffer_ = {};
    throw;
  }
  validating_ = false;
  validatingBuffer_ = {};
}

void TField::Change() {
  if (OnChange) OnChange(this);
}

void TField::FocusControl() {
  // The field travels as the event's info, which TDataLink::DataEvent casts back to TField for
  // FocusControl.
  if (dataSet_ != nullptr && dataSet_->Active()) dataSet_->DataEvent(deFocusControl, reinterpret_cast<std::intptr_t>(this));
}

// Does not return, since DatabaseErrorFmt throws; the accessors below that end in this call
// therefore need no return value.
void TField::AccessError(const char16_t* typeName) const {
  DatabaseErrorFmt(DBConsts::SFieldAccessError, {DisplayName(), typeName});
}

std::u16string TField::AsString() const { AccessError(u"String"); }
void TField::SetAsString(const std::u16string&) { AccessError(u"String"); }
std::int32_t TField::AsInteger() const { AccessError(u"Integer"); }
void TField::SetAsInteger(std::int32_t) { AccessError(u"Integer"); }
std::int64_t TField::AsLargeInt() const { return AsInteger(); }
void TField::SetAsLargeInt(std::int64_t value) {
  // Raises before the narrowing cast, so 2147483648 is refused instead of wrapping to a negative
  // number.
  if (value < INT32_MIN || value > INT32_MAX) AccessError(u"LargeInt");
  SetAsInteger(static_cast<std::int32_t>(value));
}
double TField::AsFloat() const { AccessError(u"Float"); }
void TField::SetAsFloat(double) { AccessError(u"Float"); }
Currency TField::AsCurrency() const { return Currency::FromDouble(AsFloat()); }
void TField::SetAsCurrency(Currency value) { SetAsFloat(value.ToDouble()); }
bool TField::AsBoolean() const { AccessError(u"Boolean"); }
void TField::SetAsBoolean(bool) { AccessError(u"Boolean"); }
double TField::AsDateTime() const { AccessError(u"DateTime"); }
void TField::SetAsDateTime(double) { AccessError(u"DateTime"); }
Variant TField::AsVariant() const { AccessError(u"Variant"); }
void TField::SetAsVariant(const Variant&) { AccessError(u"Variant"); }

std::u16string TField::TextOf(bool displayText) const {
  // A handler replaces GetText entirely; if it leaves text alone, the result is empty.
  if (OnGetText) {
    std::u16string text;
    OnGetText(const_cast<TField*>(this), text, displayText);
    return text;
  }
  return GetText(displayText);
}

std::u16string TField::GetText(bool) const { return AsString(); }

void TField::SetText(const std::u16string& value) {
  if (OnSetText)
    OnSetText(this, value);
  else
    SetTextValue(value);
}

// Passes an empty buffer, which SetData takes as null.
void TField::Clear() { SetData({}); }

// Picks the setter by the variant's type, so a field type that does not support that form raises
// its own access error.
void TField::AssignValue(const Variant& value) {
  switch (value.VarType()) {
    case varEmpty: case varNull:
      Clear();
      return;
    case varSmallint: case varInteger: case varShortInt: case varByte: case varWord:
      SetAsInteger(value.AsInteger());
      return;
    // Unsigned 32-bit values go this way too, because 4294967295 does not fit the Integer setter.
    case varLongWord: case varInt64: case varUInt64:
      SetAsLargeInt(value.AsInt64());
      return;
    case varSingle: case varDouble:
      SetAsFloat(value.AsDouble());
      return;
    case varCurrency:
      SetAsCurrency(value.AsCurrency());
      return;
    case varDate:
      SetAsDateTime(value.AsDateTime());
      return;
    case varBoolean:
      SetAsBoolean(value.AsBoolean());
      return;
    case varOleStr: case varUString:
      SetAsString(value.UnicodeText());
      return;
    case varString:
      SetAsString(value.AsString());
      return;
    case varByteArray:
      SetAsVariant(value);
      return;
    default:
      DatabaseErrorFmt(DBConsts::SFieldValueError, {DisplayName()});
  }
}

// A null source clears the value, and another field is copied through a Variant so the two types
// may differ. Other sources are left to the base class.
void TField::Assign(const TPersistent* source) {
  if (source == nullptr) {
    Clear();
    return;
  }
  if (const auto* field = dynamic_cast<const TField*>(source)) {
    SetAsVariant(field->AsVariant());
    return;
  }
  TComponent::Assign(source);
}

// ---- TFields

TField* TFields::Field(int index) const {
  if (index < 0 || index >= Count()) DatabaseError(DBConsts::SFieldIndexError, dataSet_);
  return fields_[static_cast<size_t>(index)];
}

// Searches in list order without regard to ASCII case and returns the first match, or nullptr;
// FieldByName raises an error instead.
TField* TFields::FindField(std::u16string_view name) const {
  for (TField* f : fields_)
    if (SameFieldName(f->FieldName(), name)) return f;
  return nullptr;
}

TField* TFields::FieldByName(std::u16string_view name) const {
  TField* f = FindField(name);
  if (f == nullptr) DatabaseErrorFmt(DBConsts::SFieldNotFound, {name}, dataSet_);
  return f;
}

TField* TFields::FieldByNumber(int fieldNo) const {
  for (TField* f : fields_)
    if (f->FieldNo() == fieldNo) return f;
  return nullptr;
}

int TFields::IndexOf(const TField* field) const {
  const auto it = std::find(fields_.begin(), fields_.end(), field);
  return it == fields_.end() ? -1 : static_cast<int>(it - fields_.begin());
}

void TFields::Add(TField* field) {
  fields_.push_back(field);
  // Add and Remove both raise version_, so a changed number tells that the list may have changed.
  ++version_;
}

void TFields::Remove(TField* field) {
  fields_.erase(std::remove(fields_.begin(), fields_.end(), field), fields_.end());
  ++version_;
}
