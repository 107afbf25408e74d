/*
 * Checks the errno table by plain numbers, the separation of the last error between threads, and
 * the message texts including the fallback for unknown codes.
 */
#include "platform/os/OsError.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

using namespace os;

TEST(OsError, MapsErrnoOntoPlatformNumbers) {
  // The literal numbers pin the values themselves, so a changed enumerator fails here too; 12345
  // stands for an errno without a case.
  struct Case { int err; unsigned code; } cases[] = {
      {ENOENT, 2}, {ENOTDIR, 3}, {EACCES, 5}, {EBADF, 6}, {EAGAIN, 33},
      {EEXIST, 183}, {ENOSPC, 112}, {ENOTEMPTY, 145}, {12345, 31},
  };
  for (const auto& c : cases) EXPECT_EQ(OsErrorFromErrno(c.err), c.code) << c.err;
}

TEST(OsError, LastErrorIsPerThread) {
  SetLastOsError(ERROR_SHARING_VIOLATION);
  std::thread([] {
    // The new thread sees 0, not the 32 set by its parent.
    EXPECT_EQ(GetLastOsError(), 0u);
    errno = ENOENT;
    EXPECT_EQ(SetLastOsErrorFromErrno(), ERROR_FILE_NOT_FOUND);
  }).join();
  EXPECT_EQ(GetLastOsError(), 32u);
}

TEST(OsError, TextsNameTheError) {
  EXPECT_EQ(SysErrorMessage(32),
            u"The process cannot access the file because it is being used by another process.");
  EXPECT_EQ(SysErrorMessage(33), u"The process cannot access the file because another process "
                                 u"has locked a portion of the file.");
  EXPECT_EQ(SysErrorMessage(224).substr(0, 14), u"Access Denied.");
  EXPECT_EQ(SysErrorMessage(99999), u"Unknown error 99999.");
}
