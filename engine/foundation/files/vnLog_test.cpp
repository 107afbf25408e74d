/*
 * Runs the log against real files in temporary folders and checks names, contents, sharing and
 * errors. Each test configures a log, switches it on through the threshold, which creates the
 * first file, and then inspects the folder. Time stamps vary, so contents are compared after
 * Digits has masked every digit.
 */
#include "engine/foundation/files/vnLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/os/File.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FileUtils.h"
#include "testing/TempDir.h"

namespace {

// Binary mode keeps the CR LF pairs that the expected texts spell out.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> Files(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename());
  // Directory iteration has no defined order, so sorting makes the lists comparable.
  std::sort(names.begin(), names.end());
  return names;
}

// The text with every digit shown as "9", so that time stamps compare with a template.
std::string Digits(std::string text) {
  for (char& c : text)
    if (c >= '0' && c <= '9') c = '9';
  return text;
}

}  // namespace

TEST(vnLog, WritesFormattedLinesUpToTheThreshold) {
  testing_support::TempDir dir;
  {
    // The inner block ends the log's life, closing its file before the text is read back.
    TvnLog log;
    EXPECT_EQ(log.FilePath(), u"%TEMP%/Log.txt");
    EXPECT_EQ(log.SeverityThreshold(), -1);
    log.SetFilePath(dir.file16("Logs/Log.txt"));
    log.Log(1, u"Page Manager", u"off");  // the log is off: nothing is created
    EXPECT_FALSE(std::filesystem::exists(dir.file("Logs")));
    log.SetSeverityThreshold(2);
    log.Log(3, u"Page Manager", u"too detailed");
    // The page number 7 reads as 9 after masking, and "ö" must arrive as the single byte F6 of
    // code page 1252.
    log.Log(1, u"Page Manager", u"page %d of \"%s\" lost", {7, u"Könyv.qdbt"});
    log.Log(2, u"Page Manager", u"warning");
  }
  const std::string text = ReadFile(dir.file("Logs/Log0001.txt"));
  EXPECT_EQ(Digits(text),
            "ERR 9999-99-99 99:99:99.999 page 9 of \"K\xF6nyv.qdbt\" lost\r\n"
            "War 9999-99-99 99:99:99.999 warning\r\n");
}

TEST(vnLog, CsvFilesStartWithTheHeaderLine) {
  testing_support::TempDir dir;
  TvnLog log;
  log.SetFilePath(dir.file16("Log.csv"));
  log.SetLogFormat(lfCSV);
  // Set before the threshold, since the header line is written as soon as the file opens. Its "v2"
  // is compared as "v9".
  log.SetLogHeader(u"\"MESSAGE\" v%d", {2});
  log.SetSeverityThreshold(4);
  log.Log(1, u"Page Manager", u"flush failed");
  const std::string text = ReadFile(dir.file("Log0001.csv"));
  EXPECT_EQ(Digits(text),
            "\"SEVERITY\";\"TIMESTAMP\";\"SUBSYSTEM\";\"MESSAGE\" v9\r\n"
            "ERR;9999-99-99 99:99:99.999;Page Manager;flush failed\r\n");
}

TEST(vnLog, RotatesBySizeAndKeepsTheCount) {
  testing_support::TempDir dir;
  // Five numbered files, 3 to 7, match the default count of 5, so opening one more must push out
  // the oldest.
  for (int n = 3; n <= 7; ++n) std::ofstream(dir.file("Log000" + std::to_string(n) + ".txt")) << n;
  std::ofstream(dir.file("Log00x1.txt")) << "not numbered";
  std::ofstream(dir.file("Log0000.txt")) << "number 0";
  TvnLog log;
  log.SetFilePath(dir.file16("Log.txt"));
  log.SetSeverityThreshold(0);  // deletes Log0003.txt, creates Log0008.txt
  using V = std::vector<std::string>;
  EXPECT_EQ(Files(dir.path()), (V{"Log0000.txt", "Log0004.txt", "Log0005.txt", "Log0006.txt",
                                  "Log0007.txt", "Log0008.txt", "Log00x1.txt"}));
  log.SetLogFileSize(40);
  log.Log(0, u"", u"first line of the log file");  // 58 bytes: reaches the size
  // The long line went into Log0008.txt whole, because that file was still empty when its size was
  // tested.
  EXPECT_EQ(Files(dir.path()).size(), 7u);
  // Now the size is past 40, so this call drops Log0004.txt and opens Log0009.txt before writing.
  log.Log(0, u"", u"second");
  EXPECT_EQ(Files(dir.path()), (V{"Log0000.txt", "Log0005.txt", "Log0006.txt", "Log0007.txt",
                                  "Log0008.txt", "Log0009.txt", "Log00x1.txt"}));
  EXPECT_NE(ReadFile(dir.file("Log0009.txt")).find("second"), std::string::npos);
  // The open file denies others the right to write.
  EXPECT_EQ(FileOpen(dir.file16("Log0009.txt"), fmOpenWrite | fmShareDenyNone), -1);
  // Reading is still allowed while the log holds the file.
  const int reader = FileOpen(dir.file16("Log0009.txt"), fmOpenRead | fmShareDenyNone);
  EXPECT_GE(reader, 0);
  os::CloseHandle(reader);
}

TEST(vnLog, RenumbersAfterTheLastNumber) {
  testing_support::TempDir dir;
  std::ofstream(dir.file("Log9998.txt")) << "a";
  std::ofstream(dir.file("Log9999.txt")) << "b";
  TvnLog log;
  log.SetFilePath(dir.file16("Log.txt"));
  // Two files are within the count, so nothing is deleted; 9999 + 1 exceeds the four-digit range
  // and triggers the renaming.
  log.SetSeverityThreshold(0);
  using V = std::vector<std::string>;
  EXPECT_EQ(Files(dir.path()), (V{"Log0001.txt", "Log0002.txt", "Log0003.txt"}));
  // The contents show that the old files were moved in order, not recreated.
  EXPECT_EQ(ReadFile(dir.file("Log0001.txt")), "a");
  EXPECT_EQ(ReadFile(dir.file("Log0002.txt")), "b");
}

TEST(vnLog, AFileThatCannotBeCreatedIsReported) {
  testing_support::TempDir dir;
  // A plain file takes the folder's name, so the folder cannot exist and creating the log file in
  // it fails.
  std::ofstream(dir.file("blocker")) << "a file where the folder should be";
  TvnLog log;
  log.SetFilePath(dir.file16("blocker/Log.txt"));
  try {
    log.SetSeverityThreshold(1);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"Cannot create log file \"" + dir.file16("blocker/Log0001.txt") + u"\"");
  }
  // The failed switch-on leaves the log off, as the threshold is stored only after the file has
  // opened.
  EXPECT_EQ(log.SeverityThreshold(), -1);
}
