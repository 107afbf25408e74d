/*
 * Converts records with zero-terminated UTF-16 slots to and from byte images, and packs lists of
 * column names into one slot. The full-text definition uses a single field list for both
 * directions: Image runs it with a TImageWriter and LoadImage with a TImageReader, so the offsets
 * of the two cannot drift apart. The reader accepts images of any length, while the writer needs
 * its full size up front.
 */
#include "engine/catalog/QdbInterfaceRecords.h"

#include <algorithm>

#include "engine/foundation/support/vnMemory.h"

std::u16string_view SlotText(std::span<const char16_t> Slot) {
  const std::u16string_view text(Slot.data(), Slot.size());
  // Without a zero, find gives npos and substr returns the whole slot. The result is a view into
  // the slot, valid only while the slot is.
  return text.substr(0, text.find(u'\0'));
}

void SetSlotText(std::span<char16_t> Slot, std::u16string_view Text) {
  // For an empty slot, size() - 1 below would wrap round to a huge count.
  if (Slot.empty()) return;
  const size_t count = std::min(Text.size(), Slot.size() - 1);
  std::copy_n(Text.begin(), count, Slot.begin());
  std::fill(Slot.begin() + ptrdiff_t(count), Slot.end(), u'\0');
}

namespace {

// A record image: slots and numbers at their offsets. The reader and the writer go through
// the same list of fields (one function per record, templated on the direction). Reads
// beyond the image give zero, so a short image leaves the fields it lacks empty.
class TImageReader {
public:
  explicit TImageReader(std::span<const uint8_t> Image) : FImage(Image) {}
  template <size_t N>
  void Slot(size_t Offset, std::array<char16_t, N>& Slot) const {
    for (size_t i = 0; i < N; ++i) Slot[i] = char16_t(Read<uint16_t>(Offset + 2 * i));
    // Ends the text even when the image fills all N units; the last unit is then given up.
    Slot[N - 1] = 0;
  }
  template <class T>
  void Number(size_t Offset, T& Value) const {
    Value = Read<T>(Offset);
  }
  void Flag(size_t Offset, bool& Value) const { Value = Offset < FImage.size() && FImage[Offset] != 0; }

private:
  template <class T>
  T Read(size_t Offset) const {
    // A number lying only partly inside the image counts as absent: two bytes at offset 99 of a
    // 100-byte image give 0.
    return Offset + sizeof(T) <= FImage.size() ? TvnMemory::Read<T>(FImage, Offset) : T(0);
  }

  std::span<const uint8_t> FImage;
};

class TImageWriter {
public:
  // Zero filling gives the gaps between fields, such as byte 1709, a fixed value, so equal records
  // give equal images.
  explicit TImageWriter(size_t Size) : FImage(Size, 0) {}
  template <size_t N>
  void Slot(size_t Offset, const std::array<char16_t, N>& Slot) {
    for (size_t i = 0; i < N; ++i) TvnMemory::WriteUInt16(FImage, Offset + 2 * i, Slot[i]);
  }
  template <class T>
  void Number(size_t Offset, const T& Value) {
    TvnMemory::Write<T>(FImage, Offset, Value);
  }
  void Flag(size_t Offset, bool Value) { FImage[Offset] = Value ? 1 : 0; }
  // Moves the buffer out, so this must be the last call on the writer.
  std::vector<uint8_t> Take() { return std::move(FImage); }

private:
  std::vector<uint8_t> FImage;
};

// Writing deduces a const Record, reading a const Io; a field added here is handled in both
// directions.
template <class Io, class Record>
void FullTextDefinitionFields(Io& io, Record& d) {
  io.Slot(0, d.IndexTable);
  io.Slot(90, d.Relation);
  io.Slot(172, d.FieldList);
  io.Slot(684, d.ExtendedCharSet);
  io.Slot(1196, d.ContraIndex);
  io.Flag(1708, d.ContraIndexIsAnsi);
  io.Slot(1710, d.MaskField);
  io.Number(1792, d.MaxReference);
  io.Number(1796, d.WorkStep);
  io.Flag(1800, d.UseExistingIndexTable);
  io.Flag(1801, d.IncludeNewWords);
  io.Flag(1802, d.ScanHtml);
  io.Flag(1803, d.ScanRTF);
  io.Flag(1804, d.MinimalMode);
  io.Number(1808, d.RecordsRead);
  io.Number(1812, d.SizeOfIndexTable);
  io.Number(1816, d.SizeOfRelTable);
}

}  // namespace

void TQdbCheckSpec::LoadImage(std::span<const uint8_t> Image) {
  const TImageReader r(Image);
  r.Number(0, ConstraintType);
  r.Slot(2, Name);
  r.Slot(84, SearchCondition);
}

void TQdbDatabaseInfo::LoadImage(std::span<const uint8_t> Image) {
  const TImageReader r(Image);
  r.Number(0, ManagementLevel);
  r.Number(2, EncryptionMethod);
}

std::vector<std::u16string> TQdbFullTextDefinition::FieldNames() const {
  std::vector<std::u16string> names;
  for (size_t at = 0; at < FieldList.size();) {
    const std::u16string_view name = SlotText(std::span(FieldList).subspan(at));
    // An empty name is the second of two zeros. For "Cim" and "Leiras", at goes 0, 4, 11 and stops
    // there; a slot without zeros gives one name and at passes the end.
    if (name.empty()) break;
    names.emplace_back(name);
    at += name.size() + 1;
  }
  return names;
}

bool TQdbFullTextDefinition::SetFieldNames(std::span<const std::u16string> Names) {
  // Starts at 1 for the closing zero: "Cim" and "Leiras" need 1 + 4 + 7 = 12 units. Names must not
  // be empty, as an empty one reads as the end of the list.
  size_t needed = 1;
  for (const std::u16string& name : Names) needed += name.size() + 1;
  if (needed > FieldList.size()) return false;
  // Supplies every terminator in advance, so the loop copies only characters. It comes after the
  // size check to keep the old list on failure.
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
  FullTextDefinitionFields(w, *this);
  return w.Take();
}

void TQdbFullTextDefinition::LoadImage(std::span<const uint8_t> Image) {
  const TImageReader r(Image);
  FullTextDefinitionFields(r, *this);
}

std::vector<uint8_t> TQdbFullTextSearch::Image() const {
  TImageWriter w(kImageSize);
  w.Slot(0, IndexTable);
  w.Slot(90, RelationList);
  w.Slot(602, Expression);
  w.Slot(1114, ExtendedCharSet);
  w.Slot(1626, Operators);
  w.Number(1634, Mask);
  return w.Take();
}
