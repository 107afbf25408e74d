/*
 * Checks wildcard matching, case folding and path resolution through the public functions alone.
 * The first two tests work on strings in memory, while the last builds a small tree in a temporary
 * folder and compares the returned paths with the spelling on disk. That tree holds dup.txt beside
 * DUP.txt, so the test needs a file system that tells letter case apart. Its result variable is
 * reused, so expectations on it belong to the nearest assignment above.
 */
#include "platform/os/FileName.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "platform/os/OsError.h"
#include "testing/TempDir.h"

using namespace os;

TEST(FileName, MasksFollowThePlatformsWildcardRules) {
  struct Case {
    const char* name;
    const char* mask;
    bool match;
  } cases[] = {
      {"Table.qdbt", "*.*", true},      {"README", "*.*", true},
      {"README", "*", true},            {"a.b.c", "*.*", true},
      {"Table.qdbt", "*.qdbt", true},   {"TABLE.QDBT", "table.qdbt", true},
      {"a.txt.bak", "*.txt", false},    {"txt", "*.txt", false},
      {"README", "*.", true},           {"read.me", "*.", false},
      {"Log", "Log.*", true},           {"Log.txt", "Log.*", true},
      {"file1.txt", "file?.txt", true}, {"file.txt", "file?.txt", true},
      {"file12.txt", "file?.txt", false}, {"Log0001.txt", "Log????.txt", true},
      {"Log12.txt", "Log????.txt", true}, {"Log00001.txt", "Log????.txt", false},
      {"ab", "?", false},               {"a", "??", true},
      {"Kőnyv.qdbt", "KŐNYV.*", true},  {"Éva", "éva", true},
      {"x.qdbt", "x.qdbi", false},      {"T!idx.qdbi", "T!*.qdbi", true},
      {"Log", "log.", true},            {"Log.", "LOG.", true},
      {"Ÿ.dat", "ÿ.DAT", true},        {"y.dat", "ÿ.dat", false},
      {"ab", "abc", false},             {"a[1].qdbt", "A[1].QDBT", true},
      {"SYS_USERTABLES.qdbt", "sys_UserTables.*", true}, {"sys_User", "sys_UserTables.*", false},
      {"sys_UserColumns.dat", "sys_UserTables.*", false}, {"sys_UserTables", "sys_UserTables.*", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FileNameMatchesMask(c.name, c.mask), c.match) << c.name << " / " << c.mask;
}

TEST(FileName, ComparesLettersWithoutCase) {
  EXPECT_TRUE(SameFileNameIgnoringCase("Árvíztűrő.qdbt", "ÁRVÍZTŰRŐ.QDBT"));
  EXPECT_TRUE(SameFileNameIgnoringCase("ДАННЫЕ", "данные"));
  EXPECT_FALSE(SameFileNameIgnoringCase("a.qdbt", "a.qdbi"));
  // Folding changes case only and keeps accents: U+0150 becomes U+0151, not a plain o.
  EXPECT_FALSE(SameFileNameIgnoringCase("ő", "o"));
}

TEST(FileName, ResolvesExistingNamesCaseInsensitively) {
  testing_support::TempDir dir;
  ASSERT_EQ(mkdir(dir.file("Data").c_str(), 0777), 0);
  std::ofstream(dir.file("Data/Table.QDBT")) << "x";
  std::ofstream(dir.file("Data/dup.txt")) << "x";
  std::ofstream(dir.file("Data/DUP.txt")) << "x";
  std::ofstream(dir.file("Data/Árvíz.txt")) << "x";

  // Neither component is spelled as on disk, so the folder cannot be listed as written and the
  // walk replaces both in turn.
  auto r = ResolvePath(dir.file("data/table.qdbt"));
  EXPECT_TRUE(r.exists);
  EXPECT_EQ(r.path, dir.file("Data/Table.QDBT"));
  r = ResolvePath(dir.file("Data/Table.QDBT"));
  EXPECT_EQ(r.path, dir.file("Data/Table.QDBT"));
  r = ResolvePath(dir.file("data/áRVÍZ.TXT"));
  EXPECT_TRUE(r.exists);
  EXPECT_EQ(r.path, dir.file("Data/Árvíz.txt"));
  // An exact name wins; two case-insensitive matches are no match.
  EXPECT_EQ(ResolvePath(dir.file("Data/dup.txt")).path, dir.file("Data/dup.txt"));
  r = ResolvePath(dir.file("Data/Dup.txt"));
  EXPECT_FALSE(r.exists);
  EXPECT_EQ(r.path, dir.file("Data/Dup.txt"));
  // A new name is kept as given inside the resolved folder.
  r = ResolvePath(dir.file("DATA/New.txt"));
  // DATA becomes Data, and a last component without a match is no error, unlike the missing folder
  // below.
  EXPECT_FALSE(r.exists);
  EXPECT_EQ(r.error, 0u);
  EXPECT_EQ(r.path, dir.file("Data/New.txt"));
  EXPECT_EQ(ResolvePath(dir.file("Missing/New.txt")).error, ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(ResolvePath("").error, ERROR_PATH_NOT_FOUND);
  // In a folder written as it exists only the last name is looked for, with the same
  // answers: another letter case found, an ambiguous name kept as given, a new one too.
  r = ResolvePath(dir.file("Data/table.qdbt"));
  EXPECT_TRUE(r.exists);
  EXPECT_EQ(r.path, dir.file("Data/Table.QDBT"));
  r = ResolvePath(dir.file("Data/DUP.TXT"));
  EXPECT_FALSE(r.exists);
  EXPECT_TRUE(r.ambiguous);
  EXPECT_EQ(r.path, dir.file("Data/DUP.TXT"));
  r = ResolvePath(dir.file("Data/Other.txt"));
  EXPECT_FALSE(r.exists);
  EXPECT_FALSE(r.ambiguous);
  EXPECT_EQ(r.error, 0u);
  EXPECT_EQ(r.path, dir.file("Data/Other.txt"));
  // A file where a folder should be holds no names; empty components are written once.
  r = ResolvePath(dir.file("Data/Table.QDBT/x"));
  // The file passes as an existing component, but opening it as a folder fails, so x finds no
  // match and, being last, sets no error.
  EXPECT_FALSE(r.exists);
  EXPECT_EQ(r.error, 0u);
  r = ResolvePath(dir.file("data//table.qdbt"));
  EXPECT_TRUE(r.exists);
  EXPECT_EQ(r.path, dir.file("Data/Table.QDBT"));
}
