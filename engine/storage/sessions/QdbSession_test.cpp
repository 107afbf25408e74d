/*
 * Checks the session list's handle rules with a fake session that reports to a journal instead of
 * opening a database. Each test hands such sessions to a list, then compares returned handles,
 * lookups and the journal's counts of uninitialised and freed sessions. Sessions keep a reference
 * to their journal, so a journal must outlive the list holding them; tests with a local list
 * therefore declare the journal first.
 */
#include "engine/storage/sessions/QdbSession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "platform/rtl/Exceptions.h"

namespace {

// What the list did to the sessions of one test.
struct Journal {
  int uninitialized = 0;
  int freed = 0;
};

class TestSession final : public TQdbSession {
public:
  explicit TestSession(Journal& journal, bool open = true, bool failUninitialize = false)
      : journal_(journal), open_(open), failUninitialize_(failUninitialize) {}
  ~TestSession() override { ++journal_.freed; }
  bool GetIsOpen() override { return open_; }
  TQdbInterfaceResult Initialize(int16_t) override { return TQdbInterfaceResult::Success(); }
  void Uninitialize() override {
    // Counted before the throw, so a session that fails to close still shows up as attempted.
    ++journal_.uninitialized;
    if (failUninitialize_) throw Exception(u"cannot close");
  }

private:
  Journal& journal_;
  bool open_;
  bool failUninitialize_;
};

std::unique_ptr<TQdbSession> Session(Journal& journal, bool open = true) {
  return std::make_unique<TestSession>(journal, open);
}

TEST(SessionList, HandlesAreSlotsAndFreedSlotsAreReused) {
  Journal journal;
  TSessionList list;
  EXPECT_EQ(list.AddSession(Session(journal)), 1);
  EXPECT_EQ(list.AddSession(Session(journal)), 2);
  EXPECT_EQ(list.AddSession(Session(journal)), 3);
  TQdbSession* third = list.GetSession(3);

  EXPECT_TRUE(list.DeleteSession(2));
  EXPECT_EQ(journal.uninitialized, 1);
  EXPECT_EQ(journal.freed, 1);
  EXPECT_EQ(list.Count(), 3);
  EXPECT_EQ(list.GetSession(2), nullptr);
  EXPECT_EQ(list.AddSession(Session(journal)), 2);
  EXPECT_EQ(list.GetSession(3), third) << "handles stay stable while a session lives";
}

TEST(SessionList, HundredSessionsAtMost) {
  Journal journal;
  TSessionList list;
  for (int i = 1; i <= TSessionList::kMaxSessions; ++i) ASSERT_EQ(list.AddSession(Session(journal)), i);
  auto extra = Session(journal);
  TQdbSession* extraPtr = extra.get();
  EXPECT_EQ(list.AddSession(std::move(extra)), 0);
  // AddSession takes an rvalue reference and moves from it only once a slot is found, so std::move
  // alone leaves the pointer intact on refusal.
  EXPECT_EQ(extra.get(), extraPtr) << "a session that finds no slot stays with the caller";
  EXPECT_EQ(list.Count(), TSessionList::kMaxSessions);
  list.DeleteSession(57);
  EXPECT_EQ(list.AddSession(std::move(extra)), 57);
}

TEST(SessionList, HandleChecks) {
  Journal journal;
  TSessionList list;
  list.AddSession(Session(journal, true));
  list.AddSession(Session(journal, false));
  list.AddSession(Session(journal, true));
  list.DeleteSession(3);
  // Handle 3 is a freed slot inside Count, 4 is the first past it; the others probe zero,
  // negatives and the int16_t limits.
  for (int16_t hdl : {0, -1, -32768, 3, 4, 101, 32767}) {
    SCOPED_TRACE(hdl);
    EXPECT_FALSE(list.ExistsSessionHdl(hdl));
    EXPECT_FALSE(list.ValidSessionHdl(hdl));
    EXPECT_FALSE(list.DeleteSession(hdl)) << "nothing to delete, nothing touched";
  }
  EXPECT_TRUE(list.ExistsSessionHdl(1));
  EXPECT_TRUE(list.ValidSessionHdl(1));
  EXPECT_TRUE(list.ExistsSessionHdl(2));
  EXPECT_FALSE(list.ValidSessionHdl(2)) << "registered without an open database";
  // The one count comes from deleting handle 3 above; the refused deletes added none.
  EXPECT_EQ(journal.uninitialized, 1);
  EXPECT_THROW(list.GetSession(0), EListError);
  EXPECT_THROW(list.GetSession(4), EListError);
  EXPECT_EQ(list.GetSession(3), nullptr);
}

TEST(SessionList, DestroyUninitialisesEverySessionLeft) {
  Journal journal;
  {
    TSessionList list;
    list.AddSession(Session(journal));
    list.AddSession(std::make_unique<TestSession>(journal, true, true));
    list.AddSession(Session(journal));
    list.DeleteSession(1);
  }
  // One from DeleteSession, two from the destructor, whose loop carries on past the session that
  // throws.
  EXPECT_EQ(journal.uninitialized, 3);
  EXPECT_EQ(journal.freed, 3);
}

TEST(SessionList, ConcurrentAddsGetDistinctHandles) {
  // One journal per thread, because the counters are plain ints without a lock.
  Journal journals[4];
  TSessionList list;
  std::vector<int16_t> handles[4];
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) handles[t].push_back(list.AddSession(Session(journals[t])));
    });
  for (auto& thread : threads) thread.join();
  std::vector<int16_t> all;
  for (const auto& h : handles) all.insert(all.end(), h.begin(), h.end());
  std::sort(all.begin(), all.end());
  // Four threads add 20 each, 80 in all and under the limit of 100, so the sorted handles must run
  // 1 to 80 without gap or duplicate.
  for (int i = 0; i < 80; ++i) EXPECT_EQ(all[size_t(i)], i + 1);
}

TEST(SessionList, ProcessWideShortcuts) {
  Journal journal;
  const int16_t hdl = SessionList().AddSession(Session(journal, false));
  ASSERT_GT(hdl, 0);
  EXPECT_TRUE(SessionHandleExists(hdl));
  EXPECT_FALSE(IsValidSessionHandle(hdl));
  EXPECT_NE(GetSessionByHandle(hdl), nullptr);
  // The process-wide list outlives this test's journal, so the session has to be removed before
  // the journal goes out of scope.
  EXPECT_TRUE(SessionList().DeleteSession(hdl));
  EXPECT_FALSE(SessionHandleExists(hdl));
}

}  // namespace
