#include "platform/os/TextFile.h"

#include <gtest/gtest.h>

namespace {

TEST(TextFile, ReadsFilesWithoutASizeToTheirEndAndMissingOnesAsNothing) {
  // /proc files report the size 0.
  const auto status = os::ReadTextFile("/proc/self/status");
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->starts_with("Name:"));
  EXPECT_NE(status->find("\nPid:"), std::string::npos);
  EXPECT_FALSE(os::ReadTextFile("/proc/self/no-such-file"));
  EXPECT_FALSE(os::ReadTextFile("/proc"));  // a folder cannot be read
}

}  // namespace
