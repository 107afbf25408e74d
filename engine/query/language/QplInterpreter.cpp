/*
 * Runs compiled language code, one instruction after another, on a machine made of a value stack,
 * a call stack, a loop stack and a stack of try blocks. StartProcedure followed by Run executes a
 * procedure, Evaluate runs a token stream on a machine of its own, even in the middle of a run,
 * and PrintJob runs the bands of a job. All three go through Execute, which turns engine errors
 * into jumps when a try block of the program can take them. Program, context, machine and debug
 * state are members, so whoever replaces them for a nested run puts them back.
 */
#include "engine/query/language/QplInterpreter.h"

#include "engine/foundation/support/EQdbEngine.h"
#include "engine/foundation/support/QdbScopeExit.h"
#include "engine/foundation/text/vnCollation.h"
#include "engine/query/language/QplContext.h"
#include "engine/query/language/QplLibrary.h"
#include "engine/query/language/QplProgram.h"
#include "engine/storage/sessions/QdbServices.h"
#include "platform/rtl/Format.h"

namespace {

// Limits the call stack and the stack of try blocks separately. The test comes before the push, so
// 10000 frames fit and the next one raises.
constexpr size_t kMaxFrames = 10000;
constexpr size_t kMaxLoops = 110;

const TQdbDataType* BooleanType() {
  static const TQdbDataType* const type = TQdbDataType::GetQarnuPLDataType(ctBoolean);
  return type;
}

[[noreturn]] void RaiseStackOverflow() { throw Exception(u"Stack overflow"); }

// Cuts blanks only, no tabs or line breaks, and returns a copy.
std::u16string Trimmed(std::u16string_view Text) {
  while (!Text.empty() && Text.front() == u' ') Text.remove_prefix(1);
  while (!Text.empty() && Text.back() == u' ') Text.remove_suffix(1);
  return std::u16string(Text);
}

// A record loop whose condition the interpreter tests itself: the condition code
// [ConditionStart, ConditionEnd) runs in place, in the frame of the procedure that opened
// the loop, so variables, calls and and/or/not work as everywhere else.
class TTestedRecordLoop final : public TQplRecordLoop {
public:
  TTestedRecordLoop(std::unique_ptr<TQplRecordLoop> Loop, int32_t ConditionStart, int32_t ConditionEnd)
      : FLoop(std::move(Loop)), FConditionStart(ConditionStart), FConditionEnd(ConditionEnd) {}
  // Passes on the next combination untested. ForEachNext recognizes this class and tests the
  // condition itself, because that needs the interpreter.
  bool FindNext() override { return FLoop->FindNext(); }
  TQplRecordAccess& Records() override { return FLoop->Records(); }
  int32_t ConditionStart() const { return FConditionStart; }
  int32_t ConditionEnd() const { return FConditionEnd; }

private:
  std::unique_ptr<TQplRecordLoop> FLoop;
  int32_t FConditionStart;
  int32_t FConditionEnd;
};

// The address after the instruction at Position: only instructions an expression is
// compiled into are known, anything else is a program defect.
int32_t ExpressionInstructionEnd(TQplPCodeProgram& Program, int32_t Position) {
  if (!Program.IsValidAddress(Position) || Position > Program.Size()) RaiseProgramDefect();
  const TQplPCode op = Program.ExtractPCode(Position);
  switch (op) {
    case pcPushLiteral: {
      const TQdbDataType* type = TQplPCodeProgram::LiteralType(Program.ExtractLiteralType(Position));
      // The literal is decoded just to move Position past it, since its length depends on its
      // type.
      TQdbDataValue literal;
      Program.ExtractLiteral(Position, type, literal);
      return Position;
    }
    case pcPushLocal: case pcPushLocalRef: case pcPushParam: case pcPushParamRef:
    case pcPushModuleVar: case pcPushModuleVarRef: case pcCallUser: case pcCallBuiltIn:
    case pcPushColumn:
      Program.ExtractWord(Position);
      Program.ExtractWord(Position);
      return Position;
    case pcCallDot: case pcChoice: case pcPop:
      Program.ExtractWord(Position);
      return Position;
    case pcJump: case pcJumpIfTrue: case pcJumpIfFalse: case pcJumpIfTrueKeep: case pcJumpIfFalseKeep:
      Program.ExtractJumpTarget(Position);
      return Position;
    case pcPushEmpty: case pcObjectSlot: case pcPushSelf: case pcAdd: case pcSubtract:
    case pcMultiply: case pcDivide: case pcAnd: case pcOr: case pcNot: case pcCmpEqual:
    case pcCmpLess: case pcCmpLessOrEqual: case pcCmpGreater: case pcCmpGreaterOrEqual:
    case pcCmpNotEqual:
      return Position;
    default: RaiseProgramDefect();
  }
}

}  // namespace

// ----- TQplStackMachine -----

TQplStackMachine::~TQplStackMachine() = default;

// Address 0 lies outside the code, whose addresses start at 1. The first call made after a reset
// saves this 0 as its return address, so returning from it makes Execute stop.
void TQplStackMachine::Reset() {
  FCallStack.clear();
  FCallStack.reserve(1000);
  FLoopStack.clear();
  FTryStack.clear();
  FValueStack.Reset();
  FCurrentAddress = 0;
}

// The caller has already pushed the arguments. The frame records the height above them, so with 2
// parameters and a height of 5 they occupy positions 3 and 4. The saved address must already be
// past the call instruction.
void TQplStackMachine::CallUserProcedure(TQplProcedure& Procedure) {
  if (FCallStack.size() >= kMaxFrames) RaiseStackOverflow();
  if (FValueStack.Height() < Procedure.ParameterCount()) RaiseProgramDefect();
  FCallStack.push_back(TCallFrame{&Procedure, FValueStack.Height(), FCurrentAddress});
  FCurrentAddress = Procedure.Address();
}

// A band has no procedure: the frame gets nullptr, so it has no parameters and no local variables.
void TQplStackMachine::CallJobBand(int32_t Address) {
  if (FCallStack.size() >= kMaxFrames) RaiseStackOverflow();
  FCallStack.push_back(TCallFrame{nullptr, FValueStack.Height(), FCurrentAddress});
  FCurrentAddress = Address;
}

void TQplStackMachine::Return() {
  // A copy, because the return address is still needed after the frame is popped.
  const TCallFrame frame = TopFrame();
  const int parameters = frame.Procedure != nullptr ? frame.Procedure->ParameterCount() : 0;
  // Takes the topmost items for the parameters, so the body must have removed its own temporary
  // values by now. One empty item replaces the arguments: a call with 3 arguments lowers the stack
  // by 2, a call without arguments raises it by 1.
  FValueStack.Pop(parameters);
  FValueStack.PushEmpty();
  FCallStack.pop_back();
  FCurrentAddress = frame.ReturnAddress;
}

TQplProcedure* TQplStackMachine::ActiveProcedure() const {
  return FCallStack.empty() ? nullptr : FCallStack.back().Procedure;
}

const TQplStackMachine::TCallFrame& TQplStackMachine::TopFrame() const {
  if (FCallStack.empty()) RaiseProgramDefect();
  return FCallStack.back();
}

void TQplStackMachine::EnterLoop(std::unique_ptr<TQplRecordLoop> Loop) {
  if (FLoopStack.size() >= kMaxLoops) throw Exception(u"Stack overflow: Too many open loops");
  FLoopStack.push_back(std::move(Loop));
}

void TQplStackMachine::LeaveLoop() {
  if (FLoopStack.empty()) RaiseProgramDefect();
  FLoopStack.pop_back();
}

TQplRecordLoop* TQplStackMachine::ActiveLoop() const {
  return FLoopStack.empty() ? nullptr : FLoopStack.back().get();
}

// Records how deep the call, loop and value stacks are, so that an error can bring them back to
// this point. The sign of ExceptAddress selects the handler: positive is an except part, negative
// a finally part at the negated address, 0 no handler.
void TQplStackMachine::EnterTryBlock(int32_t ExceptAddress, int32_t ContinueAddress) {
  if (FTryStack.size() >= kMaxFrames) RaiseStackOverflow();
  FTryStack.push_back(TTryFrame{static_cast<int>(FCallStack.size()) - 1, ExceptAddress,
                                ContinueAddress, FValueStack.Height(),
                                static_cast<int>(FLoopStack.size())});
}

void TQplStackMachine::LeaveTryBlock() {
  if (FTryStack.empty()) RaiseProgramDefect();
  FTryStack.pop_back();
}

// Needs an open try block, which HandleError checks first. Calls and loops entered since the block
// began are dropped; loops are destroyed with their entries. A block entered at call depth 2 has
// CallIndex 1, so 2 frames remain.
TQplStackMachine::TTryFrame TQplStackMachine::UnwindToTryBlock() {
  const TTryFrame frame = FTryStack.back();
  FTryStack.pop_back();
  FCallStack.resize(static_cast<size_t>(std::max(frame.CallIndex + 1, 0)));
  FLoopStack.resize(static_cast<size_t>(frame.LoopCount));
  // Pops only what lies above the recorded height.
  if (FValueStack.Height() > frame.StackHeight)
    FValueStack.Pop(FValueStack.Height() - frame.StackHeight);
  return frame;
}

// Gives the parameter's place counted from the top of the stack, where -1 is the topmost item.
// Example: frame height 5, 2 parameters, Index 0 gives position 3; if the stack has grown to 8
// items, the offset is 3 - 8 = -5. The offset is good only until the next push or pop.
int TQplStackMachine::ParameterOffset(int Index) const {
  const TCallFrame& frame = TopFrame();
  if (frame.Procedure == nullptr || Index < 0 || Index >= frame.Procedure->ParameterCount())
    RaiseProgramDefect();
  const int position = frame.StackHeight - frame.Procedure->ParameterCount() + Index;
  if (position < 0 || position >= FValueStack.Height()) RaiseProgramDefect();
  return position - FValueStack.Height();
}

const TQdbDataType* TQplStackMachine::GetParameterDataType(int Index) const {
  return FValueStack.GetStackDataType(ParameterOffset(Index));
}

TQdbDataValue& TQplStackMachine::GetParameterDataValue(int Index) {
  return FValueStack.GetStackDataValue(ParameterOffset(Index));
}

// ----- TQplCodeInterpreter -----

TQplCodeInterpreter::TQplCodeInterpreter() : FMachine(std::make_unique<TQplStackMachine>()) {}

TQplCodeInterpreter::~TQplCodeInterpreter() = default;

void TQplCodeInterpreter::SetPrintingCallbacks(TQplPrintingCallbacks Callbacks) {
  FPrintout.SetCallbacks(std::move(Callbacks));
}

// Reports what the last executed pcLineInfo set. Reset does not clear it, so the place can still
// be asked for after a run has failed.
void TQplCodeInterpreter::GetCurrentSourceLocation(int& UnitId, int& LineNo) const {
  UnitId = FCurrentUnitId;
  LineNo = FCurrentLineNo;
}

void TQplCodeInterpreter::Reset() {
  FMachine->Reset();
  FDebugState = tdsNone;
  FProgram = nullptr;
  FContext = nullptr;
  FPending.clear();
}

// Prepares a run without executing anything; Run does that. The units are searched in the order
// given and the first one that has the procedure wins. A name that is no module raises an error
// when the search reaches it, so one standing behind the hit goes unnoticed.
void TQplCodeInterpreter::StartProcedure(std::u16string_view ProcedureName,
                                         TQplEvalContext& Context,
                                         std::u16string_view AccessibleUnits,
                                         TQplPCodeProgram& Program) {
  Reset();
  TQplProcedure* found = nullptr;
  // No units named: the module the client selected.
  std::u16string_view rest = Trimmed(AccessibleUnits).empty() ? std::u16string_view(Program.SelectedModule())
                                                             : AccessibleUnits;
  while (found == nullptr && !rest.empty()) {
    const size_t comma = rest.find(u',');
    // Without a comma left, find gives npos and substr takes the whole rest; the next line then
    // empties it, which ends the search.
    const std::u16string name = Trimmed(rest.substr(0, comma));
    rest = comma == std::u16string_view::npos ? std::u16string_view() : rest.substr(comma + 1);
    TQplModule* module = Program.GetModule(Program.FindUnit(name));
    if (module == nullptr) throw Exception(Format(u"Unit \"%s\" not found.", {FormatArg(name)}));
    const int index = module->FindProcedure(ProcedureName);
    if (index >= 0) found = module->GetProcedure(index);
  }
  if (found == nullptr)
    throw Exception(Format(u"Procedure \"%s\" not found.", {FormatArg(ProcedureName)}));
  // Set only after the search has succeeded. After a failed start both are still null from Reset,
  // and Run refuses to go on.
  FProgram = &Program;
  FContext = &Context;
  found->InitLocalVariables();
  FMachine->CallUserProcedure(*found);
}

// Starts the prepared procedure, or goes on after a break: in that case the state is tdsBreaked
// and program, context and machine were kept. When the run ends or fails, program and context are
// let go, so another StartProcedure is needed.
void TQplCodeInterpreter::Run(TQplDebugMode DebugMode) {
  if (FProgram == nullptr || FContext == nullptr) RaiseProgramDefect();
  FDebugMode = DebugMode;
  FDebugState = tdsRunning;
  try {
    Execute();
  } catch (...) {
    FDebugMode = tdmRun;
    FProgram = nullptr;
    FContext = nullptr;
    FPending.clear();
    // An error leaves nothing to resume, so frames, open loops and values are dropped before it
    // goes on to the caller.
    FMachine->Reset();
    throw;
  }
  FDebugMode = tdmRun;
  if (FDebugState == tdsNone) {
    // Removes the empty item that Return pushed in place of the call.
    if (FMachine->ValueStack().Height() > 0) FMachine->ValueStack().Pop(1);
    FProgram = nullptr;
    FContext = nullptr;
  }
}

// The main loop. It ends when the address leaves the code, when pcLineInfo asks for a break, or
// with an error that no try block takes. Expects FProgram, FContext, the debug state and the start
// address to be set.
void TQplCodeInterpreter::Execute() {
  TQplStackMachine& machine = *FMachine;
  TQplPCodeProgram& program = *FProgram;
  if (FDebugMode == tdmStepOver) FStepOverStackLevel = machine.CallDepth();
  while (FDebugState == tdsRunning) {
    const int32_t address = machine.CurrentAddress();
    // The normal end: either the outermost Return restored address 0, or evaluated tokens ran past
    // their last instruction.
    if (address < 1 || address > program.Size()) {
      FDebugState = tdsNone;
      break;
    }
    try {
      // Has a try of its own so that a cancellation ends the run. Inside the block below, the
      // program's own try blocks could catch it, as it is an EQdbEngine too.
      CountStep();
    } catch (...) {
      FDebugState = tdsNone;
      throw;
    }
    try {
      // The address alone is not enough: a recursive call may pass the same place at another depth
      // while the error is still waiting.
      if (!FPending.empty() && FPending.back().Address == address &&
          FPending.back().CallDepth == machine.CallDepth()) {
        // The end of a finally part that ran for an error: the error goes on.
        const std::exception_ptr error = FPending.back().Error;
        // Removed before it is thrown again, or it would be raised a second time at this address.
        // Throwing inside this try lets an outer try block of the program take the error.
        FPending.pop_back();
        std::rethrow_exception(error);
      }
      int32_t position = address;
      const TQplPCode op = program.ExtractPCode(position);
      // The machine now stands behind the opcode, where ExecuteInstruction expects the operands.
      machine.SetCurrentAddress(position);
      ExecuteInstruction(op);
    } catch (const EQdbEngine&) {
      // Only EQdbEngine errors are offered to the program's try blocks; the handler below ends the
      // run for anything else.
      if (!HandleError(std::current_exception())) {
        FDebugState = tdsNone;
        throw;
      }
    } catch (...) {
      FDebugState = tdsNone;
      throw;
    }
  }
}

void TQplCodeInterpreter::CountStep() {
  // The && asks for a break only on steps that are multiples of kBreakCheckSteps. FSteps is not
  // reset, so short evaluations add up and are covered too.
  if (++FSteps % kBreakCheckSteps == 0 && (SessionBreakRequested() || TQdbServices::UserBreakRequested()))
    throw EQdbEngine(TQdbEngineCode::OperationCanceled);
}

// Finds the innermost try block that can take the error, unwinds to it and sets the address where
// execution goes on. False means that no block was left; the blocks tried on the way are gone by
// then.
bool TQplCodeInterpreter::HandleError(std::exception_ptr Error) {
  TQplStackMachine& machine = *FMachine;
  if (!machine.InTryBlock()) return false;
  const TQplStackMachine::TTryFrame frame = machine.UnwindToTryBlock();
  // Finally parts entered for errors inside this try block end with the new error.
  while (!FPending.empty() && FPending.back().TryDepth > machine.TryDepth()) FPending.pop_back();
  // This block has no handler, so the error goes to the next outer one.
  if (frame.ExceptAddress == 0) return HandleError(Error);
  if (frame.ExceptAddress > 0) {
    machine.SetCurrentAddress(frame.ExceptAddress);
  } else {
    // A finally part runs first and the error waits here. Execute throws it again on reaching
    // ContinueAddress at this call depth. An ExceptAddress of -120 thus continues at 120 with the
    // error pending.
    FPending.push_back(
        TPendingError{Error, frame.ContinueAddress, machine.CallDepth(), machine.TryDepth()});
    machine.SetCurrentAddress(-frame.ExceptAddress);
  }
  return true;
}

// ----- instructions -----

TQplVariable& TQplCodeInterpreter::LocalVariable(int Index) {
  // Inside a job band there is no active procedure, so any access to a local variable ends as a
  // program defect.
  TQplProcedure* procedure = FMachine->ActiveProcedure();
  TQplVariable* variable = procedure != nullptr ? procedure->GetLocalVariable(Index) : nullptr;
  if (variable == nullptr) RaiseProgramDefect();
  return *variable;
}

TQplRecordAccess& TQplCodeInterpreter::Records() {
  // The innermost record loop comes before the context's records, so inside a loop a column means
  // the row the loop stands on.
  if (TQplRecordLoop* loop = FMachine->ActiveLoop()) return loop->Records();
  if (FContext->RecordAccess() == nullptr)
    throw EQdbEngine(TQdbEngineCode::Message, u"There is no current record to read columns from");
  return *FContext->RecordAccess();
}

TQplEmbeddedSql& TQplCodeInterpreter::EmbeddedSql() {
  if (FEmbeddedSql == nullptr)
    throw EQdbEngine(TQdbEngineCode::FeatureNotSupported, u"record loops and embedded SQL");
  return *FEmbeddedSql;
}

// Expects the index values on top of the stack and replaces them with the element or a reference
// to it. For a[2, 3] the items 2 and 3 go and one item takes their place.
void TQplCodeInterpreter::PushIndexedElement(const TQdbDataType* ArrayType,
                                             TQdbDataValue& ArrayValue, int IndexCount,
                                             bool Reference) {
  TQplValueStack& stack = FMachine->ValueStack();
  if (dynamic_cast<const TQplArrayClass*>(ArrayType) == nullptr) RaiseProgramDefect();
  auto* array = dynamic_cast<TQplArrayObject*>(ArrayType->GetObject(ArrayValue));
  // The variable has an array type but holds no array object. A program can cause this itself, so
  // it is an engine error, which a try block can handle, and not a program defect.
  if (array == nullptr) throw EQdbEngine(TQdbEngineCode::InvalidObjectReference);
  // Must come before the Pop, which removes the index values it reads.
  const int64_t index = array->ElementIndex(stack, IndexCount);
  stack.Pop(IndexCount);
  const TQdbDataType* elementType = array->ElementType();
  if (Reference) {
    stack.PushValueReference(elementType, array->GetElementPtr(index));
  } else {
    // The element is fetched into a temporary, copied to the stack, and the temporary is then
    // released.
    TQdbDataValue element;
    array->GetElement(index, element);
    elementType->Assign(stack.Push(elementType), element, elementType);
    elementType->DoneValue(element);
  }
}

void TQplCodeInterpreter::PushVariable(TQplVariable& Variable, int IndexCount, bool Reference) {
  TQplValueStack& stack = FMachine->ValueStack();
  const TQdbDataType* type = Variable.DataType();
  if (type == nullptr) RaiseProgramDefect();
  if (IndexCount > 0) return PushIndexedElement(type, *Variable.DataValuePtr(), IndexCount, Reference);
  // Objects are pushed as ordinary values even when a reference is asked for; the other types get
  // a reference to the variable's storage.
  if (Reference && type->ColumnType() != ctObject)
    stack.PushValueReference(type, *Variable.DataValuePtr());
  else
    type->Assign(stack.Push(type), *Variable.DataValuePtr(), type);
}

void TQplCodeInterpreter::PushParameter(int Index, int IndexCount, bool Reference) {
  TQplStackMachine& machine = *FMachine;
  TQplValueStack& stack = machine.ValueStack();
  // The offset counts from the top, so type and value are looked up before anything is pushed.
  const int offset = machine.ParameterOffset(Index);
  const TQdbDataType* type = stack.GetStackDataType(offset);
  TQdbDataValue& value = stack.GetStackDataValue(offset);
  if (type == nullptr) RaiseProgramDefect();
  if (IndexCount > 0) return PushIndexedElement(type, value, IndexCount, Reference);
  if (Reference && type->ColumnType() != ctObject)
    stack.PushValueReference(type, value);
  else
    type->Assign(stack.Push(type), value, type);
}

// Stack on entry: the index values, then the value to store. For a[2, 3] := 7 it holds 2, 3, 7 and
// must end as just 7, since Store leaves the assigned value on top in its other cases as well.
void TQplCodeInterpreter::StoreElement(const TQdbDataType* ArrayType, TQdbDataValue& ArrayValue,
                                       int IndexCount) {
  TQplValueStack& stack = FMachine->ValueStack();
  if (dynamic_cast<const TQplArrayClass*>(ArrayType) == nullptr) RaiseProgramDefect();
  auto* array = dynamic_cast<TQplArrayObject*>(ArrayType->GetObject(ArrayValue));
  if (array == nullptr) throw EQdbEngine(TQdbEngineCode::InvalidObjectReference);
  // The -2 tells where the last index lies, one below the value.
  const int64_t index = array->ElementIndex(stack, IndexCount, -2);
  array->SetElement(index, stack.GetStackDataValue(-1), stack.GetStackDataType(-1));
  // The index values below the stored value go; the value stays on top.
  const TQdbDataType* type = stack.GetStackDataType(-1);
  TQdbDataValue copy;
  type->Assign(copy, stack.GetStackDataValue(-1), type);
  stack.Pop(IndexCount + 1);
  type->Assign(stack.Push(type), copy, type);
  type->DoneValue(copy);
}

// The operands are three words: kind of target, index and count. Count is the number of array
// indexes, except for a column, where it is the column number. The stored value stays on the
// stack, and a separate pcPop removes it when nobody needs it.
void TQplCodeInterpreter::Store() {
  TQplStackMachine& machine = *FMachine;
  TQplValueStack& stack = machine.ValueStack();
  int32_t position = machine.CurrentAddress();
  const uint16_t kind = FProgram->ExtractWord(position);
  const uint16_t index = FProgram->ExtractWord(position);
  const uint16_t count = FProgram->ExtractWord(position);
  machine.SetCurrentAddress(position);
  const TQdbDataType* type = stack.GetStackDataType(-1);
  const TQdbDataValue& value = stack.GetStackDataValue(-1);
  if (type == nullptr) RaiseProgramDefect();
  switch (kind) {
    case tstLocal:
    case tstModuleVar: {
      TQplVariable* variable = nullptr;
      if (kind == tstLocal) {
        variable = &LocalVariable(index);
      } else if (TQplModule* module = FProgram->ActiveModule()) {
        variable = module->GetGlobalVariable(index);
      }
      if (variable == nullptr || variable->DataType() == nullptr) RaiseProgramDefect();
      if (count > 0) return StoreElement(variable->DataType(), *variable->DataValuePtr(), count);
      // Both types are passed because the value need not have the variable's type.
      variable->DataType()->Assign(*variable->DataValuePtr(), value, type);
      return;
    }
    case tstParam: {
      const int offset = machine.ParameterOffset(index);
      const TQdbDataType* target = stack.GetStackDataType(offset);
      if (target == nullptr) RaiseProgramDefect();
      if (count > 0) return StoreElement(target, stack.GetStackDataValue(offset), count);
      target->Assign(stack.GetStackDataValue(offset), value, type);
      return;
    }
    case tstProperty: {
      // The object lies directly below the value. A null object is an error the program can
      // handle, whereas an index that leads to no built-in member is a defect of the code.
      const TQdbDataType* objectType = stack.GetStackDataType(-2);
      TQplObject* object = objectType != nullptr && objectType->ColumnType() == ctObject
                               ? objectType->GetObject(stack.GetStackDataValue(-2))
                               : nullptr;
      if (object == nullptr || object->MyClass() == nullptr)
        throw EQdbEngine(TQdbEngineCode::InvalidObjectReference);
      auto* member = dynamic_cast<TQplBuiltInProcedure*>(object->MyClass()->GetMember(index));
      if (member == nullptr) RaiseProgramDefect();
      member->ExecuteSetProperty(*FContext, stack);
      return;
    }
    case tstColumn:
      // Here index is the relation and count the column within it.
      Records().SetColumnValue(static_cast<TQdbRltnIdx>(index), count, value, type);
      return;
    // The operands have been read already, so execution goes on with the following instruction.
    default: return;
  }
}

void TQplCodeInterpreter::Binary(TQdbDataBinaryOperator Op) {
  TQplValueStack& stack = FMachine->ValueStack();
  const TQdbDataType* left = stack.GetStackDataType(-2);
  const TQdbDataType* right = stack.GetStackDataType(-1);
  if (left == nullptr || right == nullptr) RaiseProgramDefect();
  const TQdbDataType* resultType = TQdbDataType::GetResultDataType(Op, left, right);
  // No common result type: the message names both operand types, left one first.
  if (resultType == nullptr)
    throw EQdbEngine(TQdbEngineCode::TypeMismatch,
                     left->GetQplName() + u"->" + right->GetQplName());
  // Computed into a temporary, because the operands live on the stack until the Pop and the result
  // takes their place. If Calculate throws, they are still there, and unwinding to a try block
  // removes them.
  TQdbDataValue result;
  TQdbDataType::Calculate(Op, stack.GetStackDataValue(-2), stack.GetStackDataValue(-1), result,
                          left, right, resultType);
  stack.Pop(2);
  resultType->Assign(stack.Push(resultType), result, resultType);
  resultType->DoneValue(result);
}

void TQplCodeInterpreter::Compare(TQplPCode Op) {
  TQplValueStack& stack = FMachine->ValueStack();
  const TQdbDataType* left = stack.GetStackDataType(-2);
  const TQdbDataType* right = stack.GetStackDataType(-1);
  if (left == nullptr || right == nullptr) RaiseProgramDefect();
  // Compared before the Pop, since both operands are read in place on the stack.
  const int c = TQdbDataType::Compare(stack.GetStackDataValue(-2), stack.GetStackDataValue(-1),
                                      left, right, 0);
  bool result = false;
  switch (Op) {
    case pcCmpEqual: result = c == cmpEqual; break;
    case pcCmpLess: result = c == cmpLess; break;
    case pcCmpLessOrEqual: result = c != cmpGreater; break;
    case pcCmpGreater: result = c == cmpGreater; break;
    case pcCmpGreaterOrEqual: result = c == cmpEqual || c == cmpGreater; break;
    // Stands for pcCmpNotEqual, the one comparison left.
    default: result = c != cmpEqual; break;
  }
  stack.Pop(2);
  BooleanType()->SetInteger(stack.Push(BooleanType()), result ? 1 : 0);
}

// The operands are class and member index. The built-in works directly on the stack: it finds its
// arguments on top and the slot for its result below them.
void TQplCodeInterpreter::CallBuiltIn() {
  TQplStackMachine& machine = *FMachine;
  int32_t position = machine.CurrentAddress();
  const uint16_t classId = FProgram->ExtractWord(position);
  const uint16_t memberIndex = FProgram->ExtractWord(position);
  machine.SetCurrentAddress(position);
  const TQplLanguageClass* cls = FContext->QplLibrary().GetClass(classId);
  auto* member = cls != nullptr ? dynamic_cast<TQplBuiltInProcedure*>(cls->GetMember(memberIndex))
                                : nullptr;
  if (member == nullptr) RaiseProgramDefect();
  // A static member needs its arguments and the result slot, another one the object as well: with
  // 2 parameters that makes at least 3 or 4 items.
  const bool isStatic = member->HasAttribute(cmaStatic);
  // The result slot (and the object) lie below the arguments.
  if (machine.ValueStack().Height() < member->ParameterCount() + (isStatic ? 1 : 2))
    RaiseProgramDefect();
  if (isStatic)
    member->ExecuteStatic(*FContext, cls, machine.ValueStack());
  else
    member->ExecuteNonStatic(*FContext, machine.ValueStack());
}

// Takes the run of instructions from the current address that the SQL layer understands and moves
// the machine behind it. It stops before the first other instruction or at the end of the code, so
// callers look at what follows to see whether the expression was taken completely. LastOp receives
// the last instruction taken and stays unchanged when there is none.
TQplTokens TQplCodeInterpreter::SubProgram(TQplPCode* LastOp) {
  TQplStackMachine& machine = *FMachine;
  const int32_t start = machine.CurrentAddress();
  int32_t position = start;
  for (;;) {
    if (position > FProgram->Size()) break;
    int32_t next = position;
    const TQplPCode op = FProgram->ExtractPCode(next);
    if (!IsSubProgramPCode(op)) break;
    // Literals and columns carry operands that have to be skipped, otherwise their bytes would be
    // read as opcodes.
    if (op == pcPushLiteral) {
      const TQdbDataType* type = TQplPCodeProgram::LiteralType(FProgram->ExtractLiteralType(next));
      TQdbDataValue literal;
      FProgram->ExtractLiteral(next, type, literal);
    } else if (op == pcPushColumn) {
      FProgram->ExtractWord(next);
      FProgram->ExtractWord(next);
    }
    position = next;
    if (LastOp != nullptr) *LastOp = op;
  }
  machine.SetCurrentAddress(position);
  // A copy: evaluations inside the SQL layer may append to the code and move it.
  const uint8_t* code = FProgram->GetCodePtr(start);
  return TQplTokens(code, code + (position - start));
}

// The code holds the number of relations, their indexes, the condition and then pcForEachNext. A
// condition that SubProgram takes completely goes to the SQL layer; otherwise the loop is wrapped
// and the interpreter tests each combination.
void TQplCodeInterpreter::ForEachBegin() {
  TQplStackMachine& machine = *FMachine;
  int32_t position = machine.CurrentAddress();
  const uint16_t count = FProgram->ExtractWord(position);
  std::vector<TQdbRltnIdx> relations;
  for (uint16_t i = 0; i < count; ++i)
    relations.push_back(static_cast<TQdbRltnIdx>(FProgram->ExtractWord(position)));
  machine.SetCurrentAddress(position);
  const TQplTokens condition = SubProgram();
  // Standing on pcForEachNext means that nothing of the condition was left over. An empty
  // condition takes this way too.
  if (FProgram->PeekPCode(machine.CurrentAddress()) == pcForEachNext)
    return machine.EnterLoop(EmbeddedSql().OpenRecordLoop(*FContext, relations, condition));
  // A condition with and, or, not, variables or calls: the SQL engine loops over every
  // combination and the condition is tested here, where its variables are.
  int32_t end = position;
  while (FProgram->PeekPCode(end) != pcForEachNext) end = ExpressionInstructionEnd(*FProgram, end);
  // Position still marks the start of the condition, as SubProgram moved only the machine's
  // address. The inner loop gets no condition at all, not the part SubProgram could read.
  machine.EnterLoop(std::make_unique<TTestedRecordLoop>(
      EmbeddedSql().OpenRecordLoop(*FContext, relations, {}), position, end));
  // Skips the condition, which would otherwise run once here and leave its value on the stack.
  machine.SetCurrentAddress(end);
}

// The body comes back to this instruction for every row. Directly behind it stands the Jump that
// leaves the loop: a matching row skips it, and when no row is left the address stays on it and it
// is executed next.
void TQplCodeInterpreter::ForEachNext() {
  TQplStackMachine& machine = *FMachine;
  TQplRecordLoop* loop = machine.ActiveLoop();
  const int32_t jump = machine.CurrentAddress();
  // Remembered in jump before any condition runs, because testing one moves the address.
  if (loop == nullptr || FProgram->PeekPCode(jump) != pcJump) RaiseProgramDefect();
  auto* tested = dynamic_cast<TTestedRecordLoop*>(loop);
  while (loop->FindNext()) {
    if (tested == nullptr || TestLoopCondition(tested->ConditionStart(), tested->ConditionEnd())) {
      machine.SetCurrentAddress(jump + 6);  // past the Jump that leaves the loop
      return;
    }
    // The condition was false and left the address at its end, so it is put back for the next row
    // or for leaving the loop.
    machine.SetCurrentAddress(jump);
  }
  // Destroys the loop object; Records() then answers with the surrounding loop or the context.
  machine.LeaveLoop();
}

// A small main loop inside a single instruction: it runs the condition code for the current row on
// the same stacks and removes its value again. The caller has to restore the address afterwards.
bool TQplCodeInterpreter::TestLoopCondition(int32_t Start, int32_t End) {
  TQplStackMachine& machine = *FMachine;
  TQplValueStack& stack = machine.ValueStack();
  const int callDepth = machine.CallDepth();
  const int tryDepth = machine.TryDepth();
  const int height = stack.Height();
  machine.SetCurrentAddress(Start);
  // Reaching End counts only at the call depth of the start, because a procedure called by the
  // condition may recurse and pass the same address deeper down.
  while (machine.CurrentAddress() != End || machine.CallDepth() != callDepth) {
    int32_t position = machine.CurrentAddress();
    if (position < 1 || position > FProgram->Size()) RaiseProgramDefect();
    // Counted here as well, so a long condition can still be interrupted.
    CountStep();
    try {
      const TQplPCode op = FProgram->ExtractPCode(position);
      machine.SetCurrentAddress(position);
      ExecuteInstruction(op);
    } catch (const EQdbEngine&) {
      // A try block of a procedure the condition called handles the error there; any
      // other error ends the condition and goes on to the loop's statement.
      if (machine.TryDepth() <= tryDepth || !HandleError(std::current_exception())) throw;
    }
  }
  // The condition must leave exactly one value more than there was before it.
  const TQdbDataType* type = stack.Height() == height + 1 ? stack.GetStackDataType(-1) : nullptr;
  if (type == nullptr) RaiseProgramDefect();
  const TQdbDataValue& value = stack.GetStackDataValue(-1);
  // Null counts as false, so such a row is passed over.
  const bool truth = !type->IsNull(value) && type->GetInteger(value) != 0;
  stack.Pop(1);
  return truth;
}

// Reads its parts straight from the code: the expression, a pcStore with the target, a pcPop, the
// relation and the condition. The pcStore and the pcPop are not executed; they merely tell which
// local variable receives the result.
void TQplCodeInterpreter::Select() {
  TQplStackMachine& machine = *FMachine;
  const TQplTokens expression = SubProgram();
  int32_t position = machine.CurrentAddress();
  if (FProgram->ExtractPCode(position) != pcStore) throw Exception(u"Assignment expected");
  const uint16_t kind = FProgram->ExtractWord(position);
  const uint16_t index = FProgram->ExtractWord(position);
  // Read to get past the word with the number of array indexes; its value is not used.
  FProgram->ExtractWord(position);
  if (kind != tstLocal || FProgram->ExtractPCode(position) != pcPop) RaiseProgramDefect();
  FProgram->ExtractWord(position);
  const auto rltnIdx = static_cast<TQdbRltnIdx>(FProgram->ExtractWord(position));
  machine.SetCurrentAddress(position);
  // Stays pcInvalid when the condition is empty, but the test below does not look at it then.
  TQplPCode last = pcInvalid;
  const TQplTokens condition = SubProgram(&last);
  // A condition cut short by and, or, not, a variable or a call would select other rows
  // than written: refused.
  const TQplPCode next = machine.CurrentAddress() < FProgram->Size()
                             ? FProgram->PeekPCode(machine.CurrentAddress())
                             : pcInvalid;
  // A condition is accepted when it ends in a comparison and no pcNot or Keep jump follows. The
  // range test relies on the comparison opcodes standing together, from pcCmpEqual to
  // pcCmpNotEqual.
  if (!condition.empty() && (last < pcCmpEqual || last > pcCmpNotEqual || next == pcNot ||
                             next == pcJumpIfFalseKeep || next == pcJumpIfTrueKeep))
    throw EQdbEngine(TQdbEngineCode::FeatureNotSupported,
                     u"select conditions with and, or, not, variables or calls");
  TQplVariable& variable = LocalVariable(index);
  EmbeddedSql().ExecuteSelect(*FContext, expression, rltnIdx, condition,
                              *variable.DataValuePtr(), variable.DataType());
}

// Executes one instruction whose opcode has been read already; the machine's address points at its
// operands. Every case that has operands must move the address past them before it finishes or
// hands over, otherwise the next step would take operand bytes for an opcode.
void TQplCodeInterpreter::ExecuteInstruction(TQplPCode Op) {
  TQplStackMachine& machine = *FMachine;
  TQplValueStack& stack = machine.ValueStack();
  TQplPCodeProgram& program = *FProgram;
  int32_t position = machine.CurrentAddress();
  // Moves the machine along with each word, so a call made afterwards saves the right return
  // address. Position is captured by reference, so later reads go on where this one stopped.
  auto word = [&] {
    const uint16_t value = program.ExtractWord(position);
    machine.SetCurrentAddress(position);
    return value;
  };
  auto jumpTarget = [&] {
    const int32_t target = program.ExtractJumpTarget(position);
    machine.SetCurrentAddress(position);
    return target;
  };
  // Looks at the top value without removing it; null counts as false.
  auto topIsTrue = [&] {
    const TQdbDataType* type = stack.GetStackDataType(-1);
    if (type == nullptr) RaiseProgramDefect();
    const TQdbDataValue& value = stack.GetStackDataValue(-1);
    return !type->IsNull(value) && type->GetInteger(value) != 0;
  };
  switch (Op) {
    case pcPushLiteral: {
      const TQdbDataType* type = TQplPCodeProgram::LiteralType(program.ExtractLiteralType(position));
      TQdbDataValue literal;
      program.ExtractLiteral(position, type, literal);
      machine.SetCurrentAddress(position);
      // A copy: the code may move while the value lives (evaluations append to it).
      type->Assign(stack.Push(type), literal, type);
      return;
    }
    case pcPushLocal:
    case pcPushLocalRef: {
      // Read in separate statements because C++ does not fix the order in which function arguments
      // are evaluated, and index stands before count in the code.
      const uint16_t index = word();
      const uint16_t count = word();
      return PushVariable(LocalVariable(index), count, Op == pcPushLocalRef);
    }
    case pcPushParam:
    case pcPushParamRef: {
      const uint16_t index = word();
      const uint16_t count = word();
      return PushParameter(index, count, Op == pcPushParamRef);
    }
    case pcPushModuleVar:
    case pcPushModuleVarRef: {
      const uint16_t index = word();
      const uint16_t count = word();
      TQplModule* module = program.ActiveModule();
      TQplVariable* variable = module != nullptr ? module->GetGlobalVariable(index) : nullptr;
      if (variable == nullptr) RaiseProgramDefect();
      return PushVariable(*variable, count, Op == pcPushModuleVarRef);
    }
    case pcStore: return Store();
    case pcCallUser: {
      const uint16_t unit = word();
      const uint16_t index = word();
      // Unit numbers in the code start at 1, while GetModule counts from 0.
      TQplModule* module = program.GetModule(unit - 1);
      TQplProcedure* procedure = module != nullptr ? module->GetProcedure(index) : nullptr;
      if (procedure == nullptr || !program.IsValidAddress(procedure->Address()))
        RaiseProgramDefect();
      return machine.CallUserProcedure(*procedure);
    }
    case pcCallBuiltIn: return CallBuiltIn();
    case pcCallDot: {
      TQplBuiltInProcedure* procedure = FContext->QplLibrary().GetDotProcedure(word());
      if (procedure == nullptr) throw EQdbEngine(TQdbEngineCode::Message, u"Unknown dot command");
      if (stack.Height() < procedure->ParameterCount()) RaiseProgramDefect();
      return procedure->ExecuteStatic(*FContext, nullptr, stack);
    }
    case pcPushColumn: {
      const auto rltnIdx = static_cast<TQdbRltnIdx>(word());
      const uint16_t column = word();
      // The temporary receives the column's value, is copied to the stack and then released.
      TQdbDataValue value;
      const TQdbDataType* type = Records().GetColumnValue(rltnIdx, column, value);
      type->Assign(stack.Push(type), value, type);
      type->DoneValue(value);
      return;
    }
    case pcChoice: {
      // Count includes the selector, which lies lowest. With count 4 the stack holds selector, a,
      // b, c at offsets -4 to -1.
      const int count = word();
      if (count < 1 || count > stack.Height()) RaiseProgramDefect();
      const TQdbDataType* selectorType = stack.GetStackDataType(-count);
      const TQdbDataValue& selectorValue = stack.GetStackDataValue(-count);
      if (selectorType == nullptr) RaiseProgramDefect();
      const int64_t selector =
          selectorType->IsNull(selectorValue) ? 0 : selectorType->GetInteger(selectorValue);
      // Selector 2 with count 4 gives offset -2, the value b. A null selector, or one outside 1 to
      // count - 1, takes the last value, here c.
      const int offset = selector >= 1 && selector < count ? static_cast<int>(selector - count)
                                                           : -1;
      const TQdbDataType* type = stack.GetStackDataType(offset);
      if (type == nullptr) RaiseProgramDefect();
      TQdbDataValue chosen;
      // Copied out first, because the Pop removes the selector and all choices together.
      type->Assign(chosen, stack.GetStackDataValue(offset), type);
      stack.Pop(count);
      type->Assign(stack.Push(type), chosen, type);
      type->DoneValue(chosen);
      return;
    }
    case pcReturn: return machine.Return();
    case pcJump: machine.SetCurrentAddress(jumpTarget()); return;
    case pcJumpIfTrue:
    case pcJumpIfFalse:
    case pcJumpIfTrueKeep:
    case pcJumpIfFalseKeep: {
      const int32_t target = jumpTarget();
      const bool truth = topIsTrue();
      // The Keep forms leave the tested value on the stack as the result when the rest of an
      // expression is skipped.
      if (Op == pcJumpIfTrue || Op == pcJumpIfFalse) stack.Pop(1);
      // One test for all four: pcJumpIfFalse with a value of 0 compares false with false and
      // jumps.
      if (truth == (Op == pcJumpIfTrue || Op == pcJumpIfTrueKeep))
        machine.SetCurrentAddress(target);
      return;
    }
    case pcForEachBegin: return ForEachBegin();
    case pcForEachNext: return ForEachNext();
    case pcTryBegin: {
      const int32_t handler = program.ExtractLongInt(position);
      const int32_t resume = program.ExtractLongInt(position);
      machine.SetCurrentAddress(position);
      // The handler is negative for a finally part, so its sign is removed for the check. It is
      // widened first because the smallest 32-bit number has no positive counterpart.
      if ((handler != 0 && !program.IsValidAddress(handler < 0 ? -int64_t{handler} : handler)) ||
          (resume != 0 && !program.IsValidAddress(resume)))
        RaiseProgramDefect();
      return machine.EnterTryBlock(handler, resume);
    }
    case pcTryEnd: return machine.LeaveTryBlock();
    case pcPop: return stack.Pop(word());
    case pcPushEmpty: return stack.PushEmpty();
    case pcObjectSlot: {
      const TQdbDataType* type = stack.GetStackDataType(-1);
      if (type == nullptr || type->ColumnType() != ctObject)
        throw EQdbEngine(TQdbEngineCode::InvalidObjectReference);
      TQplObject* object = type->GetObject(stack.GetStackDataValue(-1));
      // The object has been fetched before its item is cleared. The cleared item becomes the
      // result slot with the object above it, the layout CallBuiltIn expects below the arguments.
      stack.ClearStackItem(-1);
      return stack.PushObject(object);
    }
    case pcDefineFont: {
      if (stack.Height() < 6) RaiseProgramDefect();
      auto text = [&](int offset) {
        const TQdbDataType* type = stack.GetStackDataType(offset);
        if (type == nullptr) RaiseProgramDefect();
        return type->GetWideString(stack.GetStackDataValue(offset));
      };
      auto number = [&](int offset) {
        const TQdbDataType* type = stack.GetStackDataType(offset);
        if (type == nullptr) RaiseProgramDefect();
        return type->GetInteger(stack.GetStackDataValue(offset));
      };
      // From the lowest item up: two texts, a number and three flags. All are read before the Pop
      // removes them.
      TQplFont font{text(-6), text(-5), static_cast<int>(number(-4)), number(-3) != 0,
                    number(-2) != 0, number(-1) != 0};
      stack.Pop(6);
      return FPrintout.AddFont(std::move(font));
    }
    case pcSetFont: {
      const std::u16string name = program.ExtractString(position);
      machine.SetCurrentAddress(position);
      return FPrintout.SetFont(name);
    }
    case pcUpdate: {
      const std::u16string text = program.ExtractString(position);
      machine.SetCurrentAddress(position);
      // There is no active procedure in a job band, so nullptr is passed on there.
      return EmbeddedSql().ExecuteUpdate(*FContext, text, machine.ActiveProcedure());
    }
    case pcSelect: return Select();
    case pcAddText: {
      const auto justification = static_cast<TQplJustification>(word());
      const TQdbDataType* widthType = stack.GetStackDataType(-1);
      const TQdbDataType* textType = stack.GetStackDataType(-2);
      if (widthType == nullptr || textType == nullptr) RaiseProgramDefect();
      const int64_t width = widthType->GetInteger(stack.GetStackDataValue(-1));
      // The width lies on top and the text below it. A null text becomes an empty one, and a
      // justification beyond tjuTab is printed as left.
      std::u16string text = textType->IsNull(stack.GetStackDataValue(-2))
                                ? std::u16string()
                                : textType->GetWideString(stack.GetStackDataValue(-2));
      stack.Pop(2);
      return FPrintout.AddTextComponent(std::move(text),
                                        justification > tjuTab ? tjuLeft : justification, 0, 0,
                                        static_cast<int>(width));
    }
    case pcAddLineBreak: return FPrintout.AddLineBreakComponent();
    case pcPushSelf: return stack.PushObject(FContext->ActiveObject());
    case pcAdd: return Binary(dboPlus);
    case pcSubtract: return Binary(dboMinus);
    case pcMultiply: return Binary(dboMultiply);
    case pcDivide: return Binary(dboDivide);
    case pcAnd: return Binary(dboAnd);
    case pcOr: return Binary(dboOr);
    case pcNot: {
      const TQdbDataType* type = stack.GetStackDataType(-1);
      if (type != nullptr && type->ColumnType() == ctBoolean) {
        const TQdbDataValue& value = stack.GetStackDataValue(-1);
        // Read before the Pop. For Booleans, not null stays null; other types go through their own
        // duoNot further down, and a type without one raises a type mismatch.
        const bool isNull = type->IsNull(value);
        const bool truth = !isNull && type->GetInteger(value) != 0;
        stack.Pop(1);
        TQdbDataValue& result = stack.Push(BooleanType());
        if (isNull)
          BooleanType()->SetNull(result);
        else
          BooleanType()->SetInteger(result, truth ? 0 : 1);
        return;
      }
      const TQdbDataType* resultType = type != nullptr ? type->GetResultDataType(duoNot) : nullptr;
      if (resultType == nullptr) throw EQdbEngine(TQdbEngineCode::TypeMismatch, u"->Boolean");
      TQdbDataValue result;
      type->CalculateWith(duoNot, result, stack.GetStackDataValue(-1), type);
      stack.Pop(1);
      resultType->Assign(stack.Push(resultType), result, resultType);
      resultType->DoneValue(result);
      return;
    }
    case pcCmpEqual:
    case pcCmpLess:
    case pcCmpLessOrEqual:
    case pcCmpGreater:
    case pcCmpGreaterOrEqual:
    case pcCmpNotEqual: return Compare(Op);
    case pcLineInfo: {
      FCurrentUnitId = word();
      FCurrentLineNo = program.ExtractLongInt(position);
      machine.SetCurrentAddress(position);
      // Tracing stops at every line. Stepping over stops only at the depth where the step began or
      // above it: started at depth 2, lines at depth 3 run through, while depth 2 or 1 stops. The
      // address is already past this instruction, so the next Run does not stop at the same one
      // again.
      if (FDebugMode == tdmTraceInto ||
          (FDebugMode == tdmStepOver && machine.CallDepth() <= FStepOverStackLevel))
        FDebugState = tdsBreaked;
      return;
    }
    default: RaiseProgramDefect();
  }
}

// ----- evaluating token streams -----

void TQplCodeInterpreter::Evaluate(std::span<const uint8_t> Tokens, TQplEvalContext& Context,
                                   int Values, const std::function<void(TQplValueStack&)>& Take) {
  // During a run the tokens are appended to the running program, so they can use its units and the
  // active module; otherwise they get a program of their own. Everything the outer run needs is
  // set aside, which lets evaluations nest.
  const bool appended = FProgram != nullptr && FDebugState != tdsNone;
  std::unique_ptr<TQplPCodeProgram> own;
  TQplPCodeProgram* program = FProgram;
  int32_t start = 0;
  if (appended)
    start = program->AppendCode(Tokens);
  else
    program = (own = std::make_unique<TQplPCodeProgram>(Tokens)).get();
  std::unique_ptr<TQplStackMachine> previousMachine = std::move(FMachine);
  TQplPCodeProgram* previousProgram = FProgram;
  TQplEvalContext* previousContext = FContext;
  const TQplDebugState previousState = FDebugState;
  const TQplDebugMode previousMode = FDebugMode;
  std::vector<TPendingError> previousPending = std::move(FPending);
  // Runs on errors too. It is declared after own, so it is executed first and FProgram no longer
  // points at the temporary program when that is destroyed.
  TQdbScopeExit restore([&] {
    if (appended) program->CutCode(start);
    // The evaluation's machine serves the next evaluation (nested ones take further ones).
    FSpareMachines.push_back(std::move(FMachine));
    FMachine = std::move(previousMachine);
    FProgram = previousProgram;
    FContext = previousContext;
    FDebugState = previousState;
    FDebugMode = previousMode;
    FPending = std::move(previousPending);
  });
  if (FSpareMachines.empty()) {
    FMachine = std::make_unique<TQplStackMachine>();
  } else {
    FMachine = std::move(FSpareMachines.back());
    FSpareMachines.pop_back();
  }
  FMachine->Reset();
  // Addresses start at 1: a program of its own begins at 1, while appended code begins right
  // behind the start that AppendCode answered.
  FMachine->SetCurrentAddress(start + 1);
  FProgram = program;
  FContext = &Context;
  // With tdmNone a line instruction cannot turn the evaluation into a debugger break.
  FDebugMode = tdmNone;
  FDebugState = tdsRunning;
  FPending.clear();
  Execute();
  // Statements must leave nothing and an expression exactly one value; any other height is an
  // error.
  if (FMachine->ValueStack().Height() != Values)
    throw EQdbEngine(TQdbEngineCode::DoesNotEvaluateToValue);
  // Called before the outer machine comes back, while the values are still on this one's stack.
  // Take has to copy what it wants to keep.
  if (Take) Take(FMachine->ValueStack());
}

void TQplCodeInterpreter::EvaluateStatements(const TQplTokens& Tokens, TQplContext& Context) {
  auto* context = dynamic_cast<TQplEvalContext*>(&Context);
  if (context == nullptr)
    throw EQdbEngine(TQdbEngineCode::FeatureNotSupported, u"a context of another kind");
  EvaluateStatements(0, Tokens, *context);
}

void TQplCodeInterpreter::EvaluateStatements(int, std::span<const uint8_t> Tokens,
                                             TQplEvalContext& Context) {
  Evaluate(Tokens, Context, 0, {});
}

// Answers the type that Result holds afterwards: ResultType when one was asked for, otherwise the
// type of the value itself. The unnamed number is not used.
const TQdbDataType* TQplCodeInterpreter::EvaluateScalarExpression(
    int, std::span<const uint8_t> Tokens, const TQdbDataType* ResultType, TQdbDataValue& Result,
    TQplEvalContext& Context) {
  const TQdbDataType* type = nullptr;
  Evaluate(Tokens, Context, 1, [&](TQplValueStack& stack) {
    const TQdbDataType* valueType = stack.GetStackDataType(-1);
    // An empty item is what a call of a user procedure leaves, so such a call does not count as a
    // value.
    if (valueType == nullptr || valueType == TQplValueStack::EmptyType())
      throw EQdbEngine(TQdbEngineCode::DoesNotEvaluateToValue);
    if (ResultType != nullptr && ResultType != valueType) {
      valueType->ConvertTo(stack.GetStackDataValue(-1), Result, ResultType);
      type = ResultType;
    } else {
      valueType->Assign(Result, stack.GetStackDataValue(-1), valueType);
      type = valueType;
    }
  });
  return type;
}

bool TQplCodeInterpreter::EvaluateBooleanExpression(int, std::span<const uint8_t> Tokens,
                                                    TQplEvalContext& Context) {
  bool result = false;
  Evaluate(Tokens, Context, 1, [&](TQplValueStack& stack) {
    const TQdbDataType* type = stack.GetStackDataType(-1);
    const TQdbDataValue& value = stack.GetStackDataValue(-1);
    if (type == nullptr || type == TQplValueStack::EmptyType())
      throw EQdbEngine(TQdbEngineCode::DoesNotEvaluateToValue);
    // A null result is false.
    result = !type->IsNull(value) && type->GetInteger(value) != 0;
  });
  return result;
}

// ----- printing jobs -----

void TQplCodeInterpreter::RunBand(int32_t Address) {
  // Opens the band but does not close it: the caller calls EndBand, whose answer tells whether the
  // band is finished. The reset gives each band empty stacks and a return address of 0, so its
  // final pcReturn ends Execute.
  FPrintout.StartBand();
  FMachine->Reset();
  FMachine->CallJobBand(Address);
  FMachine->SetCurrentAddress(Address);
  FDebugMode = tdmNone;
  FDebugState = tdsRunning;
  Execute();
}

// Runs the job's own code first, measures the page footer, then prints the prologue and the
// epilogue. It uses the interpreter's own machine, which is reset for each band and again at the
// end.
void TQplCodeInterpreter::PrintJob(std::u16string_view JobName, TQplPCodeProgram& Program,
                                   TQplEvalContext& Context) {
  const int index = Program.FindUnit(JobName);
  if (index < 0) throw Exception(u"Job not found");
  auto* job = dynamic_cast<TQplJob*>(Program.GetUnit(index));
  if (job == nullptr) throw Exception(u"Not a job");
  TQplPCodeProgram* previousProgram = FProgram;
  TQplEvalContext* previousContext = FContext;
  FProgram = &Program;
  FContext = &Context;
  SetCurrentPrintout(&FPrintout);
  // Also runs when a band fails, so the document is ended and the current printout cleared in
  // either case.
  TQdbScopeExit restore([&] {
    FPrintout.EndDocument();
    SetCurrentPrintout(nullptr);
    FProgram = previousProgram;
    FContext = previousContext;
    FMachine->Reset();
    FDebugState = tdsNone;
  });
  FPrintout.StartDocument();
  RunBand(job->Address());
  FPrintout.EndBand();
  const TQplBand* footer = job->GetFirstBand(takPageFooter);
  const TQplBand* header = job->GetFirstBand(takPageHeader);
  auto printFooter = [&] {
    if (footer == nullptr) return;
    FPrintout.StartFooter();
    RunBand(footer->Address());
    FPrintout.EndBand();
    FPrintout.EndFooter();
  };
  // The footer runs once just to find its height, so that room can be kept for it on the pages.
  // Its code therefore runs one time more than footers are printed.
  if (footer != nullptr) {
    FPrintout.StartMeasuring();
    RunBand(footer->Address());
    FPrintout.EndBand();
    // Read while measuring is still on, before EndMeasuring closes it.
    const int height = FPrintout.CurrentPageHeight();
    FPrintout.EndMeasuring();
    FPrintout.SetFooterHeight(height);
  } else {
    FPrintout.SetFooterHeight(0);
  }
  // The prologue, then the epilogue, each going on over new pages (footer, new page, header)
  // while it fills them.
  for (const TQplBandKind kind : {takPrologue, takEpilogue}) {
    const TQplBand* band = job->GetFirstBand(kind);
    if (band == nullptr) continue;
    RunBand(band->Address());
    // A false answer means that the band needs another page: the page gets its footer, a new one
    // begins with the header, and EndBand is asked again. A band that needs three pages passes
    // here twice. The first page gets no header from this loop.
    while (!FPrintout.EndBand()) {
      printFooter();
      FPrintout.NewPage();
      if (header != nullptr) {
        RunBand(header->Address());
        FPrintout.EndBand();
      }
    }
  }
  // The loop prints a footer only when it changes pages, so the last page gets its own here.
  printFooter();
}
