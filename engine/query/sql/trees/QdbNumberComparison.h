#pragma once
// TQdbNumberComparison: a comparison node of whole numbers compiled once from its prepared
// tree, so that a scan testing it on every row reads its columns where they lie and computes
// in 64-bit numbers, without the value objects, the type dispatch and the virtual calls the
// tree makes per node.
//
// What compiles: operands made of columns, literals and brackets of whole-number types, with
// or without a minus sign, joined by +, -, *, DIV and MOD; compared by =, <>, <, <=, >, >=,
// the null-equality and BETWEEN, or tested by IS NULL and IS NOT NULL. The answer is
// the tree's: a null operand makes an operator's result null and a comparison unknown; every
// step keeps to its node's type as the tree does. Where the tree would raise an error (an
// overflow, a result outside its node's type, a zero divisor) the compiled node gives no
// answer, and the caller evaluates the tree, which raises it.
//
// The node refers to the accessors the tree was prepared with (not owned): it is compiled
// again after every Prepare of its tree.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/foundation/values/QdbData.h"
#include "engine/query/sql/trees/QdbSearchCondition.h"

class TQdbIntegerType;

class TQdbNumberComparison {
public:
  // nullptr when the node is not such a comparison (or not prepared).
  static std::unique_ptr<TQdbNumberComparison> Compile(const TQdbBooleanFactor& Factor);

  // The node's truth without its NOT into Result, and into RltnIdxs the relations whose
  // columns it read (as the tree reports them); false, with neither touched, where the tree
  // is to answer.
  bool Evaluate(TQdbRltnIdxSet& RltnIdxs, TQdbTruth& Result);
  // The one accessor whose columns the node reads, once each column step knows where its
  // field lies in that accessor's record images (TQdbSqlAccessor::FieldImageOffset); nullptr
  // where the node reads no column, columns of several accessors, or a field no image holds
  // as its type. The offsets serve while the relation's columns stay (an execution).
  TQdbSqlAccessor* BindImages();
  // Evaluate with the columns read from the image of a record of the accessor BindImages
  // answered (its stored bytes from the record's first byte) instead of its current record;
  // false, as where the tree is to answer, until BindImages has answered one.
  bool EvaluateImage(const uint8_t* Record, TQdbTruth& Result);

private:
  // One step of an operand in postfix order; the steps push and pop numbers on a stack.
  struct TStep {
    enum TKind : uint8_t { kColumn, kConstant, kNegate, kBinary } Kind = kConstant;
    TQdbDataBinaryOperator Op = dboPlus;
    bool Null = false;     // a constant's
    bool ZeroIsNull = false;  // the result type reads a zero as null
    int64_t Number = 0;    // a constant's
    TQdbSqlAccessor* Accessor = nullptr;
    int FieldNo = 0;
    int ImageOffset = -1;  // a column's field in a record image (BindImages)
    const TQdbIntegerType* Type = nullptr;  // a column is read as; an operator's result
    int64_t Minimum = 0;   // of an operator's result type
    int64_t Maximum = 0;
  };
  // (No initializers: the stack of an evaluation is left unset until a step pushes.)
  struct TNumber {
    int64_t Value;
    bool Null;
  };
  struct TOperand {
    std::vector<TStep> Steps;
    TQdbRltnIdxSet RltnIdxs{};
    // The usual operands, computed without the stack: a constant, a column, a column and a
    // constant joined by an operator (steps column, constant, operator).
    enum TShape : uint8_t { kSteps, kConstant, kColumn, kColumnWithConstant } Shape = kSteps;
  };
  static constexpr size_t kStackDepth = 16;

  // The steps of an expression, a term chain or a factor appended; false where a part does
  // not compile.
  static bool AddExpression(const TQdbExpression& Expression, TOperand& Operand, size_t& Depth);
  static bool CompileOperand(const TQdbExpression* Expression, TOperand& Operand);
  // The column's number of the current record, or null.
  void ReadColumn(const TStep& Step, TNumber& Value);
  // The operand's value; false where the tree would raise. (The usual shapes inline, the
  // rest through the stack of CalculateSteps.)
  bool Calculate(const TOperand& Operand, TNumber& Value);
  bool CalculateSteps(const std::vector<TStep>& Steps, TNumber& Value);
  // An operator step on its two operands, into Left; false where the tree would raise.
  static bool Combine(const TStep& Step, TNumber& Left, const TNumber& Right);

  TQdbComparisonOperator FOperator = tcoEqual;
  TOperand FLeft;
  TOperand FRight;  // the upper bound of BETWEEN
  TOperand FLower;  // of BETWEEN
  bool FHasRight = false;
  TQdbRltnIdxSet FBothRead{};  // the relations of both operands
  // A column read that its accessor does not hand out in place is read into this value.
  TQdbDataValue FScratch;
  // The record image the columns are read from during EvaluateImage (else null).
  const uint8_t* FImage = nullptr;
  bool FImagesBound = false;  // every column step has its image offset
};
