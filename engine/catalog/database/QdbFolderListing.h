#pragma once
// The one listing of a database folder its catalogue takes when it opens. It answers whether
// the system tables may be there (an entry of any letter case and kind named like them with
// any extension), and keeps the names of the sessions' files (lock, record-move and redo-log
// files of every level) that the folder held then.
//
// Every session names a table's lock file and redo log after the table's data file as it is
// spelled on disk, so the one name as written finds them. Only a file left by a session that
// spelled it otherwise (one of a catalogue copied from a file system that ignores letter case)
// has another spelling; it is older than the open, so the listing shows it. A table asks the
// listing before it looks for such a file by its name as written alone.
#include <memory>
#include <string>
#include <vector>

class TQdbFolderListing {
public:
  // Lists Folder (a path as the operating system's file system expands it); nullptr when it
  // cannot be listed. SystemTablesMask: the system tables' name with any extension.
  static std::unique_ptr<TQdbFolderListing> List(const std::u16string& Folder, const std::u16string& SystemTablesMask);

  bool MayHoldSystemTables() const { return FSystemTables; }
  // False when FileName (a path expanded as the folder's) lies in the folder listed and the
  // listing found no session's file that only another letter case of its name matches.
  bool MayBeInOtherCase(const std::u16string& FileName) const;

private:
  std::u16string FFolder;
  std::vector<std::string> FSessionFiles;  // in the operating system's encoding
  bool FSystemTables = false;
};
