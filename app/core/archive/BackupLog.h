#pragma once
// The backup log "M_Naplo.txt" of the database folder, which backup and restore runs append
// a block to: single-byte text in code page 1250 (every Hungarian letter) with CR LF line
// ends, created when missing. A block's first line starts with the date and time of the
// run's end ("yyyy.mm.dd h:nn:ss", the short date and long time formats); an empty line
// ends it:
//   backup   "<when> Mentés készítése az adatállományokról !"
//            "Cél állomány: <archive>  <size> byte."
//            "Tömörítve: <count> állomány."
//   restore  "<when> Mentett adatállományok visszaállítása !"
//            "Forrás állomány: <archive>  <size> byte."
//            "Adatállományok visszaállítása megtörtént." or
//            "Hiba lépett fel, adatállományok visszaállítása nem történt meg."
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/DateTime.h"

inline constexpr std::u16string_view kBackupLogName = u"M_Naplo.txt";

std::vector<std::u16string> BackupLogBlock(TDateTime when, std::u16string_view archiveName, int64_t archiveSize,
                                           int packedFiles);
std::vector<std::u16string> RestoreLogBlock(TDateTime when, std::u16string_view archiveName, int64_t archiveSize,
                                            bool restored);

// Appends the lines to `folder` + "/M_Naplo.txt". Raises EInOutError when the file cannot
// be opened or written.
void AppendBackupLog(std::u16string_view folder, const std::vector<std::u16string>& lines);

// The log's lines, read from code page 1250 (empty lines count); raises EInOutError when
// the file cannot be read.
std::vector<std::u16string> ReadBackupLog(std::u16string_view folder);

// The size in bytes of the archive file; raises EInOutError when it cannot be read.
int64_t ArchiveSize(std::u16string_view archiveName);
