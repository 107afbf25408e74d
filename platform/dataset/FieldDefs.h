#pragma once
// Definition collections of a data set: the field definitions (what columns the cursor
// has), the index definitions and the check constraints. Each item keeps the ID its
// collection gave it, so other collections can pair their items with it.
#include <string>
#include <string_view>

#include "platform/dataset/DBTypes.h"
#include "platform/dataset/Field.h"
#include "platform/rtl/Collection.h"

class TDataSet;

// A collection of named definitions belonging to a data set.
class TDefCollection : public TCollection {
public:
  explicit TDefCollection(TDataSet* dataSet) : dataSet_(dataSet) {}
  TDataSet* DataSet() const { return dataSet_; }
  // Whether the collection matches the cursor (cleared when the definitions change).
  bool Updated = false;
  int IndexOf(std::u16string_view name) const;
  // The item of that name (ignoring case), or nullptr.
  TCollectionItem* FindItem(std::u16string_view name) const;
  // Fired when the definitions change from outside (not while the data set reads them
  // from its cursor, nor while its owner is loading).
  TNotifyEvent OnUpdate;
  // Brackets the data set's own reading of the definitions.
  void BeginInternalUpdate() { ++internalUpdateCount_; }
  void EndInternalUpdate() { --internalUpdateCount_; }

protected:
  void Update(TCollectionItem* item) override;

private:
  TDataSet* dataSet_;
  int internalUpdateCount_ = 0;
};

class TNamedItem : public TCollectionItem {
public:
  const std::u16string& Name() const { return name_; }
  // Refuses a name another item of the collection has ("Duplicate ... name").
  void SetName(const std::u16string& value);
  std::u16string DisplayName() const override { return name_; }
  void SetDisplayName(const std::u16string& value) override { SetName(value); }

protected:
  virtual const char16_t* DuplicateNameText() const;

private:
  std::u16string name_;
};

class TFieldDef : public TNamedItem {
public:
  TFieldType DataType() const { return dataType_; }
  void SetDataType(TFieldType value);
  int Size() const { return size_; }
  void SetSize(int value);
  int Precision() const { return precision_; }
  void SetPrecision(int value);
  bool Required() const { return (attributes_ & faRequired) != 0; }
  void SetRequired(bool value);
  TFieldAttributes Attributes() const { return attributes_; }
  void SetAttributes(TFieldAttributes value);
  int FieldNo() const { return fieldNo_; }
  void SetFieldNo(int value) { fieldNo_ = value; }
  bool InternalCalcField() const { return internalCalcField_; }
  void SetInternalCalcField(bool value);
  // Creates the field this definition describes, in the definition's data set.
  TField* CreateField(TComponent* owner);
  void Assign(const TPersistent* source) override;
  std::u16string ClassName() const override { return u"TFieldDef"; }

protected:
  const char16_t* DuplicateNameText() const override;

private:
  TFieldType dataType_ = ftUnknown;
  int size_ = 0;
  int precision_ = 0;
  TFieldAttributes attributes_ = 0;
  int fieldNo_ = 0;
  bool internalCalcField_ = false;
};

class TFieldDefs : public TDefCollection {
public:
  explicit TFieldDefs(TDataSet* dataSet) : TDefCollection(dataSet) {}
  TFieldDef* Items(int index) const { return static_cast<TFieldDef*>(TCollection::Items(index)); }
  TFieldDef* AddFieldDef() { return static_cast<TFieldDef*>(Add()); }
  TFieldDef* Add(const std::u16string& name, TFieldType dataType, int size = 0, bool required = false);
  using TCollection::Add;
  // The definition of that name; EDatabaseError "Field '%s' not found" when absent.
  TFieldDef* Find(std::u16string_view name) const;
  TFieldDef* FindDef(std::u16string_view name) const { return static_cast<TFieldDef*>(FindItem(name)); }
  // Reads the definitions from the cursor (opening it for information when closed).
  void Update();
  std::u16string ClassName() const override { return u"TFieldDefs"; }

protected:
  std::unique_ptr<TCollectionItem> CreateItem() override;
};

class TIndexDef : public TNamedItem {
public:
  std::u16string Fields;        // ";"-separated
  std::u16string Expression;    // for expression indexes
  std::u16string DescFields;    // ";"-separated descending fields
  std::u16string CaseInsFields;
  std::u16string Source;
  TIndexOptions Options = 0;
  void Assign(const TPersistent* source) override;
  std::u16string ClassName() const override { return u"TIndexDef"; }

protected:
  const char16_t* DuplicateNameText() const override;
};

class TIndexDefs : public TDefCollection {
public:
  explicit TIndexDefs(TDataSet* dataSet) : TDefCollection(dataSet) {}
  TIndexDef* Items(int index) const { return static_cast<TIndexDef*>(TCollection::Items(index)); }
  TIndexDef* AddIndexDef() { return static_cast<TIndexDef*>(Add()); }
  TIndexDef* Add(const std::u16string& name, const std::u16string& fields, TIndexOptions options);
  using TCollection::Add;
  // The definition of that name; EDatabaseError "Index '%s' not found" when absent.
  TIndexDef* Find(std::u16string_view name) const;
  TIndexDef* FindDef(std::u16string_view name) const { return static_cast<TIndexDef*>(FindItem(name)); }
  // The first index whose fields begin with the given ones (ignoring case), or nullptr.
  TIndexDef* GetIndexForFields(std::u16string_view fields, bool caseInsensitive) const;
  // Asks the data set to read its index definitions (UpdateIndexDefs).
  void Update();
  std::u16string ClassName() const override { return u"TIndexDefs"; }

protected:
  std::unique_ptr<TCollectionItem> CreateItem() override;
};

class TCheckConstraint : public TCollectionItem {
public:
  std::u16string CustomConstraint;
  std::u16string ErrorMessage;
  std::u16string ImportedConstraint;
  bool FromDictionary = true;
  void Assign(const TPersistent* source) override;
  // The name given to the constraint; without one its custom or imported constraint.
  std::u16string DisplayName() const override;
  void SetDisplayName(const std::u16string& value) override;
  std::u16string ClassName() const override { return u"TCheckConstraint"; }

private:
  std::u16string displayName_;
};

class TCheckConstraints : public TCollection {
public:
  TCheckConstraint* Items(int index) const { return static_cast<TCheckConstraint*>(TCollection::Items(index)); }
  TCheckConstraint* AddConstraint() { return static_cast<TCheckConstraint*>(Add()); }
  std::u16string ClassName() const override { return u"TCheckConstraints"; }

protected:
  std::unique_ptr<TCollectionItem> CreateItem() override;
};
