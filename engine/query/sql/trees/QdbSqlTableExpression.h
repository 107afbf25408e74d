#pragma once
// The bodies of queries: table expressions with their set operations over table
// primitives (a SELECT block, a named table or a bracketed table expression), the SELECT
// block with its select list, FROM list of table references and joins, WHERE, GROUP BY,
// HAVING, DISTINCT and TOP, and the sort specifications of ORDER BY.
//
// Name lists: every node lists the tables it reads (TableList), their aliases (AliasList)
// and the internal names of their relations (InternalNameList) as comma texts of
// double-quoted names in one order, so that entry i of the alias list and entry i of the
// internal-name list belong together. Alias replacement maps the aliases onto the internal
// names throughout a SELECT block.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/support/EQdbEngine.h"
#include "engine/query/sql/trees/QdbSearchCondition.h"

// Raised by the command trees with an engine message code and its arguments.
class ESqlCommand : public EQdbEngine {
public:
  using EQdbEngine::EQdbEngine;
};

// Two table names denote the same table: their standard names (file-name part without a
// ".dat" or ".qdbt" extension) are equal as the engine compares names.
bool IsTableNameEqual(std::u16string_view TableName1, std::u16string_view TableName2);
// A name in double quotes, embedded quotes doubled (one entry of a name list).
std::u16string QuotedName(std::u16string_view Name);
// The entries of a name list.
std::vector<std::u16string> SplitNameList(std::u16string_view List);

class TQdbSqlTableExpression;

using TQdbCorrespondingFields = std::optional<std::vector<std::u16string>>;

class TQdbSqlTablePrimitive : public TQdbSyntaxNode {
public:
  TQdbSqlTablePrimitive() = default;
  TQdbSqlTablePrimitive& operator=(const TQdbSqlTablePrimitive&) = delete;

  // The relation that holds the primitive's rows once the statement layer made one.
  void SetInternalName(std::u16string Name) { FInternalName = std::move(Name); }

  virtual std::u16string TableList() const = 0;
  virtual std::u16string AliasList() const = 0;
  virtual std::u16string InternalNameList() const = 0;
  virtual std::u16string InternalName() const { return FInternalName; }
  virtual std::u16string SqlText() const = 0;
  virtual bool IsTrivial() const = 0;
  virtual std::unique_ptr<TQdbSqlTablePrimitive> Clone() const = 0;
  virtual void Optimize() = 0;
  virtual void TraverseDepthFirst(TQdbSyntaxNodeVisitor& Visitor) = 0;
  virtual void PreparePhase1(TQdbSqlContext&, TQdbPrepareOptions,
                             const TCheckForOuterReferenceEvent&) {}
  virtual void PreparePhase2(TQdbSqlContext&, TQdbPrepareOptions,
                             const TCheckForOuterReferenceEvent&) {}
  virtual void ReplaceAliases() {}

protected:
  TQdbSqlTablePrimitive(const TQdbSqlTablePrimitive&) = default;

  std::u16string FInternalName;
};

// TABLE name, or a bracketed table expression.
class TQdbSqlTableSimplePrimitive : public TQdbSqlTablePrimitive {
public:
  explicit TQdbSqlTableSimplePrimitive(std::u16string TableName = {});
  ~TQdbSqlTableSimplePrimitive() override;

  const std::u16string& TableName() const { return FTableName; }
  void SetTableName(std::u16string Name) { FTableName = std::move(Name); }
  // The table name when no alias was given.
  const std::u16string& AliasName() const { return FAliasName.empty() ? FTableName : FAliasName; }
  void SetAliasName(std::u16string Name) { FAliasName = std::move(Name); }
  TQdbSqlTableExpression* TableExpression() const { return FTableExpression.get(); }
  void SetTableExpression(std::unique_ptr<TQdbSqlTableExpression> E);
  // Hands the inner expression to the caller; the primitive becomes TABLE TableName.
  std::unique_ptr<TQdbSqlTableExpression> ReplaceTableExpression(std::u16string TableName);

  std::u16string TableList() const override;
  std::u16string AliasList() const override;
  std::u16string InternalNameList() const override;
  std::u16string SqlText() const override;
  bool IsTrivial() const override { return !FTableExpression; }
  std::unique_ptr<TQdbSqlTablePrimitive> Clone() const override;
  void Optimize() override;
  void TraverseDepthFirst(TQdbSyntaxNodeVisitor& Visitor) override;

private:
  TQdbSqlTableSimplePrimitive(const TQdbSqlTableSimplePrimitive& Source);

  std::u16string FTableName;
  std::u16string FAliasName;
  std::unique_ptr<TQdbSqlTableExpression> FTableExpression;
};

// One entry of a select list: *, table.* or a scalar expression.
class TQdbSqlSelectElement : public TQdbSyntaxNode {
public:
  TQdbSqlSelectElement() = default;
  explicit TQdbSqlSelectElement(std::unique_ptr<TQdbExpression> ScalarExpression);
  explicit TQdbSqlSelectElement(std::u16string TableName);

  const std::u16string& TableName() const { return FTableName; }
  void SetTableName(std::u16string Name) { FTableName = std::move(Name); }
  TQdbExpression* ScalarExpression() const { return FScalarExpression.get(); }
  bool IsUnqualifiedAsterisk() const { return FTableName.empty() && !FScalarExpression; }
  bool IsQualifiedAsterisk() const { return !FTableName.empty(); }
  bool IsScalarExpression() const { return FScalarExpression != nullptr; }
  std::unique_ptr<TQdbSqlSelectElement> Clone() const;

private:
  std::u16string FTableName;
  std::unique_ptr<TQdbExpression> FScalarExpression;
};

enum TQdbJoinType : uint8_t {
  tjtNone,
  tjtCrossJoin,
  tjtInnerJoin,
  tjtLeftOuterJoin,
  tjtRightOuterJoin,
  tjtFullOuterJoin
};

// One entry of a FROM list: a named table or a join of two references.
class TQdbSqlTableReference : public TQdbSyntaxNode {
public:
  // A named table, its alias the table name; a join when TableName is empty.
  explicit TQdbSqlTableReference(std::u16string TableName = {});
  ~TQdbSqlTableReference() override;
  TQdbSqlTableReference& operator=(const TQdbSqlTableReference&) = delete;

  bool IsJoinedTable() const { return FIsJoinedTable; }
  const std::u16string& TableName() const { return FTableName; }
  const std::u16string& TableAlias() const { return FTableAlias; }
  void SetTableAlias(std::u16string Alias) { FTableAlias = std::move(Alias); }
  // The table name when no internal name was set.
  const std::u16string& InternalName() const {
    return FInternalName.empty() ? FTableName : FInternalName;
  }
  void SetInternalName(std::u16string Name) { FInternalName = std::move(Name); }
  TQdbJoinType JoinType() const { return FJoinType; }
  void SetJoinType(TQdbJoinType JoinType) { FJoinType = JoinType; }
  TQdbSqlTableReference* TableReferenceLeft() const { return FSqlTableReferenceLeft.get(); }
  TQdbSqlTableReference* TableReferenceRight() const { return FSqlTableReferenceRight.get(); }
  // Setting a side makes the reference a join.
  void SetTableReferenceLeft(std::unique_ptr<TQdbSqlTableReference> R);
  void SetTableReferenceRight(std::unique_ptr<TQdbSqlTableReference> R);
  TQdbSearchCondition* JoinCondition() const { return FSearchCondition.get(); }
  void SetJoinCondition(std::unique_ptr<TQdbSearchCondition> C) { FSearchCondition = std::move(C); }

  // Exchanges the sides; left and right outer joins change places.
  void Swap();
  // A join: either side contains it; a table: the name is its table name, internal name or
  // alias.
  bool ContainsTableName(std::u16string_view Name) const;
  std::u16string TableList() const;
  std::u16string TableAliasList() const;
  std::u16string InternalNameList() const;
  std::u16string SqlText() const;
  std::unique_ptr<TQdbSqlTableReference> Clone() const;
  void ReplaceAlias(std::u16string_view Alias, std::u16string_view InternalName);
  // Left, right and ON condition; the reference itself is not visited.
  void TraverseDepthFirst(TQdbSyntaxNodeVisitor& Visitor);
  void PreparePhase1(TQdbSqlContext& Context, TQdbPrepareOptions Options);
  // Both sides, then the ON condition, without outer references.
  void PreparePhase2(TQdbSqlContext& Context, TQdbPrepareOptions Options);

private:
  TQdbSqlTableReference(const TQdbSqlTableReference& Source);

  bool FIsJoinedTable = false;
  std::u16string FTableAlias;
  std::u16string FInternalName;
  std::u16string FTableName;
  TQdbJoinType FJoinType = tjtNone;
  std::unique_ptr<TQdbSqlTableReference> FSqlTableReferenceLeft;
  std::unique_ptr<TQdbSqlTableReference> FSqlTableReferenceRight;
  std::unique_ptr<TQdbSearchCondition> FSearchCondition;
};

using TQdbSqlTableReferenceList = std::vector<std::unique_ptr<TQdbSqlTableReference>>;

// One SELECT block.
class TQdbSqlSelectExpression : public TQdbSqlTablePrimitive {
public:
  TQdbSqlSelectExpression();
  ~TQdbSqlSelectExpression() override;

  int SelectElementCount() const { return static_cast<int>(FSelectElements.size()); }
  TQdbSqlSelectElement& GetSelectElement(int Index) const { return *FSelectElements.at(Index); }
  // Appends the element with an empty label.
  void AddSelectElement(std::unique_ptr<TQdbSqlSelectElement> Element);
  void AddLabelForSelectElement(std::u16string Label, const TQdbSqlSelectElement& Element);
  const std::u16string& Label(int Index) const { return FLabelList.at(Index); }
  // Takes the element and its label out of the list.
  std::unique_ptr<TQdbSqlSelectElement> RemoveSelectElement(int Index);

  TQdbSqlTableReferenceList& TableReferenceList() { return FTableReferences; }
  const TQdbSqlTableReferenceList& TableReferenceList() const { return FTableReferences; }
  void AddTableReference(std::unique_ptr<TQdbSqlTableReference> Reference);

  TQdbSearchCondition* SearchCondition() const { return FSearchCondition.get(); }
  void SetSearchCondition(std::unique_ptr<TQdbSearchCondition> C) { FSearchCondition = std::move(C); }
  std::unique_ptr<TQdbSearchCondition> ExtractSearchCondition() { return std::move(FSearchCondition); }
  TQdbSearchCondition* HavingCondition() const { return FHavingCondition.get(); }
  void SetHavingCondition(std::unique_ptr<TQdbSearchCondition> C) { FHavingCondition = std::move(C); }
  std::unique_ptr<TQdbSearchCondition> ExtractHavingCondition() {
    return std::move(FHavingCondition);
  }

  int GroupByExpressionCount() const { return static_cast<int>(FGroupByExpressions.size()); }
  TQdbExpression& GetGroupByExpression(int Index) const { return *FGroupByExpressions.at(Index); }
  void AddGroupByExpression(std::unique_ptr<TQdbExpression> E) {
    FGroupByExpressions.push_back(std::move(E));
  }
  TQdbExpression* GroupByRasterBegin() const { return FGroupByRasterBegin.get(); }
  TQdbExpression* GroupByRasterEnd() const { return FGroupByRasterEnd.get(); }
  TQdbExpression* GroupByRasterStep() const { return FGroupByRasterStep.get(); }
  void SetGroupByRaster(std::unique_ptr<TQdbExpression> Begin, std::unique_ptr<TQdbExpression> End,
                        std::unique_ptr<TQdbExpression> Step);
  bool IsRastered() const { return FGroupByRasterBegin != nullptr; }

  bool IsDistinct() const { return FDistinct; }
  void SetDistinct(bool Distinct) { FDistinct = Distinct; }
  int TopCount() const { return FTopCount; }
  void SetTopCount(int Count) { FTopCount = Count; }
  const TQdbRltnIdxSet& VirtualRelations() const { return FVirtualRelations; }
  void SetVirtualRelations(const TQdbRltnIdxSet& Set) { FVirtualRelations = Set; }
  // A GROUP BY, or an aggregate function in a select element.
  bool IsAggregated() const;

  // Replaces the alias by the internal name throughout the block (nothing when equal).
  void ReplaceAlias(std::u16string_view Alias, std::u16string_view InternalName);

  std::u16string TableList() const override;
  std::u16string AliasList() const override;
  std::u16string InternalNameList() const override;
  std::u16string SqlText() const override;
  bool IsTrivial() const override { return false; }
  std::unique_ptr<TQdbSqlTablePrimitive> Clone() const override;
  void Optimize() override;
  // The block, the scalar select expressions, the FROM references, WHERE, HAVING.
  void TraverseDepthFirst(TQdbSyntaxNodeVisitor& Visitor) override;
  // Select expressions (ESqlCommand TypeNotKnown for one without a type), then the FROM list.
  void PreparePhase1(TQdbSqlContext& Context, TQdbPrepareOptions Options,
                     const TCheckForOuterReferenceEvent& OuterReference) override;
  // Join conditions, WHERE, HAVING.
  void PreparePhase2(TQdbSqlContext& Context, TQdbPrepareOptions Options,
                     const TCheckForOuterReferenceEvent& OuterReference) override;
  void ReplaceAliases() override;

private:
  TQdbSqlSelectExpression(const TQdbSqlSelectExpression& Source);
  template <typename F>
  std::u16string JoinReferenceLists(F List) const;

  std::vector<std::unique_ptr<TQdbSqlSelectElement>> FSelectElements;
  std::vector<std::u16string> FLabelList;
  TQdbSqlTableReferenceList FTableReferences;
  std::unique_ptr<TQdbSearchCondition> FSearchCondition;
  std::vector<std::unique_ptr<TQdbExpression>> FGroupByExpressions;
  std::unique_ptr<TQdbExpression> FGroupByRasterBegin;
  std::unique_ptr<TQdbExpression> FGroupByRasterEnd;
  std::unique_ptr<TQdbExpression> FGroupByRasterStep;
  std::unique_ptr<TQdbSearchCondition> FHavingCondition;
  bool FDistinct = false;
  TQdbRltnIdxSet FVirtualRelations;
  int FTopCount = 0;
};

// A primitive optionally followed by INTERSECT and a further term.
class TQdbSqlTableTerm : public TQdbSyntaxNode {
public:
  explicit TQdbSqlTableTerm(std::unique_ptr<TQdbSqlTablePrimitive> Primitive);
  ~TQdbSqlTableTerm() override;
  TQdbSqlTableTerm& operator=(const TQdbSqlTableTerm&) = delete;

  TQdbSqlTablePrimitive* TablePrimitive() const { return FTablePrimitive.get(); }
  std::unique_ptr<TQdbSqlTablePrimitive> ReplaceTablePrimitive(
      std::unique_ptr<TQdbSqlTablePrimitive> Primitive);
  TQdbSqlTableTerm* TableTerm() const { return FTableTerm.get(); }
  void SetTableTerm(std::unique_ptr<TQdbSqlTableTerm> Term) { FTableTerm = std::move(Term); }
  std::unique_ptr<TQdbSqlTableTerm> ReplaceTableTerm(std::unique_ptr<TQdbSqlTableTerm> Term);
  bool WithDuplicates() const { return FAll; }
  void SetWithDuplicates(bool All) { FAll = All; }
  TQdbCorrespondingFields& CorrespondingFields() { return FCorrespondingFields; }
  void AddCorrespondingFields() { FCorrespondingFields.emplace(); }

  bool IsTrivial() const { return !FTableTerm && FTablePrimitive->IsTrivial(); }
  std::u16string TableList() const;
  std::u16string AliasList() const;
  std::u16string InternalNameList() const;
  std::u16string SqlText() const;
  std::unique_ptr<TQdbSqlTableTerm> Clone() const;
  void Optimize();
  void TraverseDepthFirst(TQdbSyntaxNodeVisitor& Visitor);
  void PreparePhase1(TQdbSqlContext& Context, TQdbPrepareOptions Options,
                     const TCheckForOuterReferenceEvent& OuterReference);
  void PreparePhase2(TQdbSqlContext& Context, TQdbPrepareOptions Options,
                     const TCheckForOuterReferenceEvent& OuterReference);
  void ReplaceAliases();

private:
  TQdbSqlTableTerm(const TQdbSqlTableTerm& Source);

  std::unique_ptr<TQdbSqlTablePrimitive> FTablePrimitive;
  std::unique_ptr<TQdbSqlTableTerm> FTableTerm;
  bool FAll = false;
  TQdbCorrespondingFields FCorrespondingFields;

  friend class TQdbSqlTableExpression;
};

// A term optionally followed by UNION or EXCEPT and a further table expression.
class TQdbSqlTableExpression : public TQdbSyntaxNode {
public:
  explicit TQdbSqlTableExpression(std::unique_ptr<TQdbSqlTableTerm> Term);
  ~TQdbSqlTableExpression() override;
  TQdbSqlTableExpression& operator=(const TQdbSqlTableExpression&) = delete;

  // A table expression that is only TABLE name.
  static std::unique_ptr<TQdbSqlTableExpression> CreateTable(std::u16string TableName);
  // A table expression of one SELECT block.
  static std::unique_ptr<TQdbSqlTableExpression> CreateSelect(
      std::unique_ptr<TQdbSqlSelectExpression> Select);

  TQdbSqlTableTerm* TableTerm() const { return FTableTerm.get(); }
  std::unique_ptr<TQdbSqlTableTerm> ReplaceTableTerm(std::unique_ptr<TQdbSqlTableTerm> Term);
  TQdbSqlTableExpression* TableExpression() const { return FTableExpression.get(); }
  void SetTableExpression(std::unique_ptr<TQdbSqlTableExpression> E, bool IsUnion);
  std::unique_ptr<TQdbSqlTableExpression> ReplaceTableExpression(
      std::unique_ptr<TQdbSqlTableExpression> E);
  bool IsUnion() const { return FIsUnion; }
  bool WithDuplicates() const { return FAll; }
  void SetWithDuplicates(bool All) { FAll = All; }
  TQdbCorrespondingFields& CorrespondingFields() { return FCorrespondingFields; }
  void AddCorrespondingFields() { FCorrespondingFields.emplace(); }

  // No set operation, no INTERSECT, and the primitive is a SELECT block.
  bool IsSelect() const;
  // The SELECT block when IsSelect, else nullptr.
  TQdbSqlSelectExpression* SelectExpression() const;
  bool IsTrivial() const { return !FTableExpression && FTableTerm->IsTrivial(); }
  std::u16string TableList() const;
  std::u16string AliasList() const;
  std::u16string InternalNameList() const;
  std::u16string SqlText() const;
  std::unique_ptr<TQdbSqlTableExpression> Clone() const;
  void Optimize();
  void TraverseDepthFirst(TQdbSyntaxNodeVisitor& Visitor);
  void PreparePhase1(TQdbSqlContext& Context, TQdbPrepareOptions Options,
                     const TCheckForOuterReferenceEvent& OuterReference);
  void PreparePhase2(TQdbSqlContext& Context, TQdbPrepareOptions Options,
                     const TCheckForOuterReferenceEvent& OuterReference);
  void ReplaceAliases();

private:
  TQdbSqlTableExpression(const TQdbSqlTableExpression& Source);

  std::unique_ptr<TQdbSqlTableTerm> FTableTerm;
  std::unique_ptr<TQdbSqlTableExpression> FTableExpression;
  bool FIsUnion = false;
  bool FAll = false;
  TQdbCorrespondingFields FCorrespondingFields;
};

class TQdbSqlSortSpecification {
public:
  TQdbSqlSortSpecification() = default;
  TQdbSqlSortSpecification(std::u16string ColumnNameOrIdx, bool Asc)
      : FColumnNameOrIdx(std::move(ColumnNameOrIdx)), FAsc(Asc) {}

  // A column name, table "." column, or a 1-based column position as text.
  const std::u16string& ColumnNameOrIdx() const { return FColumnNameOrIdx; }
  bool Asc() const { return FAsc; }
  // "[" name "]", " DESC" when descending.
  std::u16string SqlText() const;
  // "-" when descending, then "${" name "}".
  std::u16string EasyText() const;
  // A name qualified by the alias (compared as the engine compares names) gets the
  // internal name instead.
  void ReplaceAlias(std::u16string_view Alias, std::u16string_view InternalName);

private:
  std::u16string FColumnNameOrIdx;
  bool FAsc = true;
};

class TQdbSqlSortSpecificationList {
public:
  int Count() const { return static_cast<int>(FItems.size()); }
  TQdbSqlSortSpecification& GetItem(int Index) const { return *FItems.at(Index); }
  void Add(std::unique_ptr<TQdbSqlSortSpecification> Item) { FItems.push_back(std::move(Item)); }
  void Clear() { FItems.clear(); }
  void DeleteAt(int Index) { FItems.erase(FItems.begin() + Index); }
  std::unique_ptr<TQdbSqlSortSpecification> RemoveAt(int Index);
  // The items' filter texts joined by ", ": the result's sort definition.
  std::u16string QdbText() const;
  std::unique_ptr<TQdbSqlSortSpecificationList> Clone() const;

private:
  std::vector<std::unique_ptr<TQdbSqlSortSpecification>> FItems;
};
