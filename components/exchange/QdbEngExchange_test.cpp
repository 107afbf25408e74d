/*
 * Checks the flat export and import calls end to end: tables are filled from rows of texts,
 * written to files, read back by the engine or by outside tools (Python's csv, dbf and dbfread,
 * xmllint), and compared as texts again. Result codes, the session's last error and its error line
 * are checked along with the rows. The fixture for local tables is extended by one with a column
 * of each tested type; two separate fixtures cover a remote session on a fake server and a second
 * session that holds a lock. The recorded progress calls are state shared by the whole file, so
 * SetUp clears them before each test that uses that fixture.
 */
#include "components/exchange/QdbEngExchange.h"

#include <gtest/gtest.h>

#include <utility>

#include "testing/QdbExchangeTesting.h"
#include "components/exchange/QdbExtQdb.h"
#include "components/exchange/QdbTextTable.h"
#include "components/exchange/QdbXmlTable.h"
#include "engine/catalog/accessors/QdbAccessor.h"
#include "engine/catalog/remote/QdbRemSess.h"
#include "engine/storage/sessions/QdbSession.h"
#include "platform/os/Time.h"
#include "testing/ManualClock.h"
#include "testing/FakePipeServer.h"
#include "testing/PipeMessages.h"
#include "testing/RunCommand.h"

namespace {

using exchange_testing::ReadFileBytes;
using exchange_testing::ReadRows;
using exchange_testing::Rows;
using exchange_testing::WriteFileBytes;
using testing_support::RunCommand;
using testing_support::ShellQuote;

// Entry k - 1 is the column for field k, so this maps seven fields to themselves. Tables with
// fewer fields, such as Many with a single one, are exported with it too.
const int16_t kAll[] = {1, 2, 3, 4, 5, 6, 7};

// The progress callback's calls, and from which call on it asks to stop (0: never).
std::vector<std::pair<int32_t, int32_t>> gProgress;
// Counted against the size of gProgress, so a test that sets this halfway must clear gProgress
// first.
size_t gStopAt = 0;
// The call is stored before the test, so it counts itself: with gStopAt at 3 the first two calls
// answer 0 and the third answers 1.
int16_t RecordProgress(int32_t done, int32_t total) {
  gProgress.emplace_back(done, total);
  return gStopAt != 0 && gProgress.size() >= gStopAt ? 1 : 0;
}

// Base for the tests on local tables. It adds the Books table with its rows, the progress recorder
// and short forms for a text import and an XPath query.
class QdbEngExchangeTest : public exchange_testing::ExchangeDatabaseTest {
protected:
  void SetUp() override {
    ExchangeDatabaseTest::SetUp();
    // Without this the calls of an earlier test would still be in the list and would count towards
    // gStopAt.
    gProgress.clear();
    gStopAt = 0;
  }
  // Id, NEV (String 40), DB (LongInt), AR (Float, scale 2), NAP (Date), LEIR (Memo), KESZ
  // (Boolean).
  int16_t Books(const std::u16string& name) {
    return CreateTable(name, {{u"Id", ctRecordId},
                              {u"NEV", ctString, 40},
                              {u"DB", ctLongInt},
                              {u"AR", ctFloat, 2},
                              {u"NAP", ctDate},
                              {u"LEIR", ctMemo},
                              {u"KESZ", ctBoolean}});
  }
  // An empty text stands for NULL. Row 1 has the separator, quotes and a line break in one memo,
  // row 2 is mostly NULL, and row 3 has a negative number, a leap day and a NULL Boolean.
  const Rows kBooks = {
      {u"1", u"Egri csillagok", u"3", u"12.5", u"01.04.2014", u"Hosszu; \"idezett\"\r\nleiras", u"True"},
      {u"2", u"A kőszívű ember fiai", u"", u"", u"", u"", u"False"},
      {u"3", u"Abigél", u"-7", u"0.25", u"29.02.2000", u"rövid", u""},
  };
  // Answers the value of an XPath expression as xmllint prints it. One newline at the end belongs
  // to the tool's output and is cut off; line breaks within the value stay.
  std::string Xpath(const std::string& file, const std::string& expression) {
    std::string out = RunCommand("xmllint --xpath " + ShellQuote(expression) + " " + ShellQuote(file)).Output;
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  // Imports a file without a row of names, separated by semicolons. RecordProgress is always
  // passed, so gStopAt applies to these imports as well.
  int32_t ImportText(int16_t table, const std::string& file, TQdbBatchMode mode, int32_t& errors, bool keepIds = true,
                     std::u16string_view condition = u"") {
    return QdbTableImportFromText(table, dir.file16(file), mode, '"', ';', false, tcsAnsi, kAll, condition, keepIds,
                                  RecordProgress, errors);
  }
};

// The exports are given "out" without an extension, while the text and dBase imports ask for
// out.txt and out.dbf: the export has to add the extension of its format.
TEST_F(QdbEngExchangeTest, EachFormatReadsBackWhatItWrote) {
  const int16_t books = Books(u"Books");
  InsertAll(books, kBooks);
  // One file format with the call that writes it and the call that reads it into a given table.
  struct Format {
    const char* name;
    std::function<int32_t()> exportTo;
    std::function<int32_t(int16_t, int32_t&)> importFrom;
  };
  const Format formats[] = {
      {"native", [&] { return QdbTableExportToQdb(books, dir.file16("out"), kAll, u"", nullptr); },
       [&](int16_t t, int32_t& e) {
         return QdbTableImportFromQdb(t, dir.file16("out"), tbmAppend, kAll, u"", true, nullptr, e);
       }},
      {"text", [&] {
         return QdbTableExportToText(books, dir.file16("out"), '"', ';', true, tcsAnsi, kAll, u"", nullptr);
       },
       [&](int16_t t, int32_t& e) {
         return QdbTableImportFromText(t, dir.file16("out.txt"), tbmAppend, '"', ';', true, tcsAnsi, kAll, u"",
                                       true, nullptr, e);
       }},
      {"dBase", [&] { return QdbTableExportToDBase(books, dir.file16("out"), tcsAnsi, kAll, u"", nullptr); },
       [&](int16_t t, int32_t& e) {
         return QdbTableImportFromDBase(t, dir.file16("out.dbf"), tbmAppend, tcsAnsi, kAll, u"", true, nullptr, e);
       }},
  };
  // A String column keeps 1252 texts, which have no "ő" and "ű".
  Rows expected = kBooks;
  // Only those two letters turn into question marks; the "í" between them survives.
  expected[1][1] = u"A k?szív? ember fiai";
  // Checked before the first export, so that this loss is pinned on the String column and not on a
  // file format.
  EXPECT_EQ(Records(books), expected);
  int n = 0;
  for (const Format& format : formats) {
    EXPECT_EQ(format.exportTo(), 3) << format.name << " " << LastError();
    const int16_t copy = Books(u"Copy" + Utf8ToUtf16(std::to_string(++n)));
    // Starts at -1, so a 0 after the import shows that the call has set it.
    int32_t errors = -1;
    EXPECT_EQ(format.importFrom(copy, errors), 3) << format.name << " " << LastError();
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(Records(copy), expected) << format.name;
  }
}

// Every column type, the letters ő ű Ő Ű, a row of NULLs and the integer limits; two names
// that are one once cut to the ten characters of a dBase field name.
class QdbEngExchangeValuesTest : public QdbEngExchangeTest {
protected:
  int16_t Everything(const std::u16string& name) {
    return CreateTable(name, {{u"Id", ctRecordId},      {u"NEV", ctWideString, 40}, {u"LEIR", ctWideMemo},
                              {u"DB", ctLongInt},       {u"NAGY", ctInt64},         {u"KIS", ctInt16},
                              {u"BAJT", ctByte},        {u"AR", ctFloat, 2},        {u"ARANY", ctFloat, 0},
                              {u"NAP", ctDate},         {u"IDO", ctTime},           {u"PONT", ctDateTime},
                              {u"KESZ", ctBoolean},     {u"Megjegyzes1", ctWideString, 20},
                              {u"Megjegyzes2", ctWideString, 20}});
  }
  // Maps each of the fifteen columns to itself. It is static and so outlives the lambdas that pass
  // it on.
  static constexpr int16_t kEveryColumn[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  // Row 1 has the lowest value of each integer type and row 3 the highest, with 0 and 255 for the
  // Byte. The last moment of 1999 in row 3 would move to another year if its milliseconds were
  // rounded up.
  const Rows kEverything = {
      {u"1", u"Kőszívű Ő Ű", u"két\r\nsor; \"ő\"", u"-2147483648", u"-9223372036854775808", u"-32768", u"0",
       u"-1234.56", u"-1234.56", u"01.04.2014", u"12:34:56.789", u"01.02.2023 10:20:30.456", u"True", u"ő", u"Ű"},
      {u"2", u"", u"", u"", u"", u"", u"", u"", u"", u"", u"", u"", u"", u"", u""},
      {u"3", u"Abigél", u"ű", u"2147483647", u"9223372036854775807", u"32767", u"255", u"0.25", u"7",
       u"29.02.2000", u"00:00:00.000", u"31.12.1999 23:59:59.999", u"False", u"Ő", u"ű"},
  };
  // A table filled with the rows; the rows as the engine reads them back.
  Rows Filled(int16_t table, const Rows& rows) {
    // Tests compare with these rows and not with the literals, so a change made by the insert
    // itself is not blamed on a file format.
    InsertAll(table, rows);
    return Records(table);
  }
  // The rows as a JSON document in UTF-8, for the Python side.
  static std::string Json(const Rows& rows) {
    // The rows become arrays of strings, numbers and dates included, because the comparison is
    // made on texts.
    std::string out = "[";
    for (const auto& row : rows) {
      // Before the first row the text is just the opening bracket, so a size above 1 means that a
      // comma is due.
      out += out.size() > 1 ? ",[" : "[";
      for (size_t i = 0; i < row.size(); ++i) {
        out += i > 0 ? ",\"" : "\"";
        // Goes byte by byte, which leaves UTF-8 letters intact: none of their bytes equals a
        // quote, a backslash or a line break. Other control characters are not escaped, so the
        // rows must not contain them.
        for (char c : Utf16ToUtf8(row[i])) {
          if (c == '"' || c == '\\') out += {'\\', c};
          else if (c == '\r') out += "\\r";
          else if (c == '\n') out += "\\n";
          else out += c;
        }
        out += "\"";
      }
      out += "]";
    }
    return out + "]";
  }
  // Runs the Python lines that set `rows` from the file (with `norm` at hand, which gives a
  // value as the engine's text) and answers "OK" when they equal the expected rows, else
  // what differs.
  std::string PythonReads(const Rows& expected, const std::string& reading) {
    // The script opens this file by its bare name, so it has to be in the directory in which
    // RunPython runs.
    WriteFileBytes(dir.file("expected.json"), Json(expected));
    // norm strips trailing spaces because dBase pads its character fields to their full width, and
    // "%.15g" writes 7.0 as 7. zip stops at the shorter list, so the lengths are compared
    // separately; otherwise missing rows would pass unnoticed.
    return exchange_testing::RunPython(dir, R"py(
import json, datetime
expected = json.load(open("expected.json", encoding="utf-8"))
def norm(v):
    if v is None: return ""
    if isinstance(v, bool): return "True" if v else "False"
    if isinstance(v, int): return str(v)
    if isinstance(v, float): return "%.15g" % v
    if isinstance(v, (datetime.date, datetime.datetime)): return v.strftime("%d.%m.%Y")
    if isinstance(v, str): return v.rstrip(" ")
    if not v: return ""
    return str(v)
)py" + reading + R"py(
bad = [(a, b) for a, b in zip(rows, expected) if a != b]
print("OK" if not bad and len(rows) == len(expected) else repr((len(rows), bad)))
)py");
  }
};

// Writes the full table in each text and dBase code page and as a native table, and reads each
// file into a fresh copy.
TEST_F(QdbEngExchangeValuesTest, EveryFormatAndCodePageReadsBackEveryValue) {
  const int16_t source = Everything(u"Source");
  const Rows values = Filled(source, kEverything);
  // If the insert had lost the lowest LongInt, source and copy would agree on the wrong value and
  // the test would prove nothing. This stops it first.
  ASSERT_EQ(values[0][3], u"-2147483648");
  struct Case {
    const char* what;
    std::function<int32_t()> exportTo;
    std::function<int32_t(int16_t, int32_t&)> importFrom;
  };
  // The case runs after this lambda has returned, when the parameter charSet no longer exists;
  // that is why the inner lambdas copy what they use.
  const auto text = [&](TQdbCharSet charSet) {
    return Case{charSet == tcsAnsi ? "text 1250" : "text 852",
                [=, this] {
                  return QdbTableExportToText(source, dir.file16("out.txt"), '"', ';', true, charSet, kEveryColumn,
                                              u"", nullptr);
                },
                [=, this](int16_t t, int32_t& e) {
                  return QdbTableImportFromText(t, dir.file16("out.txt"), tbmAppend, '"', ';', true, charSet,
                                                kEveryColumn, u"", true, nullptr, e);
                }};
  };
  const auto dBase = [&](TQdbCharSet charSet) {
    return Case{charSet == tcsAnsi ? "dBase 1250" : "dBase 852",
                [=, this] {
                  return QdbTableExportToDBase(source, dir.file16("out.dbf"), charSet, kEveryColumn, u"", nullptr);
                },
                [=, this](int16_t t, int32_t& e) {
                  // The file's language byte names its code page, whatever the reader is told.
                  return QdbTableImportFromDBase(t, dir.file16("out.dbf"), tbmAppend, tcsAnsi, kEveryColumn, u"",
                                                 true, nullptr, e);
                }};
  };
  // Both text cases share out.txt and both dBase cases share out.dbf, so the loop must import each
  // file before the next case writes over it.
  const Case cases[] = {
      text(tcsAnsi), text(tcsOem), dBase(tcsAnsi), dBase(tcsOem),
      {"native", [&] { return QdbTableExportToQdb(source, dir.file16("out"), kEveryColumn, u"", nullptr); },
       [&](int16_t t, int32_t& e) {
         return QdbTableImportFromQdb(t, dir.file16("out"), tbmAppend, kEveryColumn, u"", true, nullptr, e);
       }},
  };
  int n = 0;
  for (const Case& c : cases) {
    // An ASSERT, because after a failed export the import could read the file that an earlier case
    // left under the same name.
    ASSERT_EQ(c.exportTo(), 3) << c.what << " " << LastError();
    const int16_t copy = Everything(u"Copy" + Utf8ToUtf16(std::to_string(++n)));
    int32_t errors = -1;
    EXPECT_EQ(c.importFrom(copy, errors), 3) << c.what << " " << LastError() << " " << Utf16ToUtf8(ErrorLine());
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(Records(copy), values) << c.what;
  }
}

// In a round trip, a mistake made alike by writer and reader cancels itself out. Here programs
// that share no code with the engine read the files.
TEST_F(QdbEngExchangeValuesTest, IndependentToolsReadWhatWeWrite) {
  const int16_t source = Everything(u"Source");
  const Rows values = Filled(source, kEverything);
  // Pairs the engine's character set with the name Python has for that code page; the name is
  // pasted into the scripts below.
  for (const auto& [charSet, encoding] : {std::pair{tcsAnsi, "cp1250"}, std::pair{tcsOem, "cp852"}}) {
    SCOPED_TRACE(encoding);
    ASSERT_EQ(QdbTableExportToText(source, dir.file16("out.txt"), '"', ';', true, charSet, kEveryColumn, u"",
                                   nullptr),
              3);
    // The slice [1:] drops the row of names that the export wrote. Opening with newline="" keeps
    // the CR LF inside the quoted memo; Python would otherwise turn it into a single LF and row 1
    // would differ.
    EXPECT_EQ(PythonReads(values, std::string(R"py(
import csv
with open("out.txt", newline="", encoding=")py") + encoding + R"py(") as f:
    rows = list(csv.reader(f, delimiter=";"))[1:]
)py"),
              "OK\n");
    ASSERT_EQ(QdbTableExportToDBase(source, dir.file16("out.dbf"), charSet, kEveryColumn, u"", nullptr), 3);
    // Both readers take the code page from the file's language byte.
    EXPECT_EQ(PythonReads(values, std::string(R"py(
import dbfread
table = dbfread.DBF("out.dbf")
assert table.encoding == ")py") + encoding + R"py(", table.encoding
assert table.field_names == ["ID", "NEV", "LEIR", "DB", "NAGY", "KIS", "BAJT", "AR", "ARANY", "NAP", "IDO",
                             "PONT", "KESZ", "MEGJEGYZES", "MEGJEGYZE1"], table.field_names
rows = [[norm(v) for v in record.values()] for record in table]
)py"),
              "OK\n");
    // The values go through norm for this reader too, since each library has its own Python types
    // for numbers, dates and NULL.
    EXPECT_EQ(PythonReads(values, R"py(
import dbf
table = dbf.Table("out.dbf")
table.open(dbf.READ_ONLY)
rows = [[norm(v) for v in record] for record in table]
table.close()
)py"),
              "OK\n");
  }
  // Stands outside the loop because the XML export takes no character set.
  ASSERT_EQ(QdbTableExportToXml(source, dir.file16("out.xml"), kEveryColumn, u"", nullptr), 3);
  const std::string xml = dir.file("out.xml");
  EXPECT_EQ(RunCommand("xmllint --noout " + ShellQuote(xml) + " 2>&1").ExitCode, 0) << ReadFileBytes(xml);
  // An XML parser turns a raw line break in an attribute into a space, so the CR LF expected from
  // LEIR can only arrive if the export wrote it as character references.
  const std::pair<const char*, const char*> found[] = {
      {"string(//ROW[1]/@NEV)", "Kőszívű Ő Ű"},          {"string(//ROW[1]/@LEIR)", "két\r\nsor; \"ő\""},
      {"string(//ROW[1]/@DB)", "-2147483648"},            {"string(//ROW[3]/@NAGY)", "9223372036854775807"},
      {"string(//ROW[1]/@NAGY)", "-9223372036854775808"}, {"string(//ROW[3]/@KESZ)", "FALSE"},
      // A NULL is no attribute at all: the row of NULLs has its row state and record id only.
      {"count(//ROW[2]/@*)", "2"},
  };
  for (const auto& [path, value] : found) EXPECT_EQ(Xpath(xml, path), value) << path;
}

// The opposite direction: Python writes the files and the engine imports them.
TEST_F(QdbEngExchangeValuesTest, WeReadWhatIndependentToolsWrite) {
  const int16_t source = Everything(u"Source");
  // Not const, because the dBase part below replaces the two Int64 limits.
  Rows values = Filled(source, kEverything);
  WriteFileBytes(dir.file("expected.json"), Json(values));
  int n = 0;
  // Each import gets an empty table of its own, with n in the name to keep them apart across both
  // loops. The 3 is the number of rows in kEverything.
  const auto importsAs = [&](const Rows& expected, const std::function<int32_t(int16_t, int32_t&)>& import) {
    const int16_t target = Everything(u"Target" + Utf8ToUtf16(std::to_string(++n)));
    int32_t errors = -1;
    EXPECT_EQ(import(target, errors), 3) << LastError() << " " << Utf16ToUtf8(ErrorLine());
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(Records(target), expected);
  };
  // Python's csv in the code pages and, with their byte-order marks, in UTF-8 and UTF-16.
  for (const char* encoding : {"cp1250", "cp852", "utf-8-sig", "utf-16"}) {
    SCOPED_TRACE(encoding);
    exchange_testing::RunPython(dir, std::string(R"py(
import csv, json
rows = json.load(open("expected.json", encoding="utf-8"))
with open("in.txt", "w", newline="", encoding=")py") + encoding + R"py(") as f:
    csv.writer(f, delimiter=";", lineterminator="\r\n").writerows(rows)
)py");
    // The character set matters for the two code pages only. Both UTF files are announced as
    // tcsAnsi as well and come out right only if their byte-order mark takes precedence.
    const TQdbCharSet charSet = std::string(encoding) == "cp852" ? tcsOem : tcsAnsi;
    importsAs(values, [&](int16_t t, int32_t& e) {
      // ColumnNames is false because the script writes the rows alone, without a line of names.
      return QdbTableImportFromText(t, dir.file16("in.txt"), tbmAppend, '"', ';', false, charSet, kEveryColumn, u"",
                                    true, nullptr, e);
    });
  }
  // python3-dbf writes numbers through floats into at most 19 digits: the Int64 column holds
  // -2^59 and 2^59 here.
  values[0][4] = u"-576460752303423488";
  // A power of two passes through a double without rounding, and the negative value, 18 digits and
  // a sign, just fits into 19 places.
  values[2][4] = u"576460752303423488";
  // Written anew because the script reads its rows from here, and the file still has the old Int64
  // limits.
  WriteFileBytes(dir.file("expected.json"), Json(values));
  for (const char* codePage : {"cp1250", "cp852"}) {
    SCOPED_TRACE(codePage);
    // Time and date-time values go into character fields: "12:34:56.789" has 12 characters, and a
    // date of 10, a space and such a time make 23. MEGJ1 and MEGJ2 are no names of the target
    // table, so the import has to match the fields by position.
    exchange_testing::RunPython(dir, std::string(R"py(
import dbf, json, datetime
rows = json.load(open("expected.json", encoding="utf-8"))
table = dbf.Table("in.dbf", "ID N(10,0); NEV C(40); LEIR M; DB N(11,0); NAGY N(19,0); KIS N(6,0); BAJT N(3,0); "
                  "AR N(15,2); ARANY N(15,2); NAP D; IDO C(12); PONT C(23); KESZ L; MEGJ1 C(20); MEGJ2 C(20)",
                  dbf_type="db3", codepage=")py") + codePage + R"py(")
table.open(dbf.READ_WRITE)
def number(text): return None if text == "" else int(text) if text.lstrip("-").isdigit() else float(text)
def date(text): return None if text == "" else datetime.date(int(text[6:10]), int(text[3:5]), int(text[0:2]))
def logical(text): return None if text == "" else text == "True"
for r in rows:
    table.append((number(r[0]), r[1], r[2], number(r[3]), number(r[4]), number(r[5]), number(r[6]),
                  number(r[7]), number(r[8]), date(r[9]), r[10], r[11], logical(r[12]), r[13], r[14]))
table.close()
)py");
    // The import is told tcsAnsi for the cp852 file too; the code page comes from the file itself.
    importsAs(values, [&](int16_t t, int32_t& e) {
      return QdbTableImportFromDBase(t, dir.file16("in.dbf"), tbmAppend, tcsAnsi, kEveryColumn, u"", true, nullptr,
                                     e);
    });
  }
}

// A lossy file would be worse than none here: the export must fail and not replace the character.
TEST_F(QdbEngExchangeValuesTest, ACharacterTheFileCannotHoldFailsTheExportNamingColumnAndRow) {
  const int16_t source = Everything(u"Source");
  // The letters of row 1 exist in code page 852, the euro sign of row 2 does not. The failure
  // therefore comes after one good row.
  InsertAll(source, {{u"1", u"Kőszívű"}, {u"2", u"", u"20 \u20ac"}});
  struct Case {
    const char* what;
    std::function<int32_t()> exportTo;
  };
  const Case cases[] = {
      {"text", [&] {
         return QdbTableExportToText(source, dir.file16("out.txt"), '"', ';', true, tcsOem, kEveryColumn, u"", nullptr);
       }},
      {"dBase", [&] { return QdbTableExportToDBase(source, dir.file16("out.dbf"), tcsOem, kEveryColumn, u"", nullptr); }},
  };
  for (const Case& c : cases) {
    // The flat number of ExportFailed. The row written before the failure is not the result; it
    // shows up in the error line below.
    EXPECT_EQ(c.exportTo(), -204) << c.what;
    EXPECT_EQ(Services().LastErrorCode(), 52) << c.what;
    EXPECT_EQ(Services().LastErrorMsg(),
              u"Unknown error: Column \"LEIR\", row 2: the character \"\u20ac\" (U+20AC) is not in code page 852.")
        << c.what;
    EXPECT_EQ(ErrorLine(), u"Erfolgreich exportiert: 1") << c.what;
  }
}

TEST_F(QdbEngExchangeTest, BooleansOfOtherProgramsImportAndOtherTextsFailTheRow) {
  const int16_t table = CreateTable(u"Flags", {{u"NEV", ctString, 10}, {u"KESZ", ctBoolean}});
  const int16_t columns[] = {1, 2};
  // Five pairs of words for true and false in mixed case, then an empty value, which has to become
  // NULL.
  WriteFileBytes(dir.file("flags.txt"),
                 "a;TRUE\r\nb;false\r\nc;Ja\r\nd;NEIN\r\ne;t\r\nf;F\r\ng;j\r\nh;n\r\ni;1\r\nj;0\r\nk;\r\n");
  int32_t errors = -1;
  EXPECT_EQ(QdbTableImportFromText(table, dir.file16("flags.txt"), tbmAppend, '"', ';', false, tcsAnsi, columns, u"",
                                   false, nullptr, errors),
            11)
      << LastError();
  Rows expected;
  // The letter after the name gives the expected value. "k" has none, so row[1] is the terminating
  // zero and the flag stays empty.
  for (const char* row : {"aT", "bF", "cT", "dF", "eT", "fF", "gT", "hF", "iT", "jF", "k"}) {
    const std::u16string flag = row[1] == 0 ? u"" : row[1] == 'T' ? u"True" : u"False";
    expected.push_back({std::u16string(1, char16_t(row[0])), flag});
  }
  EXPECT_EQ(Records(table), expected);

  ASSERT_EQ(QdbTableEmpty(table), 0);
  // "yes" is not among the accepted words. The import ends there, so row c is not imported
  // although its value is good.
  WriteFileBytes(dir.file("flags.txt"), "a;True\r\nb;yes\r\nc;False\r\n");
  EXPECT_EQ(QdbTableImportFromText(table, dir.file16("flags.txt"), tbmAppend, '"', ';', false, tcsAnsi, columns, u"",
                                   false, nullptr, errors),
            -205);
  // One failed row is counted; the row before it stays in the table, and the error line gives the
  // rejected text and the row number counted from 1.
  EXPECT_EQ(errors, 1);
  EXPECT_EQ(Records(table), (Rows{{u"a", u"True"}}));
  EXPECT_EQ(ErrorLine(), u"Erfolgreich importiert: 1, Feld: yes, Zeile: 2");
}

// A foreign file with a comma as separator and a row of names, unlike most of the files here.
TEST_F(QdbEngExchangeTest, ASpreadsheetsCsvImports) {
  // Written as LibreOffice Calc writes CSV for a Hungarian user: code page 1250, comma,
  // quotes around texts only, TRUE and FALSE, a line break inside a quoted cell, empty cells.
  const int16_t table = CreateTable(u"Sheet", {{u"NEV", ctWideString, 40},
                                               {u"KESZ", ctBoolean},
                                               {u"DB", ctLongInt},
                                               {u"AR", ctFloat, 2},
                                               {u"LEIR", ctWideMemo}});
  const int16_t columns[] = {1, 2, 3, 4, 5};
  int32_t errors = -1;
  // The path is joined by the compiler from two adjacent literals, so the macro must expand to a
  // string literal.
  EXPECT_EQ(QdbTableImportFromText(table, Utf8ToUtf16(VOLUMICA_EXCHANGE_FIXTURES "/spreadsheet_books.csv"), tbmAppend,
                                   '"', ',', true, tcsAnsi, columns, u"", false, nullptr, errors),
            4)
      << LastError() << " " << Utf16ToUtf8(ErrorLine());
  // The break inside the quoted cell comes back as the single LF of the file, and a doubled quote
  // as one. Empty cells become NULL, in number and Boolean columns too.
  EXPECT_EQ(Records(table), (Rows{{u"A kőszívű ember fiai", u"True", u"3", u"2490.5", u"Jókai Mór\nregénye"},
                                  {u"ŐSZI ŰRHAJÓ", u"False", u"-2147483648", u"", u""},
                                  {u"Egri csillagok", u"", u"", u"1990", u"\"idézet\", vessző"},
                                  {u"Abigél", u"True", u"12", u"0.25", u""}}));
}

// Checks the declared fields and the values through XPath, after xmllint has confirmed that the
// document parses.
TEST_F(QdbEngExchangeTest, XmlExportIsAWellFormedDocumentWithTheValues) {
  const int16_t table = CreateTable(u"Mixed", {{u"Id", ctRecordId},
                                               {u"NEV", ctString, 30},
                                               {u"AR", ctFloat, 2},
                                               {u"NAP", ctDate},
                                               {u"G", ctGuid},
                                               {u"LEIR", ctMemo}});
  // The Id is left empty for the engine to assign. The text contains markup characters and quotes,
  // which have to be escaped inside an attribute.
  Insert(table, {u"", u"á <b> & \"c\"", u"12.5", u"01.04.2014", u"{8C3E2D4A-1B2C-4D5E-8F90-A1B2C3D4E5F6}",
                 u"két\r\nsor"});
  EXPECT_EQ(QdbTableExportToXml(table, dir.file16("out"), kAll, u"", nullptr), 1) << LastError();
  const std::string file = dir.file("out.xml");
  EXPECT_EQ(RunCommand("xmllint --noout " + ShellQuote(file) + " 2>&1").ExitCode, 0) << ReadFileBytes(file);
  EXPECT_EQ(Xpath(file, "string(//FIELD[@attrname='NEV']/@WIDTH)"), "30");
  // The GUID column must be declared as text with the width of the braced form, and its value must
  // arrive complete.
  EXPECT_EQ(Xpath(file, "string(//FIELD[@attrname='G']/@fieldtype)"), "string");
  EXPECT_EQ(Xpath(file, "string(//FIELD[@attrname='G']/@WIDTH)"), "38");
  EXPECT_EQ(Xpath(file, "string(//ROW/@NEV)"), "á <b> & \"c\"");
  EXPECT_EQ(Xpath(file, "string(//ROW/@AR)"), "12.5");
  // Dates are written as year, month and day without separators: 01.04.2014 becomes 20140401.
  EXPECT_EQ(Xpath(file, "string(//ROW/@NAP)"), "20140401");
  EXPECT_EQ(Xpath(file, "string(//ROW/@G)"), "{8C3E2D4A-1B2C-4D5E-8F90-A1B2C3D4E5F6}");
  EXPECT_EQ(Xpath(file, "string(//ROW/@LEIR)"), "két\r\nsor");

  // An empty table is a whole document.
  const int16_t empty = CreateTable(u"Empty", {{u"NEV", ctString, 10}});
  // 0 is the number of rows written here; a failure would be negative.
  EXPECT_EQ(QdbTableExportToXml(empty, dir.file16("empty.xml"), kAll, u"", nullptr), 0);
  EXPECT_EQ(RunCommand("xmllint --noout " + ShellQuote(dir.file("empty.xml"))).ExitCode, 0);
  EXPECT_EQ(Xpath(dir.file("empty.xml"), "count(//ROW)"), "0");
}

// Checks how often the callback is called and that its answer can end the export.
TEST_F(QdbEngExchangeTest, ExportProgressAboutAHundredTimes) {
  const int16_t table = CreateTable(u"Many", {{u"N", ctLongInt}});
  for (int i = 1; i <= 250; ++i) Insert(table, {Utf8ToUtf16(std::to_string(i))});
  EXPECT_EQ(QdbTableExportToText(table, dir.file16("many.txt"), 0, ';', false, tcsAnsi, kAll, u"", RecordProgress),
            250);
  // One call before the first row, then one after every second row up to 250, which makes 125, and
  // a closing one that repeats 250: 127 calls in all. A step of 2 is 250 / 100 in whole numbers.
  std::vector<std::pair<int32_t, int32_t>> expected = {{0, 250}};
  for (int i = 2; i <= 250; i += 2) expected.emplace_back(i, 250);
  expected.emplace_back(250, 250);
  EXPECT_EQ(gProgress, expected);

  // Stopped at the third call: the rows written so far, error 114, nothing raised.
  gProgress.clear();
  // The calls report 0, 2 and 4 rows. The third one asks to stop, so four rows have been written
  // and 4 is the result.
  gStopAt = 3;
  EXPECT_EQ(QdbTableExportToText(table, dir.file16("many.txt"), 0, ';', false, tcsAnsi, kAll, u"", RecordProgress),
            4);
  EXPECT_EQ(Services().LastErrorCode(), 114);
  const std::string written = ReadFileBytes(dir.file("many.txt"));
  // The file has no row of names and its numbers contain no line breaks, so each line feed is one
  // record.
  EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 4);
}

// A condition selects records of the source table, so it may use fields that are not exported.
TEST_F(QdbEngExchangeTest, ExportConditions) {
  const int16_t books = Books(u"Books");
  InsertAll(books, kBooks);
  struct Case {
    std::u16string condition;
    int32_t result;
    Rows rows;
  };
  // DB is 3, NULL and -7 in the three rows, so only the first is above 0. AR is 12.5, NULL and
  // 0.25, so only the last is below 1. The NULLs of row 2 meet neither condition.
  const Case cases[] = {
      {u"DB > 0", 1, {{u"Egri csillagok"}}},
      {u"@$AR < 1", 1, {{u"Abigél"}}},
      {u"DB > 100", 0, {}},
  };
  // The 0 leaves out Id, and NEV becomes column 1. The list ends there, which leaves out the other
  // five fields.
  const int16_t nameOnly[] = {0, 1};
  for (const Case& c : cases) {
    EXPECT_EQ(QdbTableExportToText(books, dir.file16("c.txt"), '"', ';', true, tcsAnsi, nameOnly, c.condition,
                                   nullptr),
              c.result)
        << LastError();
    // Read back with the table class itself, so no import can hide a difference. Quote, separator
    // and the row of names must be set as they were for the export.
    TPlainTextTable in;
    in.SetTableName(dir.file16("c.txt"));
    in.SetQuote('"');
    in.SetSeparator(';');
    in.SetColumnRow(true);
    std::vector<std::u16string> names;
    EXPECT_EQ(ReadRows(in, &names), c.rows);
    EXPECT_EQ(names, std::vector<std::u16string>{u"NEV"});
  }
  // A condition that does not compile writes nothing and keeps the condition's error.
  std::remove(dir.file("c.txt").c_str());
  EXPECT_EQ(QdbTableExportToText(books, dir.file16("c.txt"), '"', ';', true, tcsAnsi, kAll, u"DB >", nullptr), -204);
  EXPECT_NE(Services().LastErrorCode(), 0);
  EXPECT_EQ(ErrorLine(), u"Erfolgreich exportiert: 0");
  // This relies on the removal above: the loop has left a c.txt, which would otherwise be found
  // here.
  EXPECT_FALSE(std::ifstream(dir.file("c.txt")).good());
}

// Failures raised by the target tables, from a refused setting to a file that cannot be created.
// The session must be usable afterwards.
TEST_F(QdbEngExchangeTest, ExportFailuresOfTheTables) {
  const int16_t books = Books(u"Books");
  InsertAll(books, kBooks);
  struct Case {
    const char* what;
    std::function<int32_t()> run;
    std::u16string message;
  };
  // The case without a quote byte fails on the memo of the first book, which contains a semicolon.
  const Case cases[] = {
      {"separator 0", [&] { return QdbTableExportToText(books, dir.file16("a"), '"', 0, false, tcsAnsi, kAll, u"", nullptr); },
       u"Unknown error: Null-character is not allowed as a separator"},
      {"no quote byte for a value with the separator",
       [&] { return QdbTableExportToText(books, dir.file16("a"), 0, ';', false, tcsAnsi, kAll, u"", nullptr); },
       u""},
      {"a folder that does not exist",
       [&] { return QdbTableExportToXml(books, dir.file16("no/such/a"), kAll, u"", nullptr); }, u""},
      {"a native table that exists already",
       [&] { return QdbTableExportToQdb(books, dir.file16("db/Books"), kAll, u"", nullptr); }, u""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.run(), -204) << c.what;
    EXPECT_EQ(Services().LastErrorCode(), 52) << c.what;
    // An empty message in the table of cases means that the wording is not checked.
    if (!c.message.empty()) { EXPECT_EQ(Services().LastErrorMsg(), c.message) << c.what; }
    // Compares only the 24 characters in front of the count, since the number of rows written
    // before the failure is not part of this test.
    EXPECT_EQ(ErrorLine().substr(0, 24), u"Erfolgreich exportiert: ") << c.what;
  }
  // Locks and the cursor's relation are free again: the table still takes a write.
  Insert(books, {u"", u"Uj"});
  EXPECT_EQ(Records(books).size(), 4u);
}

// Runs each batch mode on the same two records and the same file, with and without an index on
// NEV.
TEST_F(QdbEngExchangeTest, ImportModes) {
  const Rows existing = {{u"1", u"A", u"1"}, {u"2", u"B", u"2"}};
  // B exists in the table already and C is new. The ids 9 and 8 are not kept, as the test passes
  // false for that.
  WriteFileBytes(dir.file("rows.txt"), "9;B;20\r\n8;C;30\r\n");
  struct Case {
    TQdbBatchMode mode;
    bool index;
    int32_t result;
    Rows rows;
  };
  // Update finds its record through the index on NEV: with it B goes from 2 to 20, without it
  // nothing is changed. The mode that does both replaces B and adds C, which counts 2. Copy
  // empties the table first, so its ids start at 1 again. Delete removes B, and C counts for
  // nothing because no record matches it.
  const Case cases[] = {
      {tbmAppend, false, 2, {{u"1", u"A", u"1"}, {u"2", u"B", u"2"}, {u"3", u"B", u"20"}, {u"4", u"C", u"30"}}},
      {tbmUpdate, true, 1, {{u"1", u"A", u"1"}, {u"2", u"B", u"20"}}},
      {tbmUpdate, false, 0, existing},
      {tbmAppendUpdate, true, 2, {{u"1", u"A", u"1"}, {u"2", u"B", u"20"}, {u"3", u"C", u"30"}}},
      {tbmCopy, false, 2, {{u"1", u"B", u"20"}, {u"2", u"C", u"30"}}},
      {tbmDelete, true, 1, {{u"1", u"A", u"1"}}},
  };
  int n = 0;
  for (const Case& c : cases) {
    const int16_t table = CreateTable(u"Mode" + Utf8ToUtf16(std::to_string(++n)),
                                      {{u"Id", ctRecordId}, {u"NEV", ctString, 10}, {u"DB", ctLongInt}});
    InsertAll(table, existing);
    if (c.index) { ASSERT_EQ(QdbTableSetSortOrder(table, u"NEV"), 0); }
    int32_t errors = -1;
    EXPECT_EQ(ImportText(table, "rows.txt", c.mode, errors, false), c.result) << int(c.mode) << " " << LastError();
    EXPECT_EQ(errors, 0);
    ASSERT_EQ(QdbTableSetSortOrder(table, u""), 0);
    EXPECT_EQ(Records(table), c.rows) << int(c.mode);
  }
  // Copy empties the table also when the file has no rows.
  WriteFileBytes(dir.file("none.txt"), "");
  const int16_t table = CreateTable(u"Emptied", {{u"Id", ctRecordId}, {u"NEV", ctString, 10}, {u"DB", ctLongInt}});
  InsertAll(table, existing);
  int32_t errors = -1;
  // 0 is the number of imported rows and not an error, yet the two old records must be gone.
  EXPECT_EQ(ImportText(table, "none.txt", tbmCopy, errors), 0);
  EXPECT_TRUE(Records(table).empty());
}

// Imports the same file twice, once with its record ids and once with new ones.
TEST_F(QdbEngExchangeTest, RecordIdsKeptOrFresh) {
  WriteFileBytes(dir.file("ids.txt"), "40;A\r\n41;B\r\n");
  for (const bool keepIds : {true, false}) {
    const int16_t table = CreateTable(keepIds ? u"Kept" : u"Fresh", {{u"Id", ctRecordId}, {u"NEV", ctString, 10}});
    Insert(table, {u"", u"old"});
    int32_t errors = -1;
    EXPECT_EQ(ImportText(table, "ids.txt", tbmAppend, errors, keepIds), 2) << LastError();
    Insert(table, {u"", u"next"});
    // With the ids kept, the next insert continues after the highest, so 41 is followed by 42.
    // With fresh ids the file's 40 and 41 are ignored and the numbering runs on from 1 to 4.
    const Rows expected = keepIds ? Rows{{u"1", u"old"}, {u"40", u"A"}, {u"41", u"B"}, {u"42", u"next"}}
                                  : Rows{{u"1", u"old"}, {u"2", u"A"}, {u"3", u"B"}, {u"4", u"next"}};
    EXPECT_EQ(Records(table), expected) << keepIds;
  }
}

// Rows before the failure stay in the table, and rows after it are not imported, however good they
// are.
TEST_F(QdbEngExchangeTest, ImportStopsAtTheFirstFailedRow) {
  const int16_t table = CreateTable(u"Counts", {{u"NEV", ctString, 10}, {u"DB", ctLongInt}});
  struct Case {
    const char* what;
    std::string file;
    int32_t errors;
    Rows rows;
    std::u16string line;
  };
  // "sok" is no number, so row 3 fails and row d is not reached. In the second file the quote
  // opened in row 2 runs on to the end of the file and takes the line of c with it.
  const Case cases[] = {
      {"a value the field cannot take", "a;1\r\nb;2\r\nc;sok\r\nd;4\r\n", 1, {{u"a", u"1"}, {u"b", u"2"}},
       u"Erfolgreich importiert: 2, Feld: sok, Zeile: 3"},
      {"a quote open at the end of the file", "a;1\r\n\"b;2\r\nc;3\r\n", 1, {{u"a", u"1"}},
       u"Erfolgreich importiert: 1, Feld: 1, Zeile: 2"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(QdbTableEmpty(table), 0);
    WriteFileBytes(dir.file("bad.txt"), c.file);
    int32_t errors = -1;
    const int16_t columns[] = {1, 2};
    // The flat number of ImportFailed is expected for both files, although rows have been imported
    // before the failure.
    EXPECT_EQ(QdbTableImportFromText(table, dir.file16("bad.txt"), tbmAppend, '"', ';', false, tcsAnsi, columns, u"",
                                     false, RecordProgress, errors),
              -205)
        << c.what;
    EXPECT_EQ(errors, c.errors) << c.what;
    EXPECT_EQ(Records(table), c.rows) << c.what;
    EXPECT_EQ(ErrorLine(), c.line) << c.what;
  }
  // A file that cannot be opened names itself.
  int32_t errors = -1;
  // The file fails to open, so this time the cause is in the message of the last error and not in
  // a row.
  EXPECT_EQ(ImportText(table, "missing.txt", tbmAppend, errors), -205);
  EXPECT_EQ(Services().LastErrorCode(), 1);
  EXPECT_NE(Services().LastErrorMsg().find(u"missing.txt"), std::u16string::npos);
}

// A table that answers the same row however often it is asked for the next one.
class TStuckTable : public TFileTable {
public:
  TStuckTable() {
    AddColumn(u"NEV", ctString, 10);
    SetFieldString(0, u"again");
  }
  // Size, Position and RowNumber stay the same however often Next is called, so the reader seems
  // to stand still.
  int64_t Size() override { return 10; }
  int64_t Position() override { return 5; }
  void Open() override {}
  void Close() override {}
  void First() override {}
  void Next() override { ++FNextCalls; }
  void Post() override {}
  void Flush() override {}
  // Ends the data after 1000 steps, so an import that fails to notice the standstill gives wrong
  // results here and does not hang the test.
  bool Eof() override { return FNextCalls > 1000; }
  int64_t RowNumber() override { return 1; }

private:
  int FNextCalls = 0;
};

TEST_F(QdbEngExchangeTest, ImportsThatCannotReadEndAtOnce) {
  const int16_t table = CreateTable(u"Names", {{u"NEV", ctString, 10}});
  const int16_t columns[] = {1};
  int32_t errors = -1;
  // A reader that does not move on is an error after its first row, not an endless import.
  TStuckTable stuck;
  const TQdbInterfaceResult failed = TQdbResultCode::ImportFailed;
  // Calls the engine directly, because the flat functions build their own tables and could not be
  // given this one.
  EXPECT_EQ(ImportFromExternalTable(Cursor(table), stuck, tbmAppend, errors, nullptr, false, u"", columns), failed);
  EXPECT_EQ(errors, 1);
  EXPECT_EQ(Services().LastErrorCode(), 2);
  EXPECT_EQ(Records(table), (Rows{{u"again"}}));
  EXPECT_EQ(ErrorLine(), u"Erfolgreich importiert: 1, Feld: again, Zeile: 1");

  // An XML data packet is written only: its import is refused before any row.
  ASSERT_EQ(QdbTableExportToXml(table, dir.file16("names.xml"), columns, u"", nullptr), 1);
  TXmlTable xml;
  xml.SetTableName(dir.file16("names.xml"));
  // Copy is the mode that empties the table first. The record still found below proves that the
  // refusal came before that.
  EXPECT_EQ(ImportFromExternalTable(Cursor(table), xml, tbmCopy, errors, nullptr, false, u"", columns), failed);
  EXPECT_EQ(Services().LastErrorCode(), 1);
  EXPECT_EQ(Services().LastErrorMsg(),
            u"XML data packets are written only: \"" + dir.file16("names.xml") + u"\" cannot be read.");
  EXPECT_EQ(Records(table), (Rows{{u"again"}}));

  // A dBase variant the reader does not support is named, not taken for a missing file.
  std::string dbf(65, '\0');
  // The version byte, which the expected message quotes as 0x30.
  dbf[0] = '\x30';
  dbf[8] = 65;
  dbf[10] = 4;
  WriteFileBytes(dir.file("other.dbf"), dbf);
  EXPECT_EQ(QdbTableImportFromDBase(table, dir.file16("other.dbf"), tbmAppend, tcsAnsi, columns, u"", false, nullptr,
                                    errors),
            -205);
  EXPECT_EQ(Services().LastErrorCode(), 1);
  EXPECT_EQ(Services().LastErrorMsg(), u"Cannot open dBase file \"" + dir.file16("other.dbf") +
                                           u"\". Its version byte 0x30 is a dBase variant this reader does not "
                                           u"support.");
}

// The import condition is tested on the values of the incoming rows: 1 is rejected, 20 and 30
// pass.
TEST_F(QdbEngExchangeTest, ImportConditionAndProgress) {
  const int16_t table = CreateTable(u"Counts", {{u"NEV", ctString, 10}, {u"DB", ctLongInt}});
  WriteFileBytes(dir.file("rows.txt"), "a;1\r\nb;20\r\nc;30\r\n");
  int32_t errors = -1;
  const int16_t columns[] = {1, 2};
  EXPECT_EQ(QdbTableImportFromText(table, dir.file16("rows.txt"), tbmAppend, '"', ';', false, tcsAnsi, columns,
                                   u"DB >= 20", false, RecordProgress, errors),
            2);
  EXPECT_EQ(Records(table), (Rows{{u"b", u"20"}, {u"c", u"30"}}));
  // Progress is measured in bytes of the file: the lines have 5, 6 and 6 bytes with their CR LF,
  // 17 together. The rejected row moves it on as well, and a call of 100 out of 100 closes the
  // import.
  EXPECT_EQ(gProgress, (std::vector<std::pair<int32_t, int32_t>>{{0, 17}, {6, 17}, {12, 17}, {17, 17}, {100, 100}}));
  // A condition that does not compile fails the import as a whole.
  EXPECT_EQ(QdbTableImportFromText(table, dir.file16("rows.txt"), tbmAppend, '"', ';', false, tcsAnsi, columns,
                                   u"DB >", false, nullptr, errors),
            -205);
}

// Sets a sort order and a filter on the cursor before the import and then looks at the accessor of
// the relation.
TEST_F(QdbEngExchangeTest, ImportLeavesTheDefaultAccessorInNaturalOrder) {
  const int16_t table = CreateTable(u"Counts", {{u"NEV", ctString, 10}, {u"DB", ctLongInt}});
  InsertAll(table, {{u"x", u"5"}, {u"y", u"50"}});
  ASSERT_EQ(QdbTableSetSortOrder(table, u"NEV"), 0);
  Cursor(table).SetUserSqlFilter(u"DB > 10", 1, 15, false);
  WriteFileBytes(dir.file("rows.txt"), "a;1\r\n");
  int32_t errors = -1;
  const int16_t columns[] = {1, 2};
  EXPECT_EQ(QdbTableImportFromText(table, dir.file16("rows.txt"), tbmAppend, '"', ';', false, tcsAnsi, columns, u"",
                                   false, nullptr, errors),
            1);
  // Fetched from the catalog by the relation's index and not through the cursor, so it shows what
  // is left behind for the relation.
  TQdbAccessor& shared = *Session().Catalog().GetAccessor(Cursor(table).RltnIdx());
  EXPECT_FALSE(shared.IsFiltered());
  EXPECT_NE(shared.AccessType(), tatIndex);
  // The two old records and the imported one. With the filter DB > 10 still in force, only y with
  // its 50 would be counted.
  EXPECT_EQ(shared.RecordCount(), 3);
}

TEST_F(QdbEngExchangeTest, ReadOnlyCursorsAndInvalidHandles) {
  const int16_t relation = QdbTableGetRltnHdl(Books(u"Books"));
  const int16_t readOnly = QdbTableCreate(relation, u"ro");
  // Takes the rights away from the relation of the new cursor; the import must then answer
  // ReadOnly.
  Cursor(readOnly).Relation().SetRights(0);
  WriteFileBytes(dir.file("rows.txt"), "1;a\r\n");
  int32_t errors = -1;
  EXPECT_EQ(ImportText(readOnly, "rows.txt", tbmAppend, errors), -30);
  EXPECT_EQ(Services().LastErrorCode(), 34);
  // No table has been opened under handle 250. An export and an import both answer
  // InvalidTableHandle, not the failure code of their own direction.
  EXPECT_EQ(QdbTableExportToXml(250, dir.file16("x"), kAll, u"", nullptr), -101);
  EXPECT_EQ(ImportText(250, "rows.txt", tbmAppend, errors), -101);
}

}  // namespace

namespace {

using testing_support::Final;
using testing_support::Request;
using testing_support::RequestNoOf;
using Message = testing_support::FakePipeServer::Message;

// A remote session on a fake server (server session 3); every request is answered with a
// final reply of result 12.
class QdbEngExchangeRemoteTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The first request opens the session and gets its number, 3, as a 16-bit value. The later
    // ones get 12 as a 32-bit value, easy to recognise when a call passes it through.
    server.SetHandler([](const Message& request) {
      const int no = RequestNoOf(request);
      return std::vector<Message>{no == 1 ? Final(1).i16(3).b : Final(no).i32(12).b};
    });
    // The session list takes over the session; the handle is what remains for the tests and for
    // TearDown.
    remoteHdl = SessionList().AddSession(
        std::make_unique<TQdbRemoteSession>(u"books@" + Utf8ToUtf16(server.ServerName())));
    ASSERT_EQ(GetSessionByHandle(remoteHdl)->Initialize(remoteHdl), TQdbInterfaceResult::Success(3));
  }
  // Runs before the members are destroyed, so the session goes while its server still exists.
  void TearDown() override { SessionList().DeleteSession(remoteHdl); }

  testing_support::FakePipeServer server;
  int16_t remoteHdl = 0;
};

TEST_F(QdbEngExchangeRemoteTest, OnlyTheNativeExportGoesToTheServer) {
  // The session handle stands in the high byte and the table's number in the low one; the request
  // expected below carries only the 7.
  const auto table = int16_t(remoteHdl * 256 + 7);
  const int16_t columns[] = {1, 0};
  int32_t errors = -1;
  // Opening the session has already sent something, so the comparison is made with this count and
  // not with 0.
  const size_t before = server.Requests().size();
  const std::pair<const char*, std::function<int32_t()>> refused[] = {
      {"text export", [&] { return QdbTableExportToText(table, u"a", '"', ';', true, tcsAnsi, columns, u"", nullptr); }},
      {"dBase export", [&] { return QdbTableExportToDBase(table, u"a", tcsAnsi, columns, u"", nullptr); }},
      {"XML export", [&] { return QdbTableExportToXml(table, u"a", columns, u"", nullptr); }},
      {"native import",
       [&] { return QdbTableImportFromQdb(table, u"a", tbmAppend, columns, u"", true, nullptr, errors); }},
      {"text import",
       [&] {
         return QdbTableImportFromText(table, u"a", tbmAppend, '"', ';', true, tcsAnsi, columns, u"", true, nullptr,
                                       errors);
       }},
      {"dBase import",
       [&] { return QdbTableImportFromDBase(table, u"a", tbmAppend, tcsAnsi, columns, u"", true, nullptr, errors); }},
  };
  // The flat number of NotSupported, for each call other than the native export.
  for (const auto& [what, run] : refused) EXPECT_EQ(run(), -107) << what;
  EXPECT_EQ(server.Requests().size(), before);

  // The server's 12 comes back unchanged as the result of the call.
  EXPECT_EQ(QdbTableExportToQdb(table, u"/srv/copy", columns, u"DB > 1", nullptr), 12);
  // The request carries both column entries, 1 and 0, as 16-bit numbers and ends with the
  // condition, so choosing columns and records is left to the server.
  EXPECT_EQ(server.Requests().back(),
            Request(3043).i16(7).zt(u"/srv/copy").i32(2).i32(4).i16(1).i16(0).zt(u"DB > 1").b);
}

}  // namespace

namespace {

using exchange_testing::Rows;

// A second session on the same database holds a write lock on the table.
class QdbEngExchangeLockTest : public exchange_testing::ExchangeDatabaseTest {
protected:
  // The second session is deleted before the base class takes down the database it has open. The
  // variable is still 0 if a test never created that session.
  void TearDown() override {
    if (other > 0) QdbSessDelete(other);
    ExchangeDatabaseTest::TearDown();
  }
  // Opens the same database in a second session, locks the table there and answers that session's
  // table handle, with which a test can release the lock.
  int16_t LockedByOther(const std::u16string& name) {
    other = QdbCreateSession(dir.file16("db"));
    EXPECT_EQ(QdbSessOpenDb(other, dir.file16("db"), u"", u"", 40960, 0), 0);
    const int16_t table = QdbTableCreate(QdbSessOpenTable(other, name, u"", 15, 1, 0), u"other");
    EXPECT_EQ(QdbTableLock(table, 2, 0), 0);
    return table;
  }
  int16_t other = 0;
};

TEST_F(QdbEngExchangeLockTest, ExportWithoutItsReadLockFails) {
  const int16_t table = CreateTable(u"Locked", {{u"NEV", ctString, 10}});
  Insert(table, {u"a"});
  // The record has to be inserted before this: once the other session holds its write lock, this
  // one cannot write to the table.
  LockedByOther(u"Locked");
  QdbSessSetSettings(session, 0, 0, 0, 0);
  // The waits for the lock pass on a clock that moves only when they sleep.
  testing_support::ManualClock clock;
  // Declared after the clock, so it is undone first and the time source never refers to a
  // destroyed clock.
  os::ScopedTimeSource time(clock);
  const int16_t all[] = {1};
  EXPECT_EQ(QdbTableExportToText(table, dir.file16("out.txt"), '"', ';', false, tcsAnsi, all, u"", nullptr), -204);
  EXPECT_NE(Services().LastErrorCode(), 0);
  EXPECT_EQ(ErrorLine(), u"Erfolgreich exportiert: 0");
  EXPECT_FALSE(std::ifstream(dir.file("out.txt")).good()) << "nothing exported without the lock";
}

}  // namespace

namespace {

// The same conflict for an import. The file is good, so the failure can only come from the lock.
TEST_F(QdbEngExchangeLockTest, ImportWithoutItsWriteLockFails) {
  const int16_t table = CreateTable(u"Locked", {{u"NEV", ctString, 10}});
  const int16_t otherTable = LockedByOther(u"Locked");
  QdbSessSetSettings(session, 0, 0, 0, 0);
  testing_support::ManualClock clock;
  os::ScopedTimeSource time(clock);
  exchange_testing::WriteFileBytes(dir.file("in.txt"), "a\r\n");
  const int16_t all[] = {1};
  int32_t errors = -1;
  EXPECT_EQ(QdbTableImportFromText(table, dir.file16("in.txt"), tbmAppend, '"', ';', false, tcsAnsi, all, u"", false,
                                   nullptr, errors),
            -205);
  // The field text is empty because the import ended before it read a row.
  EXPECT_EQ(ErrorLine(), u"Erfolgreich importiert: 0, Feld: ");
  // Has to come before the records are read: the export test above shows that this session gets no
  // read lock while the other one holds its write lock.
  EXPECT_EQ(QdbTableUnlock(otherTable, 2), 0);
  EXPECT_TRUE(Records(table).empty());
}

}  // namespace
