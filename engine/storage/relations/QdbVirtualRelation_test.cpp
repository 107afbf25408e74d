/*
 * Checks that a virtual relation works as an alias of another relation: record operations called
 * on the alias reach the base, and notifications of the base travel through the alias to the
 * alias's own listeners. The fixture pairs a base relation held in memory with an alias that
 * registers itself with it on construction. Listeners write to one shared list of notes, so the
 * tests can compare who was told what and in which order. One test uses a table created through
 * the bench instead, because it needs working indexes and record ids.
 */
#include "engine/storage/relations/QdbVirtualRelation.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/foundation/values/QdbColumnTypes.h"
#include "engine/foundation/values/QdbData.h"
#include "engine/foundation/values/QdbStringType.h"
#include "platform/rtl/Unicode.h"
#include "testing/QdbBaseTableBench.h"
#include "testing/QdbIndexSlot.h"

namespace {

// A small table of its own: records in memory, a read-lock depth and edit checks that ask
// its listeners.
class TMemoryRelation : public TQdbRelation {
public:
  TMemoryRelation() : TQdbRelation(nullptr) {
    FColumnDefs.Add(u"Id", TQdbDataType::GetDataType(ctRecordId, false, 6), 0);
    FColumnDefs.Add(u"Title", TQdbDataType::GetStringType(ctString, false, 20, u"", 6), 0);
    UpdateColumnInfo();
    FRights = 0xFFFF;
  }

  bool GetActive() override { return true; }
  std::u16string GetFullName() override { return u"/data/Books.qdbt"; }
  std::u16string GetName() override { return u"Books"; }
  int16_t GetLevel() override { return 6; }
  int32_t GetRecordSize() override { return FColumnDefs.GetRecordSize(); }
  int32_t GetRecordCount() override { return int32_t(Records.size()); }

  // Record numbers count from 1, so the size after the push is the number of the new record: the
  // first append returns 1. The notification goes out after the record is stored, so a listener
  // that asks for the count already sees it.
  TQdbEngineResult AppendRecord(TQdbConstRecordBytes RecBuffer, const TQdbBlobDataList&) override {
    Records.emplace_back(RecBuffer.begin(), RecBuffer.end());
    NotifyTableChanged();
    return TQdbEngineResult::Success(int32_t(Records.size()));
  }
  TQdbEngineResult ReadRecord(int32_t RecNo, TQdbRecordBytes RecBuffer) override {
    // The range check has to come before the subtraction below, where a RecNo of 0 would become a
    // huge index. RecBuffer must have room for a whole record, since the copy does not check its
    // size.
    if (RecNo < 1 || RecNo > GetRecordCount()) return TQdbEngineCode::RecordNotFound;
    std::copy(Records[size_t(RecNo - 1)].begin(), Records[size_t(RecNo - 1)].end(), RecBuffer.begin());
    return TQdbEngineResult::Success();
  }
  TQdbEngineResult BeginRead(bool) override {
    // A refused read leaves ReadDepth as it was, so EndRead belongs only to a BeginRead that
    // succeeded.
    if (ReadRefusal) return *ReadRefusal;
    ++ReadDepth;
    return TQdbEngineResult::Success();
  }
  TQdbEngineResult EndRead() override {
    --ReadDepth;
    return TQdbEngineResult::Success();
  }
  // The cast relies on balanced calls: a depth of -1 would be reported as 65535.
  uint16_t CountReadLocks() override { return uint16_t(ReadDepth); }
  // Asks the accessors in turn and stops at the first one that edits the record. The excluded
  // accessor is compared by pointer with the direct accessors of this relation, so a listener
  // attached to an alias is not recognised here; only the alias itself is.
  TQdbEngineResult CheckEdit(int32_t RecordNo, IRelationListener* ExcludedAccessor) override {
    for (int32_t i = 0; i < GetCountAccessors(); ++i) {
      IRelationListener* listener = GetClientAccessor(i);
      if (listener != ExcludedAccessor && listener->IsEditing(RecordNo)) return TQdbEngineCode::RecordBeingEdited;
    }
    return TQdbEngineResult::Success();
  }

  // Record n is kept at index n - 1.
  std::vector<std::vector<uint8_t>> Records;
  int ReadDepth = 0;
  // The failure the read level answers, when set.
  std::optional<TQdbEngineCode> ReadRefusal;
};

// A listener that notes what it is told and can refuse drops or hold a record in edit.
class TNoteListener final : public IRelationListener {
public:
  TNoteListener(std::string name, std::vector<std::string>& notes) : name_(std::move(name)), notes_(notes) {}

  bool RefuseDrop = false;
  // The record number this listener claims to edit; 0 matches no record, as numbers start at 1.
  int32_t Editing = 0;

  void GetTag(std::u16string& Tag) override { Tag = Utf8ToUtf16(name_); }
  void RecordMoved(int32_t d, int32_t m) override { Note("moved " + std::to_string(d) + "," + std::to_string(m)); }
  void RecordChanged(int32_t r) override { Note("changed " + std::to_string(r)); }
  void RelationChanged() override { Note("relation"); }
  void RelationEmptied() override { Note("emptied"); }
  // The flag is only ever lowered, never set to true, so a listener asked later cannot undo the
  // refusal of an earlier one.
  void CanDropIndex(TQdbIndexNo, bool& allowed) override {
    Note("candrop");
    if (RefuseDrop) allowed = false;
  }
  void IndexDropped(TQdbIndexNo i) override { Note("dropped " + std::to_string(i)); }
  // The question is noted before it is answered, so the notes also show listeners that were asked
  // and said no.
  bool IsEditing(int32_t recordNo) override {
    Note("editing?");
    return recordNo == Editing;
  }

private:
  void Note(const std::string& what) { notes_.push_back(name_ + ":" + what); }
  std::string name_;
  // Held by reference and shared between listeners, which puts their notes in one common order.
  // The vector must outlive the listener.
  std::vector<std::string>& notes_;
};

// The order of the members matters: the alias keeps to the base it is given, so the base is
// constructed before it and destroyed after it.
class VirtualRelationTest : public ::testing::Test {
protected:
  std::vector<uint8_t> Record(int32_t id) {
    std::vector<uint8_t> r(size_t(base.GetRecordSize()), 0);
    // Only one byte is set, so ids above 255 would be cut: 300 would be stored as 44.
    r[0] = uint8_t(id);
    return r;
  }

  TMemoryRelation base;
  std::unique_ptr<TQdbVirtualRelation> alias = std::make_unique<TQdbVirtualRelation>(nullptr, u"AliasBooks", base);
  std::vector<std::string> notes;
};

TEST_F(VirtualRelationTest, OwnNameAndStateTheBaseRelationsData) {
  EXPECT_FALSE(alias->GetActive());
  // Construction alone registers the alias with the base, before it is opened.
  EXPECT_EQ(base.GetCountAccessors(), 1);
  EXPECT_EQ(alias->DoOpen(false), TQdbEngineResult::Success());
  EXPECT_TRUE(alias->GetActive());
  EXPECT_EQ(alias->GetName(), u"AliasBooks");
  // The base answers "/data/Books.qdbt" here; the alias gives its own name for both questions.
  EXPECT_EQ(alias->GetFullName(), u"AliasBooks");
  auto r = Record(1);
  // The number 1 is the base's record number, handed back through the alias.
  EXPECT_EQ(alias->AppendRecord(r, {}).Number(), 1);
  EXPECT_EQ(base.GetRecordCount(), 1);
  EXPECT_EQ(alias->GetRecordCount(), 1);
  EXPECT_EQ(alias->GetLevel(), 6);
  EXPECT_EQ(alias->GetRecordSize(), base.GetRecordSize());
  EXPECT_EQ(alias->GetIndexCount(), base.GetIndexCount());
  std::vector<uint8_t> read(r.size());
  EXPECT_TRUE(alias->ReadRecord(1, read).Succeeded());
  EXPECT_EQ(read, r);
  // Refused with two different codes: creating an index is a command that must not be used on the
  // alias, while native sort information is a feature it does not support.
  EXPECT_EQ(alias->InitIndex(u"ByTitle", TQdbSortDef(u"", u"Title", false, false)), TQdbEngineResult(TQdbEngineCode::CommandMustNotBeUsed));
  EXPECT_EQ(alias->GetNativeSortInfo(1, read), TQdbEngineResult(TQdbEngineCode::FeatureNotSupported));
  // The lock levels are the base relation's.
  alias->BeginRead(true);
  EXPECT_EQ(base.CountReadLocks(), 1);
  alias->EndRead();
  EXPECT_EQ(alias->Close(), TQdbEngineResult::Success());
  EXPECT_FALSE(alias->GetActive());
  // Closing empties the alias's column list, and the base must keep its two columns.
  EXPECT_EQ(alias->ColumnDefs().GetCount(), 0);
  EXPECT_EQ(base.ColumnDefs().GetCount(), 2);
}

TEST_F(VirtualRelationTest, OpeningCopiesTheDefinitions) {
  ASSERT_EQ(alias->DoOpen(false), TQdbEngineResult::Success());
  ASSERT_EQ(alias->ColumnDefs().GetCount(), 2);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(alias->ColumnDefs().GetColumnDef(i)->Name, base.ColumnDefs().GetColumnDef(i)->Name);
    EXPECT_EQ(alias->ColumnDefs().GetColumnDef(i)->DataType, base.ColumnDefs().GetColumnDef(i)->DataType);
  }
  // Field numbers count from 1 while GetColumnDef counts from 0, so the Id column is field 1 and
  // definition 0.
  EXPECT_EQ(alias->RecordIdFieldNo(), 1);
  EXPECT_EQ(alias->Rights(), base.Rights());
  EXPECT_EQ(alias->IdIndexNo(), base.IdIndexNo());
  EXPECT_EQ(alias->InrIndexNo(), base.InrIndexNo());
  EXPECT_EQ(alias->PrimIndexNo(), base.PrimIndexNo());
  // Renaming the second column through the alias would show in the base if the two shared their
  // definition objects.
  alias->ColumnDefs().GetColumnDef(1)->Name = u"Changed";
  EXPECT_EQ(base.ColumnDefs().GetColumnDef(1)->Name, u"Title");
  alias->OpenForTranslate();
  std::u16string tag;
  alias->GetTag(tag);
  EXPECT_EQ(tag, u"VirtualRelation_AliasBooks");
}

TEST_F(VirtualRelationTest, NotificationsOfTheBaseReachItsListeners) {
  TNoteListener first("a", notes), second("b", notes);
  alias->AddAccessor(&first);
  alias->AddAccessor(&second);
  ASSERT_EQ(alias->DoOpen(false), TQdbEngineResult::Success());
  // Its own disabling does not hold back what it passes on.
  alias->EnableNotifications(false);
  auto r = Record(1);
  // This append sends the "relation" note by itself; the three calls after it trigger the other
  // events directly. Each event must reach both listeners, in the order they were added, before
  // the next one starts.
  base.AppendRecord(r, {});
  base.NotifyRecordMoved(3, 5);
  base.NotifyRecordChanged(2);
  base.NotifyRelationEmptied();
  EXPECT_EQ(notes, (std::vector<std::string>{"a:relation", "b:relation", "a:moved 3,5", "b:moved 3,5",
                                             "a:changed 2", "b:changed 2", "a:emptied", "b:emptied"}));
  // Either listener of the alias may refuse the drop of an index of the base.
  second.RefuseDrop = true;
  notes.clear();
  // The first listener allows the drop and the second refuses it, so the refusal has to survive
  // the way back through the alias to the base.
  EXPECT_EQ(base.CanDropIndex(4, tikTemporary), TQdbEngineResult(TQdbEngineCode::IndexInUse));
  EXPECT_EQ(notes, (std::vector<std::string>{"a:candrop", "b:candrop"}));
  alias->IndexDropped(4);
  // The listeners are locals and die before the fixture's alias, so they are removed first;
  // otherwise the alias would be left with dangling pointers.
  alias->RemoveAccessor(&first);
  alias->RemoveAccessor(&second);
}

TEST_F(VirtualRelationTest, EditChecksGoToTheBase) {
  TNoteListener first("a", notes), second("b", notes);
  alias->AddAccessor(&first);
  alias->AddAccessor(&second);
  first.Editing = 7;
  second.Editing = 7;
  // The first listener that edits the record answers; the second is not asked.
  EXPECT_TRUE(alias->IsEditing(7));
  EXPECT_EQ(notes, (std::vector<std::string>{"a:editing?"}));
  notes.clear();
  EXPECT_FALSE(alias->IsEditing(8));
  EXPECT_EQ(notes, (std::vector<std::string>{"a:editing?", "b:editing?"}));
  // Excluding one of the alias's listeners does not exclude the alias from the base's check.
  EXPECT_TRUE(alias->CheckEdit(7, &first).Is(TQdbEngineCode::RecordBeingEdited));
  // With the alias excluded the base has no other accessor to ask, so the check succeeds although
  // both listeners still edit record 7.
  EXPECT_TRUE(alias->CheckEdit(7, alias.get()).Succeeded());
  alias->RemoveAccessor(&first);
  alias->RemoveAccessor(&second);
}

// The shared index and record-id logic runs on the virtual relation and reaches the base
// relation's index files and records through the forwarded operations.
TEST(VirtualRelationOverATable, SharedBodiesWorkOnTheBaseRelationsIndexes) {
  testing_support::BaseTableBench bench;
  TQdbServices& services = bench.AddSession();
  auto created = bench.NewTable(services, u"Books");
  ASSERT_EQ(created->AddColumn(u"Id", ctRecordId, 1, 0, u"Title", u""), TQdbEngineResult::Success()) << bench.Message(services);
  ASSERT_EQ(created->AddColumn(u"Title", ctWideString, 40, kColumnNullable, u"", u""), TQdbEngineResult::Success()) << bench.Message(services);
  bench.Create(*created);
  auto books = bench.Open(services, u"Books");
  // The id lookups below need both indexes, so the test stops here when either number is negative.
  ASSERT_TRUE(books->InrIndexNo() >= 0 && books->IdIndexNo() >= 0);

  TQdbVirtualRelation alias(&services, u"AliasBooks", *books);
  ASSERT_EQ(alias.Open(false), TQdbEngineResult::Success());
  // The value of this result is the record id, not the record number. The whole result is kept to
  // be compared with the base's answer.
  const TQdbEngineResult appended = alias.FindOrAppendIdText(u"Dune");
  ASSERT_TRUE(appended.Succeeded()) << bench.Message(services);
  const int32_t dune = appended.Value();
  ASSERT_GT(dune, 0);
  EXPECT_EQ(books->GetRecordCount(), 1);
  // The same text in capitals, asked of the base, must find the record that the alias appended and
  // give the same id.
  EXPECT_EQ(books->FindOrAppendIdText(u"DUNE"), appended);
  int kind = 0;
  EXPECT_EQ(alias.FindIdInfo(u"Dune", kind), TQdbEngineResult::Success(dune));
  EXPECT_EQ(kind, 2);
  // Translates the id back into a record number, which is 1 because the table holds a single
  // record.
  EXPECT_EQ(alias.FindRecordId(dune), TQdbEngineResult::Success(1));
  EXPECT_EQ(alias.GetIndexSpecification(alias.IdIndexNo(), true, false, 0, false), u"Title");
  EXPECT_EQ(alias.Close(), TQdbEngineResult::Success());
}

TEST_F(VirtualRelationTest, DestructionLeavesTheBaseRelation) {
  EXPECT_EQ(base.GetCountAccessors(), 1);
  alias.reset();
  // An entry left behind would make the next notification of the base call a destroyed object.
  EXPECT_EQ(base.GetCountAccessors(), 0);
}

// A step whose read level fails with engine code 1 answers that failure: the number it was
// once answered as (-1) was read by the accessor as "the item is not in the tree".
TEST_F(VirtualRelationTest, AnIndexStepRefusedWithEngineCodeOneIsAFailureNotAnItemLeftTheTree) {
  std::vector<uint8_t> item(8, 0);
  for (const TQdbEngineCode code : {TQdbEngineCode::CannotOpenFile, TQdbEngineCode::TableLocked}) {
    base.ReadRefusal = code;
    // The alias is not opened here. Both steps run while the list is built, and each meets the
    // refusal set in the base's BeginRead.
    for (const TQdbIndexSearch step : {alias->FindNextIndexInfo(0, item), alias->FindPrevIndexInfo(0, item)}) {
      EXPECT_FALSE(step.NotInTree());
      EXPECT_EQ(step, TQdbIndexSearch(code));
    }
  }
}

}  // namespace
