#pragma once
// The catalogue's 21 tables: their columns, indexes and start-up index, in the order the main
// window opens them, and the making of an empty catalogue in a folder.
//
// Texts are wide (Hungarian letters stored whole) and memos wide, so a table's memo columns
// live in its blob file (".qdbb") beside its pictures; counts and sums the statistics add up
// are 64-bit. No column draws record ids, so the engine adds no index file of its own: a
// table's files are its data file, its blob file when it has memo or picture columns, and one
// file per index ("Table!INDEX.qdbi").
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "components/QdbDataTypes.h"

namespace catalogue {

struct Column {
  std::u16string_view Name;
  QdbDataSet::TQdbDataType Type;
  int Size = 0;  // characters of a text column
  bool Required = false;
};

struct Index {
  std::u16string_view Name;
  std::u16string_view Fields;  // field names joined by ";"
  bool Unique = false;
};

struct Table {
  std::u16string_view Suffix;     // the data module's components: "tbl_" / "dsr_" + Suffix
  std::u16string_view TableName;  // the table's name in the database
  std::u16string_view IndexName;  // the index in force at start-up ("" for none)
  std::span<const Column> Columns;
  std::span<const Index> Indexes;
  // True when a memo or blob column gives the table a blob file.
  bool HasBlobFile() const;
};

// The collation of the catalogue's tables, so of their text indexes and of every list, search
// and report that follows them: the Hungarian alphabet (c < cs < d, o and ó before ö and ő,
// u and ú before ü and ű), letter case ignored.
inline constexpr std::u16string_view kCollation = u"Hungarian";
// Whether a table's collation (as the table reports it) is the catalogue's.
bool HasCatalogueCollation(std::u16string_view collation);

// The 21 tables in the order the main window opens them.
std::span<const Table> Tables();
// The table of that name (case-insensitive); nullptr when none.
const Table* FindTable(std::u16string_view tableName);

// The names of the files of one table: data file, blob file, index files.
std::vector<std::u16string> FilesOf(const Table& table);
// The files of all 21 tables (the backup list), ordered by name without regard to case:
// per table its index files, then its blob and data file, the tables in name order.
std::vector<std::u16string> Files();
// The directory database's control file in `folder` (the folder's name with ".qdbd"), which
// the engine writes when the folder is first opened as a database.
std::u16string ControlFileName(const std::u16string& folder);

// Installs the engine's language layer (filter texts, SQL) once for the process; every
// session of the program needs it.
void InstallEngineLanguage();

// Makes the catalogue in `folder` (created when missing): the database control file and
// every table none of whose files exists yet. Nothing present is overwritten: a table whose
// data file is there is left alone; one whose data file is missing while other files of it are
// there raises an Exception naming the file, before anything is made. Returns the names of the
// tables made.
std::vector<std::u16string> CreateCatalogue(const std::u16string& folder);

}  // namespace catalogue
