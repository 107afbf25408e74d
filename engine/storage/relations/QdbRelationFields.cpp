// Field values of TQdbRelation: single fields of record buffers read and written typed, as
// values, as text and into the handle interface's buffers. The field images themselves are
// read and written by the record field codec (QdbRecordField.h).
#include <algorithm>
#include <charconv>
#include <cstring>
#include <cmath>
#include <limits>

#include "engine/foundation/dates/QdbDate.h"
#include "engine/foundation/support/EQdbEngine.h"
#include "engine/foundation/support/QdbMath.h"
#include "engine/foundation/support/vnMemory.h"
#include "engine/foundation/text/QdbString.h"
#include "engine/foundation/text/vnStrUtils.h"
#include "engine/foundation/values/QdbData.h"
#include "engine/foundation/values/QdbDataFields.h"
#include "engine/foundation/values/QdbEnumType.h"
#include "engine/foundation/values/QdbGuidType.h"
#include "engine/storage/relations/QdbFieldDescription.h"
#include "engine/storage/relations/QdbRecordField.h"
#include "engine/storage/relations/QdbRelation.h"
#include "engine/storage/relations/TRelationList.h"
#include "engine/storage/sessions/QdbServices.h"
#include "engine/foundation/support/QdbLevelFeatures.h"
#include "platform/rtl/AnsiCodePage.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"

namespace {

constexpr TQdbEngineResult kSuccess = TQdbEngineResult::Success();

// Names of the column types in messages, by type code.
std::u16string ColumnTypeName(int16_t Type) {
  // The position in this table is the type code, so a new type has to go at its own index. Codes
  // 14 and 15 hold empty names, and a code outside the table also gives an empty text, so a
  // message can still be built for it.
  static const char16_t* const kNames[] = {
      u"Char", u"String", u"Int16", u"Float", u"Byte", u"Boolean", u"Date", u"Memo",
      u"Enum", u"RecordId", u"Link", u"Blob", u"Relation", u"Time", u"", u"", u"LongInt",
      u"DateTime", u"WideString", u"WideMemo", u"Int64", u"Guid"};
  return Type >= 0 && Type < int16_t(std::size(kNames)) ? kNames[Type] : u"";
}

bool IsBlockIndexType(int16_t Type) { return Type == ctMemo || Type == ctBlob || Type == ctWideMemo; }

// A time stamp whose time lies past noon belongs to the next day.
int32_t DateOfStamp(const TQdbTimeStamp& Stamp) {
  // Exactly noon stays on the same day, because the comparison is strict. The step goes through
  // the day number, so the day after the 31st becomes the 1st of the next month instead of a 32nd.
  // Date fields set from text get their day this way.
  return Stamp.Time > kMillisecondsPerDay / 2 ? DayNumberToDate(DateToDayNumber(Stamp.Date) + 1)
                                              : Stamp.Date;
}

TQdbTimeStamp ParseTimeStamp(const std::string& S) {
  TQdbTimeStamp stamp{};
  // The parser reports failure through a non-zero code. Throwing here lets SetAsStringA handle a
  // bad date in the same catch block as a bad number.
  if (TryStrToQdbTimeStamp(AnsiToWide(S), stamp) != 0)
    throw EConvertError(Format(u"%s is not a valid date time", {AnsiToWide(S)}));
  return stamp;
}

// The text's number rounded (halves to even); the range is checked before narrowing, so a
// number beyond 32 bits is refused, not clamped, and the 32-bit minimum itself is kept.
int32_t RoundedNumber(const std::string& S, int64_t Low, int64_t High) {
  // With the default rounding mode 2.5 becomes 2 and 3.5 becomes 4. Rounding comes before the
  // range check, so for an upper limit of 32767 the text 32767.4 is accepted as 32767, while
  // 32767.5 becomes 32768 and is refused.
  const long double value = std::nearbyintl(AnsiStrToFloat(S));
  // The condition is written as a negated "in range" test so that a NaN, for which both
  // comparisons are false, is refused too.
  if (!(value >= static_cast<long double>(Low) && value <= static_cast<long double>(High)))
    throw EConvertError(Format(u"%s is out of range", {AnsiToWide(S)}));
  return static_cast<int32_t>(value);
}

// Copies a text into a caller's buffer as GetRecordField hands texts out.
TQdbEngineResult PutText(std::span<uint8_t> Buffer, int16_t GenericType, std::string Text) {
  // Even an empty text needs one byte, for its length or its terminator. This test also keeps
  // Buffer.size() - 1 below from wrapping around to a huge number.
  if (Buffer.empty()) return TQdbEngineCode::NotADataField;
  // Generic type 4 is a text led by a length byte and without a terminator; other types passed
  // here get a zero-terminated text.
  if (GenericType == 4) {
    // The length must fit in one byte, and that byte takes one place of the buffer. A text of 300
    // characters is cut to 255 in a large buffer and to 100 in a buffer of 101 bytes. The cut is
    // silent: the result is still success.
    Text.resize(std::min<size_t>({Text.size(), 255, Buffer.size() - 1}));
    Buffer[0] = uint8_t(Text.size());
    std::copy(Text.begin(), Text.end(), Buffer.begin() + 1);
    return kSuccess;
  }
  // One byte is kept back for the terminating zero. A longer text is cut without an error.
  Text.resize(std::min(Text.size(), Buffer.size() - 1));
  std::copy(Text.begin(), Text.end(), Buffer.begin());
  Buffer[Text.size()] = 0;
  return kSuccess;
}

TQdbEngineResult PutWideText(std::span<uint8_t> Buffer, std::u16string Text) {
  // Below four bytes the subtraction in the next step would wrap around; with exactly four bytes
  // there is room for an empty text.
  if (Buffer.size() < 4) return TQdbEngineCode::NotADataField;
  // The capacity is counted in 16-bit units: a buffer of 20 bytes has 10 units, of which at most 8
  // are text, followed by the zero. Longer texts are cut without an error.
  Text.resize(std::min(Text.size(), Buffer.size() / 2 - 2));
  for (size_t i = 0; i < Text.size(); ++i) TvnMemory::WriteUInt16(Buffer, 2 * i, Text[i]);
  TvnMemory::WriteUInt16(Buffer, 2 * Text.size(), 0);
  return kSuccess;
}

// The type of the argument decides how many bytes the caller's buffer receives, so callers cast to
// int32_t or double on purpose. Copying with memcpy allows a buffer that is not aligned for T.
template <class T>
TQdbEngineResult PutNumber(std::span<uint8_t> Buffer, T Value) {
  if (Buffer.size() < sizeof(T)) return TQdbEngineCode::NotADataField;
  std::memcpy(Buffer.data(), &Value, sizeof(T));
  return kSuccess;
}

}  // namespace

// --- Helpers ---

const TQdbColumnDef& TQdbRelation::FieldColumn(int16_t FieldNo) const {
  // Field numbers count from 1 and the column list from 0. The field number is not checked here,
  // so callers must pass one that exists.
  return *FColumnDefs.GetColumnDef(FieldNo - 1);
}

// A codec object is built for each access from the column and the relation's level, because the
// level affects how a field is laid out, for example on which side of the value the null indicator
// lies.
TQdbRecordField TQdbRelation::Field(int16_t FieldNo) { return TQdbRecordField(FieldColumn(FieldNo), GetLevel()); }

// Records the error with its argument and hands the code back, so a caller can report and return
// in one statement. Without services the code is still returned, but the argument is lost.
TQdbEngineResult TQdbRelation::FieldError(TQdbEngineCode Code, std::u16string_view Arg) {
  if (FServices) FServices->SetLastError(Code, Arg);
  return Code;
}

// --- Typed access ---

bool TQdbRelation::GetBoolean(TQdbConstRecordBytes Buffer, int16_t FieldNo, bool& Value) {
  uint8_t byte = 0;
  const bool present = Field(FieldNo).GetUInt8(Buffer, byte);
  // Any non-zero byte counts as true, and Value is assigned whether or not the field is present;
  // the returned flag is what tells a null from a false.
  Value = byte != 0;
  return present;
}

void TQdbRelation::SetBoolean(TQdbRecordBytes Buffer, int16_t FieldNo, bool Value, bool Undefined) {
  Field(FieldNo).SetUInt8(Buffer, Value ? 1 : 0, Undefined);
}

// This and the following typed accessors hand over to the codec without comparing the column's
// type with the accessor's, so the caller must choose the one that fits. Getters return whether
// the field holds a value; setters take Undefined to store null.
bool TQdbRelation::GetUInt8(TQdbConstRecordBytes Buffer, int16_t FieldNo, uint8_t& Value) {
  return Field(FieldNo).GetUInt8(Buffer, Value);
}

void TQdbRelation::SetUInt8(TQdbRecordBytes Buffer, int16_t FieldNo, uint8_t Value, bool Undefined) {
  Field(FieldNo).SetUInt8(Buffer, Value, Undefined);
}

bool TQdbRelation::GetInt16(TQdbConstRecordBytes Buffer, int16_t FieldNo, int16_t& Value) {
  return Field(FieldNo).GetInt16(Buffer, Value);
}

void TQdbRelation::SetInt16(TQdbRecordBytes Buffer, int16_t FieldNo, int16_t Value, bool Undefined) {
  Field(FieldNo).SetInt16(Buffer, Value, Undefined);
}

bool TQdbRelation::GetInt32(TQdbConstRecordBytes Buffer, int16_t FieldNo, int32_t& Value) {
  return Field(FieldNo).GetInt32(Buffer, Value);
}

void TQdbRelation::SetInt32(TQdbRecordBytes Buffer, int16_t FieldNo, int32_t Value, bool Undefined) {
  Field(FieldNo).SetInt32(Buffer, Value, Undefined);
}

bool TQdbRelation::GetInt64(TQdbConstRecordBytes Buffer, int16_t FieldNo, int64_t& Value) {
  return Field(FieldNo).GetInt64(Buffer, Value);
}

void TQdbRelation::SetInt64(TQdbRecordBytes Buffer, int16_t FieldNo, int64_t Value, bool Undefined) {
  Field(FieldNo).SetInt64(Buffer, Value, Undefined);
}

bool TQdbRelation::GetDouble(TQdbConstRecordBytes Buffer, int16_t FieldNo, double& Value) {
  return Field(FieldNo).GetDouble(Buffer, Value);
}

void TQdbRelation::SetDouble(TQdbRecordBytes Buffer, int16_t FieldNo, double Value, bool Undefined) {
  Field(FieldNo).SetDouble(Buffer, Value, Undefined);
}

// Ticks are units of 100 nanoseconds: elsewhere in this code 10000 of them make a millisecond and
// 864000000000 make a day.
bool TQdbRelation::GetTicks(TQdbConstRecordBytes Buffer, int16_t FieldNo, int64_t& Value) {
  return Field(FieldNo).GetTicks(Buffer, Value);
}

void TQdbRelation::SetTicks(TQdbRecordBytes Buffer, int16_t FieldNo, int64_t Value, bool Undefined) {
  Field(FieldNo).SetTicks(Buffer, Value, Undefined);
}

bool TQdbRelation::GetTimeStamp(TQdbConstRecordBytes Buffer, int16_t FieldNo, TQdbTimeStamp& Value) {
  return Field(FieldNo).GetTimeStamp(Buffer, Value);
}

void TQdbRelation::SetTimeStamp(TQdbRecordBytes Buffer, int16_t FieldNo,
                                const TQdbTimeStamp& Value, bool Undefined) {
  Field(FieldNo).SetTimeStamp(Buffer, Value, Undefined);
}

bool TQdbRelation::GetLink(TQdbConstRecordBytes Buffer, int16_t FieldNo, int32_t& Value) {
  return Field(FieldNo).GetLink(Buffer, Value);
}

void TQdbRelation::SetLink(TQdbRecordBytes Buffer, int16_t FieldNo, int32_t Value, bool Undefined) {
  Field(FieldNo).SetLink(Buffer, Value, Undefined);
}

bool TQdbRelation::GetGuid(TQdbConstRecordBytes Buffer, int16_t FieldNo, TGUID& Value) {
  return Field(FieldNo).GetGuid(Buffer, Value);
}

void TQdbRelation::SetGuid(TQdbRecordBytes Buffer, int16_t FieldNo, const TGUID& Value, bool Undefined) {
  Field(FieldNo).SetGuid(Buffer, Value, Undefined);
}

bool TQdbRelation::GetAnsiString(TQdbConstRecordBytes Buffer, int16_t FieldNo, std::string& Value) {
  return Field(FieldNo).GetAnsiString(Buffer, Value);
}

void TQdbRelation::SetAnsiString(TQdbRecordBytes Buffer, int16_t FieldNo, std::string_view Value,
                                 bool Undefined) {
  Field(FieldNo).SetAnsiString(Buffer, Value, Undefined);
}

bool TQdbRelation::GetWideString(TQdbConstRecordBytes Buffer, int16_t FieldNo, std::u16string& Value) {
  return Field(FieldNo).GetWideString(Buffer, Value);
}

void TQdbRelation::SetWideString(TQdbRecordBytes Buffer, int16_t FieldNo, std::u16string_view Value,
                                 bool Undefined) {
  Field(FieldNo).SetWideString(Buffer, Value, Undefined);
}

// --- Block indexes and record ids ---

void TQdbRelation::GetBlockIdx(TQdbConstRecordBytes Buffer, int16_t FieldNo, int32_t& BlockIdx) {
  // The index is read straight from the field's position, past the codec and without a null
  // indicator. Absence is expressed by the index itself: 0 means that the record has no block for
  // this field.
  BlockIdx = TvnMemory::ReadInt32(Buffer, size_t(FieldColumn(FieldNo).Position));
}

void TQdbRelation::SetBlockIdx(TQdbRecordBytes Buffer, int16_t FieldNo, int32_t BlockIdx) {
  TvnMemory::WriteInt32(Buffer, size_t(FieldColumn(FieldNo).Position), BlockIdx);
}

// The returned flag tells whether the relation has a record-id column, not whether this record has
// an id. Callers that need a usable id must also test that it is at least 1.
bool TQdbRelation::GetRecordId(TQdbConstRecordBytes Buffer, int32_t& RecordId) {
  if (FRecordIdFieldNo <= 0) {
    RecordId = std::numeric_limits<int32_t>::min();
    return false;
  }
  GetInt32(Buffer, FRecordIdFieldNo, RecordId);
  return true;
}

bool TQdbRelation::SetRecordId(TQdbRecordBytes Buffer, int32_t RecordId) {
  if (FRecordIdFieldNo <= 0) return false;
  // Ids start at 1, so zero and negative numbers are stored as null.
  SetInt32(Buffer, FRecordIdFieldNo, RecordId, RecordId < 1);
  return true;
}

// The id travels as the value of a successful result, and 0 stands for a record without an id.
// Callers must therefore check for failure before using the number.
TQdbEngineResult TQdbRelation::ReadRecordId(int32_t RecordNo) {
  if (FRecordIdFieldNo <= 0) return TQdbEngineCode::NoRecordIdColumn;
  if (const TQdbEngineResult locked = BeginRead(true); locked.Failed()) return locked;
  // A negative record size would become an enormous unsigned length, hence the lower bound of 0.
  std::vector<uint8_t> record(size_t(std::max(GetRecordSize(), 0)));
  TQdbEngineResult result = TQdbEngineResult::Success();
  try {
    result = ReadRecord(RecordNo, record);
    if (result.Succeeded()) {
      // The relation has a record-id column; a null id reads as 0.
      int32_t id = 0;
      GetRecordId(record, id);
      result = TQdbEngineResult::Success(std::max(id, 0));
    }
  } catch (...) {
    // The read begun above has to be ended on the exceptional path as well; otherwise BeginRead
    // and EndRead would no longer be paired.
    EndRead();
    throw;
  }
  EndRead();
  return result;
}

// --- Values ---

void TQdbRelation::GetValue(TQdbConstRecordBytes Buffer, int16_t FieldNo, TQdbDataValue& Value,
                            const TQdbDataType* DataType) {
  Field(FieldNo).ReadValue(Buffer, Value, DataType);
}

// Stores a value of a foreign data type in a column. Links and relations may be given as text and
// are resolved through other relations, equal types go straight to the codec, enumeration names
// are looked up, and everything else must first pass a conversion to the column's type.
TQdbEngineResult TQdbRelation::PutValue(TQdbRecordBytes Buffer, int16_t FieldNo,
                                        const TQdbDataValue& DataValue, const TQdbDataType* DataType) {
  const TQdbColumnDef& c = FieldColumn(FieldNo);
  const int16_t type = c.GetColumnType();
  // The order of the tests matters: the data type is consulted only when the value is not empty,
  // so this method does not dereference DataType for an empty value.
  const bool isNull = TQdbDataType::IsEmpty(DataValue) || DataType->ColumnType() == ctNull ||
                      DataType->IsNull(DataValue);
  // The refusal comes before the switch and so covers every column type, including the block types
  // for which nothing else is done here.
  if (isNull && !c.Nullable()) return FieldError(TQdbEngineCode::DoesNotAcceptNull, c.Name);
  const bool isText = !isNull && IsStringColumnType(DataType->ColumnType());
  switch (type) {
    case ctLink: {
      if (isNull) {
        SetLink(Buffer, FieldNo, 0, true);
      } else if (isText) {
        // A text names a record of the linked relation; a failure there is this write's.
        const TQdbEngineResult id = PutLinkText(Buffer, FieldNo, DataType->GetWideString(DataValue));
        if (id.Failed()) return id;
      } else if (DataType->ColumnType() == ctFloat) {
        // Fractions are rounded to the nearest whole id rather than cut.
        SetLink(Buffer, FieldNo, RoundToInt32(DataType->GetDouble(DataValue)), false);
      } else {
        SetLink(Buffer, FieldNo, int32_t(DataType->GetInteger(DataValue)), false);
      }
      return kSuccess;
    }
    case ctMemo:
    case ctBlob:
    case ctWideMemo:
      // The record buffer is left as it is, even for a null: the block index already in the field
      // stays in place.
      return kSuccess;
    case ctRelation:
      // A null is passed on as an empty text, which adds no pairs. The checks for the linked
      // tables and for the record's own id still apply to it.
      return PutRelationText(Buffer, FieldNo, isNull ? std::u16string() : DataType->GetWideString(DataValue));
    default:
      break;
  }
  const TQdbRecordField field(c, GetLevel());
  // Equal types need no conversion, and a null has nothing to convert, so both skip the steps
  // below.
  if (isNull || DataType->ColumnType() == type) return field.WriteValue(Buffer, DataType, DataValue);
  if (type == ctEnum && isText) {
    const std::u16string text = DataType->GetWideString(DataValue);
    // An empty text is not a null by the test above, so it needs its own nullability check before
    // it is stored as null.
    if (text.empty()) {
      if (!c.Nullable()) return FieldError(TQdbEngineCode::DoesNotAcceptNull, c.Name);
      field.SetNull(Buffer);
      return kSuccess;
    }
    const int32_t value = GetEnumValue(FieldNo, text);
    // Enumeration values count from 1, which leaves 0 free to mean that the name is not in the
    // list.
    if (value == 0) return FieldError(TQdbEngineCode::UnknownIdentifier, text);
    field.SetUInt8(Buffer, uint8_t(value), false);
    return kSuccess;
  }
  TQdbDataValue converted;
  try {
    // The conversion runs for numbers too, although its result is then not used for them: it
    // decides whether the two types go together at all. If it throws, the message names both
    // types, the given one first.
    c.DataType->ConvertFrom(converted, DataValue, DataType);
  } catch (const Exception&) {
    return FieldError(TQdbEngineCode::TypeMismatch,
                      DataType->GetSqlName() + u"->" + c.DataType->GetSqlName());
  }
  // A number is stored as given, so that one beyond the column's range is refused rather
  // than cut by the conversion; other values are stored converted.
  const int16_t given = DataType->ColumnType();
  if (IsIntegerColumnType(given) || given == ctFloat) return field.WriteValue(Buffer, DataType, DataValue);
  return field.WriteValue(Buffer, c.DataType, converted);
}

TQdbEngineResult TQdbRelation::SetValue(TQdbRecordBytes Buffer, int16_t FieldNo, const TQdbDataValue& Value,
                                        const TQdbDataType* DataType) {
  const TQdbEngineResult result = PutValue(Buffer, FieldNo, Value, DataType);
  // Errors raised through FieldError are already recorded with their argument, and recording the
  // same code again would lose that detail. Failures that reach this point unrecorded, such as
  // those returned by the codec, are entered here without an argument.
  if (result.Failed() && FServices && FServices->LastErrorCode() != EngineCodeNumber(result.Failure()))
    FServices->SetLastError(result.Failure(), std::span<const FormatArg>());
  return result;
}

// --- Links ---

TQdbEngineResult TQdbRelation::FindOrAppendIdText(const std::u16string& Text) {
  int matchKind = 0;
  // Match kind 2 means that the key was found, and the result then carries the id of its record.
  // Both this path and the appending path below thus deliver an id as the success value.
  if (const TQdbEngineResult found = FindIdInfo(Text, matchKind); found.Failed() || matchKind == 2) return found;
  // No record has this key: a new one takes it, with a record id of its own.
  if (int32_t(FRecBuffer.size()) < GetRecordSize()) FRecBuffer.assign(size_t(GetRecordSize()), 0);
  // This has to come first: it gives the new record its id, which is read back next, and the key
  // is written into the initialized record afterwards.
  if (const TQdbEngineResult made = InitRecord(FRecBuffer, true); made.Failed()) return made;
  int32_t id = 0;
  if (!GetRecordId(FRecBuffer, id) || id < 1)
    return FieldError(TQdbEngineCode::NoRecordIdColumn, StdName());
  TQdbIndexFile& index = *GetIndexFile(FIdIndexNo);
  const TQdbLongIndexInfo key = index.GetWorkInfo(0);
  // The text is turned into an index key, the key is written into the record and the record is
  // appended. The steps share one number, in which a negative value means failure, so each runs
  // only if the one before it succeeded.
  int32_t result = StringToIndex(FIdIndexNo, Text, 0, u',', key).Number();
  if (result >= 0) result = WriteIndexInfo(FIdIndexNo, key, FRecBuffer).Number();
  if (result >= 0) result = AppendRecord(FRecBuffer, {}).Number();
  if (result < 0) {
    // The id was taken when the record was initialized. As no record will use it, it is given up
    // before the failure is returned.
    CancelAutoNum(id);
    return TQdbEngineResult::FromNumber(result);
  }
  return TQdbEngineResult::Success(id);
}

TQdbEngineResult TQdbRelation::PutLinkText(TQdbRecordBytes Buffer, int16_t FieldNo, const std::u16string& Str) {
  // The cast is to a reference, so a column of another class raises std::bad_cast here; callers
  // must pass a link column.
  const auto& c = dynamic_cast<const TQdbAdlColumnDef&>(FieldColumn(FieldNo));
  if (c.LinkedRltnIdx < 1) return FieldError(TQdbEngineCode::TableNotFound, c.LinkedTable);
  // An empty text clears the link before the linked relation is looked up, so clearing works even
  // when that relation cannot be obtained.
  if (Str.empty()) {
    SetLink(Buffer, FieldNo, 0, true);
    return kSuccess;
  }
  TQdbRelation* linked =
      FServices ? RelationList().GetSessionRelation(FServices->SessionHdl(), c.LinkedRltnIdx) : nullptr;
  if (linked == nullptr) return FieldError(TQdbEngineCode::TableNotFound, c.LinkedTable);
  const TQdbEngineResult id = linked->FindOrAppendIdText(Str);
  const int32_t linkedId = id.Succeeded() ? id.Value() : 0;
  // When the text cannot be resolved, the field is set to null instead of keeping its former link,
  // and the failure is returned as well.
  SetLink(Buffer, FieldNo, linkedId, linkedId < 1);
  return id;
}

// Takes a list of keys separated by slashes and stores one pair of ids in the relation table for
// each. For the text "A / B" in a record with id 7, where A has id 3 and B has id 5, the pairs are
// 7,3 and 7,5. Pairs are added but not removed, and nothing is written to the record buffer
// itself.
TQdbEngineResult TQdbRelation::PutRelationText(TQdbRecordBytes Buffer, int16_t FieldNo, const std::u16string& Str) {
  const auto& c = dynamic_cast<const TQdbAdlColumnDef&>(FieldColumn(FieldNo));
  TQdbRelation* linked = nullptr;
  TQdbRelation* links = nullptr;
  if (FServices) {
    linked = RelationList().GetSessionRelation(FServices->SessionHdl(), c.LinkedRltnIdx);
    links = RelationList().GetSessionRelation(FServices->SessionHdl(), c.RelatedRltnIdx);
  }
  if (c.LinkedRltnIdx < 1 || linked == nullptr)
    return FieldError(TQdbEngineCode::TableNotFound, c.LinkedTable);
  if (c.RelatedRltnIdx < 1 || links == nullptr)
    return FieldError(TQdbEngineCode::RelationTableNotOpened, c.Name);
  int32_t ownId = 0;
  // The pairs refer to this record by its id, so the id must be in the buffer before a relation
  // field is set.
  if (!GetRecordId(Buffer, ownId) || ownId < 1)
    return FieldError(TQdbEngineCode::NoRecordIdColumn, StdName());
  const int32_t linkSize = links->GetRecordSize();
  // A pair takes eight bytes at the start of the record: this record's id at offset 0 and the
  // linked id at offset 4.
  if (linkSize < 8) return FieldError(TQdbEngineCode::RelationTableNotOpened, c.Name);
  size_t start = 0;
  // The comparison includes the end of the text, so an empty text or one that ends in a slash
  // reaches the loop once more with an empty part, which ends it. After the last part, start is
  // one past the size.
  while (start <= Str.size()) {
    size_t end = Str.find(u'/', start);
    if (end == std::u16string::npos) end = Str.size();
    std::u16string part = Str.substr(start, end - start);
    TrimLeftChar(part, u' ');
    TrimRightChar(part, u' ');
    // An empty part ends the list and is not skipped: for "A//B" only A is linked.
    if (part.empty()) break;
    const TQdbEngineResult found = linked->FindOrAppendIdText(part);
    // Pairs stored for earlier parts are not taken back here when a later part fails.
    if (found.Failed()) return found;
    const int32_t id = found.Value();
    // The pair is stored once.
    std::vector<uint8_t> link(size_t(linkSize), 0);
    bool present = false;
    // The relation table is read from its first record until the pair turns up, and this is
    // repeated for every part, so the cost grows with both the table and the list.
    for (int32_t recNo = links->GetFirstRecordNo(); recNo > 0 && !present;
         recNo = links->GetNextRecordNo(recNo)) {
      if (links->ReadRecord(recNo, link).Failed()) break;
      present = TvnMemory::ReadInt32(link, 0) == ownId && TvnMemory::ReadInt32(link, 4) == id;
    }
    if (!present) {
      // The buffer still holds the last record read in the search. Clearing it keeps that record's
      // other bytes out of the new pair when records are longer than eight bytes.
      std::fill(link.begin(), link.end(), 0);
      TvnMemory::WriteInt32(link, 0, ownId);
      TvnMemory::WriteInt32(link, 4, id);
      if (const TQdbEngineResult appended = links->AppendRecord(link, {}); appended.Failed()) return appended;
    }
    start = end + 1;
  }
  return kSuccess;
}

TQdbEngineResult TQdbRelation::GetLinkInfo(int16_t FieldNo, int32_t RecordId, std::u16string& LinkInfo) {
  // The text is emptied first, so the error returns below leave no text from an earlier call
  // behind.
  LinkInfo.clear();
  const TQdbColumnDef& c = FieldColumn(FieldNo);
  const auto* adl = dynamic_cast<const TQdbAdlColumnDef*>(&c);
  if (adl == nullptr || (c.GetColumnType() != ctLink && c.GetColumnType() != ctRelation))
    return FieldError(TQdbEngineCode::DataFieldNotOfRequiredType, c.Name);
  // A link field's id belongs to the linked table itself, while for a relation field the id is
  // looked up in the table that holds the pairs.
  const TQdbRltnIdx index = c.GetColumnType() == ctLink ? adl->LinkedRltnIdx : adl->RelatedRltnIdx;
  TQdbRelation* linked =
      FServices && index > 0 ? RelationList().GetSessionRelation(FServices->SessionHdl(), index) : nullptr;
  if (linked == nullptr) return FieldError(TQdbEngineCode::TableNotFound, adl->LinkedTable);
  if (linked->RecordIdFieldNo() <= 0)
    return FieldError(TQdbEngineCode::NoRecordIdColumn, linked->StdName());
  linked->DoGetLinkString(RecordId, LinkInfo);
  return kSuccess;
}

// --- Enumerations ---

std::u16string TQdbRelation::GetEnumString(int16_t FieldNo, int32_t Value) {
  const auto* type = dynamic_cast<const TQdbEnumType*>(FieldColumn(FieldNo).DataType);
  // Values count from 1 and items from 0, so value 1 names the first item. Zero, negative values
  // and values past the list give an empty text, which GetAsStringA then reports as not present.
  if (type == nullptr || Value < 1 || size_t(Value) > type->Items().size()) return {};
  return type->Items()[size_t(Value - 1)].Name;
}

int32_t TQdbRelation::GetEnumValue(int16_t FieldNo, std::u16string_view Str) {
  const auto* column = dynamic_cast<const TQdbEnumColumnDef*>(&FieldColumn(FieldNo));
  // A column that is not an enumeration gives 0, the same answer as for an unknown name.
  return column ? column->GetEnumValue(Str) : 0;
}

// --- Texts ---

bool TQdbRelation::GetAsStringA(TQdbConstRecordBytes Buffer, int16_t FieldNo, std::string& S) {
  const TQdbColumnDef& c = FieldColumn(FieldNo);
  const int16_t type = c.GetColumnType();
  // The text starts empty and is filled when the field holds a value. For most types the result at
  // the end is simply whether any text came out; char and string columns return the codec's own
  // answer instead.
  S.clear();
  switch (type) {
    case ctChar:
    case ctString:
      return GetAnsiString(Buffer, FieldNo, S);
    case ctInt16: {
      int16_t v = 0;
      if (GetInt16(Buffer, FieldNo, v)) S = std::to_string(v);
      break;
    }
    case ctByte: {
      uint8_t v = 0;
      if (GetUInt8(Buffer, FieldNo, v)) S = std::to_string(v);
      break;
    }
    case ctRecordId:
    case ctLongInt: {
      int32_t v = 0;
      if (GetInt32(Buffer, FieldNo, v)) S = std::to_string(v);
      break;
    }
    case ctLink: {
      int32_t v = 0;
      // A link is shown as the number of the linked record; its descriptive text comes from
      // GetLinkInfo.
      if (GetLink(Buffer, FieldNo, v)) S = std::to_string(v);
      break;
    }
    case ctInt64: {
      int64_t v = 0;
      if (GetInt64(Buffer, FieldNo, v)) S = std::to_string(v);
      break;
    }
    case ctFloat: {
      double v = 0;
      const auto* number = dynamic_cast<const TQdbNumberColumnDef*>(&c);
      // The column's scale sets the decimals; a column without a number definition passes -1
      // instead.
      if (GetDouble(Buffer, FieldNo, v)) FloatToAnsiStrFixed(number ? number->GetScale() : -1, S, v);
      break;
    }
    case ctBoolean: {
      bool v = false;
      if (GetBoolean(Buffer, FieldNo, v)) S = v ? "True" : "False";
      break;
    }
    case ctDate: {
      int32_t v = 0;
      if (GetInt32(Buffer, FieldNo, v)) S = WideToAnsi(PackedDateToFixedStr(v));
      break;
    }
    case ctMemo:
    case ctWideMemo: {
      int32_t block = 0;
      GetBlockIdx(Buffer, FieldNo, block);
      if (block > 0) S = "Memo";
      break;
    }
    case ctBlob: {
      int32_t block = 0;
      GetBlockIdx(Buffer, FieldNo, block);
      // The spelling tells the two states apart: capitals when there is a block, mixed case when
      // there is none. As both are non-empty, a blob field reports itself as present even without
      // data.
      S = block > 0 ? "(BLOB)" : "(Blob)";
      break;
    }
    case ctEnum: {
      uint8_t v = 0;
      if (Field(FieldNo).GetEnum(Buffer, v)) S = WideToAnsi(GetEnumString(FieldNo, v));
      break;
    }
    case ctTime: {
      int64_t v = 0;
      if (GetTicks(Buffer, FieldNo, v)) S = WideToAnsi(TimeValueToStr(4, v));
      break;
    }
    case ctDateTime: {
      TQdbTimeStamp v{};
      if (GetTimeStamp(Buffer, FieldNo, v)) S = WideToAnsi(TimeStampToFixedStr(v, 4));
      break;
    }
    case ctWideString: {
      std::u16string v;
      if (GetWideString(Buffer, FieldNo, v)) S = WideToAnsi(v);
      break;
    }
    case ctGuid: {
      TGUID v{};
      if (GetGuid(Buffer, FieldNo, v)) S = WideToAnsi(GUIDToString(v));
      break;
    }
    default:
      break;
  }
  return !S.empty();
}

bool TQdbRelation::GetAsStringW(TQdbConstRecordBytes Buffer, int16_t FieldNo, std::u16string& S) {
  const TQdbColumnDef& c = FieldColumn(FieldNo);
  S.clear();
  // Memo, blob and relation fields show their fixed texts.
  if (IsBlockIndexType(c.GetColumnType()) || c.GetColumnType() == ctRelation) {
    std::string text;
    const bool present = GetAsStringA(Buffer, FieldNo, text);
    S = AnsiToWide(text);
    return present;
  }
  // The codec is bypassed from here on, so the field's range must be checked against the buffer
  // before its bytes are copied.
  if (c.Position < 0 || size_t(c.Position) + size_t(c.Size) > Buffer.size())
    RaiseDamagedField(c.Position, c.Size);
  // The data type works on a reference to writable bytes, while the record is read-only, so the
  // field is copied first. The copy must outlive the value that refers to it, which the order of
  // these declarations ensures.
  std::vector<uint8_t> image(Buffer.begin() + c.Position, Buffer.begin() + c.Position + c.Size);
  TQdbDataValue field;
  c.DataType->SetReference(field, image.data());
  if (c.DataType->IsNull(field)) return false;
  S = c.DataType->ConvertToString(field);
  return true;
}

TQdbEngineResult TQdbRelation::SetAsStringA(TQdbRecordBytes Buffer, int16_t FieldNo, const std::string& S,
                                            bool Undefined) {
  const TQdbColumnDef& c = FieldColumn(FieldNo);
  const int16_t type = c.GetColumnType();
  // For most types an empty text counts as null. The string types are handed Undefined instead, so
  // they can hold an empty text that is not null.
  const bool null = Undefined || S.empty();
  try {
    switch (type) {
      case ctChar:
      case ctString:
        SetAnsiString(Buffer, FieldNo, S, Undefined);
        break;
      case ctInt16:
        // The text is converted before the setter is called, so a text that fails to convert
        // leaves the field untouched. The same holds for the other converted types.
        SetInt16(Buffer, FieldNo, null ? 0 : int16_t(RoundedNumber(S, INT16_MIN, INT16_MAX)), null);
        break;
      case ctByte:
        SetUInt8(Buffer, FieldNo, null ? 0 : uint8_t(RoundedNumber(S, 0, 255)), null);
        break;
      case ctFloat:
        SetDouble(Buffer, FieldNo, null ? 0 : double(AnsiStrToFloat(S)), null);
        break;
      case ctBoolean:
        // The comparison is exact, including case. Any other non-empty text stores false and
        // raises no error.
        SetBoolean(Buffer, FieldNo, S == "Ja" || S == "True", null);
        break;
      case ctDate:
        SetInt32(Buffer, FieldNo, null ? 0 : DateOfStamp(ParseTimeStamp(S)), null);
        break;
      case ctEnum: {
        int32_t value = 0;
        // A single byte from 0 to 15, or 255, is taken as the value itself. The character "5" has
        // code 53 and so does not count as one: it is looked up as a name like any longer text.
        if (S.size() == 1 && (uint8_t(S[0]) <= 15 || uint8_t(S[0]) == 255)) {
          value = uint8_t(S[0]);
        } else if (!S.empty()) {
          value = GetEnumValue(FieldNo, AnsiToWide(S));
          if (value == 0)
            throw EConvertError(Format(u"%s is not a valid enumeration value", {AnsiToWide(S)}));
        }
        SetUInt8(Buffer, FieldNo, uint8_t(value), Undefined);
        break;
      }
      case ctRecordId:
      case ctLongInt:
        SetInt32(Buffer, FieldNo, null ? 0 : RoundedNumber(S, INT32_MIN, INT32_MAX), null);
        break;
      case ctLink:
        SetLink(Buffer, FieldNo, null ? 0 : RoundedNumber(S, INT32_MIN, INT32_MAX), null);
        break;
      case ctTime:
        SetTicks(Buffer, FieldNo, null ? 0 : int64_t(ParseTimeStamp(S).Time) * 10000, null);
        // The date part is dropped and milliseconds become ticks: 01:00 is 3600000 ms, stored as
        // 36000000000.
        break;
      case ctDateTime:
        SetTimeStamp(Buffer, FieldNo, null ? TQdbTimeStamp{} : ParseTimeStamp(S), null);
        break;
      case ctWideString:
        // The two setters hand over to each other without looping, because SetAsStringW handles
        // this one type itself and sends all others back here.
        return SetAsStringW(Buffer, FieldNo, AnsiToWide(S), Undefined);
      case ctInt64: {
        int64_t value = 0;
        if (!null) {
          // Parsing as an integer keeps all 64 bits exact, but it is stricter than the rounding
          // used for the shorter types: the whole text must be digits with an optional minus sign.
          // "12.0", " 12" and "+12" are refused, as is a number beyond the range.
          const auto [end, error] = std::from_chars(S.data(), S.data() + S.size(), value);
          if (error != std::errc() || end != S.data() + S.size())
            throw EConvertError(Format(u"%s is not a valid integer", {AnsiToWide(S)}));
        }
        SetInt64(Buffer, FieldNo, value, null);
        break;
      }
      case ctGuid: {
        TGUID guid{};
        if (!null && !TryStringToGUID(AnsiToWide(S), guid))
          throw EConvertError(Format(u"%s is not a valid GUID", {AnsiToWide(S)}));
        SetGuid(Buffer, FieldNo, guid, null);
        break;
      }
      // Types not listed above, such as memo, blob and relation, store nothing and report success.
      default:
        break;
    }
  } catch (const Exception&) {
    // Every failed conversion ends in the same code, whatever the type; the argument shows the
    // text and the target, for example "abc -> Int16".
    return FieldError(TQdbEngineCode::NumberExpected,
                      AnsiToWide(S) + u" -> " + ColumnTypeName(type));
  }
  return kSuccess;
}

TQdbEngineResult TQdbRelation::SetAsStringW(TQdbRecordBytes Buffer, int16_t FieldNo, const std::u16string& S,
                                            bool Undefined) {
  const TQdbColumnDef& c = FieldColumn(FieldNo);
  // The other types are set from narrowed text, so characters outside the ANSI code page do not
  // survive in a char or string column.
  if (c.GetColumnType() != ctWideString) return SetAsStringA(Buffer, FieldNo, WideToAnsi(S), Undefined);
  try {
    SetWideString(Buffer, FieldNo, S, Undefined);
  } catch (const Exception&) {
    return FieldError(TQdbEngineCode::NumberExpected,
                      S + u" -> " + ColumnTypeName(c.GetColumnType()));
  }
  return kSuccess;
}

// --- The handle interface's field buffers ---

TQdbEngineResult TQdbRelation::GetRecordField(TQdbConstRecordBytes ARecordPtr, int16_t FieldNo,
                                              int16_t GenericType, std::span<uint8_t> Buffer,
                                              int16_t& Indicator) {
  // GenericType selects the form of the answer: 0 is the stored value, 1 a 32-bit integer, 2 a
  // double, 3 a zero-terminated text, 4 a text with a length byte, 5 a wide text and 6 a 64-bit
  // integer. A type that has no such form, or a buffer too small for it, gives NotADataField.
  const TQdbColumnDef& c = FieldColumn(FieldNo);
  const int16_t type = c.GetColumnType();
  const int level = GetLevel();
  const TQdbRecordField field(c, level);
  Indicator = 0;
  // A relation field has no value in the record, so it is answered before its position is checked:
  // as an empty text, or as plain success for type 0, with the indicator left at 0.
  if (type == ctRelation) {
    if (GenericType == 3 || GenericType == 4) return PutText(Buffer, GenericType, {});
    if (GenericType == 5) return PutWideText(Buffer, {});
    return GenericType == 0 ? kSuccess : TQdbEngineResult(TQdbEngineCode::NotADataField);
  }
  if (c.Position < 0 || size_t(c.Position) + size_t(c.Size) > ARecordPtr.size())
    RaiseDamagedField(c.Position, c.Size);
  // An indicator of 1 means that the field holds a value and 0 that it is null. Some conversions
  // below set it back to 0 when the stored value cannot be expressed.
  Indicator = field.IsNull(ARecordPtr) ? 0 : 1;

  // The number a field of an integer-like type holds (0 for null).
  const auto integer = [&]() -> int64_t {
    switch (type) {
      case ctChar: {
        char ch = 0;
        field.GetChar(ARecordPtr, ch);
        // The cast to unsigned keeps characters above 127 positive: a char that is -28 when signed
        // is returned as 228.
        return uint8_t(ch);
      }
      case ctInt16: {
        int16_t v = 0;
        field.GetInt16(ARecordPtr, v);
        return v;
      }
      case ctByte:
      case ctBoolean:
      case ctEnum: {
        uint8_t v = 0;
        field.GetUInt8(ARecordPtr, v);
        return v;
      }
      case ctInt64: {
        int64_t v = 0;
        field.GetInt64(ARecordPtr, v);
        return v;
      }
      case ctTime: {
        int64_t v = 0;
        field.GetTicks(ARecordPtr, v);
        return v;
      }
      // This branch also serves dates, record ids, links and the block indexes of memo and blob
      // fields, all read as 32-bit numbers.
      default: {
        int32_t v = 0;
        field.GetInt32(ARecordPtr, v);
        return v;
      }
    }
  };

  switch (GenericType) {
    case 0:
    case 6: {
      if (GenericType == 6 && type != ctInt64) return TQdbEngineCode::NotADataField;
      // The native form is the stored value without its indicator byte.
      const bool leads = c.HasNullByte() && LevelFeatures(level).LeadingNullIndicator;
      // The indicator byte is part of the column's size, so a nullable column of size 5 has a
      // value of 4 bytes. With a leading indicator bytes 1 to 4 of the field are copied, otherwise
      // bytes 0 to 3.
      const size_t size = size_t(c.Size) - (c.HasNullByte() ? 1 : 0);
      if (Buffer.size() < size) return TQdbEngineCode::NotADataField;
      // The bytes are copied as stored, for a null field too, so the caller has to look at the
      // indicator before using them.
      TvnMemory::Copy(ARecordPtr, size_t(c.Position) + (leads ? 1 : 0), size, Buffer, 0);
      return kSuccess;
    }
    case 1:
      switch (type) {
        case ctChar: case ctInt16: case ctByte: case ctBoolean: case ctDate: case ctMemo:
        case ctWideMemo: case ctEnum: case ctRecordId: case ctLink: case ctBlob: case ctLongInt:
          return PutNumber(Buffer, int32_t(integer()));
        case ctTime:
          // Ticks become milliseconds; a full day is 86400000, which fits in 32 bits.
          return PutNumber(Buffer, int32_t(integer() / 10000));
        case ctInt64:
          // The low 32 bits are kept and the rest is dropped, so 4294967297 arrives as 1. Callers
          // that need the whole number ask for type 6.
          return PutNumber(Buffer, int32_t(uint32_t(uint64_t(integer()))));
        default:
          return TQdbEngineCode::NotADataField;
      }
    case 2:
      switch (type) {
        case ctChar: case ctInt16: case ctByte: case ctBoolean: case ctRecordId:
          return PutNumber(Buffer, double(integer()));
        case ctFloat: {
          double v = 0;
          field.GetDouble(ARecordPtr, v);
          return PutNumber(Buffer, v);
        }
        case ctDate: {
          const int32_t date = int32_t(integer());
          // Date 0 stands for no date and is answered with 0.0 instead of being sent through the
          // conversion.
          if (date == 0) return PutNumber(Buffer, 0.0);
          try {
            return PutNumber(Buffer, double(QdbTimeStampToDateTime(TQdbTimeStamp{date, 0})));
          } catch (const Exception&) {
            return TQdbEngineCode::NotADataField;
          }
        }
        case ctTime:
          // A time becomes a fraction of a day: noon is 432000000000 ticks and gives 0.5.
          return PutNumber(Buffer, double(integer()) / 864000000000.0);
        case ctDateTime: {
          TQdbTimeStamp stamp{};
          double days = 0;
          if (field.GetTimeStamp(ARecordPtr, stamp) && stamp.Date != 0) {
            try {
              days = QdbTimeStampToDateTime(stamp);
            } catch (const Exception&) {
              // A stamp that cannot be converted is handed out as null with the number 0.0 and
              // still counts as success. A plain date that cannot be converted returns
              // NotADataField instead.
              Indicator = 0;
            }
          } else {
            Indicator = 0;
          }
          return PutNumber(Buffer, days);
        }
        default:
          return TQdbEngineCode::NotADataField;
      }
    case 3:
    case 4: {
      std::string text;
      switch (type) {
        case ctChar: {
          // Without this test a one-byte buffer would receive an empty text and success, because
          // PutText cuts what does not fit.
          if (GenericType == 3 && Buffer.size() < 2)
            return TQdbEngineCode::NotADataField;
          const int64_t code = integer();
          // A zero character gives an empty text, so a null char and a stored zero look the same
          // here and the indicator has to tell them apart.
          if (code != 0) text.assign(1, char(code));
          break;
        }
        case ctString:
          GetAnsiString(ARecordPtr, FieldNo, text);
          // The oldest level stores its texts in the OEM code page.
          if (level < 2)
            for (char& ch : text) ch = char(OemToAnsiChar(uint8_t(ch)));
          break;
        case ctFloat:
          // The zero-terminated form passes a fixed scale of 15 in place of the column's own,
          // which the length-prefixed form uses through GetAsStringA. The same field can therefore
          // read differently in the two forms.
          if (GenericType == 3) {
            double v = 0;
            if (field.GetDouble(ARecordPtr, v)) FloatToAnsiStrFixed(15, text, v);
          } else {
            GetAsStringA(ARecordPtr, FieldNo, text);
          }
          break;
        case ctRecordId:
          // Record ids are handed out as text in the length-prefixed form but refused in the
          // zero-terminated one.
          if (GenericType == 3) return TQdbEngineCode::NotADataField;
          GetAsStringA(ARecordPtr, FieldNo, text);
          break;
        case ctDateTime: {
          TQdbTimeStamp stamp{};
          if (GetTimeStamp(ARecordPtr, FieldNo, stamp)) text = WideToAnsi(TimeStampToFixedStr(stamp, 2));
          break;
        }
        default:
          // Wide texts narrow through code page 1252 here (GetAsStringA), never by their
          // low bytes.
          GetAsStringA(ARecordPtr, FieldNo, text);
          break;
      }
      return PutText(Buffer, GenericType, std::move(text));
    }
    case 5:
      switch (type) {
        case ctChar: {
          const int64_t code = integer();
          // For wide text a zero character is reported as null, unlike in the narrow forms, where
          // the indicator keeps the state read from the field.
          if (code == 0) Indicator = 0;
          return PutWideText(Buffer, code == 0 ? u"" : std::u16string(1, AnsiToWideChar(uint8_t(code))));
        }
        case ctWideString: {
          std::u16string text;
          GetWideString(ARecordPtr, FieldNo, text);
          return PutWideText(Buffer, std::move(text));
        }
        case ctGuid: {
          TGUID guid{};
          const bool present = GetGuid(ARecordPtr, FieldNo, guid);
          return PutWideText(Buffer, present ? GUIDToString(guid) : std::u16string());
        }
        default:
          return TQdbEngineCode::NotADataField;
      }
    default:
      return TQdbEngineCode::NotADataField;
  }
}

// --- Memo and blob data of a record ---

TQdbEngineResult TQdbRelation::GetBlobLength(TQdbConstRecordBytes ARecordPtr, int16_t FieldNo) {
  int32_t block = 0;
  GetBlockIdx(ARecordPtr, FieldNo, block);
  // This and the following overloads take the block index from the record and pass it to the
  // overload that works on blocks. Index 0 means there is no data, and the plain success then
  // returned carries 0 as its value, so no storage is touched.
  return block == 0 ? TQdbEngineResult::Success() : GetBlobLength(FieldNo, block);
}

TQdbEngineResult TQdbRelation::GetMemoLength(TQdbConstRecordBytes ARecordPtr, int16_t FieldNo) {
  int32_t block = 0;
  GetBlockIdx(ARecordPtr, FieldNo, block);
  return block == 0 ? TQdbEngineResult::Success() : GetMemoLength(FieldNo, block);
}

TQdbEngineResult TQdbRelation::GetBlobType(TQdbConstRecordBytes ARecordPtr, int16_t FieldNo) {
  int32_t block = 0;
  GetBlockIdx(ARecordPtr, FieldNo, block);
  return block == 0 ? TQdbEngineResult::Success() : GetBlobType(FieldNo, block);
}

TQdbEngineResult TQdbRelation::ReadBlobData(TQdbConstRecordBytes ARecordPtr, int16_t FieldNo, std::string& BlobData) {
  int32_t block = 0;
  GetBlockIdx(ARecordPtr, FieldNo, block);
  // The output is emptied before the block is looked at, so a record without data does not leave
  // the previous record's data in the caller's string.
  BlobData.clear();
  return block == 0 ? TQdbEngineResult::Success() : ReadBlobData(FieldNo, block, BlobData);
}

TQdbEngineResult TQdbRelation::ReadBlobDataWide(TQdbConstRecordBytes ARecordPtr, int16_t FieldNo,
                                                std::u16string& BlobData) {
  int32_t block = 0;
  GetBlockIdx(ARecordPtr, FieldNo, block);
  BlobData.clear();
  // Negative indexes are treated like 0 here and in ReadMemoString, so they are not passed on as
  // block numbers.
  return block < 1 ? TQdbEngineResult::Success() : ReadBlobDataWide(FieldNo, block, BlobData);
}

TQdbEngineResult TQdbRelation::ReadMemoString(TQdbConstRecordBytes ARecordPtr, int16_t FieldNo, std::string& MemoStr,
                                              int32_t MaxLen, bool SupressCrLf) {
  int32_t block = 0;
  GetBlockIdx(ARecordPtr, FieldNo, block);
  MemoStr.clear();
  return block < 1 ? TQdbEngineResult::Success() : ReadMemoString(FieldNo, block, MaxLen, SupressCrLf, MemoStr);
}

// --- Field descriptions ---

void TQdbFieldSpec::SetText(std::span<char16_t> Slot, std::u16string_view Text) {
  // One unit is kept for the terminating zero, and a longer text is cut without an error. The slot
  // must have at least one unit, or the subtraction would wrap around.
  const size_t count = std::min(Text.size(), Slot.size() - 1);
  std::copy_n(Text.begin(), count, Slot.begin());
  // The whole rest of the slot is cleared and not just one unit, so a shorter text leaves nothing
  // of a longer one behind when the description is stored.
  std::fill(Slot.begin() + ptrdiff_t(count), Slot.end(), u'\0');
}

void TQdbFieldSpec::Store(std::span<uint8_t> Bytes) const {
  // Clearing first gives the gaps in the layout, such as byte 85 and bytes 4602 and 4603, a
  // defined value.
  std::fill(Bytes.begin(), Bytes.begin() + ptrdiff_t(std::min(Bytes.size(), kStoredSize)), 0);
  const auto text = [&](size_t at, std::span<const char16_t> slot) {
    for (size_t i = 0; i < slot.size(); ++i) TvnMemory::WriteUInt16(Bytes, at + 2 * i, slot[i]);
  };
  // The offsets are a fixed layout and must not move when the members change. They leave 41 units
  // for the name (2 to 83), 256 for the formula (86 to 597) and 2001 for the selection (598 to
  // 4599); a longer slot would run into the next field. The last write ends at byte 4611, so the
  // buffer must hold at least 4612 bytes.
  TvnMemory::WriteInt16(Bytes, 0, No);
  text(2, Name);
  TvnMemory::WriteUInt8(Bytes, 84, Options);
  text(86, RangeOrFormula);
  text(598, SelectOrLink);
  TvnMemory::WriteInt16(Bytes, 4600, FldType);
  TvnMemory::WriteInt32(Bytes, 4604, Param);
  TvnMemory::WriteInt16(Bytes, 4608, InternalPosition);
  TvnMemory::WriteInt16(Bytes, 4610, InternalSize);
}

void TQdbRelation::ConvertColumnDefToFieldSpec(int16_t FieldNo, const TQdbColumnDef& ColumnDef,
                                               int16_t TableLevel, TQdbFieldSpec& FieldSpec) {
  const int16_t type = ColumnDef.GetColumnType();
  // Everything is reset first, since the branches below set just what applies to the column's type
  // and leave the rest at its default.
  FieldSpec = TQdbFieldSpec{};
  FieldSpec.No = FieldNo;
  TQdbFieldSpec::SetText(FieldSpec.Name, ColumnDef.Name);
  // A char column is described as a string of length 1, so a description alone does not show the
  // difference.
  FieldSpec.FldType = type == ctChar ? int16_t(ctString) : type;
  if (type == ctChar) FieldSpec.Param = 1;
  FieldSpec.Options = uint8_t(ColumnDef.Options);
  FieldSpec.InternalPosition = int16_t(ColumnDef.Position);
  FieldSpec.InternalSize = ColumnDef.Size;
  std::u16string select;
  switch (type) {
    case ctString:
    case ctWideString:
      // The meaning of Param and of the selection text depends on the type: here they are the
      // maximum length and the collation, for a float the scale, for a time the precision, for a
      // link the linked table. If the column is not of the expected class, they simply stay unset.
      if (const auto* text = dynamic_cast<const TQdbTextColumnDef*>(&ColumnDef)) {
        FieldSpec.Param = text->GetMaxLen();
        select = text->CollationName();
      }
      break;
    case ctFloat:
      if (const auto* number = dynamic_cast<const TQdbNumberColumnDef*>(&ColumnDef))
        FieldSpec.Param = number->GetScale();
      break;
    case ctMemo:
    case ctWideMemo:
      if (const auto* text = dynamic_cast<const TQdbTextColumnDef*>(&ColumnDef)) select = text->CollationName();
      break;
    case ctEnum:
      // The enumeration's names are joined by commas into one text, which SetText later cuts if it
      // does not fit its slot.
      if (const auto* e = dynamic_cast<const TQdbEnumColumnDef*>(&ColumnDef)) select = e->CalcEnumValueList(u",");
      break;
    case ctRecordId:
      FieldSpec.Param = 1;
      if (const auto* id = dynamic_cast<const TQdbRecordIdColumnDef*>(&ColumnDef)) select = id->IndexSpec;
      break;
    case ctLink:
    case ctRelation:
      if (const auto* adl = dynamic_cast<const TQdbAdlColumnDef*>(&ColumnDef)) select = adl->LinkedTable;
      break;
    case ctTime:
      if (const auto* time = dynamic_cast<const TQdbTimeColumnDef*>(&ColumnDef)) FieldSpec.Param = time->GetPrecision();
      break;
    default:
      break;
  }
  TQdbFieldSpec::SetText(FieldSpec.SelectOrLink, select);
  std::u16string formula;
  if (const TQdbCalculation* calculation = ColumnDef.Calculation()) {
    formula = calculation->Source();
    // At levels with SQL expressions a leading @ marks formulas of this kind: a source A+1 is
    // described as @A+1. Other kinds and other levels show the source unchanged.
    if (LevelFeatures(TableLevel).SqlExpressions && calculation->GetKind() == tesQarnuPL) formula = u"@" + formula;
  }
  TQdbFieldSpec::SetText(FieldSpec.RangeOrFormula, formula);
}

void TQdbRelation::GetFieldSpec(int16_t FieldNo, TQdbFieldSpec& FieldSpec) {
  ConvertColumnDefToFieldSpec(FieldNo, FieldColumn(FieldNo), GetLevel(), FieldSpec);
}

// The test is not symmetric. A float column accepts the integer kinds except enumerations, but an
// integer column does not accept a float.
bool TQdbRelation::ColumnTypesCompatible(int16_t ColumnType, int16_t Kind) {
  const auto in = [](int16_t type, std::initializer_list<int16_t> types) {
    return std::find(types.begin(), types.end(), type) != types.end();
  };
  const std::initializer_list<int16_t> texts = {ctChar, ctString, ctMemo, ctWideString, ctWideMemo};
  const std::initializer_list<int16_t> integers = {ctInt16, ctByte, ctEnum, ctRecordId, ctLink, ctLongInt, ctInt64};
  if (in(ColumnType, texts)) return in(Kind, texts);
  if (in(ColumnType, integers)) return in(Kind, integers);
  if (ColumnType == ctFloat) return Kind == ctFloat || (in(Kind, integers) && Kind != ctEnum);
  // These types go with nothing but themselves, so a blob does not match a memo although both keep
  // their data in blocks. Relation columns are in no group and match nothing, not even each other.
  if (in(ColumnType, {ctBoolean, ctDate, ctBlob, ctTime, ctDateTime, ctGuid})) return Kind == ColumnType;
  return false;
}

