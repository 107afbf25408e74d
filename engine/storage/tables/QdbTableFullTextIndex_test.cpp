/*
 * Makes full-text indexes through the process-wide factory and runs one keyword scan on the object
 * that comes back. The scoped test factory lists what it makes in Made, which lets a test read
 * word counts the interface does not offer. The columns and the file come before the scan, and the
 * scan is started, filled and applied in that order.
 */
#include "engine/storage/tables/QdbTableFullTextIndex.h"

#include <gtest/gtest.h>

#include "engine/foundation/files/vnFileSystem.h"
#include "testing/QdbTableDoubles.h"
#include "testing/TempDir.h"

namespace {

std::unique_ptr<TQdbClientStorage> Storage(TQdbPageManager& pages, TvnFileSystem& fs) {
  return std::make_unique<TQdbClientStorage>(pages, fs, 1, nullptr);
}

}  // namespace

TEST(QdbTableFullTextIndex, WithoutAFactoryNoIndexIsMade) {
  TQdbPageManager pages;
  TvnOSFileSystem fs;
  try {
    CreateFullTextIndex(u"Words", Storage(pages, fs), 6);
    FAIL() << "made without a factory";
  } catch (const EQdbEngine& e) {
    EXPECT_EQ(e.Code(), 187);
  }
}

TEST(QdbTableFullTextIndex, TheInstalledFactoryMakesTheIndexes) {
  testing_support::TempDir dir;
  TQdbPageManager pages;
  pages.RegisterClient(1, 8192);
  TvnOSFileSystem fs;
  testing_support::ScopedFullTextIndexFactory factory;
  auto index = CreateFullTextIndex(u"Words", Storage(pages, fs), 6);
  ASSERT_EQ(factory.Made.size(), 1u);
  EXPECT_EQ(index->Name(), u"Words");
  EXPECT_EQ(index->Version(), 6);
  // The double keeps a real file and counts the words of the indexed columns.
  index->SetFileName(dir.file16("Books!Words.qdbf"));
  index->SetColumns({2});
  index->NewFile();
  EXPECT_TRUE(fs.FileExists(dir.file16("Books!Words.qdbf")));
  index->StartScan();
  index->InsertStrings({{2, "alma, korte alma", u""}, {3, "szilva", u""}}, 7);
  index->ApplyScan(nullptr, 0, 0, 0);
  // Column 2 holds "alma" twice, so record 7 counts 2; "szilva" stands in column 3, which is not
  // indexed.
  EXPECT_EQ(factory.Made[0]->Words.at(u"alma").at(7), 2);
  EXPECT_FALSE(factory.Made[0]->Words.contains(u"szilva"));
  index->Close();
}
