/*
 * Checks the backup log byte by byte on disk and then through its own reader. Blocks are built
 * from a fixed time, appended to a log in a fresh temporary folder and compared with the expected
 * code page 1250 text, so encoding, line ends and append order are pinned together. The remaining
 * tests cover paths that cannot be opened and a log whose last line has no line end.
 */
#include "app/core/archive/BackupLog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/rtl/Exceptions.h"
#include "testing/TempDir.h"

namespace {

using testing_support::TempDir;

// Binary mode keeps CR LF as two bytes, so the comparison sees the line ends exactly as written.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(BackupLog, BlocksAreAppendedInCodePage1250WithCrLf) {
  TempDir dir;
  // A date and a time of day add up to one TDateTime. The hour 9 must appear without a leading
  // zero, while minute 5 and second 4 become "05" and "04".
  const TDateTime when = EncodeDate(2026, 3, 7) + EncodeTime(9, 5, 4, 0);
  AppendBackupLog(dir.path16(), BackupLogBlock(when, u"/home/ő/mentés.zip", 123456, 66));
  AppendBackupLog(dir.path16(), RestoreLogBlock(when, u"/home/ő/mentés.zip", 123456, false));
  AppendBackupLog(dir.path16(), RestoreLogBlock(when, u"/x.bak", 0, true));

  // "ő" is 0xF5, "é" 0xE9, "á" 0xE1, "ö" 0xF6, "í" 0xED, "ű" 0xFB in code page 1250.
  const std::string expected =
      "2026.03.07 9:05:04 Ment\xE9s k\xE9sz\xEDt\xE9se az adat\xE1llom\xE1nyokr\xF3l !\r\n"
      "C\xE9l \xE1llom\xE1ny: /home/\xF5/ment\xE9s.zip  123456 byte.\r\n"
      "T\xF6m\xF6r\xEDtve: 66 \xE1llom\xE1ny.\r\n"
      "\r\n"
      "2026.03.07 9:05:04 Mentett adat\xE1llom\xE1nyok vissza\xE1ll\xEDt\xE1sa !\r\n"
      "Forr\xE1s \xE1llom\xE1ny: /home/\xF5/ment\xE9s.zip  123456 byte.\r\n"
      "Hiba l\xE9pett fel, adat\xE1llom\xE1nyok vissza\xE1ll\xEDt\xE1sa nem t\xF6rt\xE9nt meg.\r\n"
      "\r\n"
      "2026.03.07 9:05:04 Mentett adat\xE1llom\xE1nyok vissza\xE1ll\xEDt\xE1sa !\r\n"
      "Forr\xE1s \xE1llom\xE1ny: /x.bak  0 byte.\r\n"
      "Adat\xE1llom\xE1nyok vissza\xE1ll\xEDt\xE1sa megt\xF6rt\xE9nt.\r\n"
      "\r\n";
  EXPECT_EQ(ReadFile(dir.file("M_Naplo.txt")), expected);

  const std::vector<std::u16string> lines = ReadBackupLog(dir.path16());
  // Three blocks of three text lines and one empty line each give 3 * 4 = 12, and index 3 is the
  // first separator.
  ASSERT_EQ(lines.size(), 12u);  // the empty separator lines count
  EXPECT_EQ(lines[1], u"Cél állomány: /home/ő/mentés.zip  123456 byte.");
  EXPECT_EQ(lines[3], u"");
}

TEST(BackupLog, FilesThatCannotBeWrittenOrReadRaise) {
  TempDir dir;
  EXPECT_THROW(ReadBackupLog(dir.path16()), EInOutError);
  EXPECT_THROW(ArchiveSize(dir.file16("missing.zip")), EInOutError);
  EXPECT_THROW(AppendBackupLog(dir.file16("missing-folder"), {u"x"}), EInOutError);
  // A folder of the log's name makes opening fail although the database folder itself exists,
  // unlike the case before it.
  std::filesystem::create_directory(dir.file("M_Naplo.txt"));  // in the way of the file
  EXPECT_THROW(AppendBackupLog(dir.path16(), {u"x"}), EInOutError);
}

// The text after the last CR LF must come back as a line of its own: "a", the empty line and "b"
// make three.
TEST(BackupLog, ALastLineWithoutItsEndIsCounted) {
  TempDir dir;
  std::ofstream(dir.file("M_Naplo.txt"), std::ios::binary) << "a\r\n\r\nb";
  EXPECT_EQ(ReadBackupLog(dir.path16()), (std::vector<std::u16string>{u"a", u"", u"b"}));
}

}  // namespace
