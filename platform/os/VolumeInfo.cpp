/*
 * Finds out what kind of volume a folder lies on, with its label, serial number, file system and
 * space. A query first resolves the folder to its real path, since mounts are matched by comparing
 * path text, and then picks the mount from /proc/self/mountinfo. The mount's type, device number
 * and source lead on to the flags in /sys and the links in /dev/disk. Those lookups all go through
 * the current VolumeSource, a plain global pointer to be set while no query runs.
 */
#include "platform/os/VolumeInfo.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <sstream>

#include "platform/os/TextFile.h"

namespace os {

namespace {

// One mounted file system, with the escapes in its paths already decoded. The device number stays
// text, "major:minor", the form DeviceLinks also builds, so the two compare as strings.
struct Mount {
  std::string mountPoint;
  std::string deviceNumber;
  std::string fileSystem;
  std::string source;
};

// -1 marks a character that is no hex digit; callers test for it before they use the value.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The byte of the three characters after a backslash: "ooo" in octal, or "xHH".
std::optional<char> EscapedByte(std::string_view code, bool hex) {
  // A backslash with fewer than three characters after it is no escape and stays as it is.
  if (code.size() != 3) return std::nullopt;
  if (hex) {
    if (code[0] != 'x' || HexValue(code[1]) < 0 || HexValue(code[2]) < 0) return std::nullopt;
    // "x20" gives 2 << 4 | 0 = 32, a blank.
    return static_cast<char>(HexValue(code[1]) << 4 | HexValue(code[2]));
  }
  if (code.find_first_not_of("01234567") != std::string_view::npos) return std::nullopt;
  // "040" gives 4 << 3 = 32, a blank.
  return static_cast<char>((code[0] - '0') << 6 | (code[1] - '0') << 3 | (code[2] - '0'));
}

// The mount table escapes blanks, tabs, line breaks and backslashes as "\ooo" (octal);
// udev writes unsafe characters of link names as "\xHH" (hex).
std::string Unescape(std::string_view text, bool hex) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // For a backslash at the very end, i + 1 equals the size, which substr allows; it returns an
    // empty view.
    const auto byte = text[i] == '\\' ? EscapedByte(text.substr(i + 1, 3), hex) : std::nullopt;
    out.push_back(byte ? *byte : text[i]);
    // Skips the three code characters. A decoded backslash is not looked at again, so "\134040"
    // becomes "\040" and not a blank.
    if (byte) i += 3;
  }
  return out;
}

// One line of /proc/self/mountinfo: "id parent major:minor root mount-point options
// [optional fields] - type source super-options".
std::optional<Mount> ParseMountLine(const std::string& line) {
  std::istringstream fields(line);
  std::string id, parent, deviceNumber, root, mountPoint, options, field;
  if (!(fields >> id >> parent >> deviceNumber >> root >> mountPoint >> options)) return std::nullopt;
  // The number of optional fields varies, so only the lone "-" tells where the file system type
  // comes.
  while (fields >> field && field != "-") {
  }
  Mount mount;
  if (field != "-" || !(fields >> mount.fileSystem)) return std::nullopt;
  // A missing source does not reject the line; it stays empty, and the mount is then matched by
  // device number alone.
  fields >> mount.source;
  // Decoded only after the line was split, as a decoded blank would have cut the path in two.
  mount.mountPoint = Unescape(mountPoint, false);
  mount.deviceNumber = deviceNumber;
  mount.source = Unescape(mount.source, false);
  return mount;
}

// The match must end at a folder boundary: "/media/a" holds "/media/a/b" but not "/media/ab". The
// root is handled apart because its own slash is already the boundary.
bool Holds(const std::string& mountPoint, const std::string& path) {
  if (mountPoint == "/") return true;
  return path.compare(0, mountPoint.size(), mountPoint) == 0 &&
         (path.size() == mountPoint.size() || path[mountPoint.size()] == '/');
}

// The mount with the longest mount point holding `path`; of mounts on the same point the
// last one, which covers the others.
std::optional<Mount> FindMount(VolumeSource& source, const std::string& path) {
  const auto table = source.ReadText("/proc/self/mountinfo");
  if (!table) return std::nullopt;
  std::optional<Mount> best;
  std::istringstream lines(*table);
  for (std::string line; std::getline(lines, line);) {
    auto mount = ParseMountLine(line);
    if (mount && Holds(mount->mountPoint, path) &&
        (!best || mount->mountPoint.size() >= best->mountPoint.size()))
      best = std::move(mount);
  }
  return best;
}

// The link of `folder` that leads to the mount's device, found by device number or, for
// file systems that report a device number of their own, by the device's path.
std::optional<std::string> LinkNameOf(VolumeSource& source, const std::string& folder, const Mount& mount) {
  // Sources such as "tmpfs" are plain names, not paths, and have no device path to compare.
  const auto sourcePath = mount.source.starts_with("/") ? source.RealPath(mount.source) : std::nullopt;
  for (const DeviceLink& link : source.DeviceLinks(folder)) {
    if (link.deviceNumber == mount.deviceNumber || (sourcePath && link.devicePath == *sourcePath))
      return Unescape(link.name, true);
  }
  return std::nullopt;
}

bool IsRemovable(VolumeSource& source, const Mount& mount) {
  // A partition has no flag of its own: its disk, the folder above it in /sys, has.
  const std::string device = "/sys/dev/block/" + mount.deviceNumber;
  // The entry in /sys/dev/block is itself a link, and ".." is taken after following it, so it
  // leads to the folder above the device. The first flag that can be read decides.
  for (const std::string& path : {device + "/removable", device + "/../removable"}) {
    if (const auto flag = source.ReadText(path)) return flag->starts_with("1");
  }
  return false;
}

// The file system type is judged before the hardware: a removable disk holding iso9660 counts as a
// CD-ROM, and the removable flag is read only when no type has matched.
unsigned KindOf(VolumeSource& source, const Mount& mount) {
  static constexpr std::array<std::string_view, 17> kRemote = {
      "nfs", "nfs4", "cifs", "smb3", "smbfs", "ncpfs", "afs", "coda", "ceph", "9p", "glusterfs", "lustre",
      "davfs", "fuse.sshfs", "fuse.glusterfs", "fuse.rclone", "fuse.s3fs"};
  const std::string& type = mount.fileSystem;
  for (std::string_view remote : kRemote)
    if (type == remote) return DRIVE_REMOTE;
  if (type == "iso9660" || type == "udf") return DRIVE_CDROM;
  if (type == "tmpfs" || type == "ramfs") return DRIVE_RAMDISK;
  if (IsRemovable(source, mount)) return DRIVE_REMOVABLE;
  return DRIVE_FIXED;
}

// Without a label link, a mount below /media or /run/media is named after its last folder:
// "/media/user/STICK" gives "STICK". Elsewhere the label stays empty.
std::string LabelOf(VolumeSource& source, const Mount& mount) {
  if (auto label = LinkNameOf(source, "/dev/disk/by-label", mount)) return *label;
  if (mount.mountPoint.starts_with("/media/") || mount.mountPoint.starts_with("/run/media/"))
    return mount.mountPoint.substr(mount.mountPoint.rfind('/') + 1);
  return {};
}

// Makes a 32-bit number of the volume's UUID: "1234-ABCD" loses its dash and gives 0x1234ABCD. Of
// a longer UUID the last eight hex digits count, so one ending in "0123456789ab" gives 0x456789AB.
// 0 means that no link was found or that it held no hex digit.
uint32_t SerialOf(VolumeSource& source, const Mount& mount) {
  const auto uuid = LinkNameOf(source, "/dev/disk/by-uuid", mount);
  if (!uuid) return 0;
  std::string digits;
  for (char c : *uuid)
    if (HexValue(c) >= 0) digits.push_back(c);
  // Eight hex digits are the most that fit 32 bits; this also keeps stoul from throwing for a
  // value out of range.
  if (digits.size() > 8) digits.erase(0, digits.size() - 8);
  return digits.empty() ? 0 : static_cast<uint32_t>(std::stoul(digits, nullptr, 16));
}

// Only the two disc formats get a name of their own; other types keep the kernel's spelling.
std::string FileSystemName(const std::string& type) {
  if (type == "iso9660") return "CDFS";
  if (type == "udf") return "UDF";
  return type;
}

class SystemVolumeSource : public VolumeSource {
public:
  std::optional<std::string> ReadText(const std::string& path) override { return ReadTextFile(path); }

  std::vector<DeviceLink> DeviceLinks(const std::string& folder) override {
    std::vector<DeviceLink> links;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    // A folder that cannot be opened counts as one without links, so the label and serial lookups
    // simply find nothing.
    if (!dir) return links;
    while (const dirent* entry = ::readdir(dir.get())) {
      const std::string path = folder + "/" + entry->d_name;
      struct stat st;
      // stat follows the link to its device. Dangling links drop out here, and so do "." and "..",
      // which are folders.
      if (::stat(path.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) continue;
      links.push_back({entry->d_name,
                       std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev)),
                       RealPath(path).value_or(path)});
    }
    return links;
  }

  std::optional<std::string> RealPath(const std::string& path) override {
    // Given a null buffer, realpath allocates the result with malloc, so it has to be released
    // with free.
    std::unique_ptr<char, void (*)(void*)> real(::realpath(path.c_str(), nullptr), std::free);
    if (!real) return std::nullopt;
    return std::string(real.get());
  }

  bool Space(const std::string& path, uint64_t& freeBytes, uint64_t& totalBytes) override {
    struct statvfs fs;
    if (::statvfs(path.c_str(), &fs) != 0) return false;
    // f_bavail counts the blocks open to ordinary users, without those reserved for root. Both
    // counts are in units of f_frsize and are widened to 64 bits before multiplying.
    freeBytes = uint64_t{fs.f_bavail} * fs.f_frsize;
    totalBytes = uint64_t{fs.f_blocks} * fs.f_frsize;
    return true;
  }
};

SystemVolumeSource g_systemSource;
VolumeSource* g_source = &g_systemSource;

}  // namespace

std::u16string_view DriveKindText(unsigned kind) {
  static constexpr std::u16string_view kTexts[] = {u"No Type Information", u"Root Directory does not exist",
                                                   u"Removable", u"Fixed", u"Remote", u"CDROM", u"RamDisk"};
  // The kind is the index into the texts; a number beyond the table gets the first one.
  return kind < std::size(kTexts) ? kTexts[kind] : kTexts[0];
}

VolumeSource& CurrentVolumeSource() { return *g_source; }
void SetVolumeSource(VolumeSource* source) { g_source = source ? source : &g_systemSource; }

unsigned GetDriveKind(const std::string& folder) {
  VolumeSource& source = CurrentVolumeSource();
  const auto real = source.RealPath(folder);
  // A folder that cannot be resolved is told apart from one whose mount is not found, which gives
  // DRIVE_UNKNOWN.
  if (!real) return DRIVE_NO_ROOT_DIR;
  const auto mount = FindMount(source, *real);
  return mount ? KindOf(source, *mount) : DRIVE_UNKNOWN;
}

bool GetVolumeInformation(const std::string& folder, VolumeInformation& info) {
  // Cleared first, so a caller's old values do not survive a failed call.
  info = {};
  VolumeSource& source = CurrentVolumeSource();
  const auto real = source.RealPath(folder);
  const auto mount = real ? FindMount(source, *real) : std::nullopt;
  if (!mount) return false;
  info.mountPoint = mount->mountPoint;
  info.volumeName = LabelOf(source, *mount);
  info.serialNumber = SerialOf(source, *mount);
  info.fileSystemName = FileSystemName(mount->fileSystem);
  // Unknown space does not fail the call: the volume is still described, with both sizes 0.
  if (!source.Space(*real, info.freeBytes, info.totalBytes)) info.freeBytes = info.totalBytes = 0;
  return true;
}

}  // namespace os
