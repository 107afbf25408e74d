#pragma once
// TParams: the named parameters of a statement. ParseSQL reads ":name" references out of
// a statement text (outside quotes; "::" stands for a colon) and replaces them by "?".
#include <string>
#include <string_view>
#include <vector>

#include "platform/dataset/DBTypes.h"
#include "platform/dataset/Variant.h"
#include "platform/rtl/Collection.h"

class TComponent;
class TField;

enum TParamType : std::uint8_t { ptUnknown, ptInput, ptOutput, ptInputOutput, ptResult };

class TParam : public TCollectionItem {
public:
  const std::u16string& Name() const { return name_; }
  void SetName(const std::u16string& value) { name_ = value; }
  std::u16string DisplayName() const override { return name_; }
  TFieldType DataType() const { return dataType_; }
  void SetDataType(TFieldType value) { dataType_ = value; }
  TParamType ParamType = ptUnknown;
  int Size = 0;
  int Precision = 0;
  int NumericScale = 0;
  // Whether the parameter got its value explicitly (master data sources fill only
  // parameters that are not bound).
  bool Bound = false;

  // The value; a parameter of unknown type takes the type of the first value it gets.
  const Variant& Value() const { return value_; }
  void SetValue(const Variant& value);
  bool IsNull() const { return value_.IsEmptyOrNull(); }
  void Clear();

  std::u16string AsString() const { return VarToStr(value_); }
  void SetAsString(const std::u16string& value) { SetTyped(Variant(value), ftString); }
  std::u16string AsWideString() const { return AsString(); }
  void SetAsWideString(const std::u16string& value) { SetTyped(Variant(value), ftWideString); }
  std::int32_t AsInteger() const { return IsNull() ? 0 : value_.AsInteger(); }
  void SetAsInteger(std::int32_t value) { SetTyped(Variant(value), ftInteger); }
  std::int16_t AsSmallInt() const { return static_cast<std::int16_t>(AsInteger()); }
  void SetAsSmallInt(std::int16_t value) { SetTyped(Variant(value), ftSmallint); }
  std::int64_t AsLargeInt() const { return IsNull() ? 0 : value_.AsInt64(); }
  void SetAsLargeInt(std::int64_t value) { SetTyped(Variant(value), ftLargeint); }
  double AsFloat() const { return IsNull() ? 0 : value_.AsDouble(); }
  void SetAsFloat(double value) { SetTyped(Variant(value), ftFloat); }
  Currency AsCurrency() const { return IsNull() ? Currency{} : value_.AsCurrency(); }
  void SetAsCurrency(Currency value) { SetTyped(Variant(value), ftCurrency); }
  bool AsBoolean() const { return !IsNull() && value_.AsBoolean(); }
  void SetAsBoolean(bool value) { SetTyped(Variant(value), ftBoolean); }
  double AsDateTime() const { return IsNull() ? 0 : value_.AsDateTime(); }
  void SetAsDateTime(double value) { SetTyped(Variant::FromDateTime(value), ftDateTime); }
  void SetAsDate(double value) { SetTyped(Variant::FromDateTime(value), ftDate); }
  void SetAsTime(double value) { SetTyped(Variant::FromDateTime(value), ftTime); }
  void SetAsBlob(std::vector<std::uint8_t> bytes) { SetTyped(Variant::ByteArray(std::move(bytes)), ftBlob); }
  void SetAsMemo(const std::u16string& value) { SetTyped(Variant(value), ftMemo); }

  // Takes the value and type of a field (the name too with AssignField).
  void AssignField(const TField* field);
  void AssignFieldValue(const TField* field, const Variant& value);
  void Assign(const TPersistent* source) override;
  std::u16string ClassName() const override { return u"TParam"; }

private:
  void SetTyped(const Variant& value, TFieldType type);
  std::u16string name_;
  TFieldType dataType_ = ftUnknown;
  Variant value_;
};

class TParams : public TCollection {
public:
  // owner: the component named in "Parameter '%s' not found".
  explicit TParams(TComponent* owner = nullptr) : owner_(owner) {}
  TParam* Items(int index) const { return static_cast<TParam*>(TCollection::Items(index)); }
  TParam* operator[](int index) const { return Items(index); }
  TParam* AddParam() { return static_cast<TParam*>(Add()); }
  TParam* CreateParam(TFieldType dataType, const std::u16string& name, TParamType paramType);
  // The parameter of that name (ignoring case), or nullptr.
  TParam* FindParam(std::u16string_view name) const;
  // The parameter of that name; EDatabaseError "Parameter '%s' not found".
  TParam* ParamByName(std::u16string_view name) const;
  // Assigns the parameters of the same names from source.
  void AssignValues(const TParams& source);
  // Replaces every ":name" of the text by "?" and answers the result; with doCreate the
  // collection is cleared first and gets one parameter per distinct name, in the order
  // of first appearance. Quotes ('...', "...", `...`) protect their content; "::" stands
  // for a colon; a quoted name (:"my name") loses its quotes.
  std::u16string ParseSQL(std::u16string_view sql, bool doCreate);
  std::u16string ClassName() const override { return u"TParams"; }

protected:
  std::unique_ptr<TCollectionItem> CreateItem() override;

private:
  TComponent* owner_;
};
