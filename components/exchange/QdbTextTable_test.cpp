/*
 * Checks the text table against exact bytes: what it writes is compared byte for byte, and what it
 * reads comes from byte strings put into a file. WriteTable and ReadBytesAsTable carry the two
 * directions, each in a temporary directory from the caller and with a table set up by Configure.
 * Further tests cover encodings, row numbers and refused values. The last two exchange files with
 * Python's csv module, so the format is not judged only by the code that produces it.
 */
#include "components/exchange/QdbTextTable.h"

#include <gtest/gtest.h>

#include "platform/rtl/Unicode.h"
#include "testing/ExternalTableTesting.h"
#include "testing/TempDir.h"

namespace {

using testing_support::TempDir;
using exchange_testing::ReadFileBytes;
using exchange_testing::Rows;
using exchange_testing::WriteFileBytes;

// A fresh TPlainTextTable has separator and quote 0; these defaults let a test state only what it
// varies. The member order matters, because several tests fill them by position, as in {';', '"',
// true}.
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
  // The name has no extension, so finding out.txt below also shows that Open adds the default one.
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
  // The empty middle value shows only as two separators side by side. In the last case the three
  // characters become the bytes E9, F5 and 80.
  const Case cases[] = {
      {"quote doubled, empty value as nothing", {u"a\"b", u"", u"c"}, '"',
       "\"a\"\"b\";;\"c\"\r\n"},
      {"without quote byte", {u"a b", u"", u"c"}, 0, "a b;;c\r\n"},
      {"code page 1250: \u00e9, \u0151 and \u20ac one byte each", {u"\u00e9\u0151\u20ac"}, '"',
       "\"\xe9\xf5\x80\"\r\n"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    TextOptions options;
    options.Quote = c.quote;
    // ColumnRow is off, so the names do not reach the file; only their number counts, one for each
    // value.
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
  // The first row fixes the column count, so 5;6 after a row of four gains two empty values. The
  // case with the byte 0 states its length, 10, because a plain literal would end at that byte. In
  // the 1250 case the field of four quotes is an opening one, a doubled one and a closing one,
  // which leaves a single quote.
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
      {"1250 bytes", "\xe9\xfb\x80;\"\"\"\"\r\n", {{u"\u00e9\u0171\u20ac", u"\""}}},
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
  // The same file without ColumnRow: the names become an ordinary first row, which makes two rows.
  options.ColumnRow = false;
  EXPECT_EQ(ReadTable(dir.file("in.txt"), options, &columns).size(), 2u);
  EXPECT_EQ(columns, (std::vector<std::u16string>{u"Column1", u"Column2"}));

  EXPECT_EQ(WriteTable(dir, {u"NEV", u"EV"}, {{u"x", u"1"}}, {';', '"', true}),
            "\"NEV\";\"EV\"\r\n\"x\";\"1\"\r\n");
}

TEST(TPlainTextTable, OemIsCodePage852BothWays) {
  TempDir dir;
  TextOptions options;
  options.CharSet = tcsOem;
  // é is 0x82, Ä 0x8E, ő 0x8B and Ű 0xEB in code page 852.
  EXPECT_EQ(WriteTable(dir, {u"C"}, {{u"\u00e9\u00c4\u0151\u0170"}}, options), "\"\x82\x8e\x8b\xeb\"\r\n");
  // Reads the file just written, so both directions must agree with each other as well as with the
  // fixed bytes.
  EXPECT_EQ(ReadTable(dir.file("out.txt"), options), (Rows{{u"\u00e9\u00c4\u0151\u0170"}}));
}

TEST(TPlainTextTable, ACharacterTheCodePageLacksFailsNamingColumnAndRow) {
  struct Case {
    TQdbCharSet charSet;
    Rows rows;
    std::u16string message;
  };
  // The euro sign has a byte in code page 1250 but none in 852. It stands in the second value of
  // the second row, so a message that named the first column or row by mistake would not match.
  const Case cases[] = {
      {tcsOem, {{u"a", u"b"}, {u"c", u"20 \u20ac"}},
       u"Column \"AR\", row 2: the character \"\u20ac\" (U+20AC) is not in code page 852."},
      {tcsAnsi, {{u"\u03a9", u"b"}},
       u"Column \"NEV\", row 1: the character \"\u03a9\" (U+03A9) is not in code page 1250."},
  };
  for (const Case& c : cases) {
    TempDir dir;
    TextOptions options;
    options.CharSet = c.charSet;
    try {
      WriteTable(dir, {u"NEV", u"AR"}, c.rows, options);
      FAIL() << "a character replaced";
    } catch (const ETable& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
  // Column names are encoded during Open as row 0, before any data, and the message for them names
  // no row.
  TempDir dir;
  try {
    WriteTable(dir, {u"\u03a9"}, {}, {';', '"', true});
    FAIL() << "a column name replaced";
  } catch (const ETable& e) {
    EXPECT_EQ(e.Message(), u"The column name \"\u03a9\" holds the character \"\u03a9\" (U+03A9), which code page 1250 lacks.");
  }
}

TEST(TPlainTextTable, AByteOrderMarkChoosesTheEncoding) {
  // One text with characters outside ASCII, a separator, and a quoted value holding a line break
  // and U+1F600, which takes two UTF-16 units.
  const std::u16string text = u"\u0151r\u00fc;\"\u0170\r\n\U0001F600\"";
  std::string utf16le = "\xff\xfe", utf16be = "\xfe\xff";
  // Each UTF-16 unit becomes two bytes, low byte first for little-endian and high byte first for
  // big-endian.
  for (char16_t c : text + u"\r\nx;y\r\n") {
    utf16le += {char(c & 0xff), char(c >> 8)};
    utf16be += {char(c >> 8), char(c & 0xff)};
  }
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"UTF-8", "\xef\xbb\xbf" + Utf16ToUtf8(text) + "\r\nx;y\r\n"},
      {"UTF-16 little-endian", utf16le},
      {"UTF-16 big-endian", utf16be},
  };
  for (const Case& c : cases) {
    TempDir dir;
    EXPECT_EQ(ReadBytesAsTable(dir, c.bytes), (Rows{{u"\u0151r\u00fc", u"\u0170\r\n\U0001F600"}, {u"x", u"y"}}))
        << c.what;
  }
  // Without a mark the bytes are code page 1250, and a broken UTF-8 sequence after a mark
  // reads as U+FFFD.
  TempDir dir;
  // C5 91 is the single character U+0151 in UTF-8, but two characters in code page 1250.
  EXPECT_EQ(ReadBytesAsTable(dir, "\xc5\x91\r\n"), (Rows{{u"\u0139\u2018"}}));
  // C5 lacks its second byte, yet the semicolon after it still separates. E2 82 is cut short and
  // gives one U+FFFD, while F8, 88, 80, 80, C0 and AF cannot start a sequence and give one each.
  EXPECT_EQ(ReadBytesAsTable(dir, "\xef\xbb\xbf\xc5;\xe2\x82;\xf8\x88\x80\x80;\xc0\xaf\r\n"),
            (Rows{{u"\ufffd", u"\ufffd", u"\ufffd\ufffd\ufffd\ufffd", u"\ufffd\ufffd"}}));
}

TEST(TPlainTextTable, RowsAreNumberedByTheLinesTheyStartOn) {
  TempDir dir;
  WriteFileBytes(dir.file("in.txt"), "N\r\na\r\n\r\n\"b\r\nc\n\rd\";1\n\ne\r\rf");
  TPlainTextTable table;
  Configure(table, dir.file16("in.txt"), {';', '"', true});
  table.Open();
  std::vector<int64_t> lines;
  for (table.First(); !table.Eof(); table.Next()) lines.push_back(table.RowNumber());
  EXPECT_EQ(lines, (std::vector<int64_t>{2, 4, 9, 11}));
  table.Close();
  // The row that cannot be read keeps its line.
  WriteFileBytes(dir.file("in.txt"), "a\r\nb\r\n\r\n\"c\r\n");
  table.SetColumnRow(false);
  table.Open();
  table.First();
  table.Next();
  EXPECT_THROW(table.Next(), ETextFileParser);
  EXPECT_EQ(table.RowNumber(), 4);
}

TEST(TPlainTextTable, SeparatorZeroIsRefusedAtOpening) {
  TempDir dir;
  TPlainTextTable table;
  // Without a call to SetSeparator the table keeps its initial separator 0.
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
  // The quote before c stays open past e;f to the end of the file. Open and First succeed because
  // they read only the first row; the failure comes from the Next that meets the quote.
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
rows = [["NEV", "LEIR"], ["a;b", 'say "hi"'], ["line1\r\nline2", "\u00e9\u20ac\u0151\u0171\u0150\u0170"], ["", "x"]]
with open("py.txt", "w", newline="", encoding="cp1250") as f:
    csv.writer(f, delimiter=";", quoting=csv.QUOTE_ALL, lineterminator="\r\n").writerows(rows)
)";

// The empty newline argument keeps Python from changing the CR LF inside a value, and repr shows
// it as escapes, so each row prints on one line.
constexpr const char* kCsvReader = R"(
import csv
with open("out.txt", newline="", encoding="cp1250") as f:
    for row in csv.reader(f, delimiter=";"):
        print(repr(row))
)";

TEST(TPlainTextTable, ReadsWhatPythonCsvWrites) {
  TempDir dir;
  // QUOTE_ALL writes an empty value as two quotes, a form WriteOneLine does not produce, so
  // reading that form is covered here.
  exchange_testing::RunPython(dir, kCsvWriter);
  std::vector<std::u16string> columns;
  TextOptions options;
  options.ColumnRow = true;
  EXPECT_EQ(ReadTable(dir.file("py.txt"), options, &columns),
            (Rows{{u"a;b", u"say \"hi\""}, {u"line1\r\nline2", u"\u00e9\u20ac\u0151\u0171\u0150\u0170"}, {u"", u"x"}}));
  EXPECT_EQ(columns, (std::vector<std::u16string>{u"NEV", u"LEIR"}));
}

TEST(TPlainTextTable, PythonCsvReadsWhatWeWrite) {
  TempDir dir;
  WriteTable(dir, {u"NEV", u"LEIR"},
             {{u"a;b", u"say \"hi\""}, {u"line1\r\nline2", u"\u00e9\u20ac\u0151\u0171\u0150\u0170"}, {u"", u"x"}},
             {';', '"', true});
  // Here the empty value is nothing before the separator, and Python must read it as an empty
  // string.
  EXPECT_EQ(exchange_testing::RunPython(dir, kCsvReader),
            "['NEV', 'LEIR']\n['a;b', 'say \"hi\"']\n['line1\\r\\nline2', '\u00e9\u20ac\u0151\u0171\u0150\u0170']\n['', 'x']\n");
}

}  // namespace
