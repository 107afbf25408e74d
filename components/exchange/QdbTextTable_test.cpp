#include "components/exchange/QdbTextTable.h"

#include <gtest/gtest.h>

#include "components/exchange/ExternalTableTesting.h"
#include "platform/rtl/Unicode.h"
#include "testing/TempDir.h"

namespace {

using testing_support::TempDir;
using exchange_testing::ReadFileBytes;
using exchange_testing::Rows;
using exchange_testing::WriteFileBytes;

struct TextOptions {
  uint8_t Separator = ';';
  uint8_t Quote = '"';
  bool ColumnRow = false;
  TQdbCharSet CharSet = tcsAnsi;
};

void Configure(TPlainTextTable& table, const std::u16string& name, const TextOptions& options) {
  table.SetTableName(name);
  table.SetSeparator(options.Separator);
  table.SetQuote(options.Quote);
  table.SetColumnRow(options.ColumnRow);
  table.SetCharSet(options.CharSet);
}

// Writes the rows (values per declared column) and answers the file's bytes.
std::string WriteTable(const TempDir& dir, const std::vector<std::u16string>& columns,
                       const Rows& rows, const TextOptions& options = {}) {
  TPlainTextTable table;
  Configure(table, dir.file16("out"), options);
  for (const auto& name : columns) table.AddColumn(name, 1, 40);
  exchange_testing::WriteRows(table, rows);
  return ReadFileBytes(dir.file("out.txt"));
}

// Reads every row of the file, each padded to the columns found at opening.
Rows ReadTable(const std::string& path, const TextOptions& options,
               std::vector<std::u16string>* columns = nullptr) {
  TPlainTextTable table;
  Configure(table, Utf8ToUtf16(path), options);
  return exchange_testing::ReadRows(table, columns);
}

Rows ReadBytesAsTable(const TempDir& dir, const std::string& bytes, const TextOptions& options = {}) {
  WriteFileBytes(dir.file("in.txt"), bytes);
  return ReadTable(dir.file("in.txt"), options);
}

TEST(TPlainTextTable, WritesTheRowsAsBytes) {
  struct Case {
    const char* what;
    std::vector<std::u16string> values;
    uint8_t quote;
    std::string bytes;
  };
  const Case cases[] = {
      {"quote doubled, empty value as nothing", {u"a\"b", u"", u"c"}, '"',
       "\"a\"\"b\";;\"c\"\r\n"},
      {"without quote byte", {u"a b", u"", u"c"}, 0, "a b;;c\r\n"},
      {"1252: \u00e9 one byte, \u0151 lacking in 1252 as ?", {u"\u00e9\u0151\u20ac"}, '"',
       "\"\xe9?\x80\"\r\n"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    TextOptions options;
    options.Quote = c.quote;
    std::vector<std::u16string> columns(c.values.size(), u"C");
    EXPECT_EQ(WriteTable(dir, columns, {c.values}, options), c.bytes) << c.what;
  }
}

TEST(TPlainTextTable, ReadsRowsFromBytes) {
  struct Case {
    const char* what;
    std::string bytes;
    Rows rows;
  };
  const Case cases[] = {
      {"blanks around an unquoted value trimmed, separator inside quotes",
       "  x  ;\"y;z\"\r\n", {{u"x", u"y;z"}}},
      {"quoted value over two lines", "\"a\r\nb\";c\r\n", {{u"a\r\nb", u"c"}}},
      {"blank line gives no row", "a;b\r\n\r\n\r\nc;d\r\n", {{u"a", u"b"}, {u"c", u"d"}}},
      {"short row padded with empty values", "1;2;3;4\r\n5;6\n", {{u"1", u"2", u"3", u"4"}, {u"5", u"6", u"", u""}}},
      {"separator at the end adds an empty value, last row without line end", "a;\r\nb;c",
       {{u"a", u""}, {u"b", u"c"}}},
      {"bytes after a closing quote skipped; byte 0 read as blank", std::string("\"a\"xx;b\0c\n", 10),
       {{u"a", u"b c"}}},
      {"1252 bytes", "\xe9\x80;\"\"\"\"\r\n", {{u"\u00e9\u20ac", u"\""}}},
      {"empty file", "", {}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    EXPECT_EQ(ReadBytesAsTable(dir, c.bytes), c.rows) << c.what;
  }
}

TEST(TPlainTextTable, ColumnNamesFromTheFirstRowOrNumbered) {
  TempDir dir;
  WriteFileBytes(dir.file("in.txt"), "NEV;EV\r\nx;1\r\n");
  std::vector<std::u16string> columns;
  TextOptions options;
  options.ColumnRow = true;
  EXPECT_EQ(ReadTable(dir.file("in.txt"), options, &columns), (Rows{{u"x", u"1"}}));
  EXPECT_EQ(columns, (std::vector<std::u16string>{u"NEV", u"EV"}));
  options.ColumnRow = false;
  EXPECT_EQ(ReadTable(dir.file("in.txt"), options, &columns).size(), 2u);
  EXPECT_EQ(columns, (std::vector<std::u16string>{u"Column1", u"Column2"}));

  EXPECT_EQ(WriteTable(dir, {u"NEV", u"EV"}, {{u"x", u"1"}}, {';', '"', true}),
            "\"NEV\";\"EV\"\r\n\"x\";\"1\"\r\n");
}

TEST(TPlainTextTable, OemGoesThroughCodePage850BothWays) {
  TempDir dir;
  TextOptions options;
  options.CharSet = tcsOem;
  // é is 0x82 and Ä 0x8E in code page 850; ő, lacking in 1252, is written "?".
  EXPECT_EQ(WriteTable(dir, {u"C"}, {{u"\u00e9\u00c4\u0151"}}, options), "\"\x82\x8e?\"\r\n");
  EXPECT_EQ(ReadTable(dir.file("out.txt"), options), (Rows{{u"\u00e9\u00c4?"}}));
}

TEST(TPlainTextTable, SeparatorZeroIsRefusedAtOpening) {
  TempDir dir;
  TPlainTextTable table;
  table.SetTableName(dir.file16("out"));
  table.SetWriting(true);
  try {
    table.Open();
    FAIL() << "separator 0 accepted";
  } catch (const ETextFileParser& e) {
    EXPECT_EQ(e.Message(), u"Null-character is not allowed as a separator");
  }
}

TEST(TPlainTextTable, ValueThatNeedsQuotesFailsWithoutQuoteByte) {
  for (const char16_t* value : {u"a;b", u"a\r\nb", u"a\nb"}) {
    TempDir dir;
    TextOptions options;
    options.Quote = 0;
    EXPECT_THROW(WriteTable(dir, {u"C"}, {{value}}, options), ETextFileParser) << Utf16ToUtf8(value);
  }
}

TEST(TPlainTextTable, QuoteOpenAtTheEndFailsTheRow) {
  TempDir dir;
  WriteFileBytes(dir.file("in.txt"), "a;b\r\n\"c;d\r\ne;f\r\n");
  TPlainTextTable table;
  Configure(table, dir.file16("in.txt"), {});
  table.Open();
  table.First();
  EXPECT_EQ(table.GetFieldString(1), u"b");
  try {
    table.Next();
    FAIL() << "the open quote swallowed the rest of the file";
  } catch (const ETextFileParser& e) {
    EXPECT_EQ(e.Message(), u"\" expected.");
  }
}

TEST(TPlainTextTable, SizeAndPositionCountBytes) {
  TempDir dir;
  WriteFileBytes(dir.file("in.txt"), "a;b\r\nc;d\r\n");
  TPlainTextTable table;
  Configure(table, dir.file16("in.txt"), {});
  table.Open();
  table.First();
  EXPECT_EQ(table.Size(), 10);
  EXPECT_EQ(table.Position(), 6);  // the row and the first byte of the next one
}

// Python's csv module, run by the system's interpreter, on the other side.
constexpr const char* kCsvWriter = R"(
import csv
rows = [["NEV", "LEIR"], ["a;b", 'say "hi"'], ["line1\r\nline2", "\u00e9\u20ac"], ["", "x"]]
with open("py.txt", "w", newline="", encoding="cp1252") as f:
    csv.writer(f, delimiter=";", quoting=csv.QUOTE_ALL, lineterminator="\r\n").writerows(rows)
)";

constexpr const char* kCsvReader = R"(
import csv
with open("out.txt", newline="", encoding="cp1252") as f:
    for row in csv.reader(f, delimiter=";"):
        print(repr(row))
)";

TEST(TPlainTextTable, ReadsWhatPythonCsvWrites) {
  TempDir dir;
  exchange_testing::RunPython(dir, kCsvWriter);
  std::vector<std::u16string> columns;
  TextOptions options;
  options.ColumnRow = true;
  EXPECT_EQ(ReadTable(dir.file("py.txt"), options, &columns),
            (Rows{{u"a;b", u"say \"hi\""}, {u"line1\r\nline2", u"\u00e9\u20ac"}, {u"", u"x"}}));
  EXPECT_EQ(columns, (std::vector<std::u16string>{u"NEV", u"LEIR"}));
}

TEST(TPlainTextTable, PythonCsvReadsWhatWeWrite) {
  TempDir dir;
  WriteTable(dir, {u"NEV", u"LEIR"},
             {{u"a;b", u"say \"hi\""}, {u"line1\r\nline2", u"\u00e9\u20ac"}, {u"", u"x"}},
             {';', '"', true});
  EXPECT_EQ(exchange_testing::RunPython(dir, kCsvReader),
            "['NEV', 'LEIR']\n['a;b', 'say \"hi\"']\n['line1\\r\\nline2', '\u00e9\u20ac']\n['', 'x']\n");
}

}  // namespace
