#pragma once
// The functions of the SQL dialect and the CASE operation as nodes of expression trees.
//
// Scalar functions compute through the data-function bodies shared with the engine
// language; a NULL argument gives NULL without computing. Aggregate functions keep a running
// value that the statement layer resets at the start of each group (ResetAggregations) and
// advances once per row (CalcAggregations); NULL arguments leave it unchanged. MAXN, MINN,
// FULLTEXTRANK and PICK have identifiers but no name in the function table and no
// computation: no SQL text reaches them.
#include <memory>
#include <string>
#include <vector>

#include "engine/query/sql/trees/QdbSearchCondition.h"
#include "engine/query/sql/parsing/QdbSqlWords.h"

class TQdbSqlColumnDefinition;
class TQdbSqlCatalog;
// Each function's names, arguments, result type and computation, in one table.
struct TSqlFunctionDescription;
enum class TSqlAggregation : uint8_t;

class TSqlStdFunction : public TQdbFunction {
public:
  explicit TSqlStdFunction(TFunctionId SqlFunction);
  ~TSqlStdFunction() override;

  TFunctionId SqlFunction() const { return FSqlFunction; }
  bool IsFullTextSearch() const override { return FSqlFunction == sftFullTextRank; }

  // What GetParameterColumnType answers for a position that gives its parameter no type.
  static constexpr int16_t kNoParameterType = -99;

  bool IsAggregation() const override;
  // COUNT; MIN and MAX of whole numbers (equal values are the same value); SUM of whole
  // numbers of 32 bits at most into a whole number (it runs as a 64-bit number that no
  // order of the rows takes beyond its range).
  bool AggregatesInAnyOrder() const override;
  // The column type an untyped parameter at that position takes; kNoParameterType for none.
  int16_t GetParameterColumnType(int ParamIndex) const override;
  void DoCalculate(TQdbDataValue& CalcResult, TQdbRltnIdxSet& RltnIdxs) override;
  std::u16string EasyText() const override;
  std::u16string SqlText() const override;
  std::unique_ptr<TQdbFunction> Clone() const override;
  // Prepares the arguments (EQdbEngine NotEnoughArguments when a required one is missing),
  // completes the optional ones and sets the result type.
  void Prepare(TQdbSqlContext& Context, TQdbPrepareOptions Options,
               const TCheckForOuterReferenceEvent& OuterReference) override;
  void ResetAggregations() override;
  void CalcAggregations() override;
  void UseAggregationState(TQdbAggregationState* State) override { FState = State != nullptr ? State : &FOwnState; }

protected:
  // The function id and the arguments; the running values start empty (in its own state).
  TSqlStdFunction(const TSqlStdFunction& Source);
  // The arguments written in the statement (not those preparation added) in SQL or filter
  // notation.
  std::u16string WrittenArgument(int Index, bool Sql) const;

private:
  TSqlAggregation Aggregation() const;
  void SetResultType();
  std::u16string Text(bool Sql) const;
  // The column factor an aggregation reads in place (a column of the argument's own type,
  // unsigned), found when prepared; nullptr for other arguments.
  const TQdbSimpleFactor* InPlaceColumn() const;
  // The aggregated argument where it stands in the current record, when the factor found
  // still reads that column; nullptr where it is to be computed.
  const TQdbDataValue* BoundArgument() const;
  // Value added to the running value (neither null).
  void AddToRunningValue(const TQdbDataValue& Value, const TQdbDataType* Type);
  // COUNT, and SUM of whole numbers, advance the state's Number (see TQdbAggregationState):
  // false when Addend would take it beyond what it counts exactly, the running value then
  // being in Value1 again.
  bool AddToNumber(int64_t Addend);
  // Value1 := the state's Number, when it holds one.
  void TakeNumber();
  // The state's Number from Value1 when that is a present whole number.
  void HoldNumber();
  // The type whose CalculateWith adds a value of Type to the running value; nullptr when none
  // can. Kept for the pair of types asked last.
  const TQdbDataType* Adder(const TQdbDataType* Type);

  TFunctionId FSqlFunction;
  // nullptr for the functions with a class of their own (CAST).
  const TSqlFunctionDescription* FDescription;
  // Arguments the statement wrote; preparation may append defaults after them.
  int FWrittenArguments = -1;
  // An aggregation of a literal: its value, once computed, stays in the argument.
  bool FLiteralArgument = false;
  // See InPlaceColumn: the argument and its factor when prepared.
  const TQdbExpression* FInPlaceArgument = nullptr;
  const TQdbSimpleFactor* FInPlaceFactor = nullptr;
  // The running values: Value1 the result so far (the sum of AVG), Value2 AVG's count.
  TQdbAggregationState FOwnState;
  TQdbAggregationState* FState = &FOwnState;
  const TQdbDataType* FDataType1 = nullptr;
  const TQdbDataType* FDataType2 = nullptr;
  const TQdbDataType* FAdderTypes[2] = {};
  const TQdbDataType* FAdder = nullptr;
};

// CAST(x AS type): a conversion failure gives NULL (the default of a NOT NULL target).
class TSqlCastFunction : public TSqlStdFunction {
public:
  explicit TSqlCastFunction(std::unique_ptr<TQdbSqlColumnDefinition> TargetType);
  ~TSqlCastFunction() override;

  const TQdbSqlColumnDefinition& TargetType() const { return *FTargetType; }

  int16_t GetParameterColumnType(int) const override { return kNoParameterType; }
  void DoCalculate(TQdbDataValue& CalcResult, TQdbRltnIdxSet& RltnIdxs) override;
  std::u16string EasyText() const override;
  std::u16string SqlText() const override;
  std::unique_ptr<TQdbFunction> Clone() const override;
  // ESqlCommand TypeMismatch when the types convert in neither direction.
  void Prepare(TQdbSqlContext& Context, TQdbPrepareOptions Options,
               const TCheckForOuterReferenceEvent& OuterReference) override;

private:
  TSqlCastFunction(const TSqlCastFunction& Source);

  std::unique_ptr<TQdbSqlColumnDefinition> FTargetType;
  bool FReverseConversion = false;
};

// CURRENTRECORDID(t): the last record id the table handed out, 0 before the first.
class TSqlCurrentRecordIdFunction : public TSqlStdFunction {
public:
  explicit TSqlCurrentRecordIdFunction(TQdbSqlCatalog& Catalog);

  bool IsDeterministic() const override { return false; }
  void DoCalculate(TQdbDataValue& CalcResult, TQdbRltnIdxSet& RltnIdxs) override;
  std::u16string SqlText() const override;
  std::unique_ptr<TQdbFunction> Clone() const override;
  // The argument names the table; EQdbEngine TableNotFound when it is not open.
  void Prepare(TQdbSqlContext& Context, TQdbPrepareOptions Options,
               const TCheckForOuterReferenceEvent& OuterReference) override;

private:
  TSqlCurrentRecordIdFunction(const TSqlCurrentRecordIdFunction& Source) = default;

  TQdbSqlCatalog* FCatalog;
  std::u16string FTableName;
};

// CASE WHEN c THEN x ... [ELSE y] END.
class TQdbSqlCaseOperation : public TQdbFactor {
public:
  TQdbSqlCaseOperation() = default;
  ~TQdbSqlCaseOperation() override;

  void AddWhenCondition(std::unique_ptr<TQdbSearchCondition> Condition) {
    FWhenConditions.push_back(std::move(Condition));
  }
  // One per WHEN condition in order, then the ELSE expression when ELSE was written.
  void AddThenExpression(std::unique_ptr<TQdbExpression> Expression) {
    FThenExpressions.push_back(std::move(Expression));
  }
  TQdbSearchCondition& GetWhenCondition(int Index) const { return *FWhenConditions.at(Index); }
  TQdbExpression& GetThenExpression(int Index) const { return *FThenExpressions.at(Index); }

  bool IsAggregated() const override { return false; }
  bool IsColumnName() const override { return false; }
  bool IsConstant() const override { return false; }
  bool IsFunction() const override { return false; }
  bool IsParam() const override { return false; }
  bool IsCaseOperation() const override { return true; }
  bool IsLiteral() const override { return false; }
  std::u16string LiteralValue() const override { return {}; }
  std::u16string InvolvedTables() const override;
  void DoCalculate(TQdbDataValue& CalcResult, TQdbRltnIdxSet& RltnIdxs) override;
  std::u16string EasyText() const override;
  std::u16string SqlText() const override;
  std::unique_ptr<TQdbFactor> Clone() const override;
  void TraverseDepthFirst(TQdbSyntaxNodeVisitor& Visitor) override;
  bool IsSyntacticallyEqual(const TQdbFactor&) const override { return false; }
  void ReplaceAlias(std::u16string_view Alias, std::u16string_view InternalName) override;
  // The type of the first THEN widened by every further one (ESqlCommand TypeMismatch when two have
  // no common type), nullable when there is no ELSE.
  void Prepare(TQdbSqlContext& Context, TQdbPrepareOptions Options,
               const TCheckForOuterReferenceEvent& OuterReference) override;

private:
  TQdbSqlCaseOperation(const TQdbSqlCaseOperation& Source);
  bool HasElse() const { return FThenExpressions.size() > FWhenConditions.size(); }

  std::vector<std::unique_ptr<TQdbSearchCondition>> FWhenConditions;
  std::vector<std::unique_ptr<TQdbExpression>> FThenExpressions;
};
