#pragma once
// Calculations and conditions written in the engine language (calculated columns, calculated
// index keys, check conditions of tables up to level 4, and texts starting with "@"), bound to
// a session's evaluation context and compile environment and run by the session's compiler
// and interpreter. The bases bind any expression language to a context and an environment;
// the SQL classes derive from them as well.
//
// Order of use: create, Prepare, any number of Calculate/Evaluate, Unprepare, free. A
// calculation or condition evaluated on a record image switches the relation's current
// record to that image for the evaluation and back afterwards, also when it fails.
//
// Also the language's database classes: a Cursor object reads and writes the current record
// of one record accessor (its column members are numbered 1 to the column count after the
// members Begin and Next), a Database object answers its cursors as members 101, 102, ...
// A Database class is made over given cursor classes or over the relations of a catalogue.
#include <memory>
#include <string>
#include <string_view>

#include "engine/foundation/expressions/QdbCalculation.h"
#include "engine/foundation/expressions/QdbCondition.h"
#include "engine/foundation/expressions/QdbLanguageServices.h"
#include "engine/query/language/QplBase.h"

class TQplEvalContext;
class TQplCompileEnvironment;
class TQplSourceCompiler;
class TQplCodeInterpreter;

class TQdbSqlVariableList;
class TQdbCatalog;
class TQplBuiltInLibrary;

// A calculation bound to an evaluation context and a compile environment, whatever its
// language: preparing for one relation and computing on a lent record image are the same
// for every language.
class TQdbContextCalculation : public TQdbCalculation {
public:
  TQdbContextCalculation(std::u16string Source, TQplEvalContext& Context,
                         TQplCompileEnvironment& Environment)
      : TQdbCalculation(std::move(Source)), FContext(&Context), FEnvironment(&Environment) {}

  TQplEvalContext& Context() const { return *FContext; }
  TQplCompileEnvironment& Environment() const { return *FEnvironment; }

  // The environment's primary relation becomes RltnIdx and its available relations the set
  // of RltnIdx alone; then Prepare(Options, nullptr).
  void Prepare(TQdbRltnIdx RltnIdx, TQdbPrepareOptions Options) override;
  // Compiles or parses for the environment's relations as they are; Variables (may be nil)
  // holds the parameters the source names.
  virtual void Prepare(TQdbPrepareOptions Options, TQdbSqlVariableList* Variables) = 0;
  // A context without an accessor set takes AccessorSet first.
  void Prepare(TQdbAccessorSet* AccessorSet, TQdbPrepareOptions Options,
               TQdbSqlVariableList* Variables);
  using TQdbCalculation::Calculate;
  // Calculate with the relation's current record switched to RecBuffer, and back.
  void Calculate(TQdbRltnIdx RltnIdx, TQdbConstRecordBytes RecBuffer,
                 TQdbDataValue& CalcResult) override;

protected:
  TQdbContextCalculation(const TQdbContextCalculation& Source) = default;

  TQplEvalContext* FContext;
  TQplCompileEnvironment* FEnvironment;
};

// A condition bound to an evaluation context and a compile environment, whatever its
// language.
class TQdbContextCondition : public TQdbCondition {
public:
  TQdbContextCondition(std::u16string Source, TQplEvalContext& Context,
                       TQplCompileEnvironment& Environment)
      : TQdbCondition(std::move(Source)), FContext(&Context), FEnvironment(&Environment) {}

  TQplEvalContext& Context() const { return *FContext; }
  TQplCompileEnvironment& Environment() const { return *FEnvironment; }

  // The environment's available relations become AvailableRltnIdxs (every relation the
  // catalogue allows when it is empty) and PrimaryRltnIdx is the primary relation while
  // Prepare(Options) runs; the previous primary relation comes back afterwards.
  void Prepare(const TQdbRltnIdxSet& AvailableRltnIdxs, TQdbRltnIdx PrimaryRltnIdx,
               TQdbPrepareOptions Options) override;
  // Compiles or parses for the environment's relations as they are.
  virtual void Prepare(TQdbPrepareOptions Options) = 0;
  // Binds the condition to another environment and context, then Prepare(Options).
  void Prepare(TQplCompileEnvironment& Environment, TQplEvalContext& Context,
               TQdbPrepareOptions Options);
  using TQdbCondition::Evaluate;
  // Evaluate with the relation's current record switched to RecBuffer, and back.
  bool Evaluate(TQdbRltnIdx RltnIdx, TQdbConstRecordBytes RecBuffer) override;

protected:
  TQdbContextCondition(const TQdbContextCondition& Source) = default;

  TQplEvalContext* FContext;
  TQplCompileEnvironment* FEnvironment;
};

class TQdbQplCalculation : public TQdbContextCalculation {
public:
  TQdbQplCalculation(std::u16string Source, TQplCodeInterpreter& Interpreter,
                     TQplSourceCompiler& Compiler, TQplEvalContext& Context,
                     TQplCompileEnvironment& Environment);

  TQdbExpressionSyntax GetKind() const override { return tesQarnuPL; }
  // The copy must be prepared again.
  std::unique_ptr<TQdbCalculation> Clone() const override;
  using TQdbContextCalculation::Prepare;
  // Compiles for the environment's primary and available relations as they are; the
  // language names no parameters.
  void Prepare(TQdbPrepareOptions Options, TQdbSqlVariableList* Variables) override;
  void Unprepare() override { FTokens.clear(); }
  // The same source text exactly.
  bool IsSame(const TQdbCalculation& Other) const override;
  using TQdbContextCalculation::Calculate;
  void Calculate(TQdbDataValue& CalcResult) override;

private:
  TQdbQplCalculation(const TQdbQplCalculation& Source);

  TQplSourceCompiler* FCoder;
  TQplCodeInterpreter* FSolver;
  TQplTokens FTokens;
};

class TQdbQplCondition : public TQdbContextCondition {
public:
  TQdbQplCondition(std::u16string Source, TQplCodeInterpreter& Interpreter,
                   TQplSourceCompiler& Compiler, TQplEvalContext& Context,
                   TQplCompileEnvironment& Environment);

  TQdbExpressionSyntax GetSyntax() const override { return tesQarnuPL; }
  // The copy keeps the compiled form.
  std::unique_ptr<TQdbCondition> Clone() const override;
  using TQdbContextCondition::Prepare;
  void Prepare(TQdbPrepareOptions Options) override;
  void Unprepare() override { FTokens.clear(); }
  using TQdbContextCondition::Evaluate;
  // EQdbEngine 7 naming the source when it is not prepared.
  bool Evaluate(TQdbRltnIdxSet& RltnIdxs) override;
  // No index helps a condition of the engine language: -1.
  TQdbIndexNo FindBestIndexAndBounds(TQdbRltnIdx RltnIdx, std::span<uint8_t> RangeLowerBound,
                                     std::span<uint8_t> RangeUpperBound) override;

private:
  TQdbQplCondition(const TQdbQplCondition& Source);

  TQplSourceCompiler* FCoder;
  TQplCodeInterpreter* FSolver;
  TQplTokens FTokens;
  TQdbRltnIdxSet FUsedRltns{};
};


// What a Cursor object needs of a record accessor.
class TQplCursorLink {
public:
  virtual ~TQplCursorLink() = default;
  // Before the first record; 0 or a negative code.
  virtual int16_t ToBoT() = 0;
  // To the next record: 0 moved, -19 at the end, another negative code on failure.
  virtual int16_t Next() = 0;
  // Value := the column of the current record (1-based); answers its type.
  virtual const TQdbDataType* GetFieldValue(int ColumnNo, TQdbDataValue& Value) = 0;
  virtual bool IsEditing() = 0;
  // Puts the current record into edit state.
  virtual void Edit() = 0;
  virtual void PutFieldValue(int ColumnNo, const TQdbDataValue& Value,
                             const TQdbDataType* DataType) = 0;
};

// The cursor class of one relation: Begin and Next of the library's Cursor class, then one
// property per column (ids 1 to the column count, typed by the column).
class TQplCursorClass : public TQplLanguageClass {
public:
  struct TColumn {
    std::u16string Name;
    const TQdbDataType* DataType;
  };
  TQplCursorClass(std::u16string Name, const TQplLanguageClass& CursorClass,
                  const std::vector<TColumn>& Columns);
};

class TQplCursorObject : public TQplObject {
public:
  TQplCursorObject(const TQplLanguageClass* MyClass, TQplCursorLink& Accessor)
      : TQplObject(MyClass), FAccessor(&Accessor) {}
  // Begin (100): before the first record, integer 0. Next (101): true when it moved, false at
  // the end, EQdbEngine 9999 on failure. Column members: the column's value. The result goes
  // into the call's result slot below the object.
  void ExecuteProcedure(TQplProcedure& Procedure, TQplValueStack& Arguments) override;
  // The value on top goes into the column, the record put into edit state first.
  void SetObjectProperty(TQplProcedure& Member, TQplValueStack& Arguments) override;

private:
  TQplCursorLink* FAccessor;
};

// A Database class over the cursor classes of relations: one member per relation, named by
// its cursor class, numbered 101, 102, ... in order, answering that relation's cursor object.
class TQplDatabaseClass : public TQplLanguageClass {
public:
  TQplDatabaseClass(std::u16string Name, const std::vector<const TQplCursorClass*>& Cursors);
  // The Database class of a catalogue: one member per relation of the catalogue, in the order
  // of the relation slots, named by the relation's standard name. Each relation's cursor
  // class (its columns as members, named like the relation) is added to Library first: the
  // compiler reaches the members of a class through the library. EQdbEngine 187 when
  // Library has no Cursor class to derive them from.
  TQplDatabaseClass(std::u16string Name, TQdbCatalog& Catalog, TQplBuiltInLibrary& Library);

  // The relations the members stand for, in member order (empty when the class was made
  // from cursor classes): the host gives its Database object their cursor objects in this
  // order.
  const std::vector<TQdbRltnIdx>& RltnIdxs() const { return FRltnIdxs; }

private:
  // The next member, answering a cursor object of that class.
  void AddCursorMember(const TQplCursorClass& Cursor);

  std::vector<TQdbRltnIdx> FRltnIdxs;
};

class TQplDatabaseObject : public TQplObject {
public:
  using TQplObject::TQplObject;
  // Not owned; the n-th added answers member 100 + n.
  void AddCursorObject(TQplCursorObject& Cursor) { FCursors.push_back(&Cursor); }
  void ExecuteProcedure(TQplProcedure& Procedure, TQplValueStack& Arguments) override;

private:
  std::vector<TQplCursorObject*> FCursors;
};
