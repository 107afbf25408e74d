#include "engine/catalog/QdbInterfaceRecords.h"

#include <algorithm>

#include "engine/foundation/support/vnMemory.h"

std::u16string_view SlotText(std::span<const char16_t> Slot) {
  const std::u16string_view text(Slot.data(), Slot.size());
  return text.substr(0, text.find(u'\0'));
}

void SetSlotText(std::span<char16_t> Slot, std::u16string_view Text) {
  if (Slot.empty()) return;
  const size_t count = std::min(Text.size(), Slot.size() - 1);
  std::copy_n(Text.begin(), count, Slot.begin());
  std::fill(Slot.begin() + ptrdiff_t(count), Slot.end(), u'\0');
}

namespace {

// A record image: slots and numbers at their offsets. Reads beyond the image give zero, so
// a short image leaves the fields it lacks empty.
class TImageReader {
public:
  explicit TImageReader(std::span<const uint8_t> Image) : FImage(Image) {}
  template <size_t N>
  void Slot(size_t Offset, std::array<char16_t, N>& Slot) const {
    for (size_t i = 0; i < N; ++i) Slot[i] = char16_t(U16(Offset + 2 * i));
    Slot[N - 1] = 0;
  }
  uint16_t U16(size_t Offset) const {
    return Offset + 2 <= FImage.size() ? TvnMemory::ReadUInt16(FImage, Offset) : 0;
  }
  int32_t I32(size_t Offset) const {
    return Offset + 4 <= FImage.size() ? TvnMemory::ReadInt32(FImage, Offset) : 0;
  }
  bool Flag(size_t Offset) const { return Offset < FImage.size() && FImage[Offset] != 0; }

private:
  std::span<const uint8_t> FImage;
};

class TImageWriter {
public:
  explicit TImageWriter(size_t Size) : FImage(Size, 0) {}
  template <size_t N>
  void Slot(size_t Offset, const std::array<char16_t, N>& Slot) {
    for (size_t i = 0; i < N; ++i) TvnMemory::WriteUInt16(FImage, Offset + 2 * i, Slot[i]);
  }
  void I16(size_t Offset, int16_t Value) { TvnMemory::WriteInt16(FImage, Offset, Value); }
  void I32(size_t Offset, int32_t Value) { TvnMemory::WriteInt32(FImage, Offset, Value); }
  void Flag(size_t Offset, bool Value) { FImage[Offset] = Value ? 1 : 0; }
  std::vector<uint8_t> Take() { return std::move(FImage); }

private:
  std::vector<uint8_t> FImage;
};

}  // namespace

void TQdbCheckSpec::LoadImage(std::span<const uint8_t> Image) {
  const TImageReader r(Image);
  ConstraintType = int16_t(r.U16(0));
  r.Slot(2, Name);
  r.Slot(84, SearchCondition);
}

void TQdbDatabaseInfo::LoadImage(std::span<const uint8_t> Image) {
  const TImageReader r(Image);
  ManagementLevel = int16_t(r.U16(0));
  EncryptionMethod = int16_t(r.U16(2));
}

std::vector<std::u16string> TQdbFullTextDefinition::FieldNames() const {
  std::vector<std::u16string> names;
  for (size_t at = 0; at < FieldList.size();) {
    const std::u16string_view name = SlotText(std::span(FieldList).subspan(at));
    if (name.empty()) break;
    names.emplace_back(name);
    at += name.size() + 1;
  }
  return names;
}

bool TQdbFullTextDefinition::SetFieldNames(std::span<const std::u16string> Names) {
  size_t needed = 1;
  for (const std::u16string& name : Names) needed += name.size() + 1;
  if (needed > FieldList.size()) return false;
  FieldList.fill(0);
  size_t at = 0;
  for (const std::u16string& name : Names) {
    std::copy(name.begin(), name.end(), FieldList.begin() + ptrdiff_t(at));
    at += name.size() + 1;
  }
  return true;
}

std::vector<uint8_t> TQdbFullTextDefinition::Image() const {
  TImageWriter w(kImageSize);
  w.Slot(0, IndexTable);
  w.Slot(90, Relation);
  w.Slot(172, FieldList);
  w.Slot(684, ExtendedCharSet);
  w.Slot(1196, ContraIndex);
  w.Flag(1708, ContraIndexIsAnsi);
  w.Slot(1710, MaskField);
  w.I32(1792, MaxReference);
  w.I32(1796, WorkStep);
  w.Flag(1800, UseExistingIndexTable);
  w.Flag(1801, IncludeNewWords);
  w.Flag(1802, ScanHtml);
  w.Flag(1803, ScanRTF);
  w.Flag(1804, MinimalMode);
  w.I32(1808, RecordsRead);
  w.I32(1812, SizeOfIndexTable);
  w.I32(1816, SizeOfRelTable);
  return w.Take();
}

void TQdbFullTextDefinition::LoadImage(std::span<const uint8_t> Image) {
  const TImageReader r(Image);
  r.Slot(0, IndexTable);
  r.Slot(90, Relation);
  r.Slot(172, FieldList);
  r.Slot(684, ExtendedCharSet);
  r.Slot(1196, ContraIndex);
  ContraIndexIsAnsi = r.Flag(1708);
  r.Slot(1710, MaskField);
  MaxReference = r.I32(1792);
  WorkStep = r.I32(1796);
  UseExistingIndexTable = r.Flag(1800);
  IncludeNewWords = r.Flag(1801);
  ScanHtml = r.Flag(1802);
  ScanRTF = r.Flag(1803);
  MinimalMode = r.Flag(1804);
  RecordsRead = r.I32(1808);
  SizeOfIndexTable = r.I32(1812);
  SizeOfRelTable = r.I32(1816);
}

std::vector<uint8_t> TQdbFullTextSearch::Image() const {
  TImageWriter w(kImageSize);
  w.Slot(0, IndexTable);
  w.Slot(90, RelationList);
  w.Slot(602, Expression);
  w.Slot(1114, ExtendedCharSet);
  w.Slot(1626, Operators);
  w.I16(1634, Mask);
  return w.Take();
}
