/*
 * Exercises the relation base class through a minimal concrete subclass: its default answers, the
 * operations that raise, the facts derived from columns and names, and the handling of listeners.
 * Listeners and check conditions append one text per call to a shared journal, so a test compares
 * the order and number of calls in one step. The journal is held by reference, so it is declared
 * before the objects that write to it. Listeners can also run a callback in the middle of a
 * notification, which lets a test change the listener list while it is being walked.
 */
#include "engine/storage/relations/QdbRelation.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/values/QdbColumnTypes.h"
#include "engine/foundation/values/QdbData.h"
#include "engine/foundation/values/QdbStringType.h"
#include "engine/foundation/files/vnFileSystem.h"
#include "engine/storage/sessions/QdbServices.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Unicode.h"

namespace {

// The smallest concrete relation: a name, an active flag and nothing else of its own.
class TTestRelation final : public TQdbRelation {
public:
  // Without services the relation belongs to no session, which is enough for the tests here except
  // the one on index file systems.
  explicit TTestRelation(TQdbServices* services = nullptr) : TQdbRelation(services) {}

  // Plain public fields: a test sets them directly and the overrides below answer from them at the
  // next call.
  bool Active = true;
  std::u16string FullName = u"/data/Books.qdbt";
  // Owns the checks; GetConstraint lends out a raw pointer that is good only while the entry stays
  // in this vector.
  std::vector<std::unique_ptr<TQdbCheckDef>> Checks;

  bool GetActive() override { return Active; }
  std::u16string GetFullName() override { return FullName; }
  int32_t GetConstraintCount() override { return int32_t(Checks.size()); }
  // A negative Index turns into a huge size_t, so at() throws for it just as it does for one past
  // the end.
  TQdbCheckDef* GetConstraint(int32_t Index) override { return Checks.at(size_t(Index)).get(); }

  std::u16string CalcIndexFileName(const std::u16string& IndexName) override { return IndexName; }
  bool IsSameTableName(const std::u16string&) override { return false; }
  // Runs only the inherited DoClose; Active keeps its value, so a test that wants an inactive
  // relation sets the field itself.
  TQdbEngineResult Close() override { return DoClose(); }
  int16_t FindColumn(const std::u16string&, bool) override { return 0; }
  std::u16string CalcRelTableFileName(const std::u16string& Name) override { return Name; }
  std::span<uint8_t> GetIndexWorkInfo(TQdbSortNo, int32_t) override { return {}; }
  // The searches return a fixed outcome and leave the caller's span untouched. No index is kept
  // here, so FindIndex answers -1.
  TQdbIndexSearch FindFirstIndexInfo(TQdbIndexNo, std::span<uint8_t>) override { return TQdbTreeFind::Found; }
  TQdbIndexSearch FindSortInfo(TQdbSortNo, std::span<const uint8_t>, std::span<uint8_t>) override {
    return TQdbTreeFind::None;
  }
  TQdbIndexSearch FindNextIndexInfo(TQdbIndexNo, std::span<uint8_t>) override { return TQdbTreeFind::Found; }
  TQdbIndexSearch FindLastIndexInfo(TQdbIndexNo, std::span<uint8_t>) override { return TQdbTreeFind::Found; }
  TQdbIndexSearch FindPrevIndexInfo(TQdbIndexNo, std::span<uint8_t>) override { return TQdbTreeFind::Found; }
  TQdbSortNo FindIndex(const TQdbSortDef&, TQdbIndexFindOptions, bool&) override { return -1; }
};

// A listener that writes every call into a shared journal, and can act while it is told.
class TJournalListener final : public IRelationListener {
public:
  // Keeps a reference to the journal, not a copy: several listeners write into the same vector,
  // which is how their relative order shows up.
  TJournalListener(std::string name, std::vector<std::string>& journal)
      : name_(std::move(name)), journal_(journal) {}

  std::function<void()> OnCall;  // run after the call is written
  bool RefuseDrop = false;

  void GetTag(std::u16string& Tag) override { Tag = Utf8ToUtf16(name_); }
  void RecordMoved(int32_t deleted, int32_t moved) override {
    Log("moved " + std::to_string(deleted) + "," + std::to_string(moved));
  }
  void RecordChanged(int32_t recordNo) override { Log("changed " + std::to_string(recordNo)); }
  void RelationChanged() override { Log("relation"); }
  void RelationEmptied() override { Log("emptied"); }
  // Only ever clears the flag. A listener that agrees leaves it as it found it, so a refusal by an
  // earlier listener is not undone.
  void CanDropIndex(TQdbIndexNo indexNo, bool& allowed) override {
    Log("candrop " + std::to_string(indexNo));
    if (RefuseDrop) allowed = false;
  }
  void IndexDropped(TQdbIndexNo indexNo) override { Log("dropped " + std::to_string(indexNo)); }
  // Not written to the journal, unlike the notifications above.
  bool IsEditing(int32_t) override { return false; }

private:
  // The entry is written before the callback runs, so it is in the journal even when the callback
  // removes this very listener. An empty OnCall is skipped, since calling an empty std::function
  // throws.
  void Log(const std::string& what) {
    journal_.push_back(name_ + ":" + what);
    if (OnCall) OnCall();
  }

  std::string name_;
  std::vector<std::string>& journal_;
};

using Journal = std::vector<std::string>;

// A check condition that notes how it was prepared, or fails to prepare.
class TPrepareCondition final : public TQdbCondition {
public:
  // Selects how Prepare ends: normally, with the engine's own exception, or with one of another
  // type. Setup has to treat the two failures differently.
  enum Outcome { Prepared, EngineError, OtherError };
  TPrepareCondition(Outcome outcome, Journal& journal)
      : TQdbCondition(u"x"), outcome_(outcome), journal_(journal) {}

  TQdbExpressionSyntax GetSyntax() const override { return tesQarnuSQL; }
  // The copy writes to the same journal and has the same outcome, so a check prepared through a
  // clone would be noted like the original.
  std::unique_ptr<TQdbCondition> Clone() const override {
    return std::make_unique<TPrepareCondition>(outcome_, journal_);
  }
  void Prepare(const TQdbRltnIdxSet& available, TQdbRltnIdx primary,
               TQdbPrepareOptions options) override {
    // Written before either throw, so failed attempts are counted too. With primary 7, a set
    // holding just 7 and no options the entry reads "prepare 7 alone"; any other set gives
    // "prepare 7 with others".
    journal_.push_back("prepare " + std::to_string(primary) +
                       (available == RltnIdxSetOf(primary) ? " alone" : " with others") +
                       (options.none() ? "" : " options"));
    if (outcome_ == EngineError) throw EQdbEngine(96, {u"x"});
    if (outcome_ == OtherError) throw EConvertError(u"broken");
  }
  void Unprepare() override {}
  bool Evaluate(TQdbRltnIdxSet&) override { return true; }
  bool Evaluate(TQdbRltnIdx, TQdbConstRecordBytes) override { return true; }
  TQdbIndexNo FindBestIndexAndBounds(TQdbRltnIdx, std::span<uint8_t>, std::span<uint8_t>) override {
    return -1;
  }

private:
  Outcome outcome_;
  Journal& journal_;
};

TEST(Relation, BaseBodiesAnswerTheirDefaults) {
  TTestRelation relation;
  EXPECT_EQ(relation.GetPhysicalDirectory(tikUser), u"");
  EXPECT_EQ(relation.GetEncryption(), nullptr);
  EXPECT_EQ(relation.GetFirstIndexNo(), 0);
  // First 0 and last -1 describe an empty range: a loop from first to last runs no times, in step
  // with the count of 0.
  EXPECT_EQ(relation.GetLastIndexNo(), -1);
  EXPECT_EQ(relation.GetIndexCount(), 0);
  EXPECT_EQ(relation.DoClose(), TQdbEngineResult::Success());
  EXPECT_EQ(relation.CloseForTranslate(), TQdbEngineResult::Success());
  std::vector<uint8_t> item(8);
  EXPECT_EQ(relation.GetNativeSortInfo(1, item), TQdbEngineResult(TQdbEngineCode::FeatureNotSupported));
  std::vector<uint8_t> record(4, 7);
  EXPECT_TRUE(relation.ReplaceRecord(record, record, {}, 1).Is(TQdbEngineCode::FeatureNotSupported));  // never a silent success
  // In the base class both calls leave the index count at 0.
  relation.IndexRemoved(0);
  relation.IndexAdded();
  EXPECT_EQ(relation.GetIndexCount(), 0);
}

TEST(Relation, SetupPreparesEveryCheckForTheRelationAndPassesOverEngineErrors) {
  Journal journal;
  TTestRelation relation;
  // Set before Setup, because this is the number each check is prepared for and the one expected
  // in the journal.
  relation.SetRltnIdx(7);
  // The failing check comes first: the second journal entry then proves that Setup went on after
  // the engine error instead of stopping there.
  for (auto outcome : {TPrepareCondition::EngineError, TPrepareCondition::Prepared})
    relation.Checks.push_back(std::make_unique<TQdbCheckDef>(
        u"c", std::make_unique<TPrepareCondition>(outcome, journal)));
  // A check without a condition has nothing to prepare. Setup must step over it, which is why
  // three checks leave only two entries.
  relation.Checks.push_back(std::make_unique<TQdbCheckDef>(u"empty", nullptr));
  EXPECT_EQ(relation.Setup(false), TQdbEngineResult::Success());
  EXPECT_EQ(journal, (Journal{"prepare 7 alone", "prepare 7 alone"}));

  // Only engine errors are passed over.
  relation.Checks.push_back(std::make_unique<TQdbCheckDef>(
      u"d", std::make_unique<TPrepareCondition>(TPrepareCondition::OtherError, journal)));
  EXPECT_THROW(relation.Setup(true), EConvertError);
}

TEST(Relation, IndexFilesLieInTheSessionsLockFileSystem) {
  // Without services there is no session to ask, and the answer is null rather than an error.
  EXPECT_EQ(TTestRelation().GetIndexFileSystem(tikUser), nullptr);
  TQdbServices services(3);
  auto fileSystem = std::make_unique<TvnOSFileSystem>();
  // Taken before the move, since the unique_ptr is empty afterwards; it serves only to compare
  // identity, as the services own the object from then on.
  TvnFileSystem* expected = fileSystem.get();
  services.SetLockFileSystem(std::move(fileSystem));
  // Declared after the services it points to, so it is destroyed before them.
  TTestRelation relation(&services);
  EXPECT_EQ(relation.GetIndexFileSystem(tikTemporary), expected);
  EXPECT_EQ(relation.Services(), &services);
}

// Each operation the subclass leaves out has to raise, and the message has to contain the
// operation's name, so that a caller can tell which one was reached.
TEST(Relation, AbstractOperationsRaiseTheAbstractError) {
  TTestRelation relation;
  std::vector<uint8_t> record(4);
  struct {
    const char* name;
    std::function<void()> call;
  } cases[] = {
      {"GetNativeSortDef", [&] { relation.GetNativeSortDef(); }},
      {"ReadRecord", [&] { relation.ReadRecord(1, record); }},
      {"BeginRead", [&] { relation.BeginRead(true); }},
      {"EndEdit", [&] { relation.EndEdit(1); }},
      {"GetLevel", [&] { relation.GetLevel(); }},
      {"UpdateTable", [&] { relation.UpdateTable(1, 2, 3); }},
  };
  for (auto& c : cases) {
    try {
      c.call();
      // Records a failure without leaving the test, so the remaining operations are still tried.
      ADD_FAILURE() << c.name << " did not raise";
    } catch (const EAbstractError& e) {
      EXPECT_NE(Utf16ToUtf8(e.Message()).find(c.name), std::string::npos) << e.what();
    }
  }
}

// Columns count from 1 in the order they are added: Id is 1, Note 2, Id2 3 and Count 4.
// UpdateColumnInfo derives the record-id number and the memo and blob flags from that list.
TEST(Relation, ColumnInfoFollowsTheColumnsAndIsClearedWithThem) {
  TTestRelation relation;
  TQdbColumnDefs& defs = relation.ColumnDefs();
  defs.Add(u"Id", TQdbDataType::GetDataType(ctRecordId, false, 6), 0);
  defs.Add(u"Note", TQdbDataType::GetDataType(ctMemo, true, 6), kColumnNullable);
  defs.Add(u"Id2", TQdbDataType::GetDataType(ctRecordId, false, 6), 0);
  defs.Add(u"Count", TQdbDataType::GetDataType(ctLongInt, false, 6), 0);
  // Called once all columns are in; the values checked below are derived by this call.
  relation.UpdateColumnInfo();
  EXPECT_EQ(relation.RecordIdFieldNo(), 3);  // the last record-id column
  EXPECT_TRUE(relation.HasMemo());
  EXPECT_FALSE(relation.HasBlob());
  EXPECT_TRUE(relation.CalculationPurposes().none());
  // Valid numbers here run from 1 to 4, so 0 and 5 lie just outside at either end and give an
  // empty name.
  EXPECT_EQ(relation.GetPhysicalColumnName(2), u"Note");
  EXPECT_EQ(relation.GetPhysicalColumnName(0), u"");
  EXPECT_EQ(relation.GetPhysicalColumnName(5), u"");

  // A wide memo counts as a blob, not as a memo. The casts give both list entries one type, which
  // the loop needs to deduce it.
  for (int16_t blobType : {int16_t(ctBlob), int16_t(ctWideMemo)}) {
    TTestRelation other;
    other.ColumnDefs().Add(u"B", TQdbDataType::GetDataType(blobType, true, 6), kColumnNullable);
    other.UpdateColumnInfo();
    EXPECT_TRUE(other.HasBlob()) << blobType;
    EXPECT_FALSE(other.HasMemo()) << blobType;
  }

  // The derived values go together with the columns: a record-id number of 3 left behind would
  // point into an empty list. 0 stands for no such column.
  relation.ClearDefinitions();
  EXPECT_EQ(relation.ColumnDefs().GetCount(), 0);
  EXPECT_EQ(relation.RecordIdFieldNo(), 0);
  EXPECT_FALSE(relation.HasMemo());
}

// The two table extensions match in any mix of case, while another one such as ".old" stays part
// of the name. In "/a.dat/Books" the dot lies in the directory, so it must not be taken for an
// extension, and a path ending in a slash leaves nothing.
TEST(Relation, StandardNameDropsDirectoryAndTableExtensionOnly) {
  struct {
    std::u16string name, expected;
  } cases[] = {
      {u"/Data/Books.DAT", u"Books"}, {u"Books.qdbt", u"Books"}, {u"Books.QdBt", u"Books"},
      {u"Books.old", u"Books.old"},   {u"/a.dat/Books", u"Books"}, {u"Books", u"Books"},
      {u"/Data/", u""},
  };
  for (auto& c : cases)
    EXPECT_EQ(TQdbRelation::CalcStdTableName(c.name), c.expected) << Utf16ToUtf8(c.name);

  TTestRelation relation;
  // Set before opening, since the standard name checked below comes from the full name at that
  // moment.
  relation.FullName = u"/Data/Books.DAT";
  EXPECT_EQ(relation.OpenForTranslate(), TQdbEngineResult::Success());
  EXPECT_EQ(relation.StdName(), u"Books");
}

TEST(Relation, NotificationsReachEveryListenerInRegistrationOrder) {
  Journal journal;
  TJournalListener a("a", journal), b("b", journal);
  TTestRelation relation;
  relation.AddAccessor(&a);
  relation.AddAccessor(&b);
  relation.AddAccessor(&a);  // already registered
  // An assertion that ends the test, because the next lines index into the list and mean nothing
  // if the count is wrong.
  ASSERT_EQ(relation.GetCountAccessors(), 2);
  // Positions count from 0, so 1 is the second listener, and with two registered both 2 and -1 are
  // out of range.
  EXPECT_EQ(relation.GetClientAccessor(1), &b);
  EXPECT_THROW(relation.GetClientAccessor(2), EListError);
  EXPECT_THROW(relation.GetClientAccessor(-1), EListError);

  relation.NotifyRecordMoved(4, 9);
  relation.NotifyRecordChanged(3);
  relation.NotifyTableChanged();
  relation.NotifyRelationEmptied();
  EXPECT_EQ(journal, (Journal{"a:moved 4,9", "b:moved 4,9", "a:changed 3", "b:changed 3",
                              "a:relation", "b:relation", "a:emptied", "b:emptied"}));

  journal.clear();
  // Removing one listener leaves the other registered, so only b hears the next change.
  relation.RemoveAccessor(&a);
  relation.NotifyRecordChanged(1);
  EXPECT_EQ(journal, (Journal{"b:changed 1"}));
}

TEST(Relation, DisabledNotificationsNestAndTheOutermostEnablingSendsOneChange) {
  Journal journal;
  TJournalListener a("a", journal);
  TTestRelation relation;
  relation.AddAccessor(&a);

  relation.EnableNotifications(true);  // already enabled: stays so, nobody told
  EXPECT_TRUE(journal.empty());

  // Two disablings need two enablings. The three notifications in between are not kept for later:
  // the first enabling stays silent and the second sends a single general change in their place.
  relation.EnableNotifications(false);
  relation.EnableNotifications(false);
  relation.NotifyRecordMoved(2, 5);
  relation.NotifyRecordChanged(2);
  relation.NotifyRelationEmptied();
  relation.EnableNotifications(true);
  EXPECT_TRUE(journal.empty());
  relation.EnableNotifications(true);
  EXPECT_EQ(journal, (Journal{"a:relation"}));

  relation.EnableNotifications(true);  // the count stays at 0
  relation.NotifyRecordChanged(8);
  EXPECT_EQ(journal, (Journal{"a:relation", "a:changed 8"}));
}

TEST(Relation, ListenersThatGoAwayDuringANotificationAreNotCalledAfterwards) {
  Journal journal;
  TJournalListener a("a", journal), b("b", journal), c("c", journal);
  TTestRelation relation;
  for (auto* l : {&a, &b, &c}) relation.AddAccessor(l);
  // a removes itself and c; b is still told, c is not; a listener added meanwhile waits.
  TJournalListener d("d", journal);
  // Runs inside a's own call, while the relation is still walking its list. a and c leave and d
  // joins, yet b must be neither skipped nor told twice.
  a.OnCall = [&] {
    relation.RemoveAccessor(&a);
    relation.RemoveAccessor(&c);
    relation.AddAccessor(&d);
  };
  relation.NotifyRecordChanged(1);
  EXPECT_EQ(journal, (Journal{"a:changed 1", "b:changed 1"}));

  journal.clear();
  // The next walk uses the changed list: a and c are gone, and d has its place after b.
  relation.NotifyTableChanged();
  EXPECT_EQ(journal, (Journal{"b:relation", "d:relation"}));
}

// The checks come in stages. Automatic and constraint indexes are refused whatever the rights, a
// user index needs the right to change indexes, and a temporary one does not. Only then are the
// listeners asked, and only if the relation is active; "asked" says whether a case gets that far.
TEST(Relation, CanDropIndexByKindRightsAndListeners) {
  struct {
    const char* what;
    TQdbIndexKind kind;
    uint16_t rights;
    bool active, refuse;
    TQdbEngineResult expected;
    bool asked;
  } cases[] = {
      {"automatic id index", tikAdl, kRightChangeIndexes, true, false, TQdbEngineCode::PermissionNotGranted, false},
      {"constraint index", tikConstraint, kRightChangeIndexes, true, false, TQdbEngineCode::PermissionNotGranted, false},
      {"user index without rights", tikUser, 0, true, false, TQdbEngineCode::PermissionNotGranted, false},
      {"temporary index without rights", tikTemporary, 0, true, false, TQdbEngineResult::Success(), true},
      {"user index with rights", tikUser, kRightChangeIndexes, true, false, TQdbEngineResult::Success(), true},
      {"a listener is on it", tikUser, kRightChangeIndexes, true, true, TQdbEngineCode::IndexInUse, true},
      {"inactive relation asks nobody", tikTemporary, 0, false, true, TQdbEngineResult::Success(), false},
  };
  for (auto& c : cases) {
    Journal journal;
    TJournalListener a("a", journal), b("b", journal);
    // Only the second listener refuses, so the refusing case also shows that the consent of the
    // first does not settle the matter.
    b.RefuseDrop = c.refuse;
    TTestRelation relation;
    relation.Active = c.active;
    relation.SetRights(c.rights);
    relation.AddAccessor(&a);
    relation.AddAccessor(&b);
    relation.EnableNotifications(false);  // a question, not a notification: still asked
    EXPECT_EQ(relation.CanDropIndex(3, c.kind), c.expected) << c.what;
    // On an inactive relation the refusal set in b has no effect: the journal stays empty and the
    // drop is allowed.
    EXPECT_EQ(journal, (c.asked ? Journal{"a:candrop 3", "b:candrop 3"} : Journal{})) << c.what;
  }
}

}  // namespace
