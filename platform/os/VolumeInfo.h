#pragma once
// Drive kind and volume information of the volume that holds a folder, in the original
// platform's terms. A volume is the mount with the longest mount point that holds the
// folder (symbolic links of the folder resolved), from /proc/self/mountinfo:
//   kind   network file systems are remote, iso9660 and udf CD-ROM, tmpfs and ramfs RAM
//          disks, a block device whose disk is flagged removable in /sys is removable, any
//          other mount fixed; a folder that does not exist has no root directory
//   label  the /dev/disk/by-label name of the mount's device, else the mount point's own
//          name when it lies under /media or /run/media, else empty
//   serial the last 8 hexadecimal digits of the file system's UUID (/dev/disk/by-uuid)
//   file system name  "CDFS" for iso9660, "UDF" for udf, otherwise the kernel's type name
// Everything read from the system comes through a replaceable VolumeSource, so tests
// describe a machine of their own.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace os {

enum DriveKind : unsigned {
  DRIVE_UNKNOWN = 0,
  DRIVE_NO_ROOT_DIR = 1,
  DRIVE_REMOVABLE = 2,
  DRIVE_FIXED = 3,
  DRIVE_REMOTE = 4,
  DRIVE_CDROM = 5,
  DRIVE_RAMDISK = 6,
};

// The drive information's text of a kind: "No Type Information", "Root Directory does not
// exist", "Removable", "Fixed", "Remote", "CDROM", "RamDisk" (an unknown number gives the
// first).
std::u16string_view DriveKindText(unsigned kind);

struct VolumeInformation {
  std::string mountPoint;
  std::string volumeName;      // UTF-8; empty when the volume has none
  uint32_t serialNumber = 0;   // 0 when the file system has no UUID
  std::string fileSystemName;
  uint64_t freeBytes = 0;      // free to this process
  uint64_t totalBytes = 0;
};

// A link of a /dev/disk/by-... folder and the block device it leads to.
struct DeviceLink {
  std::string name;          // as stored: udev writes a blank as "\x20"
  std::string deviceNumber;  // "major:minor"
  std::string devicePath;    // the device's real path, "/dev/sda1"
};

// What volume information reads of the system.
class VolumeSource {
public:
  virtual ~VolumeSource() = default;
  // The whole text of a file (the mount table, attributes under /sys); nullopt when it
  // cannot be read.
  virtual std::optional<std::string> ReadText(const std::string& path) = 0;
  // The links of a folder such as /dev/disk/by-label that lead to block devices.
  virtual std::vector<DeviceLink> DeviceLinks(const std::string& folder) = 0;
  // The absolute path of an existing file or folder with symbolic links resolved; nullopt
  // when it does not exist.
  virtual std::optional<std::string> RealPath(const std::string& path) = 0;
  // Free space for this process and the total size of the file system holding `path`.
  virtual bool Space(const std::string& path, uint64_t& freeBytes, uint64_t& totalBytes) = 0;
};

// The process-wide source (never null). SetVolumeSource(nullptr) restores the system's.
VolumeSource& CurrentVolumeSource();
void SetVolumeSource(VolumeSource* source);

// Installs a source for the lifetime of the object (tests).
class ScopedVolumeSource {
public:
  explicit ScopedVolumeSource(VolumeSource& source) { SetVolumeSource(&source); }
  ~ScopedVolumeSource() { SetVolumeSource(nullptr); }
  ScopedVolumeSource(const ScopedVolumeSource&) = delete;
  ScopedVolumeSource& operator=(const ScopedVolumeSource&) = delete;
};

// The kind of the volume holding `folder` (a UTF-8 path).
unsigned GetDriveKind(const std::string& folder);
// Fills `info` for the volume holding `folder`; false (and `info` left empty) when the
// folder does not exist or no mount holds it. Free and total space stay 0 when the file
// system does not tell them.
bool GetVolumeInformation(const std::string& folder, VolumeInformation& info);

}  // namespace os
