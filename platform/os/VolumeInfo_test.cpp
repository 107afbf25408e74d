/*
 * Checks which mount is picked for a folder and what kind, label, serial number, file system name
 * and space follow from it. The fixture describes a made-up machine in a fake source: a mount
 * table, removable flags, device links and resolved paths, which depend on each other through
 * device numbers and paths. It installs that source for each of its tests, which then ask through
 * the public functions. The last test stands outside the fixture and so reads the real system.
 */
#include "platform/os/VolumeInfo.h"

#include <gtest/gtest.h>

#include <map>

#include "testing/FakeVolumeSource.h"
#include "testing/TempDir.h"

namespace {

using namespace os;
using testing_support::FakeVolumeSource;

class VolumeInfoTest : public ::testing::Test {
protected:
  VolumeInfoTest() {
    // The entries vary in the optional fields before the " - " separator: two, one or none, so a
    // reader has to look for the separator and cannot count fields. The kernel writes a blank in a
    // mount point as the octal escape \040. The last line lacks the fields and must not disturb
    // the others.
    source_.files["/proc/self/mountinfo"] =
        "1 0 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw\n"
        "2 1 8:2 / /home rw,relatime shared:2 master:1 - ext4 /dev/sda2 rw\n"
        "3 1 8:17 / /media/eva/STICK rw - vfat /dev/sdb1 rw\n"
        "4 1 8:33 / /run/media/eva/My\\040Books rw - exfat /dev/sdc1 rw\n"
        "5 1 11:0 / /mnt/cd ro - iso9660 /dev/sr0 ro\n"
        "6 1 11:1 / /mnt/dvd ro - udf /dev/sr1 ro\n"
        "7 1 0:50 / /net/share rw - nfs4 server:/export rw\n"
        "8 1 0:51 / /run/user/1000 rw - tmpfs tmpfs rw\n"
        "9 1 0:52 / /data rw - btrfs /dev/mapper/data rw\n"
        "10 1 8:18 / /mnt/stick rw - vfat /dev/sdb2 rw\n"
        "11 1 0:60 / /home/eva/overlaid rw - ext4 /dev/vdb rw\n"
        "12 11 0:61 / /home/eva/overlaid rw - tmpfs tmpfs rw\n"
        "bad line\n";
    // The stick's partitions have no flag of their own; their disk has.
    source_.files["/sys/dev/block/8:17/../removable"] = "1\n";
    source_.files["/sys/dev/block/8:18/../removable"] = "1\n";
    // A flag of 0 gives a fixed drive. The exfat mount's 8:33 has no flag file at all, and the
    // cases expect fixed for it too.
    source_.files["/sys/dev/block/8:2/../removable"] = "0\n";
    // This device is a whole disk, so the flag lies in its own directory and not in the parent's.
    source_.files["/sys/dev/block/254:0/removable"] = "0\n";
    // DATA carries 253:0 while the mount table gives /data the number 0:52, so the numbers cannot
    // match and only the device path can join them.
    source_.links["/dev/disk/by-label"] = {{"Home\\x20Disk", "8:2", "/dev/sda2"},
                                           {"CD_ROM_1", "11:0", "/dev/sr0"},
                                           {"DATA", "253:0", "/dev/dm-0"}};
    // The serial is the last eight hexadecimal digits with the dashes skipped:
    // 2020-05-01-10-20-30-00 gives 10203000, and the short ab12 gives 0xAB12.
    source_.links["/dev/disk/by-uuid"] = {{"0f8fad5b-d9cb-469f-a165-70867728950e", "8:2", "/dev/sda2"},
                                          {"1234-ABCD", "8:17", "/dev/sdb1"},
                                          {"2020-05-01-10-20-30-00", "11:0", "/dev/sr0"},
                                          {"ab12", "253:0", "/dev/dm-0"}};
    source_.realPaths["/dev/mapper/data"] = "/dev/dm-0";
    source_.realPaths["/home/eva/cd"] = "/mnt/cd/books";
  }

  FakeVolumeSource source_;
  // Declared after source_, so it is destroyed first and the fake is uninstalled before it goes
  // away.
  ScopedVolumeSource scoped_{source_};
};

TEST_F(VolumeInfoTest, TheLongestMountPointHoldingTheFolderGivesKindLabelSerialAndFileSystem) {
  struct Case {
    const char* folder;
    unsigned kind;
    const char* mountPoint;
    const char* label;
    uint32_t serial;
    const char* fileSystem;
  };
  // STICK and My Books have no label link, so their names come from the mount point; /mnt/stick
  // has no link either, but lies outside the media folders and stays unnamed. Two mounts share
  // /home/eva/overlaid, and the later one in the table hides the earlier.
  const Case cases[] = {
      {"/srv/books", DRIVE_FIXED, "/", "", 0, "ext4"},
      {"/home2/books", DRIVE_FIXED, "/", "", 0, "ext4"},  // not inside /home
      {"/home/eva/books", DRIVE_FIXED, "/home", "Home Disk", 0x7728950E, "ext4"},
      {"/home", DRIVE_FIXED, "/home", "Home Disk", 0x7728950E, "ext4"},
      {"/media/eva/STICK/e-books", DRIVE_REMOVABLE, "/media/eva/STICK", "STICK", 0x1234ABCD, "vfat"},
      {"/mnt/stick", DRIVE_REMOVABLE, "/mnt/stick", "", 0, "vfat"},
      {"/run/media/eva/My Books/x", DRIVE_FIXED, "/run/media/eva/My Books", "My Books", 0, "exfat"},
      {"/home/eva/cd", DRIVE_CDROM, "/mnt/cd", "CD_ROM_1", 0x10203000, "CDFS"},  // through a link
      {"/mnt/dvd/video", DRIVE_CDROM, "/mnt/dvd", "", 0, "UDF"},
      {"/net/share/books", DRIVE_REMOTE, "/net/share", "", 0, "nfs4"},
      {"/run/user/1000/tmp", DRIVE_RAMDISK, "/run/user/1000", "", 0, "tmpfs"},
      {"/data/books", DRIVE_FIXED, "/data", "DATA", 0xAB12, "btrfs"},  // found by device path
      {"/home/eva/overlaid/x", DRIVE_RAMDISK, "/home/eva/overlaid", "", 0, "tmpfs"},  // the top mount
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    EXPECT_EQ(GetDriveKind(c.folder), c.kind);
    VolumeInformation info;
    ASSERT_TRUE(GetVolumeInformation(c.folder, info));
    EXPECT_EQ(info.mountPoint, c.mountPoint);
    EXPECT_EQ(info.volumeName, c.label);
    EXPECT_EQ(info.serialNumber, c.serial);
    EXPECT_EQ(info.fileSystemName, c.fileSystem);
  }
}

TEST_F(VolumeInfoTest, SpaceIsThatOfTheFolderAndAMissingFolderHasNoRootDirectory) {
  VolumeInformation info;
  ASSERT_TRUE(GetVolumeInformation("/home/eva/cd", info));
  // Space is asked for the resolved folder, not for the link or the mount point.
  EXPECT_EQ(source_.spaceAskedFor, "/mnt/cd/books");
  EXPECT_EQ(info.freeBytes, 1000u);
  EXPECT_EQ(info.totalBytes, 5000u);

  EXPECT_EQ(GetDriveKind("/missing/books"), DRIVE_NO_ROOT_DIR);
  EXPECT_EQ(DriveKindText(GetDriveKind("/missing/books")), u"Root Directory does not exist");
  // A stale value shows that a failing call clears the structure.
  info.volumeName = "left over";
  EXPECT_FALSE(GetVolumeInformation("/missing/books", info));
  EXPECT_EQ(info.volumeName, "");

  // Without a mount table the kind is unknown, which differs from a folder that does not exist.
  source_.files.erase("/proc/self/mountinfo");
  EXPECT_EQ(DriveKindText(GetDriveKind("/srv")), u"No Type Information");
}

TEST_F(VolumeInfoTest, KindTexts) {
  // The index is the kind's number; the last entry, 7, lies just past DRIVE_RAMDISK and must fall
  // back to the first text.
  const std::u16string_view texts[] = {u"No Type Information", u"Root Directory does not exist", u"Removable",
                                       u"Fixed", u"Remote", u"CDROM", u"RamDisk", u"No Type Information"};
  for (unsigned kind = 0; kind < std::size(texts); ++kind) EXPECT_EQ(DriveKindText(kind), texts[kind]);
}

TEST(VolumeInfo, TheSystemsOwnMountTableHoldsATemporaryFolder) {
  testing_support::TempDir dir;
  VolumeInformation info;
  ASSERT_TRUE(GetVolumeInformation(dir.path(), info));
  EXPECT_FALSE(info.mountPoint.empty());
  EXPECT_FALSE(info.fileSystemName.empty());
  EXPECT_GT(info.totalBytes, 0u);
  EXPECT_NE(GetDriveKind(dir.path()), DRIVE_NO_ROOT_DIR);
  EXPECT_EQ(GetDriveKind(dir.file("missing")), DRIVE_NO_ROOT_DIR);
}

}  // namespace
