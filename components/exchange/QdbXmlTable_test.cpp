/*
 * Exports small tables through TXmlTable into a temporary directory and checks the document, once
 * byte for byte and otherwise with the external xmllint program. WriteXml leaves out.xml in the
 * directory; ExpectWellFormed and XPath open that same file, so they must follow a successful
 * WriteXml on the same TempDir. The failure tests expect ETable instead, from the column names,
 * from a row's value or from an attempt to read.
 */
#include "components/exchange/QdbXmlTable.h"

#include <gtest/gtest.h>

#include "engine/foundation/values/QdbColumnTypes.h"
#include "platform/rtl/Unicode.h"
#include "testing/ExternalTableTesting.h"
#include "testing/RunCommand.h"
#include "testing/TempDir.h"

namespace {

using testing_support::RunCommand;
using testing_support::ShellQuote;
using testing_support::TempDir;

struct Column {
  std::u16string Name;
  int Type;
  int Width;
};

// Writes the rows into dir/out.xml and answers the document.
std::string WriteXml(const TempDir& dir, const std::vector<Column>& columns,
                     const exchange_testing::Rows& rows) {
  TXmlTable table;
  // The name has no extension here, so finding "out.xml" below also relies on Open adding ".xml".
  table.SetTableName(dir.file16("out"));
  for (const auto& c : columns) table.AddColumn(c.Name, c.Type, c.Width);
  exchange_testing::WriteRows(table, rows);
  // The table is still alive at this point, so its destructor cannot supply the end of the
  // document: WriteRows must have closed it already.
  return exchange_testing::ReadFileBytes(dir.file("out.xml"));
}

void ExpectWellFormed(const TempDir& dir) {
  // xmllint reports errors on the error stream; merging it into standard output lets the parser's
  // message appear in the failure text.
  auto result = RunCommand("xmllint --noout " + ShellQuote(dir.file("out.xml")) + " 2>&1");
  EXPECT_EQ(result.ExitCode, 0) << result.Output;
}

// The answer keeps the line feed xmllint prints after the result, which is why expected values end
// in "\n".
std::string XPath(const TempDir& dir, const std::string& expression) {
  auto result = RunCommand("xmllint --xpath " + ShellQuote(expression) + " " +
                           ShellQuote(dir.file("out.xml")));
  EXPECT_EQ(result.ExitCode, 0) << expression;
  return result.Output;
}

TEST(TXmlTable, WritesTheDocumentWithTheTypeTable) {
  TempDir dir;
  std::string xml = WriteXml(
      dir,
      {{u"NEV", ctString, 30}, {u"AR", ctFloat, 8}, {u"KESZ", ctBoolean, 1},
       {u"NAP", ctDate, 4}, {u"ID", ctGuid, 38}, {u"LEIR", ctMemo, 4}, {u"DB", ctInt16, 2},
       {u"IDO", ctTime, 4}, {u"VOLT", ctDateTime, 8}, {u"KEP", ctBlob, 4}, {u"FAJTA", ctEnum, 1},
       {u"SZAM", ctInt64, 8}, {u"K", ctChar, 1}},
      {{u"\u00e1", u"12,5", u"True", u"01.04.2014", u"{guid}", u"m", u"7", u"10:20",
        u"01.04.2014 10:20:30.456", u"blob", u"b", u"-5", u"c"},
       {u"", u"", u"", u"", u"", u"", u"", u"", u"", u"", u"", u"", u""}});
  // Comparing the whole text also fixes order, indentation and line ends. KEP and K show that
  // omission depends on the column's own text: "blob" and "c" are not empty, so their attributes
  // appear with an empty value, while the second row's empty texts drop them.
  EXPECT_EQ(xml,
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
            "<DATAPACKET Version=\"2.0\">\r\n"
            "  <METADATA>\r\n"
            "    <FIELDS>\r\n"
            "      <FIELD attrname=\"NEV\" fieldtype=\"string\" WIDTH=\"30\" />\r\n"
            "      <FIELD attrname=\"AR\" fieldtype=\"r8\" />\r\n"
            "      <FIELD attrname=\"KESZ\" fieldtype=\"boolean\" />\r\n"
            "      <FIELD attrname=\"NAP\" fieldtype=\"date\" />\r\n"
            "      <FIELD attrname=\"LEIR\" fieldtype=\"bin.hex\" SUBTYPE=\"Text\" />\r\n"
            "      <FIELD attrname=\"DB\" fieldtype=\"i2\" />\r\n"
            "      <FIELD attrname=\"IDO\" fieldtype=\"time\" />\r\n"
            "      <FIELD attrname=\"VOLT\" fieldtype=\"dateTime\" />\r\n"
            "      <FIELD attrname=\"KEP\" fieldtype=\"bin.hex\" SUBTYPE=\"Binary\" />\r\n"
            "      <FIELD attrname=\"FAJTA\" fieldtype=\"string\" WIDTH=\"40\" />\r\n"
            "      <FIELD attrname=\"SZAM\" fieldtype=\"i8\" />\r\n"
            "      <FIELD attrname=\"K\" fieldtype=\"\" />\r\n"
            "    </FIELDS>\r\n"
            "  </METADATA>\r\n"
            "  <ROWDATA>\r\n"
            "    <ROW RowState=\"4\" NEV=\"\xc3\xa1\" AR=\"12.5\" KESZ=\"TRUE\" NAP=\"20140401\" "
            "LEIR=\"m\" DB=\"7\" IDO=\"10:20:00000\" VOLT=\"20140401T10:20:30456\" KEP=\"\" "
            "FAJTA=\"b\" SZAM=\"-5\" K=\"\" />\r\n"
            // NULLs (empty texts) are left out of the row.
            "    <ROW RowState=\"4\" />\r\n"
            "  </ROWDATA>\r\n"
            "</DATAPACKET>\r\n");
  ExpectWellFormed(dir);
}

TEST(TXmlTable, EmptyTableIsAWholeDocument) {
  TempDir dir;
  std::string xml = WriteXml(dir, {{u"NEV", ctString, 10}}, {});
  // With no rows the closing ROWDATA line must directly follow the opening one.
  EXPECT_NE(xml.find("  <ROWDATA>\r\n  </ROWDATA>\r\n</DATAPACKET>\r\n"), std::string::npos);
  ExpectWellFormed(dir);
  EXPECT_EQ(XPath(dir, "count(//ROW)"), "0\n");
}

TEST(TXmlTable, ValuesAreEscapedAndReadBackWhole) {
  TempDir dir;
  // A parser turns a literal CR, LF or TAB in an attribute into a blank, so this value survives
  // only as character references. The last character is a surrogate pair in UTF-16 and must become
  // one UTF-8 sequence.
  const std::u16string value = u"a & b < c > d \"e\" 'f'\r\nline\ttab \u0151 \U0001F600";
  WriteXml(dir, {{u"NEV", ctString, 80}, {u"LEIR", ctMemo, 4}}, {{value, u"<x/>&amp;"}});
  ExpectWellFormed(dir);
  EXPECT_EQ(XPath(dir, "string(/DATAPACKET/ROWDATA/ROW/@NEV)"), Utf16ToUtf8(value) + "\n");
  // If "&amp;" were copied unescaped, it would read back as a bare "&".
  EXPECT_EQ(XPath(dir, "string(//ROW/@LEIR)"), "<x/>&amp;\n");
}

TEST(TXmlTable, NamesThatAreNoAttributeNamesFailBeforeWriting) {
  for (const char16_t* name : {u"1A", u"A B", u"RowState", u"a:b", u"", u"xmlns", u"N\"V"}) {
    TempDir dir;
    // No rows are passed, so the exception has to come from the column names and not from a value.
    EXPECT_THROW(WriteXml(dir, {{name, ctString, 10}}, {}), ETable) << Utf16ToUtf8(name);
  }
  TempDir dir;
  // Differing types do not help: one element cannot carry two attributes of the same name.
  EXPECT_THROW(WriteXml(dir, {{u"NEV", ctString, 10}, {u"NEV", ctInt16, 2}}, {}), ETable);
  // A Guid column is not written, so its name does not matter.
  WriteXml(dir, {{u"NEV", ctString, 10}, {u"1 x", ctGuid, 38}}, {{u"a", u"b"}});
  ExpectWellFormed(dir);
  // Accented names are XML names.
  WriteXml(dir, {{u"\u00c9V_1.x-y", ctString, 10}}, {{u"a"}});
  ExpectWellFormed(dir);
}

TEST(TXmlTable, CharactersXmlCannotHoldFailTheRow) {
  // Two control characters, a high surrogate with nothing after it, a low surrogate with nothing
  // before it, and the noncharacter U+FFFE.
  for (const char16_t* value : {u"a\u0001b", u"\u001f", u"x\xd800", u"\xdc00y", u"\xfffe"}) {
    TempDir dir;
    try {
      WriteXml(dir, {{u"NEV", ctString, 10}}, {{value}});
      FAIL() << "value accepted";
    } catch (const ETable& e) {
      EXPECT_EQ(e.Message(), u"A value of column \"NEV\" holds a character XML cannot hold");
    }
  }
}

TEST(TXmlTable, NothingIsRead) {
  TempDir dir;
  // The file exists before the attempt, so the refusal below is about the format and not about a
  // missing file.
  WriteXml(dir, {{u"NEV", ctString, 10}}, {{u"a"}});
  TXmlTable table;
  table.SetTableName(dir.file16("out.xml"));
  try {
    table.Open();
    FAIL() << "opened for reading";
  } catch (const ETable& e) {
    EXPECT_EQ(e.Message(), u"XML data packets are written only: \"" + dir.file16("out.xml") + u"\" cannot be read.");
  }
  // After the refused Open the table still answers: Eof is true, so a loop testing it first never
  // reaches Next.
  EXPECT_TRUE(table.Eof());
  EXPECT_THROW(table.First(), ETable);
  EXPECT_THROW(table.Next(), ETable);
  try {
    table.Post();
    FAIL() << "post while reading";
  } catch (const ETable& e) {
    EXPECT_EQ(e.Message(), u"Cannot post in non-writing mode");
  }
}

}  // namespace
