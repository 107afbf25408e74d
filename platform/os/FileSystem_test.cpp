/*
 * Runs the path functions against real files in a temporary folder, reading results back through
 * the standard library so that the functions are not checked by themselves alone. Failures are
 * provoked with paths below a folder that was never made, and errno is read directly after the
 * failing call, before another call can change it.
 */
#include "platform/os/FileSystem.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "testing/TempDir.h"

namespace {

using testing_support::TempDir;

// Binary mode keeps each byte as stored, so the line ends can be compared exactly.
std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(FileSystem, StatusTellsFilesFromFoldersAndMissingPaths) {
  const TempDir dir;
  std::ofstream(dir.file("a.txt")) << "12345";
  const auto file = os::GetFileStatus(dir.file("a.txt"));
  ASSERT_TRUE(file);
  EXPECT_EQ(file->size, 5);
  EXPECT_TRUE(file->regular);
  // The clock is read after the file was written, so a minute of difference is allowed.
  EXPECT_NEAR(static_cast<double>(file->modified), static_cast<double>(std::time(nullptr)), 60);
  const auto folder = os::GetFileStatus(dir.path());
  ASSERT_TRUE(folder);
  EXPECT_FALSE(folder->regular);
  EXPECT_FALSE(os::GetFileStatus(dir.file("missing")));
  EXPECT_EQ(errno, ENOENT);
}

TEST(FileSystem, FileTimesReadAsTheLocalCalendar) {
  // The tests run with TZ=UTC: the seconds since 1970 read as the UTC calendar.
  const std::tm local = os::LocalTime(951827696);  // 2000-02-29 12:34:56 UTC
  // tm_year counts from 1900 and tm_mon from 0, so the raw fields here are 100 and 1.
  EXPECT_EQ(local.tm_year + 1900, 2000);
  EXPECT_EQ(local.tm_mon + 1, 2);
  EXPECT_EQ(local.tm_mday, 29);
  EXPECT_EQ(local.tm_hour, 12);
  EXPECT_EQ(local.tm_min, 34);
  EXPECT_EQ(local.tm_sec, 56);
}

TEST(FileSystem, AppendingCreatesTheFileAndKeepsWhatItHeld) {
  const TempDir dir;
  for (const char* bytes : {"first\r\n", "second\r\n"}) {
    // The descriptor closes at the end of each pass, so the second pass must reopen the file and
    // keep the first line.
    const os::UniqueFd file = os::OpenForAppend(dir.file("log.txt"));
    ASSERT_TRUE(file.valid());
    EXPECT_TRUE(os::WriteAll(file, bytes));
  }
  EXPECT_EQ(Contents(dir.file("log.txt")), "first\r\nsecond\r\n");
  EXPECT_FALSE(os::OpenForAppend(dir.file("missing/log.txt")).valid());
  EXPECT_EQ(errno, ENOENT);
}

TEST(FileSystem, UniqueFoldersAreNewAndFilesCanBeMadeOnlyInAFolderThatIsThere) {
  const TempDir dir;
  const auto first = os::CreateUniqueFolder(dir.file("work"));
  // The same prefix twice: only the six generated characters can keep the names apart.
  const auto second = os::CreateUniqueFolder(dir.file("work"));
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);
  EXPECT_TRUE(std::filesystem::is_directory(*first));
  EXPECT_TRUE(std::filesystem::path(*first).filename().string().starts_with("work"));
  EXPECT_FALSE(os::CreateUniqueFolder(dir.file("missing/work")));

  EXPECT_TRUE(os::CanCreateFileIn(*first));
  EXPECT_TRUE(std::filesystem::is_empty(*first));  // the trial file is gone
  EXPECT_FALSE(os::CanCreateFileIn(dir.file("missing")));
}

TEST(FileSystem, TheCurrentFolderChangesOnlyToAFolderThatIsThere) {
  const TempDir dir;
  const std::filesystem::path before = std::filesystem::current_path();
  ASSERT_TRUE(os::SetCurrentFolder(dir.path()));
  // canonical resolves links in the temporary path, since current_path reports the resolved
  // folder.
  EXPECT_EQ(std::filesystem::current_path(), std::filesystem::canonical(dir.path()));
  EXPECT_FALSE(os::SetCurrentFolder(dir.file("missing")));
  EXPECT_EQ(std::filesystem::current_path(), std::filesystem::canonical(dir.path()));
  // The current folder belongs to the whole process, so it is put back for later tests, and before
  // dir goes out of scope.
  std::filesystem::current_path(before);
}

}  // namespace
