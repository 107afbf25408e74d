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

}  // namespace
