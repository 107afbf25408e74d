/*
 * Holds the definition collections a data set exposes: fields, base tables, foreign keys and
 * full-text indexes. A field definition here is a wrapper around a framework TFieldDef in the data
 * set's own FieldDefs, tied to it by ID; name, size and similar properties are forwarded, and only
 * the extra settings live in the wrapper. The framework list decides count and order, and wrappers
 * for definitions it gained by itself are made on first access. Foreign key and index collections
 * fill themselves by asking the data set to read them.
 */
#include "components/QdbDefinitions.h"

#include "platform/dataset/DataSet.h"
#include "platform/dataset/DatabaseError.h"
#include "platform/dataset/Field.h"

using namespace QdbDataSet;

namespace {
constexpr char16_t kFieldDefGone[] = u"FieldDef does not exist.";
// Given to auto-increment columns that are built from a framework definition, which has no
// Specification to copy.
constexpr char16_t kRecordIdSpecification[] = u"$1";

// For these types Specification takes the collation when a field is added.
bool IsTextType(QdbDataSet::TQdbDataType type) {
  return type == dtString || type == dtMemo || type == dtWideString || type == dtWideMemo;
}
}  // namespace

// ---- TQdbFieldDef

TQdbFieldDef::~TQdbFieldDef() {
  // Destroying a wrapper also removes its framework definition, so the data set loses the field
  // too. Nothing happens if that definition is already gone.
  if (TFieldDef* base = BaseDef()) base->Collection()->Remove(base);
}

// Reaches the framework list through the owning collection; an item outside any collection gets
// null.
TFieldDefs* TQdbFieldDef::GetBaseFieldDefs() const {
  auto* defs = static_cast<TQdbFieldDefs*>(Collection());
  return defs != nullptr ? defs->GetBaseFieldDefs() : nullptr;
}

// Searches by ID rather than by position, because positions shift when definitions are moved or
// removed. Null means there is no definition behind this wrapper.
TFieldDef* TQdbFieldDef::BaseDef() const {
  TFieldDefs* base = GetBaseFieldDefs();
  return base != nullptr ? static_cast<TFieldDef*>(base->FindItemID(baseId_)) : nullptr;
}

// The forwarding properties below go through here and raise when the definition is gone. The
// destructor and DisplayName use BaseDef instead, as they must cope with that case.
TFieldDef& TQdbFieldDef::Base() const {
  TFieldDef* base = BaseDef();
  if (base == nullptr) DatabaseError(kFieldDefGone);
  return *base;
}

std::u16string TQdbFieldDef::Name() const { return Base().Name(); }
void TQdbFieldDef::SetName(const std::u16string& value) { Base().SetName(value); }
int TQdbFieldDef::Size() const { return Base().Size(); }
void TQdbFieldDef::SetSize(int value) { Base().SetSize(value); }
int TQdbFieldDef::Precision() const { return Base().Precision(); }
void TQdbFieldDef::SetPrecision(int value) { Base().SetPrecision(value); }
bool TQdbFieldDef::Required() const { return Base().Required(); }
void TQdbFieldDef::SetRequired(bool value) { Base().SetRequired(value); }
TFieldType TQdbFieldDef::DataType() const { return Base().DataType(); }
int TQdbFieldDef::FieldNo() const { return Base().FieldNo(); }
void TQdbFieldDef::SetFieldNo(int value) { Base().SetFieldNo(value); }
TFieldAttributes TQdbFieldDef::Attributes() const { return Base().Attributes(); }
void TQdbFieldDef::SetAttributes(TFieldAttributes value) { Base().SetAttributes(value); }
bool TQdbFieldDef::InternalCalcField() const { return Base().InternalCalcField(); }
void TQdbFieldDef::SetInternalCalcField(bool value) { Base().SetInternalCalcField(value); }

// The framework type may have been changed directly, so the remembered type is used only while it
// still maps to the current one; otherwise it is derived anew. Keeping it matters where several
// types here share one framework type, since mapping back could not tell them apart. The method is
// const but may update the remembered value.
QdbDataSet::TQdbDataType TQdbFieldDef::DataTypeQdb() const {
  const TFieldType type = Base().DataType();
  if (DataTypeToFieldType(dataTypeQdb_) != type) dataTypeQdb_ = FieldTypeToDataType(type);
  return dataTypeQdb_;
}

void TQdbFieldDef::SetDataTypeQdb(QdbDataSet::TQdbDataType value) {
  dataTypeQdb_ = value;
  Base().SetDataType(DataTypeToFieldType(value));
}

void TQdbFieldDef::SetIsSpecial(bool value) {
  // Touches only the special bit; the other options stay as they are.
  Options = value ? Options | kFieldOptionSpecial : Options & ~kFieldOptionSpecial;
}

std::u16string TQdbFieldDef::DisplayName() const {
  TFieldDef* base = BaseDef();
  return base != nullptr ? base->Name() : TCollectionItem::DisplayName();
}

// Accepts a wrapper or a bare framework definition and leaves other sources to the base class.
// Base() comes before the first change in both branches, so a wrapper without a definition raises
// with nothing altered.
void TQdbFieldDef::Assign(const TPersistent* source) {
  if (const auto* other = dynamic_cast<const TQdbFieldDef*>(source)) {
    TFieldDef& base = Base();
    base.SetName(other->Name());
    dataTypeQdb_ = other->DataTypeQdb();
    base.SetDataType(other->DataType());
    base.SetSize(other->Size());
    base.SetPrecision(other->Precision());
    base.SetAttributes(other->Attributes());
    base.SetInternalCalcField(other->InternalCalcField());
    InitialFieldNo = other->InitialFieldNo;
    CalcExpression = other->CalcExpression;
    Specification = other->Specification;
    Options = other->Options;
    return;
  }
  // A framework definition knows nothing of CalcExpression, Options or Specification, so this item
  // keeps its own, except that an auto-increment type sets Specification.
  if (const auto* other = dynamic_cast<const TFieldDef*>(source)) {
    TFieldDef& base = Base();
    base.SetName(other->Name());
    base.SetDataType(other->DataType());
    dataTypeQdb_ = FieldTypeToDataType(other->DataType());
    base.SetSize(other->Size());
    base.SetPrecision(other->Precision());
    base.SetAttributes(other->Attributes());
    base.SetInternalCalcField(other->InternalCalcField());
    if (dataTypeQdb_ == dtAutoInc) Specification = kRecordIdSpecification;
    return;
  }
  TCollectionItem::Assign(source);
}

// ---- TQdbFieldDefs

TQdbFieldDefs::TQdbFieldDefs(TDataSet* owner) : owner_(owner), base_(&owner->FieldDefs()) {}

TQdbFieldDefs::~TQdbFieldDefs() {
  // The items free their framework definitions while this collection is still whole.
  TCollection::Clear();
}

// Counts framework definitions. There may be fewer wrappers, so code that walks the wrappers has
// to use TCollection::Count().
int TQdbFieldDefs::Count() const { return base_->Count(); }

// A new wrapper always brings a new framework definition with it, which keeps the pair together
// from the start.
std::unique_ptr<TCollectionItem> TQdbFieldDefs::CreateItem() {
  auto item = std::make_unique<TQdbFieldDef>();
  item->baseId_ = base_->AddFieldDef()->ID();
  return item;
}

TQdbFieldDef* TQdbFieldDefs::AddNew() { return static_cast<TQdbFieldDef*>(TCollection::Add()); }

// Finds the wrapper of a definition, or makes one if the data set added the definition by itself.
// New wrappers go to the end, so their order may differ from the framework's: with definitions A,
// B, C and no wrappers yet, asking for C first puts its wrapper at position 0.
TQdbFieldDef* TQdbFieldDefs::ItemFor(const TFieldDef& base) {
  for (int i = 0; i < TCollection::Count(); ++i) {
    auto* item = static_cast<TQdbFieldDef*>(TCollection::Items(i));
    if (item->baseId_ == base.ID()) return item;
  }
  // Built by hand because CreateItem would add a second framework definition. The type is stored
  // directly, since SetDataTypeQdb needs a definition reachable through the collection, and this
  // item is not in it yet.
  auto item = std::make_unique<TQdbFieldDef>();
  item->baseId_ = base.ID();
  item->dataTypeQdb_ = FieldTypeToDataType(base.DataType());
  if (item->dataTypeQdb_ == dtAutoInc) item->Specification = kRecordIdSpecification;
  return static_cast<TQdbFieldDef*>(AddItem(std::move(item)));
}

// The index is a position in the framework list, not among the wrappers.
TQdbFieldDef* TQdbFieldDefs::GetFieldDef(int index) { return ItemFor(*base_->Items(index)); }

TQdbFieldDef* TQdbFieldDefs::Add(const std::u16string& name, QdbDataSet::TQdbDataType type, int size, bool required) {
  return Add(name, type, size, std::u16string(), required);
}

TQdbFieldDef* TQdbFieldDefs::Add(const std::u16string& name, QdbDataSet::TQdbDataType type, int size,
                                 const std::u16string& collation, bool required) {
  TQdbFieldDef* item = AddNew();
  try {
    item->SetName(name);
    item->SetDataTypeQdb(type);
    // A size of 0 or less leaves the framework's value alone.
    if (size > 0) item->SetSize(size);
    item->SetRequired(required);
  } catch (...) {
    // If a setter raises, the half-built item is taken out again, and its framework definition
    // goes with it through the destructor.
    TCollection::Remove(item);
    throw;
  }
  // A collation passed for another type, such as a blob, is ignored.
  if (IsTextType(type)) item->Specification = collation;
  return item;
}

// Looks the name up in the framework list, so fields that have no wrapper yet are found too and
// get one. Returns null for an unknown name; FieldByName raises instead.
TQdbFieldDef* TQdbFieldDefs::Find(std::u16string_view name) {
  TFieldDef* base = base_->FindDef(name);
  return base != nullptr ? ItemFor(*base) : nullptr;
}

TQdbFieldDef* TQdbFieldDefs::FieldByName(std::u16string_view name) {
  TQdbFieldDef* item = Find(name);
  if (item == nullptr) DatabaseErrorFmt(u"Field %s not found", {std::u16string(name)});
  return item;
}

int TQdbFieldDefs::IndexOf(std::u16string_view name) const { return base_->IndexOf(name); }

void TQdbFieldDefs::MoveFieldDef(int index, int newIndex) {
  // Must be fetched before the move, as afterwards the old index belongs to another definition.
  TQdbFieldDef* item = GetFieldDef(index);
  base_->Move(index, newIndex);
  // The wrapper list can be shorter than the framework list. With three definitions and one
  // wrapper, a move to 2 leaves the wrapper at 0.
  if (newIndex >= 0 && newIndex < TCollection::Count()) item->SetIndex(newIndex);
}

// The wrappers take their own definitions with them; the second call removes those that had no
// wrapper.
void TQdbFieldDefs::Clear() {
  TCollection::Clear();
  base_->Clear();
}

// Replaces the whole content from either kind of list. Every way out after BeginUpdate passes
// through EndUpdate, also when copying raises; in that case the fields copied so far remain and
// the old ones are gone.
void TQdbFieldDefs::Assign(const TPersistent* source) {
  if (const auto* other = dynamic_cast<const TQdbFieldDefs*>(source)) {
    BeginUpdate();
    try {
      Clear();
      // Reading the source through GetFieldDef may create missing wrappers in it, hence the cast.
      auto& from = const_cast<TQdbFieldDefs&>(*other);
      for (int i = 0; i < from.Count(); ++i) {
        TQdbFieldDef* src = from.GetFieldDef(i);
        TQdbFieldDef* item = AddNew();
        item->dataTypeQdb_ = src->DataTypeQdb();
        item->Assign(src);
      }
    } catch (...) {
      EndUpdate();
      throw;
    }
    EndUpdate();
    return;
  }
  if (const auto* other = dynamic_cast<const TFieldDefs*>(source)) {
    BeginUpdate();
    try {
      Clear();
      for (int i = 0; i < other->Count(); ++i) {
        TQdbFieldDef* item = AddNew();
        item->SetDataTypeQdb(FieldTypeToDataType(other->Items(i)->DataType()));
        item->Assign(other->Items(i));
      }
    } catch (...) {
      EndUpdate();
      throw;
    }
    EndUpdate();
    return;
  }
  TCollection::Assign(source);
}

// ---- TQdbBaseTableDef(s)

void TQdbBaseTableDef::SetUseEditLocks(bool value) {
  // Setting the same value again does not trigger the callback.
  if (value == useEditLocks_) return;
  useEditLocks_ = value;
  auto* defs = static_cast<TQdbBaseTableDefs*>(Collection());
  // The new value is stored before the callback runs, so the handler can read it from the
  // definition. An item outside a collection just stores it.
  if (defs != nullptr && defs->OnEditLocksChanged) defs->OnEditLocksChanged(*this);
}

void TQdbBaseTableDef::SetDisplayName(const std::u16string& value) {
  name_ = value;
  TCollectionItem::SetDisplayName(value);
}

// Copies the fields directly, so OnEditLocksChanged is not called for a copied lock setting.
void TQdbBaseTableDef::Assign(const TPersistent* source) {
  if (const auto* other = dynamic_cast<const TQdbBaseTableDef*>(source)) {
    name_ = other->name_;
    useEditLocks_ = other->useEditLocks_;
    return;
  }
  TCollectionItem::Assign(source);
}

std::unique_ptr<TCollectionItem> TQdbBaseTableDefs::CreateItem() { return std::make_unique<TQdbBaseTableDef>(); }

TQdbBaseTableDef* TQdbBaseTableDefs::AddTableDef(const std::u16string& name) {
  auto* item = static_cast<TQdbBaseTableDef*>(Add());
  item->SetDisplayName(name);
  return item;
}

// Compares with SameFieldName and returns the first match. AddTableDef does not look for an
// existing entry, so with equal names the earlier one is found.
int TQdbBaseTableDefs::IndexOf(std::u16string_view name) const {
  for (int i = 0; i < Count(); ++i)
    if (SameFieldName(Items(i)->DisplayName(), name)) return i;
  return -1;
}

TQdbBaseTableDef* TQdbBaseTableDefs::Find(std::u16string_view name) const {
  const int i = IndexOf(name);
  return i < 0 ? nullptr : Items(i);
}

// ---- TQdbForeignKeyDef(s)

const char16_t* QdbDataSet::TQdbForeignKeyDef::DuplicateNameText() const { return u"Duplicate foreign key name '%s'"; }

void QdbDataSet::TQdbForeignKeyDef::Assign(const TPersistent* source) {
  if (const auto* other = dynamic_cast<const QdbDataSet::TQdbForeignKeyDef*>(source)) {
    SetName(other->Name());
    ParentTableName = other->ParentTableName;
    ParentFields = other->ParentFields;
    ChildFields = other->ChildFields;
    UpdateAction = other->UpdateAction;
    DeleteAction = other->DeleteAction;
    return;
  }
  TNamedItem::Assign(source);
}

std::unique_ptr<TCollectionItem> TQdbForeignKeyDefs::CreateItem() { return std::make_unique<QdbDataSet::TQdbForeignKeyDef>(); }

// The new item gets no name from these arguments; the caller sets it on the returned item.
QdbDataSet::TQdbForeignKeyDef* TQdbForeignKeyDefs::Add(const std::u16string& parentTableName, const std::u16string& parentFields,
                                           const std::u16string& childFields, TQdbForeignKeyAction updateAction,
                                           TQdbForeignKeyAction deleteAction) {
  QdbDataSet::TQdbForeignKeyDef* item = Add();
  item->ParentTableName = parentTableName;
  item->ParentFields = parentFields;
  item->ChildFields = childFields;
  item->UpdateAction = updateAction;
  item->DeleteAction = deleteAction;
  return item;
}

void TQdbForeignKeyDefs::Update() {
  // The cast yields null both without a data set and for one that cannot read definitions; the
  // collection then stays as it is.
  if (auto* reader = dynamic_cast<IQdbDefinitionReader*>(DataSet())) reader->ReadForeignKeyDefs(*this);
}

// ---- TQdbFulltextIndexDef(s)

const char16_t* TQdbFulltextIndexDef::DuplicateNameText() const { return u"Duplicate full-text index name '%s'"; }

void TQdbFulltextIndexDef::Assign(const TPersistent* source) {
  if (const auto* other = dynamic_cast<const TQdbFulltextIndexDef*>(source)) {
    SetName(other->Name());
    Fields = other->Fields;
    Dictionary = other->Dictionary;
    Options = other->Options;
    MinRelevance = other->MinRelevance;
    Separators = other->Separators;
    return;
  }
  TNamedItem::Assign(source);
}

std::unique_ptr<TCollectionItem> TQdbFulltextIndexDefs::CreateItem() {
  return std::make_unique<TQdbFulltextIndexDef>();
}

// Separators has no parameter here and keeps the new item's own value until the caller changes it.
TQdbFulltextIndexDef* TQdbFulltextIndexDefs::Add(const std::u16string& fields, const std::u16string& dictionary,
                                                 TQdbFulltextIndexOptions options, std::uint16_t minRelevance) {
  TQdbFulltextIndexDef* item = Add();
  item->Fields = fields;
  item->Dictionary = dictionary;
  item->Options = options;
  item->MinRelevance = minRelevance;
  return item;
}

void TQdbFulltextIndexDefs::Update() {
  if (auto* reader = dynamic_cast<IQdbDefinitionReader*>(DataSet())) reader->ReadFulltextIndexDefs(*this);
}
