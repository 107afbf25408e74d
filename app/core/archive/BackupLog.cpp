/*
 * Composes the log entries for backups and restores, and appends them to or reads them from one
 * text file in the given folder. The block functions only build lines; AppendBackupLog encodes and
 * writes them, and ReadBackupLog decodes and splits them again. File failures are raised as
 * EInOutError with the system's reason.
 */
#include "app/core/archive/BackupLog.h"

#include <cerrno>
#include <cstring>

#include "platform/locale/CodePage.h"
#include "platform/os/FileSystem.h"
#include "platform/os/TextFile.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/Unicode.h"

namespace {

// Windows Central European. Writing and reading must use the same page, or accented letters would
// come back changed.
constexpr unsigned kLogCodePage = 1250;

std::string LogPath(std::u16string_view folder) {
  return Utf16ToUtf8(folder) + "/" + Utf16ToUtf8(kBackupLogName);
}

// Follows the current format settings, so the look of the time stamp can differ between entries of
// one log.
std::u16string RunTime(TDateTime when) {
  return FormatDateTime(FormatSettings().ShortDateFormat + u" " + FormatSettings().LongTimeFormat, when);
}

// Takes the reason from errno, so it must be called straight after the failed operation.
[[noreturn]] void Fail(std::u16string_view text, const std::string& path) {
  throw EInOutError(Format(u"%s %s: %s", {text, Utf8ToUtf16(path), Utf8ToUtf16(std::strerror(errno))}));
}

}  // namespace

// The empty last line separates this block from the next one in the log.
std::vector<std::u16string> BackupLogBlock(TDateTime when, std::u16string_view archiveName, int64_t archiveSize,
                                           int packedFiles) {
  return {RunTime(when) + u" Mentés készítése az adatállományokról !",
          Format(u"Cél állomány: %s  %d byte.", {archiveName, archiveSize}),
          Format(u"Tömörítve: %d állomány.", {int64_t{packedFiles}}), u""};
}

// Has the same four-line shape as a backup block; only the third line depends on the outcome.
std::vector<std::u16string> RestoreLogBlock(TDateTime when, std::u16string_view archiveName, int64_t archiveSize,
                                            bool restored) {
  return {RunTime(when) + u" Mentett adatállományok visszaállítása !",
          Format(u"Forrás állomány: %s  %d byte.", {archiveName, archiveSize}),
          restored ? u"Adatállományok visszaállítása megtörtént."
                   : u"Hiba lépett fel, adatállományok visszaállítása nem történt meg.",
          u""};
}

void AppendBackupLog(std::u16string_view folder, const std::vector<std::u16string>& lines) {
  std::string bytes;
  // All lines are joined before the file is opened, so the block goes out in a single WriteAll
  // call.
  for (const std::u16string& line : lines) bytes += *oslocale::WideCharToMultiByte(kLogCodePage, line) + "\r\n";
  const std::string path = LogPath(folder);
  os::UniqueFd file = os::OpenForAppend(path);
  if (!file.valid()) Fail(u"Cannot open the backup log", path);
  // Close is checked too, because a write error may only surface there.
  if (!os::WriteAll(file, bytes) || !file.Close()) Fail(u"Cannot write the backup log", path);
}

std::vector<std::u16string> ReadBackupLog(std::u16string_view folder) {
  const std::string path = LogPath(folder);
  const std::optional<std::string> bytes = os::ReadTextFile(path);
  if (!bytes) Fail(u"Cannot read the backup log", path);
  const std::u16string text = *oslocale::MultiByteToWideChar(kLogCodePage, *bytes);
  // Lines end with CR LF (a lone LF or CR ends one too); a last line without an end counts.
  std::vector<std::u16string> lines;
  std::u16string line;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\r' || text[i] == u'\n') {
      // Steps over the LF of a CR LF pair. For "a\r\nb" the CR ends "a" and the LF is skipped,
      // giving "a" and "b"; without the skip there would be an empty line between them.
      if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
      lines.push_back(std::move(line));
      // A moved-from string has no guaranteed content, so it is emptied before the next line is
      // collected.
      line.clear();
    } else {
      line += text[i];
    }
  }
  // Text that ends with a line end adds no extra empty line, and an empty log gives an empty list.
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

// Raises when the file's status cannot be read, so a returned size always comes from an existing
// file.
int64_t ArchiveSize(std::u16string_view archiveName) {
  const std::string path = Utf16ToUtf8(archiveName);
  const std::optional<os::FileStatus> status = os::GetFileStatus(path);
  if (!status) Fail(u"Cannot read the size of", path);
  return status->size;
}
