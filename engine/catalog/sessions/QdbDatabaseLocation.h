#pragma once
// Where a database lies. A location names either a directory database (a folder of table
// files) or a single-file database (one compound file, by default with the extension
// ".qdbd"):
//   - an existing file: its compound file, or (a file of another kind) the directory
//     database of its folder;
//   - an existing folder, or no location at all (the current folder): that directory
//     database;
//   - a name of nothing that exists: without an extension the compound file of that name
//     with ".qdbd"; with an extension no database.
// A directory database holds a control file named after its folder with ".qdbd" ("/data/Books"
// holds "/data/Books/Books.qdbd"): exactly the 58 bytes of kControlFileText, no line end; and
// its journal, named after the folder with ".qdbj".
#include <string>
#include <string_view>

#include "engine/storage/sessions/QdbServices.h"

struct TQdbDatabaseLocation {
  TQdbDatabaseType Type = dbtDirectory;
  // The folder (no trailing "/") or the compound file, absolute.
  std::u16string Path;
};

inline constexpr std::string_view kControlFileText = "QarnuDB database control file for directory-based database";
inline constexpr std::u16string_view kSingleFileExtension = u".qdbd";

// The database a location names for opening; false for a name with an extension that names
// nothing.
bool ResolveDatabaseLocation(const std::u16string& Location, TQdbDatabaseLocation& Database);
// The database a location names for deletion, decided before anything is opened: an existing
// compound file, a folder holding the control file or table files, or a name without an
// extension whose ".qdbd" compound file exists. False for anything else (a file of another
// kind, a folder of other files, nothing).
bool FindExistingDatabase(const std::u16string& Location, TQdbDatabaseLocation& Database);
// The control file of a directory database.
std::u16string ControlFileName(const std::u16string& Folder);
// The journal of a directory database: named after its folder with ".qdbj", beside the
// control file. Every write-back of the database's pages passes through it.
std::u16string JournalFileName(const std::u16string& Folder);
// Writes the control file when it is missing; false when it is missing and cannot be written.
bool EnsureControlFile(const std::u16string& Folder);
