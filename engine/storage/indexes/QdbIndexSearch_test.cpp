#include "engine/storage/indexes/QdbIndexSearch.h"

#include <gtest/gtest.h>

namespace {

TEST(QdbIndexSearch, ATreesAnswerAndAFailureNeverReadAsEachOther) {
  const TQdbIndexSearch notInTree = TQdbTreeFind::NotInTree;
  // Engine code 1 is the very number "not in the tree" was answered as.
  const TQdbIndexSearch failed = TQdbEngineCode::CannotOpenFile;
  EXPECT_NE(notInTree, failed);
  EXPECT_TRUE(notInTree.NotInTree());
  EXPECT_FALSE(notInTree.Failed());
  EXPECT_TRUE(failed.Failed());
  EXPECT_FALSE(failed.NotInTree() || failed.Found() || failed.None());
  EXPECT_EQ(failed.Failure(), TQdbEngineCode::CannotOpenFile);
}

TEST(QdbIndexSearch, TheRelationsNumbersReadBackAsTheSearchTheyCameFrom) {
  struct Case {
    TQdbIndexSearch search;
    int16_t number;
  };
  for (const Case& c : {Case{TQdbTreeFind::Found, 0}, Case{TQdbTreeFind::None, 1},
                        Case{TQdbTreeFind::NotInTree, -1}, Case{TQdbEngineCode::ErrorReadingIndex, -91},
                        Case{TQdbEngineCode::IndexCorrupt, EngineFailure(TQdbEngineCode::IndexCorrupt)}}) {
    SCOPED_TRACE(c.number);
    EXPECT_EQ(c.search.Number(), c.number);
    EXPECT_EQ(TQdbIndexSearch::FromStepNumber(c.number), c.search);
  }
  // A search (first, last) never answers "not in the tree": its -1 is engine code 1.
  EXPECT_EQ(TQdbIndexSearch::FromNumber(-1), TQdbIndexSearch(TQdbEngineCode::CannotOpenFile));
  EXPECT_EQ(TQdbIndexSearch::FromNumber(0), TQdbIndexSearch(TQdbTreeFind::Found));
  EXPECT_EQ(TQdbIndexSearch::FromNumber(1), TQdbIndexSearch(TQdbTreeFind::None));
}

}  // namespace
