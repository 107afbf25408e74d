#pragma once
// The p-code machine (stacks and the current address) and the interpreter that fetches and
// dispatches its instructions: whole procedures of a compiled program, report jobs, and
// single compiled expressions, conditions or statement blocks handed over as token streams.
//
// Errors: an EQdbEngine raised by an instruction inside a try block unwinds the value stack,
// the call stack and the open record loops to the depth of the try and continues in its
// except part; a try without except part runs its finally part and raises the error again
// at its end. An error outside any try ends the run and reaches the caller. Malformed code
// (an operand no compiler writes, a stack access below the bottom) raises "Program is
// defect".
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/expressions/QdbLanguageServices.h"
#include "engine/query/language/QplBase.h"
#include "engine/query/language/QplPrintout.h"
#include "engine/query/language/QplRecordAccess.h"
#include "engine/query/language/QplValueStack.h"

class TQplEvalContext;
class TQplPCodeProgram;
enum TQplPCode : uint16_t;

enum TQplDebugMode : uint8_t { tdmNone, tdmRun, tdmTraceInto, tdmStepOver };
enum TQplDebugState : uint8_t { tdsNone, tdsRunning, tdsBreaked, tdsHalted };

class TQplStackMachine : public TQplMachine {
public:
  struct TCallFrame {
    TQplProcedure* Procedure;  // nullptr for a band
    int StackHeight;           // value-stack height at the call
    int32_t ReturnAddress;
  };
  struct TTryFrame {
    int CallIndex;  // the call frame that entered the try
    int32_t ExceptAddress;
    int32_t ContinueAddress;
    int StackHeight;
    int LoopCount;
  };

  TQplStackMachine() = default;
  ~TQplStackMachine() override;

  TQplValueStack& ValueStack() { return FValueStack; }
  int32_t CurrentAddress() const { return FCurrentAddress; }
  void SetCurrentAddress(int32_t Address) { FCurrentAddress = Address; }
  // Empty stacks, address 0.
  void Reset();

  // "Stack overflow" beyond 10000 frames.
  void CallUserProcedure(TQplProcedure& Procedure);
  void CallJobBand(int32_t Address);
  // Pops the frame and continues at its return address.
  void Return();
  int CallDepth() const { return static_cast<int>(FCallStack.size()); }
  TQplProcedure* ActiveProcedure() const;
  const TCallFrame& TopFrame() const;

  // "Stack overflow: Too many open loops" beyond 110 open loops.
  void EnterLoop(std::unique_ptr<TQplRecordLoop> Loop);
  void LeaveLoop();
  TQplRecordLoop* ActiveLoop() const;

  // "Stack overflow" beyond 10000 open try blocks.
  void EnterTryBlock(int32_t ExceptAddress, int32_t ContinueAddress);
  void LeaveTryBlock();
  bool InTryBlock() const { return !FTryStack.empty(); }
  int TryDepth() const { return static_cast<int>(FTryStack.size()); }
  // Pops the innermost try frame and unwinds the stacks to its depth.
  TTryFrame UnwindToTryBlock();

  // The offset from the top of parameter Index of the active call ("Program is defect"
  // when it has no such parameter or the stack does not hold it).
  int ParameterOffset(int Index) const;
  const TQdbDataType* GetParameterDataType(int Index) const;
  TQdbDataValue& GetParameterDataValue(int Index);

private:
  TQplValueStack FValueStack;
  std::vector<TCallFrame> FCallStack;
  std::vector<std::unique_ptr<TQplRecordLoop>> FLoopStack;
  std::vector<TTryFrame> FTryStack;
  int32_t FCurrentAddress = 0;
};

class TQplCodeInterpreter : public TQplInterpreter {
public:
  static constexpr uint32_t kBreakCheckSteps = 4096;

  TQplCodeInterpreter();
  ~TQplCodeInterpreter() override;

  TQplStackMachine& Machine() { return *FMachine; }
  TQplPrintout& Printout() { return FPrintout; }
  TQplDebugState DebugState() const { return FDebugState; }
  // The record-loop and embedded-SQL instructions go there (nullptr: EQdbEngine 187).
  void SetEmbeddedSql(TQplEmbeddedSql* EmbeddedSql) { FEmbeddedSql = EmbeddedSql; }
  void SetPrintingCallbacks(TQplPrintingCallbacks Callbacks);
  // The last line information run.
  void GetCurrentSourceLocation(int& UnitId, int& LineNo) const;

  // Machine reset, no program, no context, state tdsNone.
  void Reset();
  // Calls the procedure of the first unit of the comma-separated list (empty: the program's
  // selected module) that has it:
  // "Unit "%s" not found." for a name that is no module of the program, "Procedure "%s"
  // not found." when none has it. Its local variables start afresh.
  void StartProcedure(std::u16string_view ProcedureName, TQplEvalContext& Context,
                      std::u16string_view AccessibleUnits, TQplPCodeProgram& Program);
  // Runs until the program ends (tdsNone: the result is popped, program and context are
  // forgotten) or a line stops it in trace or step mode (tdsBreaked: Run continues).
  void Run(TQplDebugMode DebugMode);

  // Token streams: appended to the running program (and cut off afterwards) or run in a
  // program of their own, on a machine of their own; the interpreter's machine, context and
  // state come back afterwards. Statements must leave no value, expressions exactly one
  // (else EQdbEngine 161).
  void EvaluateStatements(const TQplTokens& Tokens, TQplContext& Context) override;
  void EvaluateStatements(int ObjectId, std::span<const uint8_t> Tokens,
                          TQplEvalContext& Context);
  // Result := the value, converted to ResultType when one is given; answers its type.
  const TQdbDataType* EvaluateScalarExpression(int ObjectId, std::span<const uint8_t> Tokens,
                                               const TQdbDataType* ResultType,
                                               TQdbDataValue& Result, TQplEvalContext& Context);
  bool EvaluateBooleanExpression(int ObjectId, std::span<const uint8_t> Tokens,
                                 TQplEvalContext& Context);

  // Prints a job of the program through the printing callbacks: its own code, then the
  // prologue band and the epilogue band, page footers and headers as pages fill. "Job not found", "Not a job".
  void PrintJob(std::u16string_view JobName, TQplPCodeProgram& Program, TQplEvalContext& Context);

private:
  struct TPendingError {
    std::exception_ptr Error;
    int32_t Address;
    int CallDepth;
    int TryDepth;
  };

  // Evaluates a token stream leaving Values values on the stack; the result is copied out
  // by Take while the stack still holds it.
  void Evaluate(std::span<const uint8_t> Tokens, TQplEvalContext& Context, int Values,
                const std::function<void(TQplValueStack&)>& Take);
  void Execute();
  // Continues in the innermost try block; false when there is none.
  bool HandleError(std::exception_ptr Error);
  void ExecuteInstruction(TQplPCode Op);
  // Counts an instruction; every kBreakCheckSteps instructions asks the session's break flag
  // and the user-break check and ends the run with engine message 114 when either asks to
  // break. The break is not an error of the program: its try blocks do not catch it.
  void CountStep();
  void PushVariable(TQplVariable& Variable, int IndexCount, bool Reference);
  void PushParameter(int Index, int IndexCount, bool Reference);
  void Store();
  void PushIndexedElement(const TQdbDataType* ArrayType, TQdbDataValue& ArrayValue,
                          int IndexCount, bool Reference);
  void StoreElement(const TQdbDataType* ArrayType, TQdbDataValue& ArrayValue, int IndexCount);
  void Binary(TQdbDataBinaryOperator Op);
  void Compare(TQplPCode Op);
  void CallBuiltIn();
  void ForEachBegin();
  void ForEachNext();
  // Runs the loop condition's code in place; whether it holds for the current records.
  bool TestLoopCondition(int32_t Start, int32_t End);
  void Select();
  // The run of sub-program instructions at the current address (skipped); LastOp := the
  // last of them.
  TQplTokens SubProgram(TQplPCode* LastOp = nullptr);
  TQplVariable& LocalVariable(int Index);
  TQplRecordAccess& Records();
  TQplEmbeddedSql& EmbeddedSql();
  void RunBand(int32_t Address);

  std::unique_ptr<TQplStackMachine> FMachine;
  // Machines of finished evaluations, reset and used again by the next ones.
  std::vector<std::unique_ptr<TQplStackMachine>> FSpareMachines;
  TQplPrintout FPrintout;
  TQplPCodeProgram* FProgram = nullptr;
  TQplEvalContext* FContext = nullptr;
  TQplEmbeddedSql* FEmbeddedSql = nullptr;
  TQplDebugMode FDebugMode = tdmNone;
  TQplDebugState FDebugState = tdsNone;
  int FStepOverStackLevel = 0;
  int FCurrentUnitId = 0;
  int32_t FCurrentLineNo = 0;
  std::vector<TPendingError> FPending;
  uint32_t FSteps = 0;
};
