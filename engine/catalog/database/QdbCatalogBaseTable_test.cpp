#include "engine/catalog/database/QdbCatalogBaseTable.h"

#include <gtest/gtest.h>

#include "engine/catalog/accessors/QdbAccessor.h"
#include "engine/catalog/database/QdbCatalog.h"
#include "engine/foundation/values/QdbColumnTypes.h"
#include "engine/storage/tables/QdbBaseTable.h"
#include "testing/QdbBaseTableBench.h"

namespace {

using testing_support::BaseTableBench;

// Authors (Name, the primary key) and Books (Title, Writer) whose foreign key ByWriter
// names an author; both level-6 table files in the bench's folder.
void WriteAuthorsAndBooks(BaseTableBench& bench, TQdbServices& services) {
  auto authors = bench.NewTable(services, u"Authors");
  ASSERT_EQ(authors->AddColumn(u"Name", ctWideString, 40, 0, u"", u""), 0);
  TQdbNamedDefs authorKeys, none;
  authorKeys.Add(new TQdbCandidateKeyDef(u"", u"Name", true));
  bench.Create(*authors, authorKeys, none);
  auto books = bench.NewTable(services, u"Books");
  ASSERT_EQ(books->AddColumn(u"Title", ctWideString, 40, 0, u"", u""), 0);
  ASSERT_EQ(books->AddColumn(u"Writer", ctWideString, 40, 0, u"", u""), 0);
  TQdbNamedDefs keys, foreignKeys;
  foreignKeys.Add(TQdbForeignKeyDef::CreateStr(u"ByWriter", u"Writer", u"Authors", u"Name", traNone, traNone).release());
  bench.Create(*books, keys, foreignKeys);
}

int16_t AppendRow(TQdbAccessor& accessor, std::initializer_list<std::u16string> values) {
  if (const int16_t appended = accessor.Append(); appended < 0) return appended;
  int16_t field = 1;
  for (const std::u16string& value : values) accessor.SetAsStringW(field++, value, false);
  return accessor.Post();
}

TEST(QdbCatalogBaseTable, ACatalogueOverARealFolderOpensLevel6TablesAndServesTheirForeignKeys) {
  BaseTableBench bench;
  TQdbServices& services = bench.AddSession();
  WriteAuthorsAndBooks(bench, services);
  TQdbBaseTableFactory factory(bench.pages);
  TQdbCatalog catalog(services, factory, bench.pages);
  catalog.Open();

  const int16_t books = catalog.OpenTable(u"Books", u"", 15, true, false, false);
  ASSERT_GT(books, 0) << BaseTableBench::Message(services);
  TQdbBaseTable* table = catalog.GetTable(books)->BaseTable();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->GetLevel(), 6);
  EXPECT_EQ(table->GetFullName(), u"Books.qdbt");
  EXPECT_EQ(table->Catalog(), &catalog.TableLink());
  // Setting up the foreign key opened the parent table through the catalogue.
  const TQdbRltnIdx authors = catalog.FindRltnIdx(u"Authors");
  ASSERT_GT(authors, 0);
  EXPECT_NE(catalog.GetTable(authors)->BaseTable(), nullptr);
  EXPECT_EQ(table->GetIntegrityRule(0)->ParentRltnIdx(), authors);

  ASSERT_EQ(AppendRow(*catalog.GetAccessor(authors), {u"Kosztolányi"}), 0) << BaseTableBench::Message(services);
  EXPECT_EQ(AppendRow(*catalog.GetAccessor(books), {u"Édes Anna", u"Kosztolányi"}), 0)
      << BaseTableBench::Message(services);
  TQdbAccessor& bookRows = *catalog.GetAccessor(books);
  EXPECT_EQ(AppendRow(bookRows, {u"Nobody's", u"Senki"}), -179);
  EXPECT_EQ(services.LastErrorCode(), 179);
  bookRows.Cancel();
  EXPECT_EQ(catalog.GetRelation(books)->GetRecordCount(), 1);

  // The parent row still has a child: its deletion is refused by the rule.
  TQdbAccessor& authorRows = *catalog.GetAccessor(authors);
  ASSERT_EQ(authorRows.First(), 0);
  EXPECT_EQ(authorRows.DeleteRecord(), -180);
  EXPECT_EQ(catalog.GetRelation(authors)->GetRecordCount(), 1);
  catalog.Close();
}

}  // namespace
