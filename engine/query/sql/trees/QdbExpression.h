#pragma once
// Value expressions of SQL and of the engine's filters as syntax trees.
//
// Three node levels encode operator precedence:
//   TQdbExpression  an additive chain: a term, "+" or "-", and the rest of the chain;
//   TQdbTerm        a multiplicative chain: a factor, "*", "/", DIV or MOD, and the rest;
//   TQdbFactor      a leaf or bracket: TQdbSimpleFactor (literal, column, parameter, outer
//                   reference, function call, bracketed sub-expression) or a CASE operation.
// Chains group to the right: the tree (a, minus, (b, minus, c)) computes a - (b - c). A
// builder that reads a - b + c therefore inverts the operator of the rest's first node.
//
// A tree is built unprepared (literals hold their text, columns their names), prepared
// against a TQdbSqlContext (names resolved, literal texts converted, result types derived),
// then evaluated any number of times on the context's current records. Every evaluation
// adds to a relation-index set the relations whose columns it read. Nodes own their
// children; data types are shared registry objects and never freed.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/support/QdbCommon.h"
#include "engine/foundation/values/QdbData.h"
#include "engine/query/sql/trees/QdbSqlContext.h"

class TQdbSqlVariable;
class TQdbSqlVariableList;
class TQdbDataFunc;
class TQdbExpression;
class TQdbFactor;
class TQdbSimpleFactor;

// The base of every node of expression and condition trees, so that one visitor walks them.
// A visitor that looks for one kind of node asks each node these instead of casting it: the
// node as a factor, as a simple factor, and whether it is a full-text search a statement runs
// (a full-text predicate or the rank function).
class TQdbSyntaxNode {
public:
  virtual ~TQdbSyntaxNode() = default;
  virtual TQdbFactor* AsFactor() { return nullptr; }
  virtual TQdbSimpleFactor* AsSimpleFactor() { return nullptr; }
  virtual bool IsFullTextSearch() const { return false; }
};

// Walks a tree: TraverseDepthFirst visits a node, then its children in field order.
class TQdbSyntaxNodeVisitor {
public:
  virtual ~TQdbSyntaxNodeVisitor() = default;
  // The result is not examined: every node is visited.
  virtual bool PerformOperation(TQdbSyntaxNode& Node) = 0;
};

// Asked for a column name the context does not know: true, with the SQL variable that
// carries an outer query's column, when the name is one. Empty: there is no outer query.
using TCheckForOuterReferenceEvent =
    std::function<bool(const std::u16string& ColumnName, TQdbSqlVariable*& Variable)>;

enum TQdbSimpleFactorType : uint8_t {
  sftUnknown,
  sftFunction,
  sftExpression,
  sftLiteral,
  sftColumn,
  sftParameter,
  sftOuterReference
};

enum TSqlFactorSign : uint8_t { sfsNone, sfsMinus, sfsPlus };

// Bounds the nesting of trees (operands of a chain, brackets, arguments) while they are
// prepared or built, so that deep or long input ends in EQdbEngine ExpressionTooLongOrNested
// instead of exhausting the stack; evaluation never goes deeper than preparation did.
class TQdbNestingGuard {
public:
  static constexpr int kMaxDepth = 400;
  TQdbNestingGuard();
  ~TQdbNestingGuard();
  TQdbNestingGuard(const TQdbNestingGuard&) = delete;
  TQdbNestingGuard& operator=(const TQdbNestingGuard&) = delete;
};

// Converts a literal's text into a value of the column type. Where DataType is nullptr on
// entry it receives the type the text gives (not nullable). Failures raise EQdbEngine with
// the text: 46 numbers and GUIDs, 44 Boolean, 137 dates, 140 times, 158 time stamps, 50
// enumeration names.
void LiteralTextToValue(std::u16string_view Text, int16_t ColumnType, TQdbDataValue& Value,
                        bool LocalFormats, const TQdbDataType*& DataType);
// A value as the engine's filter notation shows it: "<null>", texts, digits, "." floats,
// "True"/"False", dd.mm.yyyy, hh:nn:ss.zzz, date "_" time, braced GUIDs; empty otherwise.
std::u16string ValueToDisplayText(const TQdbDataValue& Value, const TQdbDataType* DataType);
// A string literal in SQL: quotes around, embedded quotes doubled.
std::u16string SqlQuoted(std::u16string_view Text);
// Whether Name is Qualifier "." something, the qualifier compared as the engine compares
// names (case, accents and ligatures ignored).
bool IsQualifiedBy(std::u16string_view Name, std::u16string_view Qualifier);

// ----- Factors -----

class TQdbFactor : public TQdbSyntaxNode {
public:
  TQdbFactor() = default;
  ~TQdbFactor() override = default;
  TQdbFactor& operator=(const TQdbFactor&) = delete;

  TQdbFactor* AsFactor() override { return this; }
  TSqlFactorSign Sign() const { return FSign; }
  void SetSign(TSqlFactorSign Sign) { FSign = Sign; }
  const TQdbDataType* DataType() const { return FDataType; }

  virtual bool IsAggregated() const = 0;
  virtual bool IsColumnName() const = 0;
  virtual bool IsConstant() const = 0;
  virtual bool IsFunction() const = 0;
  virtual bool IsParam() const = 0;
  virtual bool IsCaseOperation() const = 0;
  virtual bool IsLiteral() const = 0;
  virtual bool IsOuterReference() const { return false; }
  virtual std::u16string LiteralValue() const = 0;
  virtual std::u16string InvolvedTables() const = 0;
  virtual void DoCalculate(TQdbDataValue& CalcResult, TQdbRltnIdxSet& RltnIdxs) = 0;
  virtual std::u16string EasyText() const = 0;
  virtual std::u16string SqlText() const = 0;
  virtual std::unique_ptr<TQdbFactor> Clone() const = 0;
  virtual void TraverseDepthFirst(TQdbSyntaxNodeVisitor& Visitor) = 0;
  virtual bool IsSyntacticallyEqual(const TQdbFactor& Factor) const = 0;
  virtual void ReplaceAlias(std::u16string_view Alias, std::u16string_view InternalName) = 0;
  // Literal and parameter factors take their type from the expression they are compared
  // with; other factors ignore it.
  virtual void SetReferenceExpression(const TQdbExpression&) {}
  virtual void ConvertColumnsToOuterRefs() {}
  virtual void Prepare(TQdbSqlContext& Context, TQdbPrepareOptions Options,
                       const TCheckForOuterReferenceEvent& OuterReference) = 0;
  virtual void ResetAggregations() {}
  virtual void CalcAggregations() {}

  // DoCalculate with a fresh relation-index set.
  void Calculate(TQdbDataValue& CalcResult);

protected:
  // Copies sign, data type and value.
  TQdbFactor(const TQdbFactor& Source);
  // The sign's text ("-", "+" or nothing).
  std::u16string SignText() const;

  TSqlFactorSign FSign = sfsNone;
  const TQdbDataType* FDataType = nullptr;
  TQdbDataValue FValue;

  friend class TQdbTerm;
};

// The running values of an aggregation over one group of rows. A count or a sum of whole
// numbers may run as Number while HoldsNumber (Value1 is behind then and takes it when read).
struct TQdbAggregationState {
  TQdbDataValue Value1;
  TQdbDataValue Value2;
  int64_t Number = 0;
  bool HoldsNumber = false;
};

// A function call: a registered data function or an SQL standard function.
class TQdbFunction : public TQdbSyntaxNode {
public:
  TQdbFunction() = default;
  ~TQdbFunction() override;
  TQdbFunction& operator=(const TQdbFunction&) = delete;

  const TQdbDataType* DataType() const { return FResultType; }
  int ArgumentCount() const { return static_cast<int>(FArgumentList.size()); }
  // Takes the argument over.
  void AddArgument(std::unique_ptr<TQdbExpression> Argument);
  // nullptr for an index outside the list.
  TQdbExpression* GetArgument(int Index) const {
    return Index >= 0 && Index < ArgumentCount() ? FArgumentList[static_cast<size_t>(Index)].get() : nullptr;
  }
  std::u16string InvolvedTables() const;
  bool IsAggregated() const;

  virtual bool IsDeterministic() const { return true; }
  virtual bool IsConstant() const;
  virtual bool IsAggregation() const { return false; }
  // An aggregation whose result over a group is the same whatever order the group's rows
  // come in (ties and rounding included); false for other functions.
  virtual bool AggregatesInAnyOrder() const { return false; }
  // The column type an untyped argument at that position takes; negative when unknown.
  virtual int16_t GetParameterColumnType(int ParamIndex) const = 0;
  virtual void DoCalculate(TQdbDataValue& CalcResult, TQdbRltnIdxSet& RltnIdxs) = 0;
  virtual std::u16string EasyText() const = 0;
  virtual std::u16string SqlText() const = 0;
  virtual std::unique_ptr<TQdbFunction> Clone() const = 0;
  virtual bool IsSyntacticallyEqual(const TQdbFunction& Func) const;
  // Records the decimal character, prepares the arguments and types untyped parameters.
  virtual void Prepare(TQdbSqlContext& Context, TQdbPrepareOptions Options,
                       const TCheckForOuterReferenceEvent& OuterReference);
  virtual void ResetAggregations();
  virtual void CalcAggregations();
  // An aggregation keeps its running values in State from now on (nullptr: in its own),
  // so that many groups advance at once, each in a state of its own; other functions keep
  // none.
  virtual void UseAggregationState(TQdbAggregationState*) {}

  void TraverseDepthFirst(TQdbSyntaxNodeVisitor& Visitor);
  void ConvertColumnsToOuterRefs();
  void ReplaceAlias(std::u16string_view Alias, std::u16string_view InternalName);
  void Calculate(TQdbDataValue& CalcResult);

protected:
  // Result type and copies of all arguments.
  TQdbFunction(const TQdbFunction& Source);
  // Every argument into its own ResultValue; false at the first NULL, with CalcResult NULL
  // (the default when the result type is not nullable).
  bool CalculateArguments(TQdbDataValue& CalcResult, TQdbRltnIdxSet& RltnIdxs);
  // "(" arguments' SQL texts joined by ", " ")".
  std::u16string ArgumentsSqlText() const;

  bool FRaise = true;
  char16_t FDecimalChar = u'.';
  std::vector<std::unique_ptr<TQdbExpression>> FArgumentList;
  const TQdbDataType* FResultType = nullptr;
};

// A call of a registered data function.
class TQarnuPlFunction : public TQdbFunction {
public:
  explicit TQarnuPlFunction(const TQdbDataFunc& DataFunc);

  const TQdbDataFunc& DataFunc() const { return *FDataFunc; }

  bool IsConstant() const override;
  int16_t GetParameterColumnType(int ParamIndex) const override;
  void DoCalculate(TQdbDataValue& CalcResult, TQdbRltnIdxSet& RltnIdxs) override;
  std::u16string EasyText() const override;
  std::u16string SqlText() const override;
  std::unique_ptr<TQdbFunction> Clone() const override;
  // Completes missing arguments with default values, then asks the data function for the
  // result type.
  void Prepare(TQdbSqlContext& Context, TQdbPrepareOptions Options,
               const TCheckForOuterReferenceEvent& OuterReference) override;
  void ResetAggregations() override {}
  void CalcAggregations() override {}

private:
  TQarnuPlFunction(const TQarnuPlFunction& Source);
  std::u16string Text(std::u16string_view Name) const;

  const TQdbDataFunc* FDataFunc;
};

class TQdbSimpleFactor : public TQdbFactor {
public:
  TQdbSimpleFactor() = default;
  ~TQdbSimpleFactor() override;
  TQdbSimpleFactor* AsSimpleFactor() override { return this; }

  static std::unique_ptr<TQdbSimpleFactor> CreateExpression(std::unique_ptr<TQdbExpression> Expression);
  static std::unique_ptr<TQdbSimpleFactor> CreateColumnReference(std::u16string ColumnName);
  // Keeps the text; the value stays empty until Prepare.
  static std::unique_ptr<TQdbSimpleFactor> CreateLiteral(std::u16string Literal, int16_t ColumnType);
  static std::unique_ptr<TQdbSimpleFactor> CreateLiteral(const TQdbDataValue& DataValue,
                                                         const TQdbDataType* DataType);

  TQdbSimpleFactorType Type() const { return FType; }
  const std::u16string& ColumnNameOrLiteral() const { return FColumnNameOrLiteral; }
  const std::u16string& ParameterName() const { return FParameterName; }
  TQdbExpression* Expression() const { return FExpression.get(); }
  TQdbFunction* SqlFunction() const { return FSqlFunction.get(); }
  TQdbSqlVariable* Variable() const { return FVariable; }
  TQdbSqlAccessor* Accessor() const { return FAccessor; }
  int FieldNo() const { return FFieldNo; }
  int RltnPos() const { return FRltnPos; }
  // The accessor's relation index; -1 without an accessor.
  TQdbRltnIdx RltnIdx() const;
  const TQdbDataValue& LiteralData() const { return FLiteralValue; }
  // The factor's value where it lies, of the factor's type, for readers that need no copy:
  // a prepared literal's value, or a column of the current record that its accessor binds
  // in place (its relation joins RltnIdxs); valid until that record moves. nullptr where
  // DoCalculate is to be asked (a sign, a conversion, any other kind of factor).
  const TQdbDataValue* ValueInPlace(TQdbRltnIdxSet& RltnIdxs) const;
  // The same for a reader that follows no relations (an aggregate reads per row).
  const TQdbDataValue* ValueInPlace() const;
  // A parameter's value where it lies, when DoCalculate would only copy it: set, not null, of
  // the factor's own type, with no sign (a value converted to its own type is itself).
  // nullptr otherwise. Valid until the parameter is set again.
  const TQdbDataValue* ParameterInPlace() const;

  void SetVariables(TQdbSqlVariableList* Variables) { FVariables = Variables; }
  void SetParameterName(std::u16string Name);
  void SetExpression(std::unique_ptr<TQdbExpression> Expression);
  void SetSqlFunction(std::unique_ptr<TQdbFunction> Function);
  void SetColumnName(std::u16string Name);
  // Text and type only; the value stays empty until Prepare converts the text.
  void SetLiteralValue(std::u16string Value, const TQdbDataType* DataType);
  // Copies the value; the text becomes "NULL" or the type's text of the value.
  void SetLiteralValue(const TQdbDataValue& DataValue, const TQdbDataType* DataType);
  // A literal converts its value to the engine-language type of ColumnType; a parameter
  // gives its variable that type.
  void ChangeType(int16_t ColumnType, TQdbPrepareOptions Options);
  // Writes Value into the column the factor names; EQdbEngine NonCritical when refused.
  void AssignValue(const TQdbDataValue& Value, const TQdbDataType* DataType);

  bool IsAggregated() const override;
  // A minus sign makes a column an expression: its value is not the column's, so neither a
  // reader of the column in place nor an index range on the column may stand for it.
  bool IsColumnName() const override { return FType == sftColumn && FSign != sfsMinus; }
  bool IsConstant() const override;
  bool IsFunction() const override { return FType == sftFunction; }
  bool IsParam() const override { return FType == sftParameter; }
  bool IsCaseOperation() const override { return false; }
  bool IsLiteral() const override { return FType == sftLiteral; }
  bool IsOuterReference() const override { return FType == sftOuterReference; }
  std::u16string LiteralValue() const override;
  std::u16string InvolvedTables() const override;
  void DoCalculate(TQdbDataValue& CalcResult, TQdbRltnIdxSet& RltnIdxs) override;
  std::u16string EasyText() const override;
  std::u16string SqlText() const override;
  std::unique_ptr<TQdbFactor> Clone() const override;
  void TraverseDepthFirst(TQdbSyntaxNodeVisitor& Visitor) override;
  bool IsSyntacticallyEqual(const TQdbFactor& Factor) const override;
  void ReplaceAlias(std::u16string_view Alias, std::u16string_view InternalName) override;
  void SetReferenceExpression(const TQdbExpression& Expression) override;
  void ConvertColumnsToOuterRefs() override;
  void Prepare(TQdbSqlContext& Context, TQdbPrepareOptions Options,
               const TCheckForOuterReferenceEvent& OuterReference) override;
  void ResetAggregations() override;
  void CalcAggregations() override;

private:
  TQdbSimpleFactor(const TQdbSimpleFactor& Source);
  void PrepareLiteral(TQdbPrepareOptions Options);
  void PrepareParameter();
  TQdbSqlVariable* AskOuterReference(const TQdbSqlVariable* Known,
                                     const TCheckForOuterReferenceEvent& OuterReference);
  std::u16string LiteralSqlText() const;
  std::u16string LiteralEasyText() const;

  TQdbSqlVariableList* FVariables = nullptr;
  TQdbSimpleFactorType FType = sftUnknown;
  std::u16string FColumnNameOrLiteral;
  TQdbDataValue FLiteralValue;
  std::u16string FParameterName;
  std::unique_ptr<TQdbExpression> FExpression;
  std::unique_ptr<TQdbFunction> FSqlFunction;
  TQdbSqlVariable* FVariable = nullptr;
  TQdbSqlAccessor* FAccessor = nullptr;
  int16_t FRltnPos = 0;
  int16_t FFieldNo = 0;
};

// ----- Chains -----

class TQdbTerm : public TQdbSyntaxNode {
public:
  // No factor; operator dboMultiply.
  TQdbTerm() = default;
  // Takes over the factor and its data type.
  explicit TQdbTerm(std::unique_ptr<TQdbFactor> Factor);
  ~TQdbTerm() override;
  TQdbTerm& operator=(const TQdbTerm&) = delete;

  TQdbFactor* Factor() const { return FFactor.get(); }
  void SetFactor(std::unique_ptr<TQdbFactor> Factor) { FFactor = std::move(Factor); }
  TQdbTerm* Term() const { return FTerm.get(); }
  void SetTerm(std::unique_ptr<TQdbTerm> Term) { FTerm = std::move(Term); }
  TQdbDataBinaryOperator Op() const { return FOperator; }
  void SetOp(TQdbDataBinaryOperator Op) { FOperator = Op; }
  const TQdbDataType* DataType() const { return FDataType; }

  bool IsAggregated() const;
  bool IsColumnName() const;
  bool IsConstant() const;
  bool IsLiteral() const;
  std::u16string InvolvedTables() const;
  std::u16string SqlText() const;
  std::u16string EasyText() const;
  std::u16string LiteralValue() const;

  std::unique_ptr<TQdbTerm> Clone() const;
  void TraverseDepthFirst(TQdbSyntaxNodeVisitor& Visitor);
  bool IsSyntacticallyEqual(const TQdbTerm& Term) const;
  void ConvertColumnsToOuterRefs();
  void ReplaceAlias(std::u16string_view Alias, std::u16string_view InternalName);
  void Prepare(TQdbSqlContext& Context, TQdbPrepareOptions Options,
               const TCheckForOuterReferenceEvent& OuterReference);
  void ResetAggregations();
  void CalcAggregations();
  void Calculate(TQdbDataValue& CalcResult, TQdbRltnIdxSet& RltnIdxs);

private:
  TQdbTerm(const TQdbTerm& Source);

  std::unique_ptr<TQdbFactor> FFactor;
  std::unique_ptr<TQdbTerm> FTerm;
  TQdbDataBinaryOperator FOperator = dboMultiply;
  const TQdbDataType* FDataType = nullptr;
  TQdbDataValue FValue;

  friend class TQdbExpression;
};

class TQdbExpression : public TQdbSyntaxNode {
public:
  // No term; operator dboPlus.
  TQdbExpression() = default;
  // Takes over the term and its data type.
  explicit TQdbExpression(std::unique_ptr<TQdbTerm> Term);
  ~TQdbExpression() override;
  TQdbExpression& operator=(const TQdbExpression&) = delete;

  // Expression, term and literal factor in one step.
  static std::unique_ptr<TQdbExpression> CreateLiteral(const TQdbDataValue& DataValue,
                                                       const TQdbDataType* DataType);
  static std::unique_ptr<TQdbExpression> CreateLiteral(std::u16string Literal, int16_t ColumnType);
  // A literal holding the default value of the engine-language type of ColumnType.
  static std::unique_ptr<TQdbExpression> CreateDefaultValue(int16_t ColumnType);
  // A single factor as an expression.
  static std::unique_ptr<TQdbExpression> CreateFactor(std::unique_ptr<TQdbFactor> Factor);

  TQdbTerm* Term() const { return FTerm.get(); }
  void SetTerm(std::unique_ptr<TQdbTerm> Term) { FTerm = std::move(Term); }
  TQdbExpression* Expression() const { return FExpression.get(); }
  void SetExpression(std::unique_ptr<TQdbExpression> Expression) {
    FExpression = std::move(Expression);
  }
  TQdbDataBinaryOperator BinaryOperator() const { return FOperator; }
  void SetBinaryOperator(TQdbDataBinaryOperator Op) { FOperator = Op; }
  const TQdbDataType* DataType() const { return FDataType; }
  // The first factor of the first term, nullptr when there is none.
  TQdbFactor* FirstFactor() const;

  bool IsAggregated() const;
  // A single column factor and nothing else (a minus sign is something else).
  bool IsColumnName() const;
  bool IsConstant() const;
  // A single literal factor and nothing else.
  bool IsLiteral() const;
  // A single parameter or a single literal and nothing else.
  bool IsSimpleOperand() const;
  std::u16string InvolvedTables() const;
  std::u16string SqlText() const;
  std::u16string QplText() const;
  // The literal's text when IsLiteral, else empty.
  std::u16string LiteralValue() const;
  // A single simple factor of the expression's type: its value in place
  // (TQdbSimpleFactor::ValueInPlace); nullptr otherwise.
  const TQdbDataValue* ValueInPlace(TQdbRltnIdxSet& RltnIdxs) const;
  // A single parameter factor of the expression's type: its value in place
  // (TQdbSimpleFactor::ParameterInPlace); nullptr otherwise.
  const TQdbDataValue* ParameterInPlace() const;

  std::unique_ptr<TQdbExpression> Clone() const;
  void TraverseDepthFirst(TQdbSyntaxNodeVisitor& Visitor);
  bool IsSyntacticallyEqual(const TQdbExpression& Expression) const;
  void ReplaceAlias(std::u16string_view Alias, std::u16string_view InternalName);
  void ConvertColumnsToOuterRefs();
  // Flips the operator between plus and minus (used by builders reading a - b + c).
  void InvertOperation();
  void Prepare(TQdbSqlContext& Context, TQdbPrepareOptions Options,
               const TCheckForOuterReferenceEvent& OuterReference = {});
  void ResetAggregations();
  void CalcAggregations();
  void Calculate(TQdbDataValue& CalcResult);
  void Calculate(TQdbDataValue& CalcResult, TQdbRltnIdxSet& RltnIdxs);

  // The expression's value, for callers that keep one per expression (IN lists, key
  // bounds, function arguments).
  TQdbDataValue ResultValue;

private:
  TQdbExpression(const TQdbExpression& Source);
  void DoCalculate(TQdbDataValue& CalcResult, TQdbRltnIdxSet& RltnIdxs);

  TQdbDataValue FIntermediateValue;
  std::unique_ptr<TQdbTerm> FTerm;
  std::unique_ptr<TQdbExpression> FExpression;
  TQdbDataBinaryOperator FOperator = dboPlus;
  const TQdbDataType* FDataType = nullptr;
};

// An IN list.
class TQdbSqlValueSet : public TQdbSyntaxNode {
public:
  TQdbSqlValueSet() = default;
  TQdbSqlValueSet& operator=(const TQdbSqlValueSet&) = delete;

  int ExpressionCount() const { return static_cast<int>(FExpressions.size()); }
  TQdbExpression& Expressions(int Index) const { return *FExpressions.at(Index); }
  void AddExpression(std::unique_ptr<TQdbExpression> Expression);
  // "(" items joined by ", " ")".
  std::u16string SqlText() const;
  // Items' filter texts joined by ", ".
  std::u16string EasyText() const;
  std::unique_ptr<TQdbSqlValueSet> Clone() const;
  void TraverseDepthFirst(TQdbSyntaxNodeVisitor& Visitor);
  void Prepare(TQdbSqlContext& Context, TQdbPrepareOptions Options,
               const TCheckForOuterReferenceEvent& OuterReference);

private:
  std::vector<std::unique_ptr<TQdbExpression>> FExpressions;
};
