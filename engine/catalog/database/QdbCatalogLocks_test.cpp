#include <gtest/gtest.h>

#include "engine/catalog/accessors/QdbAccessor.h"
#include "engine/catalog/database/QdbCatalog.h"
#include "engine/storage/sessions/QdbServices.h"
#include "testing/QdbCatalogDoubles.h"

namespace {

using testing_support::CatalogFixture;
using testing_support::TestTable;
using OtherSessionLock = testing_support::CatalogBench::OtherSessionLock;

// Tables T1 to T5 (slots 1 to 5), each with a number column and rows 1 to 3.
class CatalogLocksTest : public ::testing::Test, public CatalogFixture {
protected:
  CatalogLocksTest() {
    for (int t = 1; t <= 5; ++t)
      WriteTable(Name(t), [](TQdbColumnDefs& c) { IntColumn(c, u"N"); }, {{u"ByN", u"N"}}, [](TestTable& table) {
        for (int i = 1; i <= 3; ++i) table.AppendRecord(Row(table, i), {});
      });
    catalog.Open();
    for (int t = 1; t <= 5; ++t) catalog.OpenTable(Name(t), u"", 15, false, false, false);
  }
  static std::u16string Name(int t) { return u"T" + std::u16string(1, char16_t(u'0' + t)); }
  // A transaction begun that appends a record of 7 to T1 and T4.
  void AppendSevenToOneAndFour() {
    ASSERT_EQ(catalog.BeginTransaction(), TQdbEngineResult::Success());
    for (int t : {1, 4}) {
      TQdbAccessor& accessor = *catalog.GetAccessor(TQdbRltnIdx(t));
      ASSERT_EQ(accessor.Append(), TQdbEngineResult::Success());
      accessor.WriteInt32(1, 7, false);
      ASSERT_EQ(accessor.Post(), TQdbEngineResult::Success());
    }
  }
  static std::vector<uint8_t> Row(TestTable& table, int32_t n) {
    std::vector<uint8_t> row(size_t(table.GetRecordSize()), 0);
    table.SetInt32(row, 1, n, false);
    return row;
  }
  TestTable& T(int t) { return Table(Name(t)); }
  static TQdbRltnIdxVector Vector(std::initializer_list<TQdbRltnIdx> entries) {
    TQdbRltnIdxVector vector{};
    std::copy(entries.begin(), entries.end(), vector.begin());
    return vector;
  }
  static TQdbRltnIdxSet Set(std::initializer_list<TQdbRltnIdx> members) {
    TQdbRltnIdxSet set;
    for (TQdbRltnIdx m : members) RltnIdxSetInclude(set, m);
    return set;
  }
  std::vector<int32_t> Numbers(int t) {
    std::vector<int32_t> numbers;
    TQdbAccessor& accessor = *catalog.GetAccessor(TQdbRltnIdx(t));
    for (TQdbEngineResult r = accessor.First(); r.Succeeded(); r = accessor.Next()) {
      int32_t n = 0;
      accessor.ReadInt32(1, n);
      numbers.push_back(n);
    }
    return numbers;
  }
};

TEST_F(CatalogLocksTest, LockVectorsTakeAllOrNone) {
  // The order a prepared statement keeps: the entries up to the end, without the empty ones.
  EXPECT_EQ(TQdbCatalog::LockOrder(Vector({3, 0, 5, -1, 4})), (std::vector<TQdbRltnIdx>{3, 5}));
  EXPECT_EQ(catalog.AcquireReadLocks(Vector({-1, 3})), TQdbEngineResult::Success());
  EXPECT_EQ(T(3).ReadLocks(), 0);
  {
    OtherSessionLock other(*this, Name(5));
    EXPECT_TRUE(catalog.AcquireReadLocks(Vector({3, 0, 5, -1})).Is(TQdbEngineCode::TableLocked));
    EXPECT_EQ(T(3).ReadLocks(), 0);  // given back
    EXPECT_TRUE(catalog.AcquireWriteLocks(Vector({1, 2, 5})).Is(TQdbEngineCode::TableLocked));
    EXPECT_EQ(T(1).WriteLocks() + T(2).WriteLocks(), 0);
  }
  EXPECT_EQ(catalog.AcquireWriteLocks(Vector({1, 2, 5, -1, 4})), TQdbEngineResult::Success());
  EXPECT_EQ(T(1).WriteLocks() + T(2).WriteLocks() + T(5).WriteLocks(), 3);
  EXPECT_EQ(T(4).WriteLocks(), 0);  // after the end of the vector
  EXPECT_EQ(catalog.ReleaseWriteLocks(Vector({1, 2, 5})), TQdbEngineResult::Success());
  EXPECT_EQ(T(1).WriteLocks() + T(2).WriteLocks() + T(5).WriteLocks(), 0);
}

TEST_F(CatalogLocksTest, LockSetsTakeAllOrNone) {
  {
    OtherSessionLock other(*this, Name(2));
    EXPECT_TRUE(catalog.WaitReadFiles(Set({2, 4})).Is(TQdbEngineCode::TableLocked));  // the lowest member fails
    EXPECT_EQ(T(4).ReadLocks(), 0);
    EXPECT_TRUE(catalog.WaitWriteFiles(Set({1, 3, 2})).Is(TQdbEngineCode::TableLocked));
    EXPECT_EQ(T(1).WriteLocks(), 0);
    EXPECT_EQ(T(3).WriteLocks(), 0);
  }
  EXPECT_EQ(catalog.WaitReadFiles(Set({1, 3})), TQdbEngineResult::Success());
  EXPECT_EQ(T(1).ReadLocks() + T(3).ReadLocks(), 2);
  EXPECT_EQ(catalog.EndReadFiles(Set({1, 3})), TQdbEngineResult::Success());
  EXPECT_EQ(T(1).ReadLocks() + T(3).ReadLocks(), 0);
}

TEST_F(CatalogLocksTest, TransactionsCommitOrRollBackEveryTable) {
  EXPECT_EQ(catalog.EndTransaction(true), TQdbEngineResult::Success());  // none running
  ASSERT_EQ(catalog.BeginTransaction(), TQdbEngineResult::Success());
  EXPECT_TRUE(catalog.BeginTransaction().Is(TQdbEngineCode::TransactionAlreadyRunning));
  EXPECT_EQ(services.LastErrorMsg(), u"There is already a transaction running");
  TQdbAccessor& one = *catalog.GetAccessor(1);
  TQdbAccessor& two = *catalog.GetAccessor(2);
  ASSERT_EQ(one.Append(), TQdbEngineResult::Success());
  one.WriteInt32(1, 4, false);
  ASSERT_EQ(one.Post(), TQdbEngineResult::Success());
  ASSERT_EQ(two.GotoRecord(2), TQdbEngineResult::Success());
  ASSERT_EQ(two.Edit(), TQdbEngineResult::Success());
  two.WriteInt32(1, 20, false);
  ASSERT_EQ(two.Post(), TQdbEngineResult::Success());
  ASSERT_EQ(two.GotoRecord(1), TQdbEngineResult::Success());
  ASSERT_EQ(two.DeleteRecord(), TQdbEngineResult::Success());
  EXPECT_EQ(T(1).WriteLocks(), 1);  // kept while the transaction runs
  EXPECT_EQ(T(2).WriteLocks(), 1);

  T(3).BeginRead(true);  // a cursor's read lock: the transaction cannot end
  EXPECT_TRUE(catalog.EndTransaction(false).Is(TQdbEngineCode::LocksOnTable));
  EXPECT_EQ(services.LastErrorMsg(), u"There are locks on table \"T3\"");
  EXPECT_EQ(services.GetIsolationLevel(), tilReadCommited);
  T(3).EndRead();

  ASSERT_EQ(catalog.EndTransaction(false), TQdbEngineResult::Success());
  EXPECT_EQ(services.GetIsolationLevel(), tilNone);
  EXPECT_EQ(Numbers(1), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(Numbers(2), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(T(1).WriteLocks() + T(2).WriteLocks(), 0);

  ASSERT_EQ(catalog.BeginTransaction(), TQdbEngineResult::Success());
  ASSERT_EQ(one.Append(), TQdbEngineResult::Success());
  one.WriteInt32(1, 9, false);
  ASSERT_EQ(one.Post(), TQdbEngineResult::Success());
  ASSERT_EQ(catalog.EndTransaction(true), TQdbEngineResult::Success());
  EXPECT_EQ(Numbers(1), (std::vector<int32_t>{1, 2, 3, 9}));
  EXPECT_EQ(T(1).WriteLocks(), 0);
  EXPECT_FALSE(dataFileSystem->FileExists(u"T1.qdbr"));  // the redo log is gone
}

// Memory that runs out in the commit's write-back (a std::bad_alloc, not an engine error) is
// a failure before the commit point: the commit fails, the whole transaction is undone and
// its locks end, so that no later flush writes its pages.
TEST_F(CatalogLocksTest, ACommitThatRunsOutOfMemoryIsUndoneWhole) {
  ASSERT_NO_FATAL_FAILURE(AppendSevenToOneAndFour());
  Disk->ExhaustMemoryAtWrite(1);
  const TQdbEngineResult committed = catalog.EndTransaction(true);
  EXPECT_TRUE(Disk->Struck());
  EXPECT_TRUE(committed.Failed());
  EXPECT_NE(services.LastErrorMsg().find(u"bad_alloc"), std::u16string::npos);
  EXPECT_EQ(services.GetIsolationLevel(), tilNone);
  for (int t : {1, 4}) {
    EXPECT_EQ(T(t).WriteLocks(), 0) << t;
    EXPECT_EQ(Numbers(t), (std::vector<int32_t>{1, 2, 3})) << t;
    ASSERT_EQ(T(t).Flush(false), TQdbEngineResult::Success()) << t;
    EXPECT_FALSE(dataFileSystem->FileExists(Name(t) + u".qdbr")) << t;
  }
  // The files hold the tables as before the transaction.
  catalog.Close();
  catalog.Open();
  for (int t : {1, 4}) {
    const int slot = catalog.OpenTable(Name(t), u"", 15, false, false, false).Number();
    ASSERT_GT(slot, 0) << t;
    EXPECT_EQ(Numbers(slot), (std::vector<int32_t>{1, 2, 3})) << t;
  }
}

TEST_F(CatalogLocksTest, ARollbackThatFailsOnOneTableStillEndsTheOthers) {
  ASSERT_NO_FATAL_FAILURE(AppendSevenToOneAndFour());
  // T1's changes and its redo log reach the files, as a full cache writes them; its undo
  // then cannot read the log.
  ASSERT_EQ(T(1).Flush(false), TQdbEngineResult::Success());
  Disk->FailRead(1);
  EXPECT_TRUE(catalog.EndTransaction(false).Is(TQdbEngineCode::ErrorReadingFile));
  EXPECT_TRUE(Disk->Struck());
  EXPECT_EQ(services.GetIsolationLevel(), tilNone);
  EXPECT_EQ(T(4).WriteLocks(), 0);  // its kept lock ended
  EXPECT_EQ(T(1).WriteLocks(), 0);
  EXPECT_EQ(Numbers(4), (std::vector<int32_t>{1, 2, 3}));  // rolled back although T1 failed first
}

}  // namespace
