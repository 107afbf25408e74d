/*
 * Checks searches in temporary folders: which names a pattern finds, which attributes let an entry
 * through, the order of the results and the error left when nothing is found. Names runs a whole
 * search and returns the names; tests of a single entry or of an error call First and Next
 * themselves.
 */
#include "platform/os/FileSearch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/os/File.h"
#include "platform/os/OsError.h"
#include "testing/TempDir.h"

using namespace os;

namespace {
// First already stands on a match, so its entry is taken before Next moves on. A failed First
// gives an empty list, the same as no match.
std::vector<std::string> Names(const std::string& pattern, uint32_t mask) {
  std::vector<std::string> names;
  FileSearch search;
  for (bool found = search.First(pattern, mask); found; found = search.Next())
    names.push_back(search.Entry().name);
  return names;
}
}  // namespace

TEST(FileSearch, FindsByPatternAndAttributeMask) {
  testing_support::TempDir dir;
  // Made as 0002 before 0001, so the sorted lists expected below do not just repeat the order of
  // creation.
  std::ofstream(dir.file("Log0002.txt")) << "22";
  std::ofstream(dir.file("Log0001.txt")) << "1";
  std::ofstream(dir.file("Log.txt")) << "";
  std::ofstream(dir.file(".hidden")) << "";
  ASSERT_EQ(mkdir(dir.file("Sub.txt").c_str(), 0777), 0);

  using V = std::vector<std::string>;
  // Mask 0 leaves out the folder Sub.txt and .hidden.
  EXPECT_EQ(Names(dir.file("*.*"), 0), (V{"Log.txt", "Log0001.txt", "Log0002.txt"}));
  EXPECT_EQ(Names(dir.file("*.txt"), FILE_ATTRIBUTE_DIRECTORY),
            (V{"Log.txt", "Log0001.txt", "Log0002.txt", "Sub.txt"}));
  EXPECT_EQ(Names(dir.file("*"), kFindAnyFile),
            (V{".hidden", "Log.txt", "Log0001.txt", "Log0002.txt", "Sub.txt"}));
  // A question mark before the dot may also stand for nothing: the four cover 0001 in Log0001.txt
  // and no character in Log.txt.
  EXPECT_EQ(Names(dir.file("log????.TXT"), 0), (V{"Log.txt", "Log0001.txt", "Log0002.txt"}));
  EXPECT_EQ(Names(dir.file("sub.txt"), 0), V{});
  EXPECT_EQ(Names(dir.file("sub.txt"), FILE_ATTRIBUTE_DIRECTORY), V{"Sub.txt"});

  FileSearch search;
  ASSERT_TRUE(search.First(dir.file("log0002.txt"), 0));
  EXPECT_EQ(search.Entry().name, "Log0002.txt");
  EXPECT_EQ(search.Entry().size, 2);
  EXPECT_EQ(search.Entry().attributes, FILE_ATTRIBUTE_ARCHIVE);
  EXPECT_NE(search.Entry().dosTime, 0u);
  // Running out after a match has its own error, unlike a First that finds nothing.
  EXPECT_FALSE(search.Next());
  EXPECT_EQ(GetLastOsError(), ERROR_NO_MORE_FILES);
}

TEST(FileSearch, ReportsWhyNothingWasFound) {
  testing_support::TempDir dir;
  std::ofstream(dir.file("plain.txt")) << "";
  FileSearch search;
  EXPECT_FALSE(search.First(dir.file("*.qdbt"), kFindAnyFile));
  EXPECT_EQ(GetLastOsError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(search.First(dir.file("missing/*.*"), kFindAnyFile));
  EXPECT_EQ(GetLastOsError(), ERROR_PATH_NOT_FOUND);
  EXPECT_FALSE(search.First(dir.file("plain.txt/*.*"), kFindAnyFile));  // a file, not a folder
  EXPECT_EQ(GetLastOsError(), ERROR_PATH_NOT_FOUND);
}

TEST(FileSearch, ListsAFolderNamedInAnotherLetterCase) {
  testing_support::TempDir dir;
  ASSERT_EQ(mkdir(dir.file("Books").c_str(), 0777), 0);
  std::ofstream(dir.file("Books/Kept.qdbt")) << "";
  EXPECT_EQ(Names(dir.file("BOOKS/*.qdbt"), 0), std::vector<std::string>{"Kept.qdbt"});
  EXPECT_EQ(Names(dir.file("Books/*.qdbt"), 0), std::vector<std::string>{"Kept.qdbt"});
}
