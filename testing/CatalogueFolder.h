#pragma once
// A catalogue folder for tests and benchmarks: the 21 tables made by the catalogue's own
// maker in a temporary folder (named "volumica" unless told), empty or seeded with rows.
// Seeding goes through a database component of its own that is closed again, so the folder
// is left with no session and no lock file. Not part of the product.
//
//   CatalogueFolder folder;                       // empty catalogue
//   folder.Seed(u"T_torzs", {{{u"TIP", u"Regény"}}});
//   folder.SeedBooks(100000, 2);                  // generated books with their files
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/core/data/Catalogue.h"
#include "components/QdbDatabase.h"
#include "components/QdbTable.h"
#include "platform/dataset/Variant.h"
#include "platform/rtl/Unicode.h"
#include "testing/TempDir.h"

namespace testing_support {

// Makes a folder the process's current one for its lifetime (the program opens the catalogue
// in its start-up folder).
class CurrentFolder {
public:
  explicit CurrentFolder(const std::string& path) : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(path);
  }
  ~CurrentFolder() { std::filesystem::current_path(previous_); }
  CurrentFolder(const CurrentFolder&) = delete;
  CurrentFolder& operator=(const CurrentFolder&) = delete;

private:
  std::filesystem::path previous_;
};

class CatalogueFolder {
public:
  // One row: values by field name.
  using Row = std::vector<std::pair<std::u16string, Variant>>;

  explicit CatalogueFolder(const std::string& name = "volumica") : path_(dir_.file(name)) {
    catalogue::CreateCatalogue(path16());
  }

  const std::string& path() const { return path_; }
  std::u16string path16() const { return Utf8ToUtf16(path_); }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

  // Appends the rows to a table.
  void Seed(const std::u16string& tableName, const std::vector<Row>& rows) {
    WithTable(tableName, [&](TQdbTable& table) {
      for (const Row& row : rows) {
        table.Append();
        for (const auto& [field, value] : row) table.FieldByName(field)->AssignValue(value);
        table.Post();
      }
    });
  }

  // Damages a table's data file as a disk might: the 64 bytes around the first place its
  // bytes hold `text` (a wide text, as the catalogue stores them) are inverted.
  void DamageTable(const std::string& tableName, std::u16string_view text) const {
    const std::string path = file(tableName + ".qdbt");
    std::string bytes;
    {
      std::ifstream in(path, std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const size_t at = bytes.find(std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2));
    if (at == std::string::npos || at < 32 || at + 32 > bytes.size())
      throw std::runtime_error("the table's file does not hold the text");
    for (size_t i = at - 32; i < at + 32; ++i) bytes[i] = static_cast<char>(~bytes[i]);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  }

  // The title of generated book `n` (from 1).
  static std::u16string BookTitle(int n) {
    std::u16string digits = Utf8ToUtf16(std::to_string(n));
    return u"Könyv " + std::u16string(7 - std::min<std::size_t>(7, digits.size()), u'0') + digits;
  }
  // Generated books 1..count ("Könyv 0000001", types, authors and prices varying), each with
  // filesPerBook linked files ("konyv0000001_1.pdf" ...), in one transaction per table.
  void SeedBooks(int count, int filesPerBook) {
    static const char16_t* const kTypes[] = {u"Regény", u"Szakkönyv", u"Vers", u"Mese"};
    static const char16_t* const kAuthors[] = {u"Író Ödön", u"Szerző Ágnes", u"Költő Űrsula"};
    WithTable(u"K_data", [&](TQdbTable& books) {
      for (int n = 1; n <= count; ++n) {
        books.Append();
        books.FieldByName(u"CIM")->AssignValue(BookTitle(n));
        books.FieldByName(u"TIP")->AssignValue(std::u16string(kTypes[n % 4]));
        books.FieldByName(u"SZERZ")->AssignValue(std::u16string(kAuthors[n % 3]));
        books.FieldByName(u"KEV")->AssignValue(static_cast<std::int32_t>(1950 + n % 70));
        books.FieldByName(u"BAR")->AssignValue(static_cast<std::int32_t>(1000 + n % 5000));
        books.FieldByName(u"AR")->AssignValue(static_cast<std::int32_t>(1200 + n % 5000));
        books.FieldByName(u"ERT")->AssignValue(static_cast<std::int32_t>(800 + n % 5000));
        books.Post();
      }
    });
    WithTable(u"K_All", [&](TQdbTable& files) {
      for (int n = 1; n <= count; ++n)
        for (int f = 1; f <= filesPerBook; ++f) {
          const std::u16string title = BookTitle(n);
          files.Append();
          files.FieldByName(u"CIM")->AssignValue(title);
          files.FieldByName(u"FTIP")->AssignValue(std::u16string(u"PDF dokumentum"));
          files.FieldByName(u"FNEV")->AssignValue(u"konyv" + title.substr(6) + u"_" +
                                                  Utf8ToUtf16(std::to_string(f)) + u".pdf");
          files.FieldByName(u"FHELY")->AssignValue(std::u16string(u"/home/olvaso/konyvek"));
          files.FieldByName(u"FSIZE")->AssignValue(static_cast<std::int64_t>(1000 * n + f));
          files.FieldByName(u"IND")->AssignValue(std::u16string(f == 1 ? u"X" : u""));
          files.Post();
        }
    });
  }

private:
  template <class Work>
  void WithTable(const std::u16string& tableName, Work&& work) {
    TQdbDatabase database(nullptr);
    database.SetDatabaseName(u"CatalogueSeed");
    database.SetLocation(path16());
    database.SetConnected(true);
    TQdbTable table(nullptr);
    table.SetDatabaseName(u"CatalogueSeed");
    table.SetTableName(tableName);
    table.Open();
    database.StartTransaction();
    work(table);
    database.Commit();
    table.Close();
  }

  TempDir dir_;
  std::string path_;
};

}  // namespace testing_support
