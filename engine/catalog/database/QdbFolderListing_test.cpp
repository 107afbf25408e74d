#include "engine/catalog/database/QdbFolderListing.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "testing/TempDir.h"

namespace {

struct ListingCase {
  const char* what;
  std::vector<std::string> files;  // the folder's files when it is listed
  std::string asked;               // a name in the folder ("" for one in another folder)
  bool mayBeInOtherCase;
  bool systemTables;
};

// A table's lock file or redo log is looked for by its name as written only where the listing
// shows no session's file of that name in another letter case; the system tables may be there
// where any entry has their name with some extension, in any letter case.
TEST(FolderListing, TellsWhichSessionFilesOnlyAnotherLetterCaseFinds) {
  const ListingCase cases[] = {
      {"an empty folder", {}, "Books.qdbl", false, false},
      {"the name as written", {"Books.qdbl", "Books.qdbt"}, "Books.qdbl", false, false},
      {"a lock file in another case", {"books.qdbl"}, "Books.qdbl", true, false},
      {"a redo log in another case", {"BOOKS.qdbr"}, "Books.qdbr", true, false},
      {"an older level's log in another case", {"books.TRA"}, "Books.tra", true, false},
      {"both spellings", {"Books.qdbr", "books.qdbr"}, "Books.qdbr", true, false},
      {"a data file in another case is no session's file", {"books.qdbt"}, "Books.qdbt", false, false},
      {"another table's log", {"Authors.qdbr"}, "Books.qdbr", false, false},
      {"a name in another folder", {}, "", true, false},
      {"system tables in another case", {"SYS_usertables.qdbt"}, "Books.qdbl", false, true},
      {"system tables of an older level", {"sys_UserTables.dat"}, "Books.qdbl", false, true},
  };
  for (const ListingCase& c : cases) {
    SCOPED_TRACE(c.what);
    testing_support::TempDir folder;
    for (const std::string& file : c.files) std::ofstream(folder.file(file)).put('x');
    const std::unique_ptr<TQdbFolderListing> listing = TQdbFolderListing::List(folder.path16() + u"/", u"sys_UserTables.*");
    ASSERT_TRUE(listing);
    const std::u16string asked = c.asked.empty() ? folder.path16() + u"/sub/Books.qdbl" : folder.file16(c.asked);
    EXPECT_EQ(listing->MayBeInOtherCase(asked), c.mayBeInOtherCase);
    EXPECT_EQ(listing->MayHoldSystemTables(), c.systemTables);
  }
  EXPECT_FALSE(TQdbFolderListing::List(u"/no/such/folder", u"sys_UserTables.*"));
}

}  // namespace
