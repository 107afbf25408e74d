/*
 * Checks the dBase export and import from three sides: the exact bytes written, round trips back
 * through the reader, and exchange with Python's dbf and dbfread packages. A fixture test collects
 * columns in the fixture, sends text rows through Export into out.dbf in its temporary directory,
 * then inspects the raw bytes or reads them back with Import. Reader behaviour the exporter cannot
 * produce is driven by small files assembled byte by byte in SmallDbf and patched at fixed header
 * offsets. Rows are tables of strings, so the expected values are the texts the table class
 * returns, such as "12.50" for an exported "12.5".
 */
#include "components/exchange/QdbDBase.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>

#include "components/exchange/QdbCodePages.h"
#include "engine/foundation/files/vnFileSystem.h"
#include "engine/foundation/values/QdbColumnTypes.h"
#include "engine/foundation/values/QdbData.h"
#include "engine/foundation/values/QdbFloatType.h"
#include "engine/foundation/values/QdbStringType.h"
#include "engine/storage/definitions/QdbDefinitions.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Unicode.h"
#include "testing/ExternalTableTesting.h"
#include "testing/TempDir.h"

namespace {

using testing_support::TempDir;
using exchange_testing::ReadFileBytes;
using exchange_testing::Rows;
using exchange_testing::WriteFileBytes;

// The length matters for string columns; the memo columns of these tests pass 0.
const TQdbDataType* Text(int16_t columnType, int32_t length) {
  return TQdbDataType::GetStringType(columnType, true, length, u"", 6);
}

// Declared here because SmallDbfWithRecord needs it before its definition further down. Records
// are given raw, with the deletion flag as their first byte.
std::string SmallDbf(uint8_t version, const std::vector<std::string>& records);
std::string SmallDbfWithRecord(const std::string& record) { return SmallDbf(3, {record}); }

// GoogleTest builds a new fixture for each test, so directory and columns start empty. Within one
// test the columns stay, and a second Export writes the same structure over the same out.dbf.
struct DBaseFixture : ::testing::Test {
  TempDir dir;
  TvnOSFileSystem fileSystem;
  TQdbColumnDefs columns;

  void AddColumn(const std::u16string& name, const TQdbDataType* type) {
    columns.Add(name, type, kColumnNullable);
  }

  // Exports the rows into dir/out.dbf.
  void Export(const Rows& rows, TQdbCharSet charSet = tcsAnsi) {
    // The table is local to Export, so it is destroyed before a test looks at the file's bytes.
    TDBaseTable table(fileSystem);
    table.SetTableName(dir.file16("out"));
    // The character set has to come before CopyQdbStructure, which encodes the field names in its
    // code page.
    table.SetCharSet(charSet);
    table.CopyQdbStructure(columns, columns.GetCount());
    exchange_testing::WriteRows(table, rows);
  }

  Rows Import(const std::string& path, std::vector<std::u16string>* names = nullptr,
              TQdbCharSet charSet = tcsAnsi) {
    // Unlike Export, this takes the full path with its extension. The character set decides the
    // decoding when the file's language byte names no code page.
    TDBaseTable table(fileSystem);
    table.SetTableName(Utf8ToUtf16(path));
    table.SetCharSet(charSet);
    return exchange_testing::ReadRows(table, names);
  }

  // The code of the ETable that opening the file raises, 0 when it opens.
  int OpenError(const std::string& path) {
    TDBaseTable table(fileSystem);
    table.SetTableName(Utf8ToUtf16(path));
    try {
      table.Open();
    } catch (const ETable& e) {
      // Just the start of the message is compared, since a reason may follow it. The whole text
      // stays in lastMessage for a test that checks the reason.
      const std::u16string opening = u"Cannot open dBase file \"" + Utf8ToUtf16(path) + u"\".";
      EXPECT_EQ(e.Message().substr(0, opening.size()), opening);
      lastMessage = e.Message();
      return e.ErrorCode();
    }
    return 0;
  }
  // Set when an open fails and not cleared by a later successful one, so read it directly after an
  // OpenError that returned a code.
  std::u16string lastMessage;
};

TEST(DBaseColumnOf, ColumnTypesBecomeDBaseFields) {
  struct Case {
    int type, maxLength, precision, scale;
    char typ;
    int len, dec;
  };
  // Many widths follow from the longest text: "-32768" takes 6, the lowest 64-bit integer 20,
  // "dd.mm.yyyy hh:nn:ss.zzz" 23, and a GUID in braces 38. A descriptor keeps the length in one
  // byte, so a string of 255 is still a C field while one of 300 turns into a memo, whose field
  // holds a 10-character block number.
  const Case cases[] = {
      {ctString, 40, 0, 0, 'C', 40, 0},   {ctWideString, 255, 0, 0, 'C', 255, 0},
      {ctString, 300, 0, 0, 'M', 10, 0},  {ctFloat, 20, 20, 2, 'N', 15, 2},
      {ctFloat, 8, 8, 3, 'N', 10, 3},     {ctInt16, 0, 0, 0, 'N', 6, 0},
      {ctBoolean, 0, 0, 0, 'L', 1, 0},    {ctDateTime, 0, 0, 0, 'C', 23, 0},
      {ctDate, 0, 0, 0, 'D', 8, 0},
      {ctWideMemo, 0, 0, 0, 'M', 10, 0},  {ctEnum, 0, 0, 0, 'C', 40, 0},
      {ctRecordId, 0, 0, 0, 'N', 10, 0},  {ctInt64, 0, 0, 0, 'N', 20, 0},
      {ctTime, 0, 0, 0, 'C', 12, 0},      {ctGuid, 0, 0, 0, 'C', 38, 0},
  };
  for (const auto& c : cases) {
    TDbfColumnDefinition field = DBaseColumnOf(c.type, c.maxLength, c.precision, c.scale);
    EXPECT_EQ(field.Typ, c.typ) << c.type;
    EXPECT_EQ(field.Len, c.len) << c.type;
    EXPECT_EQ(field.Dezimal, c.dec) << c.type;
  }
}

TEST(DBaseNumberText, IntegersFromTheirDigitsOtherNumbersWithTheDecimalsTheyNeed) {
  struct Case {
    std::string text;
    uint8_t length, decimals;
    std::optional<std::string> field;
  };
  // The 64-bit limits would change if they passed through a double, which cannot hold
  // 9223372036854775807. The declared decimals are a minimum: "0.125" with 2 decimals keeps its
  // third, and "-1234.56" with 0 gets two. Nothing is rounded to make it fit: "0.123456789" needs
  // 11 characters, so a field of 6 yields no text, and 1e20 has 21 digits for a field of 15.
  const Case cases[] = {
      {"9223372036854775807", 20, 0, " 9223372036854775807"},
      {"-9223372036854775808", 20, 0, "-9223372036854775808"},
      {"-2147483648", 11, 0, "-2147483648"},
      {"-3", 6, 2, " -3.00"},
      {"-1234.56", 15, 0, "       -1234.56"},
      {"12.5", 8, 2, "   12.50"},
      {"0.125", 8, 2, "   0.125"},
      {"1e20", 15, 0, std::nullopt},
      {"1234567", 6, 0, std::nullopt},
      {"0.123456789", 6, 0, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(DBaseNumberText(c.text, c.length, c.decimals), c.field) << c.text;
}

TEST_F(DBaseFixture, ExportWritesHeaderDescriptorsAndMemoFile) {
  AddColumn(u"Nev", Text(ctString, 40));
  AddColumn(u"Leírás-x", Text(ctMemo, 0));
  Export({});
  std::string dbf = ReadFileBytes(dir.file("out.dbf"));
  // With no rows the size is 32 for the header, 2 x 32 for the descriptors, the 0x0D and the 0x1A:
  // 98.
  ASSERT_EQ(dbf.size(), 98u);
  EXPECT_EQ(static_cast<uint8_t>(dbf[0]), 0x83);
  EXPECT_EQ(dbf.substr(1, 3), "\x5a\x06\x1a");
  EXPECT_EQ(dbf.substr(8, 4), std::string("\x61\x00\x33\x00", 4));  // header 97, record 51
  EXPECT_EQ(static_cast<uint8_t>(dbf[29]), 0xC8);                      // code page 1250
  // The explicit lengths are needed because these literals contain zero bytes, at which a plain
  // conversion to std::string would stop.
  EXPECT_EQ(dbf.substr(32, 12), std::string("NEV\0\0\0\0\0\0\0\0C", 12));
  EXPECT_EQ(dbf.substr(44, 6), std::string("\x01\0\0\0\x28\0", 6));
  // "Leírás-x" loses its hyphen and is upper-cased in code page 1250, where Í is 0xCD and Á is
  // 0xC1.
  EXPECT_EQ(dbf.substr(64, 12), std::string("LE\xcdR\xc1SX\0\0\0\0M", 12));
  // The field offset is 41 (0x29): the flag byte plus the 40 bytes of NEV.
  EXPECT_EQ(dbf.substr(76, 6), std::string("\x29\0\0\0\x0a\0", 6));
  EXPECT_EQ(dbf.substr(96, 2), "\x0d\x1a");
  std::string dbt = ReadFileBytes(dir.file("out.dbt"));
  // Block 0 exists even without a memo, and it names block 1 as the next free one.
  EXPECT_EQ(dbt, std::string("\x01\0\0\0", 4) + std::string(508, '\0'));
  EXPECT_EQ(Import(dir.file("out.dbf")), Rows{});
}

TEST_F(DBaseFixture, MemosFillBlocksAndAlwaysEndWithEndMarks) {
  AddColumn(u"NEV", Text(ctString, 5));
  AddColumn(u"LEIR", Text(ctMemo, 0));
  const std::u16string long600(600, u'x'), full512(512, u'y');
  Export({{u"a", long600}, {u"b", u""}, {u"c", full512}, {u"d", u"\u00e9"}});
  std::string dbt = ReadFileBytes(dir.file("out.dbt"));
  // The 600 characters take blocks 1 and 2, the full 512 take block 3 plus block 4 for the end
  // marks, and "é" takes block 5. With block 0 that makes six blocks, and 6 is the next free
  // number.
  ASSERT_EQ(dbt.size(), 6u * 512);
  EXPECT_EQ(dbt.substr(0, 4), std::string("\x06\0\0\0", 4));
  // Block 2 starts at 1024 and holds the remaining 600 - 512 = 88 characters, then 424 end marks.
  EXPECT_EQ(dbt.substr(1024, 512), std::string(88, 'x') + std::string(424, '\x1a'));
  EXPECT_EQ(dbt.substr(1536, 512), std::string(512, 'y'));
  EXPECT_EQ(dbt.substr(2048, 512), std::string(512, '\x1a'));
  EXPECT_EQ(dbt.substr(2560, 2), "\xe9\x1a");
  std::string dbf = ReadFileBytes(dir.file("out.dbf"));
  // Record 1 names block 1, the empty memo of record 2 is blank, record 3 starts at block 3.
  EXPECT_EQ(dbf.substr(97 + 6, 10), "         1");
  EXPECT_EQ(dbf.substr(97 + 16 + 6, 10), std::string(10, ' '));
  EXPECT_EQ(dbf.substr(97 + 32 + 6, 10), "         3");
  EXPECT_EQ(Import(dir.file("out.dbf")),
            (Rows{{u"a", long600}, {u"b", u""}, {u"c", full512}, {u"d", u"\u00e9"}}));
}

TEST_F(DBaseFixture, FieldValuesWrittenAndReadBack) {
  AddColumn(u"NAP", TQdbDataType::GetDataType(ctDate, true, 6));
  AddColumn(u"KESZ", TQdbDataType::GetDataType(ctBoolean, true, 6));
  AddColumn(u"AR", TQdbDataType::GetFloatType(ctFloat, true, 2, 6));
  AddColumn(u"NEV", Text(ctString, 3));
  // Row 2 sets only two fields: the others must not keep row 1's bytes.
  Export({{u"01.04.2014", u"True", u"12.5", u"abc"},
          {u"", u"ja"},
          {u"", u"False", u"-3", u"\u00e9"},
          {u"", u"", u"", u""}});
  std::string dbf = ReadFileBytes(dir.file("out.dbf"));
  // Four columns give a header of 161 bytes and a record of 28, the number field being 15 wide.
  const size_t header = 32 * 4 + 33, record = 1 + 8 + 1 + 15 + 3;
  EXPECT_EQ(dbf.substr(header, record), " 20140401T          12.50abc");
  // The empty row has the flag and 8 date bytes blank, "?" for the missing logical value, then 15
  // + 3 blanks.
  EXPECT_EQ(dbf.substr(header + 3 * record, record), std::string(9, ' ') + "?" + std::string(18, ' '));
  // "ja" from row 2 comes back as "True", so the writer accepts the German word too.
  EXPECT_EQ(Import(dir.file("out.dbf")),
            (Rows{{u"01.04.2014", u"True", u"12.50", u"abc"},
                  {u"", u"True", u"", u""},
                  {u"", u"False", u"-3.00", u"\u00e9"},
                  {u"", u"", u"", u""}}));
}

TEST_F(DBaseFixture, ValuesThatDoNotFitAreRefused) {
  AddColumn(u"DB", TQdbDataType::GetDataType(ctInt16, true, 6));
  TDBaseTable table(fileSystem);
  table.SetTableName(dir.file16("out"));
  table.CopyQdbStructure(columns, 1);
  table.SetWriting(true);
  table.Open();
  // A record has to be begun before fields are set; it is the row 1 that the error text below
  // names.
  table.Append();
  try {
    table.SetFieldString(0, u"1234567");
    FAIL() << "seven digits in a field of six";
  } catch (const ETable& e) {
    EXPECT_EQ(e.Message(), u"Error while setting dBase field value. Column \"DB\", row 1: \"1234567\" does not fit "
                           u"the field N(6, 0).");
  }
  try {
    table.SetFieldString(0, u"12a");
    FAIL() << "no number";
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), u"Invalid double: \"12a\"");
  }
  // The table still accepts a value after both refusals, and the sign counts: "-12345" fills the
  // six characters exactly.
  table.SetFieldString(0, u"-12345");
}

TEST_F(DBaseFixture, FloatsKeepTheirDecimalsAndTextsTheirEnds) {
  AddColumn(u"ARANY", TQdbDataType::GetFloatType(ctFloat, true, 0, 6));
  AddColumn(u"NEV", Text(ctString, 3));
  Export({{u"7", u"abc"}, {u"-1234.56", u""}, {u"0.5", u""}});
  const std::string dbf = ReadFileBytes(dir.file("out.dbf"));
  // The field's decimals grew to the two the second value needs.
  EXPECT_EQ(static_cast<uint8_t>(dbf[32 + 17]), 2);
  // Records already written are not reformatted. "7" went out while the field had no decimals and
  // returns as "7", whereas "0.5", written after the growth to two, returns as "0.50".
  EXPECT_EQ(Import(dir.file("out.dbf")), (Rows{{u"7", u"abc"}, {u"-1234.56", u""}, {u"0.50", u""}}));
  try {
    Export({{u"1", u"abcd"}});
    FAIL() << "a text cut to its field";
  } catch (const ETable& e) {
    EXPECT_EQ(e.Message(), u"Error while setting dBase field value. Column \"NEV\", row 1: \"abcd\" does not fit "
                           u"the field C(3, 0).");
  }
}

TEST_F(DBaseFixture, CharacterSetsWriteCodePages1250And852WithTheirLanguageBytes) {
  AddColumn(u"NEV", Text(ctString, 4));
  struct Case {
    TQdbCharSet charSet;
    uint8_t languageByte;
    std::string bytes;
  };
  // ő and Ő are 0xF5 and 0xD5 in 1250, 0x8B and 0x8A in 852; é is 0xE9 and 0x82.
  const Case cases[] = {{tcsAnsi, 0xC8, "\xf5\xd5\xe9 "}, {tcsOem, 0x64, "\x8b\x8a\x82 "}};
  for (const Case& c : cases) {
    Export({{u"őŐé"}}, c.charSet);
    const std::string dbf = ReadFileBytes(dir.file("out.dbf"));
    EXPECT_EQ(static_cast<uint8_t>(dbf[29]), c.languageByte);
    // The record starts at 32 + 33 = 65 and its text one byte later, behind the flag. The fourth
    // byte is the blank padding of a three-character text.
    EXPECT_EQ(dbf.substr(32 + 33 + 1, 4), c.bytes);
    // The file's own byte wins over the character set the reader is given.
    EXPECT_EQ(Import(dir.file("out.dbf"), nullptr, c.charSet == tcsAnsi ? tcsOem : tcsAnsi), (Rows{{u"őŐé"}}));
  }
  // A character the code page lacks fails the row, naming the column and the row.
  try {
    // Row 1 is valid, so the message must count to row 2. Code page 1250 does have the euro sign,
    // which is why this case uses tcsOem.
    Export({{u"a"}, {u"b€"}}, tcsOem);
    FAIL() << "the euro sign written into code page 852";
  } catch (const ETable& e) {
    EXPECT_EQ(e.Message(), u"Column \"NEV\", row 2: the character \"€\" (U+20AC) is not in code page 852.");
  }
}

TEST_F(DBaseFixture, ReadingHonoursTheLanguageByteOfTheFile) {
  struct Case {
    uint8_t languageByte;
    TQdbCharSet charSet;
    std::u16string text;
  };
  // The bytes F5 82 8A read in each code page the byte names; 0 leaves the character set's.
  const Case cases[] = {
      {0xC8, tcsOem, u"ő‚Š"}, {0x64, tcsAnsi, u"§éŐ"}, {0x03, tcsAnsi, u"õ‚Š"},
      {0x02, tcsAnsi, u"§éè"}, {0x01, tcsAnsi, u"⌡éè"}, {0x00, tcsAnsi, u"ő‚Š"},
      {0x00, tcsOem, u"§éŐ"},   {0x22, tcsAnsi, u"§éŐ"}, {0x1F, tcsAnsi, u"§éŐ"},
  };
  for (const Case& c : cases) {
    std::string dbf = SmallDbfWithRecord(" \xf5\x82\x8a");
    // SmallDbf leaves byte 29 at zero, so each case puts in its own value. The two cases with 0
    // differ in their character set and so must decode differently.
    dbf[29] = static_cast<char>(c.languageByte);
    WriteFileBytes(dir.file("in.dbf"), dbf);
    EXPECT_EQ(Import(dir.file("in.dbf"), nullptr, c.charSet), (Rows{{c.text}})) << int(c.languageByte);
  }
}

TEST(DBaseFieldNames, CutToTenUpperCasedAndUnique) {
  // The first three names are all cut to "MEGJEGYZES", so the second and third get a counter in
  // place of the last letter. The fourth is itself "MEGJEGYZE1", already given to the second, and
  // moves on to 3. "ő" is no German umlaut and stays one byte, unlike the "ö" and "ß" of
  // "Größe-x".
  const std::vector<std::u16string> names = {u"Megjegyzes1", u"Megjegyzes2", u"megjegyzes3", u"MEGJEGYZE1",
                                             u"Größe-x",     u"őrző",        u"Ár\u2603"};
  EXPECT_EQ(DBaseFieldNames(names, *TExchangeCodePage::ByNumber(1250)),
            (std::vector<std::string>{"MEGJEGYZES", "MEGJEGYZE1", "MEGJEGYZE2", "MEGJEGYZE3", "GROESSEX",
                                      "\xd5RZ\xd5", "\xc1R_"}));
  EXPECT_EQ(DBaseFieldNames(names, *TExchangeCodePage::ByNumber(852))[5], "\x8aRZ\x8a");
}

// A file of one C field of length 3 (name "A") and the given records, with the header
// changes the test asks for.
std::string SmallDbf(uint8_t version, const std::vector<std::string>& records) {
  // One header, one descriptor and the 0x0D make 65 bytes, which is also the header size stored
  // below.
  std::string dbf(65, '\0');
  dbf[0] = static_cast<char>(version);
  // Just the low byte of the count is set, enough for the handful of records used here.
  dbf[4] = static_cast<char>(records.size());
  dbf[8] = 65;
  // The record size is the flag plus a field of 3. Tests that change the field length at byte 48
  // must keep this in step, unless the mismatch is what they test.
  dbf[10] = 4;
  dbf[32] = 'A';
  dbf[43] = 'C';
  dbf[48] = 3;
  dbf[64] = '\x0d';
  // Records are appended unchecked, so each must already have the full record size.
  for (const auto& r : records) dbf += r;
  return dbf + "\x1a";
}

TEST_F(DBaseFixture, DamagedOrUnknownFilesAreRefused) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  std::string overrun = SmallDbf(3, {});
  overrun[48] = 4;  // the field needs 5 bytes of a 4-byte record
  std::string headerBeyondFile = SmallDbf(3, {});
  // Setting the high byte turns the header size 65 into 256 + 65 = 321, in a file of 66 bytes.
  headerBeyondFile[9] = 1;
  const Case cases[] = {
      {"version 0x30", SmallDbf(0x30, {})},
      {"shorter than a header", "\x03\0\0"},
      {"field beyond the record", overrun},
      {"header size beyond the file", headerBeyondFile},
  };
  for (const auto& c : cases) {
    WriteFileBytes(dir.file("bad.dbf"), c.bytes);
    EXPECT_EQ(OpenError(dir.file("bad.dbf")), 200) << c.what;
  }
  // A version byte the reader does not know is named in the message.
  WriteFileBytes(dir.file("bad.dbf"), SmallDbf(0x30, {}));
  OpenError(dir.file("bad.dbf"));
  EXPECT_EQ(lastMessage, u"Cannot open dBase file \"" + dir.file16("bad.dbf") +
                             u"\". Its version byte 0x30 is a dBase variant this reader does not support.");
  // A missing file gives the stream's own code, so the test asks for any code but 0.
  EXPECT_NE(OpenError(dir.file("missing.dbf")), 0);
}

TEST_F(DBaseFixture, ReadingSkipsDeletedRecordsAndStopsAtTheRecordsThereAre) {
  std::string dbf = SmallDbf(3, {" ab ", "*cd ", " ef ", " gh "});
  dbf[4] = 5;                       // one record more than the file holds
  // The header size becomes 65 + 263 = 328, so the records must be found through it and not
  // directly after the 0x0D. It is stored low byte first: 0x48, 0x01.
  dbf.insert(65, 263, '\0');        // bytes after the descriptors' end mark
  dbf[8] = static_cast<char>((65 + 263) & 0xff);
  dbf[9] = static_cast<char>((65 + 263) >> 8);
  WriteFileBytes(dir.file("in.dbf"), dbf);
  std::vector<std::u16string> names;
  EXPECT_EQ(Import(dir.file("in.dbf"), &names), (Rows{{u"ab"}, {u"ef"}, {u"gh"}}));
  EXPECT_EQ(names, std::vector<std::u16string>{u"A"});
}

TEST_F(DBaseFixture, LogicalValuesRead) {
  std::string dbf = SmallDbf(3, {" T  ", " y  ", " J  ", " F  ", " N  ", " ?  ", "    "});
  dbf[43] = 'L';
  // The record size stays 4, so the two bytes behind the one-byte field belong to no column and
  // are ignored.
  dbf[48] = 1;
  WriteFileBytes(dir.file("in.dbf"), dbf);
  EXPECT_EQ(Import(dir.file("in.dbf")),
            (Rows{{u"True"}, {u"True"}, {u"True"}, {u"False"}, {u"False"}, {u""}, {u""}}));
}

TEST_F(DBaseFixture, MemoBlockHeadersGiveTheLength) {
  // dBase IV: 512-byte blocks, length little-endian in bytes 4-7 of the block header.
  std::string dbf = SmallDbf(0x8B, {"          1"});
  dbf[43] = 'M';
  dbf[48] = 10;
  // The flag and the 10-character block number make 11, the length of the record given above.
  dbf[10] = 11;
  WriteFileBytes(dir.file("d4.dbf"), dbf);
  // Block 1 starts at 512. Its length of 5 ends the text after "hello", although more bytes
  // follow.
  WriteFileBytes(dir.file("d4.dbt"), std::string(512, '\0') + std::string("\xff\xff\x08\x00\x05\0\0\0", 8) +
                                     "helloMORE");
  EXPECT_EQ(Import(dir.file("d4.dbf")), (Rows{{u"hello"}}));

  // FPT: the block size and the length big-endian.
  dbf[0] = static_cast<char>(0xF5);
  WriteFileBytes(dir.file("fp.dbf"), dbf);
  // Bytes 6-7 give a block size of 0x0080 = 128, so the 8 header bytes and 120 zeros put block 1
  // at 128. The length 3 takes "abc" out of "abcdef".
  WriteFileBytes(dir.file("fp.fpt"), std::string("\0\0\0\x02\0\0\0\x80", 8) + std::string(120, '\0') +
                                     std::string("\0\0\0\x01\0\0\0\x03", 8) + "abcdef");
  EXPECT_EQ(Import(dir.file("fp.dbf")), (Rows{{u"abc"}}));

  // A block beyond the memo file, a length beyond it, and a missing memo file read short.
  WriteFileBytes(dir.file("fp.fpt"), std::string("\0\0\0\x02\0\0\0\x80", 8) + std::string(120, '\0') +
                                     std::string("\0\0\0\x01\x7f\xff\xff\xff", 8) + "ab");
  EXPECT_EQ(Import(dir.file("fp.dbf")), (Rows{{u"ab"}}));
  // The memo file now ends after 8 bytes while the record still points to offset 128; the memo
  // reads as empty and the row is kept.
  WriteFileBytes(dir.file("fp.fpt"), std::string("\0\0\0\x02\0\0\0\x80", 8));
  EXPECT_EQ(Import(dir.file("fp.dbf")), (Rows{{u""}}));
  std::remove(dir.file("fp.fpt").c_str());
  EXPECT_EQ(Import(dir.file("fp.dbf")), (Rows{{u""}}));
}

TEST_F(DBaseFixture, ReadsWhatPythonDbfWrites) {
  // The memo of 600 characters crosses a 512-byte block, and the second row is deleted after all
  // have been appended. Both kinds must read alike although their memo formats differ.
  exchange_testing::RunPython(dir, R"(
import dbf, datetime
for kind in ("db3", "fp"):
    t = dbf.Table("t_" + kind + ".dbf", "NEV C(20); AR N(8,2); NAP D; KESZ L; LEIR M",
                  dbf_type=kind, codepage="cp1252")
    t.open(dbf.READ_WRITE)
    t.append(("\u00e9rt\u00e9k", 12.5, datetime.date(2014, 4, 1), True, "m" * 600))
    t.append(("torolt", 1, None, False, "gone"))
    t.append(("", None, None, None, ""))
    t.append(("x", -7, datetime.date(1999, 12, 31), False, "short memo"))
    dbf.delete(t[1])
    t.close()
)");
  // The deleted "torolt" row is absent, and values the Python side left as None come back as empty
  // texts.
  const Rows expected = {{u"\u00e9rt\u00e9k", u"12.50", u"01.04.2014", u"True", std::u16string(600, u'm')},
                         {u"", u"", u"", u"", u""},
                         {u"x", u"-7.00", u"31.12.1999", u"False", u"short memo"}};
  for (const char* file : {"t_db3.dbf", "t_fp.dbf"}) {
    std::vector<std::u16string> names;
    EXPECT_EQ(Import(dir.file(file), &names), expected) << file;
    EXPECT_EQ(names, (std::vector<std::u16string>{u"NEV", u"AR", u"NAP", u"KESZ", u"LEIR"}));
  }
}

TEST_F(DBaseFixture, PythonDbfreadReadsWhatWeWrite) {
  AddColumn(u"NEV", Text(ctString, 10));
  AddColumn(u"AR", TQdbDataType::GetFloatType(ctFloat, true, 2, 6));
  AddColumn(u"NAP", TQdbDataType::GetDataType(ctDate, true, 6));
  AddColumn(u"KESZ", TQdbDataType::GetDataType(ctBoolean, true, 6));
  AddColumn(u"LEIR", Text(ctMemo, 0));
  // A string of 300 is exported as a memo, so two memo columns share one memo file here.
  AddColumn(u"HOSSZU", Text(ctString, 300));
  Export({{u"\u00e9rt\u00e9k", u"12.5", u"01.04.2014", u"True", std::u16string(600, u'm'), std::u16string(300, u'h')},
          {u"", u"", u"", u"", u"", u""},
          {u"x", u"-7", u"31.12.1999", u"False", std::u16string(512, u'y'), u"z"}});
  // Decoding as cp1252 works because "é" is 0xE9 there as in the 1250 that was written. Printing
  // the memo lengths shows that the end marks are not taken as text, even for the 512 characters
  // that fill their block.
  EXPECT_EQ(exchange_testing::RunPython(dir, R"(
import dbfread
for r in dbfread.DBF("out.dbf", encoding="cp1252"):
    print(repr(r["NEV"]), r["AR"], r["NAP"], r["KESZ"], r["LEIR"] and (r["LEIR"][0], len(r["LEIR"])),
          r["HOSSZU"] and (r["HOSSZU"][0], len(r["HOSSZU"])))
)"),
            "'\u00e9rt\u00e9k' 12.5 2014-04-01 True ('m', 600) ('h', 300)\n"
            "'' None None None None None\n"
            "'x' -7.0 1999-12-31 False ('y', 512) ('z', 1)\n");
}

}  // namespace
