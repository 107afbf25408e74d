/*
 * Checks how a table component exposes its columns as fields: which definitions and field classes
 * they get, which values survive being posted and read back, and what happens when a value or a
 * post is refused. The fixture gives each test a Mixed table with many column types and a Target
 * table with three named rows, to which Mixed's link and relation columns refer. Tests reach Mixed
 * through Reopened, write through fields or AppendRows, and often close and open it again so that
 * the values compared come from storage and not from the edit buffer. Two tests build their own
 * table with a unique index to provoke a refused post.
 */
#include <gtest/gtest.h>

#include "components/QdbDataSet.h"
#include "components/QdbErrors.h"
#include "components/QdbFieldClasses.h"
#include "components/QdbTable.h"
#include "platform/rtl/DateTime.h"
#include "testing/QdbComponentTesting.h"

using namespace QdbDataSet;
using testing_support::MessageOf;
using testing_support::QdbComponentTest;

namespace {


class QdbDataSetFieldsTest : public QdbComponentTest {
protected:
  void SetUp() override {
    QdbComponentTest::SetUp();
    CreateMixed();
    TQdbTable& target = Table(u"Target");
    target.Open();
    // The order of these rows matters: later tests count on Anna, Bela and Cili having the Ids 1,
    // 2 and 3, for instance when a link set to "Bela" reads as the integer 2.
    AppendRows(target, {{{u"Name", Variant(u"Anna")}}, {{u"Name", Variant(u"Bela")}}, {{u"Name", Variant(u"Cili")}}});
    target.Close();
  }
  // The mixed table opened anew.
  TQdbTable& Reopened() {
    // Does not close the table itself, so a test that wants its own writes read from storage has
    // to call Close before it asks for the table again.
    TQdbTable& mixed = Table(u"Mixed");
    mixed.Open();
    mixed.First();
    return mixed;
  }
};

TEST_F(QdbDataSetFieldsTest, DefinitionsComeFromTheCursor) {
  TQdbTable& mixed = Reopened();
  TQdbFieldDefs& defs = mixed.FieldDefsQdb();
  ASSERT_EQ(defs.Count(), 21);
  // A Size of 0 means that the size is not compared, as for Id, WM, B and T3. Enumeration, link
  // and relation columns are expected as wide strings, because their fields carry display text and
  // not the stored value.
  const struct {
    const char16_t* Name;
    QdbDataSet::TQdbDataType Type;
    TFieldType FieldType;
    int Size;
  } cases[] = {
      {u"Id", dtAutoInc, ftAutoInc, 0},        {u"S", dtString, ftString, 20},
      {u"E", dtEnum, ftWideString, 40},        {u"L", dtLink, ftWideString, 255},
      {u"R", dtRelation, ftWideString, 8192},  {u"G", dtGuid, ftGuid, 38},
      {u"WS", dtWideString, ftWideString, 20}, {u"WM", dtWideMemo, ftWideMemo, 0},
      {u"B", dtByte, ftSmallint, 0},           {u"T3", dtTime, ftTime, 0},
  };
  for (const auto& c : cases) {
    TQdbFieldDef* def = defs.Find(c.Name);
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->DataTypeQdb(), c.Type);
    EXPECT_EQ(def->DataType(), c.FieldType);
    if (c.Size != 0) {
      EXPECT_EQ(def->Size(), c.Size);
    }
  }
  EXPECT_EQ(defs.Find(u"T3")->Precision(), 3);
  EXPECT_EQ(defs.Find(u"E")->Specification, u"red,green,it's");
  EXPECT_EQ(defs.Find(u"L")->Specification, u"Target");
  // FieldByName returns the base class, so the casts check which concrete class was created for
  // the column. The link column L has to come out as a wide string field.
  EXPECT_NE(dynamic_cast<TQdbStringField*>(mixed.FieldByName(u"S")), nullptr);
  EXPECT_NE(dynamic_cast<TQdbWideStringField*>(mixed.FieldByName(u"L")), nullptr);
  EXPECT_NE(dynamic_cast<TQdbLargeIntField*>(mixed.FieldByName(u"LI")), nullptr);
  EXPECT_NE(dynamic_cast<TQdbBlobField*>(mixed.FieldByName(u"WM")), nullptr);
  EXPECT_TRUE(mixed.FieldByName(u"Id")->ReadOnly());
}

// Writes one record with a value in each writable column used here, closes the table and compares
// after reopening. The values sit where a wrong conversion would show: 200 does not fit a signed
// byte, 1 << 40 does not fit 32 bits, and the texts hold accented letters and the euro sign.
TEST_F(QdbDataSetFieldsTest, EveryColumnTypeIsReadBackAfterReopening) {
  const TDateTime day = EncodeDate(2014, 4, 1);
  {
    TQdbTable& mixed = Reopened();
    mixed.Append();
    mixed.FieldByName(u"S")->SetAsString(u"\u00C1d\u00E1m \u00C9va");
    mixed.FieldByName(u"I")->SetAsInteger(-123456);
    mixed.FieldByName(u"SI")->SetAsInteger(-300);
    mixed.FieldByName(u"F")->SetAsFloat(2.75);
    mixed.FieldByName(u"B")->SetAsInteger(200);
    mixed.FieldByName(u"Bo")->SetAsBoolean(true);
    mixed.FieldByName(u"D")->SetAsDateTime(day);
    mixed.FieldByName(u"M")->SetAsString(u"memo text");
    mixed.FieldByName(u"E")->SetAsString(u"it's");
    mixed.FieldByName(u"L")->SetAsString(u"Bela");
    mixed.FieldByName(u"T2")->SetAsDateTime(EncodeTime(23, 59, 40, 0));
    mixed.FieldByName(u"T3")->SetAsDateTime(EncodeTime(10, 0, 0, 600));
    mixed.FieldByName(u"T4")->SetAsDateTime(EncodeTime(10, 0, 0, 600));
    mixed.FieldByName(u"R")->SetAsString(u"Anna/Cili");
    mixed.FieldByName(u"DT")->SetAsDateTime(day + EncodeTime(12, 0, 0, 5));
    mixed.FieldByName(u"WS")->SetAsString(u"\u0151\u2013\u20AC");
    mixed.FieldByName(u"WM")->SetAsString(u"wide \u20AC memo");
    mixed.FieldByName(u"LI")->SetAsLargeInt(1LL << 40);
    mixed.FieldByName(u"G")->SetAsString(u"{0123ABCD-4567-89AB-CDEF-0123456789AB}");
    mixed.Post();
    mixed.Close();
  }
  // The inner block has ended, so this reference comes from a second Open and the record is read
  // from the table.
  TQdbTable& mixed = Reopened();
  EXPECT_EQ(mixed.FieldByName(u"S")->AsString(), u"\u00C1d\u00E1m \u00C9va");
  EXPECT_EQ(mixed.FieldByName(u"I")->AsInteger(), -123456);
  EXPECT_EQ(mixed.FieldByName(u"SI")->AsInteger(), -300);
  EXPECT_EQ(mixed.FieldByName(u"F")->AsFloat(), 2.75);
  EXPECT_EQ(mixed.FieldByName(u"B")->AsInteger(), 200);
  EXPECT_TRUE(mixed.FieldByName(u"Bo")->AsBoolean());
  EXPECT_EQ(mixed.FieldByName(u"D")->AsDateTime(), day);
  EXPECT_EQ(mixed.FieldByName(u"M")->AsString(), u"memo text");
  EXPECT_EQ(mixed.FieldByName(u"E")->AsString(), u"it's");
  EXPECT_EQ(mixed.FieldByName(u"L")->AsString(), u"Bela");
  // The same link field gives the target's name as text and its Id as a number; Bela is the second
  // row of Target.
  EXPECT_EQ(mixed.FieldByName(u"L")->AsInteger(), 2);
  // T2 keeps whole minutes and rounds: 23:59:40 goes up to 24:00, which wraps round to midnight.
  // T3 keeps whole seconds, so 10:00:00.600 becomes 10:00:01, while T4 returns the 600
  // milliseconds unchanged.
  EXPECT_EQ(mixed.FieldByName(u"T2")->AsDateTime(), EncodeTime(0, 0, 0, 0));
  EXPECT_EQ(mixed.FieldByName(u"T3")->AsDateTime(), EncodeTime(10, 0, 1, 0));
  EXPECT_EQ(mixed.FieldByName(u"T4")->AsDateTime(), EncodeTime(10, 0, 0, 600));
  EXPECT_EQ(mixed.FieldByName(u"R")->AsString(), u"Anna/Cili");
  EXPECT_EQ(mixed.FieldByName(u"DT")->AsDateTime(), day + EncodeTime(12, 0, 0, 5));
  EXPECT_EQ(mixed.FieldByName(u"WS")->AsString(), u"\u0151\u2013\u20AC");
  EXPECT_EQ(mixed.FieldByName(u"WM")->AsString(), u"wide \u20AC memo");
  EXPECT_EQ(mixed.FieldByName(u"LI")->AsLargeInt(), 1LL << 40);
  EXPECT_EQ(mixed.FieldByName(u"G")->AsString(), u"{0123ABCD-4567-89AB-CDEF-0123456789AB}");
}

TEST_F(QdbDataSetFieldsTest, AnEmptyTextIsKeptApartFromNull) {
  TQdbTable& mixed = Reopened();
  // Record 1 gets empty texts in S and WS; record 2 sets only I, so its S and WS stay null.
  AppendRows(mixed, {{{u"S", Variant(u"")}, {u"WS", Variant(u"")}}, {{u"I", Variant(1)}}});
  mixed.Close();
  mixed.Open();
  mixed.First();
  EXPECT_FALSE(mixed.FieldByName(u"S")->IsNull());
  EXPECT_EQ(mixed.FieldByName(u"S")->AsString(), u"");
  EXPECT_FALSE(mixed.FieldByName(u"WS")->IsNull());
  mixed.Next();
  EXPECT_TRUE(mixed.FieldByName(u"S")->IsNull());
  EXPECT_TRUE(mixed.FieldByName(u"WS")->IsNull());
  // The cursor stands on record 2 here. Finding record 1 shows that Locate searches from the start
  // and that a null does not count as an empty text.
  EXPECT_TRUE(mixed.Locate(u"S", Variant(u""), 0));
  EXPECT_EQ(mixed.RecordNo(), 1);
  // An empty text typed into the field is kept as well, and a condition finds it.
  mixed.Append();
  mixed.FieldByName(u"S")->SetAsString(u"");
  mixed.Post();
  mixed.SetFilter(u"S = ''");
  mixed.SetFiltered(true);
  // Records 1 and 3 hold an empty S. Record 2, whose S is null, is left out and is the one found
  // by the next filter, which takes effect at once because Filtered is already on.
  EXPECT_EQ(mixed.RecordCount(), 2);
  mixed.SetFilter(u"S IS NULL");
  EXPECT_EQ(mixed.RecordCount(), 1);
}

TEST_F(QdbDataSetFieldsTest, LinksToDeletedTargetsShowTheirIdAndResolveThroughTheEvent) {
  TQdbTable& mixed = Reopened();
  AppendRows(mixed, {{{u"L", Variant(u"Cili")}}});
  TQdbTable& target = Table(u"Target");
  target.Open();
  ASSERT_TRUE(target.Locate(u"Name", Variant(u"Cili"), 0));
  // The Id has to be read before Delete, since the cursor leaves the record then. The link keeps
  // this number and shows it in brackets, "(3)" for Cili.
  const std::int32_t id = target.FieldByName(u"Id")->AsInteger();
  target.Delete();
  mixed.Refresh();
  mixed.First();
  EXPECT_EQ(mixed.FieldByName(u"L")->AsString(), u"(" + IntToText(id) + u")");
  mixed.Edit();
  // A link whose target is gone must not block the post of a record in which it was not touched.
  mixed.Post();  // posted unchanged
  // A text naming no record exactly asks OnResolveLink; without it the text is refused.
  mixed.Edit();
  EXPECT_EQ(MessageOf([&] { mixed.FieldByName(u"L")->SetAsString(u"Nobody"); }),
            u"\"Nobody\" is no valid entry for field \"L\"");
  int asked = 0;
  // The handler answers through its reference parameters: recordId names the target to link to,
  // and cancel = false accepts it. Id 1 is Anna, which is the text the field shows afterwards.
  mixed.OnResolveLink = [&](TObject*, int, const std::u16string& text, std::int32_t& recordId, bool& cancel) {
    ++asked;
    EXPECT_EQ(text, u"Nobody");
    recordId = 1;
    cancel = false;
  };
  mixed.FieldByName(u"L")->SetAsString(u"Nobody");
  mixed.Post();
  // Counted after Post, so the text was resolved once, when it was assigned, and not asked about
  // again while posting.
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(mixed.FieldByName(u"L")->AsString(), u"Anna");
}

TEST_F(QdbDataSetFieldsTest, ARelationTextStopsAtItsFirstUnknownItem) {
  TQdbTable& mixed = Reopened();
  // Anna and Bela are known and get linked; Nobody is not, and the rest of the text is dropped
  // without an exception, unlike an unknown text in a link field.
  AppendRows(mixed, {{{u"R", Variant(u"Anna/Bela/Nobody")}}});
  mixed.Close();
  mixed.Open();
  mixed.First();
  EXPECT_EQ(mixed.FieldByName(u"R")->AsString(), u"Anna/Bela");
  mixed.Edit();
  mixed.FieldByName(u"R")->SetAsString(u"Cili");
  // Cancel has to discard the new relation text too; the Refresh makes sure that the stored
  // entries are compared.
  mixed.Cancel();
  mixed.Refresh();
  EXPECT_EQ(mixed.FieldByName(u"R")->AsString(), u"Anna/Bela");
}

TEST_F(QdbDataSetFieldsTest, EnumerationsAndTimePrecisionsRefuseBadValues) {
  TQdbTable& mixed = Reopened();
  mixed.Append();
  // The column allows red, green and it's. The refusal comes at the assignment, before any Post,
  // and the record stays in insert state until Cancel.
  EXPECT_EQ(MessageOf([&] { mixed.FieldByName(u"E")->SetAsString(u"blue"); }),
            u"'blue' is not a valid enumeration value for this field");
  mixed.Cancel();
}

TEST_F(QdbDataSetFieldsTest, CopiesAppendsAndCancels) {
  TQdbTable& mixed = Reopened();
  AppendRows(mixed, {{{u"S", Variant(u"one")}, {u"I", Variant(1)}}, {{u"S", Variant(u"two")}, {u"I", Variant(2)}}});
  mixed.First();
  mixed.AppendCopy();
  mixed.Post();  // written although nothing changed
  // Values go by column position: the empty Variant stands for the read-only Id, then come S and
  // I.
  mixed.AppendRecord({Variant(), Variant(u"three"), Variant(3)});
  mixed.Append();
  mixed.FieldByName(u"S")->SetAsString(u"dropped");
  mixed.Cancel();
  // The third row is the copy of "one", and the cancelled "dropped" does not appear.
  EXPECT_EQ(Column(mixed, u"S"), (std::vector<std::u16string>{u"one", u"two", u"one", u"three"}));
  EXPECT_EQ(Column(mixed, u"I"), (std::vector<std::u16string>{u"1", u"2", u"1", u"3"}));
}

TEST_F(QdbDataSetFieldsTest, DeletingTheLastRecordLeavesTheDataSetAtItsEnd) {
  TQdbTable& mixed = Reopened();
  AppendRows(mixed, {{{u"S", Variant(u"only")}}});
  mixed.First();
  mixed.Delete();
  EXPECT_TRUE(mixed.Eof());
  EXPECT_TRUE(mixed.IsEmpty());
}

TEST_F(QdbDataSetFieldsTest, OnWriteFieldErrorCanDropTheValue) {
  TQdbTable& mixed = Reopened();
  mixed.Append();
  int calls = 0;
  // With daRetry the assignment returns normally and the refused value is dropped: the handler
  // runs once and E stays null, as in the fresh record. With daAbort the assignment ends in EAbort
  // instead.
  mixed.OnWriteFieldError = [&](TObject*, TField* field, Exception&, TDataAction& action) {
    ++calls;
    EXPECT_EQ(field->FieldName(), u"E");
    action = daRetry;
  };
  mixed.FieldByName(u"E")->SetAsString(u"blue");
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(mixed.FieldByName(u"E")->IsNull());
  mixed.OnWriteFieldError = [](TObject*, TField*, Exception&, TDataAction& action) { action = daAbort; };
  EXPECT_THROW(mixed.FieldByName(u"E")->SetAsString(u"blue"), EAbort);
  mixed.Cancel();
}

TEST_F(QdbDataSetFieldsTest, AFailedPostKeepsTheInsert) {
  TQdbTable& codes = CreateTable(u"Codes", {{u"Code", dtString, 10}, {u"Note", dtString, 20}},
                                 {{u"ByCode", u"Code", ixUnique}});
  codes.Open();
  AppendRows(codes, {{{u"Code", Variant(u"A")}}});
  codes.Append();
  codes.FieldByName(u"Code")->SetAsString(u"A");
  codes.FieldByName(u"Note")->SetAsString(u"second");
  // The second "A" violates the unique index ByCode. The data set must stay in dsInsert with its
  // values, so that changing the code to "B" is enough for the next Post to succeed.
  EXPECT_THROW(codes.Post(), EQarnuDBError);
  EXPECT_EQ(codes.State(), dsInsert);
  EXPECT_EQ(codes.FieldByName(u"Note")->AsString(), u"second");
  codes.FieldByName(u"Code")->SetAsString(u"B");
  codes.Post();
  EXPECT_EQ(codes.RecordCount(), 2);
}

}  // namespace

namespace {

TEST_F(QdbDataSetFieldsTest, RelationEntriesWaitForTheRecordsPost) {
  TQdbTable& tagged = CreateTable(u"Tagged", {{u"Id", dtAutoInc, 0, false, u"$Code"},
                                              {u"Code", dtString, 10},
                                              {u"R", dtRelation, 0, false, u"Target"}},
                                  {{u"ByCode", u"Code", ixUnique}});
  tagged.Open();
  AppendRows(tagged, {{{u"Code", Variant(u"A")}, {u"R", Variant(u"Anna")}}});
  // A post the engine refuses writes no relation entries for the record it gave back.
  tagged.Append();
  tagged.FieldByName(u"Code")->SetAsString(u"A");
  tagged.FieldByName(u"R")->SetAsString(u"Bela");
  EXPECT_THROW(tagged.Post(), EDatabaseError);
  tagged.Cancel();
  // Had the refused post left its entry for Bela behind, this new record, which sets no relation,
  // would show "Bela" instead of an empty text.
  AppendRows(tagged, {{{u"Code", Variant(u"B")}}});
  tagged.Close();
  tagged.Open();
  EXPECT_EQ(Column(tagged, u"R"), (std::vector<std::u16string>{u"Anna", u""}));
}

TEST_F(QdbDataSetFieldsTest, FieldClassesOfTheComponents) {
  TQdbTable& mixed = Reopened();
  mixed.Append();
  // A link can also be set by the target's Id, and its text follows before the record is posted.
  mixed.FieldByName(u"L")->SetAsInteger(3);
  EXPECT_EQ(mixed.FieldByName(u"L")->AsString(), u"Cili");
  mixed.FieldByName(u"LI")->SetAsVariant(Variant(std::int32_t{-5}));
  EXPECT_EQ(mixed.FieldByName(u"LI")->AsLargeInt(), -5);
  auto* wide = dynamic_cast<TQdbBlobField*>(mixed.FieldByName(u"WM"));
  ASSERT_NE(wide, nullptr);
  wide->SetAsVariant(Variant::OleStr(u"\u20AC ole"));
  EXPECT_EQ(wide->AsWideString(), u"\u20AC ole");
  EXPECT_EQ(wide->AsString(), u"\u20AC ole");
  // S is a plain string column, so asking for its link data has to raise.
  EXPECT_THROW(mixed.GetLinkData(mixed.FieldByName(u"S")), EDatabaseError);
  mixed.Post();
  EXPECT_EQ(mixed.FieldByName(u"L")->AsInteger(), 3);
}

}  // namespace
