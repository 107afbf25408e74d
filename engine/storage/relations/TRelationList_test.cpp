/*
 * Tests the table of relation handles: the arithmetic between session, relation index and handle,
 * the registering and clearing of entries, and the limits of what counts as valid. Stub relations
 * with a switchable active state fill the entries, and each test that registers something does so
 * in a table of its own, apart from the process-wide one. The last two tests use threads: one
 * holds a lookup open while another thread removes the relation, the other lets eight sessions
 * work on their own ranges at once.
 */
#include "engine/storage/relations/TRelationList.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "engine/storage/relations/QdbRelation.h"
#include "platform/rtl/Exceptions.h"

namespace {

// A relation that only answers whether it is active; WhileAsked runs inside GetActive.
class TActiveRelation final : public TQdbRelation {
public:
  explicit TActiveRelation(bool active = true) : TQdbRelation(nullptr), Active(active) {}
  bool Active;
  // Called by IsValidRltnHdl while the table's lock is held, so a callback that waited for another
  // thread to finish a removal would never return.
  std::function<void()> WhileAsked;

  bool GetActive() override {
    if (WhileAsked) WhileAsked();
    return Active;
  }
  // This and the overrides below give fixed answers; the table calls nothing but GetActive.
  std::u16string CalcIndexFileName(const std::u16string& Name) override { return Name; }
  bool IsSameTableName(const std::u16string&) override { return false; }
  TQdbEngineResult Close() override { return TQdbEngineResult::Success(); }
  int16_t FindColumn(const std::u16string&, bool) override { return 0; }
  std::u16string CalcRelTableFileName(const std::u16string& Name) override { return Name; }
  std::span<uint8_t> GetIndexWorkInfo(TQdbSortNo, int32_t) override { return {}; }
  TQdbIndexSearch FindFirstIndexInfo(TQdbIndexNo, std::span<uint8_t>) override { return TQdbTreeFind::Found; }
  TQdbIndexSearch FindSortInfo(TQdbSortNo, std::span<const uint8_t>, std::span<uint8_t>) override {
    return TQdbTreeFind::None;
  }
  TQdbIndexSearch FindNextIndexInfo(TQdbIndexNo, std::span<uint8_t>) override { return TQdbTreeFind::Found; }
  TQdbIndexSearch FindLastIndexInfo(TQdbIndexNo, std::span<uint8_t>) override { return TQdbTreeFind::Found; }
  TQdbIndexSearch FindPrevIndexInfo(TQdbIndexNo, std::span<uint8_t>) override { return TQdbTreeFind::Found; }
  TQdbSortNo FindIndex(const TQdbSortDef&, TQdbIndexFindOptions, bool&) override { return -1; }
};

TEST(RelationList, HandlesCombineSessionAndRelationIndex) {
  // Session 100 with index 64 gives 99 x 256 + 64 = 25408. An index of 0 or below comes back as it
  // is, before the session is looked at. Without the upper bound on the index, session 3 with
  // index 300 would give 812, which is the handle of session 4 with index 44.
  struct {
    int16_t session;
    TQdbRltnIdx idx;
    int16_t handle;
  } cases[] = {
      {1, 1, 1},     {2, 1, 257},    {100, 64, 25408}, {100, 254, 25598},
      {5, 0, 0},     {5, -3, -3},    {0, 5, 0},        {101, 1, 0},
      {-1, 5, 0},    {1, 256, 0},    {3, 300, 0},
  };
  for (auto& c : cases)
    EXPECT_EQ(TRelationList::CalcRltnHdl(c.session, c.idx), c.handle)
        << c.session << "/" << c.idx;
  // 257 shifted right by 8 is 1, plus 1 gives session 2; its low byte is index 1.
  EXPECT_EQ(TRelationList::GetSessionHandle(257), 2);
  EXPECT_EQ(TRelationList::GetRltnIdx(257), 1);
  EXPECT_EQ(TRelationList::GetSessionHandle(25598), 100);
  EXPECT_EQ(TRelationList::GetRltnIdx(25598), 254);
  EXPECT_EQ(TRelationList::GetTemporaryHandle(3), 766);
}

TEST(RelationList, RegistersLooksUpAndReleases) {
  // The table holds 25,602 pointers, about 200 KB where a pointer takes 8 bytes, so it is put on
  // the heap and not on the stack.
  auto list = std::make_unique<TRelationList>();
  TActiveRelation books, inactive(false);
  list->SetRelation(TRelationList::CalcRltnHdl(2, 7), &books);
  list->SetRelation(TRelationList::CalcRltnHdl(2, 8), &inactive);

  // Handle 263 is (2 - 1) x 256 + 7.
  EXPECT_EQ(list->GetRelation(263), &books);
  EXPECT_EQ(list->GetSessionRelation(2, 7), &books);
  EXPECT_TRUE(list->IsValidRelation(2, 7));
  EXPECT_EQ(list->GetSessionRelation(2, 8), &inactive);
  EXPECT_FALSE(list->IsValidRelation(2, 8));  // registered, not active
  EXPECT_EQ(list->GetSessionRelation(3, 7), nullptr);
  EXPECT_FALSE(list->IsValidRelation(3, 7));

  list->RemoveRelation(263);
  EXPECT_EQ(list->GetRelation(263), nullptr);
  EXPECT_FALSE(list->IsValidRltnHdl(263));
  EXPECT_EQ(&RelationList(), &RelationList());
}

TEST(RelationList, BoundsOfHandles) {
  auto list = std::make_unique<TRelationList>();
  TActiveRelation relation;
  // Every relation index 1 to 254 of every session 1 to 100 is valid, the last session's
  // included; indexes 0 and 255 name no relation even when their entry is set.
  for (int16_t handle : {1, 254, 25409, 25598}) {
    list->SetRelation(handle, &relation);
    EXPECT_TRUE(list->IsValidRltnHdl(handle)) << handle;
  }
  // All five lie inside the table, so they can be set and read back. 256 is index 0 of session 2,
  // 255 and 25599 are index 255 of sessions 1 and 100, and 25600 and 25601 belong to a session
  // 101.
  for (int16_t handle : {256, 255, 25599, 25600, 25601}) {
    list->SetRelation(handle, &relation);
    EXPECT_EQ(list->GetRelation(handle), &relation) << handle;
    EXPECT_FALSE(list->IsValidRltnHdl(handle)) << handle;
  }
  // 0 has a slot in the array but is still refused, and 25602 is the first handle past the end.
  for (int16_t handle : {0, -1, -32768, 25602, 32767}) {
    EXPECT_EQ(list->GetRelation(handle), nullptr) << handle;
    EXPECT_FALSE(list->IsValidRltnHdl(handle)) << handle;
    EXPECT_THROW(list->SetRelation(handle, &relation), ERangeError) << handle;
  }
}

TEST(RelationList, ARemovedRelationIsNoLongerAskedWhetherItIsActive) {
  auto list = std::make_unique<TRelationList>();
  TActiveRelation relation;
  list->SetRelation(1, &relation);
  // Atomic because the threads set and read these flags without a common lock.
  std::atomic<bool> asked{false}, removing{false}, answered{false}, removedBeforeAnswer{false};
  relation.WhileAsked = [&] {
    asked = true;
    while (!removing) std::this_thread::yield();
    // Give the remover the chance to get in if the table let it.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    answered = true;
  };
  std::thread asker([&] { EXPECT_TRUE(list->IsValidRltnHdl(1)); });
  while (!asked) std::this_thread::yield();
  std::thread remover([&] {
    // Must be set before the removal is tried: the asker keeps the lock until it sees this flag,
    // so the other order would leave both threads waiting for each other.
    removing = true;
    list->RemoveRelation(1);
    // Read once the removal has returned; if the question were still unanswered then, the removal
    // would have slipped in during it.
    removedBeforeAnswer = !answered;
  });
  asker.join();
  remover.join();
  EXPECT_FALSE(removedBeforeAnswer);
  EXPECT_FALSE(list->IsValidRltnHdl(1));
}

TEST(RelationList, SessionsRegisterTheirOwnRangesFromManyThreads) {
  auto list = std::make_unique<TRelationList>();
  std::vector<std::unique_ptr<TActiveRelation>> relations;
  // All 2032 relations exist before the first thread starts, so the threads only read the vector.
  // Session s with index i uses element (s - 1) x 254 + i - 1, for example 254 for session 2,
  // index 1.
  for (int i = 0; i < 8 * 254; ++i) relations.push_back(std::make_unique<TActiveRelation>());
  std::vector<std::thread> sessions;
  for (int16_t session = 1; session <= 8; ++session)
    sessions.emplace_back([&, session] {
      for (int round = 0; round < 20; ++round)
        for (TQdbRltnIdx idx = 1; idx <= 254; ++idx) {
          TActiveRelation* r = relations[size_t((session - 1) * 254 + idx - 1)].get();
          list->SetRelation(TRelationList::CalcRltnHdl(session, idx), r);
          EXPECT_TRUE(list->IsValidRelation(session, idx));
          EXPECT_EQ(list->GetSessionRelation(session, idx), r);
          // Even rounds clear the entry again. The last round is 19, an odd one, so every entry is
          // still registered for the check after the joins.
          if (round % 2 == 0) list->RemoveRelation(TRelationList::CalcRltnHdl(session, idx));
        }
    });
  for (auto& t : sessions) t.join();
  for (int16_t session = 1; session <= 8; ++session)
    for (TQdbRltnIdx idx = 1; idx <= 254; ++idx)
      EXPECT_TRUE(list->IsValidRelation(session, idx));
}

}  // namespace
