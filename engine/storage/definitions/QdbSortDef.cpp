/*
 * Holds an index order either as a list of column levels or as one calculated expression, with
 * IsCalculated deciding which form counts. The order can be written as text, compared with other
 * orders, and packed into or read from a fixed byte vector; the packing and reading methods must
 * agree on every offset. The free functions below work on such an order to find key sizes and to
 * handle index items, whose first four bytes stand before the key.
 */
#include "engine/storage/definitions/QdbSortDef.h"

#include <algorithm>
#include <cstring>

#include "engine/foundation/support/EQdbEngine.h"
#include "engine/foundation/values/QdbColumnTypes.h"
#include "engine/foundation/values/QdbData.h"
#include "engine/foundation/support/vnMemory.h"
#include "engine/storage/definitions/QdbDefinitions.h"
#include "engine/foundation/support/QdbLevelFeatures.h"
#include "platform/rtl/AnsiCodePage.h"
#include "platform/rtl/Exceptions.h"

namespace {

// A packed level is a 2-byte column number, a 2-byte size and a 1-byte column type.
constexpr int kEntrySize = 5;
constexpr int kCalculatedMarker = -1;
// The top bit of the column number carries the direction, which leaves 15 bits for the number
// itself.
constexpr uint16_t kDescendingBit = 0x8000;
// In the calculated form the count byte follows the marker, size and type, which fill bytes 0 to
// 4; the source text starts at byte 6.
constexpr int kSourceCountOffset = 5;

[[noreturn]] void RaiseTooManyLevels() { throw EQdbEngine(TQdbEngineCode::TooManyIndexLevels); }

// The decimal text of a number cut to its first `width` characters.
std::u16string CutNumber(int value, size_t width) {
  std::u16string text;
  for (char c : std::to_string(value)) text += char16_t(c);
  return text.substr(0, width);
}

// The length a text level stands for: characters of a String or WideString level, bytes of
// any other type.
int LevelLength(const TQdbSortItem& item) {
  if (item.ColumnType == ctString) return item.Size - 1;
  // The halving also absorbs an odd indicator byte: for WideString(10), both 22 and 23 bytes give
  // 11 - 1 = 10.
  if (item.ColumnType == ctWideString) return item.Size / 2 - 1;
  return item.Size;
}

}  // namespace

// ----- TQdbSortDef -----

TQdbSortDef::TQdbSortDef(std::u16string Name, std::u16string Source, bool Unique,
                         bool Calculated)
    : TQdbNamedDef(std::move(Name)),
      IsUnique(Unique),
      IsCalculated(Calculated),
      FSource(std::move(Source)) {}

// Takes ownership of the calculation, and from then on GetSource reads the text from it.
TQdbSortDef::TQdbSortDef(std::u16string Name, std::unique_ptr<TQdbCalculation> Calculation,
                         bool Unique)
    : TQdbNamedDef(std::move(Name)),
      IsUnique(Unique),
      IsCalculated(true),
      FCalculation(std::move(Calculation)) {}

TQdbSortDef::TQdbSortDef(std::u16string Name) : TQdbNamedDef(std::move(Name)) {}

TQdbSortDef::TQdbSortDef(const TQdbSortDef& Source)
    : TQdbNamedDef(Source.Name()),
      IsUnique(Source.IsUnique),
      IsVarSize(Source.IsVarSize),
      IsCalculated(Source.IsCalculated),
      FSize(Source.FSize),
      FLevelCount(Source.FLevelCount),
      FItems(Source.FItems),
      FCalculation(Source.FCalculation ? Source.FCalculation->Clone() : nullptr) {}

TQdbSortDef::~TQdbSortDef() = default;

std::unique_ptr<TQdbNamedDef> TQdbSortDef::Clone() const { return CloneSortDef(); }

std::unique_ptr<TQdbSortDef> TQdbSortDef::CloneSortDef() const {
  return std::unique_ptr<TQdbSortDef>(new TQdbSortDef(*this));
}

// Drops the levels by count only. The old items stay in the array, which is why SetLevelCount
// blanks the ones it brings back.
void TQdbSortDef::Clear() {
  IsCalculated = false;
  FLevelCount = 0;
  FCalculation.reset();
}

// Swaps the calculation alone; IsCalculated stays as it was, so the caller has to keep the two in
// agreement.
void TQdbSortDef::SetCalculation(std::unique_ptr<TQdbCalculation> Calculation) {
  FCalculation = std::move(Calculation);
}

std::u16string TQdbSortDef::GetSource() const {
  return FCalculation ? FCalculation->Source() : FSource;
}

void TQdbSortDef::SetLevelCount(int Count) {
  if (Count < 0 || Count > kMaxSortLevels) RaiseTooManyLevels();
  // Blanks only the levels being added. Those already in use keep their values, and lowering the
  // count runs no round at all.
  for (int i = FLevelCount; i < Count; ++i) FItems[i] = TQdbSortItem{};
  FLevelCount = Count;
}

void TQdbSortDef::AddLevel(const TQdbSortItem& Item) {
  if (FLevelCount >= kMaxSortLevels) RaiseTooManyLevels();
  FItems[FLevelCount++] = Item;
}

void TQdbSortDef::RaiseLevelIndex(int Index) {
  // Eleven characters hold any 32-bit number, sign included, so the index is never shortened here.
  throw EListError(u"List index out of bounds (" + CutNumber(Index, 11) + u")");
}

// Calculated: "(" source ")", with "@" before an engine-language source of a level-5 or later
// table. By columns: the levels separated by ", ", each "-" when its direction differs from
// Reverse, then "$" (unless Readable) and the column number with FieldNumbers, else "?" for a
// column number the list does not hold, the name when Readable or "${name}" when not; WithSize
// 2 appends ":" and the length to every level, WithSize 1 to the levels whose size is not
// their column's.
std::u16string TQdbSortDef::CalcSpecification(const TQdbColumnDefs& ColumnDefs, bool Readable,
                                              bool FieldNumbers, int WithSize,
                                              bool Reverse) const {
  if (IsCalculated) {
    std::u16string text;
    // The table level is read from the first column, so the list must be checked for being empty
    // before it is asked.
    if (FCalculation && FCalculation->GetKind() == tesQarnuPL && ColumnDefs.GetCount() > 0 &&
        LevelFeatures(ColumnDefs.GetColumnDef(0)->DataType->Level()).SqlExpressions)
      text = u"@";
    return u"(" + text + GetSource() + u")";
  }
  std::u16string text;
  // With two levels, the first ascending on Name and the second descending on Town, the result is
  // "${Name}, -${Town}", or "-${Name}, ${Town}" when Reverse is set.
  for (int i = 0; i < FLevelCount; ++i) {
    const TQdbSortItem& item = FItems[i];
    if (i > 0) text += u", ";
    if (item.Descending != Reverse) text += u'-';
    // Column numbers count from 1 while the list counts from 0. The range check comes first
    // because the list raises on a bad index.
    const bool known = item.ColumnNo >= 1 && item.ColumnNo <= ColumnDefs.GetCount();
    const TQdbColumnDef* column = known ? ColumnDefs.GetColumnDef(item.ColumnNo - 1) : nullptr;
    if (FieldNumbers) {
      if (!Readable) text += u'$';
      text += CutNumber(item.ColumnNo, 4);
    } else if (!column) {
      text += u'?';
    } else if (Readable) {
      text += column->Name;
    } else {
      text += u"${" + column->Name + u"}";
    }
    // A level without a column has no size to agree with: its length is always shown.
    if (WithSize == 2 || (WithSize == 1 && (!column || column->Size != item.Size)))
      text += u":" + CutNumber(LevelLength(item), 3);
  }
  return text;
}

// Tells whether this order can serve for IndexDef, whose levels must be the leading ones here;
// extra levels at the end do no harm. Uniqueness and sizes are not compared.
bool TQdbSortDef::Covers(const TQdbSortDef& IndexDef, bool AllowReverse, bool& Reverse) const {
  Reverse = false;
  if (IsCalculated)
    return IndexDef.IsCalculated && FCalculation && IndexDef.FCalculation &&
           IndexDef.FCalculation->IsSame(*FCalculation);
  if (IndexDef.IsCalculated || IndexDef.FLevelCount > FLevelCount) return false;
  // An empty order asks for nothing, so any order by columns covers it. Returning here also keeps
  // the comparison below off an unused first level.
  if (IndexDef.FLevelCount == 0) return true;
  const TQdbSortItem& first = FItems[0];
  const TQdbSortItem& wanted = IndexDef.FItems[0];
  if (first.ColumnNo != wanted.ColumnNo) return false;
  // The first level settles whether the order must be walked backwards, and all later levels have
  // to follow that choice.
  if (first.Descending != wanted.Descending) {
    if (!AllowReverse) return false;
    Reverse = true;
  }
  for (int i = 1; i < IndexDef.FLevelCount; ++i) {
    const TQdbSortItem& have = FItems[i];
    const TQdbSortItem& want = IndexDef.FItems[i];
    // Walking backwards flips every level at once. Having (1 up, 2 down) serves (1 down, 2 up) in
    // reverse, but not (1 down, 2 down), since the second level agrees while the first differs.
    if (have.ColumnNo != want.ColumnNo || (have.Descending != want.Descending) != Reverse) {
      Reverse = false;
      return false;
    }
  }
  return true;
}

// Equality needs the same directions, so Reverse is always false and the second argument has no
// effect.
bool TQdbSortDef::Equals(const TQdbSortDef& IndexDef, bool, bool& Reverse) const {
  Reverse = false;
  return SortDefsEqual(*this, IndexDef);
}

void TQdbSortDef::GetVectorData(TQdbSortVector& VectorData) const {
  // The zero fill matters: a column number of 0 is what ends the level list for the reader.
  VectorData.fill(0);
  const TvnBytes out(VectorData);
  if (IsCalculated) {
    const TQdbSortItem first = FLevelCount > 0 ? FItems[0] : TQdbSortItem{};
    TvnMemory::WriteInt16(out, 0, kCalculatedMarker);
    TvnMemory::WriteInt16(out, 2, first.Size);
    TvnMemory::WriteUInt8(out, 4, first.ColumnType);
    std::string source = WideToAnsi(GetSource());
    // The limit counts bytes after the code page conversion, not characters of the source.
    if (source.size() > kSortVectorMaxSource) source.resize(kSortVectorMaxSource);
    TvnMemory::WriteUInt8(out, kSourceCountOffset, uint8_t(source.size()));
    std::memcpy(VectorData.data() + kSourceCountOffset + 1, source.data(), source.size());
    return;
  }
  // The form holds ten levels; an order with more would read back as a different one.
  if (FLevelCount > kSortVectorMaxLevels) RaiseTooManyLevels();
  for (int i = 0; i < FLevelCount; ++i) {
    const TQdbSortItem& item = FItems[i];
    // Column 3 descending is stored as 0x8003.
    const uint16_t columnNo = uint16_t(item.ColumnNo) | (item.Descending ? kDescendingBit : 0);
    TvnMemory::WriteUInt16(out, i * kEntrySize, columnNo);
    TvnMemory::WriteInt16(out, i * kEntrySize + 2, item.Size);
    TvnMemory::WriteUInt8(out, i * kEntrySize + 4, item.ColumnType);
  }
  // The unique flag sits in the type byte of the first unused entry, at offset 14 for two levels.
  // Ten levels leave no such entry, so the flag is not written.
  if (FLevelCount < kSortVectorMaxLevels)
    TvnMemory::WriteUInt8(out, FLevelCount * kEntrySize + 4, IsUnique ? 0xFF : 0);
}

void TQdbSortDef::SetVectorData(const TQdbSortVector& VectorData,
                                const TQdbCreateIndexCalculation& CreateIndexCalculation,
                                int16_t Level) {
  const TvnConstBytes in(VectorData);
  // The marker reads as 0xFFFF in the place of the first column number, so it must be tested
  // before any level is decoded.
  if (TvnMemory::ReadInt16(in, 0) == kCalculatedMarker) {
    // A count above 44 is never written: the form is damaged.
    const size_t count = TvnMemory::ReadUInt8(in, kSourceCountOffset);
    if (count > kSortVectorMaxSource)
      throw EQdbEngine(TQdbEngineCode::InconsistentIndexDefinition, Name());
    const std::string source(reinterpret_cast<const char*>(in.data()) + kSourceCountOffset + 1,
                             count);
    if (!CreateIndexCalculation) throw EQdbEngine(TQdbEngineCode::MissingFormula);
    // The calculation is made before any field changes: if the factory throws, the definition
    // stays as it was.
    std::unique_ptr<TQdbCalculation> calculation =
        CreateIndexCalculation(AnsiToWide(source), Level);
    IsCalculated = true;
    FLevelCount = 1;
    // A calculated key is one level with column number 0, which keeps the key's type and size.
    FItems[0] = TQdbSortItem{TvnMemory::ReadUInt8(in, 4), 0, TvnMemory::ReadInt16(in, 2), false};
    FCalculation = std::move(calculation);
    return;
  }
  IsCalculated = false;
  FCalculation.reset();
  FLevelCount = 0;
  while (FLevelCount < kSortVectorMaxLevels) {
    const int offset = FLevelCount * kEntrySize;
    const uint16_t columnNo = TvnMemory::ReadUInt16(in, offset);
    // The direction bit is masked off first, so an entry holding nothing but that bit ends the
    // list too.
    if ((columnNo & ~kDescendingBit) == 0) break;
    FItems[FLevelCount++] =
        TQdbSortItem{TvnMemory::ReadUInt8(in, offset + 4), int16_t(columnNo & ~kDescendingBit),
                     TvnMemory::ReadInt16(in, offset + 2), (columnNo & kDescendingBit) != 0};
  }
  // With ten levels there is no flag to read, and IsUnique keeps the value it had before the call.
  if (FLevelCount < kSortVectorMaxLevels)
    IsUnique = TvnMemory::ReadUInt8(in, FLevelCount * kEntrySize + 4) == 0xFF;
}

// ----- routines -----

bool SortDefsEqual(const TQdbSortDef& Def1, const TQdbSortDef& Def2) {
  // The names are not compared: two orders that differ only in name are equal, but a difference in
  // uniqueness is enough to part them.
  if (Def1.IsVarSize != Def2.IsVarSize || Def1.IsCalculated != Def2.IsCalculated ||
      Def1.IsUnique != Def2.IsUnique || Def1.LevelCount() != Def2.LevelCount())
    return false;
  // Calculated orders are compared by source text here, while Covers asks the calculations
  // themselves.
  if (Def1.IsCalculated) return Def1.GetSource() == Def2.GetSource();
  for (int i = 0; i < Def1.LevelCount(); ++i) {
    const TQdbSortItem& a = Def1.Level(i);
    const TQdbSortItem& b = Def2.Level(i);
    if (a.ColumnType != b.ColumnType || a.ColumnNo != b.ColumnNo || a.Size != b.Size ||
        a.Descending != b.Descending)
      return false;
  }
  return true;
}

bool SortDefUsesColumn(const TQdbSortDef& SortDef, int ColumnNo) {
  // A calculated order names its columns inside its source, and that text is not searched.
  if (SortDef.IsCalculated) return false;
  for (int i = 0; i < SortDef.LevelCount(); ++i)
    if (SortDef.Level(i).ColumnNo == ColumnNo) return true;
  return false;
}

int32_t CalcKeySize(const TQdbSortDef& SortDef, int16_t Level) {
  // Without variable-size keys a calculated key takes a fixed 256 bytes.
  if (SortDef.IsCalculated && !LevelFeatures(Level).VarSizeIndexKeys) return 256;
  int32_t size = 0;
  // Where calculated keys vary in size, their single level holds the size, so the same sum serves
  // both forms.
  for (int i = 0; i < SortDef.LevelCount(); ++i) size += SortDef.Level(i).Size;
  return size;
}

int32_t CalcIndexItemSize(const TQdbSortDef& SortDef, int16_t Level) {
  // The 4 bytes are the part of the item in front of the key, the same ones ClearIndexKey leaves
  // alone.
  return CalcKeySize(SortDef, Level) + 4;
}

int32_t CalcTextLevelKeySize(std::span<const uint8_t> Key, const TQdbSortDef& SortDef, const TQdbSortItem& item,
                             bool HasNullByte, int16_t Level, int32_t Size) {
  const bool leadingNull = HasNullByte && LevelFeatures(Level).LeadingNullIndicator;
  // A zero indicator in front means null: the key ends there and no count follows.
  if (leadingNull && TvnMemory::ReadUInt8(Key, 0) == 0) return 1;
  const size_t at = leadingNull ? 1 : 0;
  int32_t used;
  if (item.ColumnType == ctWideString)
    used = int32_t(TvnMemory::ReadUInt16(Key, at)) * 2 + 2;
  else if (Size <= 256 || (Size == 257 && HasNullByte))
    used = int32_t(TvnMemory::ReadUInt8(Key, at)) + 1;
  else
    used = int32_t(TvnMemory::ReadUInt16(Key, at)) + 2;
  // The indicator adds its byte wherever it stands. For a nullable String(300) holding "abc" this
  // gives 2 + 3 + 1 = 6.
  used += HasNullByte ? 1 : 0;
  // The count comes from the stored key, so a damaged one could claim more bytes than the key has;
  // callers would then step past its end.
  if (size_t(used) > Key.size()) throw EQdbEngine(TQdbEngineCode::IndexCorrupt, SortDef.Name());
  return used;
}


void ClearIndexKey(std::span<uint8_t> Item) {
  // The first four bytes stay as they are. An item of four bytes or fewer has no key, and the test
  // keeps the subtraction from wrapping round.
  if (Item.size() > 4) std::memset(Item.data() + 4, 0, Item.size() - 4);
}

void CopyIndexKey(std::span<uint8_t> Dest, std::span<const uint8_t> Source, size_t ItemSize) {
  // Both buffers are checked before a byte moves, so a failed call leaves the destination
  // unchanged.
  if (Dest.size() < ItemSize || Source.size() < ItemSize)
    throw EListError(u"Index item larger than its buffer");
  // memmove allows the two items to overlap, as when items shift within one block.
  std::memmove(Dest.data(), Source.data(), ItemSize);
}
