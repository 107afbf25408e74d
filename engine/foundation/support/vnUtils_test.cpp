/*
 * Checks the support helpers against literal expected results, from pure path strings up to real
 * files and folders. The path, number and GUID cases compare return values alone, while the stream
 * cases write to a memory stream, rewind it and read back in the order of writing. The directory
 * cases build their trees inside temporary folders and look at the disk afterwards, because a true
 * or false answer does not show what was deleted or kept.
 */
#include "engine/foundation/support/vnUtils.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/foundation/support/TvnMemoryStream.h"
#include "platform/os/File.h"
#include "platform/os/OsError.h"
#include "testing/TempDir.h"
#include "platform/rtl/FormatSettings.h"

TEST(vnUtilsPaths, ExtractDirectoryKeepsTheRoot) {
  EXPECT_EQ(ExtractDirectory(u"/dir/file"), u"/dir");
  EXPECT_EQ(ExtractDirectory(u"/file"), u"/");
  // The slash before the name follows another slash, so it is kept and the result is "//", not
  // "/".
  EXPECT_EQ(ExtractDirectory(u"//file"), u"//");
  EXPECT_EQ(ExtractDirectory(u"file"), u"");
  EXPECT_TRUE(IsAbsolutePath(u"/x"));
  EXPECT_FALSE(IsAbsolutePath(u""));
  EXPECT_FALSE(IsAbsolutePath(u"x/y"));
}

TEST(vnUtilsPaths, ExpandPathRelativeTo) {
  struct Case {
    const char16_t* base;
    const char16_t* name;
    const char16_t* expected;
  } cases[] = {
      {u"/a/b/", u"../../x.dat", u"/x.dat"},
      {u"/a", u"./x", u"/a/x"},
      {u"/a", u"", u"/a/"},
      {u"/a/b", u"../../../x", u"/x"},  // never above the root
      {u"/a", u"/x", u"/x"},
      {u"/a", u"..\\x", u"/a/..\\x"},   // a backslash is part of the name
      {u"/a/b", u"Books.qdbt", u"/a/b/Books.qdbt"},
      {u"/a/b/", u"Books!ByTitle.qdbi", u"/a/b/Books!ByTitle.qdbi"},
      {u"/", u"../x", u"/x"},
      {u"", u"x", u"/x"},
  };
  for (const auto& c : cases) EXPECT_EQ(ExpandPathRelativeTo(c.base, c.name), c.expected);
}

TEST(vnUtilsStreams, CountedStringsRoundTrip) {
  TvnMemoryStream s;
  StreamWriteString(s, u"Árvíz");
  StreamWriteString(s, u"");
  StreamWriteString16(s, u"tűrő");
  StreamWriteFixedString16(s, u"ab", 4);
  StreamWriteUInt8(s, 0x7F);
  // In order: 4 + 10 for five characters, 4 for the empty text's count alone, 2 + 8 for four
  // characters, 2 + 8 for the slot of four that holds only two, and 1 for the byte.
  EXPECT_EQ(s.Size(), 4 + 10 + 4 + 2 + 8 + 2 + 8 + 1);
  s.SetPosition(0);
  EXPECT_EQ(StreamReadString(s), u"Árvíz");
  EXPECT_EQ(StreamReadString(s), u"");
  EXPECT_EQ(StreamReadString16(s), u"tűrő");
  EXPECT_EQ(StreamReadFixedString16(s, 4), u"ab");
  // Only the single byte is left, which proves that the slot reader also moved past the two
  // padding characters after "ab".
  EXPECT_EQ(s.Position(), s.Size() - 1);
}

TEST(vnUtilsStreams, CountsBeyondTheDataAreRefused) {
  TvnMemoryStream s;
  // The largest positive signed count, so it is not taken for an empty text; only two bytes follow
  // it.
  StreamWriteUInt32(s, 0x7FFFFFFF);  // a count of two thousand million characters
  StreamWriteUInt16(s, 'a');
  s.SetPosition(0);
  EXPECT_THROW(StreamReadString(s), EReadError);

  TvnMemoryStream t;
  // Three characters need 6 bytes, but only 2 follow.
  StreamWriteUInt16(t, 3);
  StreamWriteUInt16(t, 'a');
  t.SetPosition(0);
  EXPECT_THROW(StreamReadString16(t), EReadError);

  TvnMemoryStream u;
  StreamWriteFixedString16(u, u"abc", 3);
  u.SetPosition(0);
  // All three characters are in the stream, so it is the slot size of 2 that refuses the count,
  // not the end of the data.
  EXPECT_THROW(StreamReadFixedString16(u, 2), EReadError);  // count above the slot
  EXPECT_THROW(StreamWriteFixedString16(u, u"abcd", 3), EWriteError);
  EXPECT_THROW(StreamWriteString16(u, std::u16string(70000, u'x')), EWriteError);
}

TEST(vnUtilsNumbers, SameFloatDigits) {
  // The sum 1e-7 is within 1e-6, so the values pass as both near zero; their relative difference
  // would be 1 and fail.
  EXPECT_TRUE(SameFloatDigits(6, 0, 1e-7));
  // About 0.00001 / 2 = 5e-6, above 1e-6; the next case gives about 5e-7 and passes.
  EXPECT_FALSE(SameFloatDigits(6, 1, 1.00001));
  EXPECT_TRUE(SameFloatDigits(6, 1, 1.000001));
  EXPECT_TRUE(SameFloatDigits(2, -3.001, -3.002));
  EXPECT_FALSE(SameFloatDigits(6, 1, -1));
  EXPECT_EQ(NegativeOrZero(-5), -5);
  EXPECT_EQ(NegativeOrZero(7), 0);
}

TEST(vnUtilsGuids, CompareGuidsFollowsTheIndexOrder) {
  TGUID a, b;
  // Read as one little-endian number, bytes 8 and 9 give 256 for a and 255 for b, so a is greater
  // although its byte 8 is smaller.
  a.D4[1] = 1;    // byte 9
  b.D4[0] = 255;  // byte 8
  EXPECT_EQ(CompareGuids(a, b), 1);
  EXPECT_EQ(CompareGuids(b, a), -1);

  TGUID c, d;
  c.D4[7] = 1;  // byte 15 decides before byte 10
  d.D4[2] = 9;
  EXPECT_EQ(CompareGuids(c, d), 1);

  TGUID e, f;
  // As a signed number this would be negative and sort first; D1 also decides before D2 is looked
  // at.
  e.D1 = 0x80000000;  // unsigned
  f.D2 = 0xFFFF;
  EXPECT_EQ(CompareGuids(e, f), 1);

  TGUID g;
  SetMaxGuid(g);
  EXPECT_EQ(CompareGuids(g, g), 0);
  EXPECT_EQ(CompareGuids(a, g), -1);
  ClearGuid(g);
  EXPECT_EQ(g, TGUID{});
}

TEST(vnUtilsSettings, ReadsTheProcessFormatSettings) {
  // These literals hold only under matching process settings, which the test does not set itself;
  // the day name is compared with the settings' own array, where Sunday has index 0.
  EXPECT_EQ(GetDecimalSeparator(), u',');
  EXPECT_EQ(CurrentShortDateFormat(), u"yyyy.mm.dd");
  EXPECT_EQ(CurrentLongTimeFormat(), u"h:nn:ss");
  EXPECT_EQ(LongDayNameOf(1), FormatSettings().LongDayNames[0]);
  EXPECT_THROW(Precondition(false, u"kell"), EvnPreconditionFailed);
  EXPECT_NO_THROW(Precondition(true, u"kell"));
}

namespace {
// Leaves a file of exactly one byte, the size GetFileSize64 is later checked against.
void Touch(const std::string& path) { std::ofstream(path) << "x"; }
// Looks at the link itself rather than its target, so a removed link and a removed target can be
// told apart.
bool Exists(const std::string& path) { return std::filesystem::exists(std::filesystem::symlink_status(path)); }
}  // namespace

TEST(vnUtilsDirectories, ForceDirectoryPathAndIsDirectory) {
  testing_support::TempDir tmp;
  EXPECT_TRUE(ForceDirectoryPath(tmp.file16("a/b/c/")));
  EXPECT_TRUE(IsDirectory(tmp.file16("a/b/c")));
  EXPECT_TRUE(ForceDirectoryPath(tmp.file16("a/b")));
  Touch(tmp.file("f"));
  EXPECT_FALSE(IsDirectory(tmp.file16("f")));
  EXPECT_FALSE(ForceDirectoryPath(tmp.file16("f/sub")));  // a file stands in the way
  EXPECT_TRUE(ForceDirectoryPath(u"/"));
}

TEST(vnUtilsDirectories, DeleteDirectoryTreeRefusals) {
  testing_support::TempDir tmp;
  Touch(tmp.file("keep"));
  for (const std::u16string& dir : {std::u16string(u"/"), std::u16string(u"//"), std::u16string(u""),
                                    std::u16string(u"relative/dir"), tmp.file16("missing")})
    EXPECT_FALSE(DeleteDirectoryTree(dir, true));
  EXPECT_TRUE(Exists(tmp.file("keep")));
}

TEST(vnUtilsDirectories, DeleteDirectoryTreeEmptiesTheFolder) {
  testing_support::TempDir tmp;
  testing_support::TempDir outside;
  Touch(outside.file("precious"));
  std::filesystem::create_directories(tmp.file("root/sub/deeper"));
  std::filesystem::create_directories(tmp.file("root/.hidden"));
  Touch(tmp.file("root/a.txt"));
  Touch(tmp.file("root/.dotfile"));
  Touch(tmp.file("root/sub/deeper/b"));
  Touch(tmp.file("root/.hidden/c"));
  // A read-only file has to be deleted like the others.
  std::filesystem::permissions(tmp.file("root/a.txt"), std::filesystem::perms::owner_read);
  std::filesystem::create_directory_symlink(outside.path(), tmp.file("root/link"));

  // Without recursion only the files of the folder go.
  EXPECT_TRUE(DeleteDirectoryTree(tmp.file16("root/"), false));
  EXPECT_FALSE(Exists(tmp.file("root/a.txt")));
  EXPECT_FALSE(Exists(tmp.file("root/.dotfile")));
  EXPECT_TRUE(Exists(tmp.file("root/sub/deeper/b")));
  // A link to a folder is treated as a sub-folder here, so it stays until the recursive call.
  EXPECT_TRUE(Exists(tmp.file("root/link")));

  EXPECT_TRUE(DeleteDirectoryTree(tmp.file16("root"), true));
  EXPECT_TRUE(Exists(tmp.file("root")));
  EXPECT_FALSE(Exists(tmp.file("root/sub")));
  EXPECT_FALSE(Exists(tmp.file("root/link")));
  EXPECT_TRUE(Exists(outside.file("precious")));  // the link was not followed
  EXPECT_TRUE(Exists(tmp.file("root/.hidden/c")));  // folders starting with "." are skipped
}

TEST(vnUtilsDirectories, DeleteDirectoryTreeStopsAtAFileInUse) {
  testing_support::TempDir tmp;
  std::filesystem::create_directories(tmp.file("d"));
  Touch(tmp.file("d/a"));
  Touch(tmp.file("d/b"));
  // Opened with no sharing, so deleting "b" fails with a sharing violation while h is open.
  const os::FileHandle h = os::CreateFile(tmp.file("d/b"), os::GENERIC_READ, 0, os::OPEN_EXISTING);
  ASSERT_NE(h, os::INVALID_HANDLE_VALUE);
  try {
    DeleteDirectoryTree(tmp.file16("d"), true);
    ADD_FAILURE() << "no exception";
  } catch (const EOSError& e) {
    EXPECT_EQ(e.Message(), u"Cannot delete file \"" + tmp.file16("d/b") + u"\".");
    EXPECT_EQ(e.ErrorCode(), os::ERROR_SHARING_VIOLATION);
  }
  // Relies on "a" being visited before "b".
  EXPECT_FALSE(Exists(tmp.file("d/a")));  // deleted before the failure
  EXPECT_TRUE(Exists(tmp.file("d/b")));

  EXPECT_EQ(GetFileSize64(h), 1);
  EXPECT_TRUE(LockFileRange(h, 0, 10, true));
  // Bytes 5 to 6 lie inside the range already locked, so even the same handle is refused, and
  // passing false for forWrite makes no difference.
  EXPECT_FALSE(LockFileRange(h, 5, 6, false));
  EXPECT_TRUE(UnlockFileRange(h, 0, 10, true));
  // An empty range cannot be locked.
  EXPECT_FALSE(LockFileRange(h, 3, 3, true));
  os::CloseHandle(h);
  EXPECT_THROW(GetFileSize64(h), EOSError);
}
