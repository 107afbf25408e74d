/*
 * Holds the parameters of a statement and turns ":name" references in a text into "?" markers.
 * ParseSQL with doCreate builds the collection, lookups by name then reach a parameter, and its
 * setters store the value together with a field type and the Bound flag. AssignValues carries
 * values between two collections through TParam::Assign. Lookup scans from the front, so the first
 * of several equal names is the one found.
 */
#include "platform/dataset/Params.h"

#include "platform/dataset/DBConsts.h"
#include "platform/dataset/DatabaseError.h"
#include "platform/dataset/Field.h"

namespace {
// Kinds without a case here, such as LongWord, UInt64, Null and variant arrays, give ftUnknown, so
// SetValue leaves the type open for a later value to decide.
TFieldType TypeOfValue(const Variant& v) {
  switch (v.VarType()) {
    case varSmallint: case varShortInt: case varByte: return ftSmallint;
    case varInteger: return ftInteger;
    case varWord: return ftWord;
    case varInt64: return ftLargeint;
    case varSingle: case varDouble: return ftFloat;
    case varCurrency: return ftCurrency;
    case varDate: return ftDateTime;
    case varBoolean: return ftBoolean;
    case varString: return ftString;
    case varOleStr: case varUString: return ftWideString;
    case varByteArray: return ftBlob;
    default: return ftUnknown;
  }
}

bool IsNameDelimiter(char16_t c) {
  return c == u' ' || c == u',' || c == u';' || c == u')' || c == u'\r' || c == u'\n' || c == u'\t';
}

bool IsLiteral(char16_t c) { return c == u'\'' || c == u'"' || c == u'`'; }
}  // namespace

// ---- TParam

void TParam::SetValue(const Variant& value) {
  value_ = value;
  if (dataType_ == ftUnknown) dataType_ = TypeOfValue(value);
  // Null counts as a bound value; only an unassigned variant resets the flag.
  Bound = !value.IsEmpty();
}

void TParam::SetTyped(const Variant& value, TFieldType type) {
  value_ = value;
  dataType_ = type;
  Bound = true;
}

// Type, name and Bound stay as they are, so a bound parameter remains bound, now to Null.
void TParam::Clear() { value_ = Variant::Null(); }

void TParam::AssignField(const TField* field) {
  if (field == nullptr) return;
  AssignFieldValue(field, field->AsVariant());
  name_ = field->FieldName();
}

void TParam::AssignFieldValue(const TField* field, const Variant& value) {
  if (field == nullptr) return;
  // Auto-increment is a trait of the column, not of the value, so the parameter becomes a plain
  // integer.
  dataType_ = field->DataType() == ftAutoInc ? ftInteger : field->DataType();
  Size = field->Size();
  if (value.IsEmptyOrNull())
    Clear();
  else
    value_ = value;
  Bound = true;
}

void TParam::Assign(const TPersistent* source) {
  if (const auto* other = dynamic_cast<const TParam*>(source)) {
    dataType_ = other->dataType_;
    value_ = other->IsNull() ? Variant::Null() : other->value_;
    Bound = other->Bound;
    name_ = other->name_;
    // A direction already set survives, so AssignValues cannot turn an output parameter into an
    // input one.
    if (ParamType == ptUnknown) ParamType = other->ParamType;
    Size = other->Size;
    Precision = other->Precision;
    NumericScale = other->NumericScale;
    return;
  }
  if (const auto* field = dynamic_cast<const TField*>(source)) {
    AssignField(field);
    return;
  }
  TCollectionItem::Assign(source);
}

// ---- TParams

std::unique_ptr<TCollectionItem> TParams::CreateItem() { return std::make_unique<TParam>(); }

TParam* TParams::CreateParam(TFieldType dataType, const std::u16string& name, TParamType paramType) {
  TParam* p = AddParam();
  p->SetName(name);
  p->SetDataType(dataType);
  p->ParamType = paramType;
  return p;
}

TParam* TParams::FindParam(std::u16string_view name) const {
  for (int i = 0; i < Count(); ++i)
    if (SameFieldName(Items(i)->Name(), name)) return Items(i);
  return nullptr;
}

TParam* TParams::ParamByName(std::u16string_view name) const {
  TParam* p = FindParam(name);
  if (p == nullptr) DatabaseErrorFmt(DBConsts::SParameterNotFound, {name}, owner_);
  return p;
}

void TParams::AssignValues(const TParams& source) {
  for (int i = 0; i < source.Count(); ++i)
    if (TParam* p = FindParam(source.Items(i)->Name())) p->Assign(source.Items(i));
}

std::u16string TParams::ParseSQL(std::u16string_view sql, bool doCreate) {
  if (doCreate) Clear();
  std::u16string result;
  // The result never outgrows the source, since "::" shrinks and a reference becomes a single
  // character, so one allocation is enough.
  result.reserve(sql.size());
  bool literal = false;
  size_t i = 0;
  while (i < sql.size()) {
    const char16_t c = sql[i];
    // Tested before the name scan, which would otherwise read "x::y" as a reference named ":y".
    if (c == u':' && !literal && i + 1 < sql.size() && sql[i + 1] == u':') {
      result += u':';  // "::" is a colon
      i += 2;
      continue;
    }
    if (c == u':' && !literal) {
      // The name runs to a delimiter outside quotes.
      size_t end = i + 1;
      bool quoted = false, inQuote = false;
      // Inside quotes delimiters belong to the name: :"my name") runs on to the ")" after the
      // closing quote.
      while (end < sql.size() && (inQuote || !IsNameDelimiter(sql[end]))) {
        if (IsLiteral(sql[end])) {
          inQuote = !inQuote;
          if (end == i + 1) quoted = true;
        }
        ++end;
      }
      std::u16string name(sql.substr(i + 1, end - i - 1));
      if (quoted && !name.empty()) {
        if (IsLiteral(name.front())) name.erase(0, 1);
        if (!name.empty() && IsLiteral(name.back())) name.pop_back();
      }
      // A repeated name gets another "?" but no second parameter, so the markers can outnumber the
      // parameters.
      if (doCreate && FindParam(name) == nullptr) AddParam()->SetName(name);
      result += u'?';
      i = end;
      continue;
    }
    if (IsLiteral(c)) literal = !literal;
    result += c;
    ++i;
  }
  return result;
}
