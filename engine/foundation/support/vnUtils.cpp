/*
 * Gathers free functions for paths, directories, file handles, counted strings in streams, GUIDs
 * and format settings. Paths are UTF-16 with "/" and become UTF-8 on their way into the operating
 * system layer. Failures there come back as false or are raised as EOSError, depending on the
 * function. The string functions share ReadChars and WriteChars and differ in the width of the
 * count and in padding. Nothing in the stream tells these forms apart, so text must be read with
 * the counterpart of the function that wrote it.
 */
#include "engine/foundation/support/vnUtils.h"

#include <cmath>
#include <limits>
#include <vector>

#include "platform/rtl/FormatSettings.h"
#include "platform/os/File.h"
#include "platform/os/FileSearch.h"
#include "platform/os/OsError.h"
#include "platform/os/SymbolicLink.h"
#include "platform/os/Time.h"
#include "platform/rtl/Stream.h"
#include "platform/rtl/Unicode.h"

// --- Paths ---

std::u16string ExtractDirectory(const std::u16string& path) {
  const size_t slash = path.rfind(u'/');
  if (slash == std::u16string::npos) return {};
  // The closing slash is dropped, "/a/b" giving "/a", unless it is the root or follows another
  // slash. Without this, "/a" would give an empty directory instead of "/".
  const bool keepSlash = slash == 0 || path[slash - 1] == u'/';
  return path.substr(0, keepSlash ? slash + 1 : slash);
}

bool IsAbsolutePath(const std::u16string& fileName) {
  return !fileName.empty() && fileName[0] == u'/';
}

std::u16string ExpandPathRelativeTo(const std::u16string& baseDir, const std::u16string& fileName) {
  // An empty name stands for the base directory itself, returned with a trailing "/".
  if (fileName.empty()) {
    std::u16string dir = baseDir;
    if (dir.empty() || dir.back() != u'/') dir += u'/';
    return dir;
  }
  // An absolute name is returned as it is; "." and ".." steps inside it are not resolved.
  if (IsAbsolutePath(fileName)) return fileName;
  // Every file a file system with a base directory names passes here: the usual plain name
  // costs one string, built in place.
  std::u16string_view base = baseDir;
  // The size test keeps a base of "/" whole.
  if (base.size() > 1 && base.back() == u'/') base.remove_suffix(1);
  std::u16string_view name = fileName;
  if (name.starts_with(u"./")) name.remove_prefix(2);
  std::u16string parent;
  // Each leading "../" moves the base up one directory: "/data/db" with "../x/a" gives
  // "/data/x/a". At "/" further steps stay at "/". Steps later in the name are left in place.
  while (name.starts_with(u"../")) {
    name.remove_prefix(3);
    // After the first round base is a view into parent. It is copied before parent is overwritten
    // and pointed at the new text right after, since the old view may no longer be valid.
    parent = ExtractDirectory(std::u16string(base));
    base = parent;
  }
  std::u16string path;
  path.reserve(base.size() + 1 + name.size());
  path.append(base);
  // A root base already ends in "/" and must not get a second one.
  if (path.empty() || path.back() != u'/') path += u'/';
  path.append(name);
  return path;
}

// --- Directories ---

namespace {

std::string OsPath(const std::u16string& path) { return Utf16ToUtf8(path); }

void StripTrailingSlashes(std::u16string& path) {
  while (!path.empty() && path.back() == u'/') path.pop_back();
}

[[noreturn]] void RaiseCannot(const char16_t* what, const std::u16string& name) {
  // The code is fetched first, before building the message can run anything that changes it.
  const unsigned code = os::GetLastOsError();
  throw EOSError(std::u16string(what) + u" \"" + name + u"\".", code);
}

// Empties dir but leaves dir itself. Subdirectories are handled depth first, because a directory
// has to be empty before it can be removed. The first failure raises EOSError, and what was
// deleted until then stays deleted.
void DeleteTreeContent(const std::u16string& dir, bool recurse) {
  // Without recurse, directories are left out of the search mask.
  const uint32_t mask = recurse ? os::kFindAnyFile : os::kFindAnyFile & ~os::FILE_ATTRIBUTE_DIRECTORY;
  os::FileSearch search;
  for (bool found = search.First(OsPath(dir + u"/*.*"), mask); found; found = search.Next()) {
    const os::FindEntry& entry = search.Entry();
    const std::u16string name = Utf8ToUtf16(entry.name);
    const std::u16string full = dir + u"/" + name;
    // A link to a directory is deleted as a link and not entered; otherwise the content of its
    // target, perhaps outside this tree, would be deleted too.
    const bool link = os::IsSymbolicLink(OsPath(full));
    if ((entry.attributes & os::FILE_ATTRIBUTE_DIRECTORY) && !link) {
      if (name.starts_with(u".")) continue;
      DeleteTreeContent(full, recurse);
      if (!os::RemoveDirectory(OsPath(full))) RaiseCannot(u"Cannot remove directory", full);
    } else {
      // Attributes such as read-only could block the deletion, so they are cleared first. A link
      // is left out, as the change might reach its target.
      if (!link) os::SetFileAttributes(OsPath(full), 0);
      if (!os::DeleteFile(OsPath(full))) RaiseCannot(u"Cannot delete file", full);
    }
  }
}

}  // namespace

bool IsDirectory(const std::u16string& path) {
  const uint32_t attributes = os::GetFileAttributes(OsPath(path));
  // The failure value is ruled out first: as in Windows it has all bits set, so the directory bit
  // alone would make a missing path look like a directory.
  return attributes != os::INVALID_FILE_ATTRIBUTES && (attributes & os::FILE_ATTRIBUTE_DIRECTORY);
}

bool ForceDirectoryPath(const std::u16string& dir) {
  std::u16string path = dir;
  StripTrailingSlashes(path);
  // Ends the recursion. "/" is empty once stripped and counts as present, as does the empty parent
  // of a plain relative name.
  if (path.empty() || IsDirectory(path)) return true;
  const size_t slash = path.rfind(u'/');
  const std::u16string parent = slash == std::u16string::npos ? u"" : path.substr(0, slash + 1);
  if (parent == path) return true;
  // Parents come first: for "/a/b/c" with only "/a" present, "/a/b" is created and then "/a/b/c".
  // On failure the parents already created remain.
  return ForceDirectoryPath(parent) && os::CreateDirectory(OsPath(path));
}

bool DeleteDirectoryTree(const std::u16string& dir, bool recurse) {
  // A relative path would depend on the current directory, so it is refused.
  if (!IsAbsolutePath(dir)) return false;
  std::u16string path = dir;
  StripTrailingSlashes(path);
  // "/" is empty after stripping, so the root is refused as well.
  if (path.empty() || !IsDirectory(path)) return false;
  // Failures in here leave as EOSError; false is returned only for the refusals above.
  DeleteTreeContent(path, recurse);
  return true;
}

// --- Operating system ---

int64_t GetFileSize64(int handle) {
  const int64_t size = os::GetFileSize(handle);
  if (size < 0) {
    const unsigned code = os::GetLastOsError();
    throw EOSError(u"Windows cannot determine file size (" + Utf8ToUtf16(std::to_string(code)) + u").", code);
  }
  return size;
}

bool LockFileRange(int handle, uint32_t start, uint32_t end, bool forWrite) {
  // The end is exclusive: 100 to 108 covers 8 bytes. A reversed range must stop here, because the
  // unsigned length would wrap: 4 - 10 gives 4294967290.
  if (end <= start) {
    os::SetLastOsError(os::ERROR_INVALID_PARAMETER);
    return false;
  }
  return os::LockFile(handle, start, end - start);
}

bool UnlockFileRange(int handle, uint32_t start, uint32_t end, bool forWrite) {
  if (end <= start) {
    os::SetLastOsError(os::ERROR_INVALID_PARAMETER);
    return false;
  }
  return os::UnlockFile(handle, start, end - start);
}

bool SetFileEnd(int handle, int64_t position) {
  if (position < 0) {
    os::SetLastOsError(os::ERROR_NEGATIVE_SEEK);
    return false;
  }
  return os::SetEndOfFile(handle, position);
}


unsigned GetLastOSError() { return os::GetLastOsError(); }
void SetLastOSError(unsigned code) { os::SetLastOsError(code); }
// The tick count and both waits ask the same time source, so measured and waited time stay
// consistent.
uint32_t TickCount() { return os::CurrentTimeSource().TickCount(); }
void SleepMilliseconds(uint32_t milliseconds) { os::CurrentTimeSource().Sleep(milliseconds); }
void WaitMilliseconds(uint32_t milliseconds) { os::CurrentTimeSource().Sleep(milliseconds); }

// --- Counted strings ---

namespace {

[[noreturn]] void RaiseBadCount() { throw EReadError(u"Stream read error: text count beyond the data"); }

void ReadExact(TStream& stream, uint8_t* bytes, int32_t count) { stream.ReadBuffer(bytes, count); }

// Reads count UTF-16 characters after checking that the stream still holds them.
std::u16string ReadChars(TStream& stream, int64_t count) {
  // A negative count reads as empty text and consumes nothing more. It arises in StreamReadString
  // when the stored 32-bit count has its top bit set.
  if (count <= 0) return {};
  // Checked before the buffer is allocated, so a damaged count cannot ask for gigabytes. The
  // 64-bit count keeps the doubling from overflowing.
  if (count * 2 > stream.Size() - stream.Position()) RaiseBadCount();
  std::vector<uint8_t> bytes(static_cast<size_t>(count * 2));
  ReadExact(stream, bytes.data(), static_cast<int32_t>(bytes.size()));
  std::u16string text(static_cast<size_t>(count), u'\0');
  for (size_t i = 0; i < text.size(); ++i)
    text[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  return text;
}

// padTo counts characters, not bytes. The buffer starts as zeros, so the part after the text is
// the padding; a text longer than padTo is not cut.
void WriteChars(TStream& stream, const std::u16string& text, size_t padTo = 0) {
  std::vector<uint8_t> bytes(std::max(text.size(), padTo) * 2, 0);
  for (size_t i = 0; i < text.size(); ++i) {
    bytes[2 * i] = static_cast<uint8_t>(text[i]);
    bytes[2 * i + 1] = static_cast<uint8_t>(text[i] >> 8);
  }
  if (bytes.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
    throw EWriteError(u"Stream write error: text too long");
  stream.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
}

// Size may be at most 4, the length of the local array. The loop starts at the highest byte: 0x2C,
// 0x01 gives 1, then 1 * 256 + 44 = 300.
uint32_t ReadLittleEndian(TStream& stream, int size) {
  uint8_t bytes[4] = {};
  ReadExact(stream, bytes, size);
  uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = value << 8 | bytes[i];
  return value;
}

void WriteLittleEndian(TStream& stream, uint32_t value, int size) {
  uint8_t bytes[4];
  for (int i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
  stream.WriteBuffer(bytes, size);
}

}  // namespace

uint8_t StreamReadUInt8(TStream& stream) { return static_cast<uint8_t>(ReadLittleEndian(stream, 1)); }
uint16_t StreamReadUInt16(TStream& stream) { return static_cast<uint16_t>(ReadLittleEndian(stream, 2)); }
uint32_t StreamReadUInt32(TStream& stream) { return ReadLittleEndian(stream, 4); }
void StreamWriteUInt8(TStream& stream, uint8_t value) { WriteLittleEndian(stream, value, 1); }
void StreamWriteUInt16(TStream& stream, uint16_t value) { WriteLittleEndian(stream, value, 2); }
void StreamWriteUInt32(TStream& stream, uint32_t value) { WriteLittleEndian(stream, value, 4); }

std::u16string StreamReadString(TStream& stream) {
  const auto count = static_cast<int32_t>(ReadLittleEndian(stream, 4));
  return ReadChars(stream, count);
}

void StreamWriteString(TStream& stream, const std::u16string& text) {
  // Tested before the count is written, so a refused text leaves the stream unchanged. Half the
  // 32-bit maximum is the limit because each character takes two bytes.
  if (text.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max() / 2))
    throw EWriteError(u"Stream write error: text too long");
  WriteLittleEndian(stream, static_cast<uint32_t>(text.size()), 4);
  WriteChars(stream, text);
}

std::u16string StreamReadString16(TStream& stream) { return ReadChars(stream, StreamReadUInt16(stream)); }

void StreamWriteString16(TStream& stream, const std::u16string& text) {
  if (text.size() > 0xFFFF) throw EWriteError(u"Stream write error: text longer than 65535 characters");
  StreamWriteUInt16(stream, static_cast<uint16_t>(text.size()));
  WriteChars(stream, text);
}

std::u16string StreamReadFixedString16(TStream& stream, int slot) {
  const int count = StreamReadUInt16(stream);
  // A count above the slot is an error even if the stream holds enough data: the extra characters
  // would belong to whatever follows the slot.
  if (count > slot) RaiseBadCount();
  std::u16string text = ReadChars(stream, count);
  // Skips the padding so that the next read starts after the slot: with slot 10 and count 4, 12
  // bytes.
  stream.Seek(int64_t{slot - count} * 2, TSeekOrigin::soCurrent);
  return text;
}

void StreamWriteFixedString16(TStream& stream, const std::u16string& text, int slot) {
  // A negative slot is tested first, since the cast to size_t would turn it into a huge number.
  if (slot < 0 || text.size() > static_cast<size_t>(slot) || slot > 0xFFFF)
    throw EWriteError(u"Stream write error: text longer than its slot");
  StreamWriteUInt16(stream, static_cast<uint16_t>(text.size()));
  // Pads with zeros, so the field takes 2 + 2 * slot bytes whatever the text length.
  WriteChars(stream, text, static_cast<size_t>(slot));
}

// --- Small helpers ---

bool SameFloatDigits(int digits, double a, double b) {
  // The tolerance is relative to the sum of both magnitudes. With 3 digits it is 0.001: 100 and
  // 100.1 differ by 0.1 / 200.1, about 0.0005, and count as the same.
  const float t = static_cast<float>(std::pow(10.0, -digits));
  const double sum = std::fabs(a) + std::fabs(b);
  // Two values this close to zero count as the same, which also avoids dividing 0 by 0.
  if (sum <= t) return true;
  return std::fabs(a - b) / sum <= t;
}

void ClearGuid(TGUID& g) { g = TGUID{}; }

// Sets every field to its unsigned maximum, so no GUID compares above it in CompareGuids.
void SetMaxGuid(TGUID& g) {
  g.D1 = 0xFFFFFFFF;
  g.D2 = g.D3 = 0xFFFF;
  for (uint8_t& b : g.D4) b = 0xFF;
}

int CompareGuids(const TGUID& a, const TGUID& b) {
  // Compares instead of subtracting, because the difference of two 32-bit values may not fit an
  // int.
  const auto cmp = [](uint32_t x, uint32_t y) { return x < y ? -1 : x > y ? 1 : 0; };
  if (int c = cmp(a.D1, b.D1)) return c;
  if (int c = cmp(a.D2, b.D2)) return c;
  if (int c = cmp(a.D3, b.D3)) return c;
  // Bytes 8 and 9 of the GUID are D4[0] and D4[1]; byte 9 weighs more.
  if (int c = cmp(a.D4[0] | a.D4[1] << 8, b.D4[0] | b.D4[1] << 8)) return c;
  // The remaining bytes weigh more the later they stand: a difference in D4[7] decides before one
  // in D4[2]. The order is therefore not that of a plain byte comparison.
  for (int i = 7; i >= 2; --i)
    if (int c = cmp(a.D4[i], b.D4[i])) return c;
  return 0;
}

// --- Format settings ---

char16_t GetDecimalSeparator() { return FormatSettings().DecimalSeparator; }
// The settings are asked at each call and nothing is cached here.
std::u16string CurrentShortDateFormat() { return FormatSettings().ShortDateFormat; }
std::u16string CurrentShortTimeFormat() { return FormatSettings().ShortTimeFormat; }
std::u16string CurrentLongTimeFormat() { return FormatSettings().LongTimeFormat; }

std::u16string LongDayNameOf(int n) {
  // Days count from 1 and the name array from 0, so the range is checked before the index is
  // formed; 0 would otherwise wrap to a huge index.
  if (n < 1 || n > 7) throw ERangeError(u"Day number out of range");
  return FormatSettings().LongDayNames[static_cast<size_t>(n - 1)];
}
