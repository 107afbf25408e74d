/*
 * Checks the catalogue on disk: the files a new one consists of, its empty tables, the values its
 * columns keep, and what a second creation does to an existing folder. CatalogueFolder supplies a
 * new catalogue and seeds rows into it, and CatalogueSession reads them back through a connection
 * of its own. Tests that need rows seed them before they open the session. The last test starts
 * from a bare temporary folder instead, because it needs a catalogue that cannot be created.
 */
#include "app/core/data/Catalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "components/QdbDatabase.h"
#include "components/QdbTable.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Unicode.h"
#include "testing/CatalogueFolder.h"
#include "testing/TempDir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::CatalogueFolder;

// Sorted because a directory iterator gives its entries in no specified order. Callers can then
// compare the result with a sorted list.
std::vector<std::u16string> FolderFiles(const std::string& folder) {
  std::vector<std::u16string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(Utf8ToUtf16(entry.path().filename().string()));
  std::sort(names.begin(), names.end());
  return names;
}

// The backup list: the classic list of the catalogue's table files, where the memos of
// K_data, K_data_tmp, SZ_tmp and SZ_torzs live in the blob file (".qdbb") instead of an
// 8-bit memo file (".qdbm").
const std::vector<std::u16string> kBackupList = {
    u"Cimtar!NEV.qdbi", u"Cimtar.qdbt", u"Cimtar_Tmp.qdbt", u"Irsz!IRSZ.qdbi", u"Irsz!TELEP.qdbi",
    u"Irsz.qdbt", u"K_All!ANEV.qdbi", u"K_All!CIM.qdbi", u"K_All!FN.qdbi", u"K_All.qdbt",
    u"K_All_tmp!FNEV.qdbi", u"K_All_tmp.qdbt", u"K_data!ALLAPOT.qdbi", u"K_data!AR.qdbi", u"K_data!BAR.qdbi",
    u"K_data!CIM.qdbi", u"K_data!ERT.qdbi", u"K_data!FELVEV.qdbi", u"K_data!KAT.qdbi", u"K_data!KEV.qdbi",
    u"K_data!KIADO.qdbi", u"K_data!KSZO.qdbi", u"K_data!MEDIA.qdbi", u"K_data!MEGT.qdbi", u"K_data!SZERZ.qdbi",
    u"K_data!TARDAT.qdbi", u"K_data!TIP.qdbi", u"K_data.qdbb", u"K_data.qdbt", u"K_data_tmp.qdbb",
    u"K_data_tmp.qdbt", u"K_torzs!KAT.qdbi", u"K_torzs.qdbt", u"KA_tmp.qdbt", u"KA_torzs!KIADO.qdbi",
    u"KA_torzs.qdbt", u"Stat_tmp!SZ.qdbi", u"Stat_tmp.qdbt", u"SZ_tmp.qdbb", u"SZ_tmp.qdbt",
    u"SZ_torzs!SZERZ.qdbi", u"SZ_torzs.qdbb", u"SZ_torzs.qdbt", u"SZA_tmp.qdbt", u"SZA_torzs!SZALL.qdbi",
    u"SZA_torzs.qdbt", u"Szamla!RENDSZAM.qdbi", u"Szamla!SZALL.qdbi", u"Szamla!SZLASZ.qdbi",
    u"Szamla!SZLEVSZ.qdbi", u"Szamla.qdbt", u"Szamla_Tet!CIKKSZ.qdbi", u"Szamla_Tet!MEGNEV.qdbi",
    u"Szamla_Tet!SZALL.qdbi", u"Szamla_Tet!SZLASZ.qdbi", u"Szamla_Tet!TETSZ.qdbi", u"Szamla_Tet.qdbt",
    u"Szamla_Tet_Ktars!TETSZ.qdbi", u"Szamla_Tet_Ktars!TKONYV.qdbi", u"Szamla_Tet_Ktars.qdbt",
    u"Szamla_Tet_Ktars_Tmp.qdbt", u"Szamla_Tet_Tmp.qdbt", u"T_torzs!TIP.qdbi", u"T_torzs.qdbt"};

// A session on the catalogue for reading it back.
class CatalogueSession {
public:
  // Connects at once, so the folder must already hold what the test wants to read. Open finds this
  // database by the same name, CatalogueTest.
  explicit CatalogueSession(const std::u16string& folder) {
    database.SetDatabaseName(u"CatalogueTest");
    database.SetLocation(folder);
    database.SetConnected(true);
  }
  TQdbTable& Open(const std::u16string& tableName, const std::u16string& indexName = {}) {
    // Each table is allocated on its own, so references returned earlier stay valid when the
    // vector grows.
    tables.push_back(std::make_unique<TQdbTable>(nullptr));
    TQdbTable& table = *tables.back();
    table.SetDatabaseName(u"CatalogueTest");
    table.SetTableName(tableName);
    table.SetIndexName(indexName);
    table.Open();
    return table;
  }
  // Declared before the tables: members are destroyed in reverse order, so the tables go while
  // their database still exists.
  TQdbDatabase database{nullptr};
  std::vector<std::unique_ptr<TQdbTable>> tables;
};

TEST(CatalogueTest, TheFolderHoldsExactlyTheBackupListTheControlFileAndTheJournal) {
  CatalogueFolder folder;
  // Compares position by position, so kBackupList has to follow the order of catalogue::Files() as
  // well as its content.
  EXPECT_EQ(catalogue::Files(), kBackupList);
  std::vector<std::u16string> expected = kBackupList;
  expected.push_back(u"volumica.qdbd");
  // The journal through which every write-back passes; empty between write-backs, so the
  // backup leaves it out.
  expected.push_back(u"volumica.qdbj");
  // Needed for more than the two names just added: the backup list has K_torzs.qdbt before
  // KA_tmp.qdbt, while sorting by code unit puts KA_tmp.qdbt first, as A (0x41) is below the
  // underscore (0x5F).
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(FolderFiles(folder.path()), expected);
  EXPECT_EQ(catalogue::ControlFileName(folder.path16()), u"volumica.qdbd");
}

TEST(CatalogueTest, EveryTableOpensWithItsStartUpIndexAndIsEmpty) {
  CatalogueFolder folder;
  CatalogueSession session(folder.path16());
  ASSERT_EQ(catalogue::Tables().size(), 21u);
  for (const catalogue::Table& table : catalogue::Tables()) {
    // All 21 tables stay open together in the one session, each under the index the catalogue
    // names for it.
    TQdbTable& component = session.Open(std::u16string(table.TableName), std::u16string(table.IndexName));
    EXPECT_EQ(component.RecordCount(), 0) << Utf16ToUtf8(table.TableName);
    EXPECT_EQ(component.FieldCount(), static_cast<int>(table.Columns.size())) << Utf16ToUtf8(table.TableName);
  }
}

TEST(CatalogueTest, WideTextsMemos64BitSizesAndTheUniqueTitleAreStored) {
  CatalogueFolder folder;
  // The letters ő and ű lie outside Latin-1, and the text has a CR LF break, so an 8-bit memo or a
  // changed line ending would fail the comparison below.
  const std::u16string biography = u"Tőkés Ődön élete\r\nűrhajós volt";
  folder.Seed(u"SZ_torzs", {{{u"SZERZ", u"Őz Űrsula"}, {u"ELETRAJZ", biography}}});
  // Six thousand million is above 4,294,967,295, the largest unsigned 32-bit value, so a narrower
  // column could not return it. The 5,000,000,000 in the next row serves the same end.
  folder.Seed(u"K_All", {{{u"CIM", u"A"}, {u"FSIZE", Variant(std::int64_t{6'000'000'000})}}});
  folder.Seed(u"Stat_tmp", {{{u"SZOV", u"1 - 2"}, {u"BAR", Variant(std::int64_t{5'000'000'000})}}});
  folder.Seed(u"K_data", {{{u"CIM", u"Egy"}, {u"LEIR", u"Leírás ő ű"}}});
  // The title Egy was stored by the line before, so this second row must be refused. The record
  // count of 1 further down shows that it left nothing behind.
  EXPECT_THROW(folder.Seed(u"K_data", {{{u"CIM", u"Egy"}}}), Exception);

  CatalogueSession session(folder.path16());
  TQdbTable& authors = session.Open(u"SZ_torzs");
  EXPECT_EQ(authors.FieldByName(u"SZERZ")->AsString(), u"Őz Űrsula");
  EXPECT_EQ(authors.FieldByName(u"ELETRAJZ")->AsString(), biography);
  EXPECT_EQ(session.Open(u"K_All").FieldByName(u"FSIZE")->AsLargeInt(), 6'000'000'000);
  EXPECT_EQ(session.Open(u"Stat_tmp").FieldByName(u"BAR")->AsLargeInt(), 5'000'000'000);
  TQdbTable& books = session.Open(u"K_data");
  EXPECT_EQ(books.RecordCount(), 1);
  EXPECT_EQ(books.FieldByName(u"LEIR")->AsString(), u"Leírás ő ű");
}

TEST(CatalogueTest, TheStatisticsIndexGivesTheRowsInTheOrderAppended) {
  CatalogueFolder folder;
  // The appended order is neither numeric nor alphabetical: both of those would give 100, 1000,
  // 5000. Only an index that keeps the order of appending returns 5000, 100, 1000.
  folder.Seed(u"Stat_tmp", {{{u"SZOV", u"5000 - 9000"}}, {{u"SZOV", u"100 - 200"}}, {{u"SZOV", u"1000 - 2000"}}});
  CatalogueSession session(folder.path16());
  TQdbTable& rows = session.Open(u"Stat_tmp", u"SZ");
  std::vector<std::u16string> texts;
  for (rows.First(); !rows.Eof(); rows.Next()) texts.push_back(rows.FieldByName(u"SZOV")->AsString());
  EXPECT_EQ(texts, (std::vector<std::u16string>{u"5000 - 9000", u"100 - 200", u"1000 - 2000"}));
}

TEST(CatalogueTest, ASecondRunOverwritesNothingAndMakesOnlyWhatIsMissing) {
  CatalogueFolder folder;
  folder.Seed(u"T_torzs", {{{u"TIP", u"Regény"}}});
  // KA_tmp has a single file in the backup list, so removing it makes the table wholly absent. A
  // table with an index file left over would be refused, as the next test shows.
  fs::remove(folder.file("KA_tmp.qdbt"));
  // The answer names the tables that were made, so a further run on the now complete folder
  // answers an empty list.
  EXPECT_EQ(catalogue::CreateCatalogue(folder.path16()), (std::vector<std::u16string>{u"KA_tmp"}));
  EXPECT_TRUE(catalogue::CreateCatalogue(folder.path16()).empty());
  CatalogueSession session(folder.path16());
  EXPECT_EQ(session.Open(u"T_torzs").RecordCount(), 1);
}

TEST(CatalogueTest, ATableWithFilesButNoDataFileIsRefusedBeforeAnythingIsMade) {
  testing_support::TempDir dir;
  const std::string folder = dir.file("cat");
  fs::create_directories(folder);
  // The temporary stream is closed at the end of this statement, so the text is in the file before
  // CreateCatalogue looks at the folder.
  std::ofstream(folder + "/K_All!CIM.qdbi") << "kept";
  try {
    catalogue::CreateCatalogue(Utf8ToUtf16(folder));
    FAIL() << "no error";
  } catch (const Exception& e) {
    // The message has to name the leftover file, so that the user can tell which one stands in the
    // way.
    EXPECT_NE(e.Message().find(u"K_All!CIM.qdbi"), std::u16string::npos);
  }
  // The stray index is still the only file: no table was made before the refusal. Reading it back
  // then shows that its content was not touched either.
  EXPECT_EQ(FolderFiles(folder), (std::vector<std::u16string>{u"K_All!CIM.qdbi"}));
  std::ifstream kept(folder + "/K_All!CIM.qdbi");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "kept");
}

}  // namespace
