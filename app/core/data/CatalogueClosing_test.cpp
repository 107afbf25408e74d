// Opening the catalogue's tables: Hungarian order, the conversion of tables made under another
// collation, and tables that do not open.
#include "app/core/data/CatalogueClosing.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/core/data/Catalogue.h"
#include "engine/foundation/text/vnCollation.h"
#include "platform/rtl/Unicode.h"
#include "testing/OpenCatalogue.h"

namespace {

using testing_support::CatalogueFolder;
using testing_support::CurrentFolder;
using testing_support::OpenCatalogue;
using Strings = std::vector<std::u16string>;

const Strings kAuthors{u"Zoltán", u"Ővári Űrsula", u"Csiga", u"Cukor", u"Olga", u"Ödön", u"Úr", u"Üveg", u"Ozon"};
// The Hungarian alphabet: c before cs, o (ó) before ö (ő), u (ú) before ü (ű); Ő and Ű
// nowhere near Z.
const Strings kHungarianOrder{u"Cukor", u"Csiga", u"Olga", u"Ozon", u"Ödön", u"Ővári Űrsula", u"Úr", u"Üveg", u"Zoltán"};

std::vector<CatalogueFolder::Row> AuthorRows() {
  std::vector<CatalogueFolder::Row> rows;
  for (const std::u16string& name : kAuthors) rows.push_back({{u"SZERZ", Variant(name)}});
  return rows;
}

// A new catalogue orders its names the Hungarian way, and a name differing only in letter
// case is the same name to a look-up.
TEST(CatalogueOpeningTest, NamesFollowTheHungarianAlphabetAndIgnoreCase) {
  OpenCatalogue catalogue;
  catalogue.folder.Seed(u"SZ_torzs", AuthorRows());
  TDataModule1& module = catalogue.Open();
  TQdbTable& authors = module.tbl_SZ_torzs;
  EXPECT_TRUE(catalogue::HasCatalogueCollation(authors.Collation));
  EXPECT_EQ(OpenCatalogue::Column(authors, u"SZERZ"), kHungarianOrder);
  EXPECT_TRUE(authors.FindKey({Variant(u"ővári űrsula")}));
  EXPECT_EQ(authors.FieldByName(u"SZERZ")->AsString(), u"Ővári Űrsula");
}

// A table made under the engine's built-in collation (an older catalogue or backup) is
// re-created under the Hungarian one when the catalogue opens: rows kept, order Hungarian.
TEST(CatalogueOpeningTest, ATableUnderAnotherCollationIsConvertedWithItsRows) {
  OpenCatalogue catalogue;
  catalogue.folder.Seed(u"SZ_torzs", AuthorRows());
  {
    TDataModule1& module = catalogue.Open();
    // As an older catalogue made it: the table and its text columns under the built-in order.
    TQdbTable& authors = module.tbl_SZ_torzs;
    authors.Collation = std::u16string(BuiltInCollationName);
    for (int i = 0; i < authors.FieldDefsQdb().Count(); ++i)
      if (authors.FieldDefsQdb().GetFieldDef(i)->DataTypeQdb() == QdbDataSet::dtWideString)
        authors.FieldDefsQdb().GetFieldDef(i)->Specification = authors.Collation;
    authors.AlterTable();
    ASSERT_FALSE(catalogue::HasCatalogueCollation(module.tbl_SZ_torzs.Collation));
    ASSERT_NE(OpenCatalogue::Column(module.tbl_SZ_torzs, u"SZERZ"), kHungarianOrder);
    catalogue.module.reset();
  }
  {
    CurrentFolder here(catalogue.folder.path());
    catalogue.module = std::make_unique<TDataModule1>();
  }
  DataModule1 = catalogue.module.get();
  EXPECT_EQ(OpenTables(catalogue.module->Tables()), u"");
  EXPECT_TRUE(catalogue::HasCatalogueCollation(catalogue.module->tbl_SZ_torzs.Collation));
  EXPECT_EQ(OpenCatalogue::Column(catalogue.module->tbl_SZ_torzs, u"SZERZ"), kHungarianOrder);
  for (TQdbTable* table : catalogue.module->Tables()) EXPECT_TRUE(table->Active()) << Utf16ToUtf8(table->TableName());
}

// Bytes flipped in the book table's file, over its first book's title: the table is reported
// as damaged, naming it and its file, in Hungarian with the engine's reason after it (never
// as a wrong password), and every other table opens.
TEST(CatalogueOpeningTest, ADamagedTableIsReportedAsDamagedAndTheOthersOpen) {
  OpenCatalogue catalogue;
  catalogue.folder.SeedBooks(3, 0);
  catalogue.folder.DamageTable("K_data", CatalogueFolder::BookTitle(1));

  {
    CurrentFolder here(catalogue.folder.path());
    catalogue.module = std::make_unique<TDataModule1>();
  }
  DataModule1 = catalogue.module.get();
  const std::u16string failures = OpenTables(catalogue.module->Tables());
  EXPECT_EQ(failures.substr(0, failures.find(u'\n')),
            u"Nem nyitható meg a K_data tábla (állománya: K_data.qdbt). A tábla állománya sérült: a „Helyreállítás” "
            u"javíthatja, vagy egy biztonsági mentés visszaállítása.");
  EXPECT_EQ(failures.find(u"password"), std::u16string::npos) << Utf16ToUtf8(failures);
  EXPECT_NE(failures.find(u"K_data.qdbt\" is damaged"), std::u16string::npos) << Utf16ToUtf8(failures);
  for (TQdbTable* table : catalogue.module->Tables())
    EXPECT_EQ(table->Active(), table->TableName() != u"K_data") << Utf16ToUtf8(table->TableName());
}

}  // namespace
