#pragma once
// The run-time model of the engine language that the compiler and the p-code machine share:
// variables and parameters, procedures (user procedures and built-in members), the
// language's classes with their objects and arrays, and the compilation units (modules and
// report jobs with their bands).
//
// The language's classes are value types (column type 99): a value of a class refers to an
// object and never owns it. Objects are owned by whoever created them: a context's object
// list, a variable that holds an array it was given, or the host.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/values/QdbData.h"
#include "engine/foundation/values/QplClass.h"

class TQplValueStack;
class TQplEvalContext;
class TQplObject;
class TQplLanguageClass;

// Raises the plain exception "Program is defect": p-code or a stack access that no compiled
// program produces.
[[noreturn]] void RaiseProgramDefect();

enum TQplPassType : uint8_t { tppIn = 0, tppOut = 1, tppInOut = 2 };

// The languages of the built-in names; a set holds bit 1 << language.
enum TQplLanguage : uint8_t { tlnGerman = 0, tlnEnglish = 1 };
using TQplLanguages = uint8_t;
constexpr TQplLanguages QplLanguageSet(TQplLanguage Language) {
  return static_cast<TQplLanguages>(1u << Language);
}
constexpr TQplLanguages kQplEnglish = QplLanguageSet(tlnEnglish);
constexpr TQplLanguages kQplGerman = QplLanguageSet(tlnGerman);
constexpr TQplLanguages kQplAllLanguages = kQplEnglish | kQplGerman;

// Attributes of a procedure; a set holds bit 1 << attribute.
enum TQplProcedureAttribute : uint8_t { cmaProperty = 0, cmaStatic = 1, cmaReadOnly = 2 };
using TQplProcedureAttributes = uint8_t;
constexpr TQplProcedureAttributes QplAttributeSet(TQplProcedureAttribute Attribute) {
  return static_cast<TQplProcedureAttributes>(1u << Attribute);
}

// A module variable or a local variable. Its storage is initially empty.
class TQplVariable {
public:
  TQplVariable(std::u16string Name, const TQdbDataType* DataType, int32_t Address = 0);
  virtual ~TQplVariable();
  TQplVariable(const TQplVariable&) = delete;
  TQplVariable& operator=(const TQplVariable&) = delete;

  const std::u16string& Name() const { return FName; }
  const TQdbDataType* DataType() const { return FDataType; }
  // The source position of the declaration.
  int32_t Address() const { return FAddress; }
  TQdbDataValue* DataValuePtr() { return &FDataValue; }

  // The type's default value; for an array-typed variable whose value is still empty a new
  // array object of its class, which the variable keeps and frees.
  void InitValue();

private:
  std::u16string FName;
  const TQdbDataType* FDataType;
  TQdbDataValue FDataValue;
  int32_t FAddress;
  std::unique_ptr<TQplObject> FArrayObject;
};

class TQplParameter : public TQplVariable {
public:
  TQplParameter(std::u16string Name, const TQdbDataType* DataType, TQplPassType PassType,
                bool Optional = false, int32_t Address = 0);

  TQplPassType PassType() const { return FPassType; }
  bool Optional() const { return FOptional; }
  void SetOptional(bool Optional) { FOptional = Optional; }

private:
  TQplPassType FPassType;
  bool FOptional;
};

// A user procedure or a built-in member of a class. Local variables live in the procedure
// object: all activations of a procedure share them.
class TQplProcedure {
public:
  TQplProcedure(uint16_t Id, std::u16string Name, const TQdbDataType* ResultType,
                TQplProcedureAttributes Attributes = 0, TQplLanguages Languages = kQplAllLanguages);
  virtual ~TQplProcedure();
  TQplProcedure(const TQplProcedure&) = delete;
  TQplProcedure& operator=(const TQplProcedure&) = delete;

  // 1-based position in its module (user procedures); the dispatch number (built-ins).
  uint16_t Id() const { return FId; }
  void SetId(uint16_t Id) { FId = Id; }
  const std::u16string& Name() const { return FName; }
  const std::u16string& Description() const { return FDescription; }
  void SetDescription(std::u16string Description) { FDescription = std::move(Description); }
  // nullptr: no result.
  const TQdbDataType* ResultType() const { return FResultType; }
  TQplProcedureAttributes Attributes() const { return FAttributes; }
  bool HasAttribute(TQplProcedureAttribute Attribute) const {
    return (FAttributes & QplAttributeSet(Attribute)) != 0;
  }
  TQplLanguages Languages() const { return FLanguages; }
  // 1-based code address of the first instruction (user procedures).
  int32_t Address() const { return FAddress; }
  void SetAddress(int32_t Address) { FAddress = Address; }
  // The table levels a built-in applies to.
  int16_t FirstLevel() const { return FFirstLevel; }
  int16_t LastLevel() const { return FLastLevel; }

  // Indexes by name (built-in collation); -1 when missing.
  int FindParameter(std::u16string_view Name) const;
  int FindLocalVariable(std::u16string_view Name) const;
  // nullptr for an index outside the list.
  TQplParameter* GetParameter(int Index) const;
  TQplVariable* GetLocalVariable(int Index) const;
  int ParameterCount() const { return static_cast<int>(FParameters.size()); }
  int LocalVariableCount() const { return static_cast<int>(FLocalVariables.size()); }
  // Appends; answers the variable's index.
  int AddLocalVariable(std::unique_ptr<TQplVariable> Variable);
  int AddParameter(std::unique_ptr<TQplParameter> Parameter);
  // Replaces the parameter list (the old one is freed).
  void SetParameters(std::vector<std::unique_ptr<TQplParameter>> Parameters);
  // Parameters from index Count on become optional.
  void SetMandatoryParamCount(int Count);
  // "a:Integer; var b:String": name, ":" and type name per parameter, out and in-out ones
  // preceded by "var ", joined by "; ".
  std::u16string GetSignature() const;
  // Every local gets its start value (TQplVariable::InitValue).
  void InitLocalVariables();

private:
  uint16_t FId;
  std::u16string FName;
  std::u16string FDescription;
  const TQdbDataType* FResultType;
  TQplProcedureAttributes FAttributes;
  TQplLanguages FLanguages;
  int32_t FAddress = 0;
  int16_t FFirstLevel = 1;
  int16_t FLastLevel = 9999;
  std::vector<std::unique_ptr<TQplParameter>> FParameters;
  std::vector<std::unique_ptr<TQplVariable>> FLocalVariables;
};

// A procedure the engine implements. Arguments lie on the machine's value stack.
class TQplBuiltInProcedure : public TQplProcedure {
public:
  using TQplProcedure::TQplProcedure;

  // Default: the class's ExecuteProcedure. Without a class (a dot procedure that does not
  // override this) EQdbEngine 187.
  virtual void ExecuteStatic(TQplEvalContext& Context, const TQplLanguageClass* Class,
                             TQplValueStack& Arguments);
  // Default: the object below the parameters (offset -(parameter count + 1)) runs it, then
  // that entry is popped. A nil object raises EQdbEngine 133.
  virtual void ExecuteNonStatic(TQplEvalContext& Context, TQplValueStack& Arguments);
  // Default: the object at offset -2 sets the property, then one entry is popped.
  virtual void ExecuteSetProperty(TQplEvalContext& Context, TQplValueStack& Arguments);
};

// A class of the language. Its members are numbered with the base class's first.
class TQplLanguageClass : public TQplClass {
public:
  TQplLanguageClass(std::u16string EnglishName, std::u16string GermanName,
                    const TQplLanguageClass* BaseClass = nullptr, bool IsDefault = false);
  ~TQplLanguageClass() override;

  // 1-based position in the library; 0 before it is added.
  int Id() const { return FId; }
  void SetId(int Id) { FId = Id; }
  const std::u16string& EnglishName() const { return Name(); }
  const std::u16string& GermanName() const { return FGermanName; }
  const TQplLanguageClass* BaseClass() const { return FBaseClass; }
  // Members callable without a class prefix.
  bool IsDefault() const { return FIsDefault; }

  // Appends an own member; answers its index in the full numbering.
  int AddMember(std::unique_ptr<TQplProcedure> Member);
  // The base class first, then the own members; -1 when missing.
  int FindMember(std::u16string_view Name) const;
  // nullptr for an index outside 0..GetMemberCount()-1.
  TQplProcedure* GetMember(int Index) const;
  int GetMemberCount() const;

  // A plain object of this class.
  virtual std::unique_ptr<TQplObject> CreateObject() const;
  // Runs a static member; the base class does nothing.
  virtual void ExecuteProcedure(TQplProcedure& Procedure, TQplValueStack& Arguments) const;

private:
  int FId = 0;
  std::u16string FGermanName;
  const TQplLanguageClass* FBaseClass;
  bool FIsDefault;
  std::vector<std::unique_ptr<TQplProcedure>> FMembers;
};

// The class of the arrays of one element type (English and German name alike).
class TQplArrayClass : public TQplLanguageClass {
public:
  TQplArrayClass(std::u16string Name, const TQdbDataType* ElementType);
  const TQdbDataType* ElementType() const { return FElementType; }
  std::unique_ptr<TQplObject> CreateObject() const override;

private:
  const TQdbDataType* FElementType;
};

class TQplObject {
public:
  explicit TQplObject(const TQplLanguageClass* MyClass) : FMyClass(MyClass) {}
  virtual ~TQplObject() = default;
  TQplObject(const TQplObject&) = delete;
  TQplObject& operator=(const TQplObject&) = delete;

  const TQplLanguageClass* MyClass() const { return FMyClass; }
  // Property assignment and member calls; the base does nothing.
  virtual void SetObjectProperty(TQplProcedure& Member, TQplValueStack& Arguments);
  virtual void ExecuteProcedure(TQplProcedure& Procedure, TQplValueStack& Arguments);

private:
  const TQplLanguageClass* FMyClass;
};

// An array: upper bounds per dimension and the elements packed in their field images.
// Element access checks every index against its dimension and the linear index against the
// element count (EQdbEngine 81). Element count and memory stay within 32-bit sizes.
class TQplArrayObject : public TQplObject {
public:
  explicit TQplArrayObject(const TQplArrayClass* MyClass);

  const TQdbDataType* ElementType() const { return FElementType; }
  // Product of (upper bound + 1) over the dimensions; 1 without dimensions.
  int64_t ElementCount() const;
  int Dimension() const { return static_cast<int>(FRanks.size()); }
  const std::vector<int32_t>& Ranks() const { return FRanks; }

  // The linear index selected by IndexCount index values on the stack ending at TopOffset
  // (the first dimension deepest); the count must be the dimension count.
  int64_t ElementIndex(const TQplValueStack& Arguments, int IndexCount, int TopOffset = -1) const;
  // EQdbEngine 81 unless 0 <= Index < ElementCount.
  void CheckIndex(int64_t Index) const;
  uint8_t* GetElementPtr(int64_t Index);
  // Value := a copy of the element, typed by the element type.
  void GetElement(int64_t Index, TQdbDataValue& Value) const;
  // The element := Value, converted to the element type.
  void SetElement(int64_t Index, const TQdbDataValue& Value, const TQdbDataType* Type);
  // The Count values on top of the stack (first pushed = first dimension) become the new
  // upper bounds (-1 or more); content is kept bytewise, new elements are zero.
  void Redim(const TQplValueStack& Arguments, int Count);
  // Back to a new array: one dimension, no elements.
  void Clear();
  // The member "Clear" empties the array.
  void ExecuteProcedure(TQplProcedure& Procedure, TQplValueStack& Arguments) override;

private:
  const TQdbDataType* FElementType;
  std::vector<int32_t> FRanks;
  std::vector<uint8_t> FMemory;
};

// ----- compilation units -----

class TQplUnit {
public:
  TQplUnit(std::u16string Name, std::u16string FilePath = {});
  virtual ~TQplUnit();
  TQplUnit(const TQplUnit&) = delete;
  TQplUnit& operator=(const TQplUnit&) = delete;

  const std::u16string& Name() const { return FName; }
  const std::u16string& FilePath() const { return FFilePath; }

private:
  std::u16string FName;
  std::u16string FFilePath;
};

class TQplModule : public TQplUnit {
public:
  using TQplUnit::TQplUnit;

  // Appends; answers the 0-based index. A procedure's id becomes its 1-based position.
  int AddGlobalVariable(std::unique_ptr<TQplVariable> Variable);
  int AddProcedure(std::unique_ptr<TQplProcedure> Procedure);
  // -1 when missing.
  int FindGlobalVariable(std::u16string_view Name) const;
  int FindProcedure(std::u16string_view Name) const;
  // nullptr for an index outside the list.
  TQplVariable* GetGlobalVariable(int Index) const;
  TQplProcedure* GetProcedure(int Index) const;
  int GlobalVariableCount() const { return static_cast<int>(FGlobalVariables.size()); }
  int ProcedureCount() const { return static_cast<int>(FProcedures.size()); }

private:
  std::vector<std::unique_ptr<TQplVariable>> FGlobalVariables;
  std::vector<std::unique_ptr<TQplProcedure>> FProcedures;
};

enum TQplBandKind : uint8_t {
  takPrologue = 0,
  takPageHeader = 1,
  takGroupHeader = 2,
  takData = 3,
  takGroupFooter = 4,
  takPageFooter = 5,
  takEpilogue = 6
};

class TQplBand {
public:
  TQplBand(TQplBandKind AreaKind, int32_t Address) : FAreaKind(AreaKind), FAddress(Address) {}
  TQplBandKind AreaKind() const { return FAreaKind; }
  int32_t Address() const { return FAddress; }
  void SetAddress(int32_t Address) { FAddress = Address; }

private:
  TQplBandKind FAreaKind;
  int32_t FAddress;
};

// A report job (source ending in ".job"): a module with bands and code of its own.
class TQplJob : public TQplModule {
public:
  using TQplModule::TQplModule;

  int32_t Address() const { return FAddress; }
  void SetAddress(int32_t Address) { FAddress = Address; }
  TQplBand* AddBand(TQplBandKind AreaKind, int32_t Address);
  int BandCount() const { return static_cast<int>(FBands.size()); }
  TQplBand* GetBand(int Index) const;
  // The first band of that kind; nullptr when there is none.
  TQplBand* GetFirstBand(TQplBandKind AreaKind) const;

private:
  std::vector<std::unique_ptr<TQplBand>> FBands;
  int32_t FAddress = 0;
};
