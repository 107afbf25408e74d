#pragma once
// The catalogue as the engine language and the SQL trees see it. The language layer and the
// SQL layer know relations only through narrow views (TQplCatalogLink, TQplRecordAccess,
// TQdbSqlEnvironment, TQdbSqlContext, TQdbSqlAccessor); the language's views come from
// TQplCatalogViews, this unit adds the SQL views over the real catalogue, its accessor sets
// and record accessors. A local session installs one TQdbCatalogBinding as both the
// catalogue adapters of the language services and the SQL binding (TQdbSqlLanguageServices).
//
// Lifetimes: the SQL view of an evaluation context lives in the context (its extension),
// so the views the trees keep pointers to live exactly as long as the context they were
// prepared in. A view of an accessor holds nothing but the accessor's address.
#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/query/language/QplContext.h"
#include "engine/query/language/QplCatalogViews.h"
#include "engine/query/sql/plans/QdbKeyItemTable.h"
#include "engine/query/sql/trees/QdbSqlContext.h"

class TQdbAccessor;
class TQdbAccessorSet;
class TQdbCatalog;
class TQdbRelation;

// One record accessor as the SQL trees read and write it. Before its first record (the
// missing side of an outer join) every field reads as null.
class TQdbAccessorView final : public TQdbSqlAccessor {
public:
  explicit TQdbAccessorView(TQdbAccessor& Accessor) : FAccessor(&Accessor) {}

  TQdbAccessor& Accessor() const { return *FAccessor; }

  TQdbRltnIdx RltnIdx() const override;
  const TQdbDataType* GetFieldType(int FieldNo) const override;
  // A failure of the read raises the error the session recorded.
  void GetValue(int FieldNo, TQdbDataValue& Value, const TQdbDataType* DataType) override;
  // The accessor's field bound into the record GetValue reads (not while it edits another),
  // or into the current item of its index walk where GetValue would read that.
  const TQdbDataValue* BoundField(int FieldNo, const TQdbDataType* Type) override;
  int FieldImageOffset(int FieldNo, const TQdbDataType* Type) const override;
  int16_t PutFieldValue(int FieldNo, const TQdbDataValue& Value,
                        const TQdbDataType* DataType) override;
  int FindColumn(std::u16string_view Name) override;
  int32_t RecordNo() const override;
  int32_t RecordCount() override;
  void AddFullTextResult(std::unique_ptr<TQdbFulltextResult> Result) override;

private:
  TQdbAccessor* FAccessor;
};

// The relations of an accessor set (restricted to the compile environment's available
// relations when it names any) as the SQL trees see them, and the catalogue's open
// relations by name.
class TQdbAccessorSetView final : public TQplEvalContext::TExtension,
                                  public TQdbSqlEnvironment,
                                  public TQdbSqlContext,
                                  public TQdbSqlCatalog {
public:
  // The set may be nullptr (no relations in use); so may the catalogue.
  void Bind(TQdbCatalog* Catalog, TQdbAccessorSet* AccessorSet,
            TQplCompileEnvironment* Environment);

  // ----- TQdbSqlEnvironment -----
  TQdbSqlContext& Context() override { return *this; }
  TQdbSqlCatalog* Catalog() override { return FCatalog != nullptr ? this : nullptr; }
  int16_t LastIndexNo(TQdbRltnIdx RltnIdx) override;
  const TQdbSortDef* GetIndexDef(TQdbRltnIdx RltnIdx, int16_t IndexNo) override;
  int16_t CreateTemporaryIndex(TQdbRltnIdx RltnIdx, std::unique_ptr<TQdbSortDef> Def) override;
  // EQdbEngine when a level value does not fit its column.
  void CalcIndexInfo(TQdbRltnIdx RltnIdx, int16_t IndexNo,
                     std::span<const TQdbDataValue> LevelValues, int32_t RecNo,
                     std::span<uint8_t> Info) override;
  // The key is made once; the second item is its copy with the other record number.
  void CalcIndexInfos(TQdbRltnIdx RltnIdx, int16_t IndexNo,
                      std::span<const TQdbDataValue> LevelValues, int32_t FirstRecNo,
                      std::span<uint8_t> First, int32_t LastRecNo, std::span<uint8_t> Last) override;

  // ----- TQdbSqlContext -----
  // "Table.Column" names one of the relations in use by its name (the alias relation's
  // standard name in a statement); a bare name is searched in the set's order. A column
  // a relation of the set shows from another open relation is found by that relation's
  // name too.
  bool FindField(std::u16string_view Name, TQdbSqlAccessor*& Accessor, int& FieldNo,
                 int& RltnPos) override;
  char16_t DecimalChar() const override;
  TQdbSqlAccessor* FindAccessor(std::u16string_view TableName) override;

  // ----- TQdbSqlCatalog -----
  TQdbRelation* FindRelation(std::u16string_view TableName) override;

private:
  // The view of an accessor of the set (made on first use).
  TQdbAccessorView& View(TQdbAccessor& Accessor);
  // The set's accessors in use, in the set's order.
  std::vector<TQdbAccessor*> InUse() const;
  TQdbRelation* Relation(TQdbRltnIdx RltnIdx) const;

  TQdbCatalog* FCatalog = nullptr;
  // The record CalcIndexInfo writes the level values into (kept between calls).
  TQdbKeyRecord FKeyRecord;
  TQdbAccessorSet* FAccessorSet = nullptr;
  TQplCompileEnvironment* FEnvironment = nullptr;
  std::map<const TQdbAccessor*, std::unique_ptr<TQdbAccessorView>> FViews;
};

// The language's catalogue views together with the SQL views of evaluation contexts.
class TQdbCatalogBinding final : public TQplCatalogViews, public TQdbSqlBinding {
public:
  // The view kept in the context, bound to the context's accessor set and the environment.
  TQdbSqlEnvironment& SqlEnvironment(TQplEvalContext& Context,
                                     TQplCompileEnvironment& Environment) override;
};
