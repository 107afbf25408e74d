/*
 * Stores p-code in a growing byte buffer and reads it back with every operand checked against the
 * size in use. Appending methods get room from Reserve, write, and only then advance FSize; the
 * buffer is usually longer than FSize, and the bytes behind it count as unused. Readers turn a
 * 1-based address into an index through CheckedIndex and move the caller's Position along. Forward
 * jumps are written as placeholders and patched once their target is known. Cutting code or
 * restoring a saved state just moves FSize back.
 */
#include "engine/query/language/QplProgram.h"

#include <array>
#include <limits>

#include "engine/foundation/values/QdbStringType.h"
#include "engine/foundation/text/vnCollation.h"
#include "engine/foundation/support/vnMemory.h"
#include "engine/foundation/support/QdbLevelFeatures.h"
#include "engine/query/language/QplValueStack.h"

namespace {

// The first text also serves the methods that overwrite code in place; the second belongs to
// opcode reads alone.
const char16_t* const kEndOfProgram = u"Unexpected end of program.";
const char16_t* const kEndOfProgramReached = u"Unexpected end of program reached..";

}  // namespace

// The ranges lean on the opcode numbers: 41 to 43 (And, Or, Not) lie between them and stay out. A
// new opcode numbered inside a range would be admitted without a change here.
bool IsSubProgramPCode(uint16_t Op) {
  return Op == pcPushLiteral || Op == pcPushColumn || (Op >= pcAdd && Op <= pcDivide) ||
         (Op >= pcCmpEqual && Op <= pcCmpNotEqual);
}

TQplPCodeProgram::TQplPCodeProgram() : FSizeDelta(kSizeDelta) { FStateStack.reserve(10); }

// A growth step of 0 tells Reserve to enlarge the buffer by exactly what an append needs.
TQplPCodeProgram::TQplPCodeProgram(std::span<const uint8_t> Tokens)
    : FCode(Tokens.begin(), Tokens.end()), FSize(static_cast<int32_t>(Tokens.size())),
      FSizeDelta(0) {
  if (Tokens.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
    throw EQdbEngine(TQdbEngineCode::FeatureNotSupported, u"p-code of more than 2 GB");
}

TQplPCodeProgram::~TQplPCodeProgram() = default;

// Copies only the bytes in use, leaving out the spare room at the buffer's end.
TQplTokens TQplPCodeProgram::TokenStream() const {
  return TQplTokens(FCode.begin(), FCode.begin() + FSize);
}

void TQplPCodeProgram::Clear() {
  FCode.clear();
  FSize = 0;
  FUnits.clear();
  // Saved sizes refer to the code just dropped, so they go with it.
  FStateStack.clear();
  FSelectedModule.clear();
}

// A missing name passes through as index -1, which GetModule answers with nullptr. The unit's own
// spelling is stored, not the caller's: selecting "TOOLS" keeps "Tools".
bool TQplPCodeProgram::SelectModule(std::u16string_view Name) {
  TQplModule* module = GetModule(FindUnit(Name));
  if (module == nullptr) return false;
  FSelectedModule = module->Name();
  return true;
}

// Address is a size here, not the 1-based address of an instruction: CutCode(2) keeps bytes 1 and
// 2. The dropped bytes stay in the buffer until later appends overwrite them.
void TQplPCodeProgram::CutCode(int32_t Address) {
  if (Address < 0 || Address > FSize) RaiseProgramDefect();
  FSize = Address;
}

// ----- units -----

void TQplPCodeProgram::AddUnit(std::unique_ptr<TQplUnit> Unit) { FUnits.push_back(std::move(Unit)); }

// With duplicate names the unit added first wins.
int TQplPCodeProgram::FindUnit(std::u16string_view Name) const {
  for (size_t i = 0; i < FUnits.size(); ++i)
    if (CompareTextBuiltIn(FUnits[i]->Name(), Name) == 0) return static_cast<int>(i);
  return -1;
}

TQplUnit* TQplPCodeProgram::GetUnit(int Index) const {
  if (Index < 0 || Index >= UnitCount()) return nullptr;
  return FUnits[static_cast<size_t>(Index)].get();
}

// The cast turns both a bad index (already nullptr) and a unit of another kind into nullptr, so
// callers need one test only.
TQplModule* TQplPCodeProgram::GetModule(int Index) const {
  return dynamic_cast<TQplModule*>(GetUnit(Index));
}

// Without units the index is -1, which GetUnit refuses.
TQplModule* TQplPCodeProgram::ActiveModule() const { return GetModule(UnitCount() - 1); }

TQplJob* TQplPCodeProgram::ActiveJob() const { return dynamic_cast<TQplJob*>(GetUnit(UnitCount() - 1)); }

TQplProcedure* TQplPCodeProgram::ActiveProcedure() const {
  TQplModule* module = ActiveModule();
  return module != nullptr ? module->GetProcedure(module->ProcedureCount() - 1) : nullptr;
}

TQplBand* TQplPCodeProgram::ActiveArea() const {
  TQplJob* job = ActiveJob();
  return job != nullptr ? job->GetBand(job->BandCount() - 1) : nullptr;
}

// ----- appending -----

size_t TQplPCodeProgram::Reserve(size_t Count) {
  // The size in use doubles as the 0-based index of the first free byte. FSize itself is left
  // alone: the caller advances it after writing.
  const size_t start = static_cast<size_t>(FSize);
  if (Count > static_cast<size_t>(std::numeric_limits<int32_t>::max() - FSize))
    throw EQdbEngine(TQdbEngineCode::FeatureNotSupported, u"p-code of more than 2 GB");
  const size_t needed = start + Count;
  if (needed > FCode.size()) {
    // Whole growth steps; a program built around a token stream grows by what it needs.
    size_t capacity = FCode.size();
    // With steps of 4096, needing 4097 bytes gives a buffer of 8192. The resize may move the
    // buffer, so pointers into the code do not outlive an append.
    if (FSizeDelta > 0)
      while (capacity < needed) capacity += static_cast<size_t>(FSizeDelta);
    else
      capacity = needed;
    FCode.resize(capacity, 0);
  }
  return start;
}

void TQplPCodeProgram::AppendPCode(TQplPCode Op) { AppendWord(Op); }

void TQplPCodeProgram::AppendWord(uint16_t Value) {
  const size_t at = Reserve(2);
  TvnMemory::WriteUInt16(FCode, at, Value);
  FSize += 2;
}

void TQplPCodeProgram::AppendTypeCode(int16_t Code) { AppendWord(static_cast<uint16_t>(Code)); }

void TQplPCodeProgram::AppendLongInt(int32_t Value) {
  const size_t at = Reserve(4);
  TvnMemory::WriteInt32(FCode, at, Value);
  FSize += 4;
}

// The limit of half the LongInt range keeps the byte length, twice the count, within 32 bits. "ab"
// takes 8 bytes: 4 for the count and 4 for its units.
void TQplPCodeProgram::AppendString(std::u16string_view Text) {
  if (Text.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max() / 2))
    throw EQdbEngine(TQdbEngineCode::FeatureNotSupported, u"p-code of more than 2 GB");
  AppendLongInt(static_cast<int32_t>(Text.size()));
  const size_t at = Reserve(Text.size() * 2);
  for (size_t i = 0; i < Text.size(); ++i)
    TvnMemory::WriteUInt16(FCode, at + 2 * i, static_cast<uint16_t>(Text[i]));
  FSize += static_cast<int32_t>(Text.size() * 2);
}

// The displacement starts right behind the opcode, so in an empty program its address is 3. Target
// 0 can mean "not known yet" because addresses start at 1; until patched, such a jump leads to the
// next instruction.
int32_t TQplPCodeProgram::AppendJump(TQplPCode Op, int32_t Target) {
  AppendPCode(Op);
  const int32_t address = FSize + 1;
  AppendLongInt(0);
  if (Target != 0) UpdateJump(address, Target);
  return address;
}

// The 4 skips the displacement itself. With the displacement at 3 and target 1 it stores 1 - 3 - 4
// = -6, and a reader standing at 7 gets back to 1. The target is not checked here but when the
// jump is read.
void TQplPCodeProgram::UpdateJump(int32_t Address, int32_t Target) {
  SetLongInt(Address, static_cast<int32_t>(int64_t{Target} - Address - 4));
}

// Overwrites bytes in use only; it cannot extend the code.
void TQplPCodeProgram::SetLongInt(int32_t Address, int32_t Value) {
  TvnMemory::WriteInt32(FCode, CheckedIndex(Address, 4, kEndOfProgram), Value);
}

void TQplPCodeProgram::ReplaceWord(int32_t Address, uint16_t Value) {
  TvnMemory::WriteUInt16(FCode, CheckedIndex(Address, 2, kEndOfProgram), Value);
}

void TQplPCodeProgram::ReplacePCode(int32_t& Position, TQplPCode Op) {
  ReplaceWord(Position, Op);
  Position += 2;
}

void TQplPCodeProgram::AppendLiteral(int16_t TypeCode, const TQdbDataType* DataType,
                                const TQdbDataValue& Value) {
  AppendPCode(pcPushLiteral);
  AppendTypeCode(TypeCode);
  // The type writes its whole field image; the code keeps the bytes the value needs.
  const size_t at = Reserve(static_cast<size_t>(DataType->GetDataSize()));
  // Spare room may still hold code that was cut off, so it is zeroed before the type writes its
  // image there.
  std::fill(FCode.begin() + static_cast<ptrdiff_t>(at), FCode.end(), 0);
  TQdbDataValue image;
  // The image refers straight into the buffer, so this has to come after Reserve, which may move
  // it. Assign then encodes in place, and only GetSize bytes are kept.
  DataType->SetReference(image, FCode.data() + at);
  DataType->Assign(image, Value, DataType);
  FSize += DataType->GetSize(image);
}

void TQplPCodeProgram::AppendLiteralValue(const TQdbDataType* DataType, const TQdbDataValue& Value) {
  AppendLiteral(DataType->ColumnType(), DataType, Value);
}

void TQplPCodeProgram::AppendInt64Value(bool Assigned, int64_t Value) {
  const TQdbDataType* type = TQplValueStack::IntegerType();
  TQdbDataValue value;
  if (Assigned)
    type->SetInteger(value, Value);
  else
    type->SetNull(value);
  AppendLiteral(ctInt64, type, value);
}

// The type code is ctWideString whatever column type DataType has, and a reader chooses its type
// by that code.
void TQplPCodeProgram::AppendStringLiteral(const TQdbDataType* DataType, std::u16string_view Text,
                                      bool Assigned) {
  TQdbDataValue value;
  if (Assigned)
    DataType->SetWideString(value, Text);
  else
    DataType->SetNull(value);
  AppendLiteral(ctWideString, DataType, value);
}

// The old size is also the shift: address 1 of the stream becomes the answer plus 1. Bytes are
// copied unchanged, which suits relative jump displacements. Tokens must not point into this
// program's own buffer, since Reserve may move it.
int32_t TQplPCodeProgram::AppendCode(std::span<const uint8_t> Tokens) {
  const int32_t before = FSize;
  const size_t at = Reserve(Tokens.size());
  std::copy(Tokens.begin(), Tokens.end(), FCode.begin() + static_cast<ptrdiff_t>(at));
  FSize += static_cast<int32_t>(Tokens.size());
  return before;
}

// ----- reading -----

size_t TQplPCodeProgram::CheckedIndex(int64_t Address, int64_t Count, const char16_t* Message) const {
  // The 64-bit sum cannot overflow, and a negative count from damaged code is refused. A count of
  // 0 is accepted up to address FSize + 1, just behind the code.
  if (Address < 1 || Count < 0 || Address - 1 + Count > FSize) throw Exception(Message);
  return static_cast<size_t>(Address - 1);
}

TQplPCode TQplPCodeProgram::PeekPCode(int32_t Address) const {
  return static_cast<TQplPCode>(
      TvnMemory::ReadUInt16(FCode, CheckedIndex(Address, 2, kEndOfProgramReached)));
}

TQplPCode TQplPCodeProgram::ExtractPCode(int32_t& Position) const {
  const TQplPCode op = PeekPCode(Position);
  Position += 2;
  return op;
}

uint16_t TQplPCodeProgram::ExtractWord(int32_t& Position) const {
  const uint16_t value = TvnMemory::ReadUInt16(FCode, CheckedIndex(Position, 2, kEndOfProgram));
  Position += 2;
  return value;
}

int16_t TQplPCodeProgram::ExtractLiteralType(int32_t& Position) const {
  return static_cast<int16_t>(ExtractWord(Position));
}

int32_t TQplPCodeProgram::ExtractLongInt(int32_t& Position) const {
  const int32_t value = TvnMemory::ReadInt32(FCode, CheckedIndex(Position, 4, kEndOfProgram));
  Position += 4;
  return value;
}

// Works on a copy of Position, so a failed read leaves the caller's unchanged. The count is
// checked before the text is allocated, so a damaged one cannot ask for a huge string.
std::u16string TQplPCodeProgram::ExtractString(int32_t& Position) const {
  int32_t at = Position;
  const int32_t count = ExtractLongInt(at);
  const size_t start = CheckedIndex(at, int64_t{count} * 2, kEndOfProgram);
  std::u16string text(static_cast<size_t>(count), u'\0');
  for (size_t i = 0; i < text.size(); ++i)
    text[i] = static_cast<char16_t>(TvnMemory::ReadUInt16(FCode, start + 2 * i));
  Position = at + count * 2;
  return text;
}

void TQplPCodeProgram::ExtractLiteral(int32_t& Position, const TQdbDataType* DataType,
                                 TQdbDataValue& Value) {
  // The bytes the type reads before it knows the value's size: the whole image of a
  // fixed-size type, the indicator and length prefix of a text.
  int64_t header = DataType->GetDataSize();
  // GetSize needs the length prefix, so these bytes must be in use before it is called. A limited
  // text is checked for its prefix only, because its full image may be longer than what was
  // stored.
  if (auto* text = dynamic_cast<const TQdbStringType*>(DataType); text && !text->IsUnlimited())
    header = (text->Nullable() && LevelFeatures(text->Level()).LeadingNullIndicator ? 1 : 0) + text->GetSizeByteCount();
  const size_t start = CheckedIndex(Position, header, kEndOfProgram);
  TQdbDataValue literal;
  DataType->SetReference(literal, FCode.data() + start);
  const int size = DataType->GetSize(literal);
  // The second check covers the whole value now that its size is known. Value and Position change
  // only after it has passed.
  CheckedIndex(Position, size, kEndOfProgram);
  DataType->DoneValue(Value);
  Value = literal;
  Position += size;
}

const TQdbDataType* TQplPCodeProgram::LiteralType(int16_t TypeCode) {
  // The language types of the column types, looked up once: literals are read constantly.
  static const std::array<const TQdbDataType*, 100> types = [] {
    std::array<const TQdbDataType*, 100> all{};
    for (int16_t code = 0; code < 100; ++code) all[code] = TQdbDataType::GetQarnuPLDataType(code);
    return all;
  }();
  // The code comes signed from the program, so both ends are tested before it becomes an index.
  const TQdbDataType* type =
      TypeCode >= 0 && TypeCode < 100 ? types[static_cast<size_t>(TypeCode)] : nullptr;
  if (type == nullptr) RaiseProgramDefect();
  return type;
}

// ExtractLongInt has already moved Position behind the displacement, the point it counts from.
// Position stays there even when the target is refused.
int32_t TQplPCodeProgram::ExtractJumpTarget(int32_t& Position) const {
  const int32_t displacement = ExtractLongInt(Position);
  const int64_t target = int64_t{Position} + displacement;
  if (!IsValidAddress(target)) RaiseProgramDefect();
  return static_cast<int32_t>(target);
}

const uint8_t* TQplPCodeProgram::ExtractCodePtr(int32_t& Position, int32_t Size) const {
  const uint8_t* ptr = FCode.data() + CheckedIndex(Position, Size, kEndOfProgram);
  Position += Size;
  return ptr;
}

void TQplPCodeProgram::RetractPCode(int32_t& Position) const {
  // Stepping back from below 3 would give an address under 1.
  if (Position < 3) RaiseProgramDefect();
  Position -= 2;
}

const uint8_t* TQplPCodeProgram::GetCodePtr(int32_t Address) const {
  // Count 0 also admits the address just behind the code, where the pointer marks the end and must
  // not be read.
  return FCode.data() + CheckedIndex(Address, 0, kEndOfProgram);
}

// ----- backtracking -----

void TQplPCodeProgram::SaveState() { FStateStack.push_back(FSize); }

// States nest, the last saved being the first restored; each SaveState is matched by one
// RestoreState or ClearState.
void TQplPCodeProgram::RestoreState() {
  if (FStateStack.empty()) RaiseProgramDefect();
  FSize = FStateStack.back();
  FStateStack.pop_back();
}

// Forgets the last saved size and keeps the code appended since.
void TQplPCodeProgram::ClearState() {
  if (FStateStack.empty()) RaiseProgramDefect();
  FStateStack.pop_back();
}
