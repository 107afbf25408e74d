// The import formats read into a real table: delimited text, dBase with its memo file and
// native table files, through the flat interface's import calls on a cursor of a directory
// database. Input: u8 format (0 text, 1 dBase, 2 native, the rest text), u8 options (bits
// 0-2 the batch mode, bit 3 a row of column names, bit 4 the OEM character set, bit 5 the
// memo file's FPT name, bit 6 record ids kept), u8 quote and u8 separator (text); then the
// files: text the rest; dBase u16 length and the ".dbf" file, the memo file the rest;
// native u32 length and the data file, the memo file the rest.
//
// The calls answer with the engine's codes; -102 with engine error 123 is an exception the
// engine did not expect, a finding. An import that answers a count into the empty table
// (appending or copying) must have written that many records. The table is emptied after
// every input.
#include <cstdint>
#include <filesystem>
#include <string>

#include "components/exchange/QdbEngExchange.h"
#include "engine/catalog/api/QdbEngSession.h"
#include "engine/catalog/api/QdbEngTable.h"
#include "fuzz/FuzzImport.h"
#include "fuzz/FuzzSupport.h"
#include "platform/rtl/Unicode.h"

namespace {

constexpr int32_t kErrUnexpected = -102;
constexpr int16_t kEngineErrorUnexpected = 123;

std::size_t ReadLength32(fuzzing::TInputReader& input) {
  const std::uint32_t low = input.Word();
  return std::size_t(low | std::uint32_t(input.Word()) << 16);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzzing::TImportDatabase database("import-db");
  fuzzing::TInputReader input({data, size});
  const std::uint8_t format = input.Byte();
  const std::uint8_t options = input.Byte();
  const std::uint8_t quote = input.Byte();
  const std::uint8_t separator = input.Byte();
  const auto mode = TQdbBatchMode((options & 7) % 5);
  const bool columnNames = (options & 8) != 0;
  const TQdbCharSet charSet = (options & 16) != 0 ? tcsOem : tcsAnsi;
  const bool keepIds = (options & 64) != 0;
  const int16_t table = database.Table();
  const TColumnList columns = fuzzing::kImportColumns;
  int32_t errors = 0;
  int32_t imported = 0;
  switch (format) {
    case 1: {
      const std::u16string file = fuzzing::WriteFile16("import.dbf", input.Take(input.Word()));
      // The reader takes a DBT memo file before an FPT one: only the input's own is there.
      const bool fpt = (options & 32) != 0;
      std::filesystem::remove(fuzzing::Folder().file(fpt ? "import.dbt" : "import.fpt"));
      fuzzing::WriteFile(fpt ? "import.fpt" : "import.dbt", input.Rest());
      imported = QdbTableImportFromDBase(table, file, mode, charSet, columns, u"", keepIds, nullptr, errors);
      break;
    }
    case 2: {
      fuzzing::WriteFile("native.qdbt", input.Take(ReadLength32(input)));
      fuzzing::WriteFile("native.qdbm", input.Rest());
      imported = QdbTableImportFromQdb(table, fuzzing::Folder().file16("native"), mode, columns, u"", keepIds,
                                       nullptr, errors);
      break;
    }
    default: {
      const std::u16string file = fuzzing::WriteFile16("import.txt", input.Rest());
      imported = QdbTableImportFromText(table, file, mode, quote, separator, columnNames, charSet, columns, u"",
                                        keepIds, nullptr, errors);
      break;
    }
  }
  if (imported == kErrUnexpected) {
    int16_t code = 0;
    std::u16string message;
    QdbSessGetLastError(database.Session(), code, message, 400);
    if (code == kEngineErrorUnexpected)
      fuzzing::Disagreement("the import met an unexpected exception: " + Utf16ToUtf8(message));
  }
  if (imported >= 0 && (mode == tbmAppend || mode == tbmCopy) && QdbTableGetRowCount(table) != imported)
    fuzzing::Disagreement("the import's count is not the records it wrote");
  if (QdbTableEmpty(table) != 0) fuzzing::Disagreement("the fuzz table cannot be emptied");
  return 0;
}
