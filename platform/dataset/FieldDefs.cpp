/*
 * Keeps the named definitions of a data set's columns and indexes, and its check constraints, and
 * builds fields from the column definitions. Setters report through Changed, and
 * TDefCollection::Update answers a change by clearing Updated and firing OnUpdate. The
 * argumentless Update methods of the two definition collections go the other way: they have the
 * data set read its definitions again when Updated is false. Name lookups ignore case and share
 * IndexOf, which also backs the duplicate check in SetName.
 */
#include "platform/dataset/FieldDefs.h"

#include "platform/dataset/DBConsts.h"
#include "platform/dataset/DataSet.h"
#include "platform/dataset/FieldClasses.h"
#include "platform/dataset/DatabaseError.h"

// ---- TDefCollection

int TDefCollection::IndexOf(std::u16string_view name) const {
  for (int i = 0; i < Count(); ++i)
    if (SameFieldName(Items(i)->DisplayName(), name)) return i;
  return -1;
}

TCollectionItem* TDefCollection::FindItem(std::u16string_view name) const {
  const int i = IndexOf(name);
  return i < 0 ? nullptr : Items(i);
}

void TDefCollection::Update(TCollectionItem*) {
  // While the data set fills the collection itself, or is loading, changes must not mark the
  // definitions stale. The counter lets these brackets nest.
  if (internalUpdateCount_ > 0 || (dataSet_ != nullptr && dataSet_->Has(csLoading))) return;
  Updated = false;
  if (OnUpdate) OnUpdate(this);
}

// ---- TNamedItem

const char16_t* TNamedItem::DuplicateNameText() const { return DBConsts::SDuplicateFieldName; }

void TNamedItem::SetName(const std::u16string& value) {
  if (value == name_) return;
  auto* defs = dynamic_cast<TDefCollection*>(Collection());
  if (defs != nullptr && !value.empty()) {
    // The search also finds this item, so changing only the case, "price" to "Price", is allowed.
    // Empty names skip the check, so several items may be unnamed. A refused name leaves the old
    // one in place.
    TCollectionItem* other = defs->FindItem(value);
    if (other != nullptr && other != this) DatabaseErrorFmt(DuplicateNameText(), {value}, defs->DataSet());
  }
  name_ = value;
  Changed(false);
}

// ---- TFieldDef

const char16_t* TFieldDef::DuplicateNameText() const { return DBConsts::SDuplicateFieldName; }

// Fills in a default size for types that need one: 20 for strings and 16 for bytes, where the size
// is still 0. A GUID is forced to 38, the length of its text with braces. Other types leave the
// size as it was.
void TFieldDef::SetDataType(TFieldType value) {
  dataType_ = value;
  switch (value) {
    case ftString: case ftFixedChar: case ftWideString: case ftFixedWideChar:
      if (size_ == 0) size_ = 20;
      break;
    case ftGuid:
      size_ = 38;
      break;
    case ftBytes: case ftVarBytes:
      if (size_ == 0) size_ = 16;
      break;
    default:
      break;
  }
  Changed(false);
}

void TFieldDef::SetSize(int value) {
  size_ = value;
  Changed(false);
}

void TFieldDef::SetPrecision(int value) {
  precision_ = value;
  Changed(false);
}

// Required is just the faRequired bit of the attributes, so the two cannot disagree.
void TFieldDef::SetRequired(bool value) { SetAttributes(value ? attributes_ | faRequired : attributes_ & ~faRequired); }

void TFieldDef::SetAttributes(TFieldAttributes value) {
  attributes_ = value;
  Changed(false);
}

void TFieldDef::SetInternalCalcField(bool value) {
  internalCalcField_ = value;
  Changed(false);
}

// Asks the data set which class serves the type, creates the field and copies the definition into
// it. It needs a definition that sits in a collection with a data set, and raises an error
// otherwise.
TField* TFieldDef::CreateField(TComponent* owner) {
  auto* defs = dynamic_cast<TDefCollection*>(Collection());
  TDataSet* dataSet = defs != nullptr ? defs->DataSet() : nullptr;
  if (dataSet == nullptr) DatabaseError(DBConsts::SNoDataSet);
  TFieldClass create = dataSet->GetFieldClassFor(dataType_);
  if (create == nullptr) DatabaseErrorFmt(u"Field '%s' is of an unknown type", {Name()}, dataSet);
  TField* field = create(owner);
  try {
    // A GUID field keeps the size its own class gives it.
    if (field->DataType() != ftGuid) field->SetSize(size_);
    field->SetFieldName(Name());
    field->SetRequired((attributes_ & faRequired) != 0);
    field->SetReadOnly((attributes_ & faReadonly) != 0);
    if (internalCalcField_) field->SetFieldKind(fkInternalCalc);
    field->SetFieldType(dataType_);
    if (auto* f = dynamic_cast<TFloatField*>(field); f != nullptr && precision_ > 0) f->Precision = precision_;
    // Attached last, so the data set receives a field whose name, size and kind are already set.
    field->SetDataSet(dataSet);
  } catch (...) {
    // A field that could not be set up completely is destroyed here, so none is left behind with
    // the owner.
    delete field;
    throw;
  }
  return field;
}

void TFieldDef::Assign(const TPersistent* source) {
  const auto* other = dynamic_cast<const TFieldDef*>(source);
  if (other == nullptr) {
    TNamedItem::Assign(source);
    return;
  }
  // Comes first because it can raise on a duplicate name, before anything else has changed. The
  // members below are copied directly, so the defaults of SetDataType do not alter the copied
  // size. The field number stays the target's own.
  SetName(other->Name());
  dataType_ = other->dataType_;
  size_ = other->size_;
  precision_ = other->precision_;
  attributes_ = other->attributes_;
  internalCalcField_ = other->internalCalcField_;
  Changed(false);
}

// ---- TFieldDefs

std::unique_ptr<TCollectionItem> TFieldDefs::CreateItem() { return std::make_unique<TFieldDef>(); }

TFieldDef* TFieldDefs::Add(const std::u16string& name, TFieldType dataType, int size, bool required) {
  if (name.empty()) DatabaseError(DBConsts::SFieldNameMissing, DataSet());
  BeginUpdate();
  TFieldDef* def = nullptr;
  try {
    def = AddFieldDef();
    def->SetName(name);
    // The size must precede the type, because SetDataType replaces a size of 0: ftString without a
    // size ends up with 20, with 10 it keeps 10.
    def->SetSize(size);
    def->SetDataType(dataType);
    def->SetRequired(required);
    // The new item is already counted, so numbering starts at 1.
    def->SetFieldNo(Count());
  } catch (...) {
    // Removed before EndUpdate, so the failed definition is gone when the update bracket closes.
    if (def != nullptr) Remove(def);
    EndUpdate();
    throw;
  }
  EndUpdate();
  return def;
}

TFieldDef* TFieldDefs::Find(std::u16string_view name) const {
  TFieldDef* def = FindDef(name);
  if (def == nullptr) DatabaseErrorFmt(DBConsts::SFieldDefNotFound, {name}, DataSet());
  return def;
}

void TFieldDefs::Update() {
  if (!Updated) DataSet()->ReadFieldDefs();
  // Set after the reading, so changes made by it cannot leave the flag cleared; if the reading
  // raises, the flag stays false and the next call tries again.
  Updated = true;
}

// ---- TIndexDef(s)

const char16_t* TIndexDef::DuplicateNameText() const { return DBConsts::SDuplicateIndexName; }

void TIndexDef::Assign(const TPersistent* source) {
  const auto* other = dynamic_cast<const TIndexDef*>(source);
  if (other == nullptr) {
    TNamedItem::Assign(source);
    return;
  }
  SetName(other->Name());
  Fields = other->Fields;
  Expression = other->Expression;
  DescFields = other->DescFields;
  CaseInsFields = other->CaseInsFields;
  Source = other->Source;
  Options = other->Options;
  // The fields above are plain members that notify nobody, so the change is reported once here.
  Changed(false);
}

std::unique_ptr<TCollectionItem> TIndexDefs::CreateItem() { return std::make_unique<TIndexDef>(); }

TIndexDef* TIndexDefs::Add(const std::u16string& name, const std::u16string& fields, TIndexOptions options) {
  TIndexDef* def = AddIndexDef();
  try {
    def->SetName(name);
  } catch (...) {
    // A refused name must not leave a nameless index behind.
    Remove(def);
    throw;
  }
  // The same parameter carries either an expression or a field list; ixExpression decides which
  // member receives it.
  if ((options & ixExpression) != 0)
    def->Expression = fields;
  else
    def->Fields = fields;
  def->Options = options;
  return def;
}

TIndexDef* TIndexDefs::Find(std::u16string_view name) const {
  TIndexDef* def = FindDef(name);
  if (def == nullptr) DatabaseErrorFmt(DBConsts::SIndexNotFound, {name}, DataSet());
  return def;
}

// Matches the wanted fields against the leading fields of each index, in order. An index on
// "Customer;Date" serves "customer" but not "Date". The first match in collection order wins, even
// if a later index is shorter.
TIndexDef* TIndexDefs::GetIndexForFields(std::u16string_view fields, bool caseInsensitive) const {
  const std::vector<std::u16string> wanted = SplitFieldNames(fields);
  // An empty list would otherwise match the first index that passes the option tests.
  if (wanted.empty()) return nullptr;
  for (int i = 0; i < Count(); ++i) {
    TIndexDef* def = Items(i);
    if ((def->Options & ixExpression) != 0) continue;
    // Case handling must be equal on both sides; a case-insensitive index does not serve a
    // case-sensitive request.
    if (caseInsensitive != ((def->Options & ixCaseInsensitive) != 0)) continue;
    const std::vector<std::u16string> have = SplitFieldNames(def->Fields);
    // Also keeps have[k] below within bounds.
    if (have.size() < wanted.size()) continue;
    bool match = true;
    for (size_t k = 0; k < wanted.size() && match; ++k) match = SameFieldName(have[k], wanted[k]);
    if (match) return def;
  }
  return nullptr;
}

void TIndexDefs::Update() {
  if (!Updated) DataSet()->ReadIndexDefs();
  Updated = true;
}

// ---- TCheckConstraint(s)

void TCheckConstraint::Assign(const TPersistent* source) {
  const auto* other = dynamic_cast<const TCheckConstraint*>(source);
  if (other == nullptr) {
    TCollectionItem::Assign(source);
    return;
  }
  CustomConstraint = other->CustomConstraint;
  ErrorMessage = other->ErrorMessage;
  ImportedConstraint = other->ImportedConstraint;
  FromDictionary = other->FromDictionary;
  // Copies the stored name, not DisplayName(), which would turn the fallback text of an unnamed
  // constraint into a real name.
  displayName_ = other->displayName_;
}

std::u16string TCheckConstraint::DisplayName() const {
  if (!displayName_.empty()) return displayName_;
  return CustomConstraint.empty() ? ImportedConstraint : CustomConstraint;
}

void TCheckConstraint::SetDisplayName(const std::u16string& value) {
  // Stored before the inherited call, so whatever that call triggers already sees the new name.
  displayName_ = value;
  TCollectionItem::SetDisplayName(value);
}

std::unique_ptr<TCollectionItem> TCheckConstraints::CreateItem() { return std::make_unique<TCheckConstraint>(); }
