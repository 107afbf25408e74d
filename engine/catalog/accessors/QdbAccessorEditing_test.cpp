#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <vector>

#include "engine/catalog/accessors/QdbAccessor.h"
#include "platform/os/Time.h"
#include "testing/ManualClock.h"
#include "testing/QdbAccessorBench.h"

namespace {

using testing_support::AccessorBench;

class AccessorEditingTest : public ::testing::Test, public AccessorBench {
protected:
  void AddThree() { AddBooks({{u"B1", 1995}, {u"B2", 1990}, {u"B3", 1993}}); }
  static std::vector<uint8_t> Bytes(std::span<const uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }
  static std::string Bytes(std::initializer_list<int> bytes) {
    std::string text;
    for (int b : bytes) text += char(b);
    return text;
  }
};

// A blob's type is its first two bytes as a 16-bit number, any of the 65,536: one of 0x8000
// and above (a JPEG picture starts with FF D8) was read as a failure once stored.
TEST_F(AccessorEditingTest, ABlobTypeOfTheUpperHalfIsReadAsTheType) {
  AddThree();
  for (const auto& [bytes, type] : {std::pair{Bytes({0xFF, 0xD8, 0xFF, 0xE0}), 0xD8FF},
                                    std::pair{Bytes({0x00, 0x80, 1}), 0x8000}, std::pair{Bytes({0x42, 0x4D}), 0x4D42}}) {
    TQdbAccessor accessor(table, u"");
    ASSERT_EQ(accessor.GotoRecord(2), TQdbEngineResult::Success());
    ASSERT_EQ(accessor.Edit(), TQdbEngineResult::Success());
    ASSERT_EQ(accessor.SetBlob(5, bytes), TQdbEngineResult::Success());
    EXPECT_EQ(accessor.GetBlobType(5), TQdbEngineResult::Success(type));  // pending
    ASSERT_EQ(accessor.Post(), TQdbEngineResult::Success());
    EXPECT_EQ(accessor.GetBlobType(5), TQdbEngineResult::Success(type)) << std::hex << type;  // stored
  }
}

TEST_F(AccessorEditingTest, AnAppendWithLongValuesIsReadBackExactlyAfterReopening) {
  AddThree();
  const std::string cover = Bytes({0x42, 0x4D, 0, 1, 2, 0xFF});
  const std::string notes(700, 'n');  // several memo blocks
  {
    TQdbAccessor accessor(table, u"");
    ASSERT_EQ(accessor.Append(), TQdbEngineResult::Success());
    EXPECT_EQ(accessor.RecordNo(), 0);
    EXPECT_EQ(accessor.EditState(), esAppend);
    ASSERT_EQ(accessor.SetAsStringW(2, u"K\u0151sz\u00EDv\u0171", false), TQdbEngineResult::Success());
    accessor.WriteInt32(3, 2001, false);
    ASSERT_EQ(accessor.SetMemo(4, notes), TQdbEngineResult::Success());
    ASSERT_EQ(accessor.SetBlob(5, cover), TQdbEngineResult::Success());
    ASSERT_EQ(accessor.SetWideMemo(6, u"\u0151\u0171 wide"), TQdbEngineResult::Success());
    std::string read;
    EXPECT_EQ(accessor.GetMemo(4, read, -1), TQdbEngineResult::Success());  // the pending value, before posting
    EXPECT_EQ(read, notes);
    EXPECT_TRUE(accessor.HasPendingBlob(5));
    EXPECT_EQ(accessor.GetBlobSize(5), int64_t(cover.size()));
    ASSERT_EQ(accessor.Post(), TQdbEngineResult::Success());
    EXPECT_EQ(accessor.RecordNo(), 4);
    EXPECT_EQ(accessor.EditState(), esBrowse);
    EXPECT_FALSE(accessor.HasPendingBlob(5));
  }
  table.Close();
  ASSERT_EQ(table.Open(false), TQdbEngineResult::Success());
  TQdbAccessor reader(table, u"");
  ASSERT_EQ(reader.GotoRecord(4), TQdbEngineResult::Success());
  EXPECT_EQ(Title(reader), u"K\u0151sz\u00EDv\u0171");
  EXPECT_EQ(Year(reader), 2001);
  EXPECT_EQ(reader.GetRecordId(), 4);
  std::string memo, blob;
  std::u16string wide;
  EXPECT_EQ(reader.GetMemo(4, memo, -1), TQdbEngineResult::Success());
  EXPECT_EQ(memo, notes);
  EXPECT_EQ(reader.GetBlob(5, blob, -1), TQdbEngineResult::Success());
  EXPECT_EQ(blob, cover);
  EXPECT_EQ(reader.GetBlobType(5), TQdbEngineResult::Success(0x4D42));
  EXPECT_EQ(reader.GetWideMemo(6, wide, -1), TQdbEngineResult::Success());
  EXPECT_EQ(wide, u"\u0151\u0171 wide");
  EXPECT_EQ(reader.GetWideMemo(6, wide, 2), TQdbEngineResult::Success());
  EXPECT_EQ(wide, u"\u0151\u0171");
  EXPECT_EQ(reader.GetBlob(5, blob, 2), TQdbEngineResult::Success());
  EXPECT_EQ(blob, Bytes({0x42, 0x4D}));  // only the type bytes
  EXPECT_EQ(reader.GetMemo(4, memo, 0), TQdbEngineResult::Success());
  EXPECT_EQ(memo, "");
  ASSERT_EQ(reader.GotoRecord(1), TQdbEngineResult::Success());
  EXPECT_EQ(reader.GetMemo(4, memo, -1), TQdbEngineResult::Success());  // no memo stored
  EXPECT_EQ(memo, "");
}

TEST_F(AccessorEditingTest, ReservedRecordIdsAreGivenBackOrAdjusted) {
  AddThree();
  TQdbAccessor accessor(table, u"");
  ASSERT_EQ(accessor.GotoRecord(2), TQdbEngineResult::Success());
  ASSERT_EQ(accessor.Append(), TQdbEngineResult::Success());
  EXPECT_EQ(accessor.WorkRecordId(), 4);
  EXPECT_EQ(LastRecordId(), 4);
  ASSERT_EQ(accessor.Cancel(), TQdbEngineResult::Success());
  EXPECT_EQ(LastRecordId(), 3);  // given back
  EXPECT_EQ(accessor.RecordNo(), 2);   // where the append began

  ASSERT_EQ(accessor.Append(), TQdbEngineResult::Success());
  ASSERT_EQ(accessor.SetRecordId(20), TQdbEngineResult::Success());
  ASSERT_EQ(accessor.Post(), TQdbEngineResult::Success());
  EXPECT_EQ(LastRecordId(), 20);  // raised to the posted id

  ASSERT_EQ(accessor.Append(), TQdbEngineResult::Success());
  EXPECT_EQ(accessor.WorkRecordId(), 21);
  ASSERT_EQ(accessor.SetRecordId(15), TQdbEngineResult::Success());
  ASSERT_EQ(accessor.Post(), TQdbEngineResult::Success());
  EXPECT_EQ(LastRecordId(), 20);  // 21 given back
  EXPECT_EQ(accessor.GetRecordId(), 15);
}

// A table without a record-id column has no id to read or set, and the accessor says so by
// name; it answered code 1 ("Cannot open file") once.
TEST_F(AccessorEditingTest, RecordIdsOfATableWithoutARecordIdColumnAreRefusedByName) {
  auto made = bench.NewTable(services, u"Plain");
  ASSERT_EQ(made->AddColumn(u"Year", ctLongInt, 4, 0, u"", u""), TQdbEngineResult::Success());
  bench.Create(*made);
  auto plain = bench.Open(services, u"Plain", 6, 0x10F);
  plain->SetRltnIdx(2);
  TQdbAccessor accessor(*plain, u"");
  ASSERT_EQ(accessor.Append(), TQdbEngineResult::Success());
  int32_t id = 7;
  EXPECT_EQ(accessor.GetRecordId(id), TQdbEngineResult(TQdbEngineCode::NoRecordIdColumn));
  EXPECT_EQ(accessor.SetRecordId(5), TQdbEngineResult(TQdbEngineCode::NoRecordIdColumn));
  EXPECT_EQ(accessor.GetRecordId(), -1);
  EXPECT_EQ(accessor.Cancel(), TQdbEngineResult::Success());
}

TEST_F(AccessorEditingTest, WhileAppendingTheNewRecordFollowsTheLast) {
  AddThree();
  TQdbAccessor accessor(table, u"");
  ASSERT_EQ(accessor.GotoRecord(3), TQdbEngineResult::Success());
  ASSERT_EQ(accessor.Append(), TQdbEngineResult::Success());
  ASSERT_EQ(accessor.GotoRecord(3), TQdbEngineResult::Success());
  EXPECT_EQ(accessor.Next(), TQdbEngineResult(TQdbEngineCode::RecordNotFound));
  EXPECT_EQ(accessor.RecordNo(), 0);  // on the new record
  EXPECT_EQ(accessor.Prior(), TQdbEngineResult::Success());
  EXPECT_EQ(accessor.RecordNo(), 3);
  EXPECT_EQ(accessor.GotoRecord(0), TQdbEngineResult::Success());
  EXPECT_EQ(accessor.Post(), TQdbEngineResult::Success());
  EXPECT_EQ(table.GetRecordCount(), 4);
}

TEST_F(AccessorEditingTest, PostedEditsReachOtherAccessors) {
  AddThree();
  TQdbAccessor editor(table, u""), viewer(table, u"");
  ASSERT_EQ(viewer.GotoRecord(3), TQdbEngineResult::Success());
  EXPECT_EQ(Title(viewer), u"B3");
  EXPECT_EQ(editor.Post(), TQdbEngineResult(TQdbEngineCode::RecordNotFound));  // nothing being edited
  ASSERT_EQ(editor.GotoRecord(3), TQdbEngineResult::Success());
  ASSERT_EQ(editor.Edit(), TQdbEngineResult::Success());
  EXPECT_TRUE(editor.IsEditing(3));
  ASSERT_EQ(editor.SetAsStringW(2, u"Renamed", false), TQdbEngineResult::Success());
  ASSERT_EQ(editor.SetMemo(4, "a memo"), TQdbEngineResult::Success());
  EXPECT_EQ(Title(viewer), u"B3");  // the stored record until posted
  ASSERT_EQ(editor.Post(), TQdbEngineResult::Success());
  EXPECT_EQ(Title(viewer), u"Renamed");

  ASSERT_EQ(editor.Edit(), TQdbEngineResult::Success());
  ASSERT_EQ(editor.SetMemo(4, ""), TQdbEngineResult::Success());  // an empty value clears the stored memo
  ASSERT_EQ(editor.Post(), TQdbEngineResult::Success());
  std::string memo = "x";
  EXPECT_EQ(viewer.GetMemo(4, memo, -1), TQdbEngineResult::Success());
  EXPECT_EQ(memo, "");

  ASSERT_EQ(editor.Edit(), TQdbEngineResult::Success());
  ASSERT_EQ(editor.GotoRecord(1), TQdbEngineResult::Success());  // left the edited record
  EXPECT_EQ(editor.Post(), TQdbEngineResult(TQdbEngineCode::RecordNotFound));
  EXPECT_EQ(services.LastErrorCode(), 19);
  EXPECT_EQ(editor.Cancel(), TQdbEngineResult::Success());
  EXPECT_EQ(editor.EditState(), esBrowse);
}

TEST_F(AccessorEditingTest, EditRetriesTheLockUntilTheTimeOut) {
  // The table shared through its lock file with a second session, which edits record 2.
  AccessorBench shared(u"Shared", true);
  shared.AddBooks({{u"B1", 1995}, {u"B2", 1990}, {u"B3", 1993}});
  testing_support::ManualClock clock;
  os::ScopedTimeSource scoped(clock);
  TQdbAccessor accessor(shared.table, u""), other(shared.table, u"");
  ASSERT_TRUE(shared.Foreign().CheckEdit(2, nullptr).Succeeded());
  AccessorBench::GiveBackLevels(shared.Foreign());  // its table level; the edit lock stays
  ASSERT_EQ(accessor.GotoRecord(2), TQdbEngineResult::Success());
  struct Case {
    int32_t timeout;
    int tries;
  };
  // Each refused try sleeps twice: the lock file's short random wait for the record and the
  // accessor's pause of 100 ms before it tries again.
  for (const Case& c : {Case{0, 1}, Case{250, 3}}) {
    SCOPED_TRACE(c.timeout);
    shared.services.LockingTimeout = c.timeout;
    clock.ResetSleeps();
    EXPECT_EQ(accessor.Edit(), TQdbEngineResult(TQdbEngineCode::RecordBeingEdited));
    EXPECT_EQ(clock.Sleeps(), 2 * c.tries);
    EXPECT_EQ(accessor.EditState(), esBrowse);
  }
  shared.Foreign().EndEdit(2);
  ASSERT_EQ(accessor.Edit(), TQdbEngineResult::Success());
  shared.services.LockingTimeout = 0;
  ASSERT_EQ(other.GotoRecord(2), TQdbEngineResult::Success());
  EXPECT_EQ(other.Edit(), TQdbEngineResult(TQdbEngineCode::RecordBeingEdited));        // the first accessor holds the record
  EXPECT_EQ(other.DeleteRecord(), TQdbEngineResult(TQdbEngineCode::RecordBeingEdited));
  EXPECT_EQ(other.RecordNo(), 2);       // back on the record
  ASSERT_EQ(accessor.GotoRecord(3), TQdbEngineResult::Success());  // the lock stays with the edited record
  EXPECT_EQ(other.Edit(), TQdbEngineResult(TQdbEngineCode::RecordBeingEdited));
  ASSERT_EQ(accessor.Cancel(), TQdbEngineResult::Success());
  EXPECT_EQ(other.Edit(), TQdbEngineResult::Success());
}

TEST_F(AccessorEditingTest, AnAccessorThatGoesMidEditLeavesNoLockOrReservedId) {
  AddThree();
  {
    TQdbAccessor appender(table, u"");
    ASSERT_EQ(appender.Append(), TQdbEngineResult::Success());
    EXPECT_EQ(LastRecordId(), 4);
  }
  EXPECT_EQ(LastRecordId(), 3);
  {
    TQdbAccessor editor(table, u"");
    ASSERT_EQ(editor.GotoRecord(2), TQdbEngineResult::Success());
    ASSERT_EQ(editor.Edit(), TQdbEngineResult::Success());
  }
  TQdbAccessor other(table, u"");
  ASSERT_EQ(other.GotoRecord(2), TQdbEngineResult::Success());
  EXPECT_EQ(other.Edit(), TQdbEngineResult::Success());
}

TEST_F(AccessorEditingTest, EditAndAppendNeedTheirRights) {
  AddThree();
  TQdbAccessor accessor(table, u"");
  accessor.GotoRecord(1);
  table.SetRights(0x01);
  EXPECT_EQ(accessor.Edit(), TQdbEngineResult(TQdbEngineCode::WritePermissionMissing));
  EXPECT_EQ(services.LastErrorMsg(), u"Write permission for table Books is missing");
  table.SetRights(0x02);
  EXPECT_EQ(accessor.Append(), TQdbEngineResult(TQdbEngineCode::PermissionNotGranted));
  EXPECT_EQ(accessor.RecordNo(), 1);
}

TEST_F(AccessorEditingTest, BlobTransfersStayInsideTheValue) {
  AddThree();
  TQdbAccessor accessor(table, u"");
  ASSERT_EQ(accessor.GotoRecord(1), TQdbEngineResult::Success());
  ASSERT_EQ(accessor.Edit(), TQdbEngineResult::Success());
  ASSERT_EQ(accessor.InitSetBlob(5, 6), TQdbEngineResult::Success());
  const uint8_t type[] = {1, 0};
  const uint8_t data[] = {'d', 'a', 't', 'a'};
  EXPECT_EQ(accessor.SetBlobChunk(0, type), TQdbEngineResult::Success());
  EXPECT_EQ(accessor.SetBlobChunk(2, data), TQdbEngineResult::Success());
  EXPECT_EQ(accessor.SetBlobChunk(4, data), TQdbEngineResult(TQdbEngineCode::ValueOutsideRange));  // two bytes too many
  accessor.DoneSetBlob();
  ASSERT_EQ(accessor.Post(), TQdbEngineResult::Success());

  int16_t blobType = -1;
  ASSERT_EQ(accessor.InitGetBlob(5, -1, blobType), TQdbEngineResult::Success(4));
  EXPECT_EQ(blobType, 1);
  uint8_t chunk[3] = {'?', '?', '?'};
  EXPECT_EQ(accessor.GetBlobChunk(1, chunk), TQdbEngineResult::Success());
  EXPECT_EQ(std::string(chunk, chunk + 3), "ata");
  uint8_t beyond[4] = {'?', '?', '?', '?'};
  EXPECT_EQ(accessor.GetBlobChunk(1, beyond), TQdbEngineResult(TQdbEngineCode::ValueOutsideRange));
  EXPECT_EQ(services.LastErrorCode(), 43);
  EXPECT_EQ(std::string(beyond, beyond + 4), "????");
  EXPECT_EQ(accessor.GetBlobChunk(-1, chunk), TQdbEngineResult(TQdbEngineCode::ValueOutsideRange));
  accessor.DoneGetBlob();
  EXPECT_EQ(accessor.GetBlobChunk(0, chunk), TQdbEngineResult(TQdbEngineCode::InvalidAccess));  // no transfer open
  EXPECT_EQ(accessor.InitGetBlob(3, -1, blobType), TQdbEngineResult(TQdbEngineCode::BlobFieldExpected));
  TQdbDataValue value;
  EXPECT_EQ(accessor.GetLongValue(3, value, accessor.GetDataType(3)), TQdbEngineResult(TQdbEngineCode::UnknownError));
}

TEST_F(AccessorEditingTest, RecordsAreCopiedBetweenAccessors) {
  AddThree();
  TQdbAccessor source(table, u""), target(table, u"");
  ASSERT_EQ(source.GotoRecord(2), TQdbEngineResult::Success());
  ASSERT_EQ(source.Edit(), TQdbEngineResult::Success());
  ASSERT_EQ(source.SetMemo(4, "memo of two"), TQdbEngineResult::Success());
  ASSERT_EQ(source.Post(), TQdbEngineResult::Success());

  ASSERT_EQ(target.Append(), TQdbEngineResult::Success());
  ASSERT_EQ(target.AssignRecordFrom(source, false), TQdbEngineResult::Success());
  EXPECT_EQ(target.GetRecordId(), 4);  // its own reserved id
  ASSERT_EQ(target.Post(), TQdbEngineResult::Success());
  EXPECT_EQ(Title(target), u"B2");
  EXPECT_EQ(Year(target), 1990);
  std::string memo;
  EXPECT_EQ(target.GetMemo(4, memo, -1), TQdbEngineResult::Success());
  EXPECT_EQ(memo, "memo of two");

  TQdbTransferVector mapping;
  mapping.Size = 2;
  mapping.Source = {2, 3};  // Title into Notes, Year into Title
  mapping.Dest = {4, 2};
  ASSERT_EQ(target.Append(), TQdbEngineResult::Success());
  ASSERT_EQ(target.TransferRecordFrom(source, mapping), TQdbEngineResult::Success());
  ASSERT_EQ(target.Post(), TQdbEngineResult::Success());
  EXPECT_EQ(Title(target), u"1990");
  EXPECT_EQ(target.GetMemo(4, memo, -1), TQdbEngineResult::Success());
  EXPECT_EQ(memo, "B2");

  ASSERT_EQ(target.AppendDuplicate(), TQdbEngineResult::Success());  // record 5's values, the id excepted
  EXPECT_EQ(target.GetRecordId(), 6);
  EXPECT_EQ(Title(target), u"1990");
  mapping.Size = 1;
  mapping.Source = {5};  // a blob into the year
  mapping.Dest = {3};
  EXPECT_EQ(target.AssignRecordFrom(source, mapping, false), TQdbEngineResult(TQdbEngineCode::TypeMismatch));
  EXPECT_EQ(services.LastErrorCode(), 44);
  mapping.Source = {9};
  EXPECT_EQ(target.AssignRecordFrom(source, mapping, false), TQdbEngineResult(TQdbEngineCode::DataFieldNotFound));
}

TEST_F(AccessorEditingTest, RecordImagesAreLentInitialisedAndWrittenByNumber) {
  AddThree();
  TQdbAccessor accessor(table, u"");
  ASSERT_EQ(accessor.GotoRecord(2), TQdbEngineResult::Success());
  std::vector<uint8_t> lent = Row(u"Lent", 2024);
  std::vector<uint8_t> own = accessor.SwitchRecBuffer(lent);
  EXPECT_EQ(Title(accessor), u"Lent");
  EXPECT_EQ(accessor.UnswitchRecBuffer(own), lent);
  EXPECT_EQ(Title(accessor), u"B2");

  ASSERT_EQ(accessor.GotoRecord(1), TQdbEngineResult::Success());
  EXPECT_EQ(accessor.WriteTo(3), TQdbEngineResult::Success());  // record 1's image over record 3
  ASSERT_EQ(accessor.GotoRecord(3), TQdbEngineResult::Success());
  EXPECT_EQ(Title(accessor), u"B1");
  EXPECT_EQ(accessor.WriteTo(9), TQdbEngineResult(TQdbEngineCode::RecordNotFound));
  EXPECT_EQ(accessor.WriteTo(0), TQdbEngineResult::Success());  // appended
  EXPECT_EQ(table.GetRecordCount(), 4);

  const int32_t next = LastRecordId() + 1;
  ASSERT_EQ(accessor.InitRecord(true), TQdbEngineResult::Success());
  EXPECT_EQ(accessor.WorkRecordId(), next);  // drawn
  ASSERT_EQ(accessor.InitRecord(false), TQdbEngineResult::Success());
  EXPECT_EQ(accessor.RecordNo(), 0);
  EXPECT_EQ(accessor.WorkRecordId(), -1);
}

TEST_F(AccessorEditingTest, FieldValuesComeFromTheIndexItemOrTheRecord) {
  AddThree();
  TQdbAccessor accessor(table, u"");
  accessor.SetAccess(YearIndex, false);
  ASSERT_EQ(accessor.First(), TQdbEngineResult::Success());  // 1990: record 2
  TQdbDataValue year;
  EXPECT_EQ(accessor.GetFieldValue(0, 3, year), TQdbEngineResult::Success());  // taken from the index item
  EXPECT_EQ(accessor.GetDataType(3)->GetInteger(year), 1990);
  EXPECT_EQ(accessor.GetFieldValue(3, 3, year), TQdbEngineResult::Success());  // read from the record
  TQdbDataValue title;
  EXPECT_EQ(accessor.GetFieldValue(0, 2, title), TQdbEngineResult::Success(1));  // not in the index: read
  EXPECT_EQ(accessor.GetDataType(2)->GetWideString(title), u"B2");
  accessor.GetDataType(2)->DoneValue(title);
  const TQdbDataValue* bound = accessor.GetField(3);
  ASSERT_NE(bound, nullptr);
  EXPECT_EQ(accessor.GetDataType(3)->GetInteger(*bound), 1990);
  EXPECT_EQ(accessor.GetField(4), nullptr);  // a memo is never bound

  ASSERT_EQ(accessor.Edit(), TQdbEngineResult::Success());
  const TQdbDataType* text = TQdbDataType::GetStringType(ctWideString, true, 10, u"", 6);
  TQdbDataValue put;
  text->SetWideString(put, u"Put");
  EXPECT_EQ(accessor.PutFieldValue(2, put, text), TQdbEngineResult::Success());
  ASSERT_EQ(accessor.Post(), TQdbEngineResult::Success());
  EXPECT_EQ(Title(accessor), u"Put");
}

TEST_F(AccessorEditingTest, FieldsReadInPlaceFollowWritesOfOtherAccessors) {
  AddThree();
  TQdbAccessor reader(table, u""), editor(table, u"");
  const TQdbDataType* title = reader.GetDataType(2);
  auto inPlace = [&](int16_t field) -> std::u16string {
    const TQdbDataValue* value = reader.FieldInPlace(field, reader.GetDataType(field));
    return value != nullptr ? reader.GetDataType(field)->ConvertToString(*value) : u"<none>";
  };
  // Steady under a read level: the fields come from the record where the page cache holds
  // it, the buffer left unread. The session holds the upgrade level too, as one does that
  // may write while it reads (a session holding only reads cannot go on to write).
  ASSERT_TRUE(table.BeginUpgrade(true).Succeeded());
  ASSERT_TRUE(table.BeginRead(true).Succeeded());
  reader.SetIndexSteady(true);
  ASSERT_EQ(reader.GotoRecord(3), TQdbEngineResult::Success());
  EXPECT_EQ(inPlace(2), u"B3");
  EXPECT_EQ(inPlace(3), u"1993");
  EXPECT_FALSE(reader.RecBufUpdated());
  const TQdbConstRecordBytes record = reader.RecordBytes();
  ASSERT_EQ(record.size(), size_t(table.GetRecordSize()));
  TQdbDataValue direct;
  table.GetValue(record, 2, direct, title);
  EXPECT_EQ(title->GetWideString(direct), u"B3");
  // Another accessor's edit takes a write level: nothing is read in place meanwhile, and the
  // posted record is what the reader sees after.
  ASSERT_EQ(editor.GotoRecord(3), TQdbEngineResult::Success());
  ASSERT_EQ(editor.Edit(), TQdbEngineResult::Success());
  ASSERT_EQ(editor.SetAsStringW(2, u"Renamed", false), TQdbEngineResult::Success());
  ASSERT_EQ(editor.Post(), TQdbEngineResult::Success());
  EXPECT_EQ(inPlace(2), u"Renamed");
  EXPECT_EQ(Title(reader), u"Renamed");
  // Moved on, the reader gives the new record's fields; without the read level it reads a copy.
  ASSERT_EQ(reader.GotoRecord(1), TQdbEngineResult::Success());
  EXPECT_EQ(inPlace(2), u"B1");
  // A record whose reading fails is not read in place: the copying read reports the failure.
  // The data file's pages are written and dropped from the cache (as when another session
  // changed the table) while every read of the disk fails; once the disk reads again, the
  // next refresh of the file reads its pages anew.
  ASSERT_TRUE(table.Flush(false).Succeeded());
  Faults.FailRead(1, true);
  table.DataFile()->Invalidate();
  ASSERT_EQ(reader.GotoRecord(2), TQdbEngineResult::Success());
  TQdbConstRecordBytes failed;
  EXPECT_EQ(reader.ReadRecordBytes(failed), TQdbEngineResult(TQdbEngineCode::ErrorReadingFile));
  EXPECT_TRUE(failed.empty());
  EXPECT_TRUE(Faults.Struck());
  Faults.StopFailing();
  ASSERT_EQ(table.DataFile()->Invalidate(), TQdbEngineResult::Success());
  reader.SetIndexSteady(false);
  table.EndRead();
  table.EndUpgrade();
  ASSERT_EQ(reader.GotoRecord(3), TQdbEngineResult::Success());
  EXPECT_EQ(inPlace(2), u"Renamed");
  EXPECT_TRUE(reader.RecBufUpdated());
}

// A reader on a steady table goes to a record without asking the table for its last one
// where the records it read in place hold it; a record the table no longer has is refused
// all the same, after another accessor's delete shortened the table.
TEST_F(AccessorEditingTest, ARecordTheTableNoLongerHasIsRefusedAfterItWasHeldInPlace) {
  AddThree();
  TQdbAccessor reader(table, u""), editor(table, u"");
  ASSERT_TRUE(table.BeginUpgrade(true).Succeeded());
  ASSERT_TRUE(table.BeginRead(true).Succeeded());
  reader.SetIndexSteady(true);
  ASSERT_EQ(reader.GotoRecord(1), TQdbEngineResult::Success());
  ASSERT_FALSE(reader.RecordBytes().empty());
  EXPECT_EQ(reader.GotoRecord(3), TQdbEngineResult::Success());
  EXPECT_EQ(Title(reader), u"B3");
  EXPECT_EQ(reader.GotoRecord(4), TQdbEngineResult(TQdbEngineCode::RecordNotFound));
  ASSERT_EQ(reader.GotoRecord(1), TQdbEngineResult::Success());
  ASSERT_FALSE(reader.RecordBytes().empty());
  ASSERT_EQ(editor.GotoRecord(3), TQdbEngineResult::Success());
  ASSERT_EQ(editor.DeleteRecord(), TQdbEngineResult::Success());
  ASSERT_EQ(table.GetRecordCount(), 2);
  EXPECT_EQ(reader.GotoRecord(3), TQdbEngineResult(TQdbEngineCode::RecordNotFound));
  EXPECT_EQ(reader.RecordNo(), 1);
  EXPECT_EQ(reader.GotoRecord(2), TQdbEngineResult::Success());
  EXPECT_EQ(Title(reader), u"B2");
  reader.SetIndexSteady(false);
  table.EndRead();
  table.EndUpgrade();
}

// The bytes a group key is taken from: the index item's image of an indexed field, the
// record's of another, read in place or from the buffer; the same bytes either way.
TEST_F(AccessorEditingTest, FieldBytesAreTheFieldsImageWhereverTheyAreTaken) {
  AddThree();
  TQdbAccessor reader(table, u"");
  reader.SetAccess(YearIndex, false);
  auto check = [&](bool steady) {
    int rows = 0;
    for (TQdbEngineResult r = reader.First(); r.Succeeded(); r = reader.Next(), ++rows) {
      std::vector<uint8_t> record(size_t(table.GetRecordSize()), 0);
      ASSERT_TRUE(table.ReadRecord(reader.RecordNo(), record).Succeeded());
      for (const int16_t field : {int16_t(3), int16_t(2), int16_t(3)}) {
        const TQdbColumnDef& def = *table.GetColumnDef(field);
        EXPECT_EQ(Bytes(reader.FieldBytes(field)),
                  std::vector<uint8_t>(record.begin() + def.Position, record.begin() + def.Position + def.Size))
            << field;
      }
      EXPECT_EQ(reader.RecBufUpdated(), !steady);
    }
    EXPECT_EQ(rows, 3);
  };
  ASSERT_TRUE(table.BeginRead(true).Succeeded());
  reader.SetIndexSteady(true);
  check(true);
  reader.SetIndexSteady(false);
  table.EndRead();
  check(false);
  EXPECT_TRUE(reader.FieldBytes(0).empty());
  EXPECT_TRUE(reader.FieldBytes(99).empty());
}

TEST_F(AccessorEditingTest, ACommonRecordOfTwoPaths) {
  AddThree();
  TQdbAccessor filtered(table, u""), ranged(table, u"");
  filtered.SetFilter(Condition(u"$Year = 1993"));
  ranged.SetAccess(YearIndex, false);
  const std::u16string from = u"1990", to = u"1991";
  ranged.SetRange(YearIndex, &from, &to, u',');
  ASSERT_EQ(filtered.GotoRecord(1), TQdbEngineResult::Success());
  EXPECT_FALSE(filtered.FindFirstCommonRecord(ranged, true));
  EXPECT_EQ(filtered.RecordNo(), 1);
  const std::u16string wider = u"1993";
  ranged.SetRange(YearIndex, nullptr, &wider, u',');
  EXPECT_TRUE(filtered.FindFirstCommonRecord(ranged, false));
  EXPECT_EQ(filtered.RecordNo(), 1);  // not moved
  EXPECT_TRUE(filtered.FindFirstCommonRecord(ranged, true));
  EXPECT_EQ(filtered.RecordNo(), 3);
}

}  // namespace

// Every state of the edit cycle, and what moves records or lends buffers on the way,
// satisfies the edit state check, with the edit state and work record it names.
TEST_F(AccessorEditingTest, TheEditStateCheckHoldsInEveryStateOfTheEditCycle) {
  AddThree();
  TQdbAccessor accessor(table, u""), other(table, u""), copy(table, u"");
  std::vector<uint8_t> lent(size_t(table.GetRecordSize()), 0);
  struct Step {
    const char* state;
    std::function<void()> act;
    TQdbEditState edit;
    int32_t workRecordNo;
  };
  const std::vector<Step> steps = {
      {"before the first record", [] {}, esBrowse, -1},
      {"on a record", [&] { ASSERT_EQ(accessor.GotoRecord(3), TQdbEngineResult::Success()); }, esBrowse, -1},
      {"editing it", [&] { ASSERT_EQ(accessor.Edit(), TQdbEngineResult::Success()); }, esEdit, 3},
      {"with a pending memo", [&] { ASSERT_EQ(accessor.SetMemo(4, "notes"), TQdbEngineResult::Success()); }, esEdit, 3},
      {"an image lent in place of the work record", [&] { lent = accessor.SwitchRecBuffer(std::move(lent)); },
       esEdit, 3},
      {"the work record back", [&] { lent = accessor.UnswitchRecBuffer(std::move(lent)); }, esEdit, 3},
      {"another accessor deleted the first record: the edited one moved into its number",
       [&] {
         ASSERT_EQ(other.GotoRecord(1), TQdbEngineResult::Success());
         ASSERT_EQ(other.DeleteRecord(), TQdbEngineResult::Success());
       },
       esEdit, 1},
      {"posted", [&] { ASSERT_EQ(accessor.Post(), TQdbEngineResult::Success()); }, esBrowse, -1},
      {"appending", [&] { ASSERT_EQ(accessor.Append(), TQdbEngineResult::Success()); }, esAppend, 0},
      {"appending, moved off the new record", [&] { ASSERT_EQ(accessor.First(), TQdbEngineResult::Success()); }, esAppend, 0},
      {"back on the new record", [&] { ASSERT_EQ(accessor.GotoRecord(0), TQdbEngineResult::Success()); }, esAppend, 0},
      {"another accessor took the append over", [&] { copy.TakeOver(accessor, tomCopy); }, esAppend, 0},
      {"that one cancelled", [&] { ASSERT_EQ(copy.Cancel(), TQdbEngineResult::Success()); }, esAppend, 0},
      {"with a pending blob", [&] { ASSERT_EQ(accessor.SetBlob(5, "cover"), TQdbEngineResult::Success()); }, esAppend, 0},
      {"the append posted", [&] { ASSERT_EQ(accessor.Post(), TQdbEngineResult::Success()); }, esBrowse, -1},
      {"a preset record in the current buffer", [&] { ASSERT_EQ(accessor.InitRecord(true), TQdbEngineResult::Success()); }, esBrowse, -1},
      {"editing again", [&] {
         ASSERT_EQ(accessor.GotoRecord(1), TQdbEngineResult::Success());
         ASSERT_EQ(accessor.Edit(), TQdbEngineResult::Success());
       },
       esEdit, 1},
      {"cancelled", [&] { ASSERT_EQ(accessor.Cancel(), TQdbEngineResult::Success()); }, esBrowse, -1},
      {"the table emptied", [&] { ASSERT_TRUE(table.ClearDat().Succeeded()); }, esBrowse, -1},
  };
  for (const Step& step : steps) {
    step.act();
    EXPECT_EQ(accessor.EditStateFault(), nullptr) << step.state;
    EXPECT_EQ(copy.EditStateFault(), nullptr) << step.state;
    EXPECT_EQ(accessor.EditState(), step.edit) << step.state;
    EXPECT_EQ(accessor.WorkRecordNo(), step.workRecordNo) << step.state;
  }
}
