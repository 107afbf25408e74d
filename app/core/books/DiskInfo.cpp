/*
 * Reads the details of the volume holding a folder through the platform layer, which takes and
 * gives UTF-8 while the component keeps UTF-16.
 */
#include "app/core/books/DiskInfo.h"

#include <cstdio>

#include "platform/os/VolumeInfo.h"
#include "platform/rtl/Unicode.h"

TDiskInfo::TDiskInfo(TComponent& owner, std::u16string_view name) : TComponent(&owner) { SetName(std::u16string(name)); }

void TDiskInfo::SetDrive(std::u16string folder) {
  drive_ = std::move(folder);
  os::VolumeInformation info;
  // Cleared before the query, so a failed one leaves empty values and not those of the previous
  // folder.
  volumeName_.clear(), serialNumber_.clear(), fileSystemType_.clear();
  freeSpace_ = totalSpace_ = 0;
  if (!os::GetVolumeInformation(Utf16ToUtf8(drive_), info)) return;
  // Eight digits and the terminating zero; 0x1A2B becomes "00001A2B".
  char serial[9];
  std::snprintf(serial, sizeof serial, "%08X", static_cast<unsigned>(info.serialNumber));
  volumeName_ = Utf8ToUtf16(info.volumeName);
  serialNumber_ = Utf8ToUtf16(serial);
  fileSystemType_ = Utf8ToUtf16(info.fileSystemName);
  freeSpace_ = info.freeBytes;
  totalSpace_ = info.totalBytes;
}

std::u16string TDiskInfo::DriveType() const {
  return std::u16string(os::DriveKindText(os::GetDriveKind(Utf16ToUtf8(drive_))));
}
