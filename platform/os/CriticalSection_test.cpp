#include "platform/os/CriticalSection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// TryEnter from another thread, which leaves again at once when it got in.
bool OtherThreadGetsIn(os::CriticalSection& section) {
  bool got = false;
  std::thread([&] {
    got = section.TryEnter();
    if (got) section.Leave();
  }).join();
  return got;
}

TEST(CriticalSection, OwnerReentersAndOthersWaitForTheLastLeave) {
  os::CriticalSection section;
  EXPECT_TRUE(OtherThreadGetsIn(section));
  {
    std::lock_guard outer(section);
    ASSERT_TRUE(section.TryEnter());  // recursive for the owner, also without waiting
    {
      std::lock_guard inner(section);
      EXPECT_FALSE(OtherThreadGetsIn(section));
    }
    EXPECT_FALSE(OtherThreadGetsIn(section));
    section.Leave();
    EXPECT_FALSE(OtherThreadGetsIn(section));  // still one entry deep
  }
  EXPECT_TRUE(OtherThreadGetsIn(section));
  // Another thread's entry is its own: it re-enters too, and this thread cannot get in.
  std::thread([&] {
    section.Enter();
    section.Enter();
    EXPECT_TRUE(section.TryEnter());
    section.Leave();
    section.Leave();
    bool mainGotIn = true;
    std::thread([&] { mainGotIn = section.TryEnter(); }).join();
    EXPECT_FALSE(mainGotIn);
    section.Leave();
  }).join();
  EXPECT_TRUE(OtherThreadGetsIn(section));
}

TEST(CriticalSection, ThreadsEnteringRecursivelyExcludeEachOther) {
  os::CriticalSection section;
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  int64_t counter = 0;  // guarded by the section only
  constexpr int kThreads = 4, kRounds = 20000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        // Half the rounds try first, the others wait; each enters once more inside.
        if ((round + t) % 2 == 0) {
          while (!section.TryEnter()) std::this_thread::yield();
        } else {
          section.Enter();
        }
        if (inside.fetch_add(1) != 0) ++overlaps;
        {
          std::lock_guard again(section);
          ++counter;
        }
        ++counter;
        inside.fetch_sub(1);
        section.Leave();
      }
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_EQ(counter, int64_t(2) * kThreads * kRounds);
  EXPECT_TRUE(OtherThreadGetsIn(section));
}

}  // namespace
