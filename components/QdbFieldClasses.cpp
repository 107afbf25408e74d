/*
 * Lets fields of the data set exchange values in forms the framework's accessors do not cover. The
 * two text field classes ask LinkDataSet whether their column is a link; if so the integer goes
 * through the data set, otherwise the inherited conversion runs. The blob field moves UTF-16 text
 * through a short-lived TQdbBlobStream, and its string and variant accessors pick that route or
 * the inherited one on each call.
 */
#include "components/QdbFieldClasses.h"

#include <cstring>

#include "components/QdbBlobStream.h"
#include "components/QdbDataSet.h"

using namespace QdbDataSet;

namespace {

// Null covers both a field of some other data set class and a column that is not a link, so
// callers fall back on one test.
TQdbDataSet* LinkDataSet(const TField* field) {
  auto* dataSet = dynamic_cast<TQdbDataSet*>(field->DataSet());
  return dataSet != nullptr && dataSet->FieldDataTypeQdb(field) == dtLink ? dataSet : nullptr;
}

}  // namespace

std::int32_t TQdbStringField::AsInteger() const {
  if (TQdbDataSet* dataSet = LinkDataSet(this)) return dataSet->GetLinkData(const_cast<TQdbStringField*>(this));
  return TStringField::AsInteger();
}

void TQdbStringField::SetAsInteger(std::int32_t value) {
  if (TQdbDataSet* dataSet = LinkDataSet(this)) return dataSet->SetLinkData(this, value);
  TStringField::SetAsInteger(value);
}

std::int32_t TQdbWideStringField::AsInteger() const {
  if (TQdbDataSet* dataSet = LinkDataSet(this)) return dataSet->GetLinkData(const_cast<TQdbWideStringField*>(this));
  return TWideStringField::AsInteger();
}

void TQdbWideStringField::SetAsInteger(std::int32_t value) {
  if (TQdbDataSet* dataSet = LinkDataSet(this)) return dataSet->SetLinkData(this, value);
  TWideStringField::SetAsInteger(value);
}

void TQdbLargeIntField::SetAsVariant(const Variant& value) {
  if (value.IsEmptyOrNull()) {
    Clear();
    return;
  }
  SetAsLargeInt(value.AsInt64());
}

bool TQdbBlobField::IsWideMemo() const {
  const auto* dataSet = dynamic_cast<const TQdbDataSet*>(DataSet());
  return dataSet != nullptr && dataSet->FieldDataTypeQdb(this) == dtWideMemo;
}

std::u16string TQdbBlobField::AsWideString() const {
  auto* dataSet = dynamic_cast<TQdbDataSet*>(DataSet());
  if (dataSet == nullptr) return TBlobField::AsString();
  TQdbBlobStream stream(*dataSet, const_cast<TQdbBlobField*>(this), bmRead);
  std::u16string text;
  stream.ReadWideString(text, static_cast<std::int32_t>(stream.Size()));
  return text;
}

void TQdbBlobField::SetAsWideString(const std::u16string& value) {
  auto* dataSet = dynamic_cast<TQdbDataSet*>(DataSet());
  if (dataSet == nullptr) return TBlobField::SetAsString(value);
  TQdbBlobStream stream(*dataSet, this, bmWrite);
  // The count is in bytes, two per UTF-16 unit: a text of 3 units passes 6.
  if (!value.empty()) stream.WriteBuffer(value.data(), static_cast<std::int32_t>(value.size() * 2));
}

std::u16string TQdbBlobField::AsString() const { return IsWideMemo() ? AsWideString() : TBlobField::AsString(); }

void TQdbBlobField::SetAsString(const std::u16string& value) {
  if (IsWideMemo())
    SetAsWideString(value);
  else
    TBlobField::SetAsString(value);
}

Variant TQdbBlobField::AsVariant() const {
  if (!IsWideMemo()) return TBlobField::AsVariant();
  // Null has to be tested here, because AsWideString returns a plain string and could not tell
  // null from an empty text.
  if (IsNull()) return Variant::Null();
  return Variant(AsWideString());
}

void TQdbBlobField::SetAsVariant(const Variant& value) {
  if (value.VarType() == varOleStr)
    SetAsWideString(value.AsString());
  else
    TBlobField::SetAsVariant(value);
}
