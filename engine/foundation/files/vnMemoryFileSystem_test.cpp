#include "engine/foundation/files/vnMemoryFileSystem.h"

#include <gtest/gtest.h>

#include <mutex>

namespace {

// An entry that tells when it is freed.
class Tracked : public TObject {
public:
  explicit Tracked(int& freed) : freed_(freed) {}
  ~Tracked() override { ++freed_; }

private:
  int& freed_;
};

TEST(MemoryFileStore, TheProcessStoreStartsWithAnEmptyRoot) {
  TvnMemoryFileImpl& store = MemoryFileStore();
  EXPECT_EQ(&store, &MemoryFileStore());
  EXPECT_EQ(store.Slash(), u'/');
  std::lock_guard guard(store.CriticalSection());
  EXPECT_EQ(store.RootDirectory().Count(), 0);
}

TEST(MemoryFileStore, DirectoriesOwnTheirEntriesByCaseInsensitiveName) {
  int freed = 0;
  {
    TvnMemoryDirectory root;
    auto sub = std::make_unique<TvnMemoryDirectory>();
    TvnMemoryDirectory* subdir = sub.get();
    EXPECT_EQ(root.AddEntry(u"Books", std::move(sub)), 0);
    EXPECT_EQ(subdir->AddEntry(u"cover.bmp", std::make_unique<Tracked>(freed)), 0);
    EXPECT_EQ(root.AddEntry(u"list.txt", std::make_unique<Tracked>(freed)), 1);
    // A name taken in another case is refused and its entry freed.
    EXPECT_EQ(root.AddEntry(u"BOOKS", std::make_unique<Tracked>(freed)), -1);
    EXPECT_EQ(freed, 1);
    EXPECT_EQ(root.FindEntry(u"books"), subdir);
    EXPECT_EQ(root.FindEntry(u"missing"), nullptr);
    root.Delete(root.IndexOf(u"LIST.TXT"));
    EXPECT_EQ(freed, 2);
    EXPECT_EQ(root.Count(), 1);
  }
  // The subdirectory went with the root, and its file with it.
  EXPECT_EQ(freed, 3);
}

}  // namespace
