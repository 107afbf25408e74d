#pragma once
// Backup and restore of the catalogue's table files as a ZIP archive, on the files alone:
// the windows close the database before and reopen it after.
//
// A backup holds the files of the backup list (the catalogue's table files, by bare name)
// and nothing else. A restore takes only such an archive and is all or nothing for the
// table files: the archive is checked and extracted (every member read to its end, so a
// damaged one is found) into a staging folder inside the database folder; the current
// files are then moved aside into another folder there and the new ones moved in; the old
// ones are deleted only when all new ones are in, and a failure on the way moves the old
// ones back. Nothing is written outside the database folder.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/Exceptions.h"

// An archive that is not a backup of the catalogue: not a ZIP archive, a member name with
// a folder part, a member that is not in the backup list or a file of the list missing.
VOLUMICA_EXCEPTION(ENotCatalogueBackup, Exception);

// Whether a file of that name could be created, found without touching a file of that name
// (an older archive stays whole until the new one is complete): a new scratch file is made
// beside it and removed again. False too when the name is a folder.
bool CanCreateArchive(std::u16string_view archiveName);

// One restore, in its steps. The steps raise; a failure leaves every table file as it was.
class TCatalogueRestore {
public:
  // `files`: the backup list, by bare name, in `folder`.
  TCatalogueRestore(std::u16string folder, std::vector<std::u16string> files);
  // Removes what an unfinished restore left in the folder (staging and set-aside folders),
  // after moving set-aside files back.
  ~TCatalogueRestore();
  TCatalogueRestore(const TCatalogueRestore&) = delete;
  TCatalogueRestore& operator=(const TCatalogueRestore&) = delete;

  // Checks the archive's member names against the backup list (ENotCatalogueBackup) and
  // that no other program holds a table file open (EInOutError naming the file).
  void Check(std::u16string_view archiveName);
  // Extracts the archive into a new staging folder inside the database folder
  // (EZipException for a damaged archive; the table files are not touched).
  void Extract(std::u16string_view archiveName);
  // Moves the current table files aside and the extracted ones in, then deletes the old
  // ones. On a failure every file moved is moved back and EInOutError names the file.
  void Replace();
  // The whole restore: Check, Extract, Replace.
  void Run(std::u16string_view archiveName);

private:
  void RollBack();
  std::u16string folder_;
  std::vector<std::u16string> files_;
  std::string staging_;                 // "" when none
  std::string aside_;                   // "" when none
  std::vector<std::u16string> setAside_;  // files moved into aside_
  std::vector<std::u16string> movedIn_;   // files moved from staging_ into the folder
};
