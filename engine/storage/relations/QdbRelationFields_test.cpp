/*
 * Checks how a relation turns texts, numbers and nulls into the bytes of one record and back, and
 * how it describes its columns. The fixture builds a book relation over an in-memory record list,
 * then registers two real tables and a link table in the global relation list, where link and
 * relation columns look up their targets by index. A test typically writes into the shared record
 * buffer through a setter or PutValue, then reads the same field back in another form. Refused
 * writes are checked by result code, and in places by the session's last error as well.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/support/vnMemory.h"
#include "engine/foundation/values/QdbColumnTypes.h"
#include "engine/foundation/values/QdbData.h"
#include "engine/foundation/values/QdbDateTimeType.h"
#include "engine/foundation/values/QdbFloatType.h"
#include "engine/foundation/values/QdbStringType.h"
#include "engine/storage/relations/QdbFieldDescription.h"
#include "engine/storage/relations/QdbRelation.h"
#include "engine/storage/relations/TRelationList.h"
#include "engine/storage/sessions/QdbServices.h"
#include "platform/rtl/AnsiCodePage.h"
#include "platform/rtl/Unicode.h"
#include "engine/storage/tables/QdbBaseTable.h"
#include "testing/QdbBaseTableBench.h"

namespace {

// Success without a number. Calls that return an id or record number are compared with Success(n)
// instead.
constexpr TQdbEngineResult kSuccess = TQdbEngineResult::Success();
using Code = TQdbEngineCode;

// A relation of the test's own: columns given by the test, records in memory.
class TFieldRelation final : public TQdbRelation {
public:
  explicit TFieldRelation(TQdbServices* services) : TQdbRelation(services) {}

  // Record n is held at index n - 1, so record numbers start at 1 and the size is also the highest
  // record number.
  std::vector<std::vector<uint8_t>> Records;

  // Opens the inherited UpdateColumnInfo to the tests. Call it after the last column is added and
  // before a record buffer is sized.
  void Columns() { UpdateColumnInfo(); }
  bool GetActive() override { return true; }
  std::u16string GetFullName() override { return u"Books.qdbt"; }
  // The same level is passed to every data type the fixture creates, so the relation and its
  // column types agree on the field layout.
  int16_t GetLevel() override { return 6; }
  int32_t GetRecordSize() override { return FColumnDefs.GetRecordSize(); }
  int32_t GetFirstRecordNo() override {
    // Record number and failure share one int32_t, so an empty list answers with the failure's
    // number, not 0.
    return Records.empty() ? EngineFailure(TQdbEngineCode::RecordNotFound) : 1;
  }
  int32_t GetNextRecordNo(int32_t RecNo) override {
    // With two records, 1 leads to 2, and 2 ends the walk with RecordNotFound.
    return RecNo < int32_t(Records.size()) ? RecNo + 1
                                           : EngineFailure(TQdbEngineCode::RecordNotFound);
  }
  TQdbEngineResult ReadRecord(int32_t RecNo, TQdbRecordBytes RecBuffer) override {
    if (RecNo < 1 || RecNo > int32_t(Records.size()))
      return TQdbEngineCode::RecordNotFound;
    // The copy does not check the target: RecBuffer must be at least as long as the stored record.
    std::copy(Records[size_t(RecNo - 1)].begin(), Records[size_t(RecNo - 1)].end(), RecBuffer.begin());
    return TQdbEngineResult::Success();
  }
  TQdbEngineResult AppendRecord(TQdbConstRecordBytes RecBuffer, const TQdbBlobDataList&) override {
    // Blob data is ignored; just the record bytes are kept. The new size is returned as the new
    // record's number, so the first append gives 1.
    Records.emplace_back(RecBuffer.begin(), RecBuffer.end());
    return TQdbEngineResult::Success(int32_t(Records.size()));
  }
  // No locking is needed for records in memory, so each read level is granted at once.
  TQdbEngineResult BeginRead(bool) override { return TQdbEngineResult::Success(); }
  TQdbEngineResult EndRead() override { return TQdbEngineResult::Success(); }
};

// Nullable type at level 6, for columns added with kColumnNullable. Columns added with flags 0 ask
// for their type with false instead.
const TQdbDataType* Type(int16_t type) { return TQdbDataType::GetDataType(type, true, 6); }

// Field numbers of the book relation.
enum : int16_t { fId = 1, fCode, fPrice, fSmall, fFlag, fIssued, fKind, fTitle, fName, fCover,
                 // The order must match the Add calls in the fixture's constructor: field n is the
                 // column at index n - 1 of the column definitions.
                 fWhen, fBig, fInitial, fAuthor, fShelves, fCount };

// The member initializers have already opened and registered relations 2 and 3 when the
// constructor body runs. The body adds link table 4 and sizes the record that the tests overwrite
// field by field.
class RelationFieldsTest : public ::testing::Test {
protected:
  RelationFieldsTest() {
    TQdbColumnDefs& c = books.ColumnDefs();
    c.Add(u"Id", TQdbDataType::GetDataType(ctRecordId, false, 6), 0);
    c.Add(u"Code", TQdbDataType::GetDataType(ctInt16, false, 6), 0);
    // Two decimals: "3.14159" written here reads back as "3.14".
    c.Add(u"Price", TQdbDataType::GetFloatType(ctFloat, true, 2, 6), kColumnNullable);
    c.Add(u"Small", Type(ctByte), kColumnNullable);
    c.Add(u"Flag", Type(ctBoolean), kColumnNullable);
    c.Add(u"Issued", Type(ctDate), kColumnNullable);
    // Values count from 1 in list order, so Drama is 3 and 4 names nothing.
    c.Add(std::make_unique<TQdbEnumColumnDef>(u"Kind", u"Novel,Poem,Drama", kColumnNullable, 6));
    c.Add(u"Title", TQdbDataType::GetStringType(ctWideString, true, 30, u"", 6), kColumnNullable);
    c.Add(u"Name", TQdbDataType::GetStringType(ctString, true, 20, u"", 6), kColumnNullable);
    c.Add(u"Cover", Type(ctBlob), kColumnNullable);
    c.Add(u"When", TQdbDataType::GetDateTimeType(ctDateTime, true, 4, 6), kColumnNullable);
    c.Add(u"Big", Type(ctInt64), kColumnNullable);
    c.Add(u"Initial", Type(ctChar), kColumnNullable);
    c.Add(u"Author", Type(ctLink), kColumnNullable);
    c.Add(u"Shelves", Type(ctRelation), kColumnNullable);
    c.Add(u"Count", Type(ctLongInt), kColumnNullable);
    // Has to come after the last Add, since the record buffer below is sized from the finished
    // columns.
    books.Columns();
    // The reference cast throws if the column is not of the link kind, so a wrong field number
    // stops the fixture here.
    auto& author = dynamic_cast<TQdbAdlColumnDef&>(*c.GetColumnDef(fAuthor - 1));
    author.LinkedTable = u"Authors";
    // Must equal the index under which NamedTable registers authors; the link is resolved through
    // the relation list, not through the table name alone.
    author.LinkedRltnIdx = 2;
    auto& shelves = dynamic_cast<TQdbAdlColumnDef&>(*c.GetColumnDef(fShelves - 1));
    shelves.LinkedTable = u"Shelves";
    shelves.LinkedRltnIdx = 3;
    // The relation holding the book and shelf pairs, registered below as links. Index 3 above
    // holds the shelves themselves.
    shelves.RelatedRltnIdx = 4;
    // Two plain 32-bit columns make an 8-byte record: the book's id at offset 0, the shelf's id at
    // offset 4.
    links.ColumnDefs().Add(u"Id", TQdbDataType::GetDataType(ctRecordId, false, 6), 0);
    links.ColumnDefs().Add(u"Other", TQdbDataType::GetDataType(ctLongInt, false, 6), 0);
    links.Columns();
    RelationList().SetRelation(TRelationList::CalcRltnHdl(1, 4), &links);
    // A zeroed record starts with its nullable fields null; the Cover checks rely on this.
    record.assign(size_t(books.GetRecordSize()), 0);
  }
  ~RelationFieldsTest() override {
    // The list holds plain pointers, so the entries go before the members they point to are
    // destroyed. A test may have removed index 2 already, so removing an absent entry has to be
    // harmless.
    for (TQdbRltnIdx i : {2, 3, 4}) RelationList().RemoveRelation(TRelationList::CalcRltnHdl(1, i));
  }

  std::string TextA(int16_t field) {
    std::string s;
    // The result is ignored on purpose: a null field leaves the text empty, which is what callers
    // compare with.
    books.GetAsStringA(record, field, s);
    return s;
  }
  // PutValue of a wide text.
  TQdbEngineResult PutText(int16_t field, std::u16string_view text) {
    // The source type is a wide string whatever the column is, so PutValue has to convert the
    // text, look it up as an enum value or resolve it as a link.
    const TQdbDataType* type = TQdbDataType::GetStringType(ctWideString, false, 100, u"", 6);
    TQdbDataValue value;
    type->SetWideString(value, text);
    return books.PutValue(record, field, value, type);
  }
  TQdbEngineResult PutInteger(int16_t field, int64_t number) {
    // A 64-bit source lets numbers too large for the column reach PutValue's range check
    // unchanged.
    const TQdbDataType* type = TQdbDataType::GetDataType(ctInt64, false, 6);
    TQdbDataValue value;
    type->SetInteger(value, number);
    return books.PutValue(record, field, value, type);
  }

  // A base table of the session whose records are named by their Name (its record-id key),
  // or without a record id (and so without a record-id index), opened under Index.
  std::unique_ptr<TQdbBaseTable> NamedTable(const std::u16string& name, TQdbRltnIdx index, bool recordId = true) {
    auto created = bench.NewTable(services, name);
    // EXPECT is used because ASSERT cannot return from a function with a return value. The u"Name"
    // argument makes the record-id key the name, by which link texts find their records.
    if (recordId) { EXPECT_EQ(created->AddColumn(u"Id", ctRecordId, 1, 0, u"Name", u""), TQdbEngineResult::Success()) << bench.Message(services); }
    EXPECT_EQ(created->AddColumn(u"Name", ctWideString, 40, kColumnNullable, u"", u""), TQdbEngineResult::Success()) << bench.Message(services);
    bench.Create(*created);
    // The table handed out is a second object, opened by name after the definition has been
    // created.
    auto t = bench.Open(services, name);
    t->SetRltnIdx(index);
    // Takes the place of whatever was registered at this index, which tests use to swap in a table
    // without record ids. The list does not own the table, so the caller must keep it alive while
    // it is registered.
    RelationList().SetRelation(TRelationList::CalcRltnHdl(1, index), t.get());
    return t;
  }

  // Declaration order matters: the relations take the address of services, and the NamedTable
  // initializers use both bench and services. Destruction runs in reverse, so the tables close
  // before the bench goes.
  testing_support::BaseTableBench bench;
  TQdbServices& services = bench.AddSession();
  TFieldRelation books{&services}, links{&services};
  std::unique_ptr<TQdbBaseTable> authors = NamedTable(u"Authors", 2);
  std::unique_ptr<TQdbBaseTable> shelfNames = NamedTable(u"Shelves", 3);
  std::vector<uint8_t> record;
};

TEST_F(RelationFieldsTest, TextsWrittenAndReadBackByType) {
  struct Case {
    int16_t field;
    std::string in;
    std::string out;
  };
  // Fractions round: "254.6" becomes 255, and "-2147483648.4" still fits a 32-bit column. A date
  // with a time rounds to the nearer day, where noon stays and one second later gives the 25th.
  // The single byte 3 selects the third enum value. Flag takes "Ja" as true, while "true" reads
  // back as False.
  const Case cases[] = {
      {fCode, "-12", "-12"},           {fPrice, "3.14159", "3.14"},
      {fSmall, "254.6", "255"},        {fFlag, "Ja", "True"},
      {fFlag, "true", "False"},        {fIssued, "24.12.2024", "24.12.2024"},
      {fIssued, "24.12.2024 12:00:00", "24.12.2024"},
      {fIssued, "24.12.2024 12:00:01", "25.12.2024"},
      {fKind, "Poem", "Poem"},         {fKind, "\x03", "Drama"},
      {fTitle, "K\xF6nyv", "K\xF6nyv"}, {fName, "J\xF3kai", "J\xF3kai"},
      {fBig, "-9000000000", "-9000000000"},
      {fWhen, "01.02.2023 10:20:30", "01.02.2023_10:20:30.000"},
      {fInitial, "Xyz", "X"},           {fAuthor, "17", "17"},
      {fCount, "-2147483648", "-2147483648"}, {fCount, "2147483647", "2147483647"},
      {fCount, "-2147483648.4", "-2147483648"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    // A refused write ends the test, since the read below would show the previous case's value.
    ASSERT_EQ(books.SetAsStringA(record, c.field, c.in, false), kSuccess) << Utf16ToUtf8(services.LastErrorMsg());
    EXPECT_EQ(TextA(c.field), c.out);
  }
  // An empty text is null where the type knows null; the Char and String columns keep it.
  for (int16_t field : {fPrice, fFlag, fIssued, fBig}) {
    ASSERT_EQ(books.SetAsStringA(record, field, "", false), kSuccess);
    std::u16string wide;
    // False reports null, which the returned text alone could not tell from an empty one.
    EXPECT_FALSE(books.GetAsStringW(record, field, wide));
    EXPECT_EQ(TextA(field), "");
  }
  // The wide column reads back whole through the wide forms.
  ASSERT_EQ(books.SetAsStringW(record, fTitle, u"Kőnyv", false), kSuccess);
  std::u16string title;
  EXPECT_TRUE(books.GetAsStringW(record, fTitle, title));
  EXPECT_EQ(title, u"Kőnyv");
  EXPECT_EQ(TextA(fCover), "(Blob)");
  // The display text depends on the block index: "(Blob)" while none is set, "(BLOB)" once there
  // is one.
  books.SetBlockIdx(record, fCover, 7);
  EXPECT_EQ(TextA(fCover), "(BLOB)");
}

TEST_F(RelationFieldsTest, TextsThatDoNotConvertAreRefused) {
  // Covers malformed texts, an enum value not in the list, and numbers just outside the column:
  // 40000 is above the 16-bit limit of 32767, and 2147483648 is one above the 32-bit limit. Text
  // input answers all of them with the same code.
  for (auto [field, text] : {std::pair{fIssued, "31.02.x"}, std::pair{fCode, "abc"},
                             std::pair{fCode, "40000"}, std::pair{fKind, "Opera"},
                             std::pair{fBig, "12x"}, std::pair{fCount, "2147483648"},
                             std::pair{fCount, "-2147483649"}, std::pair{fCount, "1e12"}}) {
    SCOPED_TRACE(text);
    // Cleared so that the 55 below comes from this case and not from the one before.
    services.ClearLastError();
    EXPECT_EQ(books.SetAsStringA(record, field, text, false), TQdbEngineResult(Code::NumberExpected));
    EXPECT_EQ(services.LastErrorCode(), 55);
  }
}

TEST_F(RelationFieldsTest, TypedValuesAndTheirLimits) {
  // A typed number out of range has its own code, unlike the same number given as text, which is
  // NumberExpected.
  EXPECT_EQ(PutInteger(fCode, 40000), TQdbEngineResult(Code::ValueExceedsTypeRange));
  EXPECT_EQ(PutInteger(fSmall, 256), TQdbEngineResult(Code::ValueExceedsTypeRange));
  EXPECT_EQ(PutInteger(fSmall, 255), kSuccess);
  EXPECT_EQ(PutText(fCode, u"1234"), kSuccess);  // converted into the column's type
  EXPECT_EQ(TextA(fCode), "1234");
  EXPECT_EQ(PutText(fKind, u"Novel"), kSuccess);
  EXPECT_EQ(TextA(fKind), "Novel");
  // PutValue tells an unknown enum value apart from a bad number; SetAsStringA does not.
  EXPECT_EQ(PutText(fKind, u"Opera"), TQdbEngineResult(Code::UnknownIdentifier));
  EXPECT_EQ(PutText(fWhen, u"x"), TQdbEngineResult(Code::TypeMismatch));
  TQdbDataValue null;
  // Code was added without kColumnNullable, so null is refused here and accepted for Small below.
  EXPECT_EQ(books.PutValue(record, fCode, null, TQdbDataType::GetNullType(6)), TQdbEngineResult(Code::DoesNotAcceptNull));
  EXPECT_EQ(services.LastErrorCode(), 47);
  EXPECT_EQ(books.PutValue(record, fSmall, null, TQdbDataType::GetNullType(6)), kSuccess);
  // Starts at 9 to show that reading a null sets the output to 0 as well as returning false.
  uint8_t small = 9;
  EXPECT_FALSE(books.GetUInt8(record, fSmall, small));
  EXPECT_EQ(small, 0);
  // A value read out as another type.
  books.SetInt16(record, fCode, 321, false);
  TQdbDataValue value;
  const TQdbDataType* textType = TQdbDataType::GetStringType(ctWideString, false, 20, u"", 6);
  books.GetValue(record, fCode, value, textType);
  EXPECT_EQ(textType->GetWideString(value), u"321");
}

TEST_F(RelationFieldsTest, RecordIds) {
  EXPECT_TRUE(books.SetRecordId(record, 42));
  int32_t id = 0;
  EXPECT_TRUE(books.GetRecordId(record, id));
  EXPECT_EQ(id, 42);
  // The list takes a copy, which becomes record 1.
  books.Records.push_back(record);
  EXPECT_EQ(books.ReadRecordId(1), TQdbEngineResult::Success(42));
  TFieldRelation plain(&services);
  plain.ColumnDefs().Add(u"N", TQdbDataType::GetDataType(ctLongInt, false, 6), 0);
  plain.Columns();
  // Four bytes hold the single 32-bit column, which has no null indicator.
  std::vector<uint8_t> r(4, 0);
  EXPECT_FALSE(plain.GetRecordId(r, id));
  // Without a record-id column the output is the lowest 32-bit number, which no real id can be
  // mistaken for.
  EXPECT_EQ(id, -2147483648);
  EXPECT_FALSE(plain.SetRecordId(r, 5));
  // The refused write must leave the record's bytes alone.
  EXPECT_EQ(r, std::vector<uint8_t>(4, 0));
  EXPECT_EQ(plain.ReadRecordId(1), TQdbEngineResult(TQdbEngineCode::NoRecordIdColumn));
}

TEST_F(RelationFieldsTest, LinkTextsNameRecordsOfTheLinkedRelation) {
  // A text no record has appends one with a new record id; the same key then names it.
  EXPECT_EQ(PutText(fAuthor, u"Jókai Mór"), kSuccess);
  int32_t link = 0;
  EXPECT_TRUE(books.GetLink(record, fAuthor, link));
  EXPECT_EQ(link, 1);
  EXPECT_EQ(PutText(fAuthor, u"Petőfi"), kSuccess);
  EXPECT_TRUE(books.GetLink(record, fAuthor, link));
  EXPECT_EQ(link, 2);
  EXPECT_EQ(PutText(fAuthor, u"jókai mór"), kSuccess);  // the key's collation ignores case
  EXPECT_TRUE(books.GetLink(record, fAuthor, link));
  EXPECT_EQ(link, 1);
  // Three writes but two records: the differently cased name found the first one and appended
  // nothing.
  EXPECT_EQ(authors->GetRecordCount(), 2);
  std::u16string info;
  EXPECT_EQ(books.GetLinkInfo(fAuthor, link, info), kSuccess);
  EXPECT_EQ(info, u"Jókai Mór");
  // A link to a record that is gone shows no text, and no error is left behind.
  services.ClearLastError();
  // Author 99 does not exist. The call still succeeds, so the empty text is the sign of a dangling
  // link.
  EXPECT_EQ(books.GetLinkInfo(fAuthor, 99, info), kSuccess);
  EXPECT_TRUE(info.empty());
  EXPECT_EQ(services.LastErrorCode(), 0);
  EXPECT_EQ(books.GetLinkInfo(fCode, link, info), TQdbEngineResult(Code::DataFieldNotOfRequiredType));
  // A linked relation without a record-id index fails the write and leaves no link.
  auto withoutId = NamedTable(u"Anonymous", 2, false);
  // The new table has replaced authors at index 2, so the column now resolves to a relation that
  // cannot supply ids.
  EXPECT_EQ(PutText(fAuthor, u"Arany"), TQdbEngineResult(Code::NoRecordIdColumn));
  // The field held link 1 before the failed write; it must now be null and not keep the old
  // author.
  EXPECT_FALSE(books.GetLink(record, fAuthor, link));
  // A linked relation that is not open.
  RelationList().RemoveRelation(TRelationList::CalcRltnHdl(1, 2));
  EXPECT_EQ(PutText(fAuthor, u"Arany"), TQdbEngineResult(Code::TableNotFound));
  EXPECT_EQ(books.GetLinkInfo(fAuthor, 1, info), TQdbEngineResult(Code::TableNotFound));
}

TEST_F(RelationFieldsTest, RelationTextsFillTheLinkTable) {
  // The book's id is set first because it becomes the first half of each pair in the link table.
  books.SetRecordId(record, 9);
  // Parts are split at "/" and trimmed, and the first empty part ends the list: Attic and Hall are
  // taken, Cellar is never reached.
  EXPECT_EQ(PutText(fShelves, u" Attic / Hall//Cellar"), kSuccess);
  // Parts up to the first empty one, each pair once, in the link table only.
  EXPECT_EQ(PutText(fShelves, u"Hall"), kSuccess);
  ASSERT_EQ(links.Records.size(), 2u);
  EXPECT_EQ(TvnMemory::ReadInt32(links.Records[0], 0), 9);
  // FindOrAppendIdText returns the id of an existing name; the count of 2 checked below proves
  // that it added none here.
  EXPECT_EQ(TQdbEngineResult::Success(TvnMemory::ReadInt32(links.Records[0], 4)), shelfNames->FindOrAppendIdText(u"Attic"));
  EXPECT_EQ(TQdbEngineResult::Success(TvnMemory::ReadInt32(links.Records[1], 4)), shelfNames->FindOrAppendIdText(u"Hall"));
  // A relation column writes to the link table at once, while the book itself is not appended.
  EXPECT_TRUE(books.Records.empty());
  EXPECT_EQ(shelfNames->GetRecordCount(), 2);
  auto withoutId = NamedTable(u"Unnamed", 3, false);
  EXPECT_EQ(PutText(fShelves, u"Garage"), TQdbEngineResult(Code::NoRecordIdColumn));
}

TEST_F(RelationFieldsTest, FieldsIntoCallersBuffers) {
  int16_t indicator = -1;
  // The filler differs from zero, so a terminator found in the buffer was really written.
  std::vector<uint8_t> four(4, 0xEE);
  EXPECT_EQ(books.GetRecordField(record, fCover, 3, four, indicator), kSuccess);
  EXPECT_EQ(indicator, 0);
  // "(Blob)" is cut to three characters so that the terminating zero still fits into four bytes.
  // The indicator is 0 although a text is delivered, because the field is null.
  EXPECT_EQ(std::string(four.begin(), four.end()), std::string("(Bl\0", 4));
  // A wide text narrowed through code page 1252: what it lacks becomes "?", never a low byte.
  books.SetWideString(record, fTitle, u"Kőnyv és Ünnep", false);
  std::vector<uint8_t> text(40, 0xEE);
  EXPECT_EQ(books.GetRecordField(record, fTitle, 3, text, indicator), kSuccess);
  EXPECT_EQ(indicator, 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(text.data())), WideToAnsi(u"K?nyv és Ünnep"));
  EXPECT_EQ(books.GetRecordField(record, fTitle, 4, text, indicator), kSuccess);
  // In this form the first byte is the length: the title has 14 characters.
  EXPECT_EQ(text[0], 14);
  EXPECT_EQ(books.GetRecordField(record, fTitle, 5, text, indicator), kSuccess);
  // UTF-16 without a leading count: byte 2 is the second character, kept whole where the narrow
  // form gave "?".
  EXPECT_EQ(TvnMemory::ReadUInt16(text, 2), u'ő');
  books.SetInt16(record, fCode, -5, false);
  EXPECT_EQ(books.GetRecordField(record, fCode, 1, four, indicator), kSuccess);
  // The 16-bit value is widened to 32 bits with its sign.
  EXPECT_EQ(TvnMemory::ReadInt32(four, 0), -5);
  EXPECT_EQ(books.GetRecordField(record, fCode, 5, text, indicator), TQdbEngineResult(Code::NotADataField));
  EXPECT_EQ(books.GetRecordField(record, fCode, 6, text, indicator), TQdbEngineResult(Code::NotADataField));
  books.SetInt64(record, fBig, -7, false);
  // The 64-bit form needs eight bytes; a four-byte buffer is refused, not filled in part.
  EXPECT_EQ(books.GetRecordField(record, fBig, 6, four, indicator), TQdbEngineResult(Code::NotADataField));  // too small
  std::vector<uint8_t> eight(8, 0);
  EXPECT_EQ(books.GetRecordField(record, fBig, 6, eight, indicator), kSuccess);
  EXPECT_EQ(TvnMemory::ReadInt64(eight, 0), -7);
  books.SetInt32(record, fIssued, PackDate(1899, 12, 31), false);
  EXPECT_EQ(books.GetRecordField(record, fIssued, 2, eight, indicator), kSuccess);
  double days = 0;
  std::memcpy(&days, eight.data(), 8);
  // Day 0 is 30 December 1899, so the following day is 1.0.
  EXPECT_EQ(days, 1.0);
}

TEST_F(RelationFieldsTest, FieldDescriptions) {
  TQdbFieldSpec description;
  books.GetFieldSpec(fInitial, description);
  EXPECT_EQ(description.FldType, ctString);
  // A Char column is described as a string of length 1.
  EXPECT_EQ(description.Param, 1);
  books.GetFieldSpec(fName, description);
  EXPECT_EQ(description.Param, 20);
  EXPECT_EQ(description.No, fName);
  EXPECT_EQ(std::u16string(description.Name.data()), u"Name");
  EXPECT_EQ(description.InternalPosition, books.ColumnDefs().GetColumnDef(fName - 1)->Position);
  books.GetFieldSpec(fKind, description);
  EXPECT_EQ(std::u16string(description.SelectOrLink.data()), u"Novel,Poem,Drama");
  books.GetFieldSpec(fAuthor, description);
  // The same member carries an enum column's value list and a link column's table name, so the
  // column's type decides how to read it.
  EXPECT_EQ(std::u16string(description.SelectOrLink.data()), u"Authors");
  // The checks below read fixed byte offsets, so reordering or resizing anything that Store writes
  // breaks them.
  std::vector<uint8_t> bytes(TQdbFieldSpec::kStoredSize, 0xEE);
  description.Store(bytes);
  EXPECT_EQ(TvnMemory::ReadInt16(bytes, 0), fAuthor);
  EXPECT_EQ(TvnMemory::ReadUInt16(bytes, 2), u'A');
  EXPECT_EQ(TvnMemory::ReadUInt16(bytes, 598), u'A');
  EXPECT_EQ(TvnMemory::ReadInt16(bytes, 4600), ctLink);
  EXPECT_EQ(TvnMemory::ReadInt16(bytes, 4610), description.InternalSize);
  EXPECT_EQ(books.GetEnumString(fKind, 2), u"Poem");
  // One past the last of three values gives an empty text, not an error.
  EXPECT_EQ(books.GetEnumString(fKind, 4), u"");
}

TEST(RelationColumnTypes, Compatibility) {
  struct Case {
    int16_t column, kind;
    bool compatible;
  };
  // The rule is not plain equality: a float column takes a 64-bit integer but no enum, a date
  // column takes no date with time, and a relation column does not even match its own type.
  for (Case c : {Case{ctString, ctWideMemo, true}, Case{ctString, ctInt16, false},
                 Case{ctLongInt, ctEnum, true}, Case{ctFloat, ctInt64, true},
                 Case{ctFloat, ctEnum, false}, Case{ctDate, ctDate, true},
                 Case{ctDate, ctDateTime, false}, Case{ctRelation, ctRelation, false}}) {
    EXPECT_EQ(TQdbRelation::ColumnTypesCompatible(c.column, c.kind), c.compatible)
        << c.column << " " << c.kind;
  }
}

}  // namespace
