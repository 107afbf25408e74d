#pragma once
// The compiled form of engine-language code: a byte buffer of p-code instructions and the
// compilation units the code belongs to. The compiler appends instructions; the p-code
// machine reads them. A compiled expression, condition or block also travels alone as its
// bare bytes, the token stream, and a program is rebuilt around it to run it.
//
// Addresses are 1-based byte positions; the first instruction is at address 1. Integers are
// little-endian. Operands: Word (16 bits), LongInt (32 bits, signed), String (a LongInt
// count of UTF-16 units, then the units), typed literal (a Word column type, then the value
// in the in-record encoding of the type, GetSize bytes). A jump displacement is a LongInt
// counted from the address after it. TryBegin carries two absolute addresses: the handler
// (the except part; without one, the start of the finally part negated; 0 for none) and the
// address after the finally part (0 for none), where an error that ran a finally part is
// raised again.
//
// Reading checks every operand against the code in use: reading past the end raises
// "Unexpected end of program." (operands) or "Unexpected end of program reached.."
// (opcodes); a jump that leaves the code raises "Program is defect".
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/expressions/QdbLanguageServices.h"
#include "engine/query/language/QplBase.h"

// The opcodes; the numbers are the stored format.
enum TQplPCode : uint16_t {
  pcInvalid = 0,
  pcPushLiteral = 1,
  pcPushLocal = 2,
  pcPushLocalRef = 3,
  pcPushParam = 4,
  pcPushParamRef = 5,
  pcPushModuleVar = 6,
  pcPushModuleVarRef = 7,
  pcStore = 10,
  pcCallUser = 11,
  pcCallBuiltIn = 12,
  pcCallDot = 13,
  pcPushColumn = 14,
  pcChoice = 15,
  pcReturn = 16,
  pcJump = 18,
  pcJumpIfTrue = 19,
  pcJumpIfFalse = 20,
  pcJumpIfTrueKeep = 21,
  pcJumpIfFalseKeep = 22,
  pcForEachBegin = 23,
  pcForEachNext = 24,
  pcTryBegin = 25,
  pcTryEnd = 26,
  pcPop = 27,
  pcPushEmpty = 28,
  pcObjectSlot = 29,
  pcDefineFont = 30,
  pcSetFont = 31,
  pcUpdate = 32,
  pcSelect = 33,
  pcAddText = 34,
  pcAddLineBreak = 35,
  pcPushSelf = 36,
  pcAdd = 37,
  pcSubtract = 38,
  pcMultiply = 39,
  pcDivide = 40,
  pcAnd = 41,
  pcOr = 42,
  pcNot = 43,
  pcCmpEqual = 44,
  pcCmpLess = 45,
  pcCmpLessOrEqual = 46,
  pcCmpGreater = 47,
  pcCmpGreaterOrEqual = 48,
  pcCmpNotEqual = 49,
  pcLineInfo = 0xEFEF,
};

// Targets of the Store instruction.
enum TQplStoreTarget : uint16_t {
  tstLocal = 2,
  tstParam = 4,
  tstModuleVar = 6,
  tstProperty = 8,
  tstColumn = 14,
};

// True for the instructions a sub-program (the condition of a record loop, the parts of a
// SELECT) may hold: 1, 14, 37 to 40 and 44 to 49.
bool IsSubProgramPCode(uint16_t Op);

class TQplPCodeProgram : public TQplProgram {
public:
  // An empty program that grows in steps of 4096 bytes.
  TQplPCodeProgram();
  // A program holding a copy of a token stream.
  explicit TQplPCodeProgram(std::span<const uint8_t> Tokens);
  ~TQplPCodeProgram() override;

  // Bytes in use.
  int32_t Size() const { return FSize; }
  // The bytes in use.
  TQplTokens TokenStream() const;
  // Size 0, no buffer, no units.
  void Clear() override;
  // Drops the code from Address on (Address = the new size, 0 to Size).
  void CutCode(int32_t Address);

  // ----- units -----
  void AddUnit(std::unique_ptr<TQplUnit> Unit);
  int UnitCount() const { return static_cast<int>(FUnits.size()); }
  // 0-based index by name (built-in collation); -1 when missing.
  int FindUnit(std::u16string_view Name) const;
  // nullptr for an index outside the list (GetModule also when the unit is no module).
  TQplUnit* GetUnit(int Index) const;
  TQplModule* GetModule(int Index) const;
  // The last unit when it is a module (a job is one too), else nullptr.
  TQplModule* ActiveModule() const;
  // The last unit when it is a job, else nullptr.
  TQplJob* ActiveJob() const;
  // The last procedure of the active module; nullptr when there is none.
  TQplProcedure* ActiveProcedure() const;
  // The last band of the active job; nullptr when there is none.
  TQplBand* ActiveArea() const;
  // The module a client selected: the unit whose procedures a run finds when it names no
  // units (empty: none). Clear forgets it.
  const std::u16string& SelectedModule() const { return FSelectedModule; }
  // False (nothing changes) when the program has no module of that name.
  bool SelectModule(std::u16string_view Name);

  // ----- appending -----
  void AppendPCode(TQplPCode Op);
  void AppendWord(uint16_t Value);
  void AppendTypeCode(int16_t Code);
  void AppendLongInt(int32_t Value);
  void AppendString(std::u16string_view Text);
  // The opcode and a displacement reaching Target (a placeholder for Target 0); answers the
  // address of the displacement for UpdateJump.
  int32_t AppendJump(TQplPCode Op, int32_t Target);
  // Rewrites the displacement at Address to reach Target.
  void UpdateJump(int32_t Address, int32_t Target);
  void SetLongInt(int32_t Address, int32_t Value);
  void ReplaceWord(int32_t Address, uint16_t Value);
  // Writes an opcode at Position and advances it by 2.
  void ReplacePCode(int32_t& Position, TQplPCode Op);
  // PushLiteral with the type's column type and the value in the type's record encoding.
  void AppendLiteralValue(const TQdbDataType* DataType, const TQdbDataValue& Value);
  // PushLiteral of a language integer (type code 20: indicator byte and 8 value bytes).
  void AppendInt64Value(bool Assigned, int64_t Value);
  // PushLiteral with type code 18 and the text (NULL when not assigned) in the encoding of
  // the string type DataType.
  void AppendStringLiteral(const TQdbDataType* DataType, std::u16string_view Text,
                           bool Assigned);
  // Appends a token stream; answers the size before appending.
  int32_t AppendCode(std::span<const uint8_t> Tokens);

  // ----- reading (each advances Position) -----
  TQplPCode ExtractPCode(int32_t& Position) const;
  uint16_t ExtractWord(int32_t& Position) const;
  int16_t ExtractLiteralType(int32_t& Position) const;
  int32_t ExtractLongInt(int32_t& Position) const;
  std::u16string ExtractString(int32_t& Position) const;
  // Value refers to the literal's bytes in the code (valid while the code is unchanged).
  void ExtractLiteral(int32_t& Position, const TQdbDataType* DataType, TQdbDataValue& Value);
  // The language type a literal of that type code is read as; "Program is defect" for a
  // code without one.
  static const TQdbDataType* LiteralType(int16_t TypeCode);
  // Reads a displacement and answers the absolute target, which must lie in 1..Size+1.
  int32_t ExtractJumpTarget(int32_t& Position) const;
  // Size bytes at Position.
  const uint8_t* ExtractCodePtr(int32_t& Position, int32_t Size) const;
  void RetractPCode(int32_t& Position) const;
  // An address where an instruction may start or the code end (1..Size+1).
  bool IsValidAddress(int64_t Address) const { return Address >= 1 && Address <= FSize + 1; }
  const uint8_t* GetCodePtr(int32_t Address) const;
  TQplPCode PeekPCode(int32_t Address) const;

  // ----- compiler backtracking -----
  void SaveState();
  // Back to the last saved size (dropping the code appended since).
  void RestoreState();
  void ClearState();

private:
  static constexpr int32_t kSizeDelta = 4096;

  // Room for Count more bytes at the end; answers the index where they start.
  size_t Reserve(size_t Count);
  // Index of Count bytes at Address; raises with Message when they are not all in use.
  size_t CheckedIndex(int64_t Address, int64_t Count, const char16_t* Message) const;
  void AppendLiteral(int16_t TypeCode, const TQdbDataType* DataType, const TQdbDataValue& Value);

  std::vector<uint8_t> FCode;
  int32_t FSize = 0;
  int32_t FSizeDelta;
  std::vector<std::unique_ptr<TQplUnit>> FUnits;
  std::u16string FSelectedModule;
  std::vector<int32_t> FStateStack;
};
