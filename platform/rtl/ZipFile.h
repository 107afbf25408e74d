#pragma once
// ZIP archives over libzip: writing an archive member by member from files, telling whether
// a file is a ZIP archive, and extracting every member of an archive into a folder.
//
// Extraction is all or nothing as far as the folder's files go: every member name is
// checked first, every member is read to its end (libzip checks a member's CRC only when a
// read reaches the end of its data) into a new file beside its destination, and only when
// all of them were read whole do the new files replace the old ones. A damaged archive
// therefore raises EZipException and leaves the folder's files as they were. A member never
// lands outside the folder: names that are absolute, hold a ".." component, or lead
// through a symbolic link are refused before anything is written. Both "/" and "\" separate
// the folders of a member name.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/Exceptions.h"

VOLUMICA_EXCEPTION(EZipException, Exception);

enum TZipMode {
  // Opens an archive to add members: an existing archive keeps its members, a missing or
  // empty file becomes a new archive.
  zmReadWrite,
  // Starts a new archive. A file of that name is left untouched until Close writes the new
  // archive beside it and renames it into place, so a failure keeps the older file whole.
  zmWrite,
};

enum TZipCompression { zcStored, zcDeflate };

class TZipFile {
public:
  TZipFile();
  // An archive still open is abandoned: members added since Open are not written.
  ~TZipFile();
  TZipFile(const TZipFile&) = delete;
  TZipFile& operator=(const TZipFile&) = delete;

  // Raises EZipException when the file cannot be opened or is not an archive, or when an
  // archive is already open.
  void Open(std::u16string_view zipFileName, TZipMode mode);
  // Adds the file `fileName` under the member name `archiveFileName` (replacing a member of
  // that name). The file is opened at once, so a missing or unreadable file raises
  // EZipException here; its bytes are read and packed when the archive is closed.
  void Add(std::u16string_view fileName, std::u16string_view archiveFileName,
           TZipCompression compression);
  // Writes the archive and closes it (an archive without members is removed from the disk).
  // Raises EZipException when writing fails; the archive is closed then too, and the file
  // on disk is left as it was before Open.
  void Close();

  // True when the file exists and is a consistent ZIP archive.
  static bool IsValid(std::u16string_view zipFileName);
  // The member names of an archive in their stored order, as stored (folders included).
  // Raises EZipException when the file is not a consistent archive.
  static std::vector<std::u16string> MemberNames(std::u16string_view zipFileName);
  // Extracts every member of the archive into the folder `path` (which must exist),
  // creating subfolders that member names call for and replacing files of the same names.
  // Raises EZipException as described above.
  static void ExtractZipFile(std::u16string_view zipFileName, std::u16string_view path);

private:
  struct Archive;
  std::unique_ptr<Archive> archive_;
  std::u16string zipFileName_;
};
