/*
 * Builds the column definitions of a relation, places their fields one after another in the record
 * image, and writes and reads single definitions as a stream. The data type decides everything
 * else: CreateColumnDef picks the class from it, the constructor of that class sets the field
 * size, and the column list derives each position from the sizes before it. Reading takes two
 * steps, because an object of the right class can only be made once its type is known. A size has
 * to be final before its column is placed, since the list works out positions only when it changes
 * or is told to. The check and key definitions at the end are cloneable and own their condition or
 * column names.
 */
#include "engine/storage/definitions/QdbDefinitions.h"

#include <algorithm>
#include <atomic>

#include "engine/foundation/values/QdbBinaryType.h"
#include "engine/foundation/values/QdbColumnTypes.h"
#include "engine/foundation/values/QdbData.h"
#include "engine/foundation/values/QdbDataFields.h"
#include "engine/foundation/values/QdbDataSupport.h"
#include "engine/foundation/values/QdbDateTimeType.h"
#include "engine/foundation/values/QdbEnumType.h"
#include "engine/foundation/values/QdbFloatType.h"
#include "engine/foundation/values/QdbStringType.h"
#include "engine/foundation/support/TvnObjectList.h"
#include "engine/foundation/support/vnUtils.h"
#include "engine/foundation/text/vnStrUtils.h"
#include "engine/storage/definitions/QdbSortDef.h"
#include "engine/foundation/support/QdbLevelFeatures.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Stream.h"

namespace {

// Memo, blob and wide-memo fields hold a 4-byte block number into the memo or blob file.
bool IsBlockField(int16_t columnType) {
  return columnType == ctMemo || columnType == ctBlob || columnType == ctWideMemo;
}

bool IsTextColumn(int16_t columnType) {
  return columnType == ctChar || columnType == ctString || columnType == ctMemo ||
         columnType == ctWideString || columnType == ctWideMemo;
}

// Runs inside the constructor's initializer list, so a null type raises before the constructor
// body reads the type's size.
const TQdbDataType* CheckedType(const TQdbDataType* dataType) {
  if (!dataType) throw EArgumentException(u"A column definition needs a data type");
  return dataType;
}

// For a block field the type's own data size does not count, because the record holds only the
// block number.
int16_t FieldSize(const TQdbDataType* dataType) {
  return int16_t(IsBlockField(dataType->ColumnType()) ? 4 : dataType->GetDataSize());
}

// Null means "not a string type"; the collation and length queries turn that into their default
// answers.
const TQdbStringType* StringTypeOf(const TQdbDataType* dataType) {
  return dynamic_cast<const TQdbStringType*>(dataType);
}

}  // namespace

namespace {

// Never returns, so code after a failed check may rely on the checked value.
[[noreturn]] void RaiseBadColumnForm(std::u16string_view what) {
  throw EReadError(Format(u"Stored column definition is damaged: %s", {what}));
}

// The branch is chosen by the class of the type object, while ReadDataType chooses by the type
// code. Both must agree on the fields and their order, so a field added here needs its counterpart
// there.
void WriteDataType(TStream& S, const TQdbDataType& type) {
  const int16_t code = type.ColumnType();
  StreamWriteUInt16(S, uint16_t(code));
  StreamWriteUInt8(S, type.Nullable() ? 1 : 0);
  StreamWriteUInt16(S, uint16_t(type.Level()));
  if (const auto* text = dynamic_cast<const TQdbStringType*>(&type)) {
    StreamWriteUInt32(S, uint32_t(text->MaxLength() == TQdbStringType::kUnlimited ? 0 : text->MaxLength()));
    StreamWriteString(S, text->CollationName());
  } else if (const auto* number = dynamic_cast<const TQdbFloatType*>(&type)) {
    StreamWriteUInt16(S, uint16_t(number->Scale()));
  } else if (const auto* time = dynamic_cast<const TQdbDateTimeType*>(&type)) {
    StreamWriteUInt16(S, uint16_t(time->Precision()));
    StreamWriteUInt8(S, time->GetHasNullByte() ? 1 : 0);
  } else if (const auto* items = dynamic_cast<const TQdbEnumType*>(&type)) {
    StreamWriteUInt8(S, items->Flags() ? 1 : 0);
    // The count is stored in 16 bits: 65535 items still fit, while 65536 would be written as 0 and
    // the reader would take the first item for the column name.
    if (items->Items().size() > 0xFFFF) throw EWriteError(u"Stream write error: too many enumeration items");
    StreamWriteUInt16(S, uint16_t(items->Items().size()));
    for (const TQdbEnumItem& item : items->Items()) {
      StreamWriteUInt32(S, uint32_t(item.Value));
      StreamWriteString(S, item.Name);
    }
  } else if (const auto* binary = dynamic_cast<const TQdbBinaryType*>(&type)) {
    StreamWriteUInt32(S, uint32_t(binary->MaxLength()));
  }
}

// A byte above 1 shows that the stream is damaged or out of step, so it raises instead of counting
// as true.
bool ReadFlag(TStream& S) {
  const uint8_t flag = StreamReadUInt8(S);
  if (flag > 1) RaiseBadColumnForm(u"flag");
  return flag == 1;
}

}  // namespace

// ----- TQdbColumnDef -----

TQdbColumnDef::TQdbColumnDef(std::u16string Name, const TQdbDataType* DataType, uint32_t Options)
    : Name(std::move(Name)), DataType(CheckedType(DataType)), Options(Options) {
  Size = FieldSize(this->DataType);
}

// The type is shared, so its pointer is copied; the calculation is owned, so the copy gets a clone
// of its own.
TQdbColumnDef::TQdbColumnDef(const TQdbColumnDef& Source)
    : Name(Source.Name),
      DataType(Source.DataType),
      Size(Source.Size),
      Options(Source.Options),
      Position(Source.Position),
      BaseRltnIdx(Source.BaseRltnIdx),
      BaseFieldNo(Source.BaseFieldNo),
      FCalculation(Source.FCalculation ? Source.FCalculation->Clone() : nullptr) {}

TQdbColumnDef::~TQdbColumnDef() = default;

std::unique_ptr<TQdbColumnDef> TQdbColumnDef::CreateColumnDef(std::u16string Name,
                                                              const TQdbDataType* DataType,
                                                              uint32_t Options) {
  // A missing type is answered with nullptr here; the constructors would raise EArgumentException
  // for it.
  if (!DataType) return nullptr;
  // The indicator bit is assumed first and taken away below, so whatever the caller passed for it
  // has no effect.
  uint32_t options = Options | kColumnHasNullByte;
  // The replacement keeps the table level. The second test is skipped for it, so the indicator bit
  // stays set.
  if (DataType->ColumnType() == ctNull)
    DataType = TQdbDataType::GetDataType(ctByte, true, DataType->Level());
  else if (IsBlockField(DataType->ColumnType()) || !DataType->GetHasNullByte())
    options &= ~kColumnHasNullByte;
  // Reads the type again, so a former null type takes the Byte branch.
  switch (DataType->ColumnType()) {
    case ctChar:
    case ctString:
    case ctMemo:
    case ctWideString:
    case ctWideMemo:
      return std::make_unique<TQdbTextColumnDef>(std::move(Name), DataType, options);
    case ctFloat:
      return std::make_unique<TQdbNumberColumnDef>(std::move(Name), DataType, options);
    case ctEnum:
      return std::make_unique<TQdbEnumColumnDef>(std::move(Name), DataType, options);
    // The index definition starts empty here, as does the linked table below; LoadFromStream or
    // the caller fills them in.
    case ctRecordId:
      return std::make_unique<TQdbRecordIdColumnDef>(std::move(Name), u"", options, DataType);
    case ctLink:
    case ctRelation:
      return std::make_unique<TQdbAdlColumnDef>(std::move(Name), u"", options, DataType);
    case ctTime:
      return std::make_unique<TQdbTimeColumnDef>(std::move(Name), DataType, options);
    case ctInt16:
    case ctByte:
    case ctBoolean:
    case ctDate:
    case ctBlob:
    case ctLongInt:
    case ctDateTime:
    case ctInt64:
    case ctGuid:
      return std::make_unique<TQdbColumnDef>(std::move(Name), DataType, options);
    // Add passes this nullptr on to its caller, whereas ReadColumnDef turns it into EReadError.
    default:
      return nullptr;
  }
}

std::unique_ptr<TQdbColumnDef> TQdbColumnDef::CreateStringColumnDef(std::u16string Name,
                                                                    const TQdbDataType* DataType,
                                                                    uint32_t Options,
                                                                    std::u16string CollationName) {
  if (!DataType || !IsTextColumn(DataType->ColumnType())) return nullptr;
  // The caller's indicator bit is dropped first, so the type alone decides whether it is set.
  Options &= ~kColumnHasNullByte;
  if (!IsBlockField(DataType->ColumnType()) && DataType->GetHasNullByte())
    Options |= kColumnHasNullByte;
  auto def = std::make_unique<TQdbTextColumnDef>(std::move(Name), DataType, Options);
  // Replaces the name that the constructor took from the type. GetCollation still answers from the
  // type, so it can differ from CollationName.
  def->SetCollationName(std::move(CollationName));
  return def;
}

bool TQdbColumnDef::MayBeNullable(int16_t ColumnType, int16_t TableLevel) {
  return TypeMayBeNull(ColumnType, TableLevel);
}

std::unique_ptr<TQdbColumnDef> TQdbColumnDef::Clone() const {
  // The copy constructor is protected and out of reach for make_unique, hence the plain new. Each
  // subclass overrides Clone to copy its own class; without that, a clone would be cut down to the
  // base.
  return std::unique_ptr<TQdbColumnDef>(new TQdbColumnDef(*this));
}

int16_t TQdbColumnDef::SizeWithIndicator(int32_t size) const {
  return int16_t(size + (HasNullByte() ? 1 : 0));
}

void TQdbColumnDef::SetTableLevel(int16_t Level) {
  // Type objects are shared between columns, so the column is pointed at another type and the
  // present one is left unaltered.
  DataType = DataType->GetLevelType(Level);
  const int16_t columnType = DataType->ColumnType();
  if (LevelFeatures(Level).DatesWithoutNullByte && (columnType == ctDate || columnType == ctDateTime))
    Options &= ~kColumnHasNullByte;
}

void TQdbColumnDef::SetNullable(bool Value, int16_t TableLevel) {
  DataType = DataType->GetNullableType(Value);
  Size = FieldSize(DataType);
  // Both bits are cleared first, so a column that is not nullable ends with neither. A nullable
  // one gets the indicator bit back only if its type has an indicator and the field is no block
  // field.
  Options &= ~(kColumnNullable | kColumnHasNullByte);
  if (!Value) return;
  Options |= kColumnNullable;
  if (!IsBlockField(DataType->ColumnType()) && DataType->GetHasNullByte())
    Options |= kColumnHasNullByte;
}

// The previous calculation is freed, which ends pointers obtained from Calculation(). The option
// bits that say when it runs are not touched; the caller sets them.
void TQdbColumnDef::SetCalculation(std::unique_ptr<TQdbCalculation> Calculation) {
  FCalculation = std::move(Calculation);
}

// With a calculation, exactly one purpose is set. Options 0x01 give updating and 0x05 appending;
// 0x04 alone gives initialization, because it only counts together with 0x01.
TQdbCalculationPurposes TQdbColumnDef::CalculationPurposes() const {
  TQdbCalculationPurposes purposes;
  if (!FCalculation) return purposes;
  if (!(Options & kColumnCalcRecomputed))
    purposes.set(clpInitialization);
  else if (Options & kColumnCalcOnAppend)
    purposes.set(clpAppending);
  else
    purposes.set(clpUpdating);
  return purposes;
}

std::u16string TQdbColumnDef::CalculationSource() const {
  return FCalculation ? FCalculation->Source() : std::u16string();
}

// Position, the base relation and column, and the calculation are not written. The position comes
// back when the definition is added to a list. Subclasses append their text after this part.
void TQdbColumnDef::SaveToStream(TStream& S) const {
  WriteDataType(S, *DataType);
  StreamWriteString(S, Name);
  StreamWriteUInt32(S, Options);
  StreamWriteUInt16(S, uint16_t(Size));
}

// Everything is read into locals and assigned at the end, so an exception from any read leaves the
// definition unchanged.
void TQdbColumnDef::LoadFromStreamWith(TStream& S, std::u16string* ClassText) {
  std::u16string name = StreamReadString(S);
  const uint32_t options = StreamReadUInt32(S);
  const auto size = int16_t(StreamReadUInt16(S));
  // Stored values from 0x8000 on turn negative in the conversion; 0xFFFF becomes -1 and is
  // refused.
  if (size < 0) RaiseBadColumnForm(u"size");
  // The text may only be read for classes that write one; otherwise the bytes of whatever follows
  // in the stream would be used up.
  std::u16string text = ClassText ? StreamReadString(S) : std::u16string();
  Name = std::move(name);
  // The stored options and size replace those the constructor worked out from the type.
  Options = options;
  Size = size;
  if (ClassText) *ClassText = std::move(text);
}

void TQdbColumnDef::LoadFromStream(TStream& S) { LoadFromStreamWith(S, nullptr); }

const TQdbDataType* TQdbColumnDef::ReadDataType(TStream& S) {
  const int16_t code = int16_t(StreamReadUInt16(S));
  const bool nullable = ReadFlag(S);
  const int16_t level = int16_t(StreamReadUInt16(S));
  // The level is checked before it is used in any of the lookups below.
  if (!IsKnownTableLevel(level)) RaiseBadColumnForm(u"level");
  const TQdbDataType* type = nullptr;
  switch (code) {
    case ctString:
    case ctMemo:
    case ctWideString:
    case ctWideMemo: {
      const auto maxLength = int32_t(StreamReadUInt32(S));
      const std::u16string collation = StreamReadString(S);
      type = TQdbDataType::GetStringType(code, nullable, maxLength, collation, level);
      break;
    }
    case ctFloat:
      type = TQdbDataType::GetFloatType(code, nullable, int16_t(StreamReadUInt16(S)), level);
      break;
    case ctDate:
    case ctTime:
    case ctDateTime: {
      // Precision goes into a local first because C++ does not fix the order in which arguments
      // are evaluated. The flag can be read inside the call, as it is the only read there.
      const auto precision = int16_t(StreamReadUInt16(S));
      type = TQdbDataType::GetDateTimeType(code, nullable, precision, ReadFlag(S), level);
      break;
    }
    case ctEnum: {
      const bool flags = ReadFlag(S);
      // The 16-bit count limits this allocation to 65535 items.
      std::vector<TQdbEnumItem> items(StreamReadUInt16(S));
      for (TQdbEnumItem& item : items) {
        item.Value = int32_t(StreamReadUInt32(S));
        item.Name = StreamReadString(S);
      }
      type = TQdbDataType::GetEnumType(nullable, flags, items, level);
      break;
    }
    case ctBlob:
      type = TQdbDataType::GetBinaryType(code, nullable, int32_t(StreamReadUInt32(S)), level);
      break;
    default:
      type = TQdbDataType::GetDataType(code, nullable, level);
      break;
  }
  // A null answer from any of the lookups ends here, so callers can use the result without a test.
  if (!type) RaiseBadColumnForm(Format(u"column type %d", {int(code)}));
  return type;
}

std::unique_ptr<TQdbColumnDef> TQdbColumnDef::ReadColumnDef(TStream& S) {
  const TQdbDataType* type = ReadDataType(S);
  // Empty name and zero options are placeholders that LoadFromStream overwrites. That call is
  // virtual, so a record-id or link column also reads its own text.
  std::unique_ptr<TQdbColumnDef> def = CreateColumnDef(u"", type, 0);
  if (!def) RaiseBadColumnForm(Format(u"column type %d", {int(type->ColumnType())}));
  def->LoadFromStream(S);
  return def;
}

std::u16string TQdbColumnDef::GetCollation() const {
  const TQdbStringType* type = StringTypeOf(DataType);
  return type ? type->CollationName() : std::u16string();
}

uint32_t TQdbColumnDef::GetLocaleId() const {
  const TQdbStringType* type = StringTypeOf(DataType);
  return type ? type->LocaleId() : 0;
}

TStrCmpOptions TQdbColumnDef::GetStrCmpOptions() const {
  const TQdbStringType* type = StringTypeOf(DataType);
  return type ? type->StrCmpOptions() : TStrCmpOptions{};
}

// ----- subclasses -----

TQdbTextColumnDef::TQdbTextColumnDef(std::u16string Name, const TQdbDataType* DataType,
                                     uint32_t Options)
    : TQdbColumnDef(std::move(Name), DataType, Options) {
  const int16_t columnType = this->DataType->ColumnType();
  // Stays 1 when the type object is no string type.
  int32_t length = 1;
  if (const TQdbStringType* type = StringTypeOf(this->DataType)) {
    length = type->MaxLength();
    // The limits keep Size within 16 bits. The longest String, 32764 characters, takes 32764 + 1 +
    // 1 bytes and an indicator, which is 32767, the largest int16_t. Memo types are not checked,
    // because their length does not enter the field size.
    if (columnType == ctString && length > TQdbStringType::kMaxAnsiLength)
      RaiseStringLengthOutOfRange(length, 1, TQdbStringType::kMaxAnsiLength);
    if (columnType == ctWideString && length > TQdbStringType::kMaxWideLength)
      RaiseStringLengthOutOfRange(length, 1, TQdbStringType::kMaxWideLength);
    FCollationName = type->CollationName();
  }
  switch (columnType) {
    case ctChar:
      Size = SizeWithIndicator(1);
      break;
    case ctString: {
      // The length prefix takes a second byte from 256 characters on; the one-byte field has
      // none.
      const TQdbStringType* type = StringTypeOf(this->DataType);
      // Without an indicator, 255 characters take 256 bytes and 256 characters take 258; 20
      // characters with an indicator take 22.
      Size = SizeWithIndicator(type && type->OneByteField() ? 1 : length + 1 + (length >= 256 ? 1 : 0));
      break;
    }
    case ctWideString:
      // Two bytes per character and two more: 10 characters take 22 bytes, or 23 with an
      // indicator.
      Size = SizeWithIndicator(2 * length + 2);
      break;
    case ctMemo:
    case ctWideMemo:
      // CreateColumnDef clears the indicator bit for these types, which leaves 4. A definition
      // constructed directly with option 0x08 gets 5.
      Size = SizeWithIndicator(4);
      break;
    default:
      break;
  }
}

std::unique_ptr<TQdbColumnDef> TQdbTextColumnDef::Clone() const {
  return std::unique_ptr<TQdbColumnDef>(new TQdbTextColumnDef(*this));
}

int32_t TQdbTextColumnDef::GetMaxLen() const {
  const TQdbStringType* type = StringTypeOf(DataType);
  return type ? type->MaxLength() : 1;
}

std::unique_ptr<TQdbColumnDef> TQdbNumberColumnDef::Clone() const {
  return std::unique_ptr<TQdbColumnDef>(new TQdbNumberColumnDef(*this));
}

int16_t TQdbNumberColumnDef::GetPrecision() const {
  const auto* type = dynamic_cast<const TQdbFloatType*>(DataType);
  return type ? type->Precision() : 0;
}

int16_t TQdbNumberColumnDef::GetScale() const {
  const auto* type = dynamic_cast<const TQdbFloatType*>(DataType);
  return type ? type->Scale() : 0;
}

// Fetches the type with the new scale, since the shared one must not be altered. If there is none,
// CheckedType raises before the assignment and the column keeps its type.
void TQdbNumberColumnDef::SetScale(int16_t Scale) {
  DataType = CheckedType(
      TQdbDataType::GetFloatType(DataType->ColumnType(), Nullable(), Scale, DataType->Level()));
}

// The nullability of the type is taken from option 0x20, so type and options agree from the start.
TQdbEnumColumnDef::TQdbEnumColumnDef(std::u16string Name, std::u16string_view EnumNames,
                                     uint32_t Options, int16_t Level)
    : TQdbColumnDef(std::move(Name),
                    TQdbDataType::GetEnumType((Options & kColumnNullable) != 0, false, EnumNames,
                                              u',', u'\0', Level),
                    Options) {}

std::unique_ptr<TQdbColumnDef> TQdbEnumColumnDef::Clone() const {
  return std::unique_ptr<TQdbColumnDef>(new TQdbEnumColumnDef(*this));
}

std::u16string TQdbEnumColumnDef::CalcEnumValueList(std::u16string_view Separator) const {
  std::u16string list;
  const auto* type = dynamic_cast<const TQdbEnumType*>(DataType);
  if (!type) return list;
  for (const TQdbEnumItem& item : type->Items()) {
    // Tests the text and not the item number, so items with empty names at the start add no
    // separator. Red and Blue joined by ", " give "Red, Blue".
    if (!list.empty()) list += Separator;
    list += item.Name;
  }
  return list;
}

int32_t TQdbEnumColumnDef::GetEnumValue(std::u16string_view EnumText) const {
  // The character code itself is the value: the character with code 3 means 3, while the digit "3"
  // has code 51 and is looked up as a name. The value is returned without a look at the items.
  if (EnumText.size() == 1 && EnumText[0] >= 1 && EnumText[0] <= 15) return EnumText[0];
  const auto* type = dynamic_cast<const TQdbEnumType*>(DataType);
  return type ? type->FindEnumValue(EnumText) : 0;
}

TQdbRecordIdColumnDef::TQdbRecordIdColumnDef(std::u16string Name, std::u16string IndexSpec,
                                             uint32_t Options, const TQdbDataType* DataType)
    : TQdbColumnDef(std::move(Name), DataType, Options), IndexSpec(std::move(IndexSpec)) {}

std::unique_ptr<TQdbColumnDef> TQdbRecordIdColumnDef::Clone() const {
  return std::unique_ptr<TQdbColumnDef>(new TQdbRecordIdColumnDef(*this));
}

// The common part has to come first, because LoadFromStreamWith reads the class's text last.
// StartValue is not stored.
void TQdbRecordIdColumnDef::SaveToStream(TStream& S) const {
  TQdbColumnDef::SaveToStream(S);
  StreamWriteString(S, IndexSpec);
}

// Handing over the member itself is fine: it is assigned only after the whole form was read.
void TQdbRecordIdColumnDef::LoadFromStream(TStream& S) { LoadFromStreamWith(S, &IndexSpec); }

void TQdbRecordIdColumnDef::SetUniqueIdInfo(bool Value) {
  if (Value)
    Options |= kColumnUniqueIdInfo;
  else
    Options &= ~kColumnUniqueIdInfo;
}

TQdbAdlColumnDef::TQdbAdlColumnDef(std::u16string Name, std::u16string LinkedTable,
                                   uint32_t Options, const TQdbDataType* DataType)
    : TQdbColumnDef(std::move(Name), DataType, Options), LinkedTable(std::move(LinkedTable)) {}

std::unique_ptr<TQdbColumnDef> TQdbAdlColumnDef::Clone() const {
  return std::unique_ptr<TQdbColumnDef>(new TQdbAdlColumnDef(*this));
}

// Only the table name is stored; the relation and index numbers of the link are not.
void TQdbAdlColumnDef::SaveToStream(TStream& S) const {
  TQdbColumnDef::SaveToStream(S);
  StreamWriteString(S, LinkedTable);
}

void TQdbAdlColumnDef::LoadFromStream(TStream& S) { LoadFromStreamWith(S, &LinkedTable); }

TQdbTimeColumnDef::TQdbTimeColumnDef(std::u16string Name, const TQdbDataType* DataType,
                                     uint32_t Options)
    : TQdbColumnDef(std::move(Name), DataType, Options) {
  int16_t precision = GetPrecision();
  // Corrects only the local copy, so GetPrecision keeps answering the type's own value. Precision
  // 3 with an indicator gives 4 + 1 = 5 bytes, precision 0 gives 2 + 1 = 3.
  if (precision < 1 || precision > 4) precision = 2;
  Size = SizeWithIndicator(precision <= 2 ? 2 : 4);
}

std::unique_ptr<TQdbColumnDef> TQdbTimeColumnDef::Clone() const {
  return std::unique_ptr<TQdbColumnDef>(new TQdbTimeColumnDef(*this));
}

int16_t TQdbTimeColumnDef::GetPrecision() const {
  const auto* type = dynamic_cast<const TQdbDateTimeType*>(DataType);
  return type ? type->Precision() : 0;
}

// ----- TQdbColumnDefs -----

void TQdbColumnDefs::CheckIndex(int Index) const {
  if (Index < 0 || Index >= GetCount()) vn_detail::RaiseListIndexError(Index);
}

void TQdbColumnDefs::FixPositions(int From) {
  // Each position builds on the column before it, so the columns before From must already be
  // placed. Sizes 3, 5 and 2 give positions 0, 3 and 8 and a record size of 10.
  for (size_t i = size_t(std::max(From, 0)); i < FColumns.size(); ++i)
    FColumns[i]->Position = i == 0 ? 0 : FColumns[i - 1]->Position + FColumns[i - 1]->Size;
  // Callers that place columns through this function need no stamp of their own; Delete and Clear
  // take theirs directly.
  FStamp = NextStamp();
}

uint64_t TQdbColumnDefs::NextStamp() {
  // One counter serves every list, and being atomic it gives no two draws the same stamp, even
  // across threads. The first stamp is 1.
  static std::atomic<uint64_t> stamps{0};
  return ++stamps;
}

// Answers 1 or 0 so that callers can add it to or subtract it from the count behind
// HasLinkColumns.
int TQdbColumnDefs::LinkColumn(const TQdbColumnDef& ColumnDef) {
  const int16_t type = ColumnDef.GetColumnType();
  return type == ctLink || type == ctRelation ? 1 : 0;
}

int TQdbColumnDefs::Add(std::unique_ptr<TQdbColumnDef> ColumnDef) {
  if (!ColumnDef) throw EListError(u"No column definition to add");
  // Must come before the move below, which leaves ColumnDef empty.
  FLinkColumns += LinkColumn(*ColumnDef);
  FColumns.push_back(std::move(ColumnDef));
  // Only the new column needs placing; the positions before it do not depend on it.
  FixPositions(GetCount() - 1);
  return GetCount() - 1;
}

TQdbColumnDef* TQdbColumnDefs::Add(std::u16string Name, const TQdbDataType* DataType,
                                   uint32_t Options) {
  std::unique_ptr<TQdbColumnDef> def =
      TQdbColumnDef::CreateColumnDef(std::move(Name), DataType, Options);
  if (!def) return nullptr;
  // The pointer is taken before ownership moves into the list. It stays valid while the list
  // grows, and ends when the column is deleted or replaced or the list is cleared.
  TQdbColumnDef* added = def.get();
  Add(std::move(def));
  return added;
}

void TQdbColumnDefs::Delete(int Index) {
  CheckIndex(Index);
  // The count is lowered while the definition still exists; the next line frees it.
  FLinkColumns -= LinkColumn(*FColumns[size_t(Index)]);
  FColumns.erase(FColumns.begin() + Index);
  // Only the stamp is renewed. Of three columns with sizes 3, 5 and 2, deleting the first leaves
  // positions 3 and 8 and a record size of 10 until ColumnDefChanged makes them 0 and 5, with size
  // 7.
  FStamp = NextStamp();
}

void TQdbColumnDefs::Replace(int Index, std::unique_ptr<TQdbColumnDef> ColumnDef) {
  CheckIndex(Index);
  if (!ColumnDef) throw EListError(u"No column definition to put in the list");
  // Needs both definitions, so it comes before the assignment that frees the old one. A plain
  // column in place of a link column changes the count by 0 - 1.
  FLinkColumns += LinkColumn(*ColumnDef) - LinkColumn(*FColumns[size_t(Index)]);
  FColumns[size_t(Index)] = std::move(ColumnDef);
  FixPositions(Index);
}

int TQdbColumnDefs::Find(std::u16string_view Name) const {
  for (int i = 0; i < GetCount(); ++i)
    if (CompareNamesBuiltIn(FColumns[size_t(i)]->Name, Name) == 0) return i;
  return -1;
}

// GetColumnType keeps only the low byte of the type code, so a code above 255 finds nothing.
TQdbColumnDef* TQdbColumnDefs::FindFirst(int16_t ColumnType) const {
  for (const auto& def : FColumns)
    if (def->GetColumnType() == ColumnType) return def.get();
  return nullptr;
}



// ----- TQdbCheckDef -----

TQdbCheckDef::TQdbCheckDef(std::u16string Name, std::unique_ptr<TQdbCondition> Condition)
    : TQdbNamedDef(std::move(Name)), FCondition(std::move(Condition)) {}

// The condition is cloned because each definition owns its own; a definition without a condition
// yields a copy without one.
std::unique_ptr<TQdbNamedDef> TQdbCheckDef::Clone() const {
  return std::make_unique<TQdbCheckDef>(Name(), FCondition ? FCondition->Clone() : nullptr);
}

// ----- TQdbCandidateKeyDef -----

namespace {

// "$X" -> "X".
std::u16string WithoutDollar(std::u16string_view name) {
  // Takes off one dollar sign at most: "$$X" becomes "$X".
  if (name.starts_with(u'$')) name.remove_prefix(1);
  return std::u16string(name);
}

// Copies at most capacity - 1 characters and the terminating zero.
template <size_t N>
void CopyCut(char16_t (&dest)[N], std::u16string_view text) {
  const size_t count = std::min(text.size(), N - 1);
  std::copy_n(text.data(), count, dest);
  dest[count] = 0;
}

}  // namespace

TQdbCandidateKeyDef::TQdbCandidateKeyDef(std::u16string Name, const std::u16string& Columns,
                                         bool IsPrimary)
    : TQdbNamedDef(std::move(Name)), FIsPrimary(IsPrimary) {
  std::u16string item;
  // NextListItem moves pos on itself, so the loop has no step of its own.
  for (int pos = 1; NextListItem(Columns, u',', u'"', item, pos);) {
    item = WithoutDollar(item);
    if (!item.empty() && item.front() == u'{')
      item = item.size() >= 2 ? item.substr(1, item.size() - 2) : std::u16string();
    FColumnNames.Add(item);
  }
}

TQdbCandidateKeyDef::~TQdbCandidateKeyDef() = default;

std::unique_ptr<TQdbNamedDef> TQdbCandidateKeyDef::Clone() const {
  auto key = std::make_unique<TQdbCandidateKeyDef>(Name(), std::u16string(), FIsPrimary);
  // The names are added as they are held. Sending them through the constructor's list text would
  // strip a leading "$" or brace a second time.
  for (int i = 0; i < FColumnNames.Count(); ++i) key->AddColumnName(FColumnNames.Get(i));
  return key;
}

std::u16string TQdbCandidateKeyDef::GetColumnNamesStr() const {
  std::u16string text;
  for (int i = 0; i < FColumnNames.Count(); ++i) {
    if (i > 0) text += u',';
    // The constructor has already removed one dollar sign, but AddColumnName stores names as
    // given, so it may still be there.
    text += WithoutDollar(FColumnNames.Get(i));
  }
  return text;
}

std::u16string TQdbCandidateKeyDef::GetColumnNamesQdb() const {
  std::u16string text;
  for (int i = 0; i < FColumnNames.Count(); ++i) {
    if (i > 0) text += u',';
    // Unlike GetColumnNamesStr this keeps a leading "$" in the name: "$A" becomes "${$A}", from
    // which the constructor gets "$A" back.
    text += u"${" + FColumnNames.Get(i) + u"}";
  }
  return text;
}

void TQdbCandidateKeyDef::GetKeySpec(TQdbKeySpec& KeySpec) const {
  KeySpec.IsPrimaryKey = FIsPrimary;
  CopyCut(KeySpec.Name, Name());
  // The cut goes by length and not by commas, so when the names exceed 255 characters the last one
  // in Fields can be incomplete.
  CopyCut(KeySpec.Fields, FColumnNames.CommaText());
}
