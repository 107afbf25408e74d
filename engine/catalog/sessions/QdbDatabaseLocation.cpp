/*
 * Turns a location string into a database type and an absolute path, and derives the names of the
 * files a directory database keeps beside its tables. Both lookups normalise the location first,
 * then probe the disk for a file or folder before trying the default extension. Resolving for
 * opening may answer a compound file that does not exist; the lookup for deletion succeeds just
 * for what it finds on disk.
 */
#include "engine/catalog/sessions/QdbDatabaseLocation.h"

#include "engine/catalog/database/QdbCatalogPaths.h"
#include "engine/foundation/files/vnCompoundFile.h"
#include "engine/foundation/files/vnFileSystem.h"
#include "engine/foundation/support/vnUtils.h"
#include "platform/rtl/FileUtils.h"

using namespace catalog_paths;

namespace {

// Trailing slashes go because FilePart later names the control file after the last path component;
// the size check keeps the root "/" from becoming empty.
std::u16string AbsoluteLocation(const std::u16string& Location) {
  std::u16string path = ExpandFileName(Location.empty() ? std::u16string(u".") : Location);
  while (path.size() > 1 && path.back() == u'/') path.pop_back();
  return path;
}

bool HoldsTableFiles(TvnOSFileSystem& Disk, const std::u16string& Folder) {
  for (const char16_t* pattern : {u"/*.qdbt", u"/*.dat", u"/*.rel"}) {
    TvnFindFileRec found;
    const bool any = Disk.FindFirstFile(Folder + pattern, 0, found);
    Disk.FindFileClose(found);
    if (any) return true;
  }
  return false;
}

}  // namespace

std::u16string ControlFileName(const std::u16string& Folder) {
  return Folder + u"/" + FilePart(Folder) + std::u16string(kSingleFileExtension);
}

std::u16string JournalFileName(const std::u16string& Folder) {
  return Folder + u"/" + FilePart(Folder) + u".qdbj";
}

bool EnsureControlFile(const std::u16string& Folder) {
  TvnOSFileSystem disk;
  const std::u16string name = ControlFileName(Folder);
  // Existence is enough: the content of a file already there is not compared.
  if (disk.FileExists(name)) return true;
  const TvnFileHandle handle = disk.CreateFile(name);
  if (!TvnFileSystem::IsValidHandle(handle)) return false;
  const int32_t size = int32_t(kControlFileText.size());
  const bool written = disk.FileWrite(handle, 0, kControlFileText.data(), size) == size;
  disk.CloseFile(handle);
  // A partly written file left behind would pass the existence check on the next call.
  if (!written) disk.DeleteFile(name);
  return written;
}

bool ResolveDatabaseLocation(const std::u16string& Location, TQdbDatabaseLocation& Database) {
  TvnOSFileSystem disk;
  const std::u16string path = AbsoluteLocation(Location);
  // The usual location, a folder named as written, is told with one look: no file has that
  // name then, as FileExists would answer before DirectoryExists.
  if (disk.DirectoryExistsAsWritten(path)) {
    Database = {dbtDirectory, path};
    return true;
  }
  if (disk.FileExists(path)) {
    if (TvnCompoundFileIntf::IsCompoundFile(path))
      Database = {dbtSingleFile, path};
    else
      Database = {dbtDirectory, ExtractDirectory(path)};
    return true;
  }
  if (Location.empty() || disk.DirectoryExists(path)) {
    Database = {dbtDirectory, path};
    return true;
  }
  // Database is left untouched on this failure.
  if (HasExtension(path)) return false;
  Database = {dbtSingleFile, path + std::u16string(kSingleFileExtension)};
  return true;
}

// Database is filled in even when the answer is false, so callers must test the result first. A
// file of another kind is refused rather than mapped to its folder, as ResolveDatabaseLocation
// does.
bool FindExistingDatabase(const std::u16string& Location, TQdbDatabaseLocation& Database) {
  TvnOSFileSystem disk;
  const std::u16string path = AbsoluteLocation(Location);
  if (disk.FileExists(path)) {
    Database = {dbtSingleFile, path};
    return TvnCompoundFileIntf::IsCompoundFile(path);
  }
  if (disk.DirectoryExists(path)) {
    Database = {dbtDirectory, path};
    // Table files alone suffice, since OpenDb tolerates a control file it could not write.
    return disk.FileExists(ControlFileName(path)) || HoldsTableFiles(disk, path);
  }
  const std::u16string file = path + std::u16string(kSingleFileExtension);
  Database = {dbtSingleFile, file};
  return !HasExtension(path) && disk.FileExists(file) && TvnCompoundFileIntf::IsCompoundFile(file);
}
