#pragma once
// Definition collections of the dataset components:
//   TQdbFieldDefs      the field definitions with the engine's own column type, shadowing the
//                      data set's framework field definitions (one item per framework
//                      definition, paired by the framework definition's collection ID)
//   TQdbBaseTableDefs  per-table settings of a database component (edit locks)
//   TQdbForeignKeyDefs foreign keys of a data set
//   TQdbFulltextIndexDefs full-text indexes of a data set
// The last two are refreshed from an open table through IQdbDefinitionReader, which the
// table component implements.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "components/QdbDataTypes.h"
#include "platform/dataset/FieldDefs.h"
#include "platform/rtl/Collection.h"

class TDataSet;
class TQdbFieldDefs;

// Bits of a field definition's options word (the engine's column options).
inline constexpr std::uint16_t kFieldOptionCalculated = 0x01;    // computed on update
inline constexpr std::uint16_t kFieldOptionNullByte = 0x08;      // handed to field readers
inline constexpr std::uint16_t kFieldOptionNullable = 0x20;
inline constexpr std::uint16_t kFieldOptionSpecial = 0x40;

class TQdbFieldDef : public TCollectionItem {
public:
  ~TQdbFieldDef() override;

  // Delegated to the framework definition; EDatabaseError "FieldDef does not exist." when
  // it is gone.
  std::u16string Name() const;
  void SetName(const std::u16string& value);
  int Size() const;
  void SetSize(int value);
  int Precision() const;
  void SetPrecision(int value);
  bool Required() const;
  void SetRequired(bool value);
  bool Nullable() const { return !Required(); }
  void SetNullable(bool value) { SetRequired(!value); }
  TFieldType DataType() const;
  int FieldNo() const;
  void SetFieldNo(int value);
  TFieldAttributes Attributes() const;
  void SetAttributes(TFieldAttributes value);
  bool InternalCalcField() const;
  void SetInternalCalcField(bool value);

  // The component type; a framework type changed on the framework side wins (the type
  // then reads as the one mapped from it).
  QdbDataSet::TQdbDataType DataTypeQdb() const;
  // Also sets the framework type mapped from it.
  void SetDataTypeQdb(QdbDataSet::TQdbDataType value);
  bool IsSpecial() const { return (Options & kFieldOptionSpecial) != 0; }
  void SetIsSpecial(bool value);

  // Collation of text columns, values of an enumeration, linked table of link and relation
  // columns, identifier columns of a record-id column.
  std::u16string Specification;
  std::u16string CalcExpression;
  std::int16_t InitialFieldNo = 0;
  std::uint16_t Options = 0;
  // Where the column lies in the engine's record image.
  int BufferPosition = 0;
  int BufferSize = 0;

  // The framework definition, or nullptr when it was freed.
  TFieldDef* BaseDef() const;
  int BaseId() const { return baseId_; }
  TFieldDefs* GetBaseFieldDefs() const;

  void Assign(const TPersistent* source) override;
  // The framework definition's name; the item's own display name without it.
  std::u16string DisplayName() const override;
  std::u16string ClassName() const override { return u"TQdbFieldDef"; }

private:
  friend class TQdbFieldDefs;
  TFieldDef& Base() const;
  int baseId_ = -1;
  mutable QdbDataSet::TQdbDataType dataTypeQdb_ = QdbDataSet::dtUnknown;
};

class TQdbFieldDefs : public TCollection {
public:
  // owner: the framework data set whose field definitions this collection shadows.
  explicit TQdbFieldDefs(TDataSet* owner);
  ~TQdbFieldDefs() override;

  TDataSet* Owner() const { return owner_; }
  TFieldDefs* GetBaseFieldDefs() const { return base_; }
  void SetBaseFieldDefs(TFieldDefs* value) { base_ = value; }

  // As many as the framework has definitions.
  int Count() const;
  TQdbFieldDef* GetFieldDef(int index);
  void SetFieldDef(int index, const TQdbFieldDef* value) { GetFieldDef(index)->Assign(value); }
  TQdbFieldDef* Items(int index) { return GetFieldDef(index); }

  // New definitions; the collation is the Specification of text and memo columns.
  TQdbFieldDef* Add(const std::u16string& name, QdbDataSet::TQdbDataType type, int size,
                    bool required = false);
  TQdbFieldDef* Add(const std::u16string& name, QdbDataSet::TQdbDataType type, int size,
                    const std::u16string& collation, bool required);
  // The definition of that name, or nullptr.
  TQdbFieldDef* Find(std::u16string_view name);
  // The definition of that name; EDatabaseError "Field %s not found".
  TQdbFieldDef* FieldByName(std::u16string_view name);
  int IndexOf(std::u16string_view name) const;
  // Moves the definition and its framework definition.
  void MoveFieldDef(int index, int newIndex);
  // Removes every definition and every framework definition.
  void Clear();
  // From TQdbFieldDefs or framework field definitions; anything else the collection's way.
  void Assign(const TPersistent* source) override;
  std::u16string ClassName() const override { return u"TQdbFieldDefs"; }

protected:
  // A new item comes with a new framework definition.
  std::unique_ptr<TCollectionItem> CreateItem() override;

private:
  TQdbFieldDef* ItemFor(const TFieldDef& base);
  TQdbFieldDef* AddNew();
  TDataSet* owner_;
  TFieldDefs* base_;
};

// ---- per-table settings of a database component

class TQdbBaseTableDef : public TCollectionItem {
public:
  bool UseEditLocks() const { return useEditLocks_; }
  // A new value is reported to the collection's OnEditLocksChanged.
  void SetUseEditLocks(bool value);
  std::u16string DisplayName() const override { return name_; }
  void SetDisplayName(const std::u16string& value) override;
  void Assign(const TPersistent* source) override;
  std::u16string ClassName() const override { return u"TQdbBaseTableDef"; }

private:
  std::u16string name_;
  bool useEditLocks_ = true;
};

class TQdbBaseTableDefs : public TCollection {
public:
  explicit TQdbBaseTableDefs(TPersistent* owner) : owner_(owner) {}
  TPersistent* Owner() const { return owner_; }
  TQdbBaseTableDef* Items(int index) const { return static_cast<TQdbBaseTableDef*>(TCollection::Items(index)); }
  TQdbBaseTableDef* AddTableDef(const std::u16string& name);
  // Display names compared ignoring case; -1 or nullptr when absent.
  int IndexOf(std::u16string_view name) const;
  TQdbBaseTableDef* Find(std::u16string_view name) const;
  // Called when an item's UseEditLocks changes (the database applies it while connected).
  std::function<void(TQdbBaseTableDef& item)> OnEditLocksChanged;
  std::u16string ClassName() const override { return u"TQdbBaseTableDefs"; }

protected:
  std::unique_ptr<TCollectionItem> CreateItem() override;

private:
  TPersistent* owner_;
};

// ---- foreign keys and full-text indexes of a data set

class TQdbForeignKeyDefs;
class TQdbFulltextIndexDefs;

// Fills the collections from an open table (the table component implements it).
class IQdbDefinitionReader {
public:
  virtual void ReadForeignKeyDefs(TQdbForeignKeyDefs& defs) = 0;
  virtual void ReadFulltextIndexDefs(TQdbFulltextIndexDefs& defs) = 0;

protected:
  ~IQdbDefinitionReader() = default;
};

enum TQdbForeignKeyAction : std::uint8_t { tiaReject, tiaSetNull, tiaSetDefault, tiaCascade };

// A component-side foreign key (the engine has a definition class of the same name).
namespace QdbDataSet {
class TQdbForeignKeyDef : public TNamedItem {
public:
  std::u16string ParentTableName;
  std::u16string ParentFields;  // ";"-separated
  std::u16string ChildFields;   // ";"-separated
  TQdbForeignKeyAction UpdateAction = tiaReject;
  TQdbForeignKeyAction DeleteAction = tiaReject;
  void Assign(const TPersistent* source) override;
  std::u16string ClassName() const override { return u"TQdbForeignKeyDef"; }

protected:
  const char16_t* DuplicateNameText() const override;
};
}  // namespace QdbDataSet

class TQdbForeignKeyDefs : public TDefCollection {
public:
  explicit TQdbForeignKeyDefs(TDataSet* dataSet) : TDefCollection(dataSet) {}
  QdbDataSet::TQdbForeignKeyDef* GetIntegrityRule(int index) const { return static_cast<QdbDataSet::TQdbForeignKeyDef*>(Items(index)); }
  void SetIntegrityRule(int index, const QdbDataSet::TQdbForeignKeyDef* value) { GetIntegrityRule(index)->Assign(value); }
  QdbDataSet::TQdbForeignKeyDef* Add() { return static_cast<QdbDataSet::TQdbForeignKeyDef*>(TCollection::Add()); }
  QdbDataSet::TQdbForeignKeyDef* Add(const std::u16string& parentTableName, const std::u16string& parentFields,
                         const std::u16string& childFields, TQdbForeignKeyAction updateAction,
                         TQdbForeignKeyAction deleteAction);
  // Refreshes the collection from the data set's table when the data set can read it.
  void Update();
  using TCollection::Assign;
  std::u16string ClassName() const override { return u"TQdbForeignKeyDefs"; }

protected:
  using TDefCollection::Update;
  std::unique_ptr<TCollectionItem> CreateItem() override;
};

enum TQdbFulltextIndexOption : unsigned { tfoUpdateDictionary = 1 };
using TQdbFulltextIndexOptions = unsigned;

class TQdbFulltextIndexDef : public TNamedItem {
public:
  std::u16string Fields;  // ";"-separated
  std::u16string Dictionary;
  TQdbFulltextIndexOptions Options = 0;
  std::uint16_t MinRelevance = 0;
  std::u16string Separators;
  void Assign(const TPersistent* source) override;
  std::u16string ClassName() const override { return u"TQdbFulltextIndexDef"; }

protected:
  const char16_t* DuplicateNameText() const override;
};

class TQdbFulltextIndexDefs : public TDefCollection {
public:
  explicit TQdbFulltextIndexDefs(TDataSet* dataSet) : TDefCollection(dataSet) {}
  TQdbFulltextIndexDef* GetFulltextIndexDef(int index) const { return static_cast<TQdbFulltextIndexDef*>(Items(index)); }
  void SetFulltextIndexDef(int index, const TQdbFulltextIndexDef* value) { GetFulltextIndexDef(index)->Assign(value); }
  TQdbFulltextIndexDef* Add() { return static_cast<TQdbFulltextIndexDef*>(TCollection::Add()); }
  TQdbFulltextIndexDef* Add(const std::u16string& fields, const std::u16string& dictionary,
                            TQdbFulltextIndexOptions options, std::uint16_t minRelevance);
  void Update();
  using TCollection::Assign;
  std::u16string ClassName() const override { return u"TQdbFulltextIndexDefs"; }

protected:
  using TDefCollection::Update;
  std::unique_ptr<TCollectionItem> CreateItem() override;
};
