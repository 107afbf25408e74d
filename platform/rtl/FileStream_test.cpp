/*
 * Runs file streams against real files in a temporary directory, following one file through
 * writing, cutting, reopening and reading. It then checks the messages of failed opens and the
 * resolution of names. Sharing is tested within one process, by opening a file that another stream
 * still holds.
 */
#include "platform/rtl/FileStream.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Unicode.h"
#include "testing/TempDir.h"

TEST(FileStream, WritesReadsSeeksAndSizes) {
  testing_support::TempDir dir;
  const std::u16string name = dir.file16("s.bin");
  {
    // The inner block closes this stream before the file is reopened; fmCreate shares with nobody,
    // so the second open would otherwise fail.
    TFileStream s(name, fmCreate);
    s.WriteBuffer("abcdef", 6);
    EXPECT_EQ(s.Position(), 6);
    EXPECT_EQ(s.Size(), 6);
    // Cutting to 4 bytes also moves the position back from 6.
    s.SetSize(int64_t{4});
    EXPECT_EQ(s.Position(), 4);
    EXPECT_EQ(s.Seek(int64_t{-1}, TSeekOrigin::soEnd), 3);
  }
  TFileStream s(name, fmOpenRead | fmShareDenyWrite);
  char buf[8] = {};
  // Asking for 8 bytes yields the 4 that are left, and the next read answers 0 for the end.
  EXPECT_EQ(s.Read(buf, 8), 4);
  EXPECT_EQ(std::string(buf, 4), "abcd");
  EXPECT_EQ(s.Read(buf, 8), 0);
  // A read-only stream cannot write: nothing moves and WriteBuffer raises.
  EXPECT_EQ(s.Write("x", 1), 0);
  EXPECT_THROW(s.WriteBuffer("x", 1), EWriteError);
  EXPECT_THROW(s.SetSize(int64_t{0}), EOSError);
}

TEST(FileStream, OpenAndCreateFailuresNameTheFileAndTheReason) {
  testing_support::TempDir dir;
  try {
    TFileStream s(dir.file16("missing.bin"), fmOpenRead);
    FAIL();
  } catch (const EFOpenError& e) {
    EXPECT_EQ(e.Message(), u"Cannot open file \"" + dir.file16("missing.bin") +
                               u"\". The system cannot find the file specified.");
  }
  EXPECT_THROW(TFileStream(dir.file16("no/x.bin"), fmCreate), EFCreateError);
  TFileStream held(dir.file16("held.bin"), fmCreate);
  try {
    // The newcomer offers to share everything, but the holder's refusal decides.
    TFileStream s(dir.file16("held.bin"), fmOpenRead | fmShareDenyNone);
    FAIL();
  } catch (const EFOpenError& e) {
    EXPECT_NE(e.Message().find(u"being used by another process"), std::u16string::npos);
  }
}

TEST(FileUtils, ExpandsNamesAgainstTheCurrentDirectory) {
  char cwd[4096];
  ASSERT_TRUE(getcwd(cwd, sizeof cwd));
  const std::u16string here = Utf8ToUtf16(cwd);
  EXPECT_EQ(ExpandFileName(u"x.qdbt"), here + u"/x.qdbt");
  EXPECT_EQ(ExpandFileName(u"/a/b/../c/./d"), u"/a/c/d");
  // ".." at the root stays at the root.
  EXPECT_EQ(ExpandFileName(u"/.."), u"/");
  EXPECT_EQ(ExpandFileName(u"/a/b/"), u"/a/b/");
}
