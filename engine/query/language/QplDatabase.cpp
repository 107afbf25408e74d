/*
 * Runs engine-language calculations and conditions against a context and environment, and gives
 * the language its cursor and database objects. Prepare has the compiler fill FTokens for the
 * environment's relations, and Calculate and Evaluate pass those tokens to the interpreter; empty
 * tokens count as not prepared. The variants that take a record image switch the current record
 * around the same evaluation. A database object's members lead to cursor objects, whose members
 * act on a record accessor, and both kinds of call leave their result in the stack slot below the
 * object.
 */
#include "engine/query/language/QplDatabase.h"

#include <functional>

#include "engine/catalog/database/QdbCatalog.h"
#include "engine/foundation/support/EQdbEngine.h"
#include "engine/query/language/QplCatalogViews.h"
#include "engine/query/language/QplCompiler.h"
#include "engine/query/language/QplContext.h"
#include "engine/query/language/QplInterpreter.h"
#include "engine/query/language/QplLibrary.h"
#include "engine/query/language/QplValueStack.h"

namespace {

// Runs Action; a failure that is no engine error (malformed code) becomes EQdbEngine 135
// with its text, the form the storage layer handles.
void AsEngineErrors(const std::function<void()>& Action) {
  try {
    Action();
  } catch (const EQdbEngine&) {
    // Engine errors pass through with their own code; this handler has to stay ahead of the
    // general one so that they are not rewrapped.
    throw;
  } catch (const Exception& e) {
    throw EQdbEngine(TQdbEngineCode::Message, e.Message());
  }
}

// Runs Action with relation RltnIdx's current record switched to RecBuffer, and back.
void WithRecord(TQplEvalContext& Context, TQdbRltnIdx RltnIdx, TQdbConstRecordBytes RecBuffer,
                const std::function<void()>& Action) {
  // The check comes before the switch, so when there are no records nothing has been changed that
  // would need undoing.
  TQplRecordAccess* records = Context.RecordAccess();
  if (records == nullptr)
    throw EQdbEngine(TQdbEngineCode::Message, u"There is no current record to read columns from");
  const TQdbConstRecordBytes previous = records->SwitchRecBuffer(RltnIdx, RecBuffer);
  // The destructor does the switching back, so the earlier record returns when Action throws as
  // well. Nested calls undo themselves in reverse order, each restoring the image it found.
  struct TSwitchBack {
    TQplRecordAccess* Records;
    TQdbRltnIdx RltnIdx;
    TQdbConstRecordBytes Previous;
    ~TSwitchBack() { Records->SwitchRecBuffer(RltnIdx, Previous); }
  } back{records, RltnIdx, previous};
  Action();
}

}  // namespace

// ----- the context-bound bases -----

void TQdbContextCalculation::Prepare(TQdbRltnIdx RltnIdx, TQdbPrepareOptions Options) {
  // Both settings stay in the environment after the call, unlike the primary relation in the
  // condition's Prepare, which is put back.
  FEnvironment->SetPrimaryRltnIdx(RltnIdx);
  FEnvironment->FAvailableRltnIdxs = RltnIdxSetOf(RltnIdx);
  Prepare(Options, nullptr);
}

void TQdbContextCalculation::Prepare(TQdbAccessorSet* AccessorSet, TQdbPrepareOptions Options,
                                     TQdbSqlVariableList* Variables) {
  // A set that the context already has is kept and AccessorSet is then ignored. Setting it may
  // also create the current records, if the context has a record source.
  if (FContext->AccessorSet() == nullptr) FContext->SetAccessors(AccessorSet);
  Prepare(Options, Variables);
}

void TQdbContextCalculation::Calculate(TQdbRltnIdx RltnIdx, TQdbConstRecordBytes RecBuffer,
                                       TQdbDataValue& CalcResult) {
  // The inner call is the one-argument Calculate of the concrete class, so each language supplies
  // only its plain evaluation.
  WithRecord(*FContext, RltnIdx, RecBuffer, [&] { Calculate(CalcResult); });
}

void TQdbContextCondition::Prepare(const TQdbRltnIdxSet& AvailableRltnIdxs,
                                   TQdbRltnIdx PrimaryRltnIdx, TQdbPrepareOptions Options) {
  // An empty set stands for every relation the catalogue allows. With no catalogue either, the
  // available relations stay as they were.
  if (!RltnIdxSetIsEmpty(AvailableRltnIdxs))
    FEnvironment->FAvailableRltnIdxs = AvailableRltnIdxs;
  else if (FEnvironment->Catalog() != nullptr)
    FEnvironment->FAvailableRltnIdxs = FEnvironment->Catalog()->LegalRltnIdxs();
  const TQdbRltnIdx previous = FEnvironment->PrimaryRltnIdx();
  FEnvironment->SetPrimaryRltnIdx(PrimaryRltnIdx);
  // Restoring in a destructor brings the previous primary relation back even when Prepare throws,
  // for instance on a source that does not compile. The available relations are not restored.
  struct TRestore {
    TQplCompileEnvironment* Environment;
    TQdbRltnIdx Previous;
    ~TRestore() { Environment->SetPrimaryRltnIdx(Previous); }
  } restore{FEnvironment, previous};
  Prepare(Options);
}

void TQdbContextCondition::Prepare(TQplCompileEnvironment& Environment, TQplEvalContext& Context,
                                   TQdbPrepareOptions Options) {
  // The new binding lasts beyond this call: later evaluations use this context too, so both
  // objects must outlive the condition or its next binding.
  FEnvironment = &Environment;
  FContext = &Context;
  Prepare(Options);
}

bool TQdbContextCondition::Evaluate(TQdbRltnIdx RltnIdx, TQdbConstRecordBytes RecBuffer) {
  bool result = false;
  // The result travels through a captured local because WithRecord takes an action that returns
  // nothing.
  WithRecord(*FContext, RltnIdx, RecBuffer, [&] { result = Evaluate(); });
  return result;
}

// ----- TQdbQplCalculation -----

TQdbQplCalculation::TQdbQplCalculation(std::u16string Source, TQplCodeInterpreter& Interpreter,
                                       TQplSourceCompiler& Compiler, TQplEvalContext& Context,
                                       TQplCompileEnvironment& Environment)
    : TQdbContextCalculation(std::move(Source), Context, Environment),
      FCoder(&Compiler),
      FSolver(&Interpreter) {}

// FTokens is deliberately not in the list: the copy starts with empty tokens, so its Calculate
// raises InvalidSearchCondition until Prepare has run.
TQdbQplCalculation::TQdbQplCalculation(const TQdbQplCalculation& Source)
    : TQdbContextCalculation(Source), FCoder(Source.FCoder), FSolver(Source.FSolver) {}

std::unique_ptr<TQdbCalculation> TQdbQplCalculation::Clone() const {
  // The copy constructor is private, which std::make_unique could not call.
  return std::unique_ptr<TQdbCalculation>(new TQdbQplCalculation(*this));
}

void TQdbQplCalculation::Prepare(TQdbPrepareOptions, TQdbSqlVariableList*) {
  // Emptied before compiling, since Calculate judges by FTokens alone whether there is something
  // to run.
  FTokens.clear();
  FResultType =
      FCoder->CompileScalarExpression(0, FSource, FUsedRelations, FTokens, nullptr, FEnvironment);
  // A source may compile and still yield no value, which is of no use to a calculation.
  if (FResultType == nullptr) throw EQdbEngine(TQdbEngineCode::DoesNotEvaluateToValue);
}

bool TQdbQplCalculation::IsSame(const TQdbCalculation& Other) const {
  // The texts are compared character by character, so a difference in spacing or case makes two
  // calculations different.
  return FSource == Other.Source();
}

void TQdbQplCalculation::Calculate(TQdbDataValue& CalcResult) {
  if (FTokens.empty()) throw EQdbEngine(TQdbEngineCode::InvalidSearchCondition, FSource);
  // The tokens are run for the result type found by Prepare, so the two have to come from the same
  // compilation.
  AsEngineErrors(
      [&] { FSolver->EvaluateScalarExpression(0, FTokens, FResultType, CalcResult, *FContext); });
}

// ----- TQdbQplCondition -----

TQdbQplCondition::TQdbQplCondition(std::u16string Source, TQplCodeInterpreter& Interpreter,
                                   TQplSourceCompiler& Compiler, TQplEvalContext& Context,
                                   TQplCompileEnvironment& Environment)
    : TQdbContextCondition(std::move(Source), Context, Environment),
      FCoder(&Compiler),
      FSolver(&Interpreter) {}

// Tokens and used relations are copied along, so a clone of a prepared condition can be evaluated
// at once.
TQdbQplCondition::TQdbQplCondition(const TQdbQplCondition& Source)
    : TQdbContextCondition(Source),
      FCoder(Source.FCoder),
      FSolver(Source.FSolver),
      FTokens(Source.FTokens),
      FUsedRltns(Source.FUsedRltns) {}

std::unique_ptr<TQdbCondition> TQdbQplCondition::Clone() const {
  return std::unique_ptr<TQdbCondition>(new TQdbQplCondition(*this));
}

void TQdbQplCondition::Prepare(TQdbPrepareOptions Options) {
  FTokens.clear();
  FCoder->CompileBooleanExpression(0, FSource, FTokens, FUsedRltns, Options, FEnvironment);
}

bool TQdbQplCondition::Evaluate(TQdbRltnIdxSet& RltnIdxs) {
  if (FTokens.empty()) throw EQdbEngine(TQdbEngineCode::InvalidSearchCondition, FSource);
  bool result = false;
  AsEngineErrors([&] { result = FSolver->EvaluateBooleanExpression(0, FTokens, *FContext); });
  // The relations found at compile time are added to the caller's set, and only after the
  // evaluation succeeded; an error leaves the set as it was.
  RltnIdxSetUnion(RltnIdxs, FUsedRltns);
  return result;
}

TQdbIndexNo TQdbQplCondition::FindBestIndexAndBounds(TQdbRltnIdx, std::span<uint8_t>,
                                                     std::span<uint8_t>) {
  return -1;
}

// ----- database classes -----

namespace {

// The result slot of a member call lies below the object, which is on top.
void FillResultSlot(TQplValueStack& Arguments, const TQdbDataType* DataType,
                    const TQdbDataValue& Value) {
  // Position -1 is the object and -2 the result. The slot is cleared first because
  // ReplaceEmptyStackItem then gives it the result's type and the place that Assign writes to.
  Arguments.ClearStackItem(-2);
  DataType->Assign(Arguments.ReplaceEmptyStackItem(-2, DataType), Value, DataType);
}

}  // namespace

TQplCursorClass::TQplCursorClass(std::u16string Name, const TQplLanguageClass& CursorClass,
                                 const std::vector<TColumn>& Columns)
    : TQplLanguageClass(Name, Name, &CursorClass) {
  // Column numbers start at 1, so Columns[0] gets member id 1. The id is later passed to the
  // accessor as the column number, which makes the order of Columns significant.
  for (size_t i = 0; i < Columns.size(); ++i)
    AddMember(std::make_unique<TQplBuiltInProcedure>(static_cast<uint16_t>(i + 1), Columns[i].Name,
                                                     Columns[i].DataType,
                                                     QplAttributeSet(cmaProperty)));
}

void TQplCursorObject::ExecuteProcedure(TQplProcedure& Procedure, TQplValueStack& Arguments) {
  TQdbDataValue value;
  switch (Procedure.Id()) {
    case 100: {
      const int16_t result = FAccessor->ToBoT();
      // Only a negative code is a failure; otherwise the call answers 0, not the accessor's code.
      if (result < 0) throw EQdbEngine(kNonCriticalEngineError);
      const TQdbDataType* integer = TQplValueStack::IntegerType();
      integer->SetInteger(value, 0);
      FillResultSlot(Arguments, integer, value);
      return;
    }
    case 101: {
      const int16_t result = FAccessor->Next();
      // Reaching the end is an ordinary answer, not an error: 0 gives true, the record-not-found
      // code gives false, and any other negative code raises.
      if (result < 0 && !IsEngineFailure(result, TQdbEngineCode::RecordNotFound))
        throw EQdbEngine(kNonCriticalEngineError);
      const TQdbDataType* boolean = TQdbDataType::GetQarnuPLDataType(ctBoolean);
      boolean->SetInteger(value, IsEngineFailure(result, TQdbEngineCode::RecordNotFound) ? 0 : 1);
      FillResultSlot(Arguments, boolean, value);
      return;
    }
    default: {
      // The member id serves as the column number, and the accessor decides the type of the
      // result.
      const TQdbDataType* type = FAccessor->GetFieldValue(Procedure.Id(), value);
      FillResultSlot(Arguments, type, value);
      // The local value is released only after FillResultSlot has assigned it to the stack,
      // because Assign still reads from it.
      type->DoneValue(value);
    }
  }
}

void TQplCursorObject::SetObjectProperty(TQplProcedure& Member, TQplValueStack& Arguments) {
  // Edit is called only for the first assignment to a record; further ones find it in edit state
  // and add to the same edit.
  if (!FAccessor->IsEditing()) FAccessor->Edit();
  FAccessor->PutFieldValue(Member.Id(), Arguments.GetStackDataValue(-1),
                           Arguments.GetStackDataType(-1));
}

TQplDatabaseClass::TQplDatabaseClass(std::u16string Name,
                                     const std::vector<const TQplCursorClass*>& Cursors)
    : TQplLanguageClass(Name, Name) {
  // The members follow the order of Cursors, and the host has to add its cursor objects in that
  // same order.
  for (const TQplCursorClass* cursor : Cursors) AddCursorMember(*cursor);
}

TQplDatabaseClass::TQplDatabaseClass(std::u16string Name, TQdbCatalog& Catalog,
                                     TQplBuiltInLibrary& Library)
    : TQplLanguageClass(Name, Name) {
  // The general Cursor class must already be in the library, because each relation's class
  // inherits Begin and Next from it.
  const TQplLanguageClass* cursorClass = Library.GetClass(Library.FindClass(u"Cursor", kQplEnglish));
  if (cursorClass == nullptr)
    throw EQdbEngine(TQdbEngineCode::FeatureNotSupported,
                     u"a Database class without the Cursor class");
  // The upper bound is inclusive and empty slots are skipped, so member numbers and relation
  // indexes can differ: relations 1, 2 and 4 become members 101, 102 and 103, and FRltnIdxs holds
  // 1, 2, 4.
  for (TQdbRltnIdx rltnIdx = 1; rltnIdx <= Catalog.MaxRltnIdx(); ++rltnIdx) {
    TQdbRelation* relation = Catalog.GetRelation(rltnIdx);
    if (relation == nullptr) continue;
    auto cursor = std::make_unique<TQplCursorClass>(relation->StdName(), *cursorClass,
                                                    TQplAccessorCursor::Columns(*relation));
    // The reference is taken before the pointer is moved from; the class itself stays at the same
    // address, now owned by the library.
    const TQplCursorClass& added = *cursor;
    Library.AddClass(std::move(cursor));
    AddCursorMember(added);
    FRltnIdxs.push_back(rltnIdx);
  }
}

void TQplDatabaseClass::AddCursorMember(const TQplCursorClass& Cursor) {
  AddMember(std::make_unique<TQplBuiltInProcedure>(
      static_cast<uint16_t>(101 + GetMemberCount()), Cursor.EnglishName(), &Cursor,
      QplAttributeSet(cmaProperty) | QplAttributeSet(cmaReadOnly)));
}

void TQplDatabaseObject::ExecuteProcedure(TQplProcedure& Procedure, TQplValueStack& Arguments) {
  // This reverses the numbering of AddCursorMember: id 102 gives index 1, the second cursor
  // object. An id for which the host added no cursor object raises an error.
  const int index = Procedure.Id() - 101;
  if (index < 0 || index >= static_cast<int>(FCursors.size()))
    throw EQdbEngine(TQdbEngineCode::InvalidObjectReference);
  TQplCursorObject* cursor = FCursors[static_cast<size_t>(index)];
  TQdbDataValue value;
  // The value refers to the cursor object, typed by the object's own class, so that the code can
  // go on to call members on the result.
  cursor->MyClass()->SetObject(value, cursor);
  FillResultSlot(Arguments, cursor->MyClass(), value);
}
