/*
 * Holds the run-time model of programs: variables, procedures, classes, objects, arrays, modules
 * and jobs. Containers own their entries and hand out plain pointers, which stay good while the
 * entry remains in its container. A built-in call finds its target on the value stack, beneath the
 * arguments, and passes the procedure on to that object, or to the class for a static call. Stack
 * offsets are negative and count from the top, -1 being the last value pushed. Arrays keep their
 * elements in one flat block of bytes, addressed by an index computed from the bounds.
 */
#include "engine/query/language/QplBase.h"

#include <cstring>
#include <limits>

#include "engine/foundation/support/EQdbEngine.h"
#include "engine/foundation/text/vnCollation.h"
#include "engine/query/language/QplValueStack.h"

// Raised for states a well-formed program does not produce, such as a stack entry without a type
// where an index is expected, as opposed to wrong values, which raise engine errors with a code.
void RaiseProgramDefect() { throw Exception(u"Program is defect"); }

namespace {

// Searches from the front, so the first of several equal names wins. Empty entries are skipped,
// and -1 means not found.
template <typename List>
int FindByName(const List& Items, std::u16string_view Name) {
  for (size_t i = 0; i < Items.size(); ++i)
    if (Items[i] != nullptr && CompareTextBuiltIn(Items[i]->Name(), Name) == 0)
      return static_cast<int>(i);
  return -1;
}

// Answers nullptr for an index outside the list. The return type is taken from an expression that
// is never evaluated, so an empty list is fine.
template <typename List>
auto ItemAt(const List& Items, int Index) -> decltype(Items[0].get()) {
  if (Index < 0 || static_cast<size_t>(Index) >= Items.size()) return nullptr;
  return Items[static_cast<size_t>(Index)].get();
}

// Reports a wrong index, bound or number of indexes as a value outside the range of Integer, with
// the permitted limits in the message.
[[noreturn]] void RaiseIndexOutOfRange(int64_t Index, int64_t Low, int64_t High) {
  throw EQdbEngine(
      TQdbEngineCode::ValueExceedsTypeRange,
      {FormatArg(static_cast<long long>(Index)), FormatArg(u"Integer"),
       FormatArg(static_cast<long long>(Low)), FormatArg(static_cast<long long>(High))});
}

}  // namespace

// ----- TQplVariable -----

TQplVariable::TQplVariable(std::u16string Name, const TQdbDataType* DataType, int32_t Address)
    : FName(std::move(Name)), FDataType(DataType), FAddress(Address) {}

// This body runs before the members are destroyed, so an array object held in FArrayObject still
// exists while the value pointing to it is released.
TQplVariable::~TQplVariable() {
  if (FDataType != nullptr) FDataType->DoneValue(FDataValue);
}

// A variable without a type is left alone. Arrays need an object of their own, other types take
// their default value.
void TQplVariable::InitValue() {
  if (FDataType == nullptr) return;
  if (auto* arrayClass = dynamic_cast<const TQplArrayClass*>(FDataType)) {
    // An array that already has its object keeps it with its bounds and elements; a variable of
    // another type goes back to its default at every call.
    if (arrayClass->GetObject(FDataValue) != nullptr) return;
    FArrayObject = arrayClass->CreateObject();
    // The value gets a plain pointer; FArrayObject remains the owner.
    arrayClass->SetObject(FDataValue, FArrayObject.get());
    return;
  }
  FDataType->GetDefault(FDataValue);
}

TQplParameter::TQplParameter(std::u16string Name, const TQdbDataType* DataType,
                             TQplPassType PassType, bool Optional, int32_t Address)
    : TQplVariable(std::move(Name), DataType, Address), FPassType(PassType), FOptional(Optional) {}

// ----- TQplProcedure -----

TQplProcedure::TQplProcedure(uint16_t Id, std::u16string Name, const TQdbDataType* ResultType,
                             TQplProcedureAttributes Attributes, TQplLanguages Languages)
    : FId(Id),
      FName(std::move(Name)),
      FResultType(ResultType),
      FAttributes(Attributes),
      FLanguages(Languages) {}

TQplProcedure::~TQplProcedure() = default;

int TQplProcedure::FindParameter(std::u16string_view Name) const {
  return FindByName(FParameters, Name);
}

int TQplProcedure::FindLocalVariable(std::u16string_view Name) const {
  return FindByName(FLocalVariables, Name);
}

TQplParameter* TQplProcedure::GetParameter(int Index) const { return ItemAt(FParameters, Index); }

TQplVariable* TQplProcedure::GetLocalVariable(int Index) const {
  return ItemAt(FLocalVariables, Index);
}

int TQplProcedure::AddLocalVariable(std::unique_ptr<TQplVariable> Variable) {
  FLocalVariables.push_back(std::move(Variable));
  return LocalVariableCount() - 1;
}

int TQplProcedure::AddParameter(std::unique_ptr<TQplParameter> Parameter) {
  FParameters.push_back(std::move(Parameter));
  return ParameterCount() - 1;
}

// Replaces the whole list and destroys the former parameters, so pointers from GetParameter must
// not be kept across this call.
void TQplProcedure::SetParameters(std::vector<std::unique_ptr<TQplParameter>> Parameters) {
  FParameters = std::move(Parameters);
}

// Marks the parameters from position Count on as optional: with three parameters and a Count of 1,
// the second and third. A negative Count acts as 0, one beyond the list changes nothing, and
// parameters before Count keep their setting.
void TQplProcedure::SetMandatoryParamCount(int Count) {
  for (int i = std::max(Count, 0); i < ParameterCount(); ++i) FParameters[i]->SetOptional(true);
}

// Lists the parameters as name, colon and type, separated by semicolons, with "var" before those
// not passed as tppIn. A parameter without a type ends at its colon. Since each entry adds at
// least that colon, an empty text reliably marks the first one.
std::u16string TQplProcedure::GetSignature() const {
  std::u16string signature;
  for (const auto& parameter : FParameters) {
    if (!signature.empty()) signature += u"; ";
    if (parameter->PassType() != tppIn) signature += u"var ";
    signature += parameter->Name();
    signature += u':';
    if (parameter->DataType() != nullptr) signature += parameter->DataType()->GetQplName();
  }
  return signature;
}

void TQplProcedure::InitLocalVariables() {
  for (const auto& variable : FLocalVariables) variable->InitValue();
}

// ----- TQplBuiltInProcedure -----

void TQplBuiltInProcedure::ExecuteStatic(TQplEvalContext&, const TQplLanguageClass* Class,
                                         TQplValueStack& Arguments) {
  // A static call has no object on the stack, so without a class there is nothing to run it.
  if (Class == nullptr) throw EQdbEngine(TQdbEngineCode::FeatureNotSupported, Name());
  Class->ExecuteProcedure(*this, Arguments);
}

namespace {

// Never answers null: an entry without a type, one that is no object and an empty object reference
// all raise the same error, so callers use the result directly.
TQplObject* ObjectAt(TQplValueStack& Arguments, int Offset) {
  const TQdbDataType* type = Arguments.GetStackDataType(Offset);
  TQplObject* object = nullptr;
  // The column type is tested first, so that GetObject is asked only of object types.
  if (type != nullptr && type->ColumnType() == ctObject)
    object = type->GetObject(Arguments.GetStackDataValue(Offset));
  if (object == nullptr) throw EQdbEngine(TQdbEngineCode::InvalidObjectReference);
  return object;
}

}  // namespace

void TQplBuiltInProcedure::ExecuteNonStatic(TQplEvalContext&, TQplValueStack& Arguments) {
  // The object was pushed before the arguments: with two parameters it lies at -3, below -2 and
  // -1.
  ObjectAt(Arguments, -(ParameterCount() + 1))->ExecuteProcedure(*this, Arguments);
  // One value is taken off here, whatever the number of parameters. For a call without parameters
  // that leaves the stack alone, it is the object itself.
  Arguments.Pop(1);
}

void TQplBuiltInProcedure::ExecuteSetProperty(TQplEvalContext&, TQplValueStack& Arguments) {
  // The new property value is on top at -1 and the object right below it.
  ObjectAt(Arguments, -2)->SetObjectProperty(*this, Arguments);
  Arguments.Pop(1);
}

// ----- TQplLanguageClass -----

TQplLanguageClass::TQplLanguageClass(std::u16string EnglishName, std::u16string GermanName,
                                     const TQplLanguageClass* BaseClass, bool IsDefault)
    : TQplClass(std::move(EnglishName), 6),
      FGermanName(std::move(GermanName)),
      FBaseClass(BaseClass),
      FIsDefault(IsDefault) {}

TQplLanguageClass::~TQplLanguageClass() = default;

// The index answered counts inherited members first: with three of them, the first own member gets
// 3. Adding a member to a base class later therefore shifts the indexes of the derived ones.
int TQplLanguageClass::AddMember(std::unique_ptr<TQplProcedure> Member) {
  FMembers.push_back(std::move(Member));
  return GetMemberCount() - 1;
}

// The base class is searched first, so an inherited member wins over an own member of the same
// name.
int TQplLanguageClass::FindMember(std::u16string_view Name) const {
  int baseCount = 0;
  if (FBaseClass != nullptr) {
    const int index = FBaseClass->FindMember(Name);
    if (index >= 0) return index;
    baseCount = FBaseClass->GetMemberCount();
  }
  const int own = FindByName(FMembers, Name);
  return own < 0 ? -1 : baseCount + own;
}

// Works down the chain with the numbering of FindMember. A negative index ends at the root class,
// where it gives nullptr.
TQplProcedure* TQplLanguageClass::GetMember(int Index) const {
  if (FBaseClass != nullptr) {
    const int baseCount = FBaseClass->GetMemberCount();
    if (Index < baseCount) return FBaseClass->GetMember(Index);
    Index -= baseCount;
  }
  return ItemAt(FMembers, Index);
}

int TQplLanguageClass::GetMemberCount() const {
  return (FBaseClass != nullptr ? FBaseClass->GetMemberCount() : 0) +
         static_cast<int>(FMembers.size());
}

std::unique_ptr<TQplObject> TQplLanguageClass::CreateObject() const {
  return std::make_unique<TQplObject>(this);
}

// Does nothing unless a derived class overrides it.
void TQplLanguageClass::ExecuteProcedure(TQplProcedure&, TQplValueStack&) const {}

TQplArrayClass::TQplArrayClass(std::u16string Name, const TQdbDataType* ElementType)
    : TQplLanguageClass(Name, Name), FElementType(ElementType) {}

std::unique_ptr<TQplObject> TQplArrayClass::CreateObject() const {
  return std::make_unique<TQplArrayObject>(this);
}

// ----- TQplObject -----

void TQplObject::SetObjectProperty(TQplProcedure&, TQplValueStack&) {}
void TQplObject::ExecuteProcedure(TQplProcedure&, TQplValueStack&) {}

// ----- TQplArrayObject -----

TQplArrayObject::TQplArrayObject(const TQplArrayClass* MyClass)
    : TQplObject(MyClass), FElementType(MyClass->ElementType()), FRanks{-1} {}

// FRanks holds the highest index of each dimension, not its size: bounds 2 and 3 make 3 * 4 = 12
// elements. A new array has the single bound -1 and so no elements.
int64_t TQplArrayObject::ElementCount() const {
  int64_t count = 1;
  for (int32_t rank : FRanks) count *= static_cast<int64_t>(rank) + 1;
  return count;
}

// Turns the indexes on the stack into one flat index in which the last dimension runs fastest.
// With bounds 2 and 3, the indexes 1 and 2 give 1 * 4 + 2 = 6.
int64_t TQplArrayObject::ElementIndex(const TQplValueStack& Arguments, int IndexCount,
                                      int TopOffset) const {
  if (IndexCount != Dimension())
    RaiseIndexOutOfRange(IndexCount, Dimension(), Dimension());
  int64_t index = 0;
  for (int d = 0; d < IndexCount; ++d) {
    // TopOffset is the place of the last index. For two indexes and a TopOffset of -1, the first
    // is read at -2 and the second at -1.
    const int offset = TopOffset - (IndexCount - 1 - d);
    const TQdbDataType* type = Arguments.GetStackDataType(offset);
    if (type == nullptr) RaiseProgramDefect();
    const int64_t value = type->GetInteger(Arguments.GetStackDataValue(offset));
    // Each index is checked by itself, because a wrong one can still give a valid flat index: with
    // bounds 2 and 3, the pair 0 and 5 would land on the element 1 and 1.
    if (value < 0 || value > FRanks[d]) RaiseIndexOutOfRange(value, 0, FRanks[d]);
    index = index * (static_cast<int64_t>(FRanks[d]) + 1) + value;
  }
  CheckIndex(index);
  return index;
}

void TQplArrayObject::CheckIndex(int64_t Index) const {
  const int64_t count = ElementCount();
  if (Index < 0 || Index >= count) RaiseIndexOutOfRange(Index, 0, count - 1);
}

// The pointer leads into the array's own memory and must not be used after Redim or Clear, which
// may move or release that memory.
uint8_t* TQplArrayObject::GetElementPtr(int64_t Index) {
  CheckIndex(Index);
  return FMemory.data() + Index * FElementType->GetDataSize();
}

void TQplArrayObject::GetElement(int64_t Index, TQdbDataValue& Value) const {
  TQdbDataValue element;
  // The element is wrapped as a reference to its bytes, so that the type knows how to read them;
  // Assign then puts its content into Value.
  FElementType->SetReference(element, const_cast<TQplArrayObject*>(this)->GetElementPtr(Index));
  FElementType->DoneValue(Value);
  FElementType->Assign(Value, element, FElementType);
}

void TQplArrayObject::SetElement(int64_t Index, const TQdbDataValue& Value,
                                 const TQdbDataType* Type) {
  TQdbDataValue element;
  FElementType->SetReference(element, GetElementPtr(Index));
  // The target is a reference, so the converted value is written straight into the array's memory.
  TQdbDataType::Convert(Value, element, Type, FElementType, true);
}

// Takes the new bounds from the top Count stack entries, the first dimension deepest, and leaves
// them there. They are gathered in a local list, so a refused bound leaves the array as it was.
void TQplArrayObject::Redim(const TQplValueStack& Arguments, int Count) {
  if (Count < 0) RaiseProgramDefect();
  constexpr int64_t kMaxBytes = std::numeric_limits<int32_t>::max();
  // At least 1, since the limit below divides by it.
  const int64_t elementSize = std::max(FElementType->GetDataSize(), 1);
  std::vector<int32_t> ranks(static_cast<size_t>(Count));
  int64_t count = 1;
  for (int d = 0; d < Count; ++d) {
    const int offset = d - Count;
    const TQdbDataType* type = Arguments.GetStackDataType(offset);
    if (type == nullptr) RaiseProgramDefect();
    const int64_t bound = type->GetInteger(Arguments.GetStackDataValue(offset));
    // Keeps the whole array within kMaxBytes. With elements of 4 bytes the first bound may reach
    // 536870910; after a first bound of 9, which makes 10 elements, the second may reach 53687090.
    // Once a dimension is empty the product stays 0, and dividing by it must be avoided.
    const int64_t maxBound = count == 0 ? kMaxBytes : kMaxBytes / elementSize / count - 1;
    // A bound of -1 is allowed and makes the array empty.
    if (bound < -1 || bound > maxBound) RaiseIndexOutOfRange(bound, -1, maxBound);
    ranks[d] = static_cast<int32_t>(bound);
    count *= bound + 1;
  }
  FRanks = std::move(ranks);
  // Existing bytes stay at their flat position and added ones are zero. Elements thus keep their
  // indexes when only the first bound changes; going from bounds 1, 1 to 1, 2 turns the element 1,
  // 0 into 0, 2.
  FMemory.resize(static_cast<size_t>(count * FElementType->GetDataSize()), 0);
  FMemory.shrink_to_fit();
}

// Returns to the state of a new array: one dimension without elements.
void TQplArrayObject::Clear() {
  FRanks.assign(1, -1);
  FMemory.clear();
  FMemory.shrink_to_fit();
}

// Clear is the one procedure an array knows, matched by name through the built-in comparison; any
// other name has no effect.
void TQplArrayObject::ExecuteProcedure(TQplProcedure& Procedure, TQplValueStack&) {
  if (CompareTextBuiltIn(Procedure.Name(), u"Clear") == 0) Clear();
}

// ----- units -----

TQplUnit::TQplUnit(std::u16string Name, std::u16string FilePath)
    : FName(std::move(Name)), FFilePath(std::move(FilePath)) {}

TQplUnit::~TQplUnit() = default;

int TQplModule::AddGlobalVariable(std::unique_ptr<TQplVariable> Variable) {
  FGlobalVariables.push_back(std::move(Variable));
  return GlobalVariableCount() - 1;
}

int TQplModule::AddProcedure(std::unique_ptr<TQplProcedure> Procedure) {
  FProcedures.push_back(std::move(Procedure));
  // Ids start at 1, so a procedure's id is one more than the index answered, and it replaces the
  // id given at construction.
  FProcedures.back()->SetId(static_cast<uint16_t>(FProcedures.size()));
  return ProcedureCount() - 1;
}

int TQplModule::FindGlobalVariable(std::u16string_view Name) const {
  return FindByName(FGlobalVariables, Name);
}

int TQplModule::FindProcedure(std::u16string_view Name) const {
  return FindByName(FProcedures, Name);
}

TQplVariable* TQplModule::GetGlobalVariable(int Index) const {
  return ItemAt(FGlobalVariables, Index);
}

TQplProcedure* TQplModule::GetProcedure(int Index) const { return ItemAt(FProcedures, Index); }

// The job owns the band. The pointer stays valid as more bands are added, because the list moves
// its owning pointers and not the bands.
TQplBand* TQplJob::AddBand(TQplBandKind AreaKind, int32_t Address) {
  FBands.push_back(std::make_unique<TQplBand>(AreaKind, Address));
  return FBands.back().get();
}

TQplBand* TQplJob::GetBand(int Index) const { return ItemAt(FBands, Index); }

// First means the order in which bands were added; nullptr when the job has none of this kind.
TQplBand* TQplJob::GetFirstBand(TQplBandKind AreaKind) const {
  for (const auto& band : FBands)
    if (band->AreaKind() == AreaKind) return band.get();
  return nullptr;
}
