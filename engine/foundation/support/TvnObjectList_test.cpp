/*
 * Checks ownership with Tracked objects that append their name to a log when destroyed, so that
 * the log shows which objects a list freed and in what order. Further cases cover the locked list
 * under several threads and TryEnter of TvnCriticalSection. Where a log is used it is declared
 * before the list and the objects, because their destructors still write to it.
 */
#include "engine/foundation/support/TvnObjectList.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "engine/foundation/support/TvnCriticalSection.h"
#include "platform/rtl/Exceptions.h"

namespace {
// Records its destruction in a shared log.
struct Tracked {
  Tracked(std::string* log, char name) : log(log), name(name) {}
  ~Tracked() { *log += name; }
  std::string* log;
  char name;
};
}  // namespace

TEST(TvnObjectList, OwningListFreesWhatItDrops) {
  std::string log;
  {
    TvnObjectList<Tracked> list(true);
    for (char c : std::string("abcdef")) list.Add(new Tracked(&log, c));
    list.Delete(0);
    EXPECT_EQ(log, "a");
    // Deleting a moved every later entry down one, so b is now at index 0.
    Tracked* b = list[0];
    EXPECT_EQ(list.Remove(b), 0);
    EXPECT_EQ(log, "ab");
    list.SetItem(0, new Tracked(&log, 'x'));  // replaces c
    EXPECT_EQ(log, "abc");
    list.SetCount(2);  // x, d, e, f -> x, d: the last first
    EXPECT_EQ(log, "abcfe");
    // Growing fills slots 2 and 3 with null, which add nothing to the log when the list dies.
    list.SetCount(4);
    EXPECT_EQ(list.Count(), 4);
    EXPECT_EQ(list[3], nullptr);
  }
  // The destructor clears from index 0 upward, unlike SetCount: x first, then d.
  EXPECT_EQ(log, "abcfexd");
}

TEST(TvnObjectList, NeverFreesAnObjectThatStaysInTheList) {
  std::string log;
  TvnObjectList<Tracked> list(true);
  auto* a = new Tracked(&log, 'a');
  list.Add(a);
  // The slot holds a again by the time the list looks for remaining uses, so a is kept.
  list.SetItem(0, a);  // replacing an entry by itself
  EXPECT_EQ(log, "");
  list.Add(a);          // the same object in two slots
  list.Delete(1);
  EXPECT_EQ(log, "");
  EXPECT_EQ(list[0], a);
  list.Add(a);
  list.Clear();         // freed once, not twice
  EXPECT_EQ(log, "a");
}

TEST(TvnObjectList, ExtractNeverFreesAndIndexErrorsChangeNothing) {
  std::string log;
  TvnObjectList<Tracked> list(true);
  // Lives on the stack, so a delete by the list would be an error.
  Tracked outside(&log, 'o');
  auto* a = new Tracked(&log, 'a');
  list.Add(a);
  EXPECT_EQ(list.Extract(&outside), &outside);
  EXPECT_EQ(list.Count(), 1);
  EXPECT_THROW(list.Delete(1), EListError);
  EXPECT_THROW(list.GetItem(-1), EListError);
  // Insert accepts an index equal to Count, here 1, so 2 is the first one refused.
  EXPECT_THROW(list.Insert(2, nullptr), EListError);
  EXPECT_EQ(list.Count(), 1);
  // ExtractAt ends the list's ownership, so the test must free a itself.
  std::unique_ptr<Tracked> back(list.ExtractAt(0));
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(log, "");
}

TEST(TvnObjectList, NotOwningListFreesNothing) {
  std::string log;
  Tracked a(&log, 'a');
  {
    TvnObjectList<Tracked> list(false);
    list.Add(&a);
    list.Add(nullptr);
    list.Exchange(0, 1);
    EXPECT_EQ(list.IndexOf(&a), 1);
    list.Delete(1);
  }
  EXPECT_EQ(log, "");
}

TEST(TvnSynchronizedObjectList, SerialisesConcurrentAddersAndOwnsItsObjects) {
  std::string log;
  {
    TvnSynchronizedObjectList<Tracked> list;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([&] {
        for (int i = 0; i < 200; ++i) list.Add(nullptr);
      });
    for (auto& t : threads) t.join();
    // 4 threads times 200 additions; a lost update would show as a smaller count.
    EXPECT_EQ(list.Count(), 800);
    list.Acquire();  // recursive: the operations below take the lock again
    list.SetItem(0, new Tracked(&log, 'a'));
    EXPECT_TRUE(list.OwnsObjects());
    list.Release();
  }
  EXPECT_EQ(log, "a");
}

TEST(TvnCriticalSection, TryEnterFailsWhileAnotherThreadHoldsIt) {
  TvnCriticalSection cs;
  cs.Enter(true);
  // This second entry needs its own Leave; the lock comes free only with the Leave(true) further
  // down.
  EXPECT_TRUE(cs.TryEnter());  // recursive for the owner
  cs.Leave();
  std::atomic<int> got{-1};
  // Has to run on another thread, as the owner's own TryEnter would succeed.
  std::thread([&] { got = cs.TryEnter(true) ? 1 : 0; }).join();
  EXPECT_EQ(got, 0);
  cs.Leave(true);
  std::thread([&] {
    got = cs.TryEnter() ? 1 : 0;
    if (got) cs.Leave();
  }).join();
  EXPECT_EQ(got, 1);
}
