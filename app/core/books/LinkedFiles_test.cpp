/*
 * Checks the linked-file functions, from the texts they derive up to rows posted in a table.
 * LinkedFileMachineTest builds a pretended machine: real files in a temporary folder, with mount,
 * label and serial data served by a FakeVolumeSource, so the drive kinds do not depend on the
 * hardware. The other tests use plain inputs, the tables of the book window fixture, or the
 * volumes of the machine they run on.
 */
#include "app/core/books/LinkedFiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <ctime>
#include <filesystem>
#include <fstream>

#include "app/core/books/DiskInfo.h"
#include "platform/dataset/DatabaseError.h"
#include "platform/widgets/Dialogs.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Unicode.h"
#include "testing/BookWindowFixture.h"
#include "testing/FakeVolumeSource.h"
#include "testing/TempDir.h"

namespace {

using testing_support::BookWindowFixture;
using testing_support::FakeVolumeSource;
using testing_support::TempDir;

TEST(LinkedFiles, TypeTextByExtensionInAnyCase) {
  // The last three names count as having no extension: one has no point, one has only a leading
  // point, and one has its point in the folder part.
  const std::pair<const char16_t*, const char16_t*> cases[] = {
      {u"a.pdf", u"Adobe Acrobat"},   {u"/x/B.PDF", u"Adobe Acrobat"}, {u"c.Djvu", u"Djvu Dokumentum"},
      {u"d.djv", u"Djvu Dokumentum"}, {u"e.JpEg", u"JPEG Fotó"},       {u"f.tiff", u"TIFF Fotó"},
      {u"g.html", u"HTML"},           {u"h.wk4", u"Lotus 1-2-3"},      {u"i.pps", u"MS PowerPoint"},
      {u"j.wav", u"Audio"},           {u"k.dib", u"DIB Fotó"},         {u"l.epub", u"Ismeretlen"},
      {u"noextension", u"Ismeretlen"}, {u".pdf", u"Ismeretlen"},       {u"dir.pdf/name", u"Ismeretlen"},
  };
  for (const auto& [name, type] : cases) EXPECT_EQ(LinkedFileType(name), type) << Utf16ToUtf8(name);
}

TEST(LinkedFiles, MediaTextOfDriveKindAndFileSystem) {
  const std::array<std::array<const char16_t*, 3>, 9> cases{{
      {u"Removable", u"vfat", u"Eltávolítható"},
      {u"Fixed", u"ext4", u"Fix (pl. HDD)"},
      {u"CDROM", u"CDFS", u"CD lemez"},
      {u"CDROM", u"UDF", u"DVD lemez"},
      {u"CDROM", u"hfs", u"CDROM"},
      {u"Remote", u"nfs4", u"Net Drive"},
      {u"RamDisk", u"tmpfs", u"RamDisk"},
      {u"No Type Information", u"", u"No Type Information"},
      {u"Root Directory does not exist", u"", u"Root Directory does not exist"},
  }};
  for (const auto& [kind, fs, media] : cases) EXPECT_EQ(MediaText(kind, fs), media);
}

TEST(LinkedFiles, TimeCutFromTheDateTimeText) {
  EXPECT_EQ(TimeOfDateTimeText(u"2026.03.05 9:05:00"), u"9:05");
  EXPECT_EQ(TimeOfDateTimeText(u"2026.03.05 10:05:00"), u"10:05");
  EXPECT_EQ(TimeOfDateTimeText(u"2026.03.05"), u"");
}

// A machine with a USB stick, a CD, a DVD, a network share, a RAM disk and a fixed disk,
// each a real folder of the temporary folder with a file below it.
class LinkedFileMachineTest : public ::testing::Test {
protected:
  LinkedFileMachineTest() {
    const std::string root = dir.path();
    // Each line follows the kernel's mountinfo format: mount id, parent id, device number, root,
    // mount point and options, then after the dash the file system type, source and further
    // options. The device number, such as 8:17, ties a mount to the removable flags and labels
    // below.
    source.files["/proc/self/mountinfo"] = "1 0 254:0 / " + root + " rw - ext4 /dev/vda rw\n" +
                                           "2 1 8:17 / " + root + "/stick rw - vfat /dev/sdb1 rw\n" +
                                           "3 1 11:0 / " + root + "/cd ro - iso9660 /dev/sr0 ro\n" +
                                           "4 1 11:1 / " + root + "/dvd ro - udf /dev/sr1 ro\n" +
                                           "5 1 0:50 / " + root + "/share rw - cifs //server/konyvek rw\n" +
                                           "6 1 0:51 / " + root + "/ram rw - tmpfs tmpfs rw\n";
    // The stick is a partition, and sysfs keeps the removable flag with the disk above it, hence
    // the ".."; 254:0 has the flag in its own folder.
    source.files["/sys/dev/block/8:17/../removable"] = "1\n";
    source.files["/sys/dev/block/254:0/removable"] = "0\n";
    source.links["/dev/disk/by-label"] = {{"PENDRIVE", "8:17", "/dev/sdb1"}, {"KONYVEK_CD", "11:0", "/dev/sr0"},
                                          {"FILMEK", "11:1", "/dev/sr1"}};
    source.links["/dev/disk/by-uuid"] = {{"1234-abcd", "8:17", "/dev/sdb1"}};
    // "disk" has no mount line of its own, so it lies on the root mount and gives the fixed-disk
    // case.
    for (const char* folder : {"stick", "cd", "dvd", "share", "ram", "disk"}) {
      std::filesystem::create_directories(root + "/" + folder + "/konyvek");
      WriteFile(std::string(root) + "/" + folder + "/konyvek/a.pdf", 7, 2026, 3, 5, 9, 5);
    }
  }

  // ASSERT_EQ returns from the function it stands in, so this helper has to be void; after a
  // failure here the constructor still goes on to the next file.
  static void WriteFile(const std::string& path, size_t size, int year, int month, int day, int hour, int minute) {
    std::ofstream(path, std::ios::binary) << std::string(size, 'x');
    std::tm when{};
    when.tm_year = year - 1900, when.tm_mon = month - 1, when.tm_mday = day, when.tm_hour = hour, when.tm_min = minute;
    const std::time_t seconds = timegm(&when);
    const utimbuf times{seconds, seconds};
    ASSERT_EQ(utime(path.c_str(), &times), 0);
  }
  std::u16string Path(const std::string& relative) const { return Utf8ToUtf16(dir.path() + "/" + relative); }

  // The order matters, since members are built from the top and destroyed from the bottom: scoped
  // refers to source, and diskInfo is made with owner, so each stands below what it uses.
  TempDir dir;
  FakeVolumeSource source;
  os::ScopedVolumeSource scoped{source};
  TComponent owner{nullptr};
  TDiskInfo diskInfo{owner, u"DiskInfo1"};
};

TEST_F(LinkedFileMachineTest, RowsOfFilesOnEveryKindOfDrive) {
  struct Case {
    const char* folder;
    const char16_t* volume;
    const char16_t* media;
  };
  // The share, the RAM disk and the fixed disk have no entry under by-label, so their volume names
  // are empty.
  const Case cases[] = {
      {"stick", u"PENDRIVE", u"Eltávolítható"}, {"cd", u"KONYVEK_CD", u"CD lemez"}, {"dvd", u"FILMEK", u"DVD lemez"},
      {"share", u"", u"Net Drive"},             {"ram", u"", u"RamDisk"},           {"disk", u"", u"Fix (pl. HDD)"},
  };
  // One diskInfo serves all six files, so a value left over from the previous drive would show up
  // as a wrong volume or media text.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    const TLinkedFile file = ReadLinkedFile(Path(std::string(c.folder) + "/konyvek/a.pdf"), diskInfo);
    EXPECT_EQ(file.FNEV, u"a.pdf");
    EXPECT_EQ(file.FHELY, Path(std::string(c.folder) + "/konyvek"));
    EXPECT_EQ(file.FTIP, u"Adobe Acrobat");
    EXPECT_EQ(file.DNAME, c.volume);
    EXPECT_EQ(file.media, c.media);
    EXPECT_EQ(file.FDAT, u"2026.03.05");
    EXPECT_EQ(file.FTIME, u"9:05");
    EXPECT_EQ(file.FSIZE, 7);
  }
  EXPECT_EQ(diskInfo.DriveType(), u"Fixed");
}

TEST_F(LinkedFileMachineTest, DiskInformationOfAFolder) {
  diskInfo.SetDrive(Path("stick/konyvek"));
  EXPECT_EQ(diskInfo.DriveType(), u"Removable");
  EXPECT_EQ(diskInfo.VolumeName(), u"PENDRIVE");
  // The by-uuid entry "1234-abcd" comes back without its dash and in upper case.
  EXPECT_EQ(diskInfo.SerialNumber(), u"1234ABCD");
  EXPECT_EQ(diskInfo.FileSystemType(), u"vfat");
  EXPECT_EQ(diskInfo.TotalDiskSpace(), 5000u);
  diskInfo.SetDrive(Path("cd"));
  // The mount line says iso9660, which TDiskInfo reports as CDFS; MediaText depends on that name
  // to give "CD lemez".
  EXPECT_EQ(diskInfo.FileSystemType(), u"CDFS");
  diskInfo.SetDrive(u"/missing/folder");
  EXPECT_EQ(diskInfo.DriveType(), u"Root Directory does not exist");
  EXPECT_EQ(diskInfo.VolumeName(), u"");
  EXPECT_EQ(diskInfo.SerialNumber(), u"");
}

TEST_F(LinkedFileMachineTest, TwoDigitHoursAndAMissingFile) {
  WriteFile(dir.path() + "/disk/b.txt", 0, 2025, 12, 31, 10, 5);
  const TLinkedFile file = ReadLinkedFile(Path("disk/b.txt"), diskInfo);
  EXPECT_EQ(file.FTIME, u"10:05");
  EXPECT_EQ(file.FDAT, u"2025.12.31");
  EXPECT_EQ(file.FTIP, u"Text");
  EXPECT_THROW(ReadLinkedFile(Path("disk/none.pdf"), diskInfo), EInOutError);
}

// The folder of a file at the root is "/".
TEST(LinkedFiles, TheRootFolderIsASlash) {
  TComponent owner(nullptr);
  TDiskInfo info(owner, u"DiskInfo1");
  std::error_code error;
  // Looks at the real root folder, where the first regular file is enough; with none the test is
  // skipped. The error-code overload keeps an entry that cannot be examined from throwing.
  for (const auto& entry : std::filesystem::directory_iterator("/"))
    if (entry.is_regular_file(error)) {
      const TLinkedFile file = ReadLinkedFile(Utf8ToUtf16(entry.path().string()), info);
      EXPECT_EQ(file.FHELY, u"/");
      return;
    }
  GTEST_SKIP() << "no regular file under /";
}

// Rows reach the real tables; a folder longer than its column is refused and nothing stays.
TEST(LinkedFilesTable, RowsAppendedAndLongTextsRefused) {
  BookWindowFixture fixture;
  TDataModule1& module = fixture.OpenModule();
  // 5000000000 does not fit in 32 bits, so reading it back shows that FSIZE keeps 64-bit sizes.
  TLinkedFile file{u"Adobe Acrobat", u"a.pdf", u"/konyvek", u"PENDRIVE", u"2026.03.05", u"9:05", 5000000000, u""};
  AppendLinkedFile(module.tbl_K_All_tmp, file);
  EXPECT_EQ(module.tbl_K_All_tmp.FieldByName(u"FSIZE")->AsLargeInt(), 5000000000);
  EXPECT_EQ(module.tbl_K_All_tmp.FieldByName(u"FTIME")->AsString(), u"9:05");
  SetStarterMark(module.tbl_K_All_tmp, true);
  EXPECT_EQ(module.tbl_K_All_tmp.FieldByName(u"IND")->AsString(), u"X");

  file.FHELY = u"/" + std::u16string(300, u'k');
  try {
    AppendLinkedFile(module.tbl_K_All_tmp, file);
    ADD_FAILURE() << "a folder of 301 characters was taken";
  } catch (const EDatabaseError& e) {
    EXPECT_NE(std::u16string(e.Message()).find(u"FHELY"), std::u16string::npos);
  }
  // AppendLinkedFile has cancelled the refused row, so the one appended before it is the only row
  // left.
  EXPECT_EQ(module.tbl_K_All_tmp.State(), dsBrowse);
  EXPECT_EQ(module.tbl_K_All_tmp.RecordCount(), 1);
  fixture.CloseModule();
}

}  // namespace

namespace {

TEST(LinkedFiles, DialogFiltersOfTheTwoWindows) {
  const std::vector<TFilterEntry> entry = ParseFilter(LinkedFileDialogFilter(true));
  const std::vector<TFilterEntry> modification = ParseFilter(LinkedFileDialogFilter(false));
  // These vectors count from 0 while the dialog's filter index counts from 1, so index 16 is
  // entry[15] or modification[15].
  ASSERT_EQ(entry.size(), 17u);
  ASSERT_EQ(modification.size(), 16u);
  EXPECT_EQ(entry[14].text, u"Djvu Dokumentumok");
  EXPECT_EQ(entry[15].text, u"Minden ismert fájl");
  EXPECT_EQ(entry[15].patterns.back(), u"*.djv");
  EXPECT_EQ(modification[15].text, u"Minden fájl");
  EXPECT_EQ(modification[14].patterns.back(), u"*.dib");
}

}  // namespace

namespace {

// The machine's own volume of the temporary folder: a kind and a file system are known.
TEST(DiskInfo, TheRealMachine) {
  TempDir dir;
  TComponent owner(nullptr);
  TDiskInfo info(owner, u"DiskInfo1");
  info.SetDrive(Utf8ToUtf16(dir.path()));
  // The actual values differ from machine to machine, so the checks ask only that something
  // plausible was found.
  EXPECT_NE(info.DriveType(), u"Root Directory does not exist");
  EXPECT_FALSE(info.FileSystemType().empty());
  EXPECT_GT(info.TotalDiskSpace(), 0u);
}

}  // namespace
