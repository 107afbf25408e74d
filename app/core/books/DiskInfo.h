#pragma once
// TDiskInfo, the drive information of the book windows: Drive takes a folder and reads the
// volume that holds it (platform/os/VolumeInfo.h) at once; DriveType asks the volume's kind
// at the moment it is read.
#include <cstdint>
#include <string>

#include "platform/rtl/Component.h"

class TDiskInfo : public TComponent {
public:
  TDiskInfo(TComponent& owner, std::u16string_view name);

  const std::u16string& Drive() const { return drive_; }
  // Reads the volume of the folder: name, serial number and file system, free and total
  // space; all empty (0) when the folder does not exist.
  void SetDrive(std::u16string folder);

  // "No Type Information", "Root Directory does not exist", "Removable", "Fixed", "Remote",
  // "CDROM" or "RamDisk".
  std::u16string DriveType() const;
  const std::u16string& VolumeName() const { return volumeName_; }
  // The 32-bit serial number as 8 upper-case hexadecimal digits ("" without a volume).
  const std::u16string& SerialNumber() const { return serialNumber_; }
  const std::u16string& FileSystemType() const { return fileSystemType_; }
  std::uint64_t DiskFreeSpace() const { return freeSpace_; }
  std::uint64_t TotalDiskSpace() const { return totalSpace_; }

  std::u16string ClassName() const override { return u"TDiskInfo"; }

private:
  std::u16string drive_, volumeName_, serialNumber_, fileSystemType_;
  std::uint64_t freeSpace_ = 0, totalSpace_ = 0;
};
