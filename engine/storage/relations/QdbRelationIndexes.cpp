// Index items of a relation: definitions from description texts, keys built from records
// and from texts, the one comparison of items that the trees and the bulk build use, and the
// searches through a relation's indexes.
//
// Key encoding of a level: the record field's bytes (QdbDataFields.h), null indicator
// included. In a variable-size definition a text level occupies only its used bytes (the
// leading indicator, the length, the characters); every other level occupies its size. A
// prefix level (shorter than its column) keeps the field's length lowered to what fits.
#include <algorithm>
#include <array>
#include <cstring>
#include <functional>

#include "engine/foundation/support/vnMemory.h"
#include "engine/storage/containers/QdbBookmarks.h"
#include "engine/foundation/support/vnUtils.h"
#include "engine/foundation/text/QdbString.h"
#include "engine/foundation/text/vnCollation.h"
#include "engine/foundation/text/vnStrUtils.h"
#include "engine/foundation/values/QdbColumnTypes.h"
#include "engine/foundation/values/QdbData.h"
#include "engine/foundation/values/QdbDataFields.h"
#include "engine/foundation/values/QdbStringType.h"
#include "engine/storage/relations/QdbRelation.h"
#include "engine/storage/relations/TRelationList.h"
#include "engine/storage/sessions/QdbServices.h"
#include "engine/foundation/support/QdbLevelFeatures.h"
#include "platform/locale/OsLocale.h"
#include "platform/rtl/Exceptions.h"

namespace {

bool IsTextType(int16_t type) { return type == ctString || type == ctWideString; }

// Whether a String field of this size counts its characters in a 16-bit word.
bool WordCounted(int32_t fieldSize, bool hasNullByte) {
  return fieldSize > 257 || (fieldSize == 257 && !hasNullByte);
}

// The characters of an 8-bit text value at `v` (its length prefix first), bounded by `v`.
std::string_view AnsiText(std::span<const uint8_t> v, bool word) {
  const size_t prefix = word ? 2 : 1;
  if (v.size() < prefix) return {};
  const size_t len = std::min<size_t>(word ? TvnMemory::ReadUInt16(v, 0) : v[0], v.size() - prefix);
  return {reinterpret_cast<const char*>(v.data() + prefix), len};
}

// The UTF-16 characters of a word-counted wide text at `v`, bounded by `v`.
std::span<const uint8_t> CountedWideChars(std::span<const uint8_t> v) {
  if (v.size() < 2) return {};
  return v.subspan(2, std::min<size_t>(TvnMemory::ReadUInt16(v, 0), (v.size() - 2) / 2) * 2);
}

template <class T>
int Sign(T a, T b) { return a < b ? -1 : (b < a ? 1 : 0); }

template <class T>
int CompareNumbers(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  return Sign(TvnMemory::Read<T>(a, 0), TvnMemory::Read<T>(b, 0));
}

}  // namespace

// ----- definitions -----

TQdbEngineResult TQdbRelation::CalcIndexDefinition(const std::u16string& DefinitionText, bool Unique,
                                                   std::unique_ptr<TQdbSortDef>& IndexDef) {
  IndexDef.reset();
  std::unique_ptr<TQdbSortDef> def;
  if (!DefinitionText.empty() && DefinitionText.front() == u'(') {
    if (DefinitionText.size() < 2 || DefinitionText.back() != u')')
      return RecordFailure(TQdbEngineCode::InvalidIndexSpecification, {DefinitionText});
    def = std::make_unique<TQdbSortDef>(u"", DefinitionText.substr(1, DefinitionText.size() - 2), Unique, true);
  } else {
    def = std::make_unique<TQdbSortDef>(u"", DefinitionText, Unique, false);
  }
  const TQdbEngineResult result = CalcIndexDefinition(*def);
  if (result.Succeeded()) IndexDef = std::move(def);
  return result;
}

TQdbEngineResult TQdbRelation::CalcIndexDefinition(TQdbSortDef& IndexDef) {
  const std::u16string source = IndexDef.GetSource();
  auto fail = [&](TQdbEngineCode code) { return RecordFailure(code, {source}); };
  if (source.empty()) return fail(TQdbEngineCode::InvalidIndexSpecification);
  const int16_t level = GetLevel();
  if (IndexDef.IsCalculated) {
    try {
      if (!FServices) throw EQdbEngine(TQdbEngineCode::FeatureNotSupported, u"calculations");
      IndexDef.SetLevelCount(0);
      IndexDef.SetCalculation(FServices->CreateCalculation(source, level));
      TQdbCalculation& calc = *IndexDef.Calculation();
      calc.Prepare(FRltnIdx, {});
      const bool indexable = AdjustCalculatedKeyType(calc);
      if (indexable) {
        const TQdbDataType* type = calc.ResultType();
        IndexDef.AddLevel(TQdbSortItem{uint8_t(type->ColumnType()), 0, int16_t(type->GetDataSize()), false});
        IndexDef.IsVarSize = IsTextType(type->ColumnType());
        IndexDef.FSize = CalcIndexItemSize(IndexDef, level);
      }
      calc.Unprepare();
      return indexable ? TQdbEngineResult::Success() : fail(TQdbEngineCode::InvalidIndexSpecification);
    } catch (const EQdbEngine& e) {
      return RecordFailure(e);
    }
  }
  IndexDef.SetLevelCount(0);
  IndexDef.IsVarSize = false;
  TQdbEngineResult result = TQdbEngineResult::Success();
  int pos = 1;
  std::u16string item;
  int len = 0;
  bool descending = false;
  while (NextIndexFieldItem(source, pos, item, len, descending)) {
    if (item.empty()) {
      result = fail(TQdbEngineCode::InvalidIndexSpecification);
      continue;
    }
    if (IndexDef.LevelCount() >= GetMaxIndLevelCount()) {
      result = fail(TQdbEngineCode::TooManyIndexLevels);
      break;
    }
    int16_t column = FindColumn(item, FServices && FServices->CaseSensitive);
    int number = 0;
    bool digits = !item.empty();
    for (char16_t c : item) {
      digits = digits && c >= u'0' && c <= u'9';
      if (digits) number = std::min(number * 10 + (c - u'0'), 100000);
    }
    if (digits && number >= 1 && number <= GetColumnCount()) column = int16_t(number);
    if (column == 0) {
      result = fail(TQdbEngineCode::InvalidIndexSpecification);
      IndexDef.AddLevel(TQdbSortItem{});
      continue;
    }
    const TQdbColumnDef& col = *GetColumnDef(column);
    IndexDef.AddLevel(TQdbSortItem{uint8_t(col.GetColumnType()), column, col.Size, descending});
    if (LevelFeatures(level).VarSizeIndexKeys && IsTextType(col.GetColumnType())) IndexDef.IsVarSize = true;
  }
  if (result.Succeeded()) IndexDef.FSize = CalcIndexItemSize(IndexDef, level);
  return result;
}

bool TQdbRelation::AdjustCalculatedKeyType(TQdbCalculation& Calculation) {
  const TQdbDataType* type = Calculation.ResultType();
  if (type == nullptr) return false;
  const int16_t level = GetLevel();
  const bool typed = LevelFeatures(level).TypedCalculatedKeys;
  const TQdbDataType* forced = nullptr;
  switch (type->ColumnType()) {
    case ctString:
    case ctMemo:
      if (!(typed && type->GetDataSize() < 257)) forced = TQdbDataType::GetStringType(ctString, typed, 255, u"", level);
      break;
    case ctWideString:
    case ctWideMemo:
      if (!(typed && type->GetDataSize() < 257)) forced = TQdbDataType::GetStringType(ctWideString, typed, 127, u"", level);
      break;
    case ctFloat:
      forced = TQdbDataType::GetDataType(ctFloat, typed, level);
      break;
    case ctByte:
    case ctLongInt:
    case ctInt64:
      if (!typed) forced = TQdbDataType::GetDataType(ctInt64, false, level);
      break;
    default:
      return false;
  }
  if (forced) Calculation.ForceResultType(forced);
  return true;
}

bool TQdbRelation::CheckIndexDefinition(const TQdbSortDef& IndexDefinition) {
  auto fail = [&](TQdbEngineCode code, std::initializer_list<FormatArg> args) {
    RecordFailure(code, args);
    return false;
  };
  const int16_t level = GetLevel();
  if (IndexDefinition.IsCalculated) {
    const TQdbCalculation* calc = IndexDefinition.Calculation();
    const TQdbDataType* type = calc ? calc->ResultType() : nullptr;
    if (IndexDefinition.LevelCount() != 1 || type == nullptr)
      return fail(TQdbEngineCode::InvalidIndexSpecification, {IndexDefinition.Name()});
    const TQdbSortItem& item = IndexDefinition.Level(0);
    if (item.ColumnType != type->ColumnType() || item.ColumnNo != 0 || item.Size != type->GetDataSize())
      return fail(TQdbEngineCode::InvalidIndexSpecification, {IndexDefinition.Name()});
  } else {
    if (IndexDefinition.IsVarSize && !LevelFeatures(level).VarSizeIndexKeys)
      return fail(TQdbEngineCode::FeatureNotSupportedByLevel, {IndexDefinition.Name(), u"Variable size"});
    for (int i = 0; i < IndexDefinition.LevelCount(); ++i) {
      const TQdbSortItem& item = IndexDefinition.Level(i);
      if (item.ColumnNo < 1 || item.ColumnNo > GetColumnCount())
        return fail(TQdbEngineCode::InvalidIndexSpecification, {Format(u"Level %d", {i + 1})});
      const TQdbColumnDef& col = *GetColumnDef(item.ColumnNo);
      const int16_t type = col.GetColumnType();
      if ((item.ColumnType != 25 && item.ColumnType != type) || !CanIndexColumnType(type))
        return fail(TQdbEngineCode::InvalidIndexSpecification, {col.Name});
      if (item.ColumnType == 25 ? item.Size != 4
                                : (!IsTextType(item.ColumnType) && item.Size != col.Size))
        return fail(TQdbEngineCode::InvalidIndexSpecification, {col.Name});
      // Text levels may be prefixes, never longer than the column, and hold a length.
      if (IsTextType(item.ColumnType) && (item.Size > col.Size || item.Size < (col.HasNullByte() ? 3 : 2)))
        return fail(TQdbEngineCode::InvalidIndexSpecification, {col.Name});
    }
  }
  const int32_t size = CalcIndexItemSize(IndexDefinition, level);
  if (size <= 4 || size > GetMaxIndSize())
    return fail(TQdbEngineCode::IndexDataTooLarge, {CalcIndexSpecification(IndexDefinition, true, false, 0, false)});
  return true;
}

std::u16string TQdbRelation::CalcIndexSpecification(const TQdbSortDef& IndexDef, bool Readable,
                                                     bool FieldNumbers, int WithSize, bool Reverse) {
  return IndexDef.CalcSpecification(FColumnDefs, Readable, FieldNumbers, WithSize, Reverse);
}

std::u16string TQdbRelation::GetIndexSpecification(TQdbIndexNo IndexNo, bool Readable,
                                                    bool FieldNumbers, int WithSize, bool Reverse) {
  if (!CheckIndexOpen(IndexNo, false)) return {};
  return CalcIndexSpecification(*GetIndexFile(IndexNo)->IndexDef(), Readable, FieldNumbers, WithSize, Reverse);
}

// ----- items -----

int32_t TQdbRelation::EncodeKeyLevel(std::span<const uint8_t> Field, const TQdbColumnDef& Column,
                                     const TQdbSortDef& SortDef, int LevelIndex,
                                     std::span<uint8_t> Key) {
  const TQdbSortItem& item = SortDef.Level(LevelIndex - 1);
  const int16_t level = GetLevel();
  const bool hasNull = Column.HasNullByte();
  const size_t size = size_t(item.Size);
  if (Field.size() < size || Field.size() < size_t(Column.Size) || Key.size() < size)
    RaiseDamagedField(Column.Position, item.Size);
  std::memcpy(Key.data(), Field.data(), size);
  const bool prefix = item.Size < Column.Size;
  if (prefix && IsTextType(item.ColumnType)) {
    // Lower the stored length to the characters the level holds.
    const size_t at = hasNull && LevelFeatures(level).LeadingNullIndicator ? 1 : 0;
    const bool word = item.ColumnType == ctWideString || WordCounted(Column.Size, hasNull);
    const int32_t room = item.Size - (word ? 2 : 1) - (hasNull ? 1 : 0);
    const int32_t fit = std::max(0, item.ColumnType == ctWideString ? room / 2 : room);
    if (word)
      TvnMemory::WriteUInt16(Key, at, uint16_t(std::min<int32_t>(TvnMemory::ReadUInt16(Key, at), fit)));
    else
      TvnMemory::WriteUInt8(Key, at, uint8_t(std::min<int32_t>(Key[at], fit)));
  }
  const int32_t used = CalcLevelKeySize(Key.first(size), SortDef, LevelIndex, hasNull, level, Column.Size);
  const TQdbLevelFeatures& features = LevelFeatures(level);
  if (hasNull && features.NullValues && !features.LeadingNullIndicator && (SortDef.IsVarSize || prefix))
    Key[size_t(used) - 1] = Field[size_t(Column.Size) - 1];
  else if (hasNull && !features.NullValues)
    Key[size_t(used) - 1] = 0;
  return used;
}

const TQdbDataType* TQdbRelation::CalculatedKeyType(const TQdbSortDef& SortDef,
                                                    std::span<uint8_t> Key, TQdbDataValue& Value) {
  const TQdbCalculation* calc = SortDef.Calculation();
  const TQdbDataType* type = calc ? calc->ResultType() : nullptr;
  // The key's image must lie inside the item: a type larger than the stored key is refused.
  if (type == nullptr || size_t(type->GetDataSize()) > Key.size())
    throw EQdbEngine(TQdbEngineCode::InconsistentIndexDefinition, SortDef.Name());
  type->SetReference(Value, Key.data());
  return type;
}

size_t TQdbRelation::CalcIndexInfo(TQdbConstRecordBytes RecBuffer, const TQdbSortDef& IndexDef,
                                   int32_t RecordNo, TQdbLongIndexInfo IndexInfo) {
  SetDateiVerweis(IndexInfo, RecordNo);
  ClearIndexKey(IndexInfo);
  const std::span<uint8_t> key = IndexInfo.subspan(4);
  const int16_t level = GetLevel();
  if (IndexDef.IsCalculated) {
    TQdbDataValue value;
    const TQdbDataType* type = CalculatedKeyType(IndexDef, key, value);
    IndexDef.Calculation()->Calculate(FRltnIdx, RecBuffer, value);
    if (!TQdbDataType::IsReference(value)) {
      // A result that did not land in the key (texts are built apart) is stored there now.
      TQdbDataValue stored;
      type->SetReference(stored, key.data());
      type->Assign(stored, value, type);
      type->DoneValue(value);
    }
    SetDateiVerweis(IndexInfo, RecordNo);
    if (!IndexDef.IsVarSize) return size_t(type->GetDataSize());
    return size_t(CalcLevelKeySize(key, IndexDef, 1, type->GetHasNullByte(), level, type->GetDataSize()));
  }
  size_t o = 0;
  for (int i = 0; i < IndexDef.LevelCount(); ++i) {
    const TQdbSortItem& item = IndexDef.Level(i);
    const TQdbColumnDef& col = *GetColumnDef(item.ColumnNo);
    if (item.ColumnType == 25) {
      // A level of a relation-column link table: the linked record's number for its id.
      const int32_t recordId = TvnMemory::ReadInt32(RecBuffer, LinkTableIdOffset(item));
      TQdbRelation& linked = LinkTableLevelRelation(col);
      // A search that fails gives no key: a record number of 0 would file the item wrongly.
      const TQdbEngineResult recordNo = linked.FindRecordId(recordId);
      if (recordNo.Failed()) throw EQdbEngine(recordNo.Failure(), linked.GetName());
      TvnMemory::WriteInt32(key, o, recordNo.Value());
      o += 4;
      continue;
    }
    if (size_t(col.Position) + size_t(col.Size) > RecBuffer.size()) RaiseDamagedField(col.Position, col.Size);
    o += size_t(EncodeKeyLevel(RecBuffer.subspan(size_t(col.Position), size_t(col.Size)), col, IndexDef,
                               i + 1, key.subspan(o)));
  }
  return o;
}

bool TQdbRelation::CalcInt32IndexInfo(const TQdbSortDef& IndexDef, int32_t Value, int32_t RecordNo,
                                      TQdbLongIndexInfo IndexInfo) {
  if (IndexDef.IsCalculated || IndexDef.LevelCount() != 1) return false;
  const TQdbSortItem& item = IndexDef.Level(0);
  if (item.ColumnType == 25 || item.ColumnNo < 1 || item.ColumnNo > GetColumnCount()) return false;
  const TQdbColumnDef& col = *GetColumnDef(item.ColumnNo);
  const int16_t type = col.GetColumnType();
  // The field's image as a record holds it (the number and its indicator), then the key of it.
  std::array<uint8_t, 8> field{};
  if ((type != ctLongInt && type != ctRecordId) || col.Size < 4 || size_t(col.Size) > field.size()) return false;
  const std::span<uint8_t> image = std::span<uint8_t>(field).first(size_t(col.Size));
  FieldSetInt32(image, 0, col.Size, false, Value, GetLevel(), col.HasNullByte());
  SetDateiVerweis(IndexInfo, RecordNo);
  ClearIndexKey(IndexInfo);
  EncodeKeyLevel(image, col, IndexDef, 1, IndexInfo.subspan(4));
  return true;
}

void TQdbRelation::CalcRecordIdIndexInfo(int32_t RecordId, int32_t RecordNo, TQdbLongIndexInfo IndexInfo) {
  SetDateiVerweis(IndexInfo, RecordNo);
  TvnMemory::WriteInt32(IndexInfo, 4, RecordId);
}

TQdbEngineResult TQdbRelation::StringToIndex(TQdbIndexNo IndexNo, const std::u16string& Str,
                                             int32_t RecordNo, char16_t Separator,
                                             TQdbLongIndexInfo IndexInfo) {
  if (!CheckIndexOpen(IndexNo, true)) return TQdbEngineCode::InconsistentIndexDefinition;
  const TQdbSortDef& def = *GetIndexFile(IndexNo)->IndexDef();
  SetDateiVerweis(IndexInfo, RecordNo);
  ClearIndexKey(IndexInfo);
  const std::span<uint8_t> key = IndexInfo.subspan(4);
  int pos = 1;
  std::u16string item;
  // Each level's text becomes a value of the level's own type (for a calculated key the
  // key's stored type) and is encoded with the level's stored size, so a prefix or
  // variable-size level gets the layout stored items have and nothing is written past the
  // item.
  auto fill = [&](const TQdbDataType& type, TQdbDataValue& value, bool descending) {
    if (NextListItem(Str, Separator, u'"', item, pos)) {
      std::u16string_view text(item);
      while (!text.empty() && text.front() == u' ') text.remove_prefix(1);
      while (!text.empty() && text.back() == u' ') text.remove_suffix(1);
      if (text.size() >= 2 && ((text.front() == u'(' && text.back() == u')') ||
                               (text.front() == u'\'' && text.back() == u'\'') ||
                               (text.front() == u'"' && text.back() == u'"')))
        text = text.substr(1, text.size() - 2);
      type.ConvertFromString(value, text);
    } else if (descending ? RecordNo == 1 : RecordNo == 2147483647) {
      type.GetMaximum(value);
    } else {
      type.GetMinimum(value);
    }
  };
  try {
    if (def.IsCalculated) {
      TQdbDataValue value;
      const TQdbDataType* type = CalculatedKeyType(def, key, value);
      fill(*type, value, def.Level(0).Descending);
      return TQdbEngineResult::Success();
    }
    size_t o = 0;
    for (int i = 0; i < def.LevelCount(); ++i) {
      const TQdbColumnDef& col = *GetColumnDef(def.Level(i).ColumnNo);
      std::vector<uint8_t> field(size_t(col.Size), 0);
      TQdbDataValue value;
      col.DataType->SetReference(value, field.data());
      fill(*col.DataType, value, def.Level(i).Descending);
      o += size_t(EncodeKeyLevel(field, col, def, i + 1, key.subspan(o)));
    }
    return TQdbEngineResult::Success();
  } catch (const EQdbEngine& e) {
    return RecordFailure(e);
  } catch (const EConvertError&) {
    // A text that is no value of its level.
    return RecordFailure(TQdbEngineCode::InvalidParameterValue, {item});
  }
}

TQdbRelation& TQdbRelation::LinkTableLevelRelation(const TQdbColumnDef& Column) {
  const auto* link = dynamic_cast<const TQdbAdlColumnDef*>(&Column);
  TQdbRelation* linked = link && FServices
      ? RelationList().GetSessionRelation(FServices->SessionHdl(), link->LinkedRltnIdx) : nullptr;
  if (linked == nullptr) throw EQdbEngine(TQdbEngineCode::IndexNotFoundOrInvalid, Column.Name);
  return *linked;
}

size_t TQdbRelation::LinkTableIdOffset(const TQdbSortItem& Item) { return Item.ColumnNo == 1 ? 0 : 4; }

TQdbEngineResult TQdbRelation::WriteIndexInfo(TQdbIndexNo IndexNo, PQdbLongIndexInfo IndexInfo,
                                              TQdbRecordBytes Buffer) {
  if (!CheckIndexOpen(IndexNo, true)) return TQdbEngineCode::InconsistentIndexDefinition;
  const TQdbSortDef& def = *GetIndexFile(IndexNo)->IndexDef();
  if (def.IsCalculated) return TQdbEngineResult::Success();
  const int16_t level = GetLevel();
  try {
    if (IndexInfo.size() < 4) throw EQdbEngine(TQdbEngineCode::IndexCorrupt, def.Name());
    const PQdbLongIndexInfo key = IndexInfo.subspan(4);
    size_t o = 0;
    for (int i = 0; i < def.LevelCount(); ++i) {
      const TQdbSortItem& item = def.Level(i);
      const TQdbColumnDef& col = *GetColumnDef(item.ColumnNo);
      const PQdbLongIndexInfo at = key.subspan(std::min(o, key.size()));
      if (item.ColumnType == 25) {
        // The key holds the linked record's number; its field holds that record's id.
        // A linked record that cannot be read fails the write-back instead of giving id 0.
        const int32_t recordNo = TvnMemory::ReadInt32(at, 0);
        const TQdbEngineResult id =
            recordNo > 0 ? LinkTableLevelRelation(col).ReadRecordId(recordNo) : TQdbEngineResult::Success();
        if (id.Failed()) return id;
        TvnMemory::WriteInt32(Buffer, LinkTableIdOffset(item), id.Value());
        o += 4;
        continue;
      }
      const bool hasNull = col.HasNullByte();
      const size_t used = size_t(CalcLevelKeySize(at, def, i + 1, hasNull, level, col.Size));
      if (used > at.size()) throw EQdbEngine(TQdbEngineCode::IndexCorrupt, def.Name());
      if (size_t(col.Position) + size_t(col.Size) > Buffer.size()) RaiseDamagedField(col.Position, col.Size);
      const std::span<uint8_t> field = Buffer.subspan(size_t(col.Position), size_t(col.Size));
      std::fill(field.begin(), field.end(), 0);
      // A shortened level at levels 4 and 5 keeps the field's trailing indicator in its last
      // byte; any other level is the field's leading bytes as they are.
      if (hasNull && LevelFeatures(level).NullValues && !LevelFeatures(level).LeadingNullIndicator &&
          (def.IsVarSize || item.Size < col.Size)) {
        std::copy_n(at.begin(), std::min(used - 1, field.size() - 1), field.begin());
        field.back() = at[used - 1];
      } else {
        std::copy_n(at.begin(), std::min(used, field.size()), field.begin());
      }
      // Below level 4 keys clear the indicator, so a written field is a present value.
      if (hasNull && !LevelFeatures(level).NullValues) field.back() = 1;
      // Texts are stored again through the field's own access, which checks the length the
      // key brought against the field.
      if (item.ColumnType == ctString) {
        std::string text;
        const bool present = GetAnsiString(Buffer, item.ColumnNo, text);
        SetAnsiString(Buffer, item.ColumnNo, text, !present);
      } else if (item.ColumnType == ctWideString) {
        std::u16string text;
        const bool present = GetWideString(Buffer, item.ColumnNo, text);
        SetWideString(Buffer, item.ColumnNo, text, !present);
      }
      o += used;
    }
    return TQdbEngineResult::Success();
  } catch (const EQdbEngine& e) {
    return RecordFailure(e);
  }
}

TQdbEngineResult TQdbRelation::CompleteIndexInfo(TQdbLongIndexInfo IndexInfo, TQdbIndexNo IndexNo,
                                                 int LevelCount, bool Upper) {
  if (!CheckIndexOpen(IndexNo, true)) return TQdbEngineCode::InconsistentIndexDefinition;
  const TQdbSortDef& def = *GetIndexFile(IndexNo)->IndexDef();
  const auto extreme = [Upper](const TQdbDataType& type, TQdbDataValue& value, bool descending) {
    if (descending == Upper) type.GetMinimum(value); else type.GetMaximum(value);
  };
  const int first = std::max(LevelCount, 0);
  try {
    if (def.IsCalculated) {
      // The key is no field: an open bound is the result type's extreme itself.
      if (first < 1) {
        ClearIndexKey(IndexInfo);
        TQdbDataValue value;
        extreme(*CalculatedKeyType(def, IndexInfo.subspan(4), value), value, def.Level(0).Descending);
      }
      return TQdbEngineResult::Success();
    }
    if (int32_t(FRecBuffer.size()) < GetRecordSize()) FRecBuffer.assign(size_t(GetRecordSize()), 0);
    if (const TQdbEngineResult written = WriteIndexInfo(IndexNo, IndexInfo, FRecBuffer); written.Failed())
      return written;
    for (int i = first; i < def.LevelCount(); ++i) {
      const TQdbSortItem& item = def.Level(i);
      if (item.ColumnType == 25) continue;  // a record number, set in the key below
      const TQdbColumnDef& col = *GetColumnDef(item.ColumnNo);
      std::vector<uint8_t> scratch(size_t(col.Size), 0);
      TQdbDataValue value;
      col.DataType->SetReference(value, scratch.data());
      extreme(*col.DataType, value, item.Descending);
      if (const TQdbEngineResult put = PutValue(FRecBuffer, item.ColumnNo, value, col.DataType); put.Failed())
        return put;
    }
    CalcIndexInfo(FRecBuffer, def, DateiVerweis(IndexInfo), IndexInfo);
    // Link-table levels hold record numbers, whose extremes no record id leads to.
    const std::span<uint8_t> key = IndexInfo.subspan(4);
    size_t o = 0;
    for (int i = 0; i < def.LevelCount(); ++i) {
      const TQdbSortItem& item = def.Level(i);
      if (item.ColumnType == 25) {
        if (i >= first) TvnMemory::WriteInt32(key, o, item.Descending == Upper ? INT32_MIN : INT32_MAX);
        o += 4;
        continue;
      }
      const TQdbColumnDef& col = *GetColumnDef(item.ColumnNo);
      o += size_t(CalcLevelKeySize(key.subspan(std::min(o, key.size())), def, i + 1, col.HasNullByte(),
                                   GetLevel(), col.Size));
    }
    return TQdbEngineResult::Success();
  } catch (const EQdbEngine& e) {
    return RecordFailure(e);
  }
}

TQdbEngineResult TQdbRelation::CalcRangeInfo(bool IndexAccess, TQdbIndexNo IndexNo,
                                             const std::u16string& IndStr, TQdbLongIndexInfo IndexInfo,
                                             char16_t Separator, bool First) {
  if (IndexAccess) return StringToIndex(IndexNo, IndStr, First ? 1 : 2147483647, Separator, IndexInfo);
  int64_t number = 0;
  bool valid = !IndStr.empty() && IndStr.size() <= 10;
  for (char16_t c : IndStr) {
    valid = valid && c >= u'0' && c <= u'9';
    if (valid) number = number * 10 + (c - u'0');
  }
  if (!valid || number > 2147483647) return RecordFailure(TQdbEngineCode::InvalidNumber, {IndStr});
  SetDateiVerweis(IndexInfo, int32_t(number));
  return TQdbEngineResult::Success();
}

std::u16string TQdbRelation::IndString(TQdbConstRecordBytes RecBuffer, TQdbIndexNo IndexNo) {
  if (!CheckIndexOpen(IndexNo, true)) return {};
  TQdbIndexFile& index = *GetIndexFile(IndexNo);
  const TQdbSortDef& def = *index.IndexDef();
  if (def.IsCalculated) {
    const TQdbLongIndexInfo info = index.GetWorkInfo(0);
    CalcIndexInfo(RecBuffer, def, 0, info);
    TQdbDataValue value;
    const TQdbDataType* type = CalculatedKeyType(def, info.subspan(4), value);
    switch (type->ColumnType()) {
      case ctFloat: return type->IsNull(value) ? u"" : FloatToStrDot(type->GetDouble(value));
      case ctString:
      case ctWideString: return type->IsNull(value) ? u"" : type->ConvertToString(value);
      default: return {};
    }
  }
  std::u16string text;
  for (int i = 0; i < def.LevelCount(); ++i) {
    const TQdbSortItem& item = def.Level(i);
    const TQdbColumnDef& col = *GetColumnDef(item.ColumnNo);
    if (size_t(col.Position) + size_t(col.Size) > RecBuffer.size()) RaiseDamagedField(col.Position, col.Size);
    TQdbDataValue value;
    col.DataType->SetReference(value, const_cast<uint8_t*>(RecBuffer.data()) + col.Position);
    std::u16string field = col.DataType->IsNull(value) ? u"" : col.DataType->ConvertToString(value);
    field.erase(0, std::min(field.find_first_not_of(u' '), field.size()));
    if (item.ColumnType == ctString) field = field.substr(0, size_t(std::max(0, item.Size - 1 - (col.HasNullByte() ? 1 : 0))));
    if (i > 0) text += u", ";
    text += field;
  }
  return text;
}

int16_t TQdbRelation::FindIndexField(int16_t FieldNo, TQdbIndexNo IndexNo, int32_t& Pos) {
  Pos = -1;
  if (!CheckIndexOpen(IndexNo, true)) return 0;
  const TQdbSortDef& def = *GetIndexFile(IndexNo)->IndexDef();
  if (def.IsCalculated) return 0;
  int32_t offset = 0;
  for (int i = 0; i < def.LevelCount(); ++i) {
    const TQdbSortItem& item = def.Level(i);
    if (item.ColumnNo == FieldNo && item.Size == GetFieldSize(FieldNo)) {
      Pos = offset;
      return int16_t(i + 1);
    }
    offset += item.Size;
  }
  return 0;
}

bool TQdbRelation::GetValueFromIndex(TQdbIndexNo IndexNo, PQdbLongIndexInfo IndexInfo,
                                     int16_t FieldNo, TQdbDataValue& Value) {
  TQdbDataValue stored;
  if (!ReferToIndexField(IndexNo, IndexInfo, FieldNo, stored)) return false;
  GetColumnDef(FieldNo)->DataType->CopyTo(stored, Value);
  return true;
}

bool TQdbRelation::ReferToIndexField(TQdbIndexNo IndexNo, PQdbLongIndexInfo IndexInfo,
                                     int16_t FieldNo, TQdbDataValue& Ref) {
  if (!CheckIndexOpen(IndexNo, true)) return false;
  if (!LevelFeatures(GetLevel()).NullValues && GetHasNullByte(FieldNo)) return false;
  int32_t pos = 0;
  const int16_t levelNo = FindIndexField(FieldNo, IndexNo, pos);
  if (levelNo < 1) return false;
  const TQdbSortDef& def = *GetIndexFile(IndexNo)->IndexDef();
  const TQdbColumnDef& col = *GetColumnDef(FieldNo);
  if (def.IsVarSize) {
    // Levels before it occupy their used bytes in a stored item.
    pos = 0;
    for (int i = 1; i < levelNo; ++i) {
      const TQdbColumnDef& before = *GetColumnDef(def.Level(i - 1).ColumnNo);
      pos += CalcLevelKeySize(IndexInfo.subspan(std::min(IndexInfo.size(), size_t(4 + pos))), def, i,
                              before.HasNullByte(), GetLevel(), before.Size);
    }
  }
  if (IndexInfo.size() < size_t(4 + pos) + size_t(col.Size)) return false;
  col.DataType->SetReference(Ref, const_cast<uint8_t*>(IndexInfo.data()) + 4 + pos);
  return true;
}

// ----- comparison -----

namespace {

// Whether UTF-16 bytes end in a zero character: a key text so cut is the upper bound of a
// prefix range.
bool EndsInZero(std::span<const uint8_t> Text) {
  return Text.size() >= 2 && Text[Text.size() - 2] == 0 && Text.back() == 0;
}

// Whether Text (UTF-16 bytes) holds no zero character and begins with the characters of
// Bound (which ends in a zero character, EndsInZero) before that zero, where those are plain
// ASCII characters (1 to 0x7F). A key text ends at its first zero, and one so cut sorts
// right after every text that begins with it; the same characters compare equal under every
// collation, and ASCII characters expand to no ligature, so the order needs no collation call.
bool BeginsWithPlainPrefix(std::span<const uint8_t> Text, std::span<const uint8_t> Bound) {
  const std::span<const uint8_t> prefix = Bound.first(Bound.size() - 2);
  if (Text.size() < prefix.size() || !std::equal(prefix.begin(), prefix.end(), Text.begin())) return false;
  for (size_t i = 0; i < prefix.size(); i += 2)
    if (prefix[i] == 0 || prefix[i] > 0x7F || prefix[i + 1] != 0) return false;
  for (size_t i = prefix.size(); i + 1 < Text.size(); i += 2)
    if (Text[i] == 0 && Text[i + 1] == 0) return false;
  return true;
}

// Two wide texts of key or record bytes under a collation, one of which holds a zero
// character or more than TShortWideChars::kChars characters: read in place where they stand
// at a character boundary, else copied out, and looked through for a zero character in the
// same pass. Out of line, so that the comparison of short texts sets up none of its room.
[[gnu::noinline]] int CompareLongOrCutWideTexts(std::span<const uint8_t> c1, std::span<const uint8_t> c2,
                                                TStrCmpOptions Options, TLocaleId LocaleId,
                                                const oslocale::TSharedCollator* Collator) {
  size_t zero1, zero2;
  const TAlignedWideChars t1(c1, zero1), t2(c2, zero2);
  // Stored texts hold no zero character (only a prefix range's bound or a damaged record's
  // does): found so, they go straight to the collation, which orders them as keys.
  if (zero1 == std::u16string_view::npos && zero2 == std::u16string_view::npos)
    return Collator ? Collator->Compare(t1.View(), t2.View()) : LocaleCompareW(t1.View(), t2.View(), Options, LocaleId);
  if (EndsInZero(c2) && BeginsWithPlainPrefix(c1, c2)) return -1;
  if (EndsInZero(c1) && BeginsWithPlainPrefix(c2, c1)) return 1;
  return CompareKeyTextsW(t1.View(), t2.View(), Options, LocaleId);
}

// The characters of two wide texts of key or record bytes under a collation. Collator,
// where given, is the SystemCollation of Options and LocaleId, which texts without a zero
// character compare by directly. Short texts without a zero character (the stored titles and
// names of nearly every comparison) are read onto the stack, whatever their offset, and go
// straight to the collation: the same characters the general reading hands it, so the same
// order. Inlined into the comparison of a title index's keys, a dozen of which a descent
// makes.
[[gnu::always_inline]] inline int CompareWideChars(std::span<const uint8_t> c1, std::span<const uint8_t> c2,
                                                   TStrCmpOptions Options, TLocaleId LocaleId,
                                                   const oslocale::TSharedCollator* Collator) {
  if (TShortWideChars::Fits(c1) && TShortWideChars::Fits(c2)) {
    const TShortWideChars t1(c1), t2(c2);
    if (!t1.HoldsZero() && !t2.HoldsZero())
      return Collator ? Collator->Compare(t1.View(), t2.View()) : LocaleCompareW(t1.View(), t2.View(), Options, LocaleId);
  }
  return CompareLongOrCutWideTexts(c1, c2, Options, LocaleId, Collator);
}

// Two wide texts of key or record bytes (each its count, then its characters) under a
// collation, for the comparison of fields: apart from it, so that the comparison of fields
// of other types needs no room for the copies.
[[gnu::noinline]] int CompareWideTexts(std::span<const uint8_t> a, std::span<const uint8_t> b, TStrCmpOptions Options,
                                       TLocaleId LocaleId) {
  return CompareWideChars(CountedWideChars(a), CountedWideChars(b), Options, LocaleId, nullptr);
}

// CompareFields of a relation of that level (the key comparison passes the level it read
// once for all levels of a key).
int CompareFieldBytes(int16_t level, PQdbLongIndexInfo Value1, PQdbLongIndexInfo Value2, int16_t DataType,
                      int32_t DataSize1, int32_t DataSize2, int32_t FieldSize, bool HasNullByte,
                      TLocaleId LocaleId, TStrCmpOptions Options) {
  DataSize1 = std::clamp<int32_t>(DataSize1, 0, int32_t(Value1.size()));
  DataSize2 = std::clamp<int32_t>(DataSize2, 0, int32_t(Value2.size()));
  const TQdbLevelFeatures& features = LevelFeatures(level);
  const bool leading = HasNullByte && features.LeadingNullIndicator;
  if (leading) {
    if (DataSize1 < 1 || DataSize2 < 1) return Sign(DataSize1, DataSize2);
    if (Value1[0] == 0 || Value2[0] == 0) return int(Value1[0]) - int(Value2[0]);
  }
  const bool trailing = HasNullByte && !features.LeadingNullIndicator;
  const size_t at = leading ? 1 : 0;
  const size_t end1 = size_t(DataSize1) - (trailing && DataSize1 > 0 ? 1 : 0);
  const size_t end2 = size_t(DataSize2) - (trailing && DataSize2 > 0 ? 1 : 0);
  if (trailing && (DataSize1 < 1 || DataSize2 < 1)) return Sign(DataSize1, DataSize2);
  const bool compare = !(features.NullValues && trailing && (Value1[size_t(DataSize1) - 1] == 0 || Value2[size_t(DataSize2) - 1] == 0));
  if (compare && end1 >= at && end2 >= at) {
    const std::span<const uint8_t> a = Value1.subspan(at, end1 - at);
    const std::span<const uint8_t> b = Value2.subspan(at, end2 - at);
    int c = 0;
    switch (DataType) {
      case ctChar: case ctByte: case ctBoolean: case ctEnum:
        c = CompareNumbers<uint8_t>(a, b);
        break;
      // Equal keys are common in an index of few distinct values: the same text is equal
      // under every collation and needs none of its work. Texts compare as keys hold them: a
      // zero character (a range's upper bound, or a damaged record's) ends the text.
      case ctString: {
        if (std::ranges::equal(a, b)) break;
        const bool word = WordCounted(FieldSize, HasNullByte);
        c = CompareKeyTextsA(AnsiText(a, word), AnsiText(b, word), Options, LocaleId);
        break;
      }
      case ctWideString:
        if (!std::ranges::equal(a, b)) c = CompareWideTexts(a, b, Options, LocaleId);
        break;
      case ctInt16: c = CompareNumbers<int16_t>(a, b); break;
      case ctFloat: c = CompareNumbers<double>(a, b); break;
      case ctTime: c = DataSize1 < 4 ? CompareNumbers<int16_t>(a, b) : CompareNumbers<int32_t>(a, b); break;
      case ctDate: case ctRecordId: case ctLink: case ctLongInt: case 25:
        c = CompareNumbers<int32_t>(a, b);
        break;
      case ctDateTime:
        c = CompareNumbers<int32_t>(a, b);
        if (c == 0) c = CompareNumbers<int32_t>(a.subspan(4), b.subspan(4));
        break;
      case ctInt64: c = CompareNumbers<int64_t>(a, b); break;
      case ctGuid: c = CompareGuids(TvnMemory::ReadGuid(a, 0), TvnMemory::ReadGuid(b, 0)); break;
      default: break;
    }
    if (c != 0 || features.NullValues || !HasNullByte) return c;
  }
  if (DataSize1 < 1 || DataSize2 < 1) return 0;
  return int(Value1[size_t(DataSize1) - 1]) - int(Value2[size_t(DataSize2) - 1]);
}


bool IsInt32KeyType(int16_t type) {
  return type == ctDate || type == ctRecordId || type == ctLink || type == ctLongInt || type == 25;
}

// Level Index of Def as the comparison reads it, from the relation of that table level.
TQdbKeyOrder::TLevel ReadKeyLevel(TQdbRelation& relation, const TQdbSortDef& def, int index, int16_t tableLevel) {
  const TQdbSortItem& item = def.Level(index);
  TQdbKeyOrder::TLevel level;
  level.ColumnType = item.ColumnType;
  level.Descending = item.Descending;
  if (def.IsCalculated) {
    const TQdbCalculation* calc = def.Calculation();
    level.HasNull = calc && calc->ResultType() ? calc->ResultType()->GetHasNullByte()
                                               : LevelFeatures(tableLevel).LeadingNullIndicator;
    level.FieldSize = item.Size;
    level.LocaleId = BuiltInLocaleId;
  } else {
    const TQdbColumnDef* col = relation.GetColumnDef(item.ColumnNo);
    if (col == nullptr) throw EQdbEngine(TQdbEngineCode::IndexCorrupt, def.Name());
    level.HasNull = item.ColumnType != 25 && col->HasNullByte();
    level.FieldSize = col->Size;
    // A text level takes its collation from the column's string type. A damaged index or
    // table definition can name a text level on a column of another type: that index is
    // damaged, not a string type to read.
    if (IsTextType(item.ColumnType)) {
      const auto* text = dynamic_cast<const TQdbStringType*>(col->DataType);
      if (text == nullptr) throw EQdbEngine(TQdbEngineCode::IndexCorrupt, def.Name());
      level.LocaleId = text->LocaleId();
      level.Options = text->StrCmpOptions();
    }
  }
  level.Int32 = IsInt32KeyType(item.ColumnType) && item.Size == (level.HasNull ? 5 : 4) &&
                (!level.HasNull || LevelFeatures(tableLevel).LeadingNullIndicator);
  return level;
}

// A 32-bit number level at a and b, which the caller checked to hold it: a leading null
// indicator first, then the number. Read in place, as every comparison of an id's index
// reads it several times per page of a search.
inline int CompareInt32Level(const uint8_t* a, const uint8_t* b, bool hasNull) {
  if (hasNull) {
    if (a[0] == 0 || b[0] == 0) return int(a[0]) - int(b[0]);
    ++a;
    ++b;
  }
  int32_t x, y;
  std::memcpy(&x, a, sizeof x);
  std::memcpy(&y, b, sizeof y);
  return int(x > y) - int(x < y);
}

// The keys x and y (the items without their record numbers) under def, level i read by
// levelAt(i): their sign, and in `decided` (when given) the index of the first level on which
// they differ (levelCount when they agree on all). A 32-bit number level compares in place;
// every other level by the comparison of fields, text levels of a variable-size key by their
// used bytes.
template <class LevelAt>
int CompareKeys(PQdbLongIndexInfo x, PQdbLongIndexInfo y, const TQdbSortDef& def, int levelCount,
                int16_t tableLevel, TStrCmpOptions options, LevelAt levelAt, int* decided = nullptr) {
  size_t o1 = 0, o2 = 0;
  for (int i = 0; i < levelCount; ++i) {
    const TQdbKeyOrder::TLevel& level = levelAt(i);
    const PQdbLongIndexInfo a = x.subspan(std::min(o1, x.size())), b = y.subspan(std::min(o2, y.size()));
    int c;
    int32_t s1, s2;
    if (level.Int32 && a.size() >= size_t(4 + level.HasNull) && b.size() >= size_t(4 + level.HasNull)) {
      s1 = s2 = 4 + level.HasNull;
      c = CompareInt32Level(a.data(), b.data(), level.HasNull);
    } else {
      s1 = CalcLevelKeySize(a, def, i + 1, level.HasNull, tableLevel, level.FieldSize);
      s2 = CalcLevelKeySize(b, def, i + 1, level.HasNull, tableLevel, level.FieldSize);
      c = CompareFieldBytes(tableLevel, a, b, level.ColumnType, s1, s2, level.FieldSize, level.HasNull,
                            level.LocaleId, TStrCmpOptions(level.Options | options));
    }
    if (c != 0) {
      if (decided) *decided = i;
      return (level.Descending ? -c : c) < 0 ? -1 : 1;
    }
    o1 += size_t(s1);
    o2 += size_t(s2);
  }
  if (decided) *decided = levelCount;
  return 0;
}

// IndexCorrupt for def, out of line: the comparisons that look for damage stay small.
[[noreturn, gnu::cold, gnu::noinline]] void RaiseIndexCorrupt(const TQdbSortDef& def) {
  throw EQdbEngine(TQdbEngineCode::IndexCorrupt, def.Name());
}

// The bytes a key of one wide-text level uses (CompareTextKeys), read twice by every
// comparison of a title index: inline, its failure out of the way.
inline size_t TextKeySize(PQdbLongIndexInfo key, const TQdbSortDef& def, const TQdbKeyOrder::TLevel& level) {
  if (!def.IsVarSize) return std::min(size_t(def.Level(0).Size), key.size());
  const size_t at = level.HasNull ? 1 : 0;
  if (level.HasNull && TvnMemory::ReadUInt8(key, 0) == 0) return 1;
  const size_t used = size_t(TvnMemory::ReadUInt16(key, at)) * 2 + 2 + at;
  if (used > key.size()) RaiseIndexCorrupt(def);
  return used;
}

// The keys x and y of one wide-text level as CompareKeys compares them, where the level's null
// indicator leads or is absent and the table level keeps null values apart (so that equal
// texts are equal keys): its size from its count, a null first, then the texts.
int CompareTextKeys(PQdbLongIndexInfo x, PQdbLongIndexInfo y, const TQdbSortDef& def, const TQdbKeyOrder::TLevel& level,
                    TStrCmpOptions options) {
  const size_t at = level.HasNull ? 1 : 0;
  const size_t s1 = TextKeySize(x, def, level), s2 = TextKeySize(y, def, level);
  int c;
  if (level.HasNull && (s1 < 1 || s2 < 1))
    c = Sign(s1, s2);
  else if (level.HasNull && (x[0] == 0 || y[0] == 0))
    c = int(x[0]) - int(y[0]);
  else if (const auto a = x.subspan(at, s1 - at), b = y.subspan(at, s2 - at); std::ranges::equal(a, b))
    c = 0;
  else
    c = CompareWideChars(CountedWideChars(a), CountedWideChars(b), TStrCmpOptions(level.Options | options),
                         level.LocaleId, options == 0 ? level.Collator : nullptr);
  if (c == 0) return 0;
  return (level.Descending ? -c : c) < 0 ? -1 : 1;
}

// The order of items X and Y whose keys compare as Compare(x, y) tells.
template <class Compare>
bool ItemsLess(PQdbLongIndexInfo X, PQdbLongIndexInfo Y, bool& Unique, const TQdbSortDef& def, Compare compare) {
  // An item read from a damaged file may be shorter than its record number.
  if (X.size() < 4 || Y.size() < 4) RaiseIndexCorrupt(def);
  const PQdbLongIndexInfo x = X.subspan(4), y = Y.subspan(4);
  // The same bytes of a fixed-size key are the same key under every type and collation:
  // the record numbers decide (the walk of a range of one key meets nothing else).
  if (def.IsVarSize || !TvnMemory::SameBytes(x, y)) {
    if (const int c = compare(x, y); c != 0) return c < 0;
  }
  Unique = false;
  return DateiVerweis(X) < DateiVerweis(Y);
}

// The items X and Y of one 32-bit number level, both long enough to hold it. Two levels
// compare as CompareInt32Level compares them exactly when their ranks compare so.
template <bool HasNull>
inline bool OneNumberLess(PQdbLongIndexInfo X, PQdbLongIndexInfo Y, bool& Unique, bool descending) {
  const uint64_t x = TQdbNumberOrder::LevelRank<HasNull>(X.data() + 4);
  const uint64_t y = TQdbNumberOrder::LevelRank<HasNull>(Y.data() + 4);
  if (x != y) return (x < y) != descending;
  Unique = false;
  int32_t recX, recY;
  std::memcpy(&recX, X.data(), sizeof recX);
  std::memcpy(&recY, Y.data(), sizeof recY);
  return recX < recY;
}

}  // namespace

void TQdbKeyOrder::Compile(const TQdbSortDef& Def) {
  FDef = &Def;
  FTableLevel = FRelation.GetLevel();
  FLevels.clear();
  FPath = TPath::General;
  FFirstDescending = false;
  FNumberItemSize = 0;
  FNumberOrder = {};
  if (Def.IsCalculated) {
    FPath = TPath::Calculated;
    return;
  }
  for (int i = 0; i < Def.LevelCount(); ++i) FLevels.push_back(ReadKeyLevel(FRelation, Def, i, FTableLevel));
  const TQdbLevelFeatures& features = LevelFeatures(FTableLevel);
  if (!FLevels.empty() && std::ranges::all_of(FLevels, [](const TLevel& level) { return level.Int32; })) {
    FNumberItemSize = 4;
    for (const TLevel& level : FLevels) FNumberItemSize += 4 + size_t(level.HasNull);
    FFirstDescending = FLevels[0].Descending;
    FPath = FLevels.size() > 1 ? TPath::Numbers : FLevels[0].HasNull ? TPath::NullableNumber : TPath::PlainNumber;
    // One level orders as OneNumberLess does: by the ranks the trees search with.
    if (FLevels.size() == 1) FNumberOrder = {true, FLevels[0].HasNull, FFirstDescending, FNumberItemSize};
  } else if (FLevels.size() == 1 && FLevels[0].ColumnType == ctWideString &&
             (!FLevels[0].HasNull || (features.LeadingNullIndicator && features.NullValues))) {
    FPath = TPath::Text;
    // Looked up here once, not by every comparison of the index's searches.
    FLevels[0].Collator = SystemCollation(FLevels[0].Options, FLevels[0].LocaleId);
  }
}

bool TQdbKeyOrder::Less(PQdbLongIndexInfo X, PQdbLongIndexInfo Y, bool& Unique, TStrCmpOptions Options) const {
  // Equal numbers are equal bytes and the same bytes equal numbers: the levels decide
  // without first comparing the bytes. An item too short for its levels is a damaged one,
  // which the general path reports.
  const bool numbersFit = X.size() >= FNumberItemSize && Y.size() >= FNumberItemSize;
  switch (FPath) {
    case TPath::NullableNumber:
      if (numbersFit) return OneNumberLess<true>(X, Y, Unique, FFirstDescending);
      break;
    case TPath::PlainNumber:
      if (numbersFit) return OneNumberLess<false>(X, Y, Unique, FFirstDescending);
      break;
    case TPath::Numbers:
      if (numbersFit) return NumbersLess(X, Y, Unique);
      break;
    case TPath::Text: return TextLess(X, Y, Unique, Options);
    case TPath::Calculated: return LessUnder(FRelation, X, Y, Unique, Options, *FDef);
    case TPath::General: break;
  }
  return GeneralLess(X, Y, Unique, Options);
}

bool TQdbKeyOrder::RanksFirstLevel() const {
  // A link table's level holds the linked record's number, not its field's image.
  return FPath != TPath::Calculated && !FLevels.empty() && FLevels[0].Int32 && FLevels[0].ColumnType != 25 &&
         FLevels[0].FieldSize == 4 + int32_t(FLevels[0].HasNull);
}

uint64_t TQdbKeyOrder::FirstLevelRank(const uint8_t* Level) const {
  const TLevel& level = FLevels[0];
  const uint64_t rank = level.HasNull ? TQdbNumberOrder::LevelRank<true>(Level) : TQdbNumberOrder::LevelRank<false>(Level);
  return level.Descending ? ~rank : rank;
}

bool TQdbKeyOrder::NumbersLess(PQdbLongIndexInfo X, PQdbLongIndexInfo Y, bool& Unique) const {
  const uint8_t* x = X.data() + 4;
  const uint8_t* y = Y.data() + 4;
  for (const TLevel& level : FLevels) {
    if (const int c = CompareInt32Level(x, y, level.HasNull); c != 0) return (level.Descending ? -c : c) < 0;
    x += 4 + size_t(level.HasNull);
    y += 4 + size_t(level.HasNull);
  }
  Unique = false;
  return DateiVerweis(X) < DateiVerweis(Y);
}

// A key of one wide text (a title index) goes straight to the text comparison. Out of line:
// its reading of the texts would widen the frame of every order's comparison (TreeLess).
[[gnu::noinline]] bool TQdbKeyOrder::TextLess(PQdbLongIndexInfo X, PQdbLongIndexInfo Y, bool& Unique, TStrCmpOptions Options) const {
  return ItemsLess(X, Y, Unique, *FDef, [&](PQdbLongIndexInfo x, PQdbLongIndexInfo y) {
    return CompareTextKeys(x, y, *FDef, FLevels[0], Options);
  });
}

bool TQdbKeyOrder::GeneralLess(PQdbLongIndexInfo X, PQdbLongIndexInfo Y, bool& Unique, TStrCmpOptions Options) const {
  return ItemsLess(X, Y, Unique, *FDef, [&](PQdbLongIndexInfo x, PQdbLongIndexInfo y) {
    return CompareKeys(x, y, *FDef, int(FLevels.size()), FTableLevel, Options,
                       [&](int i) -> const TLevel& { return FLevels[size_t(i)]; });
  });
}

bool TQdbKeyOrder::AppendCollationKey(PQdbLongIndexInfo Item, std::string& Key) const {
  if (FPath != TPath::Text || FDef == nullptr || FLevels[0].Descending || FLevels[0].LocaleId == BuiltInLocaleId || Item.size() < 4)
    return false;
  const TLevel& level = FLevels[0];
  const PQdbLongIndexInfo key = Item.subspan(4);
  const size_t size = TextKeySize(key, *FDef, level);
  // A leading byte puts the null key before every text, as CompareTextKeys does.
  if (level.HasNull && (size < 1 || key[0] == 0)) {
    if (size < 1) return false;
    Key += '\0';
    return true;
  }
  const size_t at = level.HasNull ? 1 : 0;
  const TAlignedWideChars text(CountedWideChars(key.subspan(at, size - at)));
  const size_t before = Key.size();
  Key += '\1';
  if (CollationKeyW(text.View(), level.Options, level.LocaleId, Key)) return true;
  Key.resize(before);
  return false;
}

bool TQdbKeyOrder::TreeLess(TQdbTreeItem X, TQdbTreeItem Y, bool& Unique, TStrCmpOptions Options,
                            const void* Param) {
  return static_cast<const TQdbKeyOrder*>(Param)->Less(X, Y, Unique, Options);
}

bool TQdbKeyOrder::LessUnder(TQdbRelation& Relation, PQdbLongIndexInfo X, PQdbLongIndexInfo Y, bool& Unique,
                             TStrCmpOptions Options, const TQdbSortDef& Def) {
  const int16_t tableLevel = Relation.GetLevel();
  TLevel level;
  return ItemsLess(X, Y, Unique, Def, [&](PQdbLongIndexInfo x, PQdbLongIndexInfo y) {
    // A calculated key has one level.
    return CompareKeys(x, y, Def, Def.IsCalculated ? 1 : Def.LevelCount(), tableLevel, Options,
                       [&](int i) -> const TLevel& { return level = ReadKeyLevel(Relation, Def, i, tableLevel); });
  });
}

int TQdbRelation::CompareFields(PQdbLongIndexInfo Value1, PQdbLongIndexInfo Value2,
                                int16_t DataType, int32_t DataSize1, int32_t DataSize2,
                                int32_t FieldSize, bool HasNullByte, TLocaleId LocaleId,
                                TStrCmpOptions Options) {
  return CompareFieldBytes(GetLevel(), Value1, Value2, DataType, DataSize1, DataSize2, FieldSize, HasNullByte,
                           LocaleId, Options);
}

bool TQdbRelation::IndexLess(PQdbLongIndexInfo X, PQdbLongIndexInfo Y, bool& Unique,
                             TStrCmpOptions Options, const TQdbSortDef& IndexDef) {
  return TQdbKeyOrder::LessUnder(*this, X, Y, Unique, Options, IndexDef);
}

void TQdbRelation::UseIndexOrder(TQdbIndexFile& Index) {
  Index.SetCompareFunction(&TQdbKeyOrder::TreeLess, true, std::make_unique<TQdbKeyOrder>(*this));
}

int TQdbRelation::FindSortKeyDiff(PQdbLongIndexInfo Value1, PQdbLongIndexInfo Value2,
                                  const TQdbSortDef& SortDef) {
  if (SortDef.IsCalculated) {
    bool unique = true;
    IndexLess(Value1, Value2, unique, 0, SortDef);
    return unique ? 0 : SortDef.LevelCount();
  }
  // The levels compare one after the other until one tells the keys apart (the same bytes
  // of a fixed-size key agree on every level, as the comparison of items takes them).
  if (Value1.size() < 4 || Value2.size() < 4) throw EQdbEngine(TQdbEngineCode::IndexCorrupt, SortDef.Name());
  const PQdbLongIndexInfo x = Value1.subspan(4), y = Value2.subspan(4);
  if (!SortDef.IsVarSize && TvnMemory::SameBytes(x, y)) return SortDef.LevelCount();
  const int16_t tableLevel = GetLevel();
  TQdbKeyOrder::TLevel level;
  int decided = 0;
  CompareKeys(x, y, SortDef, SortDef.LevelCount(), tableLevel, 0,
              [&](int i) -> const TQdbKeyOrder::TLevel& { return level = ReadKeyLevel(*this, SortDef, i, tableLevel); },
              &decided);
  return decided;
}

bool TQdbRelation::IsSameIndexKey(PQdbLongIndexInfo Value1, PQdbLongIndexInfo Value2,
                                  const TQdbSortDef& IndexDef) {
  bool unique = true;
  IndexLess(Value1, Value2, unique, 0, IndexDef);
  return !unique;
}

bool TQdbRelation::IsSameIndexInfo(PQdbLongIndexInfo Value1, PQdbLongIndexInfo Value2,
                                   const TQdbSortDef& IndexDef) {
  return IsSameIndexKey(Value1, Value2, IndexDef) && DateiVerweis(Value2) != 0;
}

bool TQdbRelation::IsSortInfoNull(TQdbConstRecordBytes RecordPtr, const TQdbSortDef& SortDef) {
  for (int i = 0; i < SortDef.LevelCount(); ++i) {
    const TQdbColumnDef& col = *GetColumnDef(SortDef.Level(i).ColumnNo);
    if (!FieldIsNull(RecordPtr, col.GetColumnType(), col.Position, GetLevel(), col.HasNullByte(), col.Size))
      return false;
  }
  return true;
}

bool TQdbRelation::TestFilterRange(TQdbIndexNo IndexNo, PQdbLongIndexInfo RangeLowerIndexInfo,
                                   PQdbLongIndexInfo RangeUpperIndexInfo, PQdbLongIndexInfo TestIndexInfo,
                                   TStrCmpOptions Options) {
  if (!CheckIndexOpen(IndexNo, true)) return false;
  const TQdbSortDef& def = *GetIndexFile(IndexNo)->IndexDef();
  bool unique = true;
  return (!RangeUpperIndexInfo.empty() && IndexLess(RangeUpperIndexInfo, TestIndexInfo, unique, Options, def)) ||
         (!RangeLowerIndexInfo.empty() && IndexLess(TestIndexInfo, RangeLowerIndexInfo, unique, Options, def));
}

// ----- searches -----

// Step (a member of the index file, or a callable taking the index file and the item) under
// a read level, on the index opened.
template <class Step>
static TQdbIndexSearch RunIndexStep(TQdbRelation& relation, TQdbIndexNo IndexNo, std::span<uint8_t> Value, Step step) {
  if (const TQdbEngineResult locked = relation.WaitRead(); locked.Failed()) return locked.Failure();
  TQdbIndexSearch result = TQdbTreeFind::None;
  if (relation.CheckIndexOpen(IndexNo, false)) {
    result = std::invoke(step, *relation.GetIndexFile(IndexNo), Value);
  } else {
    TQdbIndexFile* index = relation.GetIndexFile(IndexNo);
    if (relation.Services())
      relation.Services()->RecordFailure(TQdbEngineCode::IndexCorrupt, index ? index->Name() : u"");
    result = TQdbEngineCode::IndexCorrupt;
  }
  relation.EndRead();
  return result;
}

TQdbIndexSearch TQdbRelation::FindFirstIndexInfo(TQdbIndexNo IndexNo, std::span<uint8_t> Value) {
  return RunIndexStep(*this, IndexNo, Value, &TQdbIndexFile::Erster_Index);
}

TQdbIndexSearch TQdbRelation::FindNextIndexInfo(TQdbIndexNo IndexNo, std::span<uint8_t> Value) {
  return RunIndexStep(*this, IndexNo, Value, &TQdbIndexFile::Naechster_Index);
}

TQdbIndexSearch TQdbRelation::FindNextIndexRun(TQdbIndexNo IndexNo, std::span<uint8_t> Value,
                                               std::span<uint8_t> Following, int32_t& Count) {
  Count = 0;
  const TQdbIndexSearch result = RunIndexStep(*this, IndexNo, Value, [&](TQdbIndexFile& index, std::span<uint8_t> item) {
    return index.NextIndexRun(item, Following, Count);
  });
  if (!result.Found()) Count = 0;
  return result;
}

TQdbIndexSearch TQdbRelation::FindLastIndexInfo(TQdbIndexNo IndexNo, std::span<uint8_t> Value) {
  return RunIndexStep(*this, IndexNo, Value, &TQdbIndexFile::Letzter_Index);
}

TQdbIndexSearch TQdbRelation::FindPrevIndexInfo(TQdbIndexNo IndexNo, std::span<uint8_t> Value) {
  return RunIndexStep(*this, IndexNo, Value, &TQdbIndexFile::Vorheriger_Index);
}

TQdbIndexSearch TQdbRelation::FindSortInfo(TQdbSortNo AccessId, std::span<const uint8_t> SearchInfo,
                                           std::span<uint8_t> FoundInfo) {
  if (AccessId >= kNativeOrder)
    return RecordFailure(TQdbEngineCode::NoSuitableIndex, {Format(u"Index#%d", {int32_t(AccessId)})}).Failure();
  return RunIndexStep(*this, AccessId, FoundInfo, [&](TQdbIndexFile& index, std::span<uint8_t> found) {
    const size_t size = std::min({SearchInfo.size(), found.size(), size_t(index.IndSize())});
    std::memmove(found.data(), SearchInfo.data(), size);
    return index.Suche_Index(found);
  });
}

std::span<uint8_t> TQdbRelation::GetIndexWorkInfo(TQdbSortNo AccessId, int32_t WorkInfoIndex) {
  CheckIndexOpen(AccessId);
  return GetIndexFile(AccessId)->GetWorkInfo(WorkInfoIndex);
}

TQdbEngineResult TQdbRelation::LocateRecord(TQdbConstRecordBytes RecBuffer, TQdbIndexNo IndexNo) {
  TQdbIndexFile& index = *GetIndexFile(IndexNo);
  const TQdbLongIndexInfo key = index.GetWorkInfo(0);
  const TQdbLongIndexInfo found = index.GetWorkInfo(1);
  CalcIndexInfo(RecBuffer, *index.IndexDef(), 0, key);
  std::copy(key.begin(), key.end(), found.begin());
  const TQdbIndexSearch search = index.Suche_Index(found);
  if (search.Failed()) return search.Failure();
  const bool same = search.Found() && IsSameIndexInfo(key, found, *index.IndexDef());
  return TQdbEngineResult::Success(same ? DateiVerweis(found) : 0);
}

TQdbEngineResult TQdbRelation::FindRecordId(int32_t RecordId) {
  if (RecordId < 1 || FIdIndexNo < 0 || FInrIndexNo < 0) return TQdbEngineResult::Success();
  CheckIndexOpen(FInrIndexNo);
  TQdbIndexFile& index = *GetIndexFile(FInrIndexNo);
  const TQdbLongIndexInfo info = index.GetWorkInfo(0);
  CalcRecordIdIndexInfo(RecordId, 0, info);
  const TQdbIndexSearch search = index.Suche_Index(info);
  if (search.Failed()) return search.Failure();
  const bool same = search.Found() && TvnMemory::ReadInt32(info, 4) == RecordId;
  return TQdbEngineResult::Success(same ? DateiVerweis(info) : 0);
}

TQdbSortNo TQdbRelation::FindIndex(const TQdbSortDef& IndexDef, TQdbIndexFindOptions Options,
                                   bool& Reverse) {
  Reverse = false;
  const TQdbSortDef* native = GetNativeSortDef();
  if (Options.test(tifoIncludeSpecial) && native &&
      native->Covers(IndexDef, !Options.test(tifoNoReverse), Reverse))
    return kNativeOrder;
  return -1;
}

TQdbEngineResult TQdbRelation::FindIndex(const std::u16string& SortOrder, TQdbIndexFindOptions Options,
                                         bool& Reverse) {
  std::unique_ptr<TQdbSortDef> def;
  if (const TQdbEngineResult parsed = CalcIndexDefinition(SortOrder, false, def); parsed.Failed()) return parsed;
  if (def->IsCalculated && def->Calculation()) def->Calculation()->Prepare(FRltnIdx, {});
  const TQdbSortNo found = FindIndex(*def, Options, Reverse);
  if (found == -1) return TQdbEngineCode::NoSuitableIndex;
  // A relation whose search itself failed (a result set that could not be ordered) answers
  // that failure's number in place of an access path.
  return TQdbEngineResult::FromNumber(found);
}

TQdbEngineResult TQdbRelation::FindIdInfo(const std::u16string& IdInfo, int& MatchKind) {
  MatchKind = 0;
  if (FIdIndexNo < 0 || !HasRecordId()) return RecordFailure(TQdbEngineCode::NoRecordIdColumn, {StdName()});
  if (!CheckIndexOpen(FIdIndexNo, true)) return TQdbEngineCode::IndexCorrupt;
  TQdbIndexFile& index = *GetIndexFile(FIdIndexNo);
  const TQdbLongIndexInfo key = index.GetWorkInfo(0);
  const TQdbLongIndexInfo found = index.GetWorkInfo(1);
  if (StringToIndex(FIdIndexNo, IdInfo, 1, u',', key).Failed())
    return RecordFailure(TQdbEngineCode::RecordNotFound, {StdName()});
  std::copy(key.begin(), key.end(), found.begin());
  const TQdbIndexSearch search = index.Suche_Index(found);
  if (search.Failed()) return search.Failure();
  if (!search.Found()) return TQdbEngineResult::Success();
  MatchKind = IsSameIndexKey(key, found, *index.IndexDef()) ? 2 : 1;
  if (int32_t(FRecBuffer.size()) < GetRecordSize()) FRecBuffer.assign(size_t(GetRecordSize()), 0);
  if (const TQdbEngineResult read = ReadRecord(DateiVerweis(found), FRecBuffer); read.Failed()) return read;
  return TQdbEngineResult::FromNumber(TvnMemory::ReadInt32(FRecBuffer, size_t(GetFieldPos(FRecordIdFieldNo))));
}

void TQdbRelation::SortIndexItems(const std::vector<uint8_t>& Arena,
                                  std::vector<std::pair<size_t, uint32_t>>& Items,
                                  const TQdbSortDef& Def) {
  const uint8_t* arena = Arena.data();
  std::stable_sort(Items.begin(), Items.end(), [&](const auto& a, const auto& b) {
    bool unique = true;
    return IndexLess(PQdbLongIndexInfo(arena + a.first, a.second),
                     PQdbLongIndexInfo(arena + b.first, b.second), unique, 0, Def);
  });
}

TQdbEngineResult TQdbRelation::SortBookmarks(const std::u16string& IndexExpression,
                                             TQdbBookmarkList& Bookmarks) {
  std::unique_ptr<TQdbSortDef> def;
  if (const TQdbEngineResult parsed = CalcIndexDefinition(IndexExpression, false, def); parsed.Failed())
    return parsed;
  PrepareKeyCalculation(*def);
  if (const TQdbEngineResult locked = WaitRead(); locked.Failed()) return locked;
  TQdbEngineResult result = TQdbEngineResult::Success();
  try {
    if (int32_t(FRecBuffer.size()) < GetRecordSize()) FRecBuffer.assign(size_t(GetRecordSize()), 0);
    std::vector<uint8_t> item(size_t(def->FSize)), arena;
    std::vector<std::pair<size_t, uint32_t>> items;
    for (int32_t i = Bookmarks.FindFirst(); i >= 0; i = Bookmarks.FindNext(i)) {
      const int32_t recNo = Bookmarks.GetItem(i);
      result = ReadRecord(recNo, FRecBuffer);
      if (result.Failed()) break;
      CalcIndexInfo(FRecBuffer, *def, recNo, item);
      items.emplace_back(arena.size(), uint32_t(item.size()));
      arena.insert(arena.end(), item.begin(), item.end());
    }
    if (result.Succeeded()) {
      SortIndexItems(arena, items, *def);
      Bookmarks.Clear();
      for (const auto& [offset, size] : items) Bookmarks.Append(DateiVerweis(PQdbLongIndexInfo(arena).subspan(offset, 4)));
    }
  } catch (const EQdbEngine& e) {
    result = RecordFailure(e);
  }
  EndRead();
  return result;
}

void TQdbRelation::InsertRecordIntoBookmarks(int32_t RecNo, TQdbBookmarkList& Bookmarks,
                                             TQdbIndexNo IndexNo) {
  Bookmarks.Compress();
  if (!CheckIndexOpen(IndexNo, true) || WaitRead().Failed()) return;
  TQdbIndexFile& index = *GetIndexFile(IndexNo);
  const TQdbSortDef& def = *index.IndexDef();
  if (int32_t(FRecBuffer.size()) < GetRecordSize()) FRecBuffer.assign(size_t(GetRecordSize()), 0);
  const TQdbLongIndexInfo item = index.GetWorkInfo(0);
  const TQdbLongIndexInfo other = index.GetWorkInfo(1);
  // Whether the new item sorts before the item of the record at list position `at`.
  auto lessThanAt = [&](int32_t at) {
    const int32_t recNo = Bookmarks.GetItem(at);
    if (ReadRecord(recNo, FRecBuffer).Failed()) return false;
    CalcIndexInfo(FRecBuffer, def, recNo, other);
    bool unique = true;
    return IndexLess(item, other, unique, 0, def);
  };
  if (ReadRecord(RecNo, FRecBuffer).Succeeded()) {
    CalcIndexInfo(FRecBuffer, def, RecNo, item);
    int32_t lo = 0, hi = Bookmarks.Count();
    while (lo + 1 < hi) {
      const int32_t middle = (lo + hi) / 2;
      if (lessThanAt(middle)) hi = middle; else lo = middle;
    }
    if (lo < Bookmarks.Count() && !lessThanAt(lo)) ++lo;
    Bookmarks.InsertAt(lo, RecNo);
  }
  EndRead();
}
