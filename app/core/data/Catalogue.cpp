/*
 * Describes the catalogue's tables as constant data and creates those missing from a folder. The
 * column and index arrays feed kTables, and file names, lookups and table creation are all derived
 * from that one list. CreateCatalogue first checks the folder for every table, then connects a
 * database under the name "Catalogue" and hands each missing table to CreateTable, which reaches
 * the database by that name. The engine's language services are installed before any of this.
 */
#include "app/core/data/Catalogue.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>

#include "components/QdbDatabase.h"
#include "components/QdbTable.h"
#include "engine/query/sql/plans/QdbCatalogBinding.h"
#include "engine/query/sql/commands/QdbSqlLanguageServices.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Unicode.h"
#include "platform/widgets/ErrorTexts.h"

namespace catalogue {

namespace {

using namespace QdbDataSet;
namespace fs = std::filesystem;

// ---- columns

constexpr Column kTypes[] = {{u"TIP", dtWideString, 20}};
constexpr Column kCategories[] = {{u"KAT", dtWideString, 20}, {u"THOZ", dtWideString, 20}};
// Shared by SZ_torzs and SZ_tmp; the memo ELETRAJZ gives both tables a blob file.
constexpr Column kAuthors[] = {{u"SZERZ", dtWideString, 30},
                               {u"NEMZ", dtWideString, 20},
                               {u"SZEV", dtWideString, 4},
                               {u"ELHEV", dtWideString, 4},
                               {u"ELETRAJZ", dtWideMemo}};
constexpr Column kPublishers[] = {{u"KIADO", dtWideString, 40}, {u"IRSZ", dtWideString, 4},
                                  {u"TELEP", dtWideString, 40}, {u"UTCA", dtWideString, 25},
                                  {u"HAZSZ", dtWideString, 10}, {u"TEL", dtWideString, 15},
                                  {u"FAX", dtWideString, 15},   {u"EMAIL", dtWideString, 30},
                                  {u"WWW", dtWideString, 40}};
constexpr Column kSuppliers[] = {{u"SZALL", dtWideString, 40}, {u"ADOSZ", dtWideString, 13},
                                 {u"BANKSZLA", dtWideString, 26}, {u"IRSZ", dtWideString, 4},
                                 {u"TELEP", dtWideString, 40}, {u"UTCA", dtWideString, 25},
                                 {u"HAZSZ", dtWideString, 10}, {u"TEL", dtWideString, 15},
                                 {u"FAX", dtWideString, 15},   {u"EMAIL", dtWideString, 30},
                                 {u"WWW", dtWideString, 40}};
constexpr Column kAddresses[] = {{u"NEV", dtWideString, 40},  {u"TIP", dtWideString, 15},
                                 {u"IRSZ", dtWideString, 4},  {u"TELEP", dtWideString, 40},
                                 {u"UTCA", dtWideString, 25}, {u"HAZSZ", dtWideString, 10},
                                 {u"TEL", dtWideString, 15},  {u"FAX", dtWideString, 15},
                                 {u"EMAIL", dtWideString, 30}, {u"WWW", dtWideString, 40}};
constexpr Column kPostalCodes[] = {{u"IRSZ", dtWideString, 4}, {u"TELEP", dtWideString, 40},
                                   {u"TELK", dtWideString, 5}};
// Shared by K_data and K_data_tmp, so a change here alters both tables. CIM is the only required
// column in the catalogue, and LEIR and FOTO are what give these tables a blob file.
constexpr Column kBooks[] = {{u"TIP", dtWideString, 20},     {u"KAT", dtWideString, 20},
                             {u"KSZO", dtWideString, 25},    {u"CIM", dtWideString, 60, true},
                             {u"SZERZ", dtWideString, 30},   {u"KIADAS", dtInteger},
                             {u"KEV", dtSmallInt},           {u"KOTSZ", dtInteger},
                             {u"ISBN", dtWideString, 13},    {u"NYELV", dtWideString, 20},
                             {u"OLDSZ", dtInteger},          {u"MEGJ", dtWideString, 20},
                             {u"BAR", dtInteger},            {u"AR", dtInteger},
                             {u"ERT", dtInteger},            {u"ALLAPOT", dtSmallInt},
                             {u"LEIR", dtWideMemo},          {u"KIADO", dtWideString, 40},
                             {u"MEGT", dtWideString, 40},    {u"TARDAT", dtWideString, 10},
                             {u"FELVEV", dtWideString, 30},  {u"FOTO", dtBlob},
                             {u"MEDIA", dtWideString, 15}};
// CIM must stay the first column, because kStagedBookFiles is made by skipping the first element.
constexpr Column kBookFiles[] = {{u"CIM", dtWideString, 60},  {u"FTIP", dtWideString, 40},
                                 {u"FNEV", dtWideString, 255}, {u"FHELY", dtWideString, 255},
                                 {u"DNAME", dtWideString, 40}, {u"FDAT", dtWideString, 10},
                                 {u"FTIME", dtWideString, 8},  {u"FSIZE", dtLargeInt},
                                 {u"IND", dtWideString, 1}};
// The entry window's staging of linked files has every column but the book's title.
constexpr std::span<const Column> kStagedBookFiles{std::begin(kBookFiles) + 1, std::end(kBookFiles)};
constexpr Column kInvoices[] = {{u"SZALL", dtWideString, 40},    {u"ADOSZ", dtWideString, 13},
                                {u"BANKSZLA", dtWideString, 26}, {u"IRSZ", dtWideString, 4},
                                {u"TELEP", dtWideString, 40},    {u"UTCA", dtWideString, 25},
                                {u"HAZSZ", dtWideString, 10},    {u"SZLASZ", dtWideString, 20},
                                {u"SZLAKELET", dtWideString, 10}, {u"TKELET", dtWideString, 10},
                                {u"FIZHI", dtWideString, 10},    {u"FIZMOD", dtWideString, 20},
                                {u"RENDSZAM", dtWideString, 20}, {u"SZLEVSZ", dtWideString, 20},
                                {u"KERESKAZ", dtWideString, 15}, {u"SUMNETT", dtInteger},
                                {u"SUMAFA", dtInteger},          {u"SUMBR", dtInteger}};
// Shared by Szamla_Tet and Szamla_Tet_Tmp; only the first of them has indexes.
constexpr Column kInvoiceItems[] = {{u"SZALL", dtWideString, 40}, {u"SZLASZ", dtWideString, 20},
                                    {u"TETSZ", dtInteger},        {u"CIKKSZ", dtWideString, 15},
                                    {u"MEGNEV", dtWideString, 40}, {u"MENNY", dtInteger},
                                    {u"EGYSAR", dtInteger},       {u"NETTAR", dtInteger},
                                    {u"AFASZ", dtInteger},        {u"AFA", dtInteger},
                                    {u"BRAR", dtInteger},         {u"MEGJ", dtWideString, 20}};
// Rows repeat SZALL, SZLASZ and TETSZ, the columns that also stand at the head of kInvoiceItems,
// and add a text as wide as the title in kBooks.
constexpr Column kItemBooks[] = {{u"SZALL", dtWideString, 40}, {u"SZLASZ", dtWideString, 20},
                                 {u"TETSZ", dtInteger}, {u"TKONYV", dtWideString, 60}};
// SZ is written by nobody: every row has the same key in the index SZ, which therefore
// gives the rows in the order they were appended (range 1 to 5).
constexpr Column kStatistics[] = {{u"SZOV", dtWideString, 40},
                                  {u"TAR", dtLargeInt},
                                  {u"BAR", dtLargeInt},
                                  {u"AR", dtLargeInt},
                                  {u"ERT", dtLargeInt},
                                  {u"SZ", dtInteger}};

// ---- indexes

constexpr Index kTypeIndexes[] = {{u"TIP", u"TIP"}};
constexpr Index kCategoryIndexes[] = {{u"KAT", u"KAT"}};
constexpr Index kAuthorIndexes[] = {{u"SZERZ", u"SZERZ"}};
constexpr Index kPublisherIndexes[] = {{u"KIADO", u"KIADO"}};
constexpr Index kSupplierIndexes[] = {{u"SZALL", u"SZALL"}};
constexpr Index kAddressIndexes[] = {{u"NEV", u"NEV"}};
constexpr Index kPostalCodeIndexes[] = {{u"IRSZ", u"IRSZ"}, {u"TELEP", u"TELEP"}};
// CIM is the only unique index in the catalogue: K_data cannot hold two rows with the same title
// key, while K_data_tmp has no indexes and so no such limit.
constexpr Index kBookIndexes[] = {{u"CIM", u"CIM", true}, {u"KSZO", u"KSZO"},     {u"TIP", u"TIP"},
                                  {u"KAT", u"KAT"},       {u"SZERZ", u"SZERZ"},   {u"KEV", u"KEV"},
                                  {u"BAR", u"BAR"},       {u"AR", u"AR"},         {u"ERT", u"ERT"},
                                  {u"ALLAPOT", u"ALLAPOT"}, {u"KIADO", u"KIADO"}, {u"MEDIA", u"MEDIA"},
                                  {u"MEGT", u"MEGT"},     {u"TARDAT", u"TARDAT"}, {u"FELVEV", u"FELVEV"}};
// ANEV covers two fields, yet it is one index and so one file, K_All!ANEV.qdbi.
constexpr Index kBookFileIndexes[] = {{u"ANEV", u"FNEV;CIM"}, {u"CIM", u"CIM"}, {u"FN", u"FNEV"}};
// An index on CIM is impossible here, since the staged table has no such column.
constexpr Index kStagedBookFileIndexes[] = {{u"FNEV", u"FNEV"}};
constexpr Index kInvoiceIndexes[] = {
    {u"RENDSZAM", u"RENDSZAM"}, {u"SZALL", u"SZALL"}, {u"SZLASZ", u"SZLASZ"}, {u"SZLEVSZ", u"SZLEVSZ"}};
constexpr Index kInvoiceItemIndexes[] = {{u"CIKKSZ", u"CIKKSZ"}, {u"MEGNEV", u"MEGNEV"}, {u"SZALL", u"SZALL"},
                                         {u"SZLASZ", u"SZLASZ"}, {u"TETSZ", u"TETSZ"}};
constexpr Index kItemBookIndexes[] = {{u"TETSZ", u"TETSZ"}, {u"TKONYV", u"TKONYV"}};
constexpr Index kStatisticsIndexes[] = {{u"SZ", u"SZ"}};

// Suffix and TableName can differ, as in SZLA and Szamla, so the two must not be swapped in
// lookups. The start-up index has to be one of the names in the table's own index list, or empty;
// the tables with an empty one here have no indexes at all. The array size must follow the number
// of rows: a missing row would leave an empty table at the end.
constexpr std::array<Table, 21> kTables{{
    {u"T_torzs", u"T_torzs", u"TIP", kTypes, kTypeIndexes},
    {u"SZ_torzs", u"SZ_torzs", u"SZERZ", kAuthors, kAuthorIndexes},
    {u"K_data", u"K_data", u"CIM", kBooks, kBookIndexes},
    {u"Cimtar", u"Cimtar", u"NEV", kAddresses, kAddressIndexes},
    {u"SZLA", u"Szamla", u"SZLASZ", kInvoices, kInvoiceIndexes},
    {u"SZLA_Tet", u"Szamla_Tet", u"TETSZ", kInvoiceItems, kInvoiceItemIndexes},
    {u"SZLA_Tet_Ktars", u"Szamla_Tet_Ktars", u"TETSZ", kItemBooks, kItemBookIndexes},
    {u"SZLA_Tet_Ktars_Tmp", u"Szamla_Tet_Ktars_Tmp", u"", kItemBooks, {}},
    {u"SZLA_Tet_Tmp", u"Szamla_Tet_Tmp", u"", kInvoiceItems, {}},
    {u"K_torzs", u"K_torzs", u"KAT", kCategories, kCategoryIndexes},
    {u"SZ_tmp", u"SZ_tmp", u"", kAuthors, {}},
    {u"K_data_tmp", u"K_data_tmp", u"", kBooks, {}},
    {u"Cimtar_tmp", u"Cimtar_Tmp", u"", kAddresses, {}},
    {u"KA_torzs", u"KA_torzs", u"KIADO", kPublishers, kPublisherIndexes},
    {u"Szall_torzs", u"SZA_torzs", u"SZALL", kSuppliers, kSupplierIndexes},
    {u"K_All", u"K_All", u"CIM", kBookFiles, kBookFileIndexes},
    {u"Irszam", u"Irsz", u"IRSZ", kPostalCodes, kPostalCodeIndexes},
    {u"KA_tmp", u"KA_tmp", u"", kPublishers, {}},
    {u"Szall_tmp", u"SZA_tmp", u"", kSuppliers, {}},
    {u"K_All_tmp", u"K_All_tmp", u"FNEV", kStagedBookFiles, kStagedBookFileIndexes},
    {u"Stat_tmp", u"Stat_tmp", u"SZ", kStatistics, kStatisticsIndexes},
}};

// Folds only A to Z and leaves accented letters as they are, which is enough for the table names
// above, all plain ASCII.
char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

// Compares code units after folding, which gives std::sort the strict order it needs. Folding to
// lower case also places "_" before the letters, so SZ_tmp comes before SZA_tmp.
bool LessWithoutCase(std::u16string_view a, std::u16string_view b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char16_t x, char16_t y) { return Lower(x) < Lower(y); });
}

// Two texts are the same when neither sorts before the other, so equality and order rest on the
// same folding.
bool SameWithoutCase(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() && !LessWithoutCase(a, b) && !LessWithoutCase(b, a);
}

// An empty name gives the folder itself, which CreateCatalogue uses to create it.
fs::path PathOf(const std::u16string& folder, std::u16string_view name) {
  return fs::path(Utf16ToUtf8(folder)) / Utf16ToUtf8(name);
}

// Needs a connected database named "Catalogue", which CreateCatalogue provides before calling.
void CreateTable(const Table& table) {
  TQdbTable component(nullptr);
  component.SetDatabaseName(u"Catalogue");
  component.SetTableName(std::u16string(table.TableName));
  component.SetTableLevel(6);
  component.Collation = std::u16string(kCollation);
  // Columns and indexes are defined first, because the closing CreateTable call builds the table
  // from these definitions.
  for (const Column& column : table.Columns)
    component.FieldDefsQdb().Add(std::u16string(column.Name), column.Type, column.Size, column.Required);
  for (const Index& index : table.Indexes)
    component.IndexDefs().Add(std::u16string(index.Name), std::u16string(index.Fields),
                              index.Unique ? TIndexOptions(ixUnique) : TIndexOptions(0));
  component.CreateTable();
}

}  // namespace

// One column of the three types is enough. SZ_torzs qualifies by its memo alone, while Irsz has
// only text columns and gets no blob file.
bool Table::HasBlobFile() const {
  return std::any_of(Columns.begin(), Columns.end(), [](const Column& column) {
    return column.Type == dtBlob || column.Type == dtMemo || column.Type == dtWideMemo;
  });
}

bool HasCatalogueCollation(std::u16string_view collation) { return SameWithoutCase(collation, kCollation); }

// The span looks at constant data that lives as long as the program, so callers may keep it, and
// also the pointers from FindTable.
std::span<const Table> Tables() { return kTables; }

// Searches by TableName, not by Suffix: "szamla" finds the invoice table, "SZLA" finds nothing.
const Table* FindTable(std::u16string_view tableName) {
  for (const Table& table : kTables)
    if (SameWithoutCase(table.TableName, tableName)) return &table;
  return nullptr;
}

// The data file must come first, since CreateCatalogue takes the front entry as the sign that the
// table exists. Irsz gives Irsz.qdbt, Irsz!IRSZ.qdbi and Irsz!TELEP.qdbi; K_data gives 17 names:
// data, blob and 15 indexes.
std::vector<std::u16string> FilesOf(const Table& table) {
  const std::u16string name(table.TableName);
  std::vector<std::u16string> files{name + u".qdbt"};
  if (table.HasBlobFile()) files.push_back(name + u".qdbb");
  for (const Index& index : table.Indexes) files.push_back(name + u"!" + std::u16string(index.Name) + u".qdbi");
  return files;
}

std::vector<std::u16string> Files() {
  std::vector<std::u16string> files;
  for (const Table& table : kTables)
    for (std::u16string& file : FilesOf(table)) files.push_back(std::move(file));
  // "!" sorts before "." in code order, which puts the index files of a table ahead of its .qdbb
  // and .qdbt files; "_" sorts after both, so K_data_tmp follows K_data.
  std::sort(files.begin(), files.end(), LessWithoutCase);
  return files;
}

std::u16string ControlFileName(const std::u16string& folder) {
  // The folder must come without a trailing separator, since filename() is then empty and only
  // ".qdbd" would remain. A folder ending in "books" gives "books.qdbd".
  return Utf8ToUtf16(fs::path(Utf16ToUtf8(folder)).filename().string()) + u".qdbd";
}

void InstallEngineLanguage() {
  // Both objects are static, so the address handed to the engine stays valid after the return. The
  // binding is built first because the services refer to it, and a repeated call passes the same
  // object again.
  static TQdbCatalogBinding binding;
  static TQdbSqlLanguageServices services{binding, binding};
  InstallLanguageServices(&services);
}

std::vector<std::u16string> CreateCatalogue(const std::u16string& folder) {
  InstallEngineLanguage();
  // The work goes in two passes: this one only looks and collects, so a refusal over the last
  // table still leaves the folder untouched.
  std::vector<const Table*> missing;
  for (const Table& table : kTables) {
    const std::vector<std::u16string> files = FilesOf(table);
    // An existing data file settles the matter; missing index or blob files of that table are not
    // looked for.
    if (fs::exists(PathOf(folder, files.front()))) continue;
    // The data file is known to be absent here, so a hit is a leftover blob or index file, such as
    // Irsz!TELEP.qdbi without Irsz.qdbt.
    for (const std::u16string& file : files)
      if (fs::exists(PathOf(folder, file)))
        throw EUserMessage(u"A(z) " + std::u16string(table.TableName) + u" tábla adatállománya hiányzik, de a " + file +
                        u" állomány megvan: a tábla nem hozható létre.");
    missing.push_back(&table);
  }
  // Comes after the checks, so a refused call does not create the folder either; a folder already
  // there is no error.
  fs::create_directories(PathOf(folder, u""));
  // The database is connected even when no table is missing. It is a local object, so it must stay
  // in scope until the last CreateTable has run.
  TQdbDatabase database(nullptr);
  database.SetDatabaseName(u"Catalogue");
  database.SetLocation(folder);
  database.SetConnected(true);
  std::vector<std::u16string> made;
  // Tables are made in kTables order. If one fails, those made before it stay, and a later call
  // skips them by their data files.
  for (const Table* table : missing) {
    CreateTable(*table);
    made.emplace_back(table->TableName);
  }
  return made;
}

}  // namespace catalogue
