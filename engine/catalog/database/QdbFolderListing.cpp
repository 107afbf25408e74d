/*
 * Reads a folder's entries once and keeps two results: a flag for the system tables' mask, and the
 * names whose extension belongs to a session's file. The extensions are gathered from the table of
 * engine levels on first use and then shared by later listings. Questions asked afterwards are
 * answered from the kept names alone, so they tell the folder's state when it was listed.
 */
#include "engine/catalog/database/QdbFolderListing.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "engine/catalog/database/QdbCatalogPaths.h"
#include "engine/foundation/support/QdbLevelFeatures.h"
#include "platform/os/FileName.h"
#include "platform/rtl/Unicode.h"

using namespace catalog_paths;

namespace {

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// The extensions of the sessions' files of every level, with their dot, in lower case. They
// are ASCII, and no other character folds to an ASCII letter: an entry's extension matches
// one in any letter case only as ASCII.
const std::vector<std::string>& SessionFileExtensions() {
  static const std::vector<std::string> extensions = [] {
    std::vector<std::string> all;
    for (const TQdbLevelFeatures& level : kQdbLevelFeatures)
      for (const TQdbFileExtension& kind : {level.LockExtension, level.MoveExtension, level.RedoLogExtension})
        for (const bool relationTable : {false, true}) {
          std::string extension = Utf16ToUtf8(kind.Of(relationTable));
          std::transform(extension.begin(), extension.end(), extension.begin(), LowerAscii);
          if (std::find(all.begin(), all.end(), extension) == all.end()) all.push_back(std::move(extension));
        }
    return all;
  }();
  return extensions;
}

bool IsSessionFile(std::string_view Name) {
  // Only the part from the last dot counts: "Books.old.qdbl" is judged by ".qdbl".
  const size_t dot = Name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view extension = Name.substr(dot);
  return std::any_of(SessionFileExtensions().begin(), SessionFileExtensions().end(), [&](const std::string& known) {
    return known.size() == extension.size() &&
           std::equal(known.begin(), known.end(), extension.begin(), [](char k, char e) { return k == LowerAscii(e); });
  });
}

}  // namespace

std::unique_ptr<TQdbFolderListing> TQdbFolderListing::List(const std::u16string& Folder,
                                                           const std::u16string& SystemTablesMask) {
  auto listing = std::make_unique<TQdbFolderListing>();
  // MayBeInOtherCase compares this with FolderOf as plain text, so "/data/db/" is kept as
  // "/data/db"; the size test leaves the root "/" whole.
  listing->FFolder = Folder;
  while (listing->FFolder.size() > 1 && listing->FFolder.back() == u'/') listing->FFolder.pop_back();
  const os::FileNameMask systemTables(Utf16ToUtf8(SystemTablesMask));
  const bool listed = os::ForEachFolderEntry(Utf16ToUtf8(listing->FFolder), [&](std::string_view entry) {
    if (systemTables.Matches(entry)) listing->FSystemTables = true;
    if (IsSessionFile(entry)) listing->FSessionFiles.emplace_back(entry);
  });
  // Null means the listing failed; an empty folder still gives an object.
  return listed ? std::move(listing) : nullptr;
}

bool TQdbFolderListing::MayBeInOtherCase(const std::u16string& FileName) const {
  // Nothing is known of another folder, so the answer there is the cautious one.
  if (FolderOf(FileName) != FFolder) return true;
  const std::string name = Utf16ToUtf8(FilePart(FileName));
  return std::any_of(FSessionFiles.begin(), FSessionFiles.end(), [&](const std::string& entry) {
    // The exact spelling does not count, but a second one beside it does.
    return entry != name && os::SameFileNameIgnoringCase(entry, name);
  });
}
