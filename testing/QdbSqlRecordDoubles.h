#pragma once
// Test doubles of the relations in use for the SQL expression and condition trees: a small
// in-memory described record per relation (named columns with types and one current value
// each) and a context that finds columns bare or as relation "." column.
// TestCatalogRelation and TestSqlCatalog stand for the catalogue's open relations by name.
// TestSqlEnvironment binds image relations to an evaluation context and compile environment
// of its own, as the catalogue's binding will.
// Header-only: a test binary that uses it links engine_query_sql.
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/support/EQdbEngine.h"
#include "engine/foundation/text/vnCollation.h"
#include "engine/foundation/values/QdbData.h"
#include "engine/query/language/QplContext.h"
#include "engine/query/language/QplRecordAccess.h"
#include "engine/query/language/QplSystem.h"
#include "engine/query/sql/trees/QdbExpression.h"
#include "engine/query/sql/trees/QdbSqlContext.h"
#include "engine/storage/definitions/QdbDefinitions.h"
#include "engine/storage/definitions/QdbSortDef.h"
#include "engine/storage/fulltext/QdbFulltextResult.h"
#include "engine/storage/relations/QdbRelation.h"

namespace testing_support {

class TestSqlRelation : public TQdbSqlAccessor {
public:
  TestSqlRelation(std::u16string name, TQdbRltnIdx rltnIdx)
      : name_(std::move(name)), rltnIdx_(rltnIdx) {}

  const std::u16string& Name() const { return name_; }
  // Appends a column holding NULL; answers its 1-based number.
  int AddColumn(std::u16string name, const TQdbDataType* type) {
    columns_.push_back(Column{std::move(name), type, {}});
    type->SetNullOrDefault(columns_.back().Value);
    return static_cast<int>(columns_.size());
  }
  void SetInteger(int fieldNo, int64_t n) { Type(fieldNo)->SetInteger(At(fieldNo).Value, n); }
  void SetDouble(int fieldNo, double x) { Type(fieldNo)->SetDouble(At(fieldNo).Value, x); }
  void SetText(int fieldNo, std::u16string_view s) {
    Type(fieldNo)->SetWideString(At(fieldNo).Value, s);
  }
  void SetNull(int fieldNo) { Type(fieldNo)->SetNull(At(fieldNo).Value); }
  const TQdbDataValue& Value(int fieldNo) { return At(fieldNo).Value; }
  // PutFieldValue answers -1 (refused) while set.
  void SetReadOnly(bool readOnly) { readOnly_ = readOnly; }
  // The current record's number and the relation's record count.
  int32_t CurrentRecordNo = 1;
  int32_t Records = 0;
  std::vector<std::unique_ptr<TQdbFulltextResult>> FullTextResults;

  TQdbRltnIdx RltnIdx() const override { return rltnIdx_; }
  const TQdbDataType* GetFieldType(int fieldNo) const override {
    return columns_.at(static_cast<size_t>(fieldNo - 1)).Type;
  }
  void GetValue(int fieldNo, TQdbDataValue& value, const TQdbDataType* type) override {
    TQdbDataType::Convert(At(fieldNo).Value, value, Type(fieldNo), type, true);
  }
  int16_t PutFieldValue(int fieldNo, const TQdbDataValue& value,
                        const TQdbDataType* type) override {
    if (readOnly_) return -1;
    At(fieldNo).Value = TQdbDataValue{};
    TQdbDataType::Convert(value, At(fieldNo).Value, type, Type(fieldNo), true);
    return 0;
  }
  // 1-based; 0 when the relation has no such column.
  int FindColumn(std::u16string_view name) override {
    for (size_t i = 0; i < columns_.size(); ++i)
      if (CompareTextBuiltIn(columns_[i].Name, name) == 0) return static_cast<int>(i) + 1;
    return 0;
  }
  int32_t RecordNo() const override { return CurrentRecordNo; }
  int32_t RecordCount() override { return Records; }
  void AddFullTextResult(std::unique_ptr<TQdbFulltextResult> result) override {
    FullTextResults.push_back(std::move(result));
  }

private:
  struct Column {
    std::u16string Name;
    const TQdbDataType* Type;
    TQdbDataValue Value;
  };
  Column& At(int fieldNo) { return columns_.at(static_cast<size_t>(fieldNo - 1)); }
  const TQdbDataType* Type(int fieldNo) const { return GetFieldType(fieldNo); }

  std::u16string name_;
  TQdbRltnIdx rltnIdx_;
  std::vector<Column> columns_;
  bool readOnly_ = false;
};

// The relations in use, in their order.
class TestSqlContext : public TQdbSqlContext {
public:
  void Add(TestSqlRelation& relation) { relations_.push_back(&relation); }

  bool FindField(std::u16string_view name, TQdbSqlAccessor*& accessor, int& fieldNo,
                 int& rltnPos) override {
    const size_t dot = name.find(u'.');
    for (size_t i = 0; i < relations_.size(); ++i) {
      TestSqlRelation& relation = *relations_[i];
      std::u16string_view column = name;
      if (dot != std::u16string_view::npos) {
        if (CompareTextBuiltIn(name.substr(0, dot), relation.Name()) != 0) continue;
        column = name.substr(dot + 1);
      }
      if (const int no = relation.FindColumn(column); no > 0) {
        accessor = &relation;
        fieldNo = no;
        rltnPos = static_cast<int>(i);
        return true;
      }
    }
    return false;
  }
  char16_t DecimalChar() const override { return u','; }
  // The first relation is the primary one.
  TQdbSqlAccessor* FindAccessor(std::u16string_view name) override {
    for (auto* relation : relations_)
      if (name.empty() || CompareTextBuiltIn(relation->Name(), name) == 0) return relation;
    return nullptr;
  }

private:
  std::vector<TestSqlRelation*> relations_;
};

// A relation that only has a name and column definitions.
class TestCatalogRelation final : public TQdbRelation {
public:
  explicit TestCatalogRelation(std::u16string fullName)
      : TQdbRelation(nullptr), fullName_(std::move(fullName)) {}

  void AddColumn(std::u16string name, const TQdbDataType* type) {
    ColumnDefs().Add(std::move(name), type, 0);
  }

  // What ReadNextRecordId and GetRecordCount answer.
  int32_t NextRecordId = 1;
  int32_t RecordCount = 0;

  std::u16string GetFullName() override { return fullName_; }
  TQdbEngineResult ReadNextRecordId() override { return TQdbEngineResult::Success(NextRecordId); }
  int32_t GetRecordCount() override { return RecordCount; }
  int16_t FindColumn(const std::u16string& name, bool) override {
    return static_cast<int16_t>(ColumnDefs().Find(name) + 1);
  }
  std::u16string CalcIndexFileName(const std::u16string& name) override { return name; }
  bool IsSameTableName(const std::u16string& name) override {
    return CompareNamesBuiltIn(CalcStdTableName(name), CalcStdTableName(fullName_)) == 0;
  }
  TQdbEngineResult Close() override { return TQdbEngineResult::Success(); }
  std::u16string CalcRelTableFileName(const std::u16string& name) override { return name; }
  std::span<uint8_t> GetIndexWorkInfo(TQdbSortNo, int32_t) override { return {}; }
  TQdbIndexSearch FindFirstIndexInfo(TQdbIndexNo, std::span<uint8_t>) override { return TQdbTreeFind::Found; }
  TQdbIndexSearch FindSortInfo(TQdbSortNo, std::span<const uint8_t>, std::span<uint8_t>) override {
    return TQdbTreeFind::None;
  }
  TQdbIndexSearch FindNextIndexInfo(TQdbIndexNo, std::span<uint8_t>) override { return TQdbTreeFind::Found; }
  TQdbIndexSearch FindLastIndexInfo(TQdbIndexNo, std::span<uint8_t>) override { return TQdbTreeFind::Found; }
  TQdbIndexSearch FindPrevIndexInfo(TQdbIndexNo, std::span<uint8_t>) override { return TQdbTreeFind::Found; }
  TQdbSortNo FindIndex(const TQdbSortDef&, TQdbIndexFindOptions, bool&) override { return -1; }

private:
  std::u16string fullName_;
};

class TestSqlCatalog : public TQdbSqlCatalog {
public:
  void Add(TestCatalogRelation& relation) { relations_.push_back(&relation); }
  TQdbRelation* FindRelation(std::u16string_view name) override {
    for (auto* relation : relations_)
      if (relation->IsSameTableName(std::u16string(name))) return relation;
    return nullptr;
  }

private:
  std::vector<TestCatalogRelation*> relations_;
};

// A relation whose current record is a record image: its own, or one lent to it. Columns
// are laid out by the caller (name, type, position in the image).
class TestImageRelation : public TQdbSqlAccessor {
public:
  TestImageRelation(std::u16string name, TQdbRltnIdx rltnIdx) : name_(std::move(name)), rltnIdx_(rltnIdx) {}

  const std::u16string& Name() const { return name_; }
  void AddColumn(std::u16string name, const TQdbDataType* type, int position) {
    columns_.push_back(Column{std::move(name), type, position});
  }
  void SetRecord(std::span<const uint8_t> record) { record_ = record; }
  std::span<const uint8_t> Record() const { return record_; }

  TQdbRltnIdx RltnIdx() const override { return rltnIdx_; }
  const TQdbDataType* GetFieldType(int fieldNo) const override {
    return columns_.at(static_cast<size_t>(fieldNo - 1)).Type;
  }
  void GetValue(int fieldNo, TQdbDataValue& value, const TQdbDataType* type) override {
    const Column& column = columns_.at(static_cast<size_t>(fieldNo - 1));
    if (static_cast<size_t>(column.Position + column.Type->GetDataSize()) > record_.size())
      throw EQdbEngine(52, name_);
    TQdbDataValue field;
    column.Type->SetReference(field, const_cast<uint8_t*>(record_.data() + column.Position));
    TQdbDataType::Convert(field, value, column.Type, type, true);
  }
  int16_t PutFieldValue(int, const TQdbDataValue&, const TQdbDataType*) override { return -1; }
  int FindColumn(std::u16string_view name) override {
    for (size_t i = 0; i < columns_.size(); ++i)
      if (CompareTextBuiltIn(columns_[i].Name, name) == 0) return static_cast<int>(i) + 1;
    return 0;
  }
  int32_t RecordNo() const override { return 1; }
  int32_t RecordCount() override { return 1; }
  void AddFullTextResult(std::unique_ptr<TQdbFulltextResult>) override {}

private:
  struct Column {
    std::u16string Name;
    const TQdbDataType* Type;
    int Position;
  };
  std::u16string name_;
  TQdbRltnIdx rltnIdx_;
  std::vector<Column> columns_;
  std::span<const uint8_t> record_;
};

// An environment of image relations: the relations in use are those the compile
// environment bound last makes available (all when its set is empty); its own context and
// compile environment serve tests that create SQL classes directly. The record access
// switches a relation to a lent record image and back.
class TestSqlEnvironment : public TQdbSqlBinding,
                           public TQdbSqlEnvironment,
                           public TQdbSqlContext,
                           public TQplRecordAccess {
public:
  TestSqlEnvironment() { EvalContext.SetRecordAccess(this); }

  TQplCompileEnvironment CompileEnvironment{GetSystemLibrary(), nullptr};
  TQplEvalContext EvalContext{GetSystemLibrary(), nullptr};

  void Add(TestImageRelation& relation, std::span<const uint8_t> ownRecord) {
    relations_.push_back(&relation);
    relation.SetRecord(ownRecord);
  }

  // The compile environment last bound says which relations are in use.
  TQdbSqlEnvironment& SqlEnvironment(TQplEvalContext&, TQplCompileEnvironment& environment) override {
    bound_ = &environment;
    return *this;
  }
  TQdbSqlContext& Context() override { return *this; }
  TQdbSqlCatalog* Catalog() override { return nullptr; }

  // ----- TQplRecordAccess: only the switching of records is used -----
  const TQdbDataType* GetColumnValue(TQdbRltnIdx rltnIdx, int columnNo,
                                     TQdbDataValue& value) override {
    TestImageRelation& relation = Relation(rltnIdx);
    relation.GetValue(columnNo, value, relation.GetFieldType(columnNo));
    return relation.GetFieldType(columnNo);
  }
  void SetColumnValue(TQdbRltnIdx, int, const TQdbDataValue&, const TQdbDataType*) override {
    throw EQdbEngine(9999);  // image relations are read only
  }
  TQdbConstRecordBytes SwitchRecBuffer(TQdbRltnIdx rltnIdx, TQdbConstRecordBytes record) override {
    TestImageRelation& relation = Relation(rltnIdx);
    const TQdbConstRecordBytes previous = relation.Record();
    relation.SetRecord(record);
    return previous;
  }

  bool FindField(std::u16string_view name, TQdbSqlAccessor*& accessor, int& fieldNo,
                 int& rltnPos) override {
    const TQdbRltnIdxSet& available = bound_->FAvailableRltnIdxs;
    for (size_t i = 0; i < relations_.size(); ++i) {
      TestImageRelation& relation = *relations_[i];
      if (!RltnIdxSetIsEmpty(available) && !RltnIdxSetContains(available, relation.RltnIdx()))
        continue;
      if (const int no = relation.FindColumn(name); no > 0) {
        accessor = &relation;
        fieldNo = no;
        rltnPos = static_cast<int>(i);
        return true;
      }
    }
    return false;
  }
  char16_t DecimalChar() const override { return u','; }

  // Indexes by number per relation; CalcIndexInfo records "record number: level values".
  bool AutoCreateIndexes = false;
  std::vector<std::u16string> IndexItems;
  void AddIndex(TQdbRltnIdx rltnIdx, std::unique_ptr<TQdbSortDef> def) {
    indexes_[rltnIdx].push_back(std::move(def));
  }
  int16_t LastIndexNo(TQdbRltnIdx rltnIdx) override {
    return static_cast<int16_t>(indexes_[rltnIdx].size()) - 1;
  }
  // The indexes whose definitions were asked for (a real one opens the index file for it).
  std::set<std::pair<TQdbRltnIdx, int16_t>> IndexDefsRead;
  const TQdbSortDef* GetIndexDef(TQdbRltnIdx rltnIdx, int16_t indexNo) override {
    IndexDefsRead.emplace(rltnIdx, indexNo);
    auto& list = indexes_[rltnIdx];
    return indexNo >= 0 && static_cast<size_t>(indexNo) < list.size() ? list[indexNo].get() : nullptr;
  }
  int16_t CreateTemporaryIndex(TQdbRltnIdx rltnIdx, std::unique_ptr<TQdbSortDef> def) override {
    if (!AutoCreateIndexes) return -1;
    AddIndex(rltnIdx, std::move(def));
    return LastIndexNo(rltnIdx);
  }
  void CalcIndexInfo(TQdbRltnIdx rltnIdx, int16_t indexNo, std::span<const TQdbDataValue> values,
                     int32_t recNo, std::span<uint8_t>) override {
    const TQdbSortDef& def = *GetIndexDef(rltnIdx, indexNo);
    const std::string number = std::to_string(recNo);
    std::u16string item(number.begin(), number.end());
    item += u":";
    for (size_t i = 0; i < values.size(); ++i)
      item += u" " + ValueToDisplayText(values[i], Relation(rltnIdx).GetFieldType(
                                                       def.Level(static_cast<int>(i)).ColumnNo));
    IndexItems.push_back(std::move(item));
  }

  // The primary relation of the compile environment for an empty name.
  TQdbSqlAccessor* FindAccessor(std::u16string_view name) override {
    for (auto* relation : relations_)
      if (name.empty() ? relation->RltnIdx() == bound_->PrimaryRltnIdx()
                       : CompareTextBuiltIn(relation->Name(), name) == 0)
        return relation;
    return nullptr;
  }

private:
  TestImageRelation& Relation(TQdbRltnIdx rltnIdx) {
    for (auto* relation : relations_)
      if (relation->RltnIdx() == rltnIdx) return *relation;
    throw EQdbEngine(9999);
  }

  std::vector<TestImageRelation*> relations_;
  std::map<TQdbRltnIdx, std::vector<std::unique_ptr<TQdbSortDef>>> indexes_;
  TQplCompileEnvironment* bound_ = &CompileEnvironment;
};

}  // namespace testing_support
