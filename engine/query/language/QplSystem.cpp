/*
 * Registers the built-in classes, procedures and enumerations of QPL and carries out the calls to
 * them. Tables describe the built-ins as text; the registrar parses these texts into procedure
 * objects and adds them to a library, under English and German names. At run time a procedure
 * object switches on its Id, reads its arguments from the value stack through TCall and leaves the
 * result in a slot beneath them. Id, parameter order and switch case therefore have to agree.
 * Registration order matters too, since the texts name types that earlier steps add.
 */
#include "engine/query/language/QplSystem.h"

#include <cmath>
#include <cstdio>

#include "engine/foundation/dates/QdbDate.h"
#include "engine/foundation/support/EQdbEngine.h"
#include "engine/foundation/values/QdbEnumType.h"
#include "engine/query/functions/QdbDataFuncs.h"
#include "engine/query/language/QplCompiler.h"
#include "engine/query/language/QplContext.h"
#include "engine/query/language/QplFile.h"
#include "engine/query/language/QplPrintout.h"
#include "engine/query/language/QplValueStack.h"

namespace {

// One built-in: an empty English or German name registers no procedure of that language;
// the German parameter list and result default to the English ones.
struct TBuiltIn {
  // Selects the case in the execute method of the procedure class. File methods have their own
  // switch, so Id 1 is IsEndOfFile there and Abs in the system procedures.
  uint16_t Id;
  const char16_t* English;
  const char16_t* German;
  // Source text of a parameter list. Semicolons separate groups and commas join names of one type,
  // so "S, Old, New: String" declares three parameters.
  const char16_t* Parameters;
  // An empty text means that the procedure returns nothing.
  const char16_t* Result;
  const char16_t* Description;
  // Only a null pointer falls back to the English list; an empty text would be taken as a list
  // without parameters.
  const char16_t* GermanParameters = nullptr;
  const char16_t* GermanResult = nullptr;
};

// These entries share one switch with the string and IO tables and with DB, which is registered
// separately as 50, so an Id must be unique across all of them. The order of parameters is the
// order of the argument indexes used there.
const TBuiltIn kSystemProcedures[] = {
    {1, u"Abs", u"Abs", u"Value: Real", u"Real", u"Removes the sign from a number."},
    {2, u"Sin", u"Sin", u"Value: Real", u"Real", u"Returns the sine of the argument in radians"},
    {3, u"Cos", u"Cos", u"Value: Real", u"Real", u"Returns the cosine of a number."},
    {4, u"ArcTan", u"ArcTan", u"Value: Real", u"Real", u"Returns the arc tangent of the number."},
    {5, u"Log", u"Log", u"Value: Real", u"Real", u"Returns the natural log of the value."},
    {6, u"Sqrt", u"Sqrt", u"Value: Real", u"Real", u"Returns the square root of the argument"},
    {7, u"Int", u"Int", u"Value: Real", u"Real", u"Returns the integral part of the value."},
    {8, u"Frac", u"Frac", u"Value: Real", u"Real", u"Returns the fractional part of X."},
    {9, u"Floor", u"Floor", u"Value: Real", u"Real",
     u"Returns the greatest integral number less or equal to the argument."},
    {10, u"Ceil", u"Ceil", u"Value: Real", u"Real",
     u"Returns the least integral number greater or equal to the argument."},
    {11, u"", u"Heute", u"", u"String", u"Indicates the current date as a string."},
    {12, u"", u"Jetzt", u"", u"String", u"Indicates the current time of day as a string."},
    {15, u"Now", u"Now", u"", u"Time", u"Indicates the current time of day."},
    {17, u"", u"Seite", u"", u"String", u"Indicates the current document page as a string."},
    {18, u"Str", u"Str", u"Value: Real", u"String", u"Converts the number to a string."},
    {19, u"Today", u"Today", u"", u"Date", u"Indicates the current date."},
    {20, u"", u"Zeile", u"", u"String", u"Indicates the current document line as a string."},
    {21, u"Month", u"", u"ADate: Date", u"Integer", u"Extracts the month out of a date."},
    {22, u"Round", u"Round", u"Value: Real; Digits: Integer", u"Real",
     u"Rounds the value to the indicated number of digits."},
    {23, u"CombineDateTime", u"", u"ADate: Date; ATime: Time", u"DateTime",
     u"Calculates the time stamp defined by a date and a time."},
};

// The procedures of the String class are static and take the text as an ordinary first argument.
// For FillStr the arguments 0, 1 and 2 are the text, the filling and the length.
const TBuiltIn kStringProcedures[] = {
    {201, u"Length", u"Länge", u"Str: String", u"Integer",
     u"Returns the number of characters in the string."},
    {202, u"Upper", u"Groß", u"Str: String", u"String", u"Returns the string in upper case."},
    {203, u"Exchange", u"", u"S, Old, New: String", u"String",
     u"Replaces all occurences of Old in S by New."},
    {204, u"FillStr", u"", u"Str, FillStr: String; Length: Integer", u"String",
     u"Returns S filled up to length Length with Fill."},
    {205, u"HexStr", u"", u"Value: Integer; Digits: Integer", u"String",
     u"Returns the hexadecimal representation of a number."},
    {206, u"Lower", u"Klein", u"Str: String", u"String", u"Returns the string in lowercase."},
    {207, u"LTrim", u"", u"Str: String", u"String", u"Returns the string without leading blanks."},
    {208, u"RightStr", u"", u"Str: String; Count: Integer", u"String",
     u"Returns the right part of the string."},
};

// English and German entries run the same code, so DateiTyp and DateiZugriff must carry the same
// numbers as FileType and FileAccess.
const TBuiltIn kIoProcedures[] = {
    {101, u"OpenFile", u"DateiÖffnen", u"FilePath: String; Type: FileType; Access: FileAccess",
     u"File", u"Opens a file and returns the file object.",
     u"DateiPfad: String; Typ: DateiTyp; Zugriff: DateiZugriff", u"Datei"},
    {102, u"CreateFile", u"DateiErstellen", u"FilePath: String; Type: FileType", u"File",
     u"Create a file and returns the file object.", u"DateiPfad: String; Typ: DateiTyp",
     u"Datei"},
    {105, u"FileExists", u"ExistiertDatei", u"FilePath: String", u"Boolean",
     u"Returns true if a file with the given name exists.", u"DateiPfad: String"},
    {106, u"DirectoryExists", u"ExistiertVerzeichnis", u"FilePath: String", u"Boolean",
     u"Returns true if a directory with the given name exists.", u"DateiPfad: String"},
    {107, u"EraseFile", u"DateiLöschen", u"FilePath: String", u"", u"Deletes a file.",
     u"DateiPfad: String"},
    {108, u"EraseDirectory", u"VerzeichnisLöschen", u"DirPath: String; WithContent: Boolean", u"",
     u"Deletes a directory including all its content.",
     u"VerzeichnisPfad: String; MitInhalt: Boolean"},
    {109, u"CreateDirectory", u"VerzeichnisErstellen", u"FilePath: String", u"File",
     u"Creates a new directory including parent directories.", u"DateiPfad: String", u"Datei"},
};

// The parameter lists leave out the file object itself. It lies beneath the parameters on the
// stack and counts as argument 0, so the text of WriteLine is argument 1.
const TBuiltIn kFileProcedures[] = {
    {1, u"IsEndOfFile", u"IstDateiEnde", u"", u"Boolean",
     u"Returns true when the current file position is at its end."},
    {2, u"ReadLine", u"ZeileLesen", u"", u"String", u"Reads a text line from the file."},
    {3, u"ReadChar", u"ZeichenLesen", u"", u"String", u"Reads a character from the file."},
    {4, u"WriteString", u"StringSchreiben", u"Str: String", u"", u"Writes a string to the file."},
    {5, u"WriteLine", u"ZeileSchreiben", u"Line: String", u"", u"Writes a text line to the file.",
     u"Zeile: String"},
    {6, u"Close", u"Schließen", u"", u"", u"Closes the file."},
};

// Registers built-ins of one kind through the parser of type and parameter texts.
class TRegistrar {
public:
  // Both languages are enabled because the texts mix them: "File" and "Datei" have to parse with
  // the same registrar.
  explicit TRegistrar(TQplBuiltInLibrary& Library)
      : FEnvironment(Library, nullptr), FCompiler(&FEnvironment) {
    FEnvironment.SetLanguages(kQplAllLanguages);
  }

  // Equal names give one procedure valid in both languages, as for Abs. Different names give two
  // procedures with the same Id, as for OpenFile and DateiÖffnen. With equal names the German
  // parameter list and result are not looked at, so an entry that needs them must have different
  // names.
  template <typename Procedure>
  void Add(TQplLanguageClass& Class, const TBuiltIn& Entry, TQplProcedureAttributes Attributes) {
    const std::u16string_view english = Entry.English;
    const std::u16string_view german = Entry.German;
    // Two empty names are equal as well; the first test keeps them from being registered as a
    // nameless procedure.
    if (!english.empty() && english == german) {
      AddOne<Procedure>(Class, Entry, english, Entry.Parameters, Entry.Result, Attributes,
                        kQplAllLanguages);
      return;
    }
    if (!english.empty())
      AddOne<Procedure>(Class, Entry, english, Entry.Parameters, Entry.Result, Attributes,
                        kQplEnglish);
    if (!german.empty())
      AddOne<Procedure>(Class, Entry, german,
                        Entry.GermanParameters != nullptr ? Entry.GermanParameters : Entry.Parameters,
                        Entry.GermanResult != nullptr ? Entry.GermanResult : Entry.Result,
                        Attributes, kQplGerman);
  }

  // Builds a procedure without adding it to a class, so it also serves members and dot procedures
  // that have no table entry. The caller owns the object until it hands it over.
  template <typename Procedure>
  std::unique_ptr<Procedure> Make(uint16_t Id, std::u16string_view Name,
                                  std::u16string_view Parameters, std::u16string_view Result,
                                  TQplProcedureAttributes Attributes, TQplLanguages Languages,
                                  std::u16string_view Description) {
    // The null type for an empty text is later what tells TCall::Finish that there is no value to
    // store.
    const TQdbDataType* resultType =
        Result.empty() ? nullptr : FCompiler.ParseDataType(Result, FEnvironment);
    auto procedure = std::make_unique<Procedure>(Id, std::u16string(Name), resultType,
                                                 Attributes, Languages);
    procedure->SetDescription(std::u16string(Description));
    procedure->SetParameters(FCompiler.ParseParameterList(Parameters, FEnvironment));
    return procedure;
  }

private:
  template <typename Procedure>
  void AddOne(TQplLanguageClass& Class, const TBuiltIn& Entry, std::u16string_view Name,
              std::u16string_view Parameters, std::u16string_view Result,
              TQplProcedureAttributes Attributes, TQplLanguages Languages) {
    Class.AddMember(
        Make<Procedure>(Entry.Id, Name, Parameters, Result, Attributes, Languages, Entry.Description));
  }

  // Must stay declared before FCompiler: members are initialised in order of declaration, and the
  // compiler is given the address of this environment.
  TQplCompileEnvironment FEnvironment;
  TQplSourceCompiler FCompiler;
};

std::unique_ptr<TQdbEnumType> MakeEnumeration(std::initializer_list<TQdbEnumItem> Items) {
  return std::make_unique<TQdbEnumType>(false, false, std::vector<TQdbEnumItem>(Items), 6);
}

// ----- reading arguments and writing results -----

// The arguments of a call: argument i of Count lies at offset i - Count.
class TCall {
public:
  // One entry more than the arguments is required because the result slot lies beneath them. Round
  // has two parameters and so needs a stack height of at least 3.
  TCall(TQplValueStack& Stack, int Count) : FStack(Stack), FCount(Count) {
    if (Stack.Height() < Count + 1) RaiseProgramDefect();
  }
  // Of two arguments, number 0 lies at offset -2 and number 1 at -1. The value is passed by
  // address and not copied, so the pair must not be used once Finish has popped the entries.
  TQdbDataArg Arg(int Index) const {
    return TQdbDataArg{&FStack.GetStackDataValue(Index - FCount),
                       FStack.GetStackDataType(Index - FCount)};
  }
  bool IsNull(int Index) const { return Arg(Index).IsNull(); }
  // A null argument reads as empty text, so the file functions receive an empty path for it.
  std::u16string String(int Index) const {
    const TQdbDataArg arg = Arg(Index);
    return arg.IsNull() ? std::u16string() : arg.Type->GetWideString(*arg.Value);
  }
  // Null reads as 0. For a file type that is out of range and FileKind raises an error, while for
  // a file access it equals Read.
  int64_t Integer(int Index) const {
    const TQdbDataArg arg = Arg(Index);
    return arg.IsNull() ? 0 : arg.Type->GetInteger(*arg.Value);
  }
  // Null reads as 0 here too, so Str turns a null number into "0".
  double Double(int Index) const {
    const TQdbDataArg arg = Arg(Index);
    return arg.IsNull() ? 0 : arg.Type->GetDouble(*arg.Value);
  }
  // The result goes into the slot at SlotOffset; the entries above it are popped.
  void Finish(const TQdbDataType* ResultType, TQdbDataValue& Result, int SlotOffset) {
    // The slot is cleared before it is given the result type. The value is then assigned to it and
    // the temporary released, so the caller must not touch Result afterwards. Without a result
    // type the slot stays as it was.
    if (ResultType != nullptr) {
      FStack.ClearStackItem(SlotOffset);
      TQdbDataValue& slot = FStack.ReplaceEmptyStackItem(SlotOffset, ResultType);
      ResultType->Assign(slot, Result, ResultType);
      ResultType->DoneValue(Result);
    }
    // Leaves the slot on top of the stack. With two arguments SlotOffset is -3, and 3 - 1 = 2
    // entries are popped.
    FStack.Pop(-SlotOffset - 1);
  }

private:
  TQplValueStack& FStack;
  int FCount;
};

void SetText(TQdbDataValue& Result, const TQdbDataType* Type, std::u16string_view Text) {
  Type->SetWideString(Result, Text);
}

// Page number, line number and the margin procedures depend on a running print job; outside one
// they end here with an error instead of a default value.
TQplPrintout& Printing() {
  TQplPrintout* printout = CurrentPrintout();
  if (printout == nullptr) throw EQdbEngine(TQdbEngineCode::Message, u"No report job is printing");
  return *printout;
}

// Widening character by character is enough, as the text holds nothing but digits and perhaps a
// minus sign.
std::u16string IntegerText(int64_t Value) {
  std::u16string text;
  const std::string digits = std::to_string(Value);
  text.assign(digits.begin(), digits.end());
  return text;
}

// File objects need their language class. It is looked up by its English name whatever language
// the program uses, and since registration adds it, a missing class counts as a program defect.
const TQplLanguageClass& FileClass(TQplEvalContext& Context) {
  const TQplLanguageClass* cls = Context.QplLibrary().GetClass(Context.QplLibrary().FindClass(u"File", kQplEnglish));
  if (cls == nullptr) RaiseProgramDefect();
  return *cls;
}

// The language numbers file types from 1, the C++ enumeration from 0: Binary is 4 in QPL and
// becomes 3. The range check comes before the cast, so a null or made-up number does not turn into
// an undefined kind.
TQplFileKind FileKind(int64_t Type) {
  if (Type < 1 || Type > 4) throw EQdbEngine(TQdbEngineCode::ValueOutsideRange, u"FileType");
  return static_cast<TQplFileKind>(Type - 1);
}

}  // namespace

// Each case fills a local result, and the shared Finish at the end stores it and removes the
// arguments. A case that throws skips Finish, so the arguments are then still on the stack.
void TQplSystemProcedure::ExecuteStatic(TQplEvalContext& Context, const TQplLanguageClass* Class,
                                        TQplValueStack& Arguments) {
  TCall call(Arguments, ParameterCount());
  const TQdbDataType* type = ResultType();
  TQdbDataValue result;
  // This has to come before the switch: ReadRec has Id 1 in its own class and would otherwise run
  // as Abs.
  if (Class != nullptr && Class->EnglishName() == u"Database") {
    // ReadRec reads nothing: no cursor of the language is bound to data by itself.
    call.Finish(nullptr, result, -(ParameterCount() + 1));
    return;
  }
  switch (Id()) {
    case 1: DataFuncAbs(result, call.Arg(0), type); break;
    case 2: DataFuncSin(result, call.Arg(0), type); break;
    case 3: DataFuncCos(result, call.Arg(0), type); break;
    case 4: DataFuncArcTan(result, call.Arg(0), type); break;
    case 5: DataFuncLog(result, call.Arg(0), type); break;
    case 6:
      // A failure inside the function and a null result for an argument that is not null are both
      // reported as a value out of range. A null argument is no error and its result is passed on.
      try {
        DataFuncSqrt(result, call.Arg(0), type);
      } catch (const Exception&) {
        throw EQdbEngine(TQdbEngineCode::ValueOutsideRange, u"Sqrt");
      }
      if (type->IsNull(result) && !call.IsNull(0))
        throw EQdbEngine(TQdbEngineCode::ValueOutsideRange, u"Sqrt");
      break;
    case 7: DataFuncInt(result, call.Arg(0), type); break;
    case 8: DataFuncFrac(result, call.Arg(0), type); break;
    case 9: DataFuncFloor(result, call.Arg(0), type); break;
    case 10: DataFuncCeil(result, call.Arg(0), type); break;
    case 11: {
      // The date is fetched into a temporary of the Date type because the declared result is a
      // String. The temporary has to be released by the type that filled it.
      const TQdbDataType* dateType = TQdbDataType::GetQarnuPLDataType(ctDate);
      TQdbDataValue today;
      DataFuncToday(today, dateType);
      SetText(result, type, PackedDateToStr(dateType->GetDate(today)));
      dateType->DoneValue(today);
      break;
    }
    case 12: {
      const TQdbDataType* timeType = TQdbDataType::GetQarnuPLDataType(ctTime);
      TQdbDataValue now;
      DataFuncNow(now, timeType);
      SetText(result, type, TimeValueToStr(2, timeType->GetTime(now)));
      timeType->DoneValue(now);
      break;
    }
    case 15: DataFuncNow(result, type); break;
    case 17: SetText(result, type, IntegerText(Printing().CurrentPageNo())); break;
    case 18: {
      // Str cuts the fraction toward zero without rounding: 3.9 gives "3" and -3.9 gives "-3".
      const double value = std::trunc(call.Double(0));
      // The limit lies just below the largest 64-bit integer, about 9.22e18, so the cast cannot
      // overflow. Larger numbers are written with up to 15 significant digits, 1e20 as "1e+20".
      // Infinity and NaN fail the comparison as well and take that path.
      if (std::fabs(value) < 9.2e18) {
        SetText(result, type, IntegerText(static_cast<int64_t>(value)));
      } else {
        char buffer[40];
        std::snprintf(buffer, sizeof buffer, "%.15g", value);
        SetText(result, type, std::u16string(buffer, buffer + std::char_traits<char>::length(buffer)));
      }
      break;
    }
    case 19: DataFuncToday(result, type); break;
    case 20: SetText(result, type, IntegerText(Printing().CurrentLineNo())); break;
    case 21: DataFuncMonth(result, call.Arg(0), type); break;
    case 22: DataFuncRound(result, call.Arg(0), call.Arg(1), type); break;
    case 23: DataFuncCombineDateTime(result, call.Arg(0), call.Arg(1), type); break;
    // The reference to the database is a null object. ReadRec, the member registered for that
    // class, is static and needs no instance.
    case 50: type->SetObject(result, nullptr); break;
    case 201: DataFuncLength(result, call.Arg(0), type); break;
    case 202: DataFuncUpper(result, call.Arg(0), type); break;
    case 203: DataFuncExchange(result, call.Arg(0), call.Arg(1), call.Arg(2), type); break;
    case 204: DataFuncFillStr(result, call.Arg(0), call.Arg(1), call.Arg(2), type); break;
    case 205: DataFuncHexStr(result, call.Arg(0), call.Arg(1), type); break;
    case 206: DataFuncLower(result, call.Arg(0), type); break;
    // LTrim has a single parameter in the language, so an empty argument fills the second place
    // that the data function takes.
    case 207: DataFuncLTrim(result, call.Arg(0), TQdbDataArg{}, type); break;
    case 208: DataFuncRightStr(result, call.Arg(0), call.Arg(1), type); break;
    case 101:
    case 102: {
      const TQplLanguageClass& cls = FileClass(Context);
      // OpenFile takes the access before the kind, whereas the language lists the type as argument
      // 1 and the access as argument 2.
      auto file = Id() == 101 ? TQplFileObject::OpenFile(&cls, call.String(0),
                                                         static_cast<uint32_t>(call.Integer(2)),
                                                         FileKind(call.Integer(1)))
                              : TQplFileObject::CreateFile(&cls, call.String(0),
                                                           FileKind(call.Integer(1)));
      // The plain pointer must be taken before the move, which leaves file empty. The context owns
      // the object from then on, and the result merely refers to it.
      TQplObject* object = file.get();
      Context.AddObject(std::move(file));
      type->SetObject(result, object);
      break;
    }
    // Truth values are stored as the integers 1 and 0.
    case 105: type->SetInteger(result, TQplFileObject::FileExists(call.String(0)) ? 1 : 0); break;
    case 106:
      type->SetInteger(result, TQplFileObject::DirectoryExists(call.String(0)) ? 1 : 0);
      break;
    case 107: TQplFileObject::EraseFile(call.String(0)); break;
    case 108: TQplFileObject::EraseDirectory(call.String(0), call.Integer(1) != 0); break;
    case 109:
      TQplFileObject::CreateDirectory(call.String(0));
      type->SetObject(result, nullptr);
      break;
    // A procedure registered without a matching case is not noticed at registration; it fails
    // here, with its name, when it is first called.
    default:
      throw EQdbEngine(TQdbEngineCode::FeatureNotSupported, Name());
  }
  // The offset covers the parameters plus the slot: for Exchange with three parameters the slot is
  // at -4 and three entries are popped. Procedures without a result pass a null type and just drop
  // their arguments.
  call.Finish(type, result, -(ParameterCount() + 1));
}

void TQplFileProcedure::ExecuteNonStatic(TQplEvalContext&, TQplValueStack& Arguments) {
  const int count = ParameterCount();
  // The object is counted as an argument. For WriteLine with one parameter the line is at -1, the
  // file at -2 and the result slot at -3.
  TCall call(Arguments, count + 1);
  const TQdbDataType* objectType = Arguments.GetStackDataType(-(count + 1));
  // The column type is checked before the value is read as an object. A missing type, a value that
  // is no object, a null reference and an object of another class all end up as a null pointer and
  // give the same error below.
  auto* file = objectType != nullptr && objectType->ColumnType() == ctObject
                   ? dynamic_cast<TQplFileObject*>(
                         objectType->GetObject(Arguments.GetStackDataValue(-(count + 1))))
                   : nullptr;
  if (file == nullptr) throw EQdbEngine(TQdbEngineCode::InvalidObjectReference);
  const TQdbDataType* type = ResultType();
  TQdbDataValue result;
  switch (Id()) {
    case 1: type->SetInteger(result, file->IsEndOfFile() ? 1 : 0); break;
    case 2: SetText(result, type, file->ReadLine()); break;
    // The character is returned as a text of length one, since ReadChar is declared with the
    // result String.
    case 3: SetText(result, type, std::u16string(1, file->ReadChar())); break;
    case 4: file->WriteString(call.String(1)); break;
    case 5: file->WriteLine(call.String(1)); break;
    case 6: file->Close(); break;
    default:
      throw EQdbEngine(TQdbEngineCode::FeatureNotSupported, Name());
  }
  // One more than in ExecuteStatic, because the object is popped along with the parameters. Close
  // has none, so the slot is at -2 and one entry goes.
  call.Finish(type, result, -(count + 2));
}

// A dot procedure has exactly one integer argument and no result, so there is no slot beneath it
// and TCall, which insists on one, is not used. The argument is popped at the end, after the
// margin has been set.
void TQplDotProcedure::ExecuteStatic(TQplEvalContext&, const TQplLanguageClass*,
                                     TQplValueStack& Arguments) {
  const TQdbDataType* type = Arguments.GetStackDataType(-1);
  if (type == nullptr) RaiseProgramDefect();
  const int value = static_cast<int>(type->GetInteger(Arguments.GetStackDataValue(-1)));
  TQplPrintout& printout = Printing();
  switch (Id()) {
    case 1: printout.SetLeftMargin(value); break;
    case 2: printout.SetTopMargin(value); break;
    case 3: printout.SetRightMargin(value); break;
    case 4: printout.SetBottomMargin(value); break;
    default:
      throw EQdbEngine(TQdbEngineCode::FeatureNotSupported, Name());
  }
  Arguments.Pop(1);
}

// The order of the steps follows the names used in the texts: the enumerations and File come
// before the IO procedures, Cursor before ReadRec, and Database before DB. A new class or
// enumeration has to be added ahead of the first text that mentions it.
void RegisterSystemProcedures(TQplBuiltInLibrary& Library) {
  // FileKind relies on the numbers 1 to 4 given here. The German enumeration repeats them with its
  // own names, so both languages reach the same cases.
  Library.AddEnumeration(u"FileType", MakeEnumeration({{u"Oem", 1}, {u"Ansi", 2},
                                                       {u"Unicode", 3}, {u"Binary", 4}}));
  Library.AddEnumeration(u"DateiTyp", MakeEnumeration({{u"Oem", 1}, {u"Ansi", 2},
                                                       {u"Unicode", 3}, {u"Binär", 4}}));
  Library.AddEnumeration(u"FileAccess",
                         MakeEnumeration({{u"Read", 0}, {u"Write", 1}, {u"ReadWrite", 2}}));
  Library.AddEnumeration(u"DateiZugriff", MakeEnumeration({{u"Lesen", 0}, {u"Schreiben", 1},
                                                           {u"LesenSchreiben", 2}}));
  TRegistrar registrar(Library);
  // Marks procedures that are called without an object and run through ExecuteStatic.
  const TQplProcedureAttributes isStatic = QplAttributeSet(cmaStatic);

  Library.AddClass(std::make_unique<TQplLanguageClass>(u"Object", u"Objekt"));
  auto cursor = std::make_unique<TQplLanguageClass>(u"Cursor", u"Kursor");
  // The reference is taken before ownership moves to the library. The object keeps its address, so
  // members can still be added to it afterwards, when the class can already be named in their
  // texts. The other classes filled after their registration follow the same pattern.
  TQplLanguageClass& cursorClass = *cursor;
  Library.AddClass(std::move(cursor));
  // Begin and Next are not TQplSystemProcedure objects, so Id 101 here does not lead to the
  // OpenFile case.
  cursorClass.AddMember(registrar.Make<TQplBuiltInProcedure>(100, u"Begin", u"", u"", 0,
                                                             kQplAllLanguages, u""));
  cursorClass.AddMember(registrar.Make<TQplBuiltInProcedure>(101, u"Next", u"", u"Boolean", 0,
                                                             kQplAllLanguages, u""));
  auto database = std::make_unique<TQplLanguageClass>(u"Database", u"Datenbank", nullptr, true);
  TQplLanguageClass& databaseClass = *database;
  Library.AddClass(std::move(database));
  databaseClass.AddMember(registrar.Make<TQplSystemProcedure>(
      1, u"ReadRec", u"Cur: Cursor; RecNo: Integer", u"", isStatic, kQplEnglish,
      u"Reads the given record"));

  auto file = std::make_unique<TQplLanguageClass>(u"File", u"Datei");
  TQplLanguageClass& fileClass = *file;
  Library.AddClass(std::move(file));
  // The attribute value 0 leaves out cmaStatic: these procedures need a file object on the stack
  // and run through ExecuteNonStatic.
  for (const TBuiltIn& entry : kFileProcedures) registrar.Add<TQplFileProcedure>(fileClass, entry, 0);

  auto system = std::make_unique<TQplLanguageClass>(u"System", u"System", nullptr, true);
  TQplLanguageClass& systemClass = *system;
  Library.AddClass(std::move(system));
  for (const TBuiltIn& entry : kSystemProcedures)
    registrar.Add<TQplSystemProcedure>(systemClass, entry, isStatic);
  registrar.Add<TQplSystemProcedure>(
      systemClass, TBuiltIn{50, u"DB", u"DB", u"", u"Database", u"Returns a reference to the default database."},
      isStatic);

  auto strings = std::make_unique<TQplLanguageClass>(u"String", u"String", nullptr, true);
  TQplLanguageClass& stringClass = *strings;
  Library.AddClass(std::move(strings));
  for (const TBuiltIn& entry : kStringProcedures)
    registrar.Add<TQplSystemProcedure>(stringClass, entry, isStatic);

  auto io = std::make_unique<TQplLanguageClass>(u"IO", u"IO", nullptr, true);
  TQplLanguageClass& ioClass = *io;
  Library.AddClass(std::move(io));
  for (const TBuiltIn& entry : kIoProcedures)
    registrar.Add<TQplSystemProcedure>(ioClass, entry, isStatic);

  // PO and ML are the German and the English name of the same command, so they share Id 1 and the
  // left margin case. The remaining names apply to both languages and appear once.
  const struct {
    const char16_t* Name;
    TQplLanguages Languages;
    uint16_t Id;
    const char16_t* Description;
  } dots[] = {{u"PO", kQplGerman, 1, u"Defines the size of the left margin."},
              {u"ML", kQplEnglish, 1, u"Defines the size of the left margin."},
              {u"MT", kQplAllLanguages, 2, u"Defines the size of the top margin."},
              {u"MR", kQplAllLanguages, 3, u"Defines the size of the right margin."},
              {u"MB", kQplAllLanguages, 4, u"Defines the size of the bottom margin."}};
  for (const auto& dot : dots)
    Library.AddDotProcedure(registrar.Make<TQplDotProcedure>(
        dot.Id, dot.Name, u"Value: Integer", u"", isStatic, dot.Languages, dot.Description));

  // One array class for each element type listed; the column type constant selects the QPL data
  // type that the class is built with.
  const struct {
    const char16_t* Name;
    int16_t ElementType;
  } arrays[] = {{u"__IntegerArray", ctInt64}, {u"__StringArray", ctWideString},
                {u"__RealArray", ctFloat},    {u"__TimeArray", ctTime},
                {u"__DateArray", ctDate},     {u"__DateTimeArray", ctDateTime}};
  for (const auto& array : arrays) {
    auto cls = std::make_unique<TQplArrayClass>(array.Name,
                                                TQdbDataType::GetQarnuPLDataType(array.ElementType));
    if (array.ElementType == ctWideString)
      cls->AddMember(registrar.Make<TQplBuiltInProcedure>(
          1, u"Clear", u"", u"", 0, kQplAllLanguages,
          u"Sets all elements of the array to their default value."));
    Library.AddClass(std::move(cls));
  }
}

// The initialiser of a static local runs once, also when several threads arrive together, so the
// built-ins are added a single time to the shared library. If registration throws, the static
// stays uninitialised and the next call runs it again on the same library. Code that needs the
// built-ins should come through here, since calling RegisterSystemProcedures on that library
// directly would add them a second time.
TQplBuiltInLibrary& GetSystemLibrary() {
  static TQplBuiltInLibrary& library = [] () -> TQplBuiltInLibrary& {
    RegisterSystemProcedures(GetQplLibrary());
    return GetQplLibrary();
  }();
  return library;
}
