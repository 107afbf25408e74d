// The small stored forms: counted strings in a buffer, the 50-byte sort vector with the keys
// it sizes, and column definitions as a data file stores them with a record laid out by them.
// The first byte chooses the form.
#include <array>
#include <memory>
#include <string>

#include "engine/foundation/support/vnMemory.h"
#include "engine/storage/datafiles/QdbDataFile.h"
#include "engine/storage/definitions/QdbSortDef.h"
#include "fuzz/FuzzRecords.h"

namespace {

using fuzzing::TInput;
using fuzzing::TInputReader;

// The data file's reading of a stored column definition.
class TStoredColumns final : public TQdbDataFile {
public:
  using TQdbDataFile::CreateStoredColumnDef;
};

void ReadCountedStrings(TInput bytes) {
  for (std::size_t offset = 0; offset < std::min<std::size_t>(bytes.size() + 1, 8); ++offset) {
    fuzzing::Tolerate([&] { TvnMemory::ReadBPAnsiString(bytes, offset); });
    fuzzing::Tolerate([&] { TvnMemory::ReadWPAnsiString(bytes, offset); });
    fuzzing::Tolerate([&] { TvnMemory::ReadWPWideString(bytes, offset); });
    fuzzing::Tolerate([&] { TvnMemory::ReadZTAnsiString(bytes, offset); });
  }
}

void ReadSortVector(TInputReader& input) {
  const int16_t level = int16_t(1 + input.Byte() % 6);
  TQdbSortVector vector{};
  const TInput stored = input.Take(vector.size());
  std::copy(stored.begin(), stored.end(), vector.begin());
  const TInput key = input.Rest();
  fuzzing::Tolerate([&] {
    TQdbSortDef def(u"");
    def.SetVectorData(vector, [](const std::u16string&, int16_t) { return nullptr; }, level);
    TQdbSortVector again{};
    def.GetVectorData(again);
    CalcIndexItemSize(def, level);
    std::size_t at = 0;
    for (int l = 1; l <= def.LevelCount() && at <= key.size(); ++l) {
      const TQdbSortItem& item = def.Level(l - 1);
      at += std::size_t(CalcLevelKeySize(key.subspan(at), def, l, true, level, item.Size));
    }
  });
}

// Definitions: u8 count, then per column u8 type, u16 stored size, u32 options, i16 extra,
// u8 text length and the text; the record follows.
void ReadColumnDefinitions(TInputReader& input) {
  const int16_t level = int16_t(1 + input.Byte() % 6);
  TQdbColumnDefs columns;
  fuzzing::Tolerate([&] {
    for (int count = input.Byte() % 16; count > 0; --count) {
      const int16_t type = int16_t(input.Byte() % 22);
      const int32_t size = input.Word();
      const uint32_t optionsLow = input.Word();
      const uint32_t options = optionsLow | uint32_t(input.Word()) << 16;
      const int16_t extra = int16_t(input.Word());
      const TInput text = input.Take(input.Byte() % 32);
      auto def = TStoredColumns::CreateStoredColumnDef(u"C" + std::u16string(1, char16_t(u'A' + count)), type,
                                                       u"", level, std::u16string(text.begin(), text.end()),
                                                       options, extra, size);
      if (def) columns.Add(std::move(def));
    }
  });
  const TInput image = input.Rest();
  std::vector<std::uint8_t> record(image.begin(), image.end());
  record.resize(std::max<std::size_t>(record.size(), std::size_t(std::max(columns.GetRecordSize(), 0))));
  fuzzing::DecodeRecord(columns, record);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TInputReader input({data, size});
  switch (input.Byte() % 3) {
    case 0:
      ReadCountedStrings(input.Rest());
      break;
    case 1:
      ReadSortVector(input);
      break;
    default:
      ReadColumnDefinitions(input);
      break;
  }
  return 0;
}
